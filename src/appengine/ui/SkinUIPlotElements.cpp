// Plot elements.

#include "appengine/ui/SkinUIElementsHandler.h"

namespace Corvel::AppEngine {

void CSkinUIElementsHandler::RegisterPlotElements() {}

} // namespace Corvel::AppEngine
