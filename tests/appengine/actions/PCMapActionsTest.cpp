// The actions that place parameter values on an analysed plane and turn plane points back into
// values, checked against the plane computed here from the preset files themselves.
#include "appengine/SkinFactoryLoad.h"

#include "appengine/actions/PCADataPropertyValue.h"
#include "datamodel/objects/Action.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace Corvel;
using DataModel::Objects::IConstAction;
using SkinTest::CLoad;

// Twenty settings written as preset files the way the analysis reads them, kept as the numbers
// the files hold.
struct CPresetSet {
    SkinTest::CTempSkinFolder folder;
    std::vector<std::vector<double>> rows;

    // row(i) gives the values of preset i for the attributes named in names.
    template <class Row>
    CPresetSet(const std::vector<std::string>& names, Row row)
    {
        for (int i = 0; i < 20; ++i) {
            const std::vector<double> values = row(i);
            std::string attributes;
            std::vector<double> written;
            for (std::size_t v = 0; v < names.size(); ++v) {
                // to_string keeps six decimals, so 0.2333333 reaches the file as 0.233333. The
                // rows keep the number parsed back from that text; the unrounded one would miss
                // the tolerances of 1e-9 and 1e-12 used below.
                const std::string text = std::to_string(values[v]);
                attributes += " " + names[v] + "=\"" + text + "\"";
                written.push_back(std::stod(text));
            }
            rows.push_back(written);
            // Preset i becomes p100 to p119, so the order by name is also the order of rows, and a
            // preset's number can serve as its index.
            folder.Write("set/p" + std::to_string(100 + i) + ".preset", "<PRESET><PARAMS" + attributes + "/></PRESET>");
        }
    }
    std::string Root() const { return (folder.Path() / "set").string(); }
};

// Builds a skin whose three actions share one property: analyze fills it, while project and synth
// work from it, so analyze has to run first. ids and paths are parallel lists separated by
// semicolons, and params must declare a PARAM for each id. closest starts at -1, which no preset
// index can be.
std::string PlaneSkin(const std::string& ids, const std::string& paths, const std::string& root, const std::string& params)
{
    return R"(<MODEL>)" + params + R"(
  <PROPERTY id="pca"/>
  <PARAM id="x" min="0" max="1"/>
  <PARAM id="y" min="0" max="1"/>
  <PARAM id="closest" min="-1" max="100" default="-1"/>
  <ACTION type="PCAnalyze" id="analyze" property_id="pca" param_ids=")" +
           ids + R"(" param_paths=")" + paths + R"(" wildcards="*.preset" root_path=")" + root + R"("/>
  <ACTION type="PCProject" id="project" property_id="pca" param_ids=")" +
           ids + R"(" x_param_id="x" y_param_id="y"/>
  <ACTION type="PCSynthesize" id="synth" property_id="pca" param_ids=")" +
           ids + R"(" x_param_id="x" y_param_id="y" closest_item_param_id="closest"/>
</MODEL>)";
}

// The ASSERT returns from this helper only, so a missing action is recorded as a failure while the
// calling test goes on.
void RunAction(CLoad& load, const char* action)
{
    IConstAction* found = load.Get<IConstAction>(action);
    ASSERT_NE(found, nullptr) << action;
    found->Execute();
}

// The static_cast holds because the interface is requested by the id of that very class. A missing
// property gives null.
const AppEngine::ModelActions::CPCADataPropertyValue* Analysis(CLoad& load)
{
    auto* property = load.Get<DataModel::Objects::IConstCaptureCustomProperty>("pca");
    return property ? static_cast<const AppEngine::ModelActions::CPCADataPropertyValue*>(
                          property->GetValue().GetInterface(Guids::kCPCADataPropertyValue))
                    : nullptr;
}

