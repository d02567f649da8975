#include "audio/pluginhost/skinaction/LoadAudioPluginAction.h"

namespace Corvel::Audio::PluginHost {

// Stubs until presets from skins land.

void CLoadAudioPluginAction::OpenPresetFile() {}
void CLoadAudioPluginAction::SavePresetFileAs() {}

} // namespace Corvel::Audio::PluginHost
