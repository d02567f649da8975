#pragma once

// What the VST3 wrapper needs of the product it wraps. ProductEntry.cpp is the wrapper's only file
// that knows the product: another product reuses the wrapper by giving its own definitions.

#include "audio/dsp/ProductInfo.h"
#include "audio/plugin/AudioPluginInternals.h"

#include <cstdint>

namespace CorvelExt::VST3Plugin::Product {

// Builds the module-wide product state the first time, reading the package. Throws
// std::bad_alloc when memory ran out: nothing is kept, and the next call reads again.
void Start();
// Whether the product's package loaded; a damaged package is listed but refuses instances.
bool IsPackageLoaded();
// True when an instance may be created; otherwise tells the user why and returns false.
bool CheckPackageForInstance();
const Corvel::Audio::DSP::IConstFilterProductInfo& GetProductInfo();
// The class identifier's 16 bytes in the Windows GUID layout.
void GetClassID(std::uint8_t (&classId)[16]);
// What one instance is built from: a new filter (owned by the caller) and the product's identity,
// options and output rate. May throw (allocation).
void FillCreateParams(Corvel::Audio::Plugin::CAudioPluginCreateParams& params);
// The host sets the instance's processing up or switches it on, or gives it a state: memory that
// the instance's filter (as FillCreateParams made it) found short before may be back, and what the
// filter left undone for want of it is done again, before the call's own work. Not on the audio
// thread.
void RetryAfterShortage(Corvel::Audio::DSP::IFilter* filter);

} // namespace CorvelExt::VST3Plugin::Product
