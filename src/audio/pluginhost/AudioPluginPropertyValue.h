#pragma once

// A skin hosts another plug-in by keeping it in a custom property of the player: the property's
// value stands for one hosted plug-in (which one it is, the loaded instance, the channel routing
// between player and plug-in, and the audio settings the plug-in is initialised with). Everything
// else that hosts (menus, editor and routing windows, parameter mapping) reads the plug-in back
// from that value. Each format (vst2/, vst3/) derives its value from CAudioPluginPropertyValue and
// adds which module and plug-in it is, its stored reference and loading.
//
// The faces the player connects a value through are those of every custom property value
// (CustomPropertyContext.h): the processing set-up (IDSPStateDependent, the value's audio settings),
// the plug-in model (IPluginModelDependent, where a format finds its preferences) and the
// descriptor's default value (IDefaultValueDependent, which may carry an IAudioInitConfig).
//
// Threads: the processing set-up arrives on the player's set-up thread, or on the GUI thread when
// a new value is prepared; a value may be read aside on any thread (it then loads nothing until
// LoadPending); everything else runs on the GUI thread. The value takes no lock; its
// holders count atomically, so a clone or another user on another thread may keep the plug-in
// alive while the value is replaced.

#include "audio/dsp/ProcessorIOMap.h"
#include "audio/plugin/CustomPropertyContext.h"
#include "audio/pluginhost/AudioPlugin.h"
#include "core/objects/RefCount.h"
#include "datamodel/values/CaptureObjects.h"
#include "datamodel/values/CustomPropertyFile.h"

#include <functional>
#include <memory>
#include <string>

namespace Corvel::Guids {
inline constexpr char kCAudioPluginPropertyValue[] = "{5E522DDD-C426-466f-ACBD-6CBAA35C2FE6}";
// Asked of a plug-in property value: its channel routing.
inline constexpr char kCProcessorIOMap[] = "{9CBE95AB-0FFA-4D53-BDC3-E36467C9CCC0}";
inline constexpr char kIAudioInitConfig[] = "{A0BE585B-1E48-4115-926B-735420DD2024}";
} // namespace Corvel::Guids

namespace Corvel::GUI {
class IWidget;
}