TEST(PCMapActions, ProjectionIsThePlaneOfTheScatterMatrixScaledOverThePresets)
{
    const CPresetSet presets({"a", "b"}, [](int i) {
        const double a = 0.1 + 0.8 * (i % 7) / 6.0;
        // b lies between 0.33 and 0.77, well inside its range, and the cosine spreads the presets
        // to both sides of the line, so the minor axis has a width to scale by.
        return std::vector<double>{a, 0.3 * a + 0.1 * std::cos(3.0 * i) + 0.4};
    });
    CLoad load(PlaneSkin("a;b", "PARAMS/a;PARAMS/b", presets.Root(),
                         R"(<PARAM id="a" min="0" max="1"/><PARAM id="b" min="0" max="1"/>)"));
    ASSERT_TRUE(load.Parse(false)) << load.Messages(0);
    RunAction(load, "analyze");
    const auto* analysis = Analysis(load);
    ASSERT_NE(analysis, nullptr);
    ASSERT_EQ(analysis->GetModel().GetObservationsCount(), 20);

    // The axes in closed form: the eigenvectors of the 2x2 scatter matrix of the centred rows.
    double mean[2] = {0, 0};
    for (const auto& row : presets.rows) {
        mean[0] += row[0] / 20;
        mean[1] += row[1] / 20;
    }
    double sxx = 0, sxy = 0, syy = 0;
    for (const auto& row : presets.rows) {
        sxx += (row[0] - mean[0]) * (row[0] - mean[0]);
        sxy += (row[0] - mean[0]) * (row[1] - mean[1]);
        syy += (row[1] - mean[1]) * (row[1] - mean[1]);
    }
    const double large = (sxx + syy) / 2 + std::sqrt((sxx - syy) * (sxx - syy) / 4 + sxy * sxy);
    // For an eigenvalue L the vector (sxy, L - sxx) satisfies the first row of the matrix: sxx *
    // sxy + sxy * (L - sxx) = L * sxy. It needs sxy to differ from zero, which the slope of 0.3
    // between a and b provides.
    std::array<double, 2> major = {sxy, large - sxx};
    const double norm = std::hypot(major[0], major[1]);
    major = {major[0] / norm, major[1] / norm};
    // An eigenvector's sign is free: take the analysis' one.
    if (major[0] * analysis->GetModel().GetEigenvectorComponent(0, 1) < 0)
        major = {-major[0], -major[1]};
    // The eigenvectors of a symmetric matrix are perpendicular, so a quarter turn of the major
    // axis gives the minor one, again up to its sign.
    std::array<double, 2> minor = {-major[1], major[0]};
    if (minor[0] * analysis->GetModel().GetEigenvectorComponent(0, 0) < 0)
        minor = {-minor[0], -minor[1]};
    // The points are not centred here: subtracting the mean would shift a point and the lowest
    // preset by the same amount, which cancels in (p - low) / (high - low).
    auto along = [](const std::vector<double>& p, const std::array<double, 2>& axis) { return p[0] * axis[0] + p[1] * axis[1]; };
    double lowX = 1e300, highX = -1e300, lowY = 1e300, highY = -1e300;
    for (const auto& row : presets.rows) {
        lowX = std::min(lowX, along(row, major));
        highX = std::max(highX, along(row, major));
        lowY = std::min(lowY, along(row, minor));
        highY = std::max(highY, along(row, minor));
    }

    // Two presets, the mean and one freely chosen point. The expected values are clamped to 0..1,
    // the range of the x and y parameters, so a point beyond the presets would land on the border.
    const std::vector<std::vector<double>> points = {presets.rows[3], presets.rows[11], {mean[0], mean[1]}, {0.5, 0.55}};
    for (const auto& point : points) {
        SCOPED_TRACE(::testing::Message() << point[0] << ", " << point[1]);
        load.Param("a")->SetValue(point[0]);
        load.Param("b")->SetValue(point[1]);
        RunAction(load, "project");
        const double x = std::clamp((along(point, major) - lowX) / (highX - lowX), 0.0, 1.0);
        const double y = std::clamp((along(point, minor) - lowY) / (highY - lowY), 0.0, 1.0);
        EXPECT_NEAR(load.Param("x")->GetValue(), x, 1e-9);
        EXPECT_NEAR(load.Param("y")->GetValue(), y, 1e-9);
    }
}

