/*
 * Keeps messages in memory or writes them to a file, then turns a skin load's messages into one
 * message box or one log file. The memory log filters by level, while the file log takes
 * everything and guards its state with a lock. Both reporting functions choose a single outcome by
 * severity: errors first, then warnings if wanted, otherwise success. Each outcome gets a header
 * naming the skin, except a success written to file, and then the messages of the chosen types in
 * the order they were logged.
 */
#include "core/diagnostics/MessageLog.h"

#include "core/desktop/Desktop.h"

#include <algorithm>
#include <cstring>

namespace Corvel::CoreUtilities {

void CMemMessageLog::LogMessage(int type, const char* text, int level)
{
    if (!IsWithinThreshold(level))
        return;
    m_messages.push_back(CMessage{type, Core::CCharString(text ? text : ""), m_threshold});
}

void CMemMessageLog::RemoveMessages(int type)
{
    // Removes by type alone, whatever the level; the remaining messages keep their order.
    std::erase_if(m_messages, [type](const CMessage& message) { return message.type == type; });
}

void CMemMessageLog::Clear()
{
    m_messages.clear();
}

int CMemMessageLog::GetMessagesCount(int type) const
{
    return static_cast<int>(std::count_if(m_messages.begin(), m_messages.end(), [&](const CMessage& message) {
        return message.type == type && IsWithinThreshold(message.level);
    }));
}

int CMemMessageLog::GetMessagesCount() const
{
    return static_cast<int>(std::count_if(m_messages.begin(), m_messages.end(),
                                          [&](const CMessage& message) { return IsWithinThreshold(message.level); }));
}

CFileMessageLog::CFileMessageLog(const char* path) : m_path(path)
{
    if (path)
        OpenFile();
}

CFileMessageLog::~CFileMessageLog()
{
    CloseFile();
}

// Takes no lock itself: Open and Reset already hold it, and the constructor runs before the object
// is shared. Mode "w" empties an existing file, so any earlier file on this object must be closed
// first.
void CFileMessageLog::OpenFile()
{
    // A file that cannot be opened leaves the log without one; messages are still remembered.
    m_file = m_path.GetLength() > 0 ? std::fopen(m_path.GetString(), "w") : nullptr;
    m_written = false;
}

void CFileMessageLog::CloseFile()
{
    if (m_file) {
        std::fclose(m_file);
        // Cleared so that a second close, such as the destructor's after Open with a null path,
        // does nothing; closing the same FILE twice is undefined.
        m_file = nullptr;
    }
}

// Each message becomes one line in the file, and its level has no effect. The text may stay in the
// stream's buffer until Flush or the close.
void CFileMessageLog::LogMessage(int type, const char* text, int /*level*/)
{
    System::CScopedLock lock(m_lock);
    if (!text)
        text = "";
    // Set even when there is no file, because Reset uses it to decide whether there is a last
    // message to forget.
    m_written = true;
    m_lastMessage = text;
    if (m_file) {
        std::fputs(text, m_file);
        std::fputc('\n', m_file);
    }
    // Other types are still written and remembered as the last message, but they have no slot in
    // the array.
    if (type >= 0 && type <= 2)
        m_seen[type] = true;
}

void CFileMessageLog::Flush()
{
    System::CScopedLock lock(m_lock);
    if (m_file)
        std::fflush(m_file);
}

void CFileMessageLog::Open(const char* path)
{
    System::CScopedLock lock(m_lock);
    CloseFile();
    // A null path just closes the current file.
    if (!path)
        return;
    m_path = path;
    OpenFile();
}

void CFileMessageLog::Reset()
{
    System::CScopedLock lock(m_lock);
    // Reopening is what empties the file, so it is skipped when nothing was logged since the last
    // opening. The seen flags are cleared in either case.
    if (m_written) {
        CloseFile();
        OpenFile();
        m_lastMessage = "";
    }
    std::fill(std::begin(m_seen), std::end(m_seen), false);
}

Core::CCharString CFileMessageLog::GetLastMessage() const
{
    // The returned copy is made before the lock is released, so a message logged meanwhile cannot
    // change it halfway.
    System::CScopedLock lock(m_lock);
    return m_lastMessage;
}

bool CFileMessageLog::HasMessages(int type) const
{
    System::CScopedLock lock(m_lock);
    return type >= 0 && type <= 2 && m_seen[type];
}

} // namespace Corvel::CoreUtilities

