/*
 * Checks the rendering of a parameter as text. A converter fills a template from a value and the
 * parameter's descriptor, and a link writes the result into a string. Value changes reach the
 * string while the link is enabled, whereas changes of the template or the descriptor also get
 * there through the converter's format notification when it is disabled.
 */
#include "datamodel/links/ParamToStringLink.h"

#include "datamodel/ParamTestSupport.h"
#include "support/EventWatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Corvel;
using namespace Corvel::DataModel;
using namespace Corvel::DataModel::Objects;
using ParamTest::ToText;
using TestSupport::CWatch;

namespace {

// A parameter whose own converter prints two decimals, with unit "Hz".
void MakeFrequency(CCaptureParam& param, double value)
{
    CParamInfo& info = param.GetWritableInfo();
    // Raising the maximum before the minimum avoids a range with its ends crossed, should the
    // parameter start with a maximum below 20. The value is set last so that it is judged against
    // the final range.
    info.SetMax(20000);
    info.SetMin(20);
    info.SetUnit("Hz");
    info.SetName("Cutoff");
    info.SetValueToText(new CParamValueToText("%.2f", false, "{value}"), true);
    param.SetValue(value);
}

} // namespace

// {value} uses the format given to the converter, while {text_value} uses the descriptor's own
// conversion, hence 1.00 despite "%.1f". A doubled brace gives one literal brace. An unknown field
// or a brace left open is copied as it stands.
TEST(ParamDataToText, TemplateTable)
{
    CParamInfo info(kParamTypeReal, 0, 100, 40, "Gain", "dB", "the gain");
    struct Case {
        const char* content;
        const char* format;
        double value;
        const char* expected;
    };
    const Case cases[] = {
        {"{value} {unit}", "%.1f", -3.24, "-3.2 dB"},
        {"{name}: {text_value}", "%.1f", 1, "Gain: 1.00"},
        {"{min}..{max}", "%.0f", 0, "0..100"},
        {"{default} {comment}", "%.0f", 0, "40 the gain"},
        {"a{{b", "%.0f", 0, "a{b"},
        {"{x}{value}", "%.0f", 1, "{x}1"},
        {"50{", "%.0f", 1, "50{"},
        {"x{value", "%.0f", 1, "x{value"},
    };
    for (const Case& c : cases) {
        CParamDataToText converter(c.format, false, c.content);
        converter.SetParamInfo(info);
        EXPECT_EQ(ToText(converter, c.value), c.expected) << c.content;
    }
}

// Text is offered to the descriptor's converter first, so "On" is read as entry 1 of the list. If
// that fails, the parameter's type decides: "yes" is a boolean 1, but "none" has no meaning for a
// real parameter and is refused.
TEST(ParamDataToText, ParsesWithTheDescriptorFirstAndClonesWithoutIt)
{
    CParamInfo info(kParamTypeReal, 0, 2, 0, "Mode");
    info.SetValueToText(new CEnumToText("Off;On;Auto", 0), true);
    CParamDataToText converter("%.1f", false, "{text_value}");
    CWatch formatChanged(converter.GetFormatChangedEventProvider());
    converter.SetParamInfo(info);
    EXPECT_EQ(formatChanged.Count(), 1);
    EXPECT_EQ(ToText(converter, 2), "Auto");
    double value = -1;
    EXPECT_TRUE(converter.TextToValue("On", &value));
    EXPECT_EQ(value, 1.0);
    EXPECT_FALSE(converter.TextToValue("none", &value));

    CParamInfo boolean(kParamTypeBoolean, 0, 1, 0);
    boolean.SetValueToText(new CParamValueToText("%.0f", false, "{value}"), true);
    converter.SetParamInfo(boolean);
    EXPECT_TRUE(converter.TextToValue("yes", &value)); // refused by the converter, read by type
    EXPECT_EQ(value, 1.0);
    // The list descriptor is put back before cloning, so a clone that kept it would print "Auto"
    // instead of "2.00".
    converter.SetParamInfo(info);

    std::unique_ptr<IParamValueToText> clone(converter.Clone());
    EXPECT_EQ(ToText(*clone, 2), "2.00"); // a default descriptor copy
}

TEST(CaptureParamToStringLink, RendersOnEveryKindOfChange)
{
    CCaptureParam param;
    MakeFrequency(param, 440);
    CCaptureString text;
    CCaptureParamToStringLink link(&param, &text);
    EXPECT_STREQ(text.GetValue(), "440.00 Hz"); // the construction's format notification writes it
    EXPECT_FALSE(link.IsEnabled());

    link.GetConverter().SetContent("{value}"); // disabled: format changes write all the same
    EXPECT_STREQ(text.GetValue(), "440.0");
    // The template now contains the unit, which makes the following change of descriptor visible
    // in the text.
    link.GetConverter().SetContent("{text_value} {unit}");
    param.GetWritableInfo().SetUnit("kHz"); // the descriptor's change refreshes the converter
    EXPECT_STREQ(text.GetValue(), "440.00 kHz");

    param.SetValue(1000); // disabled: value changes do not
    EXPECT_STREQ(text.GetValue(), "440.00 kHz");
    // Enabling renders the current value, so the 1000 set while the link was disabled appears now.
    link.SetEnabled(true);
    EXPECT_STREQ(text.GetValue(), "1000.00 kHz");
    param.SetValue(880);
    EXPECT_STREQ(text.GetValue(), "880.00 kHz");

    param.BeginCapture();
    EXPECT_TRUE(text.IsCapturing());
    param.EndCapture();
    EXPECT_FALSE(text.IsCapturing());
}

TEST(CaptureParamToStringLink, TriggerOnModificationOnlyWaitsForTheValue)
{
    CCaptureParam param;
    MakeFrequency(param, 440);
    CCaptureString text("none");
    CCaptureParamToStringLink link;
    // With this mode set before anything is connected, neither connecting nor the new template
    // replaces "none". The template is kept and used at the next value change, which gives
    // "500.0".
    link.SetTriggerOnModificationOnly(true);
    link.SetEnabled(true);
    link.Connect(&param);
    link.ConnectTarget(&text);
    link.GetConverter().SetContent("{value}");
    EXPECT_STREQ(text.GetValue(), "none");
    param.SetValue(500);
    EXPECT_STREQ(text.GetValue(), "500.0");

    link.Disconnect();
    param.SetValue(600);
    param.GetWritableInfo().SetUnit("Hz");
    EXPECT_STREQ(text.GetValue(), "500.0");
}
