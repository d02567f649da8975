#pragma once

// SVG documents drawn from their bytes, as RenderSVGFile draws a file's (ImageLoading.h): for a
// reader of the bytes that holds them already, and for the renderer's fuzz harness, which draws
// exactly what the product would.

#include "graphics/ImageLoading.h"
#include "graphics/svg/SVGWorkCost.h"

#include <string>

namespace Corvel::Graphics {

// RenderSVGFile's work on a document's bytes; name stands for the file in the log.
NativeBitmap RenderSVGData(const std::string& bytes, double scale, const char* name, bool* hasAlpha,
                           std::string* refusal = nullptr);

} // namespace Corvel::Graphics
