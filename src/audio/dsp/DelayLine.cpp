/*
 * Delays each channel through its own power-of-two ring, whose write position marks the newest
 * sample. Setup sizes the rings and SetDelay chooses how far back to read. Record and
 * ProcessBypassed advance the same rings, so a switch from one to the other continues with the
 * samples already stored. Without inputs, ProcessBypassed feeds zeros to let the stored signal run
 * out.
 */
#include "audio/dsp/DelayLine.h"

#include <algorithm>

namespace Corvel::Audio::DSP {

namespace {

// Negative delays become 0. The upper limit of 4194304 is itself a power of two, so a ring never
// exceeds that many floats, 16 MiB per line.
int LimitDelay(int delay)
{
    return std::clamp(delay, 0, CBypassDelayLines::kMaxDelay);
}

// Output of d samples ago (d >= 1) for each input sample, through the ring.
void RunDelay(Core::TCircularBuffer<float>& ring, int delay, const float* in, int inStride, float* out,
              int outStride, int count)
{
    float* samples = ring.m_samples;
    const std::int32_t mask = ring.m_mask;
    std::int32_t position = ring.m_writePosition;
    for (int i = 0; i < count; ++i) {
        const float x = in ? in[static_cast<std::ptrdiff_t>(i) * inStride] : 0.0f;
        // The current sample will go to position + 1, so this is delay places before it. With mask
        // 3, position 0 and delay 3 the index is -2 & 3 = 2. Reading before writing lets the delay
        // equal the ring size, where the slot read is the one about to be overwritten.
        const float y = samples[(position - delay + 1) & mask];
        position = (position + 1) & mask;
        samples[position] = x;
        out[static_cast<std::ptrdiff_t>(i) * outStride] = y;
    }
    ring.m_writePosition = position;
}

} // namespace

CBypassDelayLines::CBypassDelayLines(int channels)
{
    if (channels > 0)
        m_lines.Resize(channels);
    // A new ring has unset samples although its flag already says cleared, so it must be zeroed
    // here.
    for (int c = 0; c < m_lines.GetSize(); ++c)
        ClearLine(m_lines[c]);
}

void CBypassDelayLines::ClearLine(DelayLine& line)
{
    line.buffer.Fill(0.0f);
    line.buffer.m_writePosition = 0;
    line.cleared = true;
}

void CBypassDelayLines::Setup(int maximumDelay, int channels)
{
    if (channels >= 0) {
        const int old = m_lines.GetSize();
        m_lines.Resize(channels);
        for (int c = old; c < channels; ++c)
            ClearLine(m_lines[c]);
    }
    // Set before FitBuffers, which compares against it.
    m_maximumDelay = LimitDelay(maximumDelay);
    FitBuffers(m_maximumDelay);
    Clear();
}

// Rings grow on demand: a maximum of 1000 gives 1024 slots, and a delay of 1025 later gives 2048.
// A changed size leaves unset samples and perhaps a position out of range, hence the clearing; an
// unchanged size keeps the history.
void CBypassDelayLines::FitBuffers(int delay)
{
    for (int c = 0; c < m_lines.GetSize(); ++c) {
        DelayLine& line = m_lines[c];
        if (delay > line.buffer.GetCount() || delay > m_maximumDelay) {
            const int old = line.buffer.GetCount();
            line.buffer.SetCount(delay);
            if (line.buffer.GetCount() != old)
                ClearLine(line);
        }
    }
}

void CBypassDelayLines::Clear()
{
    for (int c = 0; c < m_lines.GetSize(); ++c)
        ClearLine(m_lines[c]);
}

// While the ring keeps its size, only the read distance changes and the stored signal survives.
void CBypassDelayLines::SetDelay(int delay)
{
    delay = LimitDelay(delay);
    for (int c = 0; c < m_lines.GetSize(); ++c)
        m_lines[c].delay = delay;
    FitBuffers(delay);
}

void CBypassDelayLines::Record(const FilterProcessData& block)
{
    if (!block.inputs)
        return;
    const int channels = std::min(m_lines.GetSize(), block.inputs->GetCount());
    for (int c = 0; c < channels; ++c) {
        const IAudioStream& input = *block.inputs->GetItem(c);
        const float* in = input.GetSamples();
        const int stride = input.GetStride();
        Core::TCircularBuffer<float>& ring = m_lines[c].buffer;
        std::int32_t position = ring.m_writePosition;
        for (int i = 0; i < block.samplesCount; ++i) {
            // Advances before writing, as RunDelay does, so both leave the position on the newest
            // sample. Input without samples is stored as zeros to keep time moving.
            position = (position + 1) & ring.m_mask;
            ring.m_samples[position] = in ? in[static_cast<std::ptrdiff_t>(i) * stride] : 0.0f;
        }
        ring.m_writePosition = position;
        m_lines[c].cleared = false;
    }
}

void CBypassDelayLines::ProcessBypassed(const FilterProcessData& block)
{
    if (!block.inputs) {
        ProduceTail(block);
        return;
    }
    if (!block.outputs)
        return;
    const int outputs = block.outputs->GetCount();
    const int channels = std::min({outputs, block.inputs->GetCount(), m_lines.GetSize()});
    for (int c = 0; c < channels; ++c) {
        DelayLine& line = m_lines[c];
        const IAudioStream& input = *block.inputs->GetItem(c);
        IAudioStream& output = *block.outputs->GetItem(c);
        // A delay of 0 cannot go through RunDelay, which would read the oldest slot instead of the
        // current sample.
        if (line.delay >= 1) {
            line.cleared = false;
            const float* in = input.GetSamples();
            const int inStride = input.GetStride();
            float* out = output.GetSamples();
            if (out)
                RunDelay(line.buffer, line.delay, in, inStride, out, output.GetStride(), block.samplesCount);
        } else {
            // Old samples must not resurface if the delay rises later. The flag saves refilling
            // the ring on every block.
            if (!line.cleared)
                ClearLine(line);
            CopyStream(input, output, block.samplesCount);
        }
    }
    // Covers outputs that have a line but no input: with 1 input, 2 lines and 2 outputs, the
    // second output is marked silent.
    for (int c = channels; c < std::min(m_lines.GetSize(), outputs); ++c)
        block.outputs->GetItem(c)->SetSilent(true);
}

// With a delay of 480 and a block of 512, the first 480 outputs are stored samples and the last 32
// are zeros.
void CBypassDelayLines::ProduceTail(const FilterProcessData& block)
{
    if (!block.outputs)
        return;
    const int channels = std::min(m_lines.GetSize(), block.outputs->GetCount());
    for (int c = 0; c < channels; ++c) {
        DelayLine& line = m_lines[c];
        IAudioStream& output = *block.outputs->GetItem(c);
        if (line.delay >= 1) {
            line.cleared = false;
            float* out = output.GetSamples();
            if (out)
                RunDelay(line.buffer, line.delay, nullptr, 0, out, output.GetStride(), block.samplesCount);
        } else {
            if (!line.cleared)
                ClearLine(line);
            SilenceStream(output, block.samplesCount);
        }
    }
}

} // namespace Corvel::Audio::DSP
