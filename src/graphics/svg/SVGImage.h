#pragma once

// SVG documents drawn from their bytes, as RenderSVGFile draws a file's (ImageLoading.h): for a
// reader of the bytes that holds them already, and for the renderer's fuzz harness, which draws
// exactly what the product would.

#include "graphics/ImageLoading.h"
#include "graphics/svg/SVGWorkCost.h"

#include <string>

namespace Corvel::Graphics {

// librsvg makes the pictures of a layer or a filter afresh each time, of the canvas's size: the C
// library keeps that much of the heap for reuse, so that their pages are not faulted in and
// cleared by the system at each one (which takes several times their work). The costs of
// SVGWorkCost are fitted so.
void KeepSVGPicturesForReuse(const CSVGWork& work, const CSVGCanvas& canvas);

// RenderSVGFile's work on a document's bytes; name stands for the file in the log.
NativeBitmap RenderSVGData(const std::string& bytes, double scale, const char* name, bool* hasAlpha,
                           std::string* refusal = nullptr);

} // namespace Corvel::Graphics
