#pragma once

// The hosting module's objects under the names the command-line host has always used.

#include "audio/pluginhost/vst3/VST3RefCounted.h"

namespace Corvel::Tools::VST3Host {

template <class Interface>
using TRefCounted = Audio::VST3Host::TRefCounted<Interface>;

} // namespace Corvel::Tools::VST3Host
