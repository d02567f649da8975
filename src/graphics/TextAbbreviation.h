#pragma once

// The shortening of labels lives in core, so that the plug-in's wrapper uses it without linking the
// drawing libraries; the names stay reachable here for the drawing code.

#include "core/TextAbbreviation.h"

namespace Corvel::Graphics {

using Core::AbbreviateText;
namespace Abbreviation = Core::Abbreviation;

} // namespace Corvel::Graphics
