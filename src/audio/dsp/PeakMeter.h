#pragma once

// The built-in peak meter: per channel, the peak level with attack, hold and release, a peak-hold
// indicator, the highest peak since the last reset and a clip indicator. Writes no audio.

#include "audio/dsp/CoreDSPFilter.h"
#include "audio/dsp/ValueVectors.h"
#include "core/containers/Array.h"

namespace Corvel::Audio::DSP {

// Hold, then decay by a constant factor per sample.
struct HoldDecaySettings {
    double decayFactor = 0.0;
    double attackFactor = 0.0;
    int holdLength = 0;
    int samplesPerDecade = 0;
};

// decadesPerSample 0 means no decay.
void SetupHoldDecay(HoldDecaySettings& settings, int holdSamples, double decadesPerSample);

} // namespace Corvel::Audio::DSP

namespace Corvel::Audio::DSP::Filters {

struct PeakMeterSettings {
    int channelsCount = 1;
    double minLevel = -60.0;
    double maxLevel = 0.0;
    double maxPeakLevel = 0.0;
    // The outputs are the private output parameters.
    bool privateOutputs = false;
    // Meter only blocks whose host flag is set.
    bool meterOnlyWithHostFlag = false;
};

// Input parameter indexes.
enum EPeakMeterParam {
    kPeakMeterAttack = 0,
    kPeakMeterHold,
    kPeakMeterRelease,
    kPeakMeterMeterHold,
    kPeakMeterHoldResetSpeed,
    kPeakMeterClipReset,
    kPeakMeterMaxPeakReset,
    kPeakMeterParamsCount
};

// Output values per channel c: 4c peak, 4c + 1 peak hold, 4c + 2 peak max (dB), 4c + 3 clipped.
class CPeakMeter : public CBaseCoreDSPFilter {
public:
    explicit CPeakMeter(const PeakMeterSettings& settings);
    CPeakMeter(const CPeakMeter& other) = default;

    IFilter* Clone() const override { return new CPeakMeter(*this); }
    const IConstFilterProductInfo& GetProductInfo() const override;
    IProcessInfo* GetProcessInfo() const override { return &m_processInfo; }
    std::int32_t GetTailSize() const override;
    std::int32_t GetLatency() const override { return 0; }
    bool HandlesBypass(const FilterProcessData&) const override { return false; }
    void UpdateOutputData() override;
    const Containers::IConstValueVector<double>& GetOutputParamsValues() const override;
    const Containers::IConstValueVector<double>& GetPrivateOutputParamsValues() const override;

    // False while a block with this host flag would only clear levels that a block without the
    // flag cleared already: the caller may skip it. Audio thread.
    bool WantsBlock(int hostFlag) const { return !m_meterOnlyWithHostFlag || hostFlag != 0 || !m_levelsCleared; }

    // Linear state of a channel, for inspection.
    double GetEnvelope(int channel) const { return m_peaks[channel].envelope; }
    double GetHeldValue(int channel) const { return m_holds[channel].value; }
    double GetMaximum(int channel) const { return m_peaks[channel].maximum; }
    bool IsClipped(int channel) const { return m_peaks[channel].clipped; }

protected:
    void UpdateInputParams(const Containers::IConstValueVector<double>& values) override;
    void OnReset() override;
    void ProcessBlock(const FilterProcessData& data) override;
    bool WantsSilence() const override { return false; }
    bool AcceptsMIDIEvents() const override { return false; }

private:
    struct PeakChannel {
        int holdCounter = 0;
        double envelope = 0.0;
        bool clipped = false;
        double maximum = 0.0;
    };
    struct HoldChannel {
        int holdCounter = 0;
        double value = 0.0;
    };

    void MeterChannel(int channel, const IAudioStream& stream, int count, double threshold);

    mutable CProcessInfo m_processInfo;
    double m_releaseCoefficient = 0.0;
    double m_attackCoefficient = 0.0;
    int m_holdLength = 0;
    int m_releaseLength = 0;
    Core::Array<PeakChannel> m_peaks;
    HoldDecaySettings m_holdDecay;
    Core::Array<HoldChannel> m_holds;
    bool m_clipResetState = false;
    bool m_maxPeakResetState = false;
    double m_minLevel;
    double m_maxLevel;
    double m_maxPeakLevel;
    bool m_meterOnlyWithHostFlag;
    // The last block went without the host flag and cleared the levels (audio thread).
    bool m_levelsCleared = false;
    // The level below which a silent channel is left alone.
    double m_silenceThreshold;
    CParamsValues m_outputValues;
};

} // namespace Corvel::Audio::DSP::Filters
