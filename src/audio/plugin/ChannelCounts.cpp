/*
 * Raises each direction's bus count separately over the main buses and the non-null listed
 * configurations. With 1 in and 1 out, then 2/1 and 1/3 listed, the result is 2 and 3, a pair that
 * no configuration has.
 */
#include "audio/plugin/ChannelCounts.h"

#include "audio/dsp/ProcessInfoUtils.h"

#include <algorithm>

namespace Corvel::Audio::Plugin {

void GetDefaultBusCounts(const DSP::IProcessInfo& info, int& inputs, int& outputs)
{
    namespace PIU = DSP::ProcessInfoUtils;
    inputs = std::max(1, PIU::GetInputBusCount(info));
    outputs = std::max(1, PIU::GetOutputBusCount(info));
    const auto& listed = info.GetIOConfigurations();
    for (int k = 0; k < listed.GetCount(); ++k) {
        if (const DSP::IIOConfiguration* config = listed.GetItem(k)) {
            inputs = std::max(inputs, PIU::GetInputBusCount(*config));
            outputs = std::max(outputs, PIU::GetOutputBusCount(*config));
        }
    }
}

} // namespace Corvel::Audio::Plugin
