#pragma once

// Mesa unloads its driver with the last connection that used it; loading it again for every test
// costs most of a test's time, and leaks of the driver's own would be reported from an unknown
// module that no suppression can name. Tests that make OpenGL contexts (or host plug-ins that do)
// keep the drivers loaded for the program's life.

#include <cstring>
#include <dlfcn.h>
#include <link.h>

namespace CorvelTest {

inline void KeepOpenGLDriversLoaded()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "_dri.so") != nullptr)
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

} // namespace CorvelTest
