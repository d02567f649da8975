// The parameters of a hosted VST3 plug-in over a controller of the test's own, which gives the
// odd answers real plug-ins give: failing records, texts without a terminator, numbers that are
// none, a value written back through performEdit while the host writes it.

#include "audio/pluginhost/vst3/VST3ParamAdapters.h"
#include "audio/pluginhost/vst3/VST3RefCounted.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Corvel;
using namespace Corvel::Audio::VST3Host;
using namespace CorvelExt::VST3Interfaces;

namespace {

// Tests the parameter adapters against a scripted controller instead of a plug-in. Each
// SFakeParameter says how one parameter is described and where it misbehaves, with ETextAnswer
// choosing how its value texts come out; CFakeController answers the adapter's calls from that
// list. Values are stored normalised in the controller, and plain ones are computed from the range
// on each request. The tests compare what the adapter exposes with the script, and count the
// writes that reach the controller and the notifications that reach a listener. With echo set, a
// write calls back into the adapter before it returns.
enum class ETextAnswer { kFormatted, kFails, kUnterminated, kEmpty };

// The defaults describe a well-behaved, automatable, continuous parameter from 0 to 1; a test
// changes only what it is about.
struct SFakeParameter {
    ParamID id = 0;
    std::u16string title;
    // The adapter is expected to read 1 as a boolean, more as an integer, and zero or a negative
    // number as a continuous value.
    int32 stepCount = 0;
    int32 flags = ParameterInfo::kCanAutomate;
    double min = 0;
    double max = 1;
    // Normalised, not plain: 0.5 in a range of 20 to 20000 stands for 10010.
    double defaultNormalized = 0;
    // Besides failing getParameterInfo, this hides the parameter from Find, so the calls that go
    // by id do not know it either.
    bool recordFails = false;
    bool titleUnterminated = false;
    // Both conversions then give NaN, while the stored normalised value can still be read and
    // written.
    bool mapsToNaN = false;
    ETextAnswer text = ETextAnswer::kFormatted;
};

// Plain values run linearly from min to max; texts are the plain value with one decimal and "Hz".
class CFakeController : public TRefCounted<IEditController> {
public:
    static TInterfacePtr<CFakeController> Create(std::vector<SFakeParameter> parameters, int32 count = -1)
    {
        auto* controller = new CFakeController;
        controller->m_parameters = std::move(parameters);
        // -1 stands for the true number of records. Any other count is reported as given, even
        // when it does not fit the list: -5 stays -5, and 3 over a single record stays 3.
        controller->m_count = count >= 0 || count < -1 ? count : static_cast<int32>(controller->m_parameters.size());
        controller->m_values.assign(controller->m_parameters.size(), 0.0);
        for (std::size_t i = 0; i < controller->m_parameters.size(); ++i)
            controller->m_values[i] = controller->m_parameters[i].defaultNormalized;
        // The smart pointer takes charge of the new object. The tests declare it before the
        // adapter that uses it, so the adapter is destroyed first.
        return TInterfacePtr<CFakeController>::Adopt(controller);
    }

    tresult initialize(FUnknown*) override { return kResultOk; }
    tresult terminate() override { return kResultOk; }
    tresult setComponentState(IBStream*) override { return kResultOk; }
    tresult setState(IBStream*) override { return kResultOk; }
    tresult getState(IBStream*) override { return kResultOk; }
    int32 getParameterCount() override { return m_count; }

    tresult getParameterInfo(int32 index, ParameterInfo& info) override
    {
        const SFakeParameter* parameter = At(index);
        // An index past the records fails like a record marked as failing, so a count set too high
        // leads the adapter into failing calls.
        if (!parameter || parameter->recordFails)
            return kResultFalse;
        info.id = parameter->id;
        // The whole field is filled first. A normal title then overwrites its beginning and brings
        // its own terminator; an unterminated one leaves 'T' in every place.
        std::fill(std::begin(info.title), std::end(info.title), u'T');
        if (!parameter->titleUnterminated)
            std::copy(parameter->title.c_str(), parameter->title.c_str() + parameter->title.size() + 1, info.title);
        // Three units: the two letters and the terminator.
        std::copy(u"Hz", u"Hz" + 3, info.units);
        info.stepCount = parameter->stepCount;
        info.defaultNormalizedValue = parameter->defaultNormalized;
        info.flags = parameter->flags;
        return kResultOk;
    }

