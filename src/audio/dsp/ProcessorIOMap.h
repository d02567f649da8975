#pragma once

// The audio channel routing of a processor hosted inside the framework: how many channels it gets
// and gives, which outer channel feeds each of its inputs and receives each of its outputs, and
// whether the host mutes the channels left unused. The host routes a block through the two stream
// views and the output sinks; the map itself only keeps their sizes in step with the counts.

#include "audio/dsp/AudioStream.h"
#include "core/containers/Array.h"
#include "core/containers/VectorMapper.h"
#include "serialization/DataStreams.h"

namespace Corvel::Audio::DSP {

// Channel counts and outer channel numbers beyond this are refused, from setters and from stored
// maps alike: they size the maps.
inline constexpr int kMaxIOMapChannels = 1024;

class CProcessorIOMap : public virtual Serialization::ISerializable {
public:
    using CStreamView = Containers::TVectorMapper<IAudioStream>;

    // Both counts automatic (-1), nothing mapped, unused channels not muted.
    CProcessorIOMap() = default;

    // Counts, maps and the mute option; views, sinks and reverse maps take no part.
    bool operator==(const CProcessorIOMap& other) const;
    bool operator!=(const CProcessorIOMap& other) const { return !(*this == other); }

    // -1: automatic (the processor's own default).
    int GetInputsCount() const { return m_inputs.count; }
    int GetOutputsCount() const { return m_outputs.count; }
    bool GetMuteUnusedChannels() const { return m_muteUnusedChannels; }
    // False only while both counts are automatic.
    bool IsMapped() const { return m_inputs.count >= 0 || m_outputs.count >= 0; }

    // The outer channel that feeds processor input i (receives output j); -1 for none, for an
    // automatic count and outside the map.
    int GetInputMap(int i) const { return m_inputs.Get(i); }
    int GetOutputMap(int j) const { return m_outputs.Get(j); }
    // The processor input that outer channel k feeds (the output it receives); -1 for none. When
    // two share a channel the later one has it.
    int GetInputOfChannel(int k) const { return m_inputs.Reverse(k); }
    int GetOutputOfChannel(int k) const { return m_outputs.Reverse(k); }

    // From automatic, a count maps channel i to i; otherwise added entries are unmapped and the
    // others kept. Counts below -1 or above kMaxIOMapChannels change nothing.
    void SetInputsCount(int count);
    // Also sizes the output sinks.
    void SetOutputsCount(int count);
    // Nothing outside the map, nor for a channel below -1 or at kMaxIOMapChannels or beyond.
    void SetInputMap(int i, int channel) { m_inputs.SetMap(i, channel); }
    void SetOutputMap(int j, int channel) { m_outputs.SetMap(j, channel); }
    void SetMuteUnusedChannels(bool mute) { m_muteUnusedChannels = mute; }

    // Views of the processor's inputs and outputs, one item per channel of the count (none while
    // automatic), mapped by the host.
    CStreamView& GetInputView() { return m_inputs.view; }
    const CStreamView& GetInputView() const { return m_inputs.view; }
    CStreamView& GetOutputView() { return m_outputs.view; }
    const CStreamView& GetOutputView() const { return m_outputs.view; }
    // One per output of the count, for the host to park outputs that no outer channel receives.
    Core::Array<CEmptyStream>& GetOutputSinks() { return m_outputSinks; }
    const Core::Array<CEmptyStream>& GetOutputSinks() const { return m_outputSinks; }

    // "inputsCount", "outputsCount", the maps of the counts that are not automatic ("inputsMap":
    // "inCount", "in0", "in1" ...; "outputsMap": "outCount", "out0" ...) and "muteUnusedChannels".
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    // Missing entries keep their values (a complete stream then answers false; an incremental one
    // never fails for it). Counts or channels out of range leave the map as it was and answer false.
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;

private:
    // One direction: its count, its map, the reverse map and the view.
    struct CChannelMap {
        int count = -1;
        Core::Array<int> map;
        Core::Array<int> reverse;
        CStreamView view;

        int Get(int i) const;
        int Reverse(int k) const;
        void SetCount(int newCount);
        void SetMap(int i, int channel);
        // Every entry -1, then filled from the map's first min(count, size) entries.
        void RebuildReverse();
        // Sized to (the largest mapped channel + 1), then rebuilt.
        void ResizeAndRebuildReverse();
        bool IsValid() const;
    };
    class CMapSerializer;

    CChannelMap m_inputs;
    CChannelMap m_outputs;
    bool m_muteUnusedChannels = false;
    Core::Array<CEmptyStream> m_outputSinks;
};

} // namespace Corvel::Audio::DSP
