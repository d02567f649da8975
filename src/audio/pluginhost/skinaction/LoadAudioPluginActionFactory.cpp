#include "audio/pluginhost/skinaction/LoadAudioPluginActionFactory.h"

#include "audio/pluginhost/skinaction/LoadAudioPluginAction.h"

namespace Corvel::Audio::PluginHost {

CLoadAudioPluginActionFactory::CLoadAudioPluginActionFactory(Core::ILock* appLock, Core::ICommand* stateChangedCommand)
    : m_appLock(appLock), m_stateChangedCommand(stateChangedCommand)
{
}

AppEngine::ICustomAction* CLoadAudioPluginActionFactory::CreateAction(const Containers::IConstNamedAttributes& attributes) const
{
    auto* action = new CLoadAudioPluginAction(m_appLock, m_stateChangedCommand);
    action->Configure(attributes, GetLog());
    return action;
}

} // namespace Corvel::Audio::PluginHost
