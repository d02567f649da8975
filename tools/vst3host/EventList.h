#pragma once

// The hosting module's objects under the names the command-line host has always used.

#include "audio/pluginhost/vst3/VST3EventList.h"

namespace Corvel::Tools::VST3Host {

using CEventList = Audio::VST3Host::CEventList;

} // namespace Corvel::Tools::VST3Host
