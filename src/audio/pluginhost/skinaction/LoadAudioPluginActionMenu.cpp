#include "audio/pluginhost/skinaction/LoadAudioPluginAction.h"

namespace Corvel::Audio::PluginHost {

// Stubs until the plug-in menu lands.

void CLoadAudioPluginAction::Execute() {}
void CLoadAudioPluginAction::ToggleEditor() {}
void CLoadAudioPluginAction::ToggleBypass() {}
void CLoadAudioPluginAction::ToggleTrackUndo() {}
void CLoadAudioPluginAction::EditCustomName() {}
void CLoadAudioPluginAction::EditAudioIO() {}
void CLoadAudioPluginAction::MapAllParams() {}
void CLoadAudioPluginAction::ToggleParamAssignment(int) {}
void CLoadAudioPluginAction::OnPluginFileChosen() {}

} // namespace Corvel::Audio::PluginHost
