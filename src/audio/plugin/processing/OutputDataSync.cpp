#include "audio/plugin/processing/OutputDataSync.h"

#include <cmath>
#include <limits>

namespace Corvel::Audio::DSP {

namespace {

// Samples per update, range-checked before the conversion (NaN, infinite and huge give 0 or the
// largest count).
int PeriodOf(double sampleRate, double refreshRate)
{
    if (refreshRate == 0.0 || !(refreshRate == refreshRate))
        return 0;
    const double period = sampleRate / refreshRate;
    if (!(period > 0.0))
        return 0;
    if (period >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(period);
}

} // namespace

void COutputDataSync::SetRefreshRate(double rate)
{
    m_refreshRate = rate;
    m_period = PeriodOf(m_sampleRate, rate);
}

void COutputDataSync::SetSampleRate(double sampleRate)
{
    m_sampleRate = sampleRate;
    m_period = PeriodOf(sampleRate, m_refreshRate);
    m_counter = m_period;
}

void COutputDataSync::Advance(int samples)
{
    // Saturates instead of wrapping after a long silence of updates.
    if (samples > 0 && m_counter > std::numeric_limits<int>::max() - samples)
        m_counter = std::numeric_limits<int>::max();
    else
        m_counter += samples;
}

} // namespace Corvel::Audio::DSP