TEST(PCMapActions, SynthesisOfAProjectionGivesBackThePartOfTheSettingThePlaneHolds)
{
    // Three parameters whose presets lie on one plane: c = 0.2 + 0.5 a - 0.3 b, every value exact
    // in the six decimals of the files.
    const CPresetSet presets({"a", "b", "c"}, [](int i) {
        // i / 5 is an integer division that lifts b by 0.01 after every five presets. a and b have
        // two decimals and c three, so the six in the files lose nothing, and c stays between
        // 0.016 and 0.605, inside its range.
        const double a = 0.1 + 0.2 * (i % 5), b = 0.15 + 0.2 * ((i * 3) % 4) + 0.01 * (i / 5);
        return std::vector<double>{a, b, 0.2 + 0.5 * a - 0.3 * b};
    });
    CLoad load(PlaneSkin("a;b;c", "PARAMS/a;PARAMS/b;PARAMS/c", presets.Root(),
                         R"(<PARAM id="a" min="0" max="1"/><PARAM id="b" min="0" max="1"/><PARAM id="c" min="0" max="1"/>)"));
    ASSERT_TRUE(load.Parse(false)) << load.Messages(0);
    RunAction(load, "analyze");
    ASSERT_NE(Analysis(load), nullptr);
    ASSERT_EQ(Analysis(load)->GetModel().GetObservationsCount(), 20);
    // Three variables normally need three components; two explain everything here only because the
    // presets lie on one plane.
    EXPECT_NEAR(Analysis(load)->GetModel().GetExplainedVariance(2), 1.0, 1e-9);

    // The unit normal of the presets' plane: moving along it changes nothing on the map.
    const double n = std::sqrt(0.25 + 0.09 + 1.0);
    const std::array<double, 3> normal = {-0.5 / n, 0.3 / n, 1.0 / n};
    struct Case {
        const char* what;
        std::vector<double> onPlane;
        // Signed distance along the unit normal that is added to the setting before it is
        // projected.
        double offPlane;
        int closest; // -1: any anchor
    };
    const auto& r = presets.rows;
    // The mean of three presets is on the plane and within their spread, so its projection is not
    // clamped and can be turned back exactly.
    const std::vector<double> centroid = {(r[2][0] + r[8][0] + r[13][0]) / 3, (r[2][1] + r[8][1] + r[13][1]) / 3,
                                          (r[2][2] + r[8][2] + r[13][2]) / 3};
    const Case cases[] = {
        {"a preset", r[7], 0.0, 7},
        {"another preset", r[16], 0.0, 16},
        {"a preset moved off the plane", r[7], 0.05, 7},
        {"between presets", centroid, 0.0, -1},
        {"between presets, off the plane", centroid, -0.04, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const char* ids[] = {"a", "b", "c"};
        // Preset 7 is (0.5, 0.36, 0.342). Moved by 0.05 along the normal it is set as about
        // (0.478, 0.373, 0.385), and the synthesis has to return the first triple, not the second.
        for (int v = 0; v < 3; ++v)
            load.Param(ids[v])->SetValue(c.onPlane[static_cast<std::size_t>(v)] + c.offPlane * normal[static_cast<std::size_t>(v)]);
        // Leaves the map point in x and y, from where synth picks it up; nothing may change them
        // in between.
        RunAction(load, "project");
        // The synthesis starts from other values, so that it must write every parameter.
        for (const char* id : ids)
            load.Param(id)->SetValue(0.0);
        // Clears the index left by the previous case, so that a synthesis which fails to write it
        // cannot pass on an old value.
        load.Param("closest")->SetValue(-1);
        RunAction(load, "synth");
        for (int v = 0; v < 3; ++v)
            EXPECT_NEAR(load.Param(ids[v])->GetValue(), c.onPlane[static_cast<std::size_t>(v)], 1e-9) << ids[v];
        if (c.closest >= 0)
            EXPECT_EQ(load.Param("closest")->GetValue(), c.closest);
        else
            EXPECT_GE(load.Param("closest")->GetValue(), 0.0);
    }
}

TEST(PCMapActions, AnUnknownParameterInTheListRefusesTheAction)
{
    const CPresetSet presets({"a", "b"}, [](int i) { return std::vector<double>{0.1 + 0.04 * i, 0.5 + 0.3 * std::sin(i)}; });
    for (const char* action : {"PCProject", "PCSynthesize"}) {
        SCOPED_TRACE(action);
        CLoad load(R"(<MODEL>
  <PARAM id="a" min="0" max="1" default="0.25"/>
  <PARAM id="b" min="0" max="1" default="0.75"/>
  <PARAM id="x" min="0" max="1" default="0.5"/>
  <PARAM id="y" min="0" max="1" default="0.5"/>
  <PROPERTY id="pca"/>
  <ACTION type="PCAnalyze" id="analyze" property_id="pca" param_ids="a;b" param_paths="PARAMS/a;PARAMS/b" root_path=")" +
                   presets.Root() + R"("/>
  <ACTION type=")" + action + R"(" id="act" property_id="pca" param_ids="a;nothing;b" x_param_id="x" y_param_id="y"/>
</MODEL>)");
        // Parsing reports the failure, yet the model is still populated: the steps below find and
        // run both actions.
        EXPECT_FALSE(load.Parse(false));
        EXPECT_NE(load.Messages(0).find("'nothing' of param_ids names no writable parameter"), std::string::npos)
            << load.Messages(0);
        RunAction(load, "analyze");
        // Shows that the analysis itself succeeded, so the unchanged values below are due to the
        // parameter list and not to a lack of data.
        ASSERT_EQ(Analysis(load)->GetModel().GetObservationsCount(), 20);
        RunAction(load, "act");
        // x and y would reveal a projection, a and b a synthesis. The defaults are exact in
        // binary, so they can be compared without a tolerance.
        for (const auto& [id, value] : {std::pair{"a", 0.25}, {"b", 0.75}, {"x", 0.5}, {"y", 0.5}})
            EXPECT_EQ(load.Param(id)->GetValue(), value) << id;
    }
}

TEST(PCMapActions, AnalysisOfListedFilesKeepsTheAcceptedOnesInTheList)
{
    const CPresetSet presets({"a", "b"}, [](int i) { return std::vector<double>{0.1 + 0.04 * i, 0.5 + 0.3 * std::sin(i)}; });
    presets.folder.Write("set/broken.preset", "<PRESET><PARAMS");
    CLoad load(R"(<MODEL>
  <PARAM id="a" min="0" max="1"/>
  <PARAM id="b" min="0" max="1"/>
  <PROPERTY id="pca"/>
  <COLLECTION id="files" count="5"><STRING id="$item_id$.path"/></COLLECTION>
  <ACTION type="PCAnalyze" id="analyze" property_id="pca" param_ids="a;b" param_paths="PARAMS/a;PARAMS/b"
          io_files_collection_id="files" root_path=")" +
               presets.Root() + R"("/>
</MODEL>)");
    ASSERT_TRUE(load.Parse(false)) << load.Messages(0);
    // Two names relative to the root, one absolute path, one that goes through a folder this test
    // never creates, and one without a file. Since sub does not exist, the fourth can be opened
    // only after its path has been simplified to p117.preset.
    const std::string listed[] = {"p104.preset", "broken.preset", presets.Root() + "/p101.preset", "sub/../p117.preset",
                                  "missing.preset"};
    for (int i = 0; i < 5; ++i)
        load.Get<DataModel::Objects::ICaptureString>(("files[" + std::to_string(i) + "].path").c_str())
            ->SetValue(listed[i].c_str());
    RunAction(load, "analyze");

    const auto* analysis = Analysis(load);
    ASSERT_NE(analysis, nullptr);
    ASSERT_EQ(analysis->GetModel().GetObservationsCount(), 3);
    const std::vector<double>& observed = analysis->GetModel().GetObservations();
    for (int row = 0; row < 3; ++row) {
        // The rows follow the order of the list, 4, 1, 17, and not the order of the names. Each
        // row takes two consecutive values, so 2 * row is the a of that row.
        const int preset = std::array{4, 1, 17}[static_cast<std::size_t>(row)];
        EXPECT_NEAR(observed[static_cast<std::size_t>(2 * row)], presets.rows[static_cast<std::size_t>(preset)][0], 1e-12);
    }
    ASSERT_EQ(load.Get<DataModel::ICollection>("files")->GetCount(), 3);
    // The rejected entries are gone and the others moved up. An absolute path stays absolute even
    // inside the root, while the relative one is stored in its simplified form.
    const std::string kept[] = {"p104.preset", presets.Root() + "/p101.preset", "p117.preset"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::string(load.Get<DataModel::Objects::IConstCaptureString>(("files[" + std::to_string(i) + "].path").c_str())
                                  ->GetValue()),
                  kept[i]);

    // An empty list walks no folder.
    load.Get<DataModel::ICollection>("files")->SetCount(0);
    RunAction(load, "analyze");
    // The folder still holds 20 readable presets, so 0 shows that an empty list is not treated
    // like a missing one, and that the three earlier rows were dropped.
    EXPECT_EQ(Analysis(load)->GetModel().GetObservationsCount(), 0);
    EXPECT_EQ(load.Get<DataModel::ICollection>("files")->GetCount(), 0);
}

} // namespace

