/*
 * Turns the watch reading of one processed block into a share of that block's real time, then
 * folds it into a smoothed load and a held peak. Start must have run before the block and EndBlock
 * after it.
 */
#include "audio/plugin/processing/PluginCpuMeter.h"

#include "audio/plugin/processing/CountFromDouble.h"

#include <cmath>

namespace Corvel::Audio::Plugin {

void CPluginCpuMeter::EndBlock(int sampleCount, double sampleRate, bool guiConnected)
{
    Stop();
    const double frequency = static_cast<double>(m_watch.GetFrequency());
    // The watch is already stopped here, so skipped blocks leave the loads unchanged. Comparing
    // sampleRate with itself catches NaN.
    if (sampleCount <= 0 || !guiConnected || sampleRate == 0.0 || sampleRate != sampleRate || !(frequency > 0.0))
        return;
    const double elapsed = static_cast<double>(m_watch.GetElapsed()) * 1000.0 / frequency * 0.001;
    const double rate = sampleRate / sampleCount;
    const double blockLoad = rate * elapsed;
    // A block's weight falls to a tenth in 1.5 seconds at any block size: 480 samples at 48000 Hz
    // give rate 100 and a factor of 10^(-1/150), about 0.985.
    const double smoothing = std::exp(std::log(10.0) / (-1.5 * rate));
    const double load = m_load.load(std::memory_order_relaxed);
    m_load.store(smoothing * (load - blockLoad) + blockLoad, std::memory_order_relaxed);

    const int hold = ToCount(2.0 * rate);
    const int releaseExponent = ToCount(6.0 * rate);
    const double release = releaseExponent == 0 ? 1.0 : std::pow(10.0, -static_cast<double>(releaseExponent));
    const double magnitude = std::fabs(blockLoad);
    double maxLoad = m_maxLoad.load(std::memory_order_relaxed);
    if (magnitude > maxLoad) {
        m_maxLoadHoldCount = 0;
        maxLoad = magnitude;
    } else if (m_maxLoadHoldCount >= hold) {
        maxLoad = release * (maxLoad - magnitude) + magnitude;
    } else {
        ++m_maxLoadHoldCount;
    }
    if (std::fabs(maxLoad) < std::ldexp(1.0, -1021))
        maxLoad = 0.0;
    m_maxLoad.store(maxLoad, std::memory_order_relaxed);
}

} // namespace Corvel::Audio::Plugin
