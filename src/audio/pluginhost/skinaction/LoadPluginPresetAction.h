#pragma once

// The skin action "PluginHost::LoadPluginPreset": loads the preset file that a skin string names
// into the plug-in hosted by a plug-in property, through the plug-in's presets manager. With
// "sync_path" it also follows the plug-in's current preset and writes its file path back to the
// string. Hosted VST2 and VST3 plug-ins have no presets manager: with them the action connects and
// does nothing.
//
// Threads: everything runs on the skin's GUI thread, except the manager's current-preset event,
// which may come from any thread and only posts the update of the string to the GUI thread.

#include "appengine/ui/actions/GUIActionBase.h"
#include "audio/pluginhost/AudioPlugin.h"
#include "core/events/Command.h"
#include "datamodel/values/CaptureObjects.h"

#include <atomic>
#include <memory>
#include <string>

namespace Corvel::Audio::PluginHost {

class CLoadPluginPresetAction : public AppEngine::CBaseCustomAction {
public:
    // "plugin_property_id", "preset_path_string_id" and "sync_path" (on for "true" or "1").
    explicit CLoadPluginPresetAction(const Containers::IConstNamedAttributes& attributes);
    // Lets the held plug-in go; the model's objects are not touched (the owner disconnects first).
    ~CLoadPluginPresetAction() override;
    CLoadPluginPresetAction(const CLoadPluginPresetAction&) = delete;
    CLoadPluginPresetAction& operator=(const CLoadPluginPresetAction&) = delete;

    // True when both the plug-in property and the preset path string were found.
    bool Connect(AppEngine::IAppModelConnect& model) override;
    void Disconnect() override;
    // Loads the file the string names into the plug-in's presets manager; nothing without one.
    void Execute() override;

    bool IsSyncPath() const { return m_syncPath; }

private:
    class CPostedUpdate;

    void OnPluginChanged();
    // The manager's event, on any thread.
    void OnCurrentPresetChanged();
    void UpdatePath();
    void ReleaseHeldPlugin();
    Plugin::IPresetsManager* GetHeldPresetsManager() const;

    std::string m_pluginPropertyId;
    std::string m_presetPathStringId;
    bool m_syncPath = false;
    std::atomic<System::IThreadInvoker*> m_threadInvoker{nullptr};
    Plugin::AudioPluginRef m_heldPlugin;
    const DataModel::Objects::IConstCaptureCustomProperty* m_pluginProperty = nullptr;
    DataModel::Objects::ICaptureString* m_presetPathString = nullptr;
    Core::TCommand<CLoadPluginPresetAction> m_pluginChangedCommand;
    Core::TCommand<CLoadPluginPresetAction> m_currentPresetChangedCommand;
    Core::TCommand<CLoadPluginPresetAction> m_updatePathCommand;
    // Posted updates find the action through this on the GUI thread, or nothing once it is gone.
    const std::shared_ptr<CLoadPluginPresetAction*> m_self;
};

class CLoadPluginPresetActionFactory : public AppEngine::CBaseCustomActionFactory {
public:
    CLoadPluginPresetActionFactory() = default;
    // A new action reporting to this factory's log.
    AppEngine::ICustomAction* CreateAction(const Containers::IConstNamedAttributes& attributes) const override;
};

} // namespace Corvel::Audio::PluginHost
