/*
 * Builds the time information handed to the plug-in and moves it forward without asking the
 * transport again. The full fill starts from the idle fill and adds the transport's values
 * together with the flags that declare them valid. The advance then works on the context alone,
 * using the rate, tempo and signature stored there.
 */
#include "audio/pluginhost/vst3/VST3ProcessContext.h"

#include <chrono>
#include <cmath>

namespace Corvel::Audio::VST3Host {

using namespace CorvelExt::VST3Interfaces;

namespace {

// Taken from the steady clock, so it never runs backwards; it is not the time of day.
int64 SystemTimeNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A bar's length in quarter notes; the numerator alone when the signature has no denominator.
double BarLength(const ProcessContext& context)
{
    // 6/8 gives 6 * 4 / 8 = 3 quarter notes.
    return context.timeSigDenominator != 0
               ? context.timeSigNumerator * 4.0 / context.timeSigDenominator
               : static_cast<double>(context.timeSigNumerator);
}

} // namespace

void FillVST3IdleProcessContext(ProcessContext& context, double sampleRate)
{
    // The reset drops flags and loop points of an earlier fill, so a loop that has ended does not
    // linger.
    context = ProcessContext{};
    context.sampleRate = sampleRate;
    context.systemTime = SystemTimeNanoseconds();
    context.state = ProcessContext::kSystemTimeValid;
}

void FillVST3ProcessContext(ProcessContext& context, const DSP::ITransportInfo* transport, double sampleRate)
{
    FillVST3IdleProcessContext(context, sampleRate);
    if (!transport)
        return;
    context.tempo = transport->GetBPM();
    context.timeSigNumerator = transport->GetTimeSigTop();
    context.timeSigDenominator = transport->GetTimeSigBottom();
    context.projectTimeSamples = transport->GetPositionInSamples();
    context.projectTimeMusic = transport->GetPositionInQuarterNotes();
    context.barPositionMusic = transport->GetCurrentMeasureDownBeat();
    context.state |= ProcessContext::kProjectTimeMusicValid | ProcessContext::kTempoValid |
                     ProcessContext::kBarPositionValid | ProcessContext::kTimeSigValid;
    if (transport->IsPlaying())
        context.state |= ProcessContext::kPlaying;
    if (transport->IsRecording())
        context.state |= ProcessContext::kRecording;
    if (transport->IsLooping()) {
        context.cycleStartMusic = transport->GetLoopStart();
        context.cycleEndMusic = transport->GetLoopEnd();
        context.state |= ProcessContext::kCycleActive | ProcessContext::kCycleValid;
    }
}

void AdvanceVST3ProcessContext(ProcessContext& context, int frames)
{
    if (frames < 1)
        return;
    // Stopped, the positions stand still and only the system time below moves on.
    const bool rolling = (context.state & (ProcessContext::kPlaying | ProcessContext::kRecording)) != 0;
    if (rolling) {
        context.projectTimeSamples += frames;
        if (context.sampleRate > 1) {
            double quarters = frames / context.sampleRate * context.tempo / 60.0;
            if (context.timeSigDenominator != 0)
                quarters *= 4.0 / context.timeSigDenominator;
            context.projectTimeMusic += quarters;
        }
        const double bar = BarLength(context);
        // A bar length of 0 would divide by zero, and a position that is not finite would spoil
        // the bar start for good. With bars of 4 quarters, a start at 0 and a position of 9.5,
        // floor(2.375) = 2 bars move the start to 8.
        if (bar > 0 && std::isfinite(context.projectTimeMusic) && std::isfinite(context.barPositionMusic)) {
            // Whole bars only; a position far ahead of the bar start is caught up in one step.
            const double bars = std::floor((context.projectTimeMusic - context.barPositionMusic) / bar);
            if (bars > 0)
                context.barPositionMusic += bars * bar;
        }
    }
    if (context.sampleRate > 1)
        context.systemTime += static_cast<int64>(frames / context.sampleRate * 1e9);
}

} // namespace Corvel::Audio::VST3Host
