/*
 * Publishes the MIDI controller's state in a skin model: the last control change received, and
 * five editable values for every input and output setting. Each setting value is a wrapper over
 * getter and setter, with a timer proxy on top that the skin sees and the listeners hear. The last
 * message has one proxy of its own, which the values published from it share. Nothing is created
 * without both a controller and a timer source.
 */
#include "audio/plugin/model/DSPObjectsExposure.h"
#include "audio/plugin/model/MIDICCMessageTimerProxy.h"

#include "core/objects/DynamicObject.h"
#include "core/events/Events.h"
#include "datamodel/proxies/ParamTimerProxy.h"
#include "datamodel/descriptors/ValueToText.h"
#include "datamodel/values/ValueWrappers.h"

#include <string>

namespace Corvel::Audio::Plugin {

using namespace DataModel;
using namespace DataModel::Objects;
using AppEngine::ISkinModel;

namespace {

constexpr EParamType kMIDIBoolean = 0;
constexpr EParamType kMIDIInteger = 1;

// The same role as the record of the DSP stage, but with three listener slots. Null slots are
// skipped when listeners are attached.
struct CMIDIExposure {
    ISkinModel& model;
    AppEngine::ISkinModelExposure* filter;
    Core::ICommand* listeners[3];
    bool alwaysPoll;
    System::ITimerProvider* timers;

