// IMAGE and the image group box.

#include "appengine/ui/SkinUIElementsHandler.h"

namespace Corvel::AppEngine {

void CSkinUIElementsHandler::RegisterImageElements() {}

} // namespace Corvel::AppEngine
