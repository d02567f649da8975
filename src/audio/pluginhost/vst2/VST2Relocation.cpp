/*
 * Finds a module file that is no longer at its stored path, comparing names and never opening a
 * candidate. RelocateVST2Module tries the cheapest answer first: the path itself, then an earlier
 * finding from the process-wide cache, then a search of the roots for the same name, and last a
 * search with a checker that accepts similar names. What a search finds is remembered under the
 * old path. The cache guards its entries and hit counter with one mutex, which is not held during
 * the search.
 */
#include "audio/pluginhost/vst2/VST2Relocation.h"

#include "core/files/FilePath.h"
#include "core/text/CharString.h"

#include <algorithm>
#include <memory>

namespace Corvel::Audio::VSTHost {

namespace {

// Takes over an array made with new[] and frees it on return; null becomes an empty string.
std::string TakeNewString(char* text)
{
    const std::unique_ptr<char[]> owned(text);
    return owned ? std::string(owned.get()) : std::string();
}

bool IsRegularModuleFile(const std::string& path)
{
    // The folder test keeps a directory that bears a module's name from passing as the module.
    return !path.empty() && System::FileExists(path.c_str()) && !System::IsFolder(path.c_str());
}

} // namespace

const char* GetVSTModuleExtension()
{
    return "so";
}

CVSTPluginFileChecker::CVSTPluginFileChecker(const std::string& wantedPath)
{
    const System::CFilePath path(wantedPath.c_str());
    m_wantedName = TakeNewString(path.GetFileName());
    m_wantedExtension = TakeNewString(path.GetExtension());
    // The extension counts with its dot: "Delay.so" has a base of 8 - 3 = 5 characters and a
    // threshold of 2, so 3 must agree. For "Reverberator.so" the threshold is 6 and 7 must agree.
    const std::size_t baseLength = m_wantedName.size() - m_wantedExtension.size();
    m_prefixThreshold = std::max<std::size_t>(2, baseLength / 2);
}

bool CVSTPluginFileChecker::Check(const char* /*folder*/, const char* fileName)
{
    if (!fileName || m_wantedName.empty())
        return false;
    const std::string name(fileName);
    // Case matters, and the comparison stops at the end of the shorter name. "DelayPro.so" against
    // "Delay.so" agrees in 5 characters.
    const auto mismatch = std::mismatch(name.begin(), name.end(), m_wantedName.begin(), m_wantedName.end());
    const auto common = static_cast<std::size_t>(mismatch.first - name.begin());
    if (common <= m_prefixThreshold)
        return false;
    const System::CFilePath path(fileName);
    return TakeNewString(path.GetExtension()) == m_wantedExtension;
}

CVST2RelocationCache& CVST2RelocationCache::Get()
{
    static CVST2RelocationCache cache;
    return cache;
}

bool CVST2RelocationCache::Find(const std::string& missing, std::string& found)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto entry = std::find_if(m_entries.begin(), m_entries.end(),
                                    [&missing](const auto& item) { return item.first == missing; });
    if (entry == m_entries.end())
        return false;
    // splice relinks the entry at the front without copying it, so the iterator is still good for
    // the next line.
    m_entries.splice(m_entries.begin(), m_entries, entry);
    found = entry->second;
    ++m_hits;
    return true;
}

void CVST2RelocationCache::Remember(const std::string& missing, const std::string& found)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Dropping the older finding first keeps one entry per missing path, so Find cannot return an
    // outdated one.
    m_entries.remove_if([&missing](const auto& item) { return item.first == missing; });
    m_entries.emplace_front(missing, found);
    if (m_entries.size() > kCapacity)
        m_entries.pop_back();
}

int CVST2RelocationCache::GetHitCount() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_hits;
}

bool RelocateVST2Module(std::string& path, const System::CRootPaths& roots)
{
    if (IsRegularModuleFile(path))
        return true;
    CVST2RelocationCache& cache = CVST2RelocationCache::Get();
    std::string cached;
    // The finding may have moved again since, so it is tested on disk. A stale one still counts as
    // a hit, and a successful search then replaces it.
    if (cache.Find(path, cached) && IsRegularModuleFile(cached)) {
        path = cached;
        return true;
    }
    Core::CCharString found(path.c_str());
    // The same name is looked for under the roots first, so a merely similar file cannot win over
    // an exact match.
    if (roots.FindFile(found, -1) < 0) {
        CVSTPluginFileChecker checker(path);
        if (roots.FindFile(found, -1, &checker) < 0)
            return false;
    }
    // Must come before path is overwritten, because the old path is the key for the next lookup.
    cache.Remember(path, found.GetString());
    path = found.GetString();
    return true;
}

} // namespace Corvel::Audio::VSTHost
