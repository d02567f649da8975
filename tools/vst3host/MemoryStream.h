#pragma once

// The hosting module's objects under the names the command-line host has always used.

#include "audio/pluginhost/vst3/VST3MemoryStream.h"

namespace Corvel::Tools::VST3Host {

using CMemoryStream = Audio::VST3Host::CMemoryStream;

} // namespace Corvel::Tools::VST3Host
