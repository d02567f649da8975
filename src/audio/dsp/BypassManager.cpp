/*
 * Blends a filter's output with a delayed copy of its input, so that switching bypass jumps
 * neither in level nor in time. Init sizes the buffers from the filter's channels and latency and
 * must run first. Each block passes Prepare, which may leave it to the filter, then PrepareDry,
 * which feeds the delay rings and can read them back. m_steady and m_enabled pick the path: filter
 * straight to the outputs, dry signal with the filter on silence, or a fade of both through the
 * work buffers. During a fade m_mixPosition weighs the processed side; FadeOutputs advances it and
 * sets m_steady at either end.
 */
#include "audio/dsp/BypassManager.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

namespace Corvel::Audio::DSP {

namespace {

// Lands exactly on 0 or 1 when a step overshoots (0.999 + 0.002 gives 1); FadeOutputs tests for
// these ends to finish a fade.
inline float ClampUnit(float p)
{
    return p < 0.0f ? 0.0f : (p > 1.0f ? 1.0f : p);
}

// Channels of the main bus of a direction: its first bus when busses are declared, else all.
int MainChannels(const Containers::IVector<IBusInfo>& busses, int channels)
{
    return busses.GetCount() > 0 ? busses.GetItem(0)->GetChannelsCount() : channels;
}

// Appends count samples (zeros without input) after the write position, in at most two runs.
void WriteRing(Core::TCircularBuffer<float>& ring, const float* in, std::ptrdiff_t stride, int count)
{
    float* samples = ring.m_samples;
    const std::int32_t mask = ring.m_mask;
    // The write position is the index of the newest sample, not of the next free slot, hence the +
    // 1 before writing.
    std::int32_t position = ring.m_writePosition;
    // The block copies below need contiguous input and at most one wrap. A block longer than the
    // ring overwrites its own start here and leaves its last m_size samples; a stride of 0 repeats
    // one value.
    if (count > ring.m_size || (in && stride != 1)) {
        for (int i = 0; i < count; ++i) {
            position = (position + 1) & mask;
            samples[position] = in ? in[i * stride] : 0.0f;
        }
        ring.m_writePosition = position;
        return;
    }
    const int start = (position + 1) & mask;
    // With size 8, the newest sample at 6 and count 3, start is 7 and first is 1: one sample goes
    // to index 7, two go to 0 and 1, and the write position becomes 1.
    const int first = std::min(count, ring.m_size - start);
    if (in) {
        std::memcpy(samples + start, in, sizeof(float) * static_cast<size_t>(first));
        std::memcpy(samples, in + first, sizeof(float) * static_cast<size_t>(count - first));
    } else {
        std::memset(samples + start, 0, sizeof(float) * static_cast<size_t>(first));
        std::memset(samples, 0, sizeof(float) * static_cast<size_t>(count - first));
    }
    if (count > 0)
        ring.m_writePosition = (position + count) & mask;
}

// The count samples that end delay samples before the newest one, the block having been written
// already: delay + count must not exceed the ring's size.
void ReadRing(const Core::TCircularBuffer<float>& ring, int delay, float* out, int count)
{
    if (count <= 0)
        return;
    // In a ring of 8 with the newest sample at 1, delay 2 and count 3 give -3, which the mask
    // wraps to 5. Indices 5 to 7 are read, and 7 is two samples before the newest.
    const int start = (ring.m_writePosition - count + 1 - delay) & ring.m_mask;
    const int first = std::min(count, ring.m_size - start);
    std::memcpy(out, ring.m_samples + start, sizeof(float) * static_cast<size_t>(first));
    std::memcpy(out + first, ring.m_samples, sizeof(float) * static_cast<size_t>(count - first));
}

} // namespace

// CStreamMap

void CStreamMap::Reserve(int count)
{
    // The room never shrinks; a smaller request just cuts the count in use.
    if (count > m_entries.GetSize())
        m_entries.Resize(count, nullptr);
    if (m_count > count)
        m_count = count;
}

// CFilterBypassManagerBase

void CFilterBypassManagerBase::Init(IFilter* filter, double sampleRate, int maxBlockSize)
{
    // Null is accepted: counts and latency become 0, and both process methods return early. A new
    // filter is told the current bypass state at once.
    m_filter = filter;
    if (m_filter)
        m_filter->SetBypass(!m_enabled);
    m_sampleRate = sampleRate;
    m_latency = m_filter ? m_filter->GetLatency() : 0;
    const IIOConfiguration* configuration = m_filter ? m_filter->GetIOConfiguration() : nullptr;
    const int in = configuration ? configuration->GetInputs().GetCount() : 0;
    const int out = configuration ? configuration->GetOutputs().GetCount() : 0;
    const int most = std::max(in, out);
    m_maxBlockSize = std::max(maxBlockSize, 0);
    m_inputs = in;
    m_outputs = out;
    m_dryMapped = in;
    m_dryInMain = in;
    m_dryOutMain = 0;
    if (configuration) {
        const Containers::IVector<IBusInfo>& inBusses = configuration->GetInputBusses();
        const Containers::IVector<IBusInfo>& outBusses = configuration->GetOutputBusses();
        m_dryInMain = MainChannels(inBusses, in);
        m_dryOutMain = MainChannels(outBusses, out);
        // Channels beyond a declared main bus stay out of the dry signal: with 4 inputs and first
        // busses of 2 channels on both sides, the mapping drops from 4 to 2.
        if (inBusses.GetCount() > 0)
            m_dryMapped = std::min(m_dryMapped, m_dryInMain);
        if (outBusses.GetCount() > 0)
            m_dryMapped = std::min(m_dryMapped, m_dryOutMain);
    }
    m_ringsStale = false;

    // The larger of the two counts, because during a fade the filter reads and writes the same
    // work buffers.
    m_workBuffers.Resize(most);
    m_delayed.Resize(in);
    m_dryMap.Reserve(most);
    m_delayLines.Resize(in);
    // A block is written before it is read, so the ring holds the latency and a block; one block
    // more lets the latency grow that much between two Inits without a reallocation.
    const long long wanted = static_cast<long long>(std::max(m_latency, 0)) + 2LL * std::max(m_maxBlockSize, 1);
    // Latency 100 and blocks of 512 ask for 100 + 1024 = 1124 samples. The sum is made in 64 bits
    // and capped before it is narrowed to int.
    const int ringSize = static_cast<int>(std::min<long long>(wanted, 1 << 30));
    for (int c = 0; c < in; ++c) {
        Core::TCircularBuffer<float>& ring = m_delayLines[c];
        ring.SetCount(ringSize);
        ring.Fill(0.0f);
        ring.m_writePosition = 0;
    }
    for (int c = 0; c < most; ++c) {
        m_workBuffers[c].SetLength(m_maxBlockSize);
        ClearStream(m_workBuffers[c]);
    }
    for (int c = 0; c < in; ++c) {
        m_delayed[c].SetLength(m_maxBlockSize);
        ClearStream(m_delayed[c]);
    }
    // Depends on the sample rate and latency stored above. What follows ends any running fade and
    // puts the position at the end that matches m_enabled.
    UpdateMixStep();
    m_steady = 1;
    m_hadAudio = false;
    m_filterRan = false;
    m_mixPosition = m_enabled ? 1.0f : 0.0f;
}

int CFilterBypassManagerBase::GetLatencyCapacity() const
{
    // One slot must remain for the sample being written, so the delay stays below the ring size.
    // Without inputs no ring sets a limit.
    return m_delayLines.GetSize() > 0 ? m_delayLines[0].GetCount() - 1 : INT_MAX;
}

void CFilterBypassManagerBase::SetFadeTime(double milliseconds)
{
    m_fadeTime = milliseconds;
    UpdateMixStep();
}

void CFilterBypassManagerBase::UpdateMixStep()
{
    if (m_sampleRate > 0.0 && m_fadeTime > 0.0) {
        // 999.9999525: 1 / 0.001 as single precision holds it.
        float step = static_cast<float>(999.9999525 / (m_sampleRate * m_fadeTime));
        // 10 ms at 48000 Hz give about 1/480 per sample, a fade of 480 samples. A latency of 960
        // lowers the step to 1/960, so the fade lasts at least as long as the filter's output
        // lags.
        if (m_latency > 0)
            step = std::min(step, 1.0f / static_cast<float>(m_latency));
        m_mixStep = step;
    } else {
        // A fade with step 0 could not end, so a running one is dropped and later switches take
        // effect with the next block.
        m_steady = 1;
        m_mixStep = 0.0f;
    }
    // Positive moves towards the processed signal, negative towards the dry one; SetBypass keeps
    // this by negating the step at each change.
    if (!m_enabled)
        m_mixStep = -m_mixStep;
}

void CFilterBypassManagerBase::SetBypass(bool bypassed)
{
    if (m_filter)
        m_filter->SetBypass(bypassed);
    if (!bypassed == m_enabled)
        return;
    m_enabled = !bypassed;
    m_mixStep = -m_mixStep;
    // Without a step, or before Process has seen samples, the switch is immediate. In a running
    // fade the new sign alone turns it round where it stands; restarting from an end would jump,
    // say from 0.3 to 1.
    if (m_mixStep == 0.0f || m_steady == 0 || !m_hadAudio)
        return;
    m_steady = 0;
    const float magnitude = m_mixStep < 0.0f ? -m_mixStep : m_mixStep;
    // Set afresh, because an immediate switch leaves the old position in place.
    m_mixPosition = m_enabled ? 0.0f : 1.0f;
    m_mixStep = m_enabled ? magnitude : -magnitude;
}

bool CFilterBypassManagerBase::Prepare(const FilterProcessData& data, bool silent, FilterProcessData& copy)
{
    // A filter that handles bypass itself gets the block unchanged: no ring is fed and no fade
    // advances.
    if (m_filter->HandlesBypass(data)) {
        if (silent)
            m_filterRan = m_filter->ProcessSilence(data);
        else
            m_filter->Process(data);
        return false;
    }
    m_additive = m_filter->AddsOutputToDry();
    const int latency = m_filter->GetLatency();
    if (latency != m_latency) {
        m_latency = latency;
        UpdateMixStep();
    }
    copy = data;
    // m_enabled changes when a fade begins, so events go straight through from its first block.
    // The filter then sees no events, and what it sends is dropped instead of mixing with those
    // passed on.
    if (data.midiOutput && !m_enabled) {
        if (data.midiInput && data.midiInput->GetCount() > 0)
            data.midiOutput->SendEvents(*data.midiInput);
        copy.midiInput = &m_noEvents;
        copy.midiOutput = &m_dummyTarget;
    }
    return true;
}

const IConstAudioStreams& CFilterBypassManagerBase::PrepareDry(const IConstAudioStreams& source, int count,
                                                               bool produce)
{
    const int channels = m_delayLines.GetSize();
    // At latency 0 a fade reads back just what its own block wrote, so the history can be skipped.
    // The steady caller does not use the empty map.
    if (!produce && m_latency == 0) {
        m_ringsStale = true;
        m_dryMap.SetCount(0);
        return m_dryMap;
    }
    // After a gap the rings hold samples from an earlier time, which would sound as dry signal. A
    // fade at latency 0 leaves the flag set, since it reads no old samples.
    if (m_ringsStale && m_latency != 0) {
        m_ringsStale = false;
        for (int c = 0; c < channels; ++c)
            m_delayLines[c].Fill(0.0f);
    }
    for (int c = 0; c < channels; ++c) {
        const IAudioStream* input = c < source.GetCount() ? source.GetItem(c) : nullptr;
        Core::TCircularBuffer<float>& ring = m_delayLines[c];
        const float* in = input ? input->GetSamples() : nullptr;
        const std::ptrdiff_t stride = input ? input->GetStride() : 0;
        // A constant zero is passed as null, so that WriteRing clears in runs instead of sample by
        // sample.
        if (in && stride == 0 && in[0] == 0.0f)
            in = nullptr;
        if (!produce) {
            WriteRing(ring, in, stride, count);
            continue;
        }
        CDynamicAudioStream& delayed = m_delayed[c];
        delayed.SetLength(count);
        float* out = delayed.GetSamples();
        const int delay = std::clamp(m_latency, 0, ring.m_size - 1);
        // A block longer than the room beside the delay goes in pieces.
        const int piece = ring.m_size - delay;
        for (int done = 0; done < count; done += piece) {
            const int n = std::min(piece, count - done);
            WriteRing(ring, in ? in + done * stride : nullptr, stride, n);
            ReadRing(ring, delay, out + done, n);
        }
    }
    if (!produce) {
        m_dryMap.SetCount(0);
        return m_dryMap;
    }

    // Init read the mapping with the rings: channels is the input count it saw.
    int mapped = std::min(channels, m_dryMapped);
    const int inMain = m_dryInMain;
    const int outMain = m_dryOutMain;
    // A single main input spreads over several main outputs: with 1 in and 2 out, both entries
    // point to the same delayed stream.
    if (inMain == 1 && outMain > 1 && channels > 0) {
        const int entries = std::min(outMain, std::max(channels, m_workBuffers.GetStorage().GetCapacity()));
        m_dryMap.Reserve(entries);
        m_dryMap.SetCount(entries);
        for (int i = 0; i < entries; ++i)
            m_dryMap.SetEntry(i, &m_delayed[0]);
        return m_dryMap;
    }
    if (mapped == channels)
        return m_delayed;
    mapped = std::max(mapped, 0);
    m_dryMap.Reserve(mapped);
    m_dryMap.SetCount(mapped);
    for (int i = 0; i < mapped; ++i)
        m_dryMap.SetEntry(i, &m_delayed[i]);
    return m_dryMap;
}

void CFilterBypassManagerBase::SetWorkBuffers(int count, int length, bool clear)
{
    m_workBuffers.Resize(count);
    for (int c = 0; c < count; ++c) {
        CDynamicAudioStream& buffer = m_workBuffers[c];
        buffer.SetLength(length);
        if (clear)
            ClearStream(buffer);
    }
}

bool CFilterBypassManagerBase::MixFade(const IConstAudioStreams& dry, IAudioStreams& outputs, int count)
{
    const int channels = outputs.GetCount();
    const float step = m_mixStep;
    float p = m_mixPosition;
    for (int c = 0; c < channels; ++c) {
        // Each channel restarts from the stored position, so that all follow the same ramp.
        p = m_mixPosition;
        const IAudioStream* dryStream = c < dry.GetCount() ? dry.GetItem(c) : nullptr;
        const IAudioStream* workStream = c < m_workBuffers.GetCount() ? m_workBuffers.GetItem(c) : nullptr;
        const float* d = dryStream ? dryStream->GetSamples() : nullptr;
        const float* w = workStream ? workStream->GetSamples() : nullptr;
        const std::ptrdiff_t ds = d ? dryStream->GetStride() : 0;
        const std::ptrdiff_t ws = w ? workStream->GetStride() : 0;
        IAudioStream& output = *outputs.GetItem(c);
        const std::ptrdiff_t os = output.GetStride();
        float* o = output.GetSamples();
        if (!o)
            continue;
        for (int i = 0; i < count; ++i) {
            const float processed = w ? w[i * ws] : 0.0f;
            const float direct = d ? d[i * ds] : 0.0f;
            // Process has already faded the filter's input by about p, so a filter without latency
            // that passes its input x returns p * x. Weighted by p again that is p * p * x, and
            // the dry part fills up the rest: at p = 0.5, 0.25 + 0.75 = 1.
            o[i * os] = FlushDenormal(p * processed + (1.0f - p * p) * direct);
            p = ClampUnit(p + step);
        }
    }
    if (channels > 0) {
        m_mixPosition = p;
    } else {
        // Nothing to write, but the fade must still come to its end.
        m_mixPosition = ClampUnit(m_mixPosition + step * static_cast<float>(count));
    }
    return m_mixPosition > 0.0f && m_mixPosition < 1.0f;
}

void CFilterBypassManagerBase::FadeOutputs(const IConstAudioStreams& dry, const IConstAudioStreams& silent,
                                           IAudioStreams& outputs, int count, bool additive)
{
    if (!additive) {
        MixFade(dry, outputs, count);
    } else {
        // The dry signal gets weight 1 - p, the complement of the fade on the filter's input. The
        // work buffers are then added at full level, so p is not applied to them a second time.
        if (outputs.GetCount() > 0)
            CrossfadeStreams(dry, silent, outputs, count, m_mixPosition, m_mixStep);
        else
            m_mixPosition = ClampUnit(m_mixPosition + m_mixStep * static_cast<float>(count));
        MixStreamsRepeatLast(m_workBuffers, outputs, count);
    }
    if (m_mixPosition <= 0.0f || m_mixPosition >= 1.0f)
        m_steady = 1;
}

void CFilterBypassManagerBase::Process(const FilterProcessData& data)
{
    // Blocks given to ProcessSilence do not count here: after silence alone, SetBypass switches
    // without a fade.
    m_hadAudio = m_hadAudio || data.samplesCount != 0;
    if (!m_filter)
        return;
    m_filterRan = true;
    FilterProcessData copy;
    if (!Prepare(data, false, copy))
        return;
    const int n = data.samplesCount;
    const int in = m_inputs;
    const int out = m_outputs;
    CEmptyStreams silent(in, n);
    const bool steadyEnabled = m_steady != 0 && m_enabled;
    const IConstAudioStreams& source = data.inputs ? *data.inputs : static_cast<const IConstAudioStreams&>(silent);
    // Must come before the filter runs or outputs are written, as those may share buffers with the
    // inputs. A steady filter feeds the rings too, so that a later bypass starts with real past
    // samples.
    const IConstAudioStreams& dry = PrepareDry(source, n, !steadyEnabled);

    if (steadyEnabled) {
        m_filter->Process(copy);
        return;
    }
    if (m_steady != 0) {
        SetWorkBuffers(out, n, false);
        FilterProcessData second = copy;
        second.inputs = nullptr;
        second.outputs = &m_workBuffers;
        m_filterRan = m_filter->ProcessSilence(second);
        if (data.outputs) {
            CopyStreams(dry, *data.outputs, n);
            if (m_additive)
                MixStreamsRepeatLast(m_workBuffers, *data.outputs, n);
        }
        return;
    }
    SetWorkBuffers(std::max(in, out), n, true);
    // A local copy: FadeOutputs has to start from the same m_mixPosition and is the one to advance
    // it. Passing the member here would move the fade twice per block.
    float position = m_mixPosition;
    CrossfadeStreams(silent, source, m_workBuffers, n, position, m_mixStep);
    FilterProcessData faded = copy;
    faded.inputs = &m_workBuffers;
    faded.outputs = &m_workBuffers;
    m_filter->Process(faded);
    if (data.outputs) {
        FadeOutputs(dry, silent, *data.outputs, n, m_additive);
    } else {
        // Without outputs the fade still has to advance, or m_steady would stay 0.
        CEmptyStreams none(0, n);
        FadeOutputs(dry, silent, none, n, m_additive);
    }
}

bool CFilterBypassManagerBase::ProcessSilence(const FilterProcessData& data)
{
    if (!m_filter)
        return m_filterRan;
    FilterProcessData copy;
    if (!Prepare(data, true, copy))
        return m_filterRan;
    const int n = data.samplesCount;
    const int in = m_inputs;
    const int out = m_outputs;
    CEmptyStreams silent(in, n);
    const bool steadyEnabled = m_steady != 0 && m_enabled;
    // Zeros go through the rings, so the last samples of earlier input still come out after the
    // latency.
    const IConstAudioStreams& dry = PrepareDry(silent, n, !steadyEnabled);

    if (steadyEnabled) {
        m_filterRan = m_filter->ProcessSilence(copy);
        return m_filterRan;
    }
    SetWorkBuffers(out, n, false);
    FilterProcessData second = copy;
    second.outputs = &m_workBuffers;
    m_filterRan = m_filter->ProcessSilence(second);
    if (m_steady != 0) {
        if (data.outputs) {
            CopyStreams(dry, *data.outputs, n);
            if (m_additive)
                MixStreamsRepeatLast(m_workBuffers, *data.outputs, n);
        }
    } else if (data.outputs) {
        // The filter's input needed no fade in this block, since it is silence; the output side
        // fades as in Process.
        FadeOutputs(dry, silent, *data.outputs, n, m_additive);
    } else {
        CEmptyStreams none(0, n);
        FadeOutputs(dry, silent, none, n, m_additive);
    }
    return m_filterRan;
}

} // namespace Corvel::Audio::DSP