    tresult getParamStringByValue(ParamID id, ParamValue normalized, String128 text) override
    {
        const SFakeParameter* parameter = Find(id);
        if (!parameter || parameter->text == ETextAnswer::kFails)
            return kResultFalse;
        if (parameter->text == ETextAnswer::kUnterminated) {
            // No zero anywhere in the 128 places, so a reader has to stop at the end of the field
            // by itself.
            std::fill(text, text + 128, u'x');
            return kResultOk;
        }
        // Zeroed at the start, so for kEmpty only the terminator is copied: the call succeeds and
        // still gives no text.
        char formatted[64] = {};
        if (parameter->text == ETextAnswer::kFormatted)
            std::snprintf(formatted, sizeof(formatted), "%.1f Hz", normalizedParamToPlain(id, normalized));
        std::copy(formatted, formatted + std::strlen(formatted) + 1, text);
        return kResultOk;
    }

    tresult getParamValueByString(ParamID id, TChar* text, ParamValue& normalized) override
    {
        const SFakeParameter* parameter = Find(id);
        std::string ascii;
        // Stops at the terminator or at the end of the field. The narrowing to char keeps only
        // ASCII intact, which is enough for numbers.
        for (int i = 0; i < 128 && text[i]; ++i)
            ascii.push_back(static_cast<char>(text[i]));
        double plain = 0;
        // from_chars reads the number at the front and ignores what follows, so "1000.0 Hz" gives
        // 1000, while "loud" has no number and fails.
        if (!parameter || std::from_chars(ascii.data(), ascii.data() + ascii.size(), plain).ec != std::errc())
            return kResultFalse;
        // Nothing is clamped here: "99999" becomes about 5.0 in the range 20 to 20000, and keeping
        // to the range is left to the adapter.
        normalized = plainParamToNormalized(id, plain);
        return kResultOk;
    }

    ParamValue normalizedParamToPlain(ParamID id, ParamValue normalized) override
    {
        const SFakeParameter* parameter = Find(id);
        if (!parameter || parameter->mapsToNaN)
            return std::nan("");
        // For 20 to 20000, a normalised 0.5 gives 20 + 0.5 * 19980 = 10010.
        return parameter->min + normalized * (parameter->max - parameter->min);
    }

    ParamValue plainParamToNormalized(ParamID id, ParamValue plain) override
    {
        const SFakeParameter* parameter = Find(id);
        if (!parameter || parameter->mapsToNaN)
            return std::nan("");
        // The inverse of the mapping above: 30 gives 10 / 19980, about 0.0005. The range must not
        // be empty, or this divides by zero.
        return (plain - parameter->min) / (parameter->max - parameter->min);
    }

    ParamValue getParamNormalized(ParamID id) override
    {
        const SFakeParameter* parameter = Find(id);
        // Find returns a pointer into m_parameters, so its distance from the start is the index of
        // the value. This holds because the two vectors run in parallel.
        return parameter ? m_values[static_cast<std::size_t>(parameter - m_parameters.data())] : 0.0;
    }

    tresult setParamNormalized(ParamID id, ParamValue value) override
    {
        const SFakeParameter* parameter = Find(id);
        if (!parameter)
            return kResultFalse;
        // Counts every accepted write, also one that brings the same value, so the tests can tell
        // whether the adapter held back a needless one.
        ++setCalls;
        // Stored before the echo, so an adapter that reads the value during the callback already
        // sees the new one.
        m_values[static_cast<std::size_t>(parameter - m_parameters.data())] = value;
        // Some plug-ins report every change, the host's own included, as an edit.
        if (echo)
            echo->OnPerformEdit(id, value);
        return kResultOk;
    }

    tresult setComponentHandler(IComponentHandler*) override { return kResultOk; }
    IPlugView* createView(FIDString) override { return nullptr; }

    int setCalls = 0;
    // Not owned and null unless a test sets it. The adapter is destroyed before the controller, so
    // the test that sets it also clears it.
    CVST3HostParamsAdapter* echo = nullptr;

private:
    const SFakeParameter* At(int32 index) const
    {
        // The negative case is ruled out first, as the cast would turn it into a huge index.
        return index >= 0 && static_cast<std::size_t>(index) < m_parameters.size()
                   ? &m_parameters[static_cast<std::size_t>(index)]
                   : nullptr;
    }
    const SFakeParameter* Find(ParamID id) const
    {
        for (const SFakeParameter& parameter : m_parameters) {
            // The first match wins. A parameter whose record fails is passed over, as if the
            // controller did not know its id.
            if (parameter.id == id && !parameter.recordFails)
                return &parameter;
        }
        return nullptr;
    }

