/*
 * Gives the four MIDI connect and disconnect operations empty bodies, so calling them changes
 * nothing and ignores the argument.
 */
#include "audio/pluginhost/skinaction/LoadAudioPluginAction.h"

namespace Corvel::Audio::PluginHost {

// Stubs until MIDI routing lands.

void CLoadAudioPluginAction::ConnectMIDIInput(MIDIInSpec) {}
void CLoadAudioPluginAction::DisconnectMIDIInput(MIDIInSpec) {}
void CLoadAudioPluginAction::ConnectMIDIOutput(int) {}
void CLoadAudioPluginAction::DisconnectMIDIOutput(int) {}

} // namespace Corvel::Audio::PluginHost
