#pragma once

// Queries over process descriptors that settle the two implicit cases for every reader: a
// configuration without declared busses has one implicit bus per direction that has channels,
// and a descriptor without a list offers its main configuration as the only selectable one
// (stored index -1). Indices out of range select the main configuration.

#include "audio/dsp/ProcessInfo.h"

namespace Corvel::Audio::DSP::ProcessInfoUtils {

// Selectable configurations: the list's count, or 1 for an empty list.
int GetIOConfigurationsCount(const IProcessInfo& info);
const IIOConfiguration& GetIOConfiguration(const IProcessInfo& info, int k);
// Stored index of selectable configuration k: -1 for the main configuration.
int ToIOConfigurationIndex(const IProcessInfo& info, int k);
const IIOConfiguration& GetIOConfigurationFromIndex(const IProcessInfo& info, int index);
const IIOConfiguration& GetDefaultIOConfiguration(const IProcessInfo& info);
// Declared busses only.
int GetMaxInputBussesCount(const IProcessInfo& info);
int GetMaxOutputBussesCount(const IProcessInfo& info);
// Index of the list entry that best fits the request, or -1 (always -1 for an empty list).
// Negative channel counts ask for the main configuration's; bus counts of 0 do not matter.
int FindIOConfiguration(const IProcessInfo& info, int inputsCount, int outputsCount, int inputBussesCount,
                        int outputBussesCount);

// Busses of one configuration, implicit bus included; GetInputBus is null for an implicit bus.
int GetInputBusCount(const IIOConfiguration& config);
const IBusInfo* GetInputBus(const IIOConfiguration& config, int i);
int GetInputBusChannelsCount(const IIOConfiguration& config, int i);
int GetOutputBusCount(const IIOConfiguration& config);
const IBusInfo* GetOutputBus(const IIOConfiguration& config, int i);
int GetOutputBusChannelsCount(const IIOConfiguration& config, int i);

} // namespace Corvel::Audio::DSP::ProcessInfoUtils
