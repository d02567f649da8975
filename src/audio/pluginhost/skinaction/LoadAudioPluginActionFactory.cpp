/*
 * Makes the load-plug-in action available to skins. Two action-type names are registered with one
 * maker function, which builds a factory holding the application lock, the state-change command
 * and the settings. Asked for an action, the factory hands these on and lets the new action read
 * its attributes.
 */
#include "audio/pluginhost/skinaction/LoadAudioPluginActionFactory.h"

#include "audio/plugin/gui/SkinActionTypes.h"
#include "audio/pluginhost/skinaction/LoadAudioPluginAction.h"

namespace Corvel::Audio::PluginHost {

namespace {

AppEngine::ICustomActionFactory* MakeLoadAudioPluginActionFactory(Core::ILock* appLock, Core::ICommand* stateChangedCommand,
                                                                  Plugin::IAudioPluginDefaultSettings* settings)
{
    return new CLoadAudioPluginActionFactory(appLock, stateChangedCommand, settings);
}

// Both names make the same action: skins written for either keep working.
const Plugin::CSkinActionTypeRegistration kLoadPluginActionType("load_plugin_action", &MakeLoadAudioPluginActionFactory);
const Plugin::CSkinActionTypeRegistration kShowPluginMenuType("PluginHost::ShowPluginMenu", &MakeLoadAudioPluginActionFactory);

} // namespace

CLoadAudioPluginActionFactory::CLoadAudioPluginActionFactory(Core::ILock* appLock, Core::ICommand* stateChangedCommand,
                                                             Plugin::IAudioPluginDefaultSettings* settings)
    : m_appLock(appLock), m_stateChangedCommand(stateChangedCommand), m_settings(settings)
{
}

AppEngine::ICustomAction* CLoadAudioPluginActionFactory::CreateAction(const Containers::IConstNamedAttributes& attributes) const
{
    auto* action = new CLoadAudioPluginAction(m_appLock, m_stateChangedCommand);
    // The settings go in before Configure, so they are already in place while the attributes are
    // read. The factory keeps no pointer to the action it returns.
    action->SetUserSettings(m_settings);
    action->Configure(attributes, GetLog());
    return action;
}

} // namespace Corvel::Audio::PluginHost