    bool IsExposed(const std::string& id) const { return !filter || filter->IsExposed(id.c_str()); }
};

// The default stands between the limits here, while CParamInfo takes it after them: (name, 0, 65,
// 127) gives the range 0 to 127 with default 65. The text form has no decimals, so 64.0 is shown
// as "64".
CParamInfo WholeNumberInfo(const std::string& name, double min, double defaultValue, double max)
{
    return CParamInfo(kMIDIInteger, min, max, defaultValue, name.c_str(), nullptr, nullptr,
                      new CParamValueToText("%.0f", false, "{value}"));
}

template <class Getter, class Setter>
void AddSettingObject(const CMIDIExposure& x, const std::string& id, IMIDICCSetting* setting, const CParamInfo& info,
                      Getter getter, Setter setter)
{
    if (!x.IsExposed(id))
        return;
    // All five wrappers of a setting share its single changed event, so a change of the channel
    // also makes the proxies of the other four look at their source.
    ICaptureParam* wrapper = CreateCaptureValueWrapper(setting, static_cast<const IConstParamInfo&>(info), getter, setter,
                                                       &setting->GetChangedEventProvider());
    // The wrapper is handed over before the proxy that reads it, so that the newer proxy is
    // dropped first.
    AppEngine::AddOwnedObject(&x.model, wrapper);
    auto* proxy = new CCaptureParamTimerProxy(wrapper, x.timers);
    proxy->SetPolling(x.alwaysPoll);
    x.model.AddObject(id.c_str(), static_cast<ISkinModel::TTimerProxy<double, ISkinModel::ParamI>*>(proxy), x.filter, 1);
    // Listeners are tied to the proxy's event and not to the setting's, so they are called from
    // the model's timer and not from the thread that changed the setting.
    for (Core::ICommand* listener : x.listeners)
        if (listener)
            AppEngine::AddOwnedObject(&x.model, new CoreUtilities::CCallbackHelper(proxy->GetValueChangedEventProvider(), *listener));
}

void ExposeSettings(const CMIDIExposure& x, Containers::IVector<IMIDICCSetting>& settings,
                    Containers::IVector<ICaptureParam>* params, const char* kind)
{
    for (int j = 0; j < settings.GetCount(); ++j) {
        IMIDICCSetting* setting = settings.GetItem(j);
        // A null setting is passed over but keeps its number, so identifiers stay in step with the
        // parameter list.
        if (!setting)
            continue;
        const ICaptureParam* param = params && j < params->GetCount() ? params->GetItem(j) : nullptr;
        // A setting beyond the parameter list is named by its place.
        const std::string name = param ? param->GetInfo().GetName() : std::string(kind) + " " + std::to_string(j);
        // The identifier has no space before the number, unlike the fallback name: "midi.input3"
        // against "input 3".
        const std::string base = std::string("midi.") + kind + std::to_string(j);

        AddSettingObject(x, base + ".channel", setting, WholeNumberInfo(name + " Channel", 0, 0, 16), &IMIDICCSetting::GetChannel,
                         &IMIDICCSetting::SetChannel);
        AddSettingObject(x, base + ".cc", setting, WholeNumberInfo(name + " CC", 0, 65, 127), &IMIDICCSetting::GetControlNumber,
                         &IMIDICCSetting::SetControlNumber);
        // The limits of a setting are in the units of its parameter, so they take over its type
        // and range. Without a parameter they run from 0 to 1. This is a copy, so renaming it
        // below leaves the parameter's own descriptor alone.
        CParamInfo range = param ? CParamInfo(param->GetInfo()) : CParamInfo(kParamTypeReal, 0, 1, 0);
        range.SetName((name + " min").c_str());
        AddSettingObject(x, base + ".min", setting, range, &IMIDICCSetting::GetMin, &IMIDICCSetting::SetMin);
        range.SetName((name + " max").c_str());
        AddSettingObject(x, base + ".max", setting, range, &IMIDICCSetting::GetMax, &IMIDICCSetting::SetMax);
        const CParamInfo enabled(kMIDIBoolean, 0, 1, 0, (name + " Enabled").c_str(), nullptr, nullptr, new CEnumToText("Off;On", 0));
        AddSettingObject(x, base + ".enabled", setting, enabled, &IMIDICCSetting::IsMIDIEnabled, &IMIDICCSetting::SetMIDIEnabled);
    }
}

void ExposeLastMessage(const CMIDIExposure& x, const IConstMIDICCMessage& message)
{
    // The model owns the proxy, so the entry and the child values below can refer to it without
    // keeping it alive themselves.
    auto* proxy = new CConstMIDICCMessageTimerProxy(message, *x.timers);
    AppEngine::AddOwnedObject(&x.model, proxy);
    // Published whatever the filter says: a skin sets the mirror's period through it.
    auto* entry = new Runtime::CDynamicObject(1);
    entry->AddInterface<System::IRefreshTime>(proxy, false, AppEngine::kIRefreshTimeId);
    x.model.GetObjects().AddObject("midi.last_message", entry, 1);

    // The minimum also selects the upper limit and serves as the default: 1 gives the channel
    // range 1 to 16, and 0 gives the control number range 0 to 127.
    const struct {
        const char* id;
        const char* name;
        double min;
        int (IConstMIDICCMessage::*getter)() const;
    } children[] = {{"midi.last_message.channel", "Channel", 1, &IConstMIDICCMessage::GetChannel},
                    {"midi.last_message.cc", "CC", 0, &IConstMIDICCMessage::GetControlNumber}};
    for (const auto& child : children) {
        if (!x.IsExposed(child.id))
            continue;
        const CParamInfo info(kMIDIInteger, child.min, child.min == 1 ? 16 : 127, child.min, child.name);
        // The wrapper reads the message proxy and follows its changed event, which already comes
        // from the timer, so it needs no second timer proxy.
        IConstCaptureParam* value = CreateConstCaptureValueWrapper(static_cast<IConstMIDICCMessage*>(proxy),
                                                                   static_cast<const IConstParamInfo&>(info), child.getter,
                                                                   &proxy->GetChangedEventProvider());
        x.model.AddObject(child.id, static_cast<ISkinModel::TConst<double, ISkinModel::ParamI>*>(value), x.filter, 1);
    }
}

} // namespace

void ExposeMIDIObjects(const IPluginGUIConnections& connections, ISkinModel& model, AppEngine::ISkinModelExposure* filter,
                       Core::ICommand* firstListener, Core::ICommand* secondListener, Core::ICommand* midiInputListener,
                       Core::ICommand* midiOutputListener, bool alwaysPoll)
{
    IMIDIController* controller = connections.GetMIDIController();
    System::ITimerProvider* timers = model.GetTimerProvider();
    if (!controller || !timers)
        return;
    // The last message gets no listeners: the empty braces leave all three slots null.
    ExposeLastMessage(CMIDIExposure{model, filter, {}, alwaysPoll, timers}, controller->GetLastMessage());
    // The first two listeners hear the settings of inputs and outputs alike; the third slot is
    // what tells the two records apart.
    const CMIDIExposure inputs{model, filter, {firstListener, secondListener, midiInputListener}, alwaysPoll, timers};
    ExposeSettings(inputs, controller->GetInputSettings(), connections.GetInputParams(), "input");
    const CMIDIExposure outputs{model, filter, {firstListener, secondListener, midiOutputListener}, alwaysPoll, timers};
    ExposeSettings(outputs, controller->GetOutputSettings(), connections.GetOutputParams(), "output");
}

} // namespace Corvel::Audio::Plugin
