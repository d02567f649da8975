#pragma once

// The channel counts a processor is set up with when one side or both are left open: a side
// without channels takes the other's, and a processor with none at all gets stereo.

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

} // namespace Corvel::Audio::Plugin
