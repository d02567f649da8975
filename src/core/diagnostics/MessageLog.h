#pragma once

// Message logs: what the user must learn about a load (skin, model, script). Texts are UTF-8 and
// logged as given; the logs add nothing in front of a message.

#include "core/text/CharString.h"
#include "core/threads/CriticalSection.h"

#include <cstdio>
#include <vector>

namespace Corvel::Core {

class IMessageLog {
public:
    enum EType { kError = 0, kWarning = 1, kInfo = 2 };

    virtual void LogMessage(int type, const char* text, int level) = 0;
    virtual ~IMessageLog() = default;
};

} // namespace Corvel::Core

namespace Corvel::CoreUtilities {

// Keeps the messages in memory, in the order logged, so that the loader's caller can count and
// show them afterwards. Not locked: filled by the thread that runs the load.
class CMemMessageLog : public Core::IMessageLog {
public:
    struct CMessage {
        int type;
        Core::CCharString text;
        int level;
    };

    CMemMessageLog() = default;

    // Stored when level, compared unsigned, does not exceed the threshold (-1: every level).
    void LogMessage(int type, const char* text, int level) override;
    virtual void RemoveMessages(int type);
    virtual void Clear();
    virtual int GetMessagesCount(int type) const;
    virtual int GetMessagesCount() const;

    const std::vector<CMessage>& GetMessages() const { return m_messages; }

private:
    bool IsWithinThreshold(int level) const
    {
        return static_cast<unsigned>(level) <= static_cast<unsigned>(m_threshold);
    }

    int m_threshold = -1;
    std::vector<CMessage> m_messages;
};

// Writes each message as a line of a text file. The owner decides when lines reach the disk
// (Flush, or closing). May be written, flushed and reset from several threads.
class CFileMessageLog : public Core::IMessageLog {
public:
    // Without a path nothing is written anywhere, but messages are still remembered.
    explicit CFileMessageLog(const char* path);
    ~CFileMessageLog() override;
    CFileMessageLog(const CFileMessageLog&) = delete;
    CFileMessageLog& operator=(const CFileMessageLog&) = delete;

    // The level is ignored.
    void LogMessage(int type, const char* text, int level) override;

    void Flush();
    // Closes the file; with a path opens it anew (truncated). Null leaves no file open.
    void Open(const char* path);
    // Starts the file over when something was written since it was opened; clears the seen flags.
    void Reset();
    Core::CCharString GetLastMessage() const;
    // Whether a message of type 0, 1 or 2 was logged since the last Reset.
    bool HasMessages(int type) const;

private:
    void OpenFile();
    void CloseFile();

    mutable System::CCriticalSection m_lock;
    Core::CCharString m_lastMessage;
    Core::CCharString m_path;
    bool m_written = false;
    std::FILE* m_file = nullptr;
    bool m_seen[3] = {false, false, false};
};

} // namespace Corvel::CoreUtilities

namespace Corvel::AppEngine {

// Shows the outcome of a skin load in a modal message box (at most 100 messages listed). When
// there is nothing to complain about, "Skin loading successful" is first logged into log.
void ReportSkinLoadingMessages(CoreUtilities::CMemMessageLog& log, void* parentWindow, bool showWarnings,
                               bool showInfos, const char* skinPath);

// The same outcome, written to a new log file at logFilePath instead (no cap).
void WriteSkinLoadingMessages(CoreUtilities::CMemMessageLog& log, const char* logFilePath, bool showWarnings,
                              bool showInfos, const char* skinPath);

} // namespace Corvel::AppEngine
