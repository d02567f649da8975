#pragma once

// The per-instance log file of a scripting filter: "dsplog-<id>.txt" in the "Logs" folder of the
// product's user data folder. Messages may arrive from several threads while others read the last
// message and the flags; the log is guarded. The file exists while the log is open.

#include "core/diagnostics/MessageLog.h"

#include <cstdint>
#include <string>

namespace PluginsFilters {

class CDSPLog : public Corvel::Core::IMessageLog {
public:
    CDSPLog();
    ~CDSPLog() override;
    CDSPLog(const CDSPLog&) = delete;
    CDSPLog& operator=(const CDSPLog&) = delete;

    // Creates "<Documents>/<manufacturer>/<product>/Logs" ("Ostrel Audio" and "Ostrel's Quenvo"
    // for empty names) and opens a new file there; the path is kept even when nothing could be
    // created, and messages are then only remembered. Logs left there by processes that no longer
    // run (crashed or killed hosts) are deleted first.
    void Open(const char* manufacturer, const char* product);
    // Closes the file and deletes it from disk.
    void CloseAndDelete();

    void LogMessage(int type, const char* text, int level) override;
    // Starts the file over when something was logged since the last clearing; clears the flags.
    void Clear();
    void Flush();
    std::string GetLastMessage() const;
    bool HasMessages(int type) const;
    const std::string& GetPath() const { return m_path; }

    // A copy of the file as it stands, "failed-load.txt" beside it, that outlives the instance: the
    // author reads why the script failed after the host closed. The copy's path; empty when there
    // is no file or the copy failed. The copy of a later failure, of any instance of the same
    // plug-in, replaces it whole.
    std::string KeepAsFailedLoad();
    // Deletes the kept copy: a script of this package loaded since.
    void ForgetFailedLoad();
    static constexpr const char* kFailedLoadFileName = "failed-load.txt";
    // A longer log is not kept.
    static constexpr std::int64_t kMaxKeptLogBytes = 16 * 1024 * 1024;

    // "dsplog-" + the processor clock + "-" + the process id + "-" + a process-wide count +
    // ".txt": the clock alone repeats between instances opened in the same tick.
    static std::string MakeFileName();

private:
    Corvel::CoreUtilities::CFileMessageLog m_log;
    std::string m_path;
};

} // namespace PluginsFilters
