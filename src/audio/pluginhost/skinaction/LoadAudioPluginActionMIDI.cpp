#include "audio/pluginhost/skinaction/LoadAudioPluginAction.h"

#include "audio/dsp/MIDIRoutingTable.h"

namespace Corvel::Audio::PluginHost {

namespace {

using MIDIRoute = MIDI::CMIDIRoutingTable::MIDIConnection;

// The two kinds of ends of a route.
constexpr int kRouteEndHostPort = 0;
constexpr int kRouteEndHostedPlugin = 1;

// Applies change to a copy of the routing table the property holds and writes the copy back, in
// one gesture, only when the change changed something. Nothing without a property, without an
// index or when the property holds another kind of value.
template <class Change>
void EditRoutingTable(DataModel::Objects::ICaptureCustomProperty* property, int pluginIndex, Change change)
{
    if (!property || pluginIndex < 0)
        return;
    const auto* held = static_cast<const MIDI::CMIDIRoutingTable*>(property->GetValue().GetInterface(Guids::kCMIDIRoutingTable));
    if (!held)
        return;
    MIDI::CMIDIRoutingTable table(*held);
    if (!change(table))
        return;
    property->BeginCapture();
    property->SetValue(table);
    property->EndCapture();
}

// Connects every port from 0 to portCount - 1 when port is -1, else port alone; true when a
// connection was added.
template <class MakeConnection>
bool ConnectMIDIPorts(MIDI::CMIDIRoutingTable& table, int port, std::size_t portCount, MakeConnection make)
{
    if (port != -1)
        return table.Connect(make(port));
    bool changed = false;
    for (std::size_t i = 0; i < portCount; ++i)
        changed = table.Connect(make(static_cast<int>(i))) || changed;
    return changed;
}

} // namespace

void CLoadAudioPluginAction::ConnectMIDIInput(MIDIInSpec spec)
{
    const int plugin = m_inputPropertyIndex;
    EditRoutingTable(m_midiRoutingProperty, plugin, [&](MIDI::CMIDIRoutingTable& table) {
        return ConnectMIDIPorts(table, spec.port, m_midiInputPorts.size(), [&](int port) {
            return MIDIRoute(kRouteEndHostPort, port, kRouteEndHostedPlugin, plugin, spec.channel);
        });
    });
}

void CLoadAudioPluginAction::DisconnectMIDIInput(MIDIInSpec spec)
{
    const int plugin = m_inputPropertyIndex;
    EditRoutingTable(m_midiRoutingProperty, plugin, [&](MIDI::CMIDIRoutingTable& table) {
        return table.Disconnect(MIDIRoute(kRouteEndHostPort, spec.port, kRouteEndHostedPlugin, plugin, spec.channel));
    });
}

void CLoadAudioPluginAction::ConnectMIDIOutput(int outputPort)
{
    const int plugin = m_inputPropertyIndex;
    EditRoutingTable(m_midiRoutingProperty, plugin, [&](MIDI::CMIDIRoutingTable& table) {
        return ConnectMIDIPorts(table, outputPort, m_midiOutputPorts.size(),
                            [&](int port) { return MIDIRoute(kRouteEndHostedPlugin, plugin, kRouteEndHostPort, port, 0); });
    });
}

void CLoadAudioPluginAction::DisconnectMIDIOutput(int outputPort)
{
    const int plugin = m_inputPropertyIndex;
    EditRoutingTable(m_midiRoutingProperty, plugin, [&](MIDI::CMIDIRoutingTable& table) {
        return table.Disconnect(MIDIRoute(kRouteEndHostedPlugin, plugin, kRouteEndHostPort, outputPort, 0));
    });
}

} // namespace Corvel::Audio::PluginHost