    std::vector<SFakeParameter> m_parameters;
    // Normalised values, one for each entry of m_parameters at the same index.
    std::vector<double> m_values;
    // What getParameterCount reports, which may differ from the number of records on purpose.
    int32 m_count = 0;
};

// Counts the notifications of one event. The tests keep it on the stack, declared after the
// adapter, so they remove it from the event before it goes out of scope.
class CCountingListener : public Core::ICommand {
public:
    void Execute() override { ++count; }
    int count = 0;
};

std::string Text(const DataModel::Objects::IConstParamInfo& info, double value)
{
    char* text = nullptr;
    info.GetValueToText()->ValueToText(value, &text);
    // "(none)" keeps a null text apart from an empty one, so a failed comparison shows which it
    // was.
    std::string result = text ? text : "(none)";
    delete[] text;
    return result;
}

// An automatable, continuous parameter from 20 to 20000 whose default of 0.5 is 10010 as a plain
// value. The numbers expected in the tests follow from this range.
SFakeParameter Frequency(ParamID id)
{
    SFakeParameter parameter;
    parameter.id = id;
    parameter.title = u"Frequency";
    parameter.min = 20;
    parameter.max = 20000;
    parameter.defaultNormalized = 0.5;
    return parameter;
}

} // namespace

TEST(VST3ParamAdapters, ExposesTheParametersUpToTheLastAutomatableOne)
{
    // Ten parameters; only 0 and 3 can be automated; the record of 2 fails.
    std::vector<SFakeParameter> parameters;
    for (ParamID i = 0; i < 10; ++i) {
        SFakeParameter parameter = Frequency(100 + i);
        parameter.flags = i == 0 || i == 3 ? ParameterInfo::kCanAutomate : 0;
        parameter.recordFails = i == 2;
        parameters.push_back(parameter);
    }
    auto controller = CFakeController::Create(parameters);
    CVST3HostParamsAdapter params(controller.Get(), nullptr);

    // The last automatable parameter has index 3, so four are exposed, including 1 and 2 which
    // cannot be automated. All ten stay known to the adapter.
    EXPECT_EQ(params.GetCount(), 4);
    EXPECT_EQ(params.GetParameterCount(), 10);
    ASSERT_NE(params.GetItem(1), nullptr) << "exposed though not automatable";
    EXPECT_EQ(params.GetItem(4), nullptr);
    EXPECT_EQ(params.GetItem(-1), nullptr);
    EXPECT_EQ(params.FindAutomatableIndex(103), 3);
    // Id 101 exists but cannot be automated and 999 does not exist; both give -1.
    EXPECT_EQ(params.FindAutomatableIndex(101), -1);
    EXPECT_EQ(params.FindAutomatableIndex(999), -1);
    EXPECT_EQ(params.GetParameterId(9), 109u);
    EXPECT_EQ(params.GetParameterId(10), kNoParamId);
    // An index inside the list whose record failed gives the same answer as one past the end.
    EXPECT_EQ(params.GetParameterId(2), kNoParamId);

    // The parameter the plug-in did not describe is there, inert.
    auto* undescribed = params.GetAdapter(2);
    EXPECT_STREQ(undescribed->GetInfo().GetName(), "");
    // The parameter keeps its place so that the indices after it do not shift, but a value set on
    // it must not reach the controller.
    undescribed->SetValue(5000);
    EXPECT_EQ(undescribed->GetValue(), 0.0);
    EXPECT_EQ(controller->setCalls, 0);
}

