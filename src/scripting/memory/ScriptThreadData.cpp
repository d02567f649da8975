#include "scripting/memory/ScriptThreadData.h"

#include "platform/threads/ModuleThreadSlot.h"

#include <angelscript.h>

// What the library's asThreadCleanup does for the calling thread, done for another's data: its
// destructor (not in the library's interface, called as what it is: a function of the data), and
// the memory function the library frees with.
void DestroyLibraryThreadData(AngelScript::asCThreadLocalData* data) __asm__("_ZN11AngelScript18asCThreadLocalDataD1Ev");
namespace AngelScript {
extern asFREEFUNC_t userFree;
} // namespace AngelScript

namespace Corvel::AngelScriptEngine {

namespace {

void ReleaseLibraryThreadData(void* data) noexcept
{
    auto* threadData = static_cast<AngelScript::asCThreadLocalData*>(data);
    DestroyLibraryThreadData(threadData);
    AngelScript::userFree(threadData);
}

constinit Platform::CModuleThreadSlot s_libraryThreadData(&ReleaseLibraryThreadData);

} // namespace

void KeepLibraryThreadData(AngelScript::asCThreadLocalData* data) noexcept
{
    if (data && s_libraryThreadData.Get() != data) {
        s_libraryThreadData.Take();
        s_libraryThreadData.Adopt(data);
    }
}

void ForgetLibraryThreadData() noexcept
{
    s_libraryThreadData.Take();
}

void ReleaseOtherThreadsLibraryData() noexcept
{
    s_libraryThreadData.Take();
    s_libraryThreadData.ReleaseAll();
}

} // namespace Corvel::AngelScriptEngine
