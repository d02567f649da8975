#pragma once

// Hosted VST3 modules, kept in one table of the process keyed by their real path: the first
// reference loads the module and calls its ModuleEntry, the last calls ModuleExit and unloads it.
// The loader's own reference count cannot tell a module's first load from a later one on Linux,
// so the pairing is ours; two instances of one module share one entry.
//
// Loading a module runs its code: callers pass only paths a user picked, or that a stored
// reference names inside the plug-in folders.

#include "vst3/interfaces/IPluginFactory.h"

#include <string>

namespace Corvel::Audio::VST3Host {

class CVST3ModuleReference;

namespace VST3Modules {

// "<Name>.vst3" folders resolve to Contents/x86_64-linux/<Name>.so; any other path is the module
// itself. Empty when the path names nothing loadable (error says why).
std::string ResolveModulePath(const std::string& path, std::string& error);

// Modules the table holds now (for tests: nothing stays loaded after the last reference).
int GetLoadedModuleCount();

} // namespace VST3Modules

// One reference to a loaded module. Moving hands it over; the destructor gives it back.
class CVST3ModuleReference {
public:
    CVST3ModuleReference() = default;
    ~CVST3ModuleReference() { Release(); }
    CVST3ModuleReference(CVST3ModuleReference&& other) noexcept;
    CVST3ModuleReference& operator=(CVST3ModuleReference&& other) noexcept;
    CVST3ModuleReference(const CVST3ModuleReference&) = delete;
    CVST3ModuleReference& operator=(const CVST3ModuleReference&) = delete;

    // Takes a reference to the module of a bundle or module path, loading and entering it when the
    // table holds it not yet. False with a message when it cannot be loaded or entered.
    bool Acquire(const std::string& path, std::string& error);
    // Gives the reference back; the last one calls ModuleExit and unloads. The exit's result
    // (false: the module reported a failure on exit); true when nothing was held.
    bool Release();

    bool IsValid() const { return m_entry != nullptr; }
    // The module file (resolved and real); empty when not valid.
    const std::string& GetModulePath() const;
    // A new reference to the module's factory (the caller releases it); null when the module
    // gives none.
    CorvelExt::VST3Interfaces::IPluginFactory* CreateFactory() const;

    struct SEntry;

private:
    SEntry* m_entry = nullptr;
};

} // namespace Corvel::Audio::VST3Host
