// Windows bitmaps, cursors, icons and animated cursors from the fuzzer through their readers: every
// header field, offset and count is hostile.
#include "graphics/Cursors.h"
#include "graphics/ImageLoading.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The log lines would drown the fuzzer's own output.
    static const bool quiet = std::freopen("/dev/null", "w", stderr) != nullptr;
    (void)quiet;
    bool hasAlpha = false;
    Corvel::Platform::ReleaseNativeBitmap(Corvel::Graphics::LoadBMPData(data, size, &hasAlpha, "fuzz"));
    std::vector<Corvel::Platform::CCursorFrame> frames;
    if (Corvel::Graphics::ReadCursorData(data, size, frames, "fuzz"))
        Corvel::Platform::DestroyNativeCursor(Corvel::Platform::CreateNativeCursor(std::move(frames)));
    return 0;
}
