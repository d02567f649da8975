#pragma once

// Finds the DSP log file that a plug-in instance opens while it lives (a "dsplog-*.txt" file in
// a "Logs" folder two levels below the user's documents folder, named with this process's id) and
// reads what reached the disk.
// A log once read stays open, so that its last lines, written as the instance closes and deletes
// it, can still be read. Plug-ins that write no such log simply give no lines.

#include <cstdint>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Corvel::Tools::VST3Host {

class CDSPLogWatch {
public:
    // Notes the log files that exist before the instance is made.
    void TakeSnapshot();
    // While the instance lives: the log files that appeared since the snapshot, newest last.
    void FindNewLogs();
    bool HasLog() const { return !m_logs.empty(); }
    // The complete lines written since the last call.
    std::vector<std::string> ReadNewLines();

    // While the instance lives: whether a line written since the last read reports that the
    // script failed to load or to run.
    bool ReportsScriptFailure();

    // Lines with which the script filter reports that its script failed to load or to run (a
    // load failure, a failed block, a run stopped by its time or memory budget, an exception).
    static bool IsScriptFailure(const std::string& line);
    // "<file>:<line>:<column>: Exception: <text> in function '<declaration>'": an exception stops
    // the call it happened in (a reset() leaves its state half made), though the blocks go on.
    static bool IsScriptException(const std::string& line);
    // A call stopped by the script's time or memory budget.
    static bool IsBudgetStop(const std::string& line);
    // A block that failed, which the lines before it may explain.
    static bool IsFailedBlock(const std::string& line);

    // Bounds of the search: a hostile folder tree never makes the host read much.
    static constexpr int kMaxEntries = 4096;
    static constexpr std::uintmax_t kMaxLogBytes = 16 * 1024 * 1024;

private:
    std::set<std::string> ListLogs() const;

    std::set<std::string> m_before;
    struct SLog {
        std::string path;
        std::uintmax_t offset = 0;
        std::string partial;
        std::shared_ptr<std::ifstream> file;
    };
    std::vector<SLog> m_logs;
};

} // namespace Corvel::Tools::VST3Host
