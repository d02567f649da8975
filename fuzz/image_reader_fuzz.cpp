// Windows bitmap files from the fuzzer through the bitmap reader: every header field is hostile.
#include "graphics/ImageLoading.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = std::freopen("/dev/null", "w", stderr) != nullptr;
    (void)quiet;
    bool hasAlpha = false;
    Corvel::Platform::ReleaseNativeBitmap(Corvel::Graphics::LoadBMPData(data, size, &hasAlpha, "fuzz"));
    return 0;
}
