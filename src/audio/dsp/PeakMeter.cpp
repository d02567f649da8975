/*
 * Measures peak levels per channel in two stages: an envelope with attack, hold and release
 * follows the rectified samples, and a second level holds the envelope's peaks and then decays
 * towards it. UpdateInputParams turns times into sample counts and per-sample factors, so it needs
 * a sample rate before it has any effect. ProcessBlock runs the stages and publishes the results,
 * together with a clip flag and a running maximum, into per-channel records. UpdateOutputData
 * reads those records and fills four values per channel, with the levels in decibels.
 */
#include "audio/dsp/PeakMeter.h"

#include "audio/dsp/FilterProperties.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace Corvel::Audio::DSP {

// The factor is 10 to the power of minus decadesPerSample, so a level loses 20 dB every
// samplesPerDecade samples. At 15 dB/s and 48000 Hz this is 0.000015625 decades per sample, or
// about 64000 samples per decade. A speed of 0 gives factor 1, which holds the level without any
// decay.
void SetupHoldDecay(HoldDecaySettings& settings, int holdSamples, double decadesPerSample)
{
    settings.holdLength = holdSamples;
    settings.samplesPerDecade = decadesPerSample != 0.0 ? static_cast<int>(1.0 / decadesPerSample) : 0;
    settings.decayFactor = decadesPerSample != 0.0 ? std::exp(-std::log(10.0) * decadesPerSample) : 1.0;
    settings.attackFactor = 0.0;
}

} // namespace Corvel::Audio::DSP

