#pragma once

// The hosting module's objects under the names the command-line host has always used.

#include "audio/pluginhost/vst3/VST3ParameterChanges.h"

namespace Corvel::Tools::VST3Host {

using CParamValueQueue = Audio::VST3Host::CParamValueQueue;
using CParameterChanges = Audio::VST3Host::CParameterChanges;

} // namespace Corvel::Tools::VST3Host
