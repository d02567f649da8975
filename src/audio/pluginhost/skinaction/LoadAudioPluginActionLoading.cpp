#include "audio/pluginhost/skinaction/LoadAudioPluginAction.h"

namespace Corvel::Audio::PluginHost {

void CLoadAudioPluginAction::OnPluginChanged() {}
void CLoadAudioPluginAction::UnloadPlugin() {}
void CLoadAudioPluginAction::LoadPluginFile(const char*, const char*, const char*) {}
void CLoadAudioPluginAction::LoadVSTPlugin() {}
void CLoadAudioPluginAction::LoadVST3Plugin() {}
void CLoadAudioPluginAction::LocateVSTPlugin() {}
void CLoadAudioPluginAction::LocateVST3Plugin() {}
void CLoadAudioPluginAction::SetEditorShownOrReport(bool, bool) {}
AudioInitSettings CLoadAudioPluginAction::GetAudioInitConfig() const { return {}; }
const IAudioPluginPropertyValue* CLoadAudioPluginAction::GetPluginPropertyValue() const { return nullptr; }
void CLoadAudioPluginAction::AddPluginListeners() {}
void CLoadAudioPluginAction::RemovePluginListeners() {}

} // namespace Corvel::Audio::PluginHost
