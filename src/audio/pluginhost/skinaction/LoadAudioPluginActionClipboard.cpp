#include "audio/pluginhost/skinaction/LoadAudioPluginAction.h"

namespace Corvel::Audio::PluginHost {

// Stubs until the clipboard and parameter map land.

void CLoadAudioPluginAction::CopyPlugin() {}
void CLoadAudioPluginAction::CutPlugin() {}
void CLoadAudioPluginAction::PastePlugin() {}
void CLoadAudioPluginAction::PastePluginWithMap() {}
void CLoadAudioPluginAction::RemovePlugin() {}
bool CLoadAudioPluginAction::CanPasteParamsMap() const { return false; }

} // namespace Corvel::Audio::PluginHost