namespace Corvel::Audio::PluginHost {

// The six fields of the processing set-up, as the player gives them.
using AudioInitSettings = Plugin::CDSPStateInfo;

// What a value holds before the player gives a set-up: no rate, no block size, connected counts
// -1 (none given), no buses.
AudioInitSettings MakeDefaultAudioInitSettings();
bool AreAudioInitSettingsEqual(const AudioInitSettings& a, const AudioInitSettings& b);

// An optional adapter that turns the player's set-up into the one a hosted processor is
// initialised with, for that processor's channels. The system offers none itself.
class IAudioInitConfig {
public:
    virtual AudioInitSettings GetInitConfig(const DSP::IProcessInfo& info, const AudioInitSettings& requested) const = 0;
    virtual ~IAudioInitConfig() = default;
};

// Shared between a value and its clones; the last release deletes the adapter.
using AudioInitConfigItem = Core::MTRefCountItem<IAudioInitConfig*, Core::OwnedPtr<IAudioInitConfig>>;

class IAudioPluginPropertyValue : public virtual DataModel::Objects::IDynamicPropertyValue,
                                  public virtual Plugin::IDSPStateDependent,
                                  public virtual Plugin::IPluginModelDependent,
                                  public virtual Plugin::IDefaultValueDependent {
public:
    // The hosted plug-in's display name (the format class says where it comes from).
    virtual Core::CCharString GetName() const = 0;
    // The holder of the loaded plug-in; null while none is loaded. A caller that keeps the plug-in
    // beyond the call takes its own reference (AddRef, or an AudioPluginRef).
    virtual Core::IRefCountItem<Plugin::IAudioPlugin*>* GetPlugin() const = 0;
    virtual const DSP::CProcessorIOMap& GetIOMap() const = 0;
    // A routing that differs from the current one replaces it and initialises the plug-in again;
    // an equal one changes nothing.
    virtual void SetIOMap(const DSP::CProcessorIOMap& map) = 0;
    // Whether a stored reference read aside (Plugin::CReadAsideScope) waits to be loaded.
    virtual bool IsLoadPending() const = 0;
    // On the GUI thread: loads what a reference read aside names, as a stored reference is loaded
    // (only from the allowed folders), and gives it the state read with it. Nothing when nothing
    // waits.
    virtual void LoadPending() = 0;
};

// One plug-in of a module, as discovery lists it: enough to make a value that hosts it.
class IAudioPluginPropertyValueFactory {
public:
    virtual const char* GetName() const = 0;
    // A new value (owned by the caller) with the plug-in loaded, or null when it fails to load.
    virtual IAudioPluginPropertyValue* CreatePropertyValue() const = 0;
    virtual IAudioPluginPropertyValueFactory* Clone() const = 0;
    virtual ~IAudioPluginPropertyValueFactory() = default;
};

using IAudioPluginPropertyValueFactoryIterator = Containers::IConstIterator<IAudioPluginPropertyValueFactory>;

// The hosted-plug-in value a property holds, a reference read aside loaded first (LoadPending):
// what every skin action that follows a plug-in property asks, on the model's thread, so that the
// first to look finds the plug-in. Null when the property holds another kind of value.
const IAudioPluginPropertyValue* GetLoadedPluginValue(const DataModel::Objects::IConstCaptureCustomProperty& property);

// What both formats share. A new value has default settings, no plug-in, an automatic routing and
// no adapter. A copy shares the loaded plug-in and the adapter (one more reference on each):
// nothing is loaded again, and the plug-in lives until its last holder lets it go.
class CAudioPluginPropertyValue : public virtual IAudioPluginPropertyValue {
public:
    CAudioPluginPropertyValue();
    CAudioPluginPropertyValue(const CAudioPluginPropertyValue& other);
    CAudioPluginPropertyValue& operator=(const CAudioPluginPropertyValue&) = delete;
    ~CAudioPluginPropertyValue() override;

    // This class, IAudioPluginPropertyValue, the three connection faces, the loaded IAudioPlugin
    // (while one is loaded) and the routing (CProcessorIOMap). Format classes answer their own
    // class identifier first.
    const void* GetInterface(const char* interfaceId) const override;
    void* GetInterface(const char* interfaceId) override;
    // The other is a plug-in property value with the same routing that holds the same plug-in
    // instance, or, like this one, none. Format classes add which plug-in and module it is.
    bool IsEqual(const DataModel::Objects::IDynamicPropertyValue& other) const override;

    // The player's set-up. The plug-in is initialised again only when the set-up or what the
    // adapter makes of it changed; without a plug-in the set-up is only kept.
    void SetDSPState(const AudioInitSettings& state) override;
    // Formats that read preferences of the player take them here; the base needs none.
    void SetPluginModel(Plugin::IAudioPluginModel*) override {}
    // Shares the adapter of a default value that is a plug-in property value with one; null, or a
    // default without one, lets the held adapter go. The plug-in is not initialised again.
    void SetDefaultValue(const DataModel::Objects::IDynamicPropertyValue* value) override;

    Core::IRefCountItem<Plugin::IAudioPlugin*>* GetPlugin() const override { return m_plugin; }
    const DSP::CProcessorIOMap& GetIOMap() const override { return m_ioMap; }
    void SetIOMap(const DSP::CProcessorIOMap& map) override;
    // Formats that load modules keep a reference read aside; the base loads nothing.
    bool IsLoadPending() const override { return false; }
    void LoadPending() override {}

    // Takes the adapter (owned; null lets the held one go). The plug-in is not initialised again.
    void SetInitConfig(IAudioInitConfig* adapter);
    const AudioInitSettings& GetRequestedSettings() const { return m_requested; }
    const AudioInitSettings& GetEffectiveSettings() const { return m_effective; }

