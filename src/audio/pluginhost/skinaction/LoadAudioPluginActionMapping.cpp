#include "audio/pluginhost/skinaction/LoadAudioPluginAction.h"

namespace Corvel::Audio::PluginHost {

// Stubs until mapped parameters and learning land: no helper is ever made, so the deleters have
// nothing to delete yet.

void CMappingObjectDeleter::operator()(CMappedParameter*) const {}
void CMappingObjectDeleter::operator()(CParamLearner*) const {}

bool CLoadAudioPluginAction::MapParameter(CParamsMappingTable&, int) { return false; }
bool CLoadAudioPluginAction::MapParameterInTable(int) { return false; }
void CLoadAudioPluginAction::RebuildMappedParameters() {}
void CLoadAudioPluginAction::ResetMappingSlots() {}
void CLoadAudioPluginAction::StartLearning() {}
void CLoadAudioPluginAction::StopLearning() {}
void CLoadAudioPluginAction::ToggleLearnMode() {}

} // namespace Corvel::Audio::PluginHost
