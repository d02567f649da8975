/*
 * Runs the analysis action from a skin over a folder of preset files and compares its eigenvalues
 * with those of a scatter matrix computed here. The presets are written first, since the skin
 * names their folder, then the skin is parsed and the action executed once. Its outcome is read
 * from three places: the custom property with the analysis, the accuracy parameter and the results
 * string.
 */
#include "appengine/SkinFactoryLoad.h"

#include "appengine/actions/PCADataPropertyValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using namespace Corvel;
using SkinTest::CLoad;

TEST(PCAnalyzeAction, TwentyPresetFilesGiveTheEigenvaluesOfTheirScatterMatrix)
{
    SkinTest::CTempSkinFolder presets;
    std::vector<std::pair<double, double>> rows;
    for (int i = 0; i < 20; ++i) {
        const double a = (i % 7) / 6.0;
        // b stays between 0.3 and 0.8 and a between 0 and 1, so both fit the ranges of their
        // parameters.
        const double b = 0.3 * a + 0.1 * std::cos(3.0 * i) + 0.4;
        rows.emplace_back(a, b);
        // Starting at 100 keeps every number three digits wide, so sorting by name gives the order
        // of i.
        presets.Write("set/p" + std::to_string(100 + i) + ".preset",
                      "<PRESET><PARAMS a=\"" + std::to_string(a) + "\" b=\"" + std::to_string(b) + "\"/></PRESET>");
    }
    // This file fails the wildcard and the next one sits in a subfolder with malformed content;
    // the count of 20 below shows that neither was taken in.
    presets.Write("set/ignored.txt", "<PRESET><PARAMS a=\"9\" b=\"9\"/></PRESET>");
    presets.Write("set/sub/broken.preset", "<PRESET><PARAMS");
    CLoad run(R"(<MODEL>
  <PARAM id="a" min="0" max="1"/>
  <PARAM id="b" min="0" max="1"/>
  <PROPERTY id="pca"/>
  <STRING id="results"/>
  <PARAM id="accuracy" min="0" max="1"/>
  <ACTION type="PCAnalyze" id="analyze" property_id="pca" param_ids="a;b" param_paths="PARAMS/a;PARAMS/b"
          wildcards="*.preset" results_string_id="results" accuracy_param_id="accuracy" root_path=")" +
              (presets.Path() / "set").string() + R"("/>
</MODEL>)");
    ASSERT_TRUE(run.Parse(false)) << run.Messages(0);
    run.Get<DataModel::Objects::IConstAction>("analyze")->Execute();

    auto* property = run.Get<DataModel::Objects::IConstCaptureCustomProperty>("pca");
    ASSERT_NE(property, nullptr);
    const auto* value = static_cast<const AppEngine::ModelActions::CPCADataPropertyValue*>(
        property->GetValue().GetInterface(Guids::kCPCADataPropertyValue));
    ASSERT_NE(value, nullptr);
    ASSERT_EQ(value->GetModel().GetObservationsCount(), 20);

    // The values read back as the files wrote them (to_string keeps six decimals).
    double mean[2] = {0, 0};
    std::vector<std::pair<double, double>> written;
    for (auto [a, b] : rows) {
        written.emplace_back(std::stod(std::to_string(a)), std::stod(std::to_string(b)));
        mean[0] += written.back().first / 20;
        mean[1] += written.back().second / 20;
    }
    double sxx = 0, sxy = 0, syy = 0;
    for (auto [a, b] : written) {
        sxx += (a - mean[0]) * (a - mean[0]);
        sxy += (a - mean[0]) * (b - mean[1]);
        syy += (b - mean[1]) * (b - mean[1]);
    }
    const double half = std::sqrt((sxx - syy) * (sxx - syy) / 4 + sxy * sxy);
    const std::vector<double>& eigenvalues = value->GetModel().GetEigenvalues();
    ASSERT_EQ(eigenvalues.size(), 2u);
    EXPECT_NEAR(eigenvalues[0], (sxx + syy) / 2 - half, 1e-9);
    EXPECT_NEAR(eigenvalues[1], (sxx + syy) / 2 + half, 1e-9);
    // Two components span two variables completely, so no variance is lost and the accuracy is 1.
    EXPECT_NEAR(run.Param("accuracy")->GetValue(), 1.0, 1e-12);

    const std::string results = run.Get<DataModel::Objects::IConstCaptureString>("results")->GetValue();
    // rfind with position 0 can match only at the very start, which makes it a test for the
    // prefix.
    EXPECT_EQ(results.rfind("p100;", 0), 0u) << results;
    EXPECT_EQ(std::count(results.begin(), results.end(), '\n'), 20);
}

} // namespace
