/*
 * Checks how a parameter's value becomes display text and how typed text becomes a value again.
 * The viewer tests change the value, unit or connection of a CCaptureParam and read the formatted
 * text back. The control tests go the other way: SetValue receives a typed string, the parameter
 * limits or refuses it, and the control's text settles on what the parameter then holds. TextLog
 * records the text seen at each change event, so the order of intermediate texts is checked as
 * well as the final one.
 */
#include "datamodel/bindings/ParamTextViewer.h"

#include "datamodel/ParamTestSupport.h"
#include "support/EventWatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Corvel;
using namespace Corvel::DataModel;
using namespace Corvel::DataModel::Objects;
using Corvel::DataModel::Controls::CParamTextControl;
using Corvel::DataModel::Controls::CParamTextViewer;
using TestSupport::CWatch;

namespace {

// Records every text the viewer shows, in order.
struct TextLog {
    // Listen runs in the constructor body, after the listener member has been built. Both
    // constructors reach the text through the same TIConstValue base, so one log type serves
    // viewers and controls.
    explicit TextLog(CParamTextViewer& viewer) : viewer(viewer) { Listen(viewer); }
    explicit TextLog(CParamTextControl& control) : viewer(control) { Listen(control); }
    // The provider was given the listener's address, so it has to be withdrawn before the log
    // dies. Declare a log after its viewer: it is then destroyed first, while the provider still
    // exists.
    ~TextLog() { provider->RemoveListener(&listener); }
    void Listen(Core::TIConstValue<const char*>& value)
    {
        provider = &value.GetValueChangedEventProvider();
        provider->AddListener(&listener);
    }
    // Copies the text at the moment of the event. A text that is replaced later within the same
    // SetValue call still leaves its own entry.
    void Hit() { texts.push_back(source->GetValue()); }

    Core::TIConstValue<const char*>& viewer;
    Core::TIConstValue<const char*>* source = &viewer;
    Core::IEventProvider* provider = nullptr;
    std::vector<std::string> texts;
    Core::TCommand<TextLog> listener{this, &TextLog::Hit};
};

void MakeGain(CCaptureParam& param, double value)
{
    ParamTest::SetParamRange(param, 0, 100, value);
    param.GetWritableInfo().SetUnit("dB");
}

} // namespace

TEST(ParamTextViewer, FollowsTheValueAndTheDescriptor)
{
    CCaptureParam param;
    MakeGain(param, 40);
    CParamTextViewer viewer(&param);
    EXPECT_STREQ(viewer.GetValue(), "40.00 dB");
    // The log starts after construction, so the initial "40.00 dB" is not among the expected
    // entries.
    TextLog log(viewer);
    param.SetValue(12.5);
    param.GetWritableInfo().SetUnit("%");
    // Without a unit the text is the value alone, with no space left where the unit stood.
    param.GetWritableInfo().SetUnit("");
    EXPECT_EQ(log.texts, (std::vector<std::string>{"12.50 dB", "12.50 %", "12.50"}));
    // Sets a unit again after the log was compared, so that the text to survive the disconnect is
    // "12.50 %", which differs from anything the value 3 could produce.
    param.GetWritableInfo().SetUnit("%");

    viewer.Disconnect();
    param.SetValue(3);
    EXPECT_STREQ(viewer.GetValue(), "12.50 %"); // unconnected: the text stays
    EXPECT_FALSE(viewer.IsCapturing());
}

TEST(ParamTextViewer, WholeNumberFormatOnlyForAParameterGivenAtConstruction)
{
    CCaptureParam integer;
    integer.GetWritableInfo().SetType(kParamTypeInteger);
    ParamTest::SetParamRange(integer, 0, 10, 3);
    CParamTextViewer given(&integer);
    // Reducing the content to the bare value removes the unit, so the two viewers differ in their
    // number format alone.
    given.GetConverter().SetContent("{value}");
    EXPECT_STREQ(given.GetValue(), "3");

    CParamTextViewer later;
    // Without a parameter the text is an empty string, not null, so callers can read it as a C
    // string.
    EXPECT_STREQ(later.GetValue(), "");
    later.GetConverter().SetContent("{value}");
    later.Connect(&integer);
    EXPECT_STREQ(later.GetValue(), "3.0");
}

TEST(ParamTextViewer, RepeatsTheParametersCaptureEvents)
{
    CCaptureParam param;
    CParamTextViewer viewer(&param);
    CWatch begin(viewer.GetBeginCaptureEventProvider());
    CWatch end(viewer.GetEndCaptureEventProvider());
    param.BeginCapture();
    EXPECT_TRUE(viewer.IsCapturing());
    param.EndCapture();
    EXPECT_EQ(begin.Count(), 1);
    EXPECT_EQ(end.Count(), 1);
}

