#pragma once

// Paces output data by samples: an update is due once period samples (sample rate / refresh
// rate) have been counted since the last reset.

#include "audio/dsp/Filter.h"

namespace Corvel::Audio::DSP {

// No lock: the owner serialises calls (the plug-in's processing lock).
class COutputDataSync : public IOutputDataSync {
public:
    COutputDataSync() = default;

    bool IsUpdateDue() const override { return m_counter >= m_period; }
    void ResetCounter() override { m_counter = 0; }
    // The counter is left alone.
    void SetRefreshRate(double rate) override;
    double GetRefreshRate() const override { return m_refreshRate; }

    // The counter starts full: the next check finds an update due.
    void SetSampleRate(double sampleRate);
    void Advance(int samples);

    int GetPeriod() const { return m_period; }
    int GetCounter() const { return m_counter; }

private:
    int m_counter = 0;
    int m_period = 0;
    double m_refreshRate = 0.0;
    double m_sampleRate = 0.0;
};

} // namespace Corvel::Audio::DSP
