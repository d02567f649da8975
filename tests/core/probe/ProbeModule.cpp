// The probe module's entry points: what the module services say about the module they run in.
#include "core/files/Module.h"

#include <cstring>

namespace {

int CopyOut(char* text, char* buffer, int size)
{
    const int length = static_cast<int>(std::strlen(text));
    if (buffer != nullptr && size > length)
        std::memcpy(buffer, text, static_cast<size_t>(length) + 1);
    delete[] text;
    return length;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int CorvelProbeDataFolder(char* buffer, int size)
{
    char* path = nullptr;
    Corvel::System::GetModuleDataFolder(path);
    return CopyOut(path, buffer, size);
}

extern "C" __attribute__((visibility("default"))) int CorvelProbeModulePath(char* buffer, int size)
{
    Corvel::System::CModule self(nullptr);
    char* path = new char[std::strlen(self.GetPath()) + 1];
    std::strcpy(path, self.GetPath());
    return CopyOut(path, buffer, size);
}
