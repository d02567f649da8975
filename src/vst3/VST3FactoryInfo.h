#pragma once

// The identity the class factory publishes, derived from the package's product information.

#include "audio/dsp/ProductInfo.h"
#include "vst3/interfaces/IPluginFactory.h"

#include <cstdint>

namespace CorvelExt::VST3Plugin {

// The host's sub-category text of a filter category; empty for "MIDI Effect" and unknown values.
const char* GetVST3SubCategories(int category);

// A class identifier stored as a GUID in the Windows layout (three little-endian fields, then
// eight bytes), in the byte order of the interface: the same 32-digit text for both.
VST3Interfaces::CUniqueID VST3ClassIDFromGuidBytes(const std::uint8_t (&guid)[16]);

// Vendor = manufacturer, no URL or e-mail, class names also in UTF-16.
VST3Interfaces::PFactoryInfo MakeVST3FactoryInfo(const Corvel::Audio::DSP::IConstFilterProductInfo& product);
// The one audio module class of the product, any number of instances.
VST3Interfaces::PClassInfo2 MakeVST3ClassInfo(const Corvel::Audio::DSP::IConstFilterProductInfo& product,
                                              const VST3Interfaces::CUniqueID& classId);
// The class of a module whose package is damaged: named after the module's file (without its
// extension) and marked as damaged, its identifier the MD5 of that file name, so that two damaged
// installs neither collide in a host's database nor take the place of a working one. Throws
// std::bad_alloc when memory ran out.
VST3Interfaces::PClassInfo2 MakeVST3DamagedClassInfo(const Corvel::Audio::DSP::IConstFilterProductInfo& product,
                                                     const char* moduleFileName);
inline constexpr const char* kDamagedPackageSuffix = " (damaged package)";

} // namespace CorvelExt::VST3Plugin
