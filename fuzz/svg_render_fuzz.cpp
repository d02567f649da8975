// SVG documents from the fuzzer drawn through librsvg as a skin's IMAGE and a canvas script's
// picture are: the work estimate refuses what librsvg cannot survive or would take too long over,
// and librsvg draws the rest. An abort (a panic of librsvg), a crash or a hang here is one the
// product would suffer in the host's process.
#include "graphics/svg/SVGImage.h"

#include <cstddef>
#include <cstdint>
#include <string>

// fontconfig keeps what cairo's font faces load until the process ends, and librsvg never frees
// the value libxml2 parses for each entity a document declares: neither is this program's leak.
// (Defined once for the program that runs every harness's seeds, too.)
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:xmlParseEntityValue\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    bool hasAlpha = false;
    Corvel::Platform::ReleaseNativeBitmap(Corvel::Graphics::RenderSVGData(text, 1.0, "fuzz", &hasAlpha));
    return 0;
}
