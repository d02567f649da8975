/*
 * Answers transport queries from the process context the host hands over for a block. The musical,
 * SMPTE and state getters go through Has, which also covers a null context, so the pointer is
 * dereferenced only behind that test. The sample position has no validity bit in the context, so
 * it is guarded by a null check alone.
 */
#include "vst3/VST3TransportInfo.h"

namespace CorvelExt::VST3Plugin {

using VST3Interfaces::FrameRate;
using VST3Interfaces::ProcessContext;

namespace {

// 1/80 as a factor: an offset of 200 sub-frames becomes 200 * 0.0125 = 2.5 frames.
constexpr double kFramesPerSubFrame = 0.0125;

} // namespace

double CVST3TransportInfo::GetBPM() const
{
    return Has(ProcessContext::kTempoValid) ? m_context->tempo : 0.0;
}

std::int32_t CVST3TransportInfo::GetTimeSigTop() const
{
    return Has(ProcessContext::kTimeSigValid) ? m_context->timeSigNumerator : 0;
}

std::int32_t CVST3TransportInfo::GetTimeSigBottom() const
{
    return Has(ProcessContext::kTimeSigValid) ? m_context->timeSigDenominator : 0;
}

bool CVST3TransportInfo::IsPlaying() const
{
    return Has(ProcessContext::kPlaying);
}

bool CVST3TransportInfo::IsLooping() const
{
    return Has(ProcessContext::kCycleActive);
}

bool CVST3TransportInfo::IsRecording() const
{
    return Has(ProcessContext::kRecording);
}

std::int64_t CVST3TransportInfo::GetPositionInSamples() const
{
    return m_context ? m_context->projectTimeSamples : 0;
}

double CVST3TransportInfo::GetPositionInSeconds() const
{
    // A zero rate would make the division below yield infinity or NaN.
    if (!m_context || m_context->sampleRate == 0.0)
        return 0.0;
    return static_cast<double>(m_context->projectTimeSamples) / m_context->sampleRate;
}

double CVST3TransportInfo::GetPositionInQuarterNotes() const
{
    return Has(ProcessContext::kProjectTimeMusicValid) ? m_context->projectTimeMusic : 0.0;
}

double CVST3TransportInfo::GetCurrentMeasureDownBeat() const
{
    return Has(ProcessContext::kBarPositionValid) ? m_context->barPositionMusic : 0.0;
}

// Tests kCycleValid, not kCycleActive, so the bounds can be read while IsLooping answers false.
double CVST3TransportInfo::GetLoopStart() const
{
    return Has(ProcessContext::kCycleValid) ? m_context->cycleStartMusic : 0.0;
}

double CVST3TransportInfo::GetLoopEnd() const
{
    return Has(ProcessContext::kCycleValid) ? m_context->cycleEndMusic : 0.0;
}

std::int32_t CVST3TransportInfo::GetSMPTEFrameRate() const
{
    if (!Has(ProcessContext::kSmpteValid))
        return 0;
    // The pull-down flag is left out: 29.97 reports as 30.
    switch (m_context->frameRate.framesPerSecond) {
    case 24:
        return 1;
    case 25:
        return 2;
    case 30:
        // Only the drop bit is tested: flags 2 and 3 both give 6, flags 0 and 1 both give 5.
        return (m_context->frameRate.flags & FrameRate::kDropRate) ? 6 : 5;
    case 60:
        return 10;
    default:
        // A valid rate outside the list, such as 50, looks to the caller like missing SMPTE data.
        return 0;
    }
}

double CVST3TransportInfo::GetSMPTEOffset() const
{
    return Has(ProcessContext::kSmpteValid) ? m_context->smpteOffsetSubframes * kFramesPerSubFrame : 0.0;
}

} // namespace CorvelExt::VST3Plugin
