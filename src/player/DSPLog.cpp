#include "player/DSPLog.h"

#include "core/files/FileSystem.h"
#include "core/files/Module.h"

#include <atomic>
#include <charconv>
#include <ctime>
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
    path += '/';
    path += MakeFileName();
    CloseAndDelete();
    m_path = path;
    m_log.Open(m_path.c_str());
}

void CDSPLog::CloseAndDelete()
{
    m_log.Open(nullptr);
    if (!m_path.empty())
        Corvel::System::DeleteFile(m_path.c_str());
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
