#pragma once

// The script library's data of each thread that runs scripts (PrepareLibraryThreadData) belongs to
// the module, not to the thread: the threads are mostly the host's, and outlive the module. It is
// kept in a slot of the module's (Platform::CModuleThreadSlot), which lets it go as its thread
// ends while the module is loaded, and every thread's at the module's unload, before the library's
// thread manager goes (which frees only the unloading thread's).

namespace AngelScript {
class asCThreadLocalData;
} // namespace AngelScript

namespace Corvel::AngelScriptEngine {

// The library made data for the calling thread: kept with the module from now on. Without memory
// to keep it, the library keeps it alone, as before.
void KeepLibraryThreadData(AngelScript::asCThreadLocalData* data) noexcept;
// The library released the calling thread's data itself (asThreadCleanup): no longer kept.
void ForgetLibraryThreadData() noexcept;
// Releases the data of every thread but the calling one, whose data stays the library's to free as
// its thread manager goes. Only when no script runs on any thread: at the module's unload.
void ReleaseOtherThreadsLibraryData() noexcept;

} // namespace Corvel::AngelScriptEngine
