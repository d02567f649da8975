#pragma once

// The factory of the load-plug-in action, which the plug-in's skin GUI registers under
// "load_plugin_action" and "PluginHost::ShowPluginMenu" (both names make the same action).

#include "appengine/ui/actions/GUIActionBase.h"
#include "core/events/Command.h"
#include "core/threads/CriticalSection.h"

namespace Corvel::Audio::Plugin {
class IAudioPluginDefaultSettings;
}

namespace Corvel::Audio::PluginHost {

class CLoadAudioPluginActionFactory : public AppEngine::CBaseCustomActionFactory {
public:
    // appLock: held while a hosted plug-in's own state change is reported and while a learned
    // mapping is stored; stateChangedCommand: the application's handler of such a change;
    // settings: where the folders the user picks plug-ins from are remembered. None is owned; any
    // may be null.
    CLoadAudioPluginActionFactory(Core::ILock* appLock, Core::ICommand* stateChangedCommand,
                                  Plugin::IAudioPluginDefaultSettings* settings = nullptr);

    // Never fails: a missing attribute reads as empty.
    AppEngine::ICustomAction* CreateAction(const Containers::IConstNamedAttributes& attributes) const override;

private:
    Core::ILock* m_appLock;
    Core::ICommand* m_stateChangedCommand;
    Plugin::IAudioPluginDefaultSettings* m_settings;
};

} // namespace Corvel::Audio::PluginHost
