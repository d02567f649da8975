#include "audio/pluginhost/skinaction/LoadAudioPluginAction.h"

namespace Corvel::Audio::PluginHost {

// Stubs until the editor window, bypass and edit tracking land.

bool CLoadAudioPluginAction::IsEditorShown() const { return false; }
bool CLoadAudioPluginAction::HasEditorPosition() const { return false; }
void CLoadAudioPluginAction::SetEditorShown(bool, bool) {}
void CLoadAudioPluginAction::OpenEditorWindow() {}
void CLoadAudioPluginAction::RestoreEditorPosition() {}
Plugin::IPluginEditor* CLoadAudioPluginAction::GetGenericEditor(Plugin::IAudioPlugin&) { return nullptr; }
void CLoadAudioPluginAction::OnTrackUndoChanged() {}
void CLoadAudioPluginAction::OnAliveChanged() {}
void CLoadAudioPluginAction::OnBypassChanged() {}
void CLoadAudioPluginAction::OnPluginBypassChanged() {}
void CLoadAudioPluginAction::ReadPluginBypass() {}
void CLoadAudioPluginAction::OnShowEditorChanged() {}
void CLoadAudioPluginAction::OnEditorPositionChanged() {}
void CLoadAudioPluginAction::OnEditBegun() {}
void CLoadAudioPluginAction::OnParameterValueChanged() {}
void CLoadAudioPluginAction::OnEditEnded() {}
void CLoadAudioPluginAction::RunStateCommand() {}
void CLoadAudioPluginAction::ReportStateChange() {}
void CLoadAudioPluginAction::OnTopWindowChanged() {}
void CLoadAudioPluginAction::OnWidgetCreated() {}
void CLoadAudioPluginAction::OnWidgetDestroyed() {}
void CLoadAudioPluginAction::OnEditorWindowClosed() {}
void CLoadAudioPluginAction::OnEditorWindowMoved() {}

} // namespace Corvel::Audio::PluginHost