namespace Corvel::AppEngine {

namespace {

using CoreUtilities::CMemMessageLog;
using Core::IMessageLog;

constexpr int kMaxListedMessages = 100;

// The last component of a skin path; fallback when it is empty.
Core::CCharString SkinName(const char* skinPath, const char* fallback)
{
    const char* name = skinPath ? skinPath : "";
    // The path "skins/Dark/main" gives "main"; a path ending in a slash leaves an empty name, so
    // the fallback is used.
    if (const char* slash = std::strrchr(name, '/'))
        name = slash + 1;
    return Core::CCharString(*name ? name : fallback);
}

// Appends the messages that select() names, with their prefixes, stopping after 100. The note is
// added when the listing stops while messages of any kind remain.
template <class Select>
void ListMessages(const CMemMessageLog& log, Core::CCharString& text, Select select)
{
    const auto& messages = log.GetMessages();
    int listed = 0;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        // Null means skip this message, whereas an empty string lists it without a prefix.
        const char* prefix = select(messages[i].type);
        if (!prefix)
            continue;
        text.Append("\n- ");
        text.Append(prefix);
        text.Append(messages[i].text);
        // With 150 matching messages the text holds 100 and then the note; if the hundredth is
        // also the last in the log, no note follows.
        if (++listed == kMaxListedMessages) {
            if (i + 1 < messages.size())
                text.Append("\nToo many messages emitted, stopping now.");
            return;
        }
    }
}

Core::CCharString Header(const char* start, const Core::CCharString& name)
{
    Core::CCharString header(start);
    header.Append(name);
    header.Append(":");
    return header;
}

} // namespace

void ReportSkinLoadingMessages(CMemMessageLog& log, void* parentWindow, bool showWarnings, bool showInfos,
                               const char* skinPath)
{
    const Core::CCharString name = SkinName(skinPath, "the skin");
    // A single error decides for the error box, which then also carries the warnings and infos the
    // caller wants, so at most one box opens per call.
    if (log.GetMessagesCount(IMessageLog::kError) > 0) {
        Core::CCharString text = Header("There were errors while loading ", name);
        ListMessages(log, text, [&](int type) -> const char* {
            if (type == IMessageLog::kError)
                return "error: ";
            if (type == IMessageLog::kWarning && showWarnings)
                return "warning: ";
            if (type == IMessageLog::kInfo && showInfos)
                return "info: ";
            return nullptr;
        });
        System::ShowErrorMessage(parentWindow, text.GetString(), "Veldra Loading Error");
        return;
    }
    if (log.GetMessagesCount(IMessageLog::kWarning) > 0 && showWarnings) {
        Core::CCharString text = Header("There were warnings while loading ", name);
        ListMessages(log, text, [&](int type) -> const char* {
            if (type == IMessageLog::kWarning)
                return "warning: ";
            if (type == IMessageLog::kInfo && showInfos)
                return "info: ";
            return nullptr;
        });
        System::ShowWarningMessage(parentWindow, text.GetString(), "Veldra Warning");
        return;
    }
    // Logged before the list is built, so that it can appear in the info box, and before the
    // return, so that the log has it even when no box is shown.
    log.LogMessage(IMessageLog::kInfo, "Skin loading successful", 0);
    if (!showInfos)
        return;
    Core::CCharString text = Header("Information logged while loading ", name);
    // The prefix is empty because the header already says that these are infos.
    ListMessages(log, text, [](int type) -> const char* { return type == IMessageLog::kInfo ? "" : nullptr; });
    System::ShowInfoMessage(parentWindow, text.GetString(), "Veldra Info");
}

void WriteSkinLoadingMessages(CMemMessageLog& log, const char* logFilePath, bool showWarnings, bool showInfos,
                              const char* skinPath)
{
    // Opening empties the file at once, so a run with nothing to write leaves an empty file rather
    // than the previous run's text. The destructor closes it on each way out.
    CoreUtilities::CFileMessageLog file(logFilePath);
    // Reads from the memory log and writes to the file log, so the list being walked does not
    // change. The level passed is 0 because the file log ignores it.
    auto copy = [&](auto keep) {
        for (const auto& message : log.GetMessages())
            if (keep(message.type))
                file.LogMessage(message.type, message.text.GetString(), 0);
    };
    if (log.GetMessagesCount(IMessageLog::kError) > 0) {
        file.LogMessage(IMessageLog::kError,
                        Header("There were errors while loading ", SkinName(skinPath, "the Veldra file")).GetString(), 0);
        // After an error everything is copied, whatever showWarnings and showInfos say, so the
        // file can hold more than the message box shows.
        copy([](int) { return true; });
        return;
    }
    if (log.GetMessagesCount(IMessageLog::kWarning) > 0 && showWarnings) {
        file.LogMessage(IMessageLog::kWarning,
                        Header("There were warnings while loading ", SkinName(skinPath, "the skin")).GetString(), 0);
        // Infos go along with the warnings here even when showInfos is false.
        copy([](int type) { return type == IMessageLog::kWarning || type == IMessageLog::kInfo; });
        return;
    }
    // Added to the memory log; it can reach the file only through the copy below, so without
    // showInfos a successful load leaves the file empty.
    log.LogMessage(IMessageLog::kInfo, "Skin loading successful", 0);
    if (showInfos)
        copy([](int type) { return type == IMessageLog::kInfo; });
}

} // namespace Corvel::AppEngine
