#pragma once

// Per-channel delay lines that stand in for a hosted plug-in while it is bypassed, delaying the
// dry signal by the plug-in's latency. While the plug-in runs its input is recorded, so that the
// delayed signal is ready the moment bypass starts.

#include "audio/dsp/CircularBuffer.h"
#include "audio/dsp/Filter.h"
#include "core/containers/Array.h"

namespace Corvel::Audio::DSP {

class CBypassDelayLines {
public:
    // Delays beyond this are limited to it (a plug-in's reported latency is not trusted).
    static constexpr int kMaxDelay = 1 << 22;

    struct DelayLine {
        Core::TCircularBuffer<float> buffer{0};
        int delay = 0;
        // Zeroed and not written since.
        bool cleared = true;
    };

    explicit CBypassDelayLines(int channels = 1);

    // Negative channels keeps the lines as they are.
    void Setup(int maximumDelay, int channels);
    // Called before every block with the plug-in's latency.
    void SetDelay(int delay);
    void Clear();
    // Writes the block's input into the lines without output.
    void Record(const FilterProcessData& block);
    void ProcessBypassed(const FilterProcessData& block);

    int GetChannelsCount() const { return m_lines.GetSize(); }
    int GetMaximumDelay() const { return m_maximumDelay; }
    const DelayLine& GetLine(int channel) const { return m_lines[channel]; }

private:
    void FitBuffers(int delay);
    static void ClearLine(DelayLine& line);
    void ProduceTail(const FilterProcessData& block);

    Core::Array<DelayLine> m_lines;
    int m_maximumDelay = 0;
};

} // namespace Corvel::Audio::DSP
