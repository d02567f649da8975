// SVG documents from the fuzzer through the reading that bounds what librsvg would draw before it
// draws: entities, declarations, style sheets, references and their cycles are hostile.
#include "graphics/svg/SVGWorkEstimate.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Corvel::Graphics::EstimateSVGWork(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
