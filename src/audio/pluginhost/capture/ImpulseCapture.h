#pragma once

// Recording the impulse response of a hosted processor offline: a unit impulse after one second of
// silence, then silent blocks until the output has stayed silent for one second or thirty seconds
// (plus the latency) have passed. The trailing silence is trimmed and identical channels fold into
// one. Runs on whatever thread calls it; another thread may watch the progress and cancel.

#include "audio/dsp/AudioStream.h"

#include <atomic>

namespace Corvel::Audio::Plugin {
class IAudioProcessor;
}

namespace Corvel::Audio::PluginHost {

// What the capturing thread and the thread that watches it share.
class CImpulseCaptureMonitor {
public:
    // 0 to 1: the share of the longest possible capture processed so far.
    float GetProgress() const { return m_progress.load(std::memory_order_relaxed); }
    void SetProgress(float progress) { m_progress.store(progress, std::memory_order_relaxed); }
    // Any thread: the capture stops after the block in progress.
    void Cancel() { m_cancelled.store(true, std::memory_order_release); }
    bool IsCancelled() const { return m_cancelled.load(std::memory_order_acquire); }

private:
    std::atomic<float> m_progress{0.0f};
    std::atomic<bool> m_cancelled{false};
};

enum class EImpulseCaptureResult { kCaptured, kCancelled, kFailed };

// Blocks of this many samples when the caller knows no largest block.
inline constexpr int kDefaultCaptureBlockSize = 4096;
// Output at or below this magnitude counts as silence.
inline constexpr float kCaptureSilenceThreshold = 1e-10f;

// Fills result (emptied first) with the response at sampleRate, in blocks of maxBlockSize samples
// (kDefaultCaptureBlockSize when it is 0 or less): one channel per output of the processor's current
// IO configuration, or exactly one channel (without samples when the processor has no output).
// Processing is started and stopped here. kFailed, with result empty, for a rate that is not a
// positive number up to kMaxCaptureSampleRate or when the buffers cannot be had.
inline constexpr double kMaxCaptureSampleRate = 1536000.0;
EImpulseCaptureResult CaptureImpulseResponse(Plugin::IAudioProcessor& processor, double sampleRate, int maxBlockSize,
                                             CAudioData& result, CImpulseCaptureMonitor* monitor = nullptr);

} // namespace Corvel::Audio::PluginHost
