/*
 * Checks how a plug-in's input parameters, strings, curves and control change settings are written
 * to and read from a saved state. Round trips fill a set of objects, write it as a named entry,
 * print and parse the XML, and read it into a second set. Hand-written XML covers entries that are
 * missing, null or out of range. The recurring rule is that a full stream resets a value it lacks
 * to its default, while an incremental one keeps the current value. Tests of that rule make the
 * two differ, so the result shows which happened.
 */
#include "audio/plugin/midi/InputCCSettings.h"
#include "audio/plugin/presets/InputSerializers.h"
#include "audio/dsp/CoreDSPFilter.h"
#include "math/Constants.h"
#include "math/UnaryFunctions.h"
#include "math/VectorSerializers.h"
#include "audio/plugin/MIDICCTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace Corvel::Audio::Plugin {
namespace {

using DataModel::Objects::CCaptureParam;
using DataModel::Objects::CCurveInfo;
using DataModel::Objects::CParamInfo;
using DataModel::kParamTypeReal;
using DataModel::Objects::CStringInfo;
using DataModel::Objects::ICaptureParam;
using DataModel::Objects::IConstCurveInfo;
using DataModel::Objects::IConstStringInfo;
using Testing::ParseXml;
using Testing::PrintXml;

using CCurveFactories = TMTRefCountCaptureObjectFactories<const Math::IFunction&, IConstCurveInfo, CCurveInfo>;
using CCurvesWriter = TInputObjectsSerializer<Math::IFunction, IConstCurveInfo, CCurveInfo>;
using CCurvesReader = TInputObjectsDeSerializer<Math::IFunction, IConstCurveInfo, CCurveInfo>;

// A parameter that stores what it is given, as a host's parameter object may.
class CUnclampedParam : public CCaptureParam {
public:
    // Writes straight to the value object, so any clamping seen in a test that uses this class was
    // done by the reader.
    void SetStoredValueUnlocked(double value) override { GetValueObject().SetValue(value); }
};

// "Bypass" and the filter's parameters as capture objects.
class CParams : public IInputParams {
public:
    // Builds one parameter for each default, starting at that default; item 0 stands for the
    // bypass.
    explicit CParams(const std::vector<double>& defaults, bool unclamped = false)
    {
        for (double value : defaults) {
            auto param = unclamped ? std::make_unique<CUnclampedParam>() : std::make_unique<CCaptureParam>();
            // The maximum is raised before the default and the value are set, so that numbers such
            // as 30 are already in range when they are given.
            param->GetWritableInfo().SetMax(100.0);
            param->GetWritableInfo().SetDefaultValue(value);
            param->SetValue(value);
            m_params.push_back(std::move(param));
        }
    }
    int GetCount() const override { return static_cast<int>(m_params.size()); }
    const ICaptureParam* GetItem(int index) const override { return m_params[static_cast<std::size_t>(index)].get(); }
    ICaptureParam* GetItem(int index) override { return m_params[static_cast<std::size_t>(index)].get(); }

private:
    std::vector<std::unique_ptr<CCaptureParam>> m_params;
};

// CreateValue hands over a new function that the caller must delete. A missing curve gives -999,
// which no expected value equals.
double CurveAt(const CCurveFactories& curves, int index, double x)
{
    std::unique_ptr<Math::IFunction> value(curves.GetElement(index)->CreateValue());
    return value ? value->Evaluate(x) : -999.0;
}

// Counts the values it is handed and the descriptors it is told about.
class CPostCreate : public TIInputObjectPostCreateCallback<Math::IFunction, IConstCurveInfo> {
public:
    // Keeps only the address, for comparison with a descriptor; it is not owned.
    void Connect(const IConstCurveInfo* info) override { last = info; ++connects; }
    void Execute(Math::IFunction* value) override
    {
        if (value)
            ++created;
    }
    const IConstCurveInfo* last = nullptr;
    int connects = 0;
    int created = 0;
};

TEST(InputParamsSerializer, WritesBypassAndEveryParameterAndReadsThemBack)
{
    CParams params({0.0, 10.0, 20.0, 30.0});
    params.GetItem(2)->SetValue(42.5);
    Serialization::CXmlDataObject document("state");
    CInputParamsSerializer writer(&params);
    ASSERT_TRUE(document.WriteObject("params", writer));
    const std::string text = PrintXml(document);
    // Each value is stored as p followed by its index, beside a count: the fourth parameter, 30,
    // becomes p3.
    EXPECT_NE(text.find("count=\"4\""), std::string::npos) << text;
    EXPECT_NE(text.find("p3=\"30\""), std::string::npos) << text;

    auto parsed = ParseXml(text);
    ASSERT_TRUE(parsed);
    // One parameter more than was stored, each starting at 1, so that the stored 0 and 42.5 are
    // clearly read and not left over.
    CParams read({1.0, 1.0, 1.0, 1.0, 1.0});
    CInputParamsSerializer reader(&read);
    EXPECT_TRUE(parsed->ReadObject("params", reader));
    EXPECT_EQ(read.GetItem(0)->GetValue(), 0.0);
    EXPECT_EQ(read.GetItem(2)->GetValue(), 42.5);
    // More parameters now than stored: the extra one takes its default.
    EXPECT_EQ(read.GetItem(4)->GetValue(), 1.0);
}

TEST(InputParamsSerializer, StoredValuesAreClampedToTheirRange)
{
    // Ranges are 0 to 100; a reversed range clamps all the same. The reader clamps whatever the
    // parameter objects do.
    auto document = ParseXml(R"(<s><params count="5" p0="1e308" p1="-1e6" p2="-1e-300" p3="100" p4="250"/></s>)");
    ASSERT_TRUE(document);
    // The second argument picks parameters that do not clamp, so 1e308 would stay as it is if the
    // reader passed it on.
    CParams params({0.0, 5.0, 6.0, 7.0, 8.0}, true);
    // The minimum, 300, is now above the maximum, 200. Raising 250 to 300 and then cutting it to
    // 200 would give 200; the expected 250 shows that the bounds are taken in either order.
    dynamic_cast<CCaptureParam&>(*params.GetItem(4)).GetWritableInfo().SetMin(300.0);
    dynamic_cast<CCaptureParam&>(*params.GetItem(4)).GetWritableInfo().SetMax(200.0);
    CInputParamsSerializer reader(&params);
    EXPECT_TRUE(document->ReadObject("params", reader));
    // In order: far above the range, far below it, a tiny step below zero, exactly on the upper
    // bound, and inside the reversed range.
    const double expected[] = {100.0, 0.0, 0.0, 100.0, 250.0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(params.GetItem(i)->GetValue(), expected[i]) << i;
}

TEST(InputParamsSerializer, MissingValuesTakeDefaultsOnlyInFullStreams)
{
    for (bool incremental : {false, true}) {
        SCOPED_TRACE(incremental);
        // Value p1 is not a number and p2 is absent although the count covers it; both are treated
        // as missing.
        auto document = ParseXml(R"(<s><params count="3" p0="1" p1="nan"/></s>)", incremental);
        ASSERT_TRUE(document);
        CParams params({0.0, 5.0, 6.0});
        // Current values of 50 and 60 against defaults of 5 and 6 tell a kept value from a reset
        // one.
        params.GetItem(1)->SetValue(50.0);
        params.GetItem(2)->SetValue(60.0);
        CInputParamsSerializer reader(&params);
        EXPECT_TRUE(document->ReadObject("params", reader));
        EXPECT_EQ(params.GetItem(0)->GetValue(), 1.0);
        EXPECT_EQ(params.GetItem(1)->GetValue(), incremental ? 50.0 : 5.0);
        EXPECT_EQ(params.GetItem(2)->GetValue(), incremental ? 60.0 : 6.0);
    }
    // A full stream without "count" reports it.
    auto noCount = ParseXml(R"(<s><params p0="1"/></s>)");
    CParams params({0.0});
    CInputParamsSerializer reader(&params);
    EXPECT_FALSE(noCount->ReadObject("params", reader));
}

TEST(InputStringsSerializer, RoundTripAndMissingEntry)
{
    DSP::CStringInfos descriptors;
    descriptors.Resize(2);
    descriptors[0].SetDefaultValue("alpha");
    descriptors[1].SetDefaultValue("beta");
    CInputStringFactories strings(descriptors, nullptr);
    // Contains characters that have a meaning in XML, so the round trip also covers escaping in
    // the printed text and its reversal when parsed.
    strings.GetElement(1)->SetValue("changed <&> \"text\"");

    Serialization::CXmlDataObject document("state");
    CInputStringsSerializer writer(&strings);
    ASSERT_TRUE(document.WriteObject("inputStrings", writer));
    auto parsed = ParseXml(PrintXml(document));
    ASSERT_TRUE(parsed);
    CInputStringFactories read(descriptors, nullptr);
    CInputStringsDeSerializer reader(&read);
    EXPECT_TRUE(parsed->ReadObject("inputStrings", reader));
    // The returned text is a new array owned by the caller, hence the array form of unique_ptr.
    std::unique_ptr<char[]> text(read.GetElement(1)->CreateValue());
    EXPECT_STREQ(text.get(), "changed <&> \"text\"");

    // The state without the entry: a full stream resets every string, an incremental one keeps.
    for (bool incremental : {false, true}) {
        SCOPED_TRACE(incremental);
        auto empty = ParseXml("<s/>", incremental);
        read.GetElement(0)->SetValue("edited");
        CInputStringsDeSerializer again(&read);
        // Without the entry ReadObject returns false and the reader has not reset anything, so it
        // is run on the parent object. That holds no strings either, and whether it is incremental
        // decides between "edited" and "alpha".
        if (!empty->ReadObject("inputStrings", again))
            again.DeSerializeFrom(*empty); // the state reader's rule for a missing entry
        std::unique_ptr<char[]> value(read.GetElement(0)->CreateValue());
        EXPECT_STREQ(value.get(), incremental ? "edited" : "alpha");
    }
}

// Gives the curve tests three descriptors whose defaults are the constants 1, 2 and 3, so a slot
// that was reset can be recognised by its value.
class InputCurvesSerializer : public ::testing::Test {
protected:
    InputCurvesSerializer()
    {
        descriptors.Resize(3);
        for (int i = 0; i < 3; ++i)
            descriptors[i].SetDefaultValue(Math::CConstantFunction(i + 1.0));
    }
    DSP::CCurveInfos descriptors;
};

TEST_F(InputCurvesSerializer, RoundTripThroughTheRegistry)
{
    CCurveFactories curves(descriptors, nullptr);
    // Slot 0 keeps its default, slot 1 gets another constant and slot 2 a function of a different
    // class. Reading must therefore restore both content and class.
    curves.GetElement(1)->SetValue(Math::CConstantFunction(8.5));
    curves.GetElement(2)->SetValue(*Math::TFunction<Math::FunctionsLibrary::Abs>::GetInstance());
    Serialization::CXmlDataObject document("state");
    CCurvesWriter writer(&curves);
    ASSERT_TRUE(document.WriteObject("inputCurves", writer));

    auto parsed = ParseXml(PrintXml(document));
    ASSERT_TRUE(parsed);
    CCurveFactories read(descriptors, nullptr);
    CPostCreate callback;
    CCurvesReader reader(&read, &callback);
    EXPECT_TRUE(parsed->ReadObject("inputCurves", reader));
    EXPECT_EQ(CurveAt(read, 0, 0.0), 1.0);
    EXPECT_EQ(CurveAt(read, 1, 0.0), 8.5);
    EXPECT_EQ(CurveAt(read, 2, -4.0), 4.0); // a curve of another class was created
    // The callback hears of all three slots, including the one left at its default, and slot 2
    // comes last.
    EXPECT_EQ(callback.connects, 3);
    EXPECT_EQ(callback.created, 3);
    EXPECT_EQ(callback.last, &read.GetElement(2)->GetInfo());
}

TEST_F(InputCurvesSerializer, IncrementalContentOnlyUpdatesACopyOfTheCurrentCurve)
{
    CCurveFactories curves(descriptors, nullptr);
    curves.GetElement(2)->SetValue(Math::CConstantFunction(5.0));
    // The entry has content but no type, so there is no class to create from. The reader applies
    // the content to a copy of the current constant, which turns 5 into 9. Slots 0 and 1 are
    // absent and stay as they were.
    auto document = ParseXml(R"(<s><c count="3"><obj2><content value="9"/></obj2></c></s>)", true);
    ASSERT_TRUE(document);
    CCurvesReader reader(&curves);
    EXPECT_TRUE(document->ReadObject("c", reader));
    EXPECT_EQ(CurveAt(curves, 2, 0.0), 9.0);
    EXPECT_EQ(CurveAt(curves, 0, 0.0), 1.0);
}

TEST_F(InputCurvesSerializer, NullEntriesAndUnknownTypes)
{
    struct Case {
        const char* entry;
        bool incremental;
        // The slot's default is 1 and its current curve is 7. A null entry keeps 7 in both kinds
        // of stream. An entry that yields no curve falls back to 1 in a full stream and keeps 7 in
        // an incremental one.
        double expected;
    } cases[] = {
        {R"(<obj0 isNull="1"/>)", false, 7.0},
        {R"(<obj0 isNull="1"/>)", true, 7.0},
        {R"(<obj0 isNull="0" type="{00000000-0000-0000-0000-000000000000}"/>)", false, 1.0},
        {R"(<obj0 isNull="0" type="{00000000-0000-0000-0000-000000000000}"/>)", true, 7.0},
        {R"(<obj0 isNull="0"/>)", false, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entry << " " << c.incremental);
        CCurveFactories curves(descriptors, nullptr);
        curves.GetElement(0)->SetValue(Math::CConstantFunction(7.0));
        auto document = ParseXml(std::string("<s><c count=\"1\">") + c.entry + "</c></s>", c.incremental);
        ASSERT_TRUE(document);
        CCurvesReader reader(&curves);
        // Reading succeeds in every case: an entry without a usable curve is not reported as a
        // failure.
        EXPECT_TRUE(document->ReadObject("c", reader));
        EXPECT_EQ(CurveAt(curves, 0, 0.0), c.expected);
    }
}

TEST(MIDICCSettingsVector, EightStoredItemsIntoFourSettings)
{
    CMIDICCSettings stored(8);
    // Control numbers 100 to 107 show which stored item ended up in which setting.
    for (int i = 0; i < 8; ++i)
        stored[i].SetControlNumber(100 + i);
    Serialization::CXmlDataObject document("state");
    Serialization::TVectorSerializer writer(&stored.GetStorage(), kStateCCSettingItemName);
    ASSERT_TRUE(document.WriteObject("outputCCSettings", writer));
    const std::string text = PrintXml(document);
    EXPECT_NE(text.find("settingCount=\"8\""), std::string::npos) << text;

    auto parsed = ParseXml(text);
    ASSERT_TRUE(parsed);
    // The reader fills the four settings there are and ignores the other stored items. The vector
    // is not resized, and setting 3 receives 103.
    CMIDICCSettings read(4);
    Serialization::TVectorDeSerializer reader(&read.GetStorage(), kStateCCSettingItemName);
    EXPECT_TRUE(parsed->ReadObject("outputCCSettings", reader));
    EXPECT_EQ(read.GetCount(), 4);
    EXPECT_EQ(read[3].GetControlNumber(), 103);

    // With more settings than stored items the read reports failure, but the eight items that
    // exist are still applied, so setting 7 holds 107. A false result does not mean that nothing
    // was changed.
    CMIDICCSettings more(10);
    Serialization::TVectorDeSerializer moreReader(&more.GetStorage(), kStateCCSettingItemName);
    EXPECT_FALSE(parsed->ReadObject("outputCCSettings", moreReader)); // items 8 and 9 are missing
    EXPECT_EQ(more[7].GetControlNumber(), 107);
}

} // namespace
} // namespace Corvel::Audio::Plugin