namespace Corvel::Audio::DSP::Filters {

namespace {

// The levels the output step reads while blocks may be metering: each one whole (relaxed atomic
// access), no lock on either side.
template <class T>
void PublishLevel(T& field, T value)
{
    // Relaxed access keeps each value whole but sets no order between fields: a reader may see a
    // new envelope beside the previous held level.
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

template <class T>
T ReadLevel(T& field)
{
    return std::atomic_ref<T>(field).load(std::memory_order_relaxed);
}

using DataModel::Objects::CEnumToText;
using DataModel::Objects::CParamInfo;
using DataModel::Objects::CParamValueToText;

// Magnitudes below 2^-1021 (exponent field 0 or 1) become 0.
inline double Flush(double v)
{
    // The mask covers every exponent bit but the lowest, so exponent fields 0 and 1 both test as
    // zero, and the sign does not matter.
    return (std::bit_cast<std::uint64_t>(v) & 0x7fe0000000000000ull) == 0 ? 0.0 : v;
}

// The integer part of a double, saturated to int.
int ToInt(double v)
{
    // Only NaN differs from itself. It and the out-of-range values must be caught before the cast,
    // because converting them to int is undefined behaviour.
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int>(v);
}

CParamInfo MakeTimingParam(const char* name, double max, double defaultValue, const char* unit)
{
    return CParamInfo(DataModel::kParamTypeReal, 0.0, max, defaultValue, name, unit, nullptr,
                      new CParamValueToText("%.0f", false, "{value}"));
}

const CParamInfo* GetInputDescriptors()
{
    // Built once, on the first call, and shared by all meters. UpdateInputParams fetches values by
    // the kPeakMeter indices, so the order here has to agree with those constants.
    static const CParamInfo descriptors[kPeakMeterParamsCount] = {
        MakeTimingParam("Attack", 1000.0, 0.0, "ms"),
        MakeTimingParam("Hold", 500.0, 0.0, "ms"),
        MakeTimingParam("Release", 3000.0, 400.0, "ms"),
        MakeTimingParam("Meter Hold", 3000.0, 1500.0, "ms"),
        MakeTimingParam("Hold Reset Speed", 60.0, 15.0, "dB/s"),
        CParamInfo(DataModel::kParamTypeTrigger, 0.0, 1.0, 0.0, "Clip Reset", nullptr,
                   "Resets the Clip Memory when value changes"),
        CParamInfo(DataModel::kParamTypeTrigger, 0.0, 1.0, 0.0, "Max Peak Reset", nullptr,
                   "Resets the Max Value Memory when value changes"),
    };
    return descriptors;
}

double ToDecibels(double v, double minLevel)
{
    // Zero is caught first because its logarithm is minus infinity. A level of 0.5 gives about -6
    // dB, and anything quieter than minLevel is raised to it.
    return v > 0.0 ? std::max(20.0 * std::log10(v), minLevel) : minLevel;
}

} // namespace

// A negative channel count is treated as 0 throughout. The silence threshold is minLevel as a
// linear amplitude: -60 dB becomes 10 to the power of -3, or 0.001.
CPeakMeter::CPeakMeter(const PeakMeterSettings& settings)
    : m_processInfo(std::max(settings.channelsCount, 0), 0),
      m_peaks(std::max(settings.channelsCount, 0)),
      m_holds(std::max(settings.channelsCount, 0)),
      m_minLevel(settings.minLevel),
      m_maxLevel(settings.maxLevel),
      m_maxPeakLevel(settings.maxPeakLevel),
      m_meterOnlyWithHostFlag(settings.meterOnlyWithHostFlag),
      m_silenceThreshold(std::pow(10.0, settings.minLevel * 0.05)),
      m_outputValues(4 * std::max(settings.channelsCount, 0))
{
    const CParamInfo* inputs = GetInputDescriptors();
    m_inputParams.Resize(kPeakMeterParamsCount);
    for (int i = 0; i < kPeakMeterParamsCount; ++i)
        m_inputParams[i] = inputs[i];

    const int channels = std::max(settings.channelsCount, 0);
    // Only one of the two lists is filled. The value getters test which list has entries to decide
    // whether this meter's values are public or private.
    CParamInfos& outputs = settings.privateOutputs ? m_privateOutputParams : m_outputParams;
    outputs.Resize(4 * channels);
    static const char* const names[4] = {"Peak", "Peak Hold", "Peak Max", "Clipped"};
    for (int c = 0; c < channels; ++c) {
        for (int k = 0; k < 4; ++k) {
            char name[48];
            if (channels == 1)
                std::snprintf(name, sizeof(name), "%s", names[k]);
            else
                std::snprintf(name, sizeof(name), "%s(%d)", names[k], c + 1);
            if (k == 3) {
                // Index 4 * c + k is the layout UpdateOutputData writes its values in, so both
                // must change together. The maximum of the second channel, named "Peak Max(2)", is
                // at 4 * 1 + 2 = 6.
                outputs[4 * c + k] = CParamInfo(DataModel::kParamTypeBoolean, 0.0, 1.0, 0.0, name, nullptr, nullptr,
                                                new CEnumToText("No Clip;Clip", 0));
            } else {
                const double max = k == 2 ? m_maxPeakLevel : m_maxLevel;
                outputs[4 * c + k] = CParamInfo(DataModel::kParamTypeReal, m_minLevel, max, m_minLevel, name, "dB",
                                                nullptr, new CParamValueToText("%+.1f", false, "{value}"));
            }
        }
    }
}

const IConstFilterProductInfo& CPeakMeter::GetProductInfo() const
{
    static const CFilterProductInfo info("Ostrel Audio", "Peak Meter", "1.0", "Copyright (c) Ostrel Audio",
                                         "Peak Level Meter", kFilterCategoryUndefined, "");
    return info;
}

void CPeakMeter::UpdateInputParams(const Containers::IConstValueVector<double>& values)
{
    // Without a sample rate, or with too few values, the earlier settings stay in force and the
    // reset triggers are not looked at.
    const double sr = m_sampleRate;
    if (sr == 0.0 || values.GetCount() < kPeakMeterParamsCount)
        return;
    const double attackSamples = values.GetValue(kPeakMeterAttack) * sr * 0.001;
    const int holdSamples = ToInt(values.GetValue(kPeakMeterHold) * sr * 0.001 + 0.5);
    const double releaseSamples = values.GetValue(kPeakMeterRelease) * sr * 0.001;
    const double ln10 = std::log(10.0);

    m_holdLength = holdSamples;
    m_releaseLength = ToInt(releaseSamples);
    // The distance to the input shrinks to a tenth over the release time. With 400 ms at 48000 Hz,
    // a level of 1.0 followed by silence is down to 0.1 after 19200 samples. A time of 0 gives
    // coefficient 0, so the envelope takes the input value at once; the attack works the same way.
    m_releaseCoefficient = releaseSamples != 0.0 ? std::exp(-ln10 / releaseSamples) : 0.0;
    m_attackCoefficient = attackSamples != 0.0 ? std::exp(-ln10 / attackSamples) : 0.0;

    // Twenty decibels are one decade of amplitude, hence the 0.05, and dividing by the rate turns
    // per second into per sample.
    const double decadesPerSample = values.GetValue(kPeakMeterHoldResetSpeed) * 0.05 / sr;
    SetupHoldDecay(m_holdDecay, ToInt(values.GetValue(kPeakMeterMeterHold) * sr * 0.001), decadesPerSample);

    const bool clipReset = values.GetValue(kPeakMeterClipReset) > 0.5;
    // A change in either direction resets, from 0 to 1 and from 1 to 0 alike. A value that stays
    // at 1 resets only once, so new clips can register while it is held.
    if (clipReset != m_clipResetState) {
        m_clipResetState = clipReset;
        for (int c = 0; c < m_peaks.GetSize(); ++c)
            PublishLevel(m_peaks[c].clipped, false);
    }
    const bool maxReset = values.GetValue(kPeakMeterMaxPeakReset) > 0.5;
    if (maxReset != m_maxPeakResetState) {
        m_maxPeakResetState = maxReset;
        for (int c = 0; c < m_peaks.GetSize(); ++c)
            PublishLevel(m_peaks[c].maximum, 0.0);
    }
}

// Clears the moving levels and their counters so that metering restarts from silence. The clip
// flag and the running maximum are memories for the user and stay as they are.
void CPeakMeter::OnReset()
{
    for (int c = 0; c < m_peaks.GetSize(); ++c) {
        PublishLevel(m_peaks[c].envelope, 0.0);
        m_peaks[c].holdCounter = 0;
        PublishLevel(m_holds[c].value, 0.0);
        m_holds[c].holdCounter = 0;
    }
}

void CPeakMeter::ProcessBlock(const FilterProcessData& data)
{
    if (!data.inputs || !data.outputs || data.inputs->GetCount() < m_inputChannelsCount)
        return;
    // The start properties apply to the whole block, since the end properties are set only after
    // metering. Nothing is interpolated between them.
    if (data.propertiesVariations)
        SetProperties(data.propertiesVariations->GetStartProperties());
    // Limits the loop to channels that have a record, in case there are more inputs than the meter
    // was built for.
    const int channels = std::min(m_inputChannelsCount, m_peaks.GetSize());
    // With the host flag at 0 the two moving levels drop to zero without decay, while the clip
    // flag and the maximum remain.
    if (m_meterOnlyWithHostFlag && data.hostFlag == 0) {
        for (int c = 0; c < channels; ++c) {
            PublishLevel(m_peaks[c].envelope, 0.0);
            PublishLevel(m_holds[c].value, 0.0);
        }
        m_levelsCleared = true;
    } else {
        m_levelsCleared = false;
        for (int c = 0; c < channels; ++c)
            MeterChannel(c, *data.inputs->GetItem(c), data.samplesCount, m_silenceThreshold);
    }
    if (data.propertiesVariations)
        SetProperties(data.propertiesVariations->GetEndProperties());
}

void CPeakMeter::MeterChannel(int channel, const IAudioStream& stream, int count, double threshold)
{
    PeakChannel& peak = m_peaks[channel];
    HoldChannel& hold = m_holds[channel];
    // A silent stream can be skipped only once both levels have fallen to the threshold; until
    // then the loop has to run so that release and decay can finish. What remains is at or below
    // minLevel and is shown as minLevel.
    if (stream.IsSilent() && peak.envelope <= threshold && hold.value <= threshold)
        return;
    const float* samples = stream.GetSamples();
    if (!samples)
        return;
    const std::ptrdiff_t stride = stream.GetStride();
    // Locals, so that the loop keeps its state in registers.
    int holdCounter = peak.holdCounter;
    double envelope = peak.envelope;
    bool clipped = peak.clipped;
    double maximum = peak.maximum;
    int heldCounter = hold.holdCounter;
    double held = hold.value;
    const double attack = m_attackCoefficient;
    const double release = m_releaseCoefficient;
    const int holdLength = m_holdLength;
    const double decay = m_holdDecay.decayFactor;
    const int heldLength = m_holdDecay.holdLength;
    for (int i = 0; i < count; ++i) {
        // Samples of one channel lie stride elements apart. Taking the magnitude makes negative
        // peaks count like positive ones.
        const double x = std::fabs(static_cast<double>(samples[i * stride]));
        // A rise restarts the hold, the hold freezes the envelope for holdLength samples, and then
        // the release runs. With no attack time, a hold of 2 and a release coefficient of 0.5, the
        // inputs 1, 0, 0, 0, 0 give 1, 1, 1, 0.5, 0.25.
        if (x > envelope) {
            holdCounter = 0;
            envelope = x + (envelope - x) * attack;
        } else if (holdCounter < holdLength) {
            ++holdCounter;
        } else {
            envelope = x + (envelope - x) * release;
        }
        // Tested on the sample and not on the envelope, because a slow attack could keep the
        // envelope below 1.0 during a short overshoot. Exactly 1.0 does not count as a clip.
        clipped = clipped || x > 1.0;
        // Release towards silence shrinks the value by a factor each time, which would end in
        // subnormal numbers that many processors handle slowly.
        envelope = Flush(envelope);
        // The maximum follows the envelope, so a long attack time also lowers the maximum recorded
        // for short peaks.
        if (envelope > maximum)
            maximum = envelope;
        const double y = std::fabs(envelope);
        // The second stage takes the envelope as its input and rises without any attack. Its decay
        // heads for the present envelope and not for zero, so the held level does not drop below
        // the envelope.
        if (y > held) {
            heldCounter = 0;
            held = y;
        } else if (heldCounter < heldLength) {
            ++heldCounter;
        } else {
            held = y + (held - y) * decay;
        }
        held = Flush(held);
    }
    // The counters are stored plainly because the output step does not read them; the levels it
    // does read are published.
    peak.holdCounter = holdCounter;
    PublishLevel(peak.envelope, envelope);
    PublishLevel(peak.clipped, clipped);
    PublishLevel(peak.maximum, maximum);
    hold.holdCounter = heldCounter;
    PublishLevel(hold.value, held);
}

void CPeakMeter::UpdateOutputData()
{
    const int channels = std::min(m_peaks.GetSize(), m_outputValues.GetCount() / 4);
    for (int c = 0; c < channels; ++c) {
        PeakChannel& peak = m_peaks[c];
        const double envelope = ReadLevel(peak.envelope);
        const double held = ReadLevel(m_holds[c].value);
        const double maximum = ReadLevel(peak.maximum);
        // The order is peak, held peak, maximum, clip flag. The maximum has its own upper limit,
        // so it can show overshoots that the other two cut off at m_maxLevel when m_maxPeakLevel
        // is higher.
        m_outputValues.SetValue(4 * c, std::max(std::min(ToDecibels(envelope, m_minLevel), m_maxLevel), m_minLevel));
        m_outputValues.SetValue(4 * c + 1, std::max(std::min(ToDecibels(held, m_minLevel), m_maxLevel), m_minLevel));
        m_outputValues.SetValue(4 * c + 2,
                                std::max(std::min(ToDecibels(maximum, m_minLevel), m_maxPeakLevel), m_minLevel));
        m_outputValues.SetValue(4 * c + 3, ReadLevel(peak.clipped) ? 1.0 : 0.0);
    }
}

const Containers::IConstValueVector<double>& CPeakMeter::GetOutputParamsValues() const
{
    // An empty public list means that the outputs were set up as private or that there are no
    // channels, and the base class then answers.
    if (m_outputParams.GetCount() > 0)
        return m_outputValues;
    return CBaseCoreDSPFilter::GetOutputParamsValues();
}

const Containers::IConstValueVector<double>& CPeakMeter::GetPrivateOutputParamsValues() const
{
    if (m_privateOutputParams.GetCount() > 0)
        return m_outputValues;
    return CBaseCoreDSPFilter::GetPrivateOutputParamsValues();
}

// Adds hold time and fall time for each stage and takes the longer sum, capped at ten seconds. For
// a 60 dB range, 64000 samples per decade and a hold of 72000, the second stage needs 3 * 64000 +
// 72000 = 264000 samples, below the cap of 480000 at 48000 Hz.
std::int32_t CPeakMeter::GetTailSize() const
{
    const double range = std::fabs(m_maxLevel - m_minLevel);
    long long holdTail = m_holdDecay.holdLength;
    if (m_holdDecay.samplesPerDecade != 0)
        holdTail += ToInt(range * 0.05 * m_holdDecay.samplesPerDecade);
    long long peakTail = m_holdLength;
    // The release is counted over 10 dB more than the display range. With a 60 dB range and a
    // release of 19200 samples this is 3.5 * 19200 = 67200.
    if (m_releaseLength != 0)
        peakTail += ToInt(std::fabs(m_maxLevel - m_minLevel + 10.0) * 0.05 * m_releaseLength);
    const long long limit = ToInt(m_sampleRate * 10.0);
    return static_cast<std::int32_t>(std::min(std::max(holdTail, peakTail), limit));
}

} // namespace Corvel::Audio::DSP::Filters
