#pragma once

// The channel counts a processor is set up with when one side or both are left open: a side
// without channels takes the other's, and a processor with none at all gets stereo. And the bus
// counts a plug-in announces before any configuration is chosen.

namespace Corvel::Audio::DSP {
class IProcessInfo;
}

namespace Corvel::Audio::Plugin {

inline void CompleteChannelCounts(int& inputs, int& outputs)
{
    if (inputs == 0)
        inputs = outputs;
    if (outputs == 0)
        outputs = inputs;
    if (inputs == 0 && outputs == 0)
        inputs = outputs = 2;
}

// The most buses of each direction among the main and the listed configurations (an implicit bus
// counted), at least one each, so that every configuration a host may pick fits the bus lists.
void GetDefaultBusCounts(const DSP::IProcessInfo& info, int& inputs, int& outputs);

} // namespace Corvel::Audio::Plugin
