// Fuzz input read as a stored processor IO map and MIDI routing table (one document holds the
// entries of both), written back and read once more. What was read must keep the maps' invariants,
// and what is written must read back into the same map and table.
#include "support/StateRoundTrip.h"

#include "audio/dsp/MIDIRoutingTable.h"
#include "audio/dsp/ProcessorIOMap.h"

#include <cstddef>
#include <cstdint>

using namespace Corvel;

namespace {

struct CIORouting {
    Audio::DSP::CProcessorIOMap map;
    Audio::MIDI::CMIDIRoutingTable table;

    bool DeSerializeFrom(const Serialization::IReadDataStream& stream)
    {
        const bool mapRead = map.DeSerializeFrom(stream);
        return table.DeSerializeFrom(stream) && mapRead;
    }
    void SerializeTo(Serialization::IWriteDataStream& stream) const
    {
        map.SerializeTo(stream);
        table.SerializeTo(stream);
    }
};

// Each reverse entry names the last processor channel of the count mapped to it.
void CheckReverse(int count, int (*forward)(const Audio::DSP::CProcessorIOMap&, int),
                  int (*reverse)(const Audio::DSP::CProcessorIOMap&, int), const Audio::DSP::CProcessorIOMap& map)
{
    for (int k = -1; k <= Audio::DSP::kMaxIOMapChannels; ++k) {
        int expected = -1;
        for (int i = 0; i < count; ++i)
            if (k >= 0 && forward(map, i) == k)
                expected = i;
        if (reverse(map, k) != expected)
            __builtin_trap();
    }
}

void CheckInvariants(const CIORouting& state)
{
    const auto& map = state.map;
    if (map.GetInputView().GetCount() != (map.GetInputsCount() < 0 ? 0 : map.GetInputsCount()) ||
        map.GetOutputView().GetCount() != (map.GetOutputsCount() < 0 ? 0 : map.GetOutputsCount()) ||
        map.GetOutputSinks().GetSize() != map.GetOutputView().GetCount())
        __builtin_trap();
    CheckReverse(
        map.GetInputsCount(), [](const Audio::DSP::CProcessorIOMap& m, int i) { return m.GetInputMap(i); },
        [](const Audio::DSP::CProcessorIOMap& m, int k) { return m.GetInputOfChannel(k); }, map);
    CheckReverse(
        map.GetOutputsCount(), [](const Audio::DSP::CProcessorIOMap& m, int i) { return m.GetOutputMap(i); },
        [](const Audio::DSP::CProcessorIOMap& m, int k) { return m.GetOutputOfChannel(k); }, map);
    const auto& connections = state.table.GetConnections();
    for (std::size_t i = 0; i < connections.size(); ++i)
        if (!connections[i].IsValid() || (i > 0 && !(connections[i - 1] < connections[i])))
            __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CIORouting state;
    Audio::DSP::CProcessorIOMap mapRead;
    Audio::MIDI::CMIDIRoutingTable tableRead;
    CorvelFuzz::RoundTripState(data, size, "Routing", state, [&]() {
        CheckInvariants(state);
        mapRead = state.map;
        tableRead = state.table;
    });
    CheckInvariants(state);
    if (size > 0 && (state.map != mapRead || !state.table.IsEqual(tableRead)))
        __builtin_trap();
    return 0;
}