TEST(VST3ParamAdapters, CollectionsOfControllersThatOfferNoParameters)
{
    SFakeParameter notAutomatable = Frequency(1);
    notAutomatable.flags = 0;
    const struct {
        const char* what;
        std::vector<SFakeParameter> parameters;
        // Handed to Create, where -1 means as many as there are records.
        int32 count;
    } cases[] = {
        {"no parameter", {}, -1},
        {"a negative count", {Frequency(1)}, -5},
        {"a count beyond the records", {Frequency(1)}, 3},
        {"none automatable", {notAutomatable}, -1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        auto controller = CFakeController::Create(test.parameters, test.count);
        CVST3HostParamsAdapter params(controller.Get(), nullptr);
        // Only the excessive count leaves an automatable record to be read: index 0 is exposed,
        // and 1 and 2 fail. The negative count hides the record that is there.
        EXPECT_EQ(params.GetCount(), std::string(test.what) == "a count beyond the records" ? 1 : 0);
    }
    CVST3HostParamsAdapter withoutController(nullptr, nullptr);
    EXPECT_EQ(withoutController.GetCount(), 0);
    EXPECT_EQ(withoutController.GetParameterCount(), 0);
    // An edit with no controller behind the adapter has to be ignored.
    withoutController.OnPerformEdit(1, 0.5);
}

TEST(VST3ParamAdapters, DescriptorsReadNamesRangesAndTypesFromTheRecords)
{
    const struct {
        int32 steps;
        DataModel::EParamType type;
    } types[] = {{1, DataModel::kParamTypeBoolean}, {4, DataModel::kParamTypeInteger},
                 {0, DataModel::kParamTypeReal},    {-3, DataModel::kParamTypeReal}};
    std::vector<SFakeParameter> parameters;
    for (const auto& type : types) {
        // The size of the growing list serves as the id, which makes the ids 0 to 3.
        SFakeParameter parameter = Frequency(static_cast<ParamID>(parameters.size()));
        parameter.stepCount = type.steps;
        parameters.push_back(parameter);
    }
    SFakeParameter unterminated = Frequency(50);
    unterminated.titleUnterminated = true;
    parameters.push_back(unterminated);
    auto controller = CFakeController::Create(parameters);
    CVST3HostParamsAdapter params(controller.Get(), nullptr);
    ASSERT_EQ(params.GetCount(), 5);

    for (std::size_t i = 0; i < std::size(types); ++i)
        EXPECT_EQ(params.GetItem(static_cast<int>(i))->GetInfo().GetType(), types[i].type) << types[i].steps << " steps";
    const auto& info = params.GetItem(0)->GetInfo();
    EXPECT_STREQ(info.GetName(), "Frequency");
    EXPECT_STREQ(info.GetComment(), "Frequency");
    EXPECT_STREQ(info.GetUnit(), "Hz");
    EXPECT_DOUBLE_EQ(info.GetMin(), 20.0);
    EXPECT_DOUBLE_EQ(info.GetMax(), 20000.0);
    // 20 + 0.5 * 19980 = 10010, the same for the default and for the current value, as the
    // controller starts on its defaults.
    EXPECT_DOUBLE_EQ(info.GetDefaultValue(), 10010.0);
    EXPECT_DOUBLE_EQ(params.GetItem(0)->GetValue(), 10010.0);
    // Positions run from 0 to 1 over the plain range, so the maximum lies at 1 and position 0 is
    // the minimum of 20.
    EXPECT_DOUBLE_EQ(info.GetPositionMapper()->ValueToPosition(20000.0), 1.0);
    EXPECT_DOUBLE_EQ(info.GetPositionMapper()->PositionToValue(0.0), 20.0);
    EXPECT_EQ(std::string(params.GetItem(4)->GetInfo().GetName()), std::string(128, 'T'))
        << "a title without terminator ends with its field";
}

TEST(VST3ParamAdapters, ValueTextsComeFromThePluginWithTheNumberAsFallback)
{
    // When the plug-in fails or gives an empty text, the number itself is shown, with two decimals
    // if continuous and none if stepped: 1000.5 becomes "1000.50", and 1000 with four steps
    // "1000".
    const struct {
        const char* what;
        ETextAnswer answer;
        int32 steps;
        double value;
        std::string text;
    } cases[] = {
        {"the plug-in's text", ETextAnswer::kFormatted, 0, 1000.0, "1000.0 Hz"},
        {"no text, continuous", ETextAnswer::kFails, 0, 1000.5, "1000.50"},
        {"no text, integer", ETextAnswer::kFails, 4, 1000.0, "1000"},
        {"no text, boolean", ETextAnswer::kFails, 1, 20.0, "20"},
        {"an empty text", ETextAnswer::kEmpty, 0, 1000.0, "1000.00"},
        {"a text without terminator", ETextAnswer::kUnterminated, 0, 1000.0, std::string(128, 'x')},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        SFakeParameter parameter = Frequency(7);
        parameter.text = test.answer;
        parameter.stepCount = test.steps;
        auto controller = CFakeController::Create({parameter});
        CVST3HostParamsAdapter params(controller.Get(), nullptr);
        EXPECT_EQ(Text(params.GetItem(0)->GetInfo(), test.value), test.text);
        // The caller owns the clone, and it has to follow the same rules as the converter it came
        // from.
        std::unique_ptr<DataModel::Objects::IParamValueToText> clone(params.GetItem(0)->GetInfo().GetValueToText()->Clone());
        char* text = nullptr;
        clone->ValueToText(test.value, &text);
        EXPECT_EQ(std::string(text), test.text) << "the clone converts alike";
        delete[] text;
    }
}

TEST(VST3ParamAdapters, TextsTheControllerAcceptsGiveThePlainValueOfTheirText)
{
    auto controller = CFakeController::Create({Frequency(7)});
    CVST3HostParamsAdapter params(controller.Get(), nullptr);
    const auto* converter = params.GetItem(0)->GetInfo().GetValueToText();
    double value = -1;
    ASSERT_TRUE(converter->TextToValue("1000.0 Hz", &value));
    EXPECT_DOUBLE_EQ(value, 1000.0);
    EXPECT_EQ(Text(params.GetItem(0)->GetInfo(), value), "1000.0 Hz");
    // The controller answers with about 5.0 for this text; limited to 1, that is the maximum of
    // 20000.
    ASSERT_TRUE(converter->TextToValue("99999", &value));
    EXPECT_DOUBLE_EQ(value, 20000.0) << "clamped to the range";

    // A marker: the last check shows that none of the three failing calls touched the result.
    value = -1;
    EXPECT_FALSE(converter->TextToValue("loud", &value));
    EXPECT_FALSE(converter->TextToValue("\xff\xfe", &value)) << "no UTF-8";
    EXPECT_FALSE(converter->TextToValue(nullptr, &value));
    EXPECT_EQ(value, -1.0);
}

TEST(VST3ParamAdapters, SetValueWritesOnceAndNotifiesOnlyOnChange)
{
    SFakeParameter readOnly = Frequency(2);
    readOnly.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsReadOnly;
    SFakeParameter noNumber = Frequency(3);
    noNumber.mapsToNaN = true;
    auto controller = CFakeController::Create({Frequency(1), readOnly, noNumber});
    CVST3HostParamsAdapter params(controller.Get(), nullptr);
    ASSERT_EQ(params.GetCount(), 3);
    CCountingListener listener;
    auto* frequency = params.GetItem(0);
    frequency->GetValueChangedEventProvider().AddListener(listener);

    // Setting the value already held neither writes to the controller nor notifies.
    frequency->SetValue(frequency->GetValue());
    EXPECT_EQ(controller->setCalls, 0);
    EXPECT_EQ(listener.count, 0);
    frequency->SetValue(20.0);
    EXPECT_EQ(controller->setCalls, 1);
    EXPECT_EQ(listener.count, 1);
    EXPECT_DOUBLE_EQ(frequency->GetValue(), 20.0);
    // The write still reaches the controller; only the listener is left out.
    params.GetAdapter(0)->SetValueSilently(20000.0);
    EXPECT_EQ(controller->setCalls, 2);
    EXPECT_EQ(listener.count, 1) << "silently";
    frequency->GetValueChangedEventProvider().RemoveListener(&listener);

    // Neither a read-only parameter nor one the plug-in maps to no number is written.
    params.GetItem(1)->SetValue(20.0);
    params.GetAdapter(1)->SetValueSilently(20.0);
    params.GetItem(2)->SetValue(20.0);
    // A plain value that is itself NaN is dropped as well, even on a parameter that can be
    // written.
    frequency->SetValue(std::nan(""));
    EXPECT_EQ(controller->setCalls, 2);
    // Reading maps the stored 0.5 to a plain value and gets NaN, so the normalised 0.5 is returned
    // in its place.
    EXPECT_DOUBLE_EQ(params.GetItem(2)->GetValue(), 0.5) << "a plain value that is no number keeps the normalised one";
}

TEST(VST3ParamAdapters, EditsOfThePluginNotifyOnceAlsoWhenItEchoesTheHostsWrite)
{
    std::vector<SFakeParameter> parameters = {Frequency(1), Frequency(2)};
    parameters[1].flags = 0; // not exposed
    auto controller = CFakeController::Create(parameters);
    CVST3HostParamsAdapter params(controller.Get(), nullptr);
    ASSERT_EQ(params.GetCount(), 1);
    CCountingListener listener;
    params.GetItem(0)->GetValueChangedEventProvider().AddListener(listener);

    // An edit that starts in the plug-in notifies the listener once.
    params.OnPerformEdit(1, 0.25);
    EXPECT_EQ(listener.count, 1);
    // None of the next three edits counts: one is for a parameter that is not exposed, one for an
    // id that does not exist, and one carries no number.
    params.OnPerformEdit(2, 0.25);
    params.OnPerformEdit(77, 0.25);
    params.OnPerformEdit(1, std::nan(""));
    EXPECT_EQ(listener.count, 1);

    controller->echo = &params;
    // SetValue(30) calls setParamNormalized, which calls OnPerformEdit with the same value before
    // it returns. The two together must make one notification, which takes the count from 1 to 2.
    params.GetItem(0)->SetValue(30.0);
    EXPECT_EQ(listener.count, 2) << "the echo of the host's own write is no second change";
    controller->echo = nullptr;
    params.GetItem(0)->GetValueChangedEventProvider().RemoveListener(&listener);
}

TEST(VST3ParamAdapters, CaptureGesturesAreBalancedAndStayOnTheHostSide)
{
    auto controller = CFakeController::Create({Frequency(1)});
    CVST3HostParamsAdapter params(controller.Get(), nullptr);
    auto* param = params.GetItem(0);
    CCountingListener begins;
    CCountingListener ends;
    param->GetBeginCaptureEventProvider().AddListener(begins);
    param->GetEndCaptureEventProvider().AddListener(ends);
    // An end without a beginning must raise no event.
    param->EndCapture();
    param->BeginCapture();
    // Gestures do not nest: the second beginning raises no event, and the first EndCapture already
    // closes the gesture.
    param->BeginCapture();
    EXPECT_TRUE(param->IsCapturing());
    param->EndCapture();
    param->EndCapture();
    EXPECT_FALSE(param->IsCapturing());
    EXPECT_EQ(begins.count, 1);
    EXPECT_EQ(ends.count, 1);
    EXPECT_EQ(controller->setCalls, 0);
    param->GetBeginCaptureEventProvider().RemoveListener(&begins);
    param->GetEndCaptureEventProvider().RemoveListener(&ends);
}

TEST(VST3ParamAdapters, FlagsAreReadAndTheBypassParameterIsFound)
{
    std::vector<SFakeParameter> parameters = {Frequency(1), Frequency(2), Frequency(3), Frequency(4)};
    parameters[1].flags |= ParameterInfo::kIsHidden;
    // Assigned, not added, so the automatable flag is lost; the parameter is exposed only because
    // the one after it can be automated.
    parameters[2].flags = ParameterInfo::kIsProgramChange; // not automatable, still before the last
    parameters[3].flags |= ParameterInfo::kIsBypass;
    auto controller = CFakeController::Create(parameters);
    CVST3HostParamsAdapter params(controller.Get(), nullptr);
    ASSERT_EQ(params.GetCount(), 4);
    EXPECT_EQ(params.FindParameterWithFlag(ParameterInfo::kIsBypass), 3);
    EXPECT_EQ(params.FindParameterWithFlag(ParameterInfo::kIsProgramChange), 2);
    EXPECT_EQ(params.FindParameterWithFlag(ParameterInfo::kIsReadOnly), -1);
    EXPECT_FALSE(params.GetAdapter(0)->IsHidden());
    EXPECT_TRUE(params.GetAdapter(1)->IsHidden());
    EXPECT_TRUE(params.GetAdapter(2)->IsProgramChange());
    EXPECT_TRUE(params.GetAdapter(3)->IsBypass());
    EXPECT_FALSE(params.GetAdapter(3)->IsReadOnly());
}

TEST(VST3ParamAdapters, AfterDetachingEveryValueIsZeroAndChangesDoNothing)
{
    auto controller = CFakeController::Create({Frequency(1)});
    CVST3HostParamsAdapter params(controller.Get(), nullptr);
    auto* param = params.GetItem(0);
    // Taken before detaching, to show that a reference someone still holds keeps working
    // afterwards.
    const auto& info = param->GetInfo();
    params.DetachController();
    EXPECT_EQ(param->GetValue(), 0.0);
    param->SetValue(100.0);
    params.OnPerformEdit(1, 0.3);
    // Covers both ways in, the host's SetValue and the plug-in's edit.
    EXPECT_EQ(controller->setCalls, 0);
    EXPECT_EQ(info.GetMax(), 0.0);
    // With no controller to ask, the text falls back to the number with two decimals, while
    // turning a text into a value fails.
    EXPECT_EQ(Text(info, 0.5), "0.50");
    double value = 0;
    EXPECT_FALSE(info.GetValueToText()->TextToValue("100", &value));
}
