#pragma once

// Finding a hosted VST3 module that has moved since its reference was stored. A VST3 module is a
// bundle folder ("Name.vst3") or, in older installs, a single file of that name; the search
// matches both and never enters a bundle. It decides by name alone: a candidate is never loaded to
// learn what it is (loading runs its code), so the only module ever loaded is the one the value
// then uses, and its loader checks that it lists the stored class.

#include "core/files/FileSystem.h"
#include "core/text/CharString.h"
#include "core/text/Hash.h"

#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Corvel::Audio::VST3Host {

// The extension of VST3 modules, without its dot.
inline constexpr char kVST3Extension[] = "vst3";

// Accepts a module whose name begins like the wanted one's (a version number added, a word
// changed at its end): the common beginning must be longer than half the wanted name without its
// extension (and than 2), and the extension must be the wanted one, byte for byte.
class CVST3PluginFileChecker : public System::IFindFileCheck {
public:
    // wantedPath: the module path the stored reference names (only its file name counts).
    explicit CVST3PluginFileChecker(const char* wantedPath);

    bool Check(const char* folder, const char* fileName) override;

private:
    std::string m_fileName;
    std::string m_extension;
    std::size_t m_minimumPrefix = 2;
};

// Searches the folders in order, each depth first in listing order, for a module named exactly as
// fileName or, with a checker, one it accepts. Bundles are matched as modules and not entered;
// links to folders are followed, but no folder is searched twice; the walk goes at most
// kMaxVST3SearchDepth folders deep. The path of the first match, or "".
inline constexpr int kMaxVST3SearchDepth = 24;
std::string FindVST3Module(const std::vector<std::string>& folders, const char* fileName,
                           System::IFindFileCheck* check = nullptr);

// Where modules that were not found were found instead: one table for the process, at most
// kCapacity pairs, the least recently used dropped first. Every call takes its lock.
class CVST3RelocationCache {
public:
    static constexpr std::size_t kCapacity = 64;

    static CVST3RelocationCache& Get();

    // The path found for missing; a hit counts as a use.
    bool Find(const std::string& missing, std::string& found);
    void Learn(const std::string& missing, const std::string& found);
    // Hits since the process started (what tests watch).
    int GetHitCount() const;
    void Clear();

private:
    using CEntries = std::list<std::pair<std::string, std::string>>;

    mutable std::mutex m_lock;
    CEntries m_entries; // most recently used first
    // Keyed by paths that stored states name.
    std::unordered_map<std::string, CEntries::iterator, Core::CKeyedStringHash> m_index;
    int m_hits = 0;
};

// Where the module missing from its stored path is now: the cache's pair while its module exists,
// else a search of the folders by name, then by the checker. Learns a new pair only through
// LearnRelocation, once the module found there loaded. Empty when nothing was found.
std::string RelocateVST3Module(const std::string& missing, const std::vector<std::string>& folders);
void LearnRelocation(const std::string& missing, const std::string& found);

} // namespace Corvel::Audio::VST3Host
