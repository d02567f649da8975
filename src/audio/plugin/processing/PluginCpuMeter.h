#pragma once

// The CPU meter part of the plug-in internals: the share of each block's real time that its
// processing took, smoothed, and a peak that holds and then falls back.
//
// Threads: whoever holds the processing lock measures (the audio thread around a block, the
// set-up thread around a set-up); any thread reads the loads. No lock: the loads are atomics and
// the watch belongs to the processing lock's holder.

#include "core/threads/PreciseCPUWatch.h"

#include <atomic>

namespace Corvel::Audio::Plugin {

class CPluginCpuMeter {
public:
    // A meter that is not enabled measures nothing and reads 0.
    explicit CPluginCpuMeter(bool enabled) : m_enabled(enabled) {}

    // Only while a GUI is connected to show the loads.
    void Start(bool guiConnected)
    {
        if (m_enabled && guiConnected)
            m_watch.Start();
    }
    // Stops without measuring (a set-up is no block).
    void Stop()
    {
        if (m_watch.IsRunning())
            m_watch.Stop();
    }
    bool IsEnabled() const { return m_enabled; }
    // Stops and folds the block's load into the loads; only for an enabled meter.
    void EndBlock(int sampleCount, double sampleRate, bool guiConnected);

    double GetLoad() const { return m_load.load(std::memory_order_relaxed); }
    double GetMaxLoad() const { return m_maxLoad.load(std::memory_order_relaxed); }

private:
    const bool m_enabled;
    System::CPreciseCPUWatch m_watch;
    int m_maxLoadHoldCount = 0;
    std::atomic<double> m_maxLoad{0.0};
    std::atomic<double> m_load{0.0};
};

} // namespace Corvel::Audio::Plugin