// Each row starts from a fresh parameter at 40. Typing "150" makes the parameter take 100, whose
// change logs "100.00 dB"; the announcement of the typed text then reads that same text. Typing
// "abc" changes no value, so the first event still shows the raw text and a second one restores
// "40.00 dB".
TEST(ParamTextControl, TypedTexts)
{
    struct Case {
        const char* typed;
        double expected;
        // What the text-changed listeners read; for a value set the parameter's own change
        // shows the formatted text before the typed one is announced.
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"25", 25, {"25.00 dB", "25.00 dB"}},
        {"150", 100, {"100.00 dB", "100.00 dB"}}, // limited to the range
        {"-3", 0, {"0.00 dB", "0.00 dB"}},
        {"abc", 40, {"abc", "40.00 dB"}},         // refused: the text returns to the value
        {"nan", 40, {"nan", "40.00 dB"}},         // read as numbers, but no value of a range
        {"inf", 40, {"inf", "40.00 dB"}},
        {"-inf", 40, {"-inf", "40.00 dB"}},
        {"40", 40, {"40", "40.00 dB"}},           // the same value: no change of the parameter
    };
    for (const Case& c : cases) {
        CCaptureParam param;
        MakeGain(param, 40);
        CParamTextControl control(&param);
        TextLog log(control);
        control.SetValue(c.typed);
        EXPECT_EQ(param.GetValue(), c.expected) << c.typed;
        EXPECT_EQ(log.texts, c.shown) << c.typed;
        // The last logged text has to be the one left in the control: a text changed after the
        // last event would leave listeners showing something stale.
        EXPECT_STREQ(control.GetValue(), c.shown.back().c_str()) << c.typed;
    }
}

TEST(ParamTextControl, TypingAValueIsOneGesture)
{
    CCaptureParam param;
    MakeGain(param, 40);
    std::vector<std::string> events;
    struct Recorder {
        std::vector<std::string>& events;
        CCaptureParam& param;
        void Begin() { events.push_back("begin"); }
        void End() { events.push_back("end"); }
        // The cast drops the decimals of std::to_string, so 64.0 is logged as "value 64".
        void Value() { events.push_back("value " + std::to_string(static_cast<int>(param.GetValue()))); }
    } recorder{events, param};
    Core::TCommand<Recorder> begin(&recorder, &Recorder::Begin);
    Core::TCommand<Recorder> end(&recorder, &Recorder::End);
    Core::TCommand<Recorder> value(&recorder, &Recorder::Value);
    param.GetBeginCaptureEventProvider().AddListener(begin);
    param.GetEndCaptureEventProvider().AddListener(end);
    param.GetValueChangedEventProvider().AddListener(value);

    CParamTextControl control;
    control.Connect(&param);
    control.BeginCapture();
    control.BeginCapture(); // the parameter absorbs the second
    EXPECT_TRUE(control.IsCapturing());
    // A value typed inside an open gesture adds no begin or end of its own, which is why "value
    // 64" stands alone between the two.
    control.SetValue("64");
    control.EndCapture();
    control.EndCapture();
    EXPECT_EQ(events, (std::vector<std::string>{"begin", "value 64", "end"}));

    // The commands and the recorder are locals declared after the parameter, so they die before it
    // and must be unregistered first.
    param.GetBeginCaptureEventProvider().RemoveListener(&begin);
    param.GetEndCaptureEventProvider().RemoveListener(&end);
    param.GetValueChangedEventProvider().RemoveListener(&value);
}

TEST(ParamTextControl, UnconnectedKeepsTheTypedText)
{
    CParamTextControl control;
    CWatch changed(control.GetValueChangedEventProvider());
    control.BeginCapture();
    control.SetValue("12");
    EXPECT_STREQ(control.GetValue(), "12");
    // One event here, against two for a connected control: no parameter reformats or refuses the
    // text.
    EXPECT_EQ(changed.Count(), 1);
    EXPECT_EQ(control.GetParam(), nullptr);

    CCaptureParam param;
    MakeGain(param, 40);
    control.Connect(&param);
    // Connecting discards the typed "12" in favour of the parameter's value; the typed text is not
    // written to the parameter.
    EXPECT_STREQ(control.GetValue(), "40.00 dB");
    control.Disconnect();
    control.SetValue("10");
    EXPECT_EQ(param.GetValue(), 40);
}
