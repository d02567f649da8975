// PNG files from the fuzzer through the loader: a damaged file gives null and a log line, never a
// read outside the input or a leak.
#include "graphics/ImageLoading.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The log lines would drown the fuzzer's own output.
    static const bool quiet = std::freopen("/dev/null", "w", stderr) != nullptr;
    (void)quiet;
    bool hasAlpha = false;
    Corvel::Platform::ReleaseNativeBitmap(Corvel::Graphics::LoadPNGData(data, size, &hasAlpha, "fuzz"));
    return 0;
}
