#pragma once

// How the module's factory is made from the player's package, and how it creates instances.

#include "audio/dsp/ProductInfo.h"
#include "vst3/VST3Factory.h"

#include <cstdint>

namespace CorvelExt::VST3Plugin {

// Registers the product's one audio module class, whose instances come from
// CreateVST3PlugInstance; guid is the class identifier in the Windows GUID layout. The factory's
// own information is MakeVST3FactoryInfo's.
bool RegisterVST3PlugClass(CVST3PluginFactory& factory, const Corvel::Audio::DSP::IConstFilterProductInfo& product,
                           const std::uint8_t (&guid)[16]);

// Registers the class of a module whose package failed to load (MakeVST3DamagedClassInfo): it is
// listed so that the host shows what is wrong, and its instances are refused.
bool RegisterDamagedVST3PlugClass(CVST3PluginFactory& factory, const Corvel::Audio::DSP::IConstFilterProductInfo& product,
                                  const char* moduleFileName);

// The create function of the audio module class: when the package failed to load, the user is
// told ("Failed to load plug-in: detected corrupted plug-in data.") and kResultFalse is returned.
VST3Interfaces::tresult CreateVST3PlugInstance(void* context, VST3Interfaces::FUnknown*& instance);

// Gathers the player's objects of a new instance and builds its component from them: kResultOk
// with the component (one reference), or kInternalError and no instance when it could not be
// built (the reason is logged).
VST3Interfaces::tresult CreateVST3PlugComponent(VST3Interfaces::FUnknown*& instance);

} // namespace CorvelExt::VST3Plugin