namespace {

TEST(PCMapActions, AGestureOnThePointIsOneCaptureOfEveryTargetParameter)
{
    const CPresetSet presets({"a", "b"}, [](int i) { return std::vector<double>{0.1 + 0.04 * i, 0.5 + 0.3 * std::sin(i)}; });
    CLoad load(PlaneSkin("a;b", "PARAMS/a;PARAMS/b", presets.Root(),
                         R"(<PARAM id="a" min="0" max="1"/><PARAM id="b" min="0" max="1"/>)"));
    ASSERT_TRUE(load.Parse(false)) << load.Messages(0);
    RunAction(load, "analyze");
    int begins = 0, ends = 0;
    // Counts its executions in a variable of the test, so that the begin and end events of a can
    // be told apart.
    struct CCount : Core::ICommand {
        explicit CCount(int& count) : m_count(count) {}
        void Execute() override { ++m_count; }
        int& m_count;
    } onBegin(begins), onEnd(ends);
    DataModel::Objects::ICaptureParam* a = load.Param("a");
    a->GetBeginCaptureEventProvider().AddListener(onBegin);
    a->GetEndCaptureEventProvider().AddListener(onEnd);

    DataModel::Objects::ICaptureParam* x = load.Param("x");
    DataModel::Objects::ICaptureParam* y = load.Param("y");
    // Both coordinates are captured before any value changes, as when a point is dragged in two
    // directions at once. a must see a single capture that lasts until the second of them is
    // released.
    x->BeginCapture();
    y->BeginCapture();
    x->SetValue(0.4);
    y->SetValue(0.6);
    RunAction(load, "synth");
    // Read only after the synthesis, so the test leaves open whether the capture of a starts with
    // that of x or with the first write.
    EXPECT_EQ(begins, 1);
    EXPECT_TRUE(a->IsCapturing());
    x->EndCapture();
    EXPECT_TRUE(a->IsCapturing()) << "the y parameter still captures";
    y->EndCapture();
    EXPECT_FALSE(a->IsCapturing());
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    // The listeners are declared after load and so are destroyed before it; they must be taken off
    // while they still exist.
    a->GetBeginCaptureEventProvider().RemoveListener(&onBegin);
    a->GetEndCaptureEventProvider().RemoveListener(&onEnd);
}

} // namespace

