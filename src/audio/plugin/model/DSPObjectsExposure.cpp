/*
 * Publishes the plug-in's DSP values, parameters, curves, strings, surfaces and custom properties
 * in a skin model under "dsp." identifiers. The entry function packs the model, filter, listeners
 * and timer source into one record, which each stage receives by const reference. A stage skips
 * absent sources and identifiers the filter rejects, then puts an object over the source, in most
 * cases a timer proxy, and adds it to the model. Listeners and pause switches are attached after
 * the proxy they refer to. The MIDI objects follow as the last stage.
 */
#include "audio/plugin/model/DSPObjectsExposure.h"

#include "appengine/model/ModelObjectsExposure.h"
#include "audio/plugin/DSPStateProperty.h"
#include "core/events/Events.h"
#include "datamodel/proxies/ParamTimerProxy.h"
#include "datamodel/proxies/TimerProxy.h"
#include "datamodel/values/ValueWrappers.h"

#include <limits>
#include <string>

namespace Corvel::Audio::Plugin {

using namespace DataModel;
using namespace DataModel::Objects;
using AppEngine::ISkinModel;

namespace {

constexpr double kLargestDouble = std::numeric_limits<double>::max();
// The largest 32-bit signed integer, used as the upper limit of a count when there is no process
// information to give a tighter one.
constexpr double kLargestInt = 2147483647.0;
constexpr EParamType kTypeBoolean = 0;
constexpr EParamType kTypeInteger = 1;

// What all stages share during one call of ExposeDSPObjects. It borrows everything, so it must not
// be kept after that call. The filter and both listeners may be null.
struct CDSPExposure {
    ISkinModel& model;
    AppEngine::ISkinModelExposure* filter;
    Core::ICommand* first;
    Core::ICommand* second;
    bool alwaysPoll;
    System::ITimerProvider* timers;

