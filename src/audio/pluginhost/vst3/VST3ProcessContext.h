#pragma once

// The transport a hosted VST3 plug-in sees: filled from the host's transport at the start of a
// block and moved on between the slices of a block, so that a slice sees the time it starts at.

#include "audio/dsp/TransportInfo.h"
#include "vst3/interfaces/IAudioProcessor.h"

namespace Corvel::Audio::VST3Host {

// Sample rate, system time and, with a transport, its tempo, signature, positions and loop.
void FillVST3ProcessContext(CorvelExt::VST3Interfaces::ProcessContext& context, const DSP::ITransportInfo* transport,
                            double sampleRate);
// Only the rate and the system time: what a call that processes no audio needs.
void FillVST3IdleProcessContext(CorvelExt::VST3Interfaces::ProcessContext& context, double sampleRate);
// Moves the positions (while playing or recording), the bar start and the system time on by
// frames samples; nothing for fewer than 1.
void AdvanceVST3ProcessContext(CorvelExt::VST3Interfaces::ProcessContext& context, int frames);

} // namespace Corvel::Audio::VST3Host
