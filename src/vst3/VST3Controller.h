#pragma once

// The plug-in's edit controller: every host parameter of the plug-in internals as a VST3
// parameter (inputs with "Bypass" first, then the outputs, read-only), a factory-preset
// parameter, one MIDI program change parameter per channel and one parameter per MIDI controller,
// channel pressure and pitch bend of every channel, through which the host hands MIDI to the
// processor (IMidiMapping); the units and the factory program list (IUnitInfo). Created and owned
// by the component, which hands it to the host. Its editor view opens the instance's GUI.

#include "audio/plugin/AudioPluginInternals.h"
#include "core/events/Command.h"
#include "vst3/VST3HostNotifier.h"
#include "vst3/VST3IdleTick.h"
#include "vst3/VST3ParamAdapter.h"
#include "vst3/interfaces/IEditController.h"
#include "vst3/interfaces/IMidiMapping.h"
#include "vst3/interfaces/IUnitInfo.h"

#include <array>
#include <atomic>
#include <vector>

namespace CorvelExt::VST3Plugin {

class CVST3Controller : public VST3Interfaces::IEditController,
                        public VST3Interfaces::IMidiMapping,
                        public VST3Interfaces::IUnitInfo {
public:
    static constexpr int kMIDIChannels = 16;
    static constexpr int kMIDIPrograms = 128;
    static constexpr int kMIDIControllersPerChannel = 130; // 0-127, channel pressure, pitch bend
    static constexpr int kMIDIControllerParams = kMIDIChannels * kMIDIControllersPerChannel;
    // Factory preset, 16 program changes, 2080 MIDI controllers.
    static constexpr int kExtraParams = 1 + kMIDIChannels + kMIDIControllerParams;
    static constexpr VST3Interfaces::ProgramListID kFactoryListId = 0x66616374; // "fact"
    static constexpr int kUnitCount = 17;

    // Hands its adapters and commands to the internals' host connections. tailAndLatency: run
    // before every idle refresh of the outputs (not owned).
    CVST3Controller(Corvel::Audio::Plugin::CAudioPluginInternals& internals, Corvel::Core::ICommand* tailAndLatency);
    CVST3Controller(const CVST3Controller&) = delete;
    CVST3Controller& operator=(const CVST3Controller&) = delete;

    // The component is going away: the internals are no longer reached; every later call answers
    // as for an unknown parameter.
    void DetachComponent();
    // The component a view holds on to while it lives (no reference held here).
    void SetComponent(VST3Interfaces::FUnknown* component) { m_component = component; }

    // For the component's processing (audio thread).
    int GetInputParamCount() const { return m_inputParams.GetCount(); }
    int GetOutputParamCount() const { return m_outputParams.GetCount(); }
    CVST3ParamAdapter* GetInputAdapter(int index) const { return m_inputParams.Get(index); }
    CVST3ParamAdapter* GetOutputAdapter(int index) const { return m_outputParams.Get(index); }
    // True for a MIDI controller parameter: channel 0-15, number 0-129.
    bool DecodeMIDIControllerParam(VST3Interfaces::ParamID id, int& channel, int& number) const;
    // True for a MIDI program change parameter: channel 0-15.
    bool DecodeProgramChangeParam(VST3Interfaces::ParamID id, int& channel) const;
    VST3Interfaces::ParamID GetFactoryPresetId() const { return m_factoryPresetId; }
    VST3Interfaces::ParamID GetProgramChangeBase() const { return m_programChangeBase; }
    VST3Interfaces::ParamID GetMIDIControllerBase() const { return m_midiControllerBase; }

    // Host notifications, from any thread (delivered on the host's UI thread).
    void NotifyLatencyChanged() { m_notifier.RestartComponent(VST3Interfaces::kLatencyChanged); }
    CVST3HostNotifier& GetNotifier() { return m_notifier; }
    // On the UI thread, without an idle tick: hands queued notifications to the host.
    void FlushNotifications() { m_notifier.Flush(); }
    // The idle tick on a host's run loop: the one its context offers (initialize, of the component
    // or the controller) until terminate, else an open view's (from its frame).
    void TakeHostContext(VST3Interfaces::FUnknown* context);
    void ReleaseHostContext();
    bool BindIdleTick(VST3Interfaces::Linux::IRunLoop* runLoop) { return m_idleTick.Bind(runLoop); }
    void UnbindIdleTick(VST3Interfaces::Linux::IRunLoop* runLoop) { m_idleTick.Unbind(runLoop); }
    CVST3IdleTick& GetIdleTick() { return m_idleTick; }
    // For a view that waits until the instance's output objects hold what its filter made of the
    // inputs it has now (CAudioPluginInternalsBase::MarkOutputs): false once the component is gone.
    using COutputsMark = Corvel::Audio::Plugin::CAudioPluginInternalsBase::COutputsMark;
    bool MarkOutputs(COutputsMark& mark)
    {
        if (!m_internals)
            return false;
        mark = m_internals->MarkOutputs();
        return true;
    }
    // Whether that came; when not yet, the output work is driven once more on the calling thread.
    // True once the component is gone: nothing more comes.
    bool DriveOutputsUntilCaughtUp(const COutputsMark& mark)
    {
        if (!m_internals || m_internals->HasCaughtUp(mark))
            return true;
        m_internals->DriveOutputs();
        return m_internals->HasCaughtUp(mark);
    }

    // FUnknown (shared by the three interfaces)
    VST3Interfaces::tresult CORVEL_VST3_API queryInterface(const VST3Interfaces::TUID iid, void** obj) override;
    VST3Interfaces::uint32 CORVEL_VST3_API addRef() override;
    VST3Interfaces::uint32 CORVEL_VST3_API release() override;

    // IPluginBase
    VST3Interfaces::tresult CORVEL_VST3_API initialize(VST3Interfaces::FUnknown* context) override;
    VST3Interfaces::tresult CORVEL_VST3_API terminate() override;

    // IEditController
    VST3Interfaces::tresult CORVEL_VST3_API setComponentState(VST3Interfaces::IBStream* state) override;
    VST3Interfaces::tresult CORVEL_VST3_API setState(VST3Interfaces::IBStream* state) override;
    VST3Interfaces::tresult CORVEL_VST3_API getState(VST3Interfaces::IBStream* state) override;
    VST3Interfaces::int32 CORVEL_VST3_API getParameterCount() override;
    VST3Interfaces::tresult CORVEL_VST3_API getParameterInfo(VST3Interfaces::int32 paramIndex,
                                                             VST3Interfaces::ParameterInfo& info) override;
    VST3Interfaces::tresult CORVEL_VST3_API getParamStringByValue(VST3Interfaces::ParamID id,
                                                                  VST3Interfaces::ParamValue valueNormalized,
                                                                  VST3Interfaces::String128 string) override;
    VST3Interfaces::tresult CORVEL_VST3_API getParamValueByString(VST3Interfaces::ParamID id, VST3Interfaces::TChar* string,
                                                                  VST3Interfaces::ParamValue& valueNormalized) override;
    VST3Interfaces::ParamValue CORVEL_VST3_API normalizedParamToPlain(VST3Interfaces::ParamID id,
                                                                      VST3Interfaces::ParamValue valueNormalized) override;
    VST3Interfaces::ParamValue CORVEL_VST3_API plainParamToNormalized(VST3Interfaces::ParamID id,
                                                                      VST3Interfaces::ParamValue plainValue) override;
    VST3Interfaces::ParamValue CORVEL_VST3_API getParamNormalized(VST3Interfaces::ParamID id) override;
    VST3Interfaces::tresult CORVEL_VST3_API setParamNormalized(VST3Interfaces::ParamID id,
                                                               VST3Interfaces::ParamValue value) override;
    VST3Interfaces::tresult CORVEL_VST3_API setComponentHandler(VST3Interfaces::IComponentHandler* handler) override;
    // For "editor" when the instance has a GUI, else null.
    VST3Interfaces::IPlugView* CORVEL_VST3_API createView(VST3Interfaces::FIDString name) override;

    // IMidiMapping
    VST3Interfaces::tresult CORVEL_VST3_API getMidiControllerAssignment(VST3Interfaces::int32 busIndex,
                                                                        VST3Interfaces::int16 channel,
                                                                        VST3Interfaces::CtrlNumber midiControllerNumber,
                                                                        VST3Interfaces::ParamID& id) override;

    // IUnitInfo
    VST3Interfaces::int32 CORVEL_VST3_API getUnitCount() override;
    VST3Interfaces::tresult CORVEL_VST3_API getUnitInfo(VST3Interfaces::int32 unitIndex, VST3Interfaces::UnitInfo& info) override;
    VST3Interfaces::int32 CORVEL_VST3_API getProgramListCount() override;
    VST3Interfaces::tresult CORVEL_VST3_API getProgramListInfo(VST3Interfaces::int32 listIndex,
                                                               VST3Interfaces::ProgramListInfo& info) override;
    VST3Interfaces::tresult CORVEL_VST3_API getProgramName(VST3Interfaces::ProgramListID listId,
                                                           VST3Interfaces::int32 programIndex,
                                                           VST3Interfaces::String128 name) override;
    VST3Interfaces::tresult CORVEL_VST3_API getProgramInfo(VST3Interfaces::ProgramListID listId,
                                                           VST3Interfaces::int32 programIndex,
                                                           VST3Interfaces::CString attributeId,
                                                           VST3Interfaces::String128 attributeValue) override;
    VST3Interfaces::tresult CORVEL_VST3_API hasProgramPitchNames(VST3Interfaces::ProgramListID listId,
                                                                 VST3Interfaces::int32 programIndex) override;
    VST3Interfaces::tresult CORVEL_VST3_API getProgramPitchName(VST3Interfaces::ProgramListID listId,
                                                                VST3Interfaces::int32 programIndex,
                                                                VST3Interfaces::int16 midiPitch,
                                                                VST3Interfaces::String128 name) override;
    VST3Interfaces::UnitID CORVEL_VST3_API getSelectedUnit() override;
    VST3Interfaces::tresult CORVEL_VST3_API selectUnit(VST3Interfaces::UnitID unitId) override;
    VST3Interfaces::tresult CORVEL_VST3_API getUnitByBus(VST3Interfaces::MediaType type, VST3Interfaces::BusDirection dir,
                                                         VST3Interfaces::int32 busIndex, VST3Interfaces::int32 channel,
                                                         VST3Interfaces::UnitID& unitId) override;
    VST3Interfaces::tresult CORVEL_VST3_API setUnitProgramData(VST3Interfaces::int32 listOrUnitId,
                                                               VST3Interfaces::int32 programIndex,
                                                               VST3Interfaces::IBStream* data) override;

private:
    // Through release() only.
    virtual ~CVST3Controller() = default;

    // The adapter of an input or output parameter id, or null.
    CVST3ParamAdapter* FindAdapter(VST3Interfaces::ParamID id) const;
    void FillAdapterInfo(const CVST3ParamAdapter& adapter, bool output, VST3Interfaces::ParameterInfo& info) const;
    // The idle refresh of the outputs (internals' timer thread) and the dirty mark.
    void RefreshOutputParameters();
    void MarkDirty() { m_notifier.SetDirty(); }
    bool IsAttached() const { return m_internals != nullptr; }
    // The factory presets: their count (0 when detached), the position a normalized value of the
    // factory preset parameter names, and the name of a position ("" outside the list).
    int GetFactoryPresetCount() const;
    int FactoryPresetIndex(VST3Interfaces::ParamValue value, int count) const;
    Corvel::Core::CCharString GetFactoryPresetName(int index) const;
    // The plain values of the input parameters, in order.
    std::vector<double> InputValues() const;
    // The factory program parameter names the current preset when that is a factory one; the
    // factory program loaded follows the current preset, -1 when that is none of the list.
    void FollowCurrentPreset();
    // Any factory preset the instance loads of itself (its default as it starts, a MIDI program,
    // the editor's menu) is told to the host with the program parameter moved to it, which the
    // host then reads again.
    void OnPresetChanged();

    Corvel::Audio::Plugin::CAudioPluginInternals* m_internals;
    VST3Interfaces::FUnknown* m_component = nullptr;
    VST3Interfaces::CRefCount m_refCount;
    CVST3HostNotifier m_notifier;
    CVST3IdleTick m_idleTick{m_notifier};
    VST3Interfaces::TInterfacePtr<VST3Interfaces::Linux::IRunLoop> m_contextRunLoop;
    std::array<double, kMIDIControllerParams> m_midiControllerValues{};
    std::array<double, kMIDIChannels> m_programChangeValues{};
    CVST3ParamsAdapter m_inputParams;
    CVST3ParamsAdapter m_outputParams;
    VST3Interfaces::ParamID m_factoryPresetId;
    // The internals read their factory presets once, before the controller is made; kept here so
    // that a preset's notification, which holds the notifier's lock, takes no presets lock (a
    // preset selection holds that one and then notifies).
    int m_factoryPresetCount = 0;
    // Written where presets load (host and internals' threads), read on the host's UI thread.
    std::atomic<VST3Interfaces::ParamValue> m_factoryPresetValue{0.0};
    // The factory program loaded, as the host knows it or is about to hear of it: -1 while the
    // instance has none of the list (the package's default settings as it starts, a user preset,
    // a file), when the parameter's value, which a list cannot make name nothing, names no load.
    std::atomic<int> m_loadedProgram{-1};
    // The first handler heard of the factory preset the instance started with.
    bool m_startProgramTold = false;
    VST3Interfaces::ParamID m_programChangeBase;
    VST3Interfaces::ParamID m_midiControllerBase;
    Corvel::Core::TCommand<CVST3Controller> m_refreshCommand{this, &CVST3Controller::RefreshOutputParameters};
    Corvel::Core::TCommand<CVST3Controller> m_dirtyCommand{this, &CVST3Controller::MarkDirty};
    Corvel::Core::TCommand<CVST3Controller> m_presetChangedCommand{this, &CVST3Controller::OnPresetChanged};
    Corvel::Core::ICommand* m_tailAndLatency;
};

} // namespace CorvelExt::VST3Plugin