    bool IsExposed(const std::string& id) const { return !filter || filter->IsExposed(id.c_str()); }
    void Listen(Core::IEventProvider& provider, Core::ICommand* listener) const
    {
        // The model owns the link between event and listener. It is added after the proxy it
        // listens to, so it is the newer object and goes first.
        if (listener)
            AppEngine::AddOwnedObject(&model, new CoreUtilities::CCallbackHelper(provider, *listener));
    }
};

// Puts the index in place of the first "%d": "dsp.input%d" with 3 gives "dsp.input3". The pattern
// must contain "%d", since replace throws std::out_of_range when nothing was found.
std::string Indexed(const char* pattern, int index)
{
    std::string id(pattern);
    const std::size_t at = id.find("%d");
    return id.replace(at, 2, std::to_string(index));
}

// The default value is fixed at 0, so this suits read-only values that nobody resets.
CParamInfo Descriptor(EParamType type, double min, double max, const char* name, const char* unit = nullptr)
{
    return CParamInfo(type, min, max, 0.0, name, unit);
}

// A read-only parameter proxy over a wrapper of a plain value; the wrapper is owned by the model
// and handed to it first, so that the proxy (newer) goes before it.
template <class TObject, class Getter>
void AddConstValueProxy(const CDSPExposure& x, const char* id, TObject* object, const CParamInfo& info, Getter getter,
                        Core::IEventProvider* changed, bool poll)
{
    // Checked before anything is created, so a rejected identifier leaves no wrapper behind in the
    // model.
    if (!x.IsExposed(id))
        return;
    IConstCaptureParam* wrapper = CreateConstCaptureValueWrapper(object, static_cast<const IConstParamInfo&>(info), getter, changed);
    AppEngine::AddOwnedObject(&x.model, wrapper);
    auto* proxy = new CConstCaptureParamTimerProxy(wrapper, x.timers);
    // Without polling the proxy depends on the changed event to know when to read again, so a
    // caller that passes null for the event has to pass true here.
    proxy->SetPolling(poll);
    x.model.AddObject(id, static_cast<ISkinModel::TConstTimerProxy<double, ISkinModel::ParamI>*>(proxy), x.filter, 1);
}

template <class Value>
void AddObservableValue(const CDSPExposure& x, const char* id, const Value* value, const CParamInfo& info)
{
    if (!value)
        return;
    // The value is widened to double, the one type parameter proxies carry, and its own changed
    // event drives the proxy unless alwaysPoll is set.
    AddConstValueProxy(x, id, value, info, [](const Value* v) { return static_cast<double>(v->GetValue()); },
                       &value->GetValueChangedEventProvider(), x.alwaysPoll);
}

// The largest bus count over the IO configurations of the process information.
template <class Count>
double LargestOver(const DSP::IProcessInfo* process, Count count)
{
    if (!process)
        return kLargestInt;
    // Starts from the process itself and then takes the maximum over its configurations, skipping
    // null entries. A process with 2 busses and configurations with 1 and 4 gives 4. The process
    // can be passed to the same count function as a configuration.
    double largest = count(*process);
    const auto& configurations = process->GetIOConfigurations();
    for (int i = 0; i < configurations.GetCount(); ++i)
        if (const DSP::IIOConfiguration* configuration = configurations.GetItem(i))
            largest = std::max(largest, count(*configuration));
    return largest;
}

void ExposeGlobalValues(const CDSPExposure& x, const IPluginGUIConnections& connections)
{
    const DSP::IProcessInfo* process = connections.GetProcessInfo();
    AddObservableValue(x, "dsp.sample_rate", connections.GetSampleRate(), Descriptor(kParamTypeReal, 0, kLargestDouble, "Sample Rate", "Hz"));
    AddObservableValue(x, "dsp.max_block_size", connections.GetMaxBlockSize(),
                       Descriptor(kParamTypeReal, 0, kLargestDouble, "Max Block Size", "samples"));
    // The upper limit is the number of inputs the process declares, so a skin can show the
    // connected count as a share of it.
    AddObservableValue(x, "dsp.connected_inputs_count", connections.GetConnectedInputsCount(),
                       Descriptor(kTypeInteger, 0, process ? process->GetInputs().GetCount() : kLargestInt, "Connected Audio Inputs"));
    AddObservableValue(x, "dsp.connected_outputs_count", connections.GetConnectedOutputsCount(),
                       Descriptor(kTypeInteger, 0, process ? process->GetOutputs().GetCount() : kLargestInt, "Connected Audio Outputs"));
    // Bus counts can differ between configurations, so the limit covers the largest of them and
    // not just the current one.
    const double inputBusses = LargestOver(process, [](const DSP::IIOConfiguration& c) { return double(c.GetInputBusses().GetCount()); });
    const double outputBusses = LargestOver(process, [](const DSP::IIOConfiguration& c) { return double(c.GetOutputBusses().GetCount()); });
    AddObservableValue(x, "dsp.input_busses_count", connections.GetInputBussesCount(),
                       Descriptor(kTypeInteger, 0, inputBusses, "Audio Input Busses"));
    AddObservableValue(x, "dsp.output_busses_count", connections.GetOutputBussesCount(),
                       Descriptor(kTypeInteger, 0, outputBusses, "Audio Output Busses"));

    // The factory is asked for a property only once the filter has accepted the identifier. The
    // property goes into the model directly, with no timer proxy around it, and a null result adds
    // nothing.
    if (ICustomPropertyFactory* factory = connections.GetDSPStatePropertyFactory(); factory && x.IsExposed("dsp.state")) {
        if (ICaptureCustomProperty* property = factory->CreateProperty())
            x.model.AddObject("dsp.state", static_cast<ISkinModel::TWritable<ISkinModel::PropertyT, ISkinModel::PropertyI>*>(property),
                              x.filter, 1);
    }
    // The record carries no run control in this product (its type is opaque): "dsp.running" and
    // the transport objects are not created.

    if (ICpuMeter* meter = connections.GetCpuMeter()) {
        // The meter offers no changed event here, so both load values are polled at every tick
        // whatever alwaysPoll says. The range 0 to 4 leaves room for loads above 1.
        AddConstValueProxy(x, "dsp.load", meter, Descriptor(kParamTypeReal, 0, 4, "DSP Load"), &ICpuMeter::GetLoad, nullptr, true);
        AddConstValueProxy(x, "dsp.max_load", meter, Descriptor(kParamTypeReal, 0, 4, "Max DSP Load"), &ICpuMeter::GetMaxLoad, nullptr,
                           true);
    }
}

// The ".paused" switch of a proxy: 1 while its timer updates are suspended.
template <class Proxy>
void AddPauseSwitch(const CDSPExposure& x, const std::string& id, Proxy* proxy, const char* name)
{
    // The switch has an identifier of its own, such as "dsp.input0.paused", so the filter can
    // accept the object and still reject its switch.
    const std::string pauseId = id + ".paused";
    if (!x.IsExposed(pauseId))
        return;
    const CParamInfo info(kTypeBoolean, 0, 1, 0, name ? name : pauseId.c_str());
    // The wrapper works on the proxy and not on the DSP source: writing 1 calls SetPaused on the
    // proxy, and reading asks IsPaused. The proxy must therefore exist before its switch.
    ICaptureParam* pause = CreateCaptureValueWrapper(proxy, static_cast<const IConstParamInfo&>(info), &Proxy::IsPaused, &Proxy::SetPaused);
    x.model.AddObject(pauseId.c_str(), pause, x.filter, 1);
}

void ExposeParams(const CDSPExposure& x, IInputParams* inputs, IOutputParams* outputs, IPrivateOutputParams* privateOutputs)
{
    // A null list counts as empty, because the test comes before GetCount in the condition.
    for (int j = 0; inputs && j < inputs->GetCount(); ++j) {
        const std::string id = Indexed("dsp.input%d", j);
        ICaptureParam* source = inputs->GetItem(j);
        // A skipped entry still uses up its index, so the number in an identifier is the position
        // in the source list: if input 1 is rejected, the next one is still "dsp.input2".
        if (!source || !x.IsExposed(id))
            continue;
        auto* proxy = new CCaptureParamTimerProxy(source, x.timers);
        proxy->SetPolling(x.alwaysPoll);
        x.model.AddObject(id.c_str(), static_cast<ISkinModel::TTimerProxy<double, ISkinModel::ParamI>*>(proxy), x.filter, 1);
        x.Listen(proxy->GetValueChangedEventProvider(), x.first);
        // Trigger parameters are reported to the first listener alone; every other type reaches
        // both.
        if (proxy->GetInfo().GetType() != kParamTypeTrigger)
            x.Listen(proxy->GetValueChangedEventProvider(), x.second);
        // The cast makes the template work with the read-only proxy type, the same one the output
        // parameters use for their switches.
        AddPauseSwitch(x, id, static_cast<CConstCaptureParamTimerProxy*>(proxy), nullptr);
        AppEngine::ConnectNamedObjectListeners(x.model, proxy->GetInfo(), x.first, x.second);
    }
    // Public and private outputs differ in their identifier pattern and list, so one loop serves
    // both. Being read-only for the skin, they get no listeners.
    const std::pair<const char*, IOutputParams*> readOnly[] = {{"dsp.output%d", outputs}, {"dsp.private_output%d", privateOutputs}};
    for (const auto& [pattern, params] : readOnly) {
        for (int j = 0; params && j < params->GetCount(); ++j) {
            const std::string id = Indexed(pattern, j);
            ICaptureParam* source = params->GetItem(j);
            if (!source || !x.IsExposed(id))
                continue;
            auto* proxy = new CConstCaptureParamTimerProxy(source, x.timers);
            proxy->SetPolling(x.alwaysPoll);
            x.model.AddObject(id.c_str(), static_cast<ISkinModel::TConstTimerProxy<double, ISkinModel::ParamI>*>(proxy), x.filter, 1);
            // Named like the parameter it pauses.
            AddPauseSwitch(x, id, proxy, id.c_str());
        }
    }
}

// True when the descriptor's named objects hold "read_only" above 0.
bool IsReadOnlyProperty(const IConstCustomPropertyInfo& info)
{
    auto* factory = const_cast<Runtime::IClonableNamedObjectsFactory*>(info.GetNamedObjectsFactory());
    // A descriptor without named objects, or without a "read_only" entry, counts as writable.
    if (!factory)
        return false;
    void* object = factory->CreateObject("read_only", Guids::kIConstCaptureParam, nullptr);
    if (!object)
        return false;
    // The value is read before the object goes back: CreateObject made it for this check, and it
    // must be returned to the same factory under the same interface identifier. A value of 1 means
    // read-only, 0 writable.
    const bool readOnly = static_cast<IConstCaptureParam*>(object)->GetValue() > 0;
    factory->DestroyObject(object, Guids::kIConstCaptureParam);
    return readOnly;
}

template <class T, class TInfo>
void ExposeInputs(const CDSPExposure& x, Containers::IVector<TICaptureObjectFactory<T, TInfo>>* items, const char* pattern)
{
    for (int j = 0; items && j < items->GetCount(); ++j) {
        const std::string id = Indexed(pattern, j);
        TICaptureObjectFactory<T, TInfo>* source = items->GetItem(j);
        if (!source || !x.IsExposed(id))
            continue;
        auto* proxy = new TCaptureObjectTimerProxy<T, TInfo>(source, x.timers);
        bool readOnly = false;
        // Just custom property descriptors can be marked read-only. For other descriptor types the
        // call is dropped at compile time, where it would not fit the parameter type, and the flag
        // stays false.
        if constexpr (std::is_same_v<TInfo, IConstCustomPropertyInfo>)
            readOnly = IsReadOnlyProperty(source->GetInfo());
        if (readOnly) {
            // A read-only property gets two proxies over one source: "dsp.input_property2" can
            // only be read, and "dsp.input_property2.rw" can also be written.
            auto* constProxy = new TConstCaptureObjectTimerProxy<T, TInfo>(source, x.timers);
            x.model.AddObject(id.c_str(), static_cast<ISkinModel::TConstTimerProxy<T, TInfo>*>(constProxy), x.filter, 1);
            x.model.AddObject((id + ".rw").c_str(), static_cast<ISkinModel::TTimerProxy<T, TInfo>*>(proxy), x.filter, 1);
        } else {
            x.model.AddObject(id.c_str(), static_cast<ISkinModel::TTimerProxy<T, TInfo>*>(proxy), x.filter, 1);
        }
        // Listeners, the pause switch and the named objects are tied to the writable proxy in both
        // cases, whichever identifier it was published under.
        x.Listen(proxy->GetValueChangedEventProvider(), x.first);
        x.Listen(proxy->GetValueChangedEventProvider(), x.second);
        AddPauseSwitch(x, id, static_cast<TConstCaptureObjectTimerProxy<T, TInfo>*>(proxy), nullptr);
        AppEngine::ConnectNamedObjectListeners(x.model, proxy->GetInfo(), x.first, x.second);
    }
}

// The read-only counterpart of ExposeInputs: one const proxy and its pause switch per entry, with
// no listeners. Indices are kept here too, so a skipped entry leaves a gap in the numbering.
template <class T, class TInfo>
void ExposeOutputs(const CDSPExposure& x, Containers::IVector<TIConstCaptureObjectFactory<T, TInfo>>* items, const char* pattern)
{
    for (int j = 0; items && j < items->GetCount(); ++j) {
        const std::string id = Indexed(pattern, j);
        TIConstCaptureObjectFactory<T, TInfo>* source = items->GetItem(j);
        if (!source || !x.IsExposed(id))
            continue;
        auto* proxy = new TConstCaptureObjectTimerProxy<T, TInfo>(source, x.timers);
        x.model.AddObject(id.c_str(), static_cast<ISkinModel::TConstTimerProxy<T, TInfo>*>(proxy), x.filter, 1);
        AddPauseSwitch(x, id, proxy, nullptr);
    }
}

} // namespace

void ExposeDSPObjects(const IPluginGUIConnections& connections, ISkinModel& model, AppEngine::ISkinModelExposure* filter,
                      Core::ICommand* firstListener, Core::ICommand* secondListener, Core::ICommand* midiInputListener,
                      Core::ICommand* midiOutputListener, bool alwaysPoll)
{
    System::ITimerProvider* timers = model.GetTimerProvider();
    if (!timers)
        return; // proxies without a timer would never publish
    // Built after the timer check, so the stages can use the timer source without testing it
    // again.
    const CDSPExposure x{model, filter, firstListener, secondListener, alwaysPoll, timers};
    ExposeGlobalValues(x, connections);
    ExposeParams(x, connections.GetInputParams(), connections.GetOutputParams(), connections.GetPrivateOutputParams());
    ExposeInputs(x, connections.GetInputCurves(), "dsp.input_curve%d");
    ExposeOutputs(x, connections.GetOutputCurves(), "dsp.output_curve%d");
    ExposeInputs(x, connections.GetInputStrings(), "dsp.input_string%d");
    ExposeOutputs(x, connections.GetOutputStrings(), "dsp.output_string%d");
    ExposeInputs(x, connections.GetInputSurfaces(), "dsp.input_surface%d");
    ExposeOutputs(x, connections.GetOutputSurfaces(), "dsp.output_surface%d");
    ExposeInputs(x, connections.GetInputCustomProperties(), "dsp.input_property%d");
    ExposeOutputs(x, connections.GetOutputCustomProperties(), "dsp.output_property%d");
    // Takes the plain arguments and not the record, because it builds its own records with a
    // different set of listeners for MIDI inputs and outputs.
    ExposeMIDIObjects(connections, model, filter, firstListener, secondListener, midiInputListener, midiOutputListener, alwaysPoll);
}

} // namespace Corvel::Audio::Plugin
