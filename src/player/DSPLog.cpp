#include "player/DSPLog.h"

#include "core/files/FileSystem.h"
#include "core/files/Module.h"
#include "platform/files/Files.h"
#include "platform/processes/Process.h"

#include <atomic>
#include <charconv>
#include <ctime>
#include <string>
#include <vector>
#include <unistd.h>

namespace PluginsFilters {

namespace {

template <class T>
void AppendDecimal(std::string& text, T value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    text.append(buffer, result.ptr);
}

// The owner's process id of a name made by MakeFileName ("dsplog-<clock>-<pid>-<count>.txt"); 0
// for any other name.
long OwnerOfLogName(const std::string& name)
{
    const std::string prefix = "dsplog-";
    const std::string suffix = ".txt";
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return 0;
    const std::string stem = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const std::size_t countDash = stem.rfind('-');
    if (countDash == std::string::npos || countDash == 0)
        return 0;
    const std::size_t pidDash = stem.rfind('-', countDash - 1);
    if (pidDash == std::string::npos)
        return 0;
    long pid = 0;
    const char* first = stem.data() + pidDash + 1;
    const char* last = stem.data() + countDash;
    const auto parsed = std::from_chars(first, last, pid);
    return parsed.ec == std::errc() && parsed.ptr == last ? pid : 0;
}

// Logs of instances whose process crashed or was killed were never deleted: those whose owner no
// longer runs go. The logs of live processes, this one's included, stay.
void RemoveStaleLogs(const std::string& folder)
{
    Corvel::Platform::CFolderListing listing;
    if (!listing.Open(folder.c_str()))
        return;
    std::vector<std::string> stale;
    const long self = static_cast<long>(::getpid());
    while (listing.Read()) {
        if (listing.IsFolder())
            continue;
        const long owner = OwnerOfLogName(listing.GetName());
        if (owner > 0 && owner != self && !Corvel::Platform::IsProcessRunning(owner))
            stale.emplace_back(listing.GetName());
    }
    for (const std::string& name : stale)
        Corvel::System::DeleteFile((folder + "/" + name).c_str());
}

} // namespace

CDSPLog::CDSPLog() : m_log(nullptr) {}

CDSPLog::~CDSPLog()
{
    CloseAndDelete();
}

std::string CDSPLog::MakeFileName()
{
    static std::atomic<unsigned long> counter{0};
    std::string name = "dsplog-";
    AppendDecimal(name, static_cast<long long>(std::clock()));
    name += "-";
    AppendDecimal(name, static_cast<long long>(::getpid()));
    name += "-";
    AppendDecimal(name, counter.fetch_add(1) + 1);
    name += ".txt";
    return name;
}

void CDSPLog::Open(const char* manufacturer, const char* product)
{
    const char* maker = manufacturer && *manufacturer ? manufacturer : "Ostrel Audio";
    const char* name = product && *product ? product : "Ostrel's Quenvo";
    char* folder = nullptr;
    Corvel::System::GetDocumentsSubfolder(maker, name, folder);
    std::string path = folder ? folder : "";
    delete[] folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += "Logs";
    Corvel::System::CreateFolder(path.c_str());
    RemoveStaleLogs(path);
    path += '/';
    path += MakeFileName();
    CloseAndDelete();
    m_path = path;
    m_log.Open(m_path.c_str());
}

void CDSPLog::CloseAndDelete()
{
    m_log.Open(nullptr);
    // The path is ours, made with the system's separator: removed without copying it, as the
    // destructor may run with the system out of memory.
    if (!m_path.empty())
        Corvel::Platform::RemoveFile(m_path.c_str());
}

namespace {

std::string FailedLoadPathBeside(const std::string& logPath)
{
    const std::size_t slash = logPath.rfind('/');
    return slash == std::string::npos ? std::string() : logPath.substr(0, slash + 1) + CDSPLog::kFailedLoadFileName;
}

} // namespace

std::string CDSPLog::KeepAsFailedLoad()
{
    if (m_path.empty())
        return {};
    m_log.Flush();
    const std::string kept = FailedLoadPathBeside(m_path);
    std::string content;
    if (kept.empty() || Corvel::Platform::ReadRegularFile(m_path.c_str(), kMaxKeptLogBytes, content) !=
                            Corvel::Platform::EFileReadResult::kRead)
        return {};
    // Instances of the plug-in in one process share the copy: each replaces it whole, so that two
    // failing at once never leave a mix of their logs, and whatever lies at that name (a link say)
    // is replaced, never written through.
    std::string error;
    return Corvel::Platform::ReplaceFileContent(kept.c_str(), content.data(), content.size(), error) ? kept
                                                                                                    : std::string();
}

void CDSPLog::ForgetFailedLoad()
{
    const std::string kept = FailedLoadPathBeside(m_path);
    if (!kept.empty() && Corvel::System::FileExists(kept.c_str()))
        Corvel::System::DeleteFile(kept.c_str());
}

void CDSPLog::LogMessage(int type, const char* text, int level)
{
    m_log.LogMessage(type, text, level);
}

void CDSPLog::Clear()
{
    m_log.Reset();
}

void CDSPLog::Flush()
{
    m_log.Flush();
}

std::string CDSPLog::GetLastMessage() const
{
    const Corvel::Core::CCharString last = m_log.GetLastMessage();
    return last.GetString() ? last.GetString() : "";
}

bool CDSPLog::HasMessages(int type) const
{
    return m_log.HasMessages(type);
}

} // namespace PluginsFilters
