#include "support/XConnectionErrors.h"

// Last: it defines min and max as macros.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace CorvelTest {

void DropErrorsOf(Display* display)
{
    for (int code = 1; code <= LastExtensionError; ++code)
        XESetWireToError(display, code, [](Display*, XErrorEvent*, xError*) -> Bool { return False; });
}

} // namespace CorvelTest