namespace {

TEST(PCMapActions, OnlyIgnoreLockedParamsTrueKeepsALockedParameter)
{
    const CPresetSet presets({"a", "b"}, [](int i) { return std::vector<double>{0.1 + 0.04 * i, 0.5 + 0.3 * std::sin(i)}; });
    const struct {
        const char* attribute;
        // Only the exact lowercase word keeps the locked parameter. With "True", or with no
        // attribute at all, the synthesis writes it in spite of the lock.
        bool kept;
    } cases[] = {{R"(ignore_locked_params="true")", true}, {R"(ignore_locked_params="True")", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attribute);
        CLoad load(R"(<MODEL>
  <PARAM id="a" min="0" max="1" default="0.99" locked="true"/>
  <PARAM id="b" min="0" max="1" default="0.99"/>
  <PARAM id="x" min="0" max="1" default="0.5"/>
  <PARAM id="y" min="0" max="1" default="0.5"/>
  <PROPERTY id="pca"/>
  <ACTION type="PCAnalyze" id="analyze" property_id="pca" param_ids="a;b" param_paths="PARAMS/a;PARAMS/b" root_path=")" +
                   presets.Root() + R"("/>
  <ACTION type="PCSynthesize" id="synth" property_id="pca" param_ids="a;b" x_param_id="x" y_param_id="y" )" +
                   c.attribute + R"(/>
</MODEL>)");
        ASSERT_TRUE(load.Parse(false)) << load.Messages(0);
        RunAction(load, "analyze");
        RunAction(load, "synth");
        EXPECT_EQ(load.Param("a")->GetValue() == 0.99, c.kept);
        // b is not locked, so it has to change in every case; otherwise a synthesis that did
        // nothing would pass as having kept a.
        EXPECT_NE(load.Param("b")->GetValue(), 0.99);
    }
}

} // namespace
