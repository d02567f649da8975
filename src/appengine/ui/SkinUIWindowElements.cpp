// Window and widget elements that open native windows and widgets.

#include "appengine/ui/SkinUIElementsHandler.h"

namespace Corvel::AppEngine {

void CSkinUIElementsHandler::RegisterWindowElements() {}

} // namespace Corvel::AppEngine
