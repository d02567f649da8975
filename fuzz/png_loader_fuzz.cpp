// PNG files from the fuzzer through the loader: a damaged file gives null and a log line, never a
// read outside the input or a leak.
#include "graphics/ImageLoading.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bool hasAlpha = false;
    Corvel::Platform::ReleaseNativeBitmap(Corvel::Graphics::LoadPNGData(data, size, &hasAlpha, "fuzz"));
    return 0;
}