    // The modal error box of a module that cannot be loaded as a plug-in of the format ("VST",
    // "VST3"), owned by the widget's window or, without one, by the dialogs' parent window. The
    // name is the module file's name without its extension.
    static void ShowLoadError(GUI::IWidget* widget, const char* pluginName, const char* formatName);
    // The text of that box.
    static Core::CCharString MakeLoadErrorText(const char* pluginName, const char* formatName);
    // Picks one plug-in of a module (walked once: a shell's list may not start over) and hands it
    // to chosen: at once for a single plug-in, without asking; else the user chooses in a list
    // shown modal without a loop of its own (the first entry selected), and chosen runs from the
    // thread's queue when it closes; a cancelled choice, or a list that cannot be shown, gives
    // null. The walk is ended (MoveToEnd) before chosen runs. False, with chosen never run, when
    // the walk found no plug-in.
    using ShellChoice = std::function<void(std::unique_ptr<IAudioPluginPropertyValueFactory> chosen)>;
    static bool SelectShellPlugin(GUI::IWidget* widget, IAudioPluginPropertyValueFactoryIterator& plugins, const char* formatName,
                                  ShellChoice chosen);
    // A format loader's value of a module file, handed to loaded (null for none) at once or once
    // the user chose in SelectShellPlugin's list: a walk without plug-ins, or a chosen plug-in that
    // cannot be made, is reported with ShowLoadError under the name; a cancelled choice is not.
    static void LoadChosenPlugin(IAudioPluginPropertyValueFactoryIterator& plugins, const std::string& pluginName,
                                 const char* formatName, std::function<void(DataModel::Objects::IDynamicPropertyValue*)> loaded);
    // A loader's value given within the call to LoadValueLater, or null: a value that comes later
    // (after the user's choice) is dropped; callers that can wait use LoadValueLater.
    static DataModel::Objects::IDynamicPropertyValue* LoadNow(DataModel::Objects::IDynamicPropertyValueLoader& loader,
                                                              const char* path);

protected:
    // Initialises the loaded plug-in's processor for the requested set-up (through the adapter,
    // when there is one) and the routing's channel counts, clamped to the processor's channels.
    // Format classes call it after installing a plug-in, while a rate above 0 is known, with
    // resetToDefaults set when there is no saved state to restore. Nothing without a plug-in.
    void ApplyAudioSettings(bool resetToDefaults);

    // Lets the held plug-in go (the last reference deletes it) and holds plugin (owned; null holds
    // none) in a new holder. Initialises nothing.
    void SetPluginInstance(Plugin::IAudioPlugin* plugin);
    // The loaded plug-in; null while none is.
    Plugin::IAudioPlugin* GetPluginInstance() const { return m_plugin ? m_plugin->Get() : nullptr; }
    // Replaces the routing without initialising the plug-in again (a stored reference being read).
    void AssignIOMap(const DSP::CProcessorIOMap& map) { m_ioMap = map; }

private:
    // The effective set-up for the requested one: the adapter's answer, when there is an adapter
    // and a plug-in, else the requested set-up itself.
    AudioInitSettings ComputeEffectiveSettings(const AudioInitSettings& requested) const;

    AudioInitSettings m_effective;
    AudioInitSettings m_requested;
    Core::IRefCountItem<Plugin::IAudioPlugin*>* m_plugin = nullptr;
    DSP::CProcessorIOMap m_ioMap;
    AudioInitConfigItem* m_initConfig = nullptr;
};

} // namespace Corvel::Audio::PluginHost

CORVEL_DECLARE_GUID(Corvel::Guids::kIAudioPluginPropertyValue, Corvel::Audio::PluginHost::IAudioPluginPropertyValue);
CORVEL_DECLARE_GUID(Corvel::Guids::kCAudioPluginPropertyValue, Corvel::Audio::PluginHost::CAudioPluginPropertyValue);
