#pragma once

// Finding a hosted VST2 module that moved under the root folders since its reference was stored.
// Nothing here loads a module: loading runs the module's code, so the search decides by file names
// alone, and only the one module it settles on is loaded afterwards (and refused when its unique
// identifier is not the stored one).

#include "core/files/FileSystem.h"
#include "core/files/RootPaths.h"

#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <utility>

namespace Corvel::Audio::VSTHost {

// The extension of a VST2 module file on this platform, without its dot.
const char* GetVSTModuleExtension();

// Accepts a file whose name shares with the wanted module's file name a leading part longer than
// half the wanted name without its extension (at least 2 characters), with the same extension:
// "Delay.so" may have become "DelayPro.so".
class CVSTPluginFileChecker : public System::IFindFileCheck {
public:
    explicit CVSTPluginFileChecker(const std::string& wantedPath);
    bool Check(const char* folder, const char* fileName) override;

private:
    std::string m_wantedName;
    std::string m_wantedExtension; // with its dot
    std::size_t m_prefixThreshold = 2;
};

// Where modules that were not at their stored path were found, shared by every value of the
// process: the least recently used of at most kCapacity entries is dropped.
class CVST2RelocationCache {
public:
    static constexpr std::size_t kCapacity = 64;

    static CVST2RelocationCache& Get();

    // The path last found for missing; false when none is known.
    bool Find(const std::string& missing, std::string& found);
    void Remember(const std::string& missing, const std::string& found);
    // How often Find answered (the log and the tests tell a search from a cached answer by it).
    int GetHitCount() const;

private:
    mutable std::mutex m_mutex;
    std::list<std::pair<std::string, std::string>> m_entries; // most recently used first
    int m_hits = 0;
};

// path: where the reference says the module is. When no file is there, path becomes where the
// module is now: a cached earlier finding that still exists, else the first file of the same name
// under the roots, else the first one CVSTPluginFileChecker accepts. False (path unchanged) when
// it is found nowhere.
bool RelocateVST2Module(std::string& path, const System::CRootPaths& roots);

} // namespace Corvel::Audio::VSTHost
