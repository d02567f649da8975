#pragma once

// Hosted VST2 modules: a loaded ".so" with its entry point, and the call of that entry point that
// creates one plug-in instance. Entry points run one at a time under a lock of the process, so
// that a shell's entry point, asking which sub-plug-in to create, hears the identifier of its own
// load and never that of a load in parallel.
//
// Loading a module runs its code: callers pass only paths a user picked, or that a stored
// reference names inside the allowed folders (PluginHost::IsStoredModulePathAllowed).

#include "audio/pluginhost/vst2/VST2Interface.h"

#include <string>
#include <vector>

namespace Corvel::Audio::VSTHost {

namespace VST2Modules {

// The module file name without folder and extension: the name of a plug-in that gives none.
std::string DefaultPluginName(const std::string& modulePath);

// The shell identifier that the entry point running now is to create; 0 outside entry points.
int GetCurrentShellID();

// Modules the table holds now (for tests: nothing stays loaded after the last reference).
int GetLoadedModuleCount();

} // namespace VST2Modules

// One reference to a loaded module, dropped by the destructor. Modules are kept in one table of
// the process keyed by their real path, as hosted VST3 modules are: two instances of one module
// share one entry, and the last reference unloads it.
class CVST2Module {
public:
    CVST2Module() = default;
    ~CVST2Module() { Free(); }
    CVST2Module(CVST2Module&& other) noexcept;
    CVST2Module& operator=(CVST2Module&& other) noexcept;
    CVST2Module(const CVST2Module&) = delete;
    CVST2Module& operator=(const CVST2Module&) = delete;

    // Loads a regular file and finds "VSTPluginMain", else "main", among the symbols it defines
    // itself. False with a message when it is no VST2 module; nothing stays loaded then.
    bool Load(const std::string& path, std::string& error);
    void Free();

    bool IsLoaded() const { return m_entry != nullptr; }
    // The module file (real path); empty when not loaded.
    const std::string& GetPath() const;
    // The name of the entry point found ("VSTPluginMain" or "main"); null when not loaded.
    const char* GetEntryPointName() const;

    // Calls the entry point for the sub-plug-in shellId (0: the module's only or first plug-in)
    // with hostCallback, under the loader lock. Refuses, with a message, an answer that is no
    // effect record: null or without the interface's magic. The caller owns the effect from
    // here on and closes it (effClose) before the module goes.
    CorvelExt::VST2Interface::AEffect* CreateEffect(int shellId,
                                                    CorvelExt::VST2Interface::audioMasterCallback hostCallback,
                                                    std::string& error) const;

    struct SEntry;

private:
    SEntry* m_entry = nullptr;
};

} // namespace Corvel::Audio::VSTHost
