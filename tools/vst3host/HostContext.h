#pragma once

// The hosting module's objects under the names the command-line host has always used.

#include "audio/pluginhost/vst3/VST3HostApplication.h"

namespace Corvel::Tools::VST3Host {

using CHostAttributeList = Audio::VST3Host::CHostAttributeList;
using CHostMessage = Audio::VST3Host::CHostMessage;
using CHostApplication = Audio::VST3Host::CHostApplication;

} // namespace Corvel::Tools::VST3Host
