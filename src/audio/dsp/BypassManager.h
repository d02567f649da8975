#pragma once

// Click-free bypass with latency compensation for any filter. While bypassed the outputs carry
// the input delayed by the filter's latency, and the filter runs on silence in private buffers so
// that its tail dies away unheard; switching fades over a fixed time, at least the latency.

#include "audio/dsp/CircularBuffer.h"
#include "audio/dsp/Filter.h"
#include "core/containers/Array.h"
#include "core/events/Connect.h"

namespace Corvel::Audio::DSP {

// Takes every event and drops it.
class CDummyMidiTarget : public MIDI::IMIDITarget {
public:
    bool SendEvent(const MIDI::IConstMIDIEvent&) override { return true; }
    bool SendEvents(const MIDI::IConstMIDIEvents&) override { return true; }
};

// Channels of other stream vectors, gathered into one read-only vector.
class CStreamMap : public IConstAudioStreams {
public:
    int GetCount() const override { return m_count; }
    const IAudioStream* GetItem(int index) const override { return m_entries[index]; }

    // Room for count entries; only here does the map allocate.
    void Reserve(int count);
    // count within the reserved room.
    void SetCount(int count) { m_count = count; }
    void SetEntry(int index, const IAudioStream* stream) { m_entries[index] = stream; }

private:
    Core::Array<const IAudioStream*> m_entries;
    int m_count = 0;
};

// The work: fades, delay lines and channel mapping around one filter. No lock: Init and
// SetFadeTime run while processing is configured, the rest on the audio thread, one block at a
// time. Nothing allocates per block when Init was given a maximum block size. The delay lines are
// rings sized at Init; a latency that grows beyond GetLatencyCapacity is held at it until the
// next Init, which the host layer makes after every latency change.
class CFilterBypassManagerBase {
public:
    explicit CFilterBypassManagerBase(CDynamicAudioStreams& workBuffers) : m_workBuffers(workBuffers) {}
    CFilterBypassManagerBase(const CFilterBypassManagerBase&) = delete;
    CFilterBypassManagerBase& operator=(const CFilterBypassManagerBase&) = delete;
    virtual ~CFilterBypassManagerBase() = default;

    void Init(IFilter* filter, double sampleRate, int maxBlockSize);
    void SetFadeTime(double milliseconds);
    void SetBypass(bool bypassed);
    void Process(const FilterProcessData& data);
    bool ProcessSilence(const FilterProcessData& data);
    int GetLatency() const { return m_latency; }

    bool IsEnabled() const { return m_enabled; }
    bool IsSteady() const { return m_steady != 0; }
    float GetMixPosition() const { return m_mixPosition; }
    float GetMixStep() const { return m_mixStep; }
    // The longest delay the rings give (at least the latency at Init plus a block).
    int GetLatencyCapacity() const;

private:
    void UpdateMixStep();
    // The common preparation; false when the block was handed on as it is.
    bool Prepare(const FilterProcessData& data, bool silent, FilterProcessData& copy);
    // Feeds the delay lines; with produce, answers the delayed, channel-mapped dry signal.
    const IConstAudioStreams& PrepareDry(const IConstAudioStreams& source, int count, bool produce);
    void SetWorkBuffers(int count, int length, bool clear);
    bool MixFade(const IConstAudioStreams& dry, IAudioStreams& outputs, int count);
    void FadeOutputs(const IConstAudioStreams& dry, const IConstAudioStreams& silent, IAudioStreams& outputs,
                     int count, bool additive);

    bool m_hadAudio = false;
    CDynamicAudioStreams& m_workBuffers;
    double m_sampleRate = 0.0;
    int m_steady = 1;
    float m_mixPosition = 0.0f;
    float m_mixStep = 0.0f;
    double m_fadeTime = 0.0;
    bool m_enabled = true;
    IFilter* m_filter = nullptr;
    // One ring and one delayed output stream per input channel.
    Core::Array<Core::TCircularBuffer<float>> m_delayLines;
    CDynamicAudioStreams m_delayed;
    CStreamMap m_dryMap;
    int m_latency = 0;
    // The filter's IO configuration as Init read it (it changes only with an Init): channel
    // counts, and the main busses' channels the dry signal is mapped by.
    int m_inputs = 0;
    int m_outputs = 0;
    int m_dryMapped = 0;
    int m_dryInMain = 0;
    int m_dryOutMain = 0;
    // While the latency is 0 a steady filter needs no dry history: the rings are left alone, and
    // cleared (as by an Init) once a latency needs them.
    bool m_ringsStale = false;
    bool m_filterRan = false;
    int m_maxBlockSize = 0;
    bool m_additive = false;
    CDummyMidiTarget m_dummyTarget;
    TEmptyVector<MIDI::IConstMIDIEvent> m_noEvents;
};

class CFilterBypassManager : private Core::THolder<CDynamicAudioStreams>, public CFilterBypassManagerBase {
public:
    CFilterBypassManager() : CFilterBypassManagerBase(m_held) {}
};

} // namespace Corvel::Audio::DSP
