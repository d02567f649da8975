/*
 * Sorts the log's new lines into those told at once and those held back. Outside a script load
 * each line goes straight to err; from a loading line on, lines are held until an ending line
 * decides whether they are shown or dropped. That state lives in the members, so a load may begin
 * in one call of Relay and end in a later one.
 */
#include "vst3host/ScriptLogRelay.h"

#include <ostream>
#include <string_view>

namespace Corvel::Tools::VST3Host {

namespace {

bool StartsWith(const std::string& line, std::string_view prefix)
{
    return line.compare(0, prefix.size(), prefix) == 0;
}

// A load's lines would repeat compiler messages a failed load already reported; a long one is cut.
constexpr std::size_t kMaxLoadLines = 200;

} // namespace

void CScriptLogRelay::Relay(std::ostream& err)
{
    if (m_lookForLog || !m_watch.HasLog()) {
        m_watch.FindNewLogs();
        m_lookForLog = !m_watch.HasLog();
    }
    for (const std::string& line : m_watch.ReadNewLines()) {
        if (StartsWith(line, "Loading script file: ") || StartsWith(line, "Loading native script file: ")) {
            m_loading = true;
            m_loadLines.clear();
            continue;
        }
        if (!m_loading) {
            err << "log: " << line << "\n";
            continue;
        }
        if (line == "Script successfully loaded with warnings") {
            for (const std::string& held : m_loadLines)
                err << "log: " << held << "\n";
            err << "log: " << line << "\n";
        } else if (line != "Script successfully loaded" && !StartsWith(line, "Error: failed to initialize script")) {
            // Lines past the limit are dropped, so the first 200 are what a load with warnings
            // shows.
            if (m_loadLines.size() < kMaxLoadLines)
                m_loadLines.push_back(line);
            continue;
        }
        // Reached only by an ending line: loaded, loaded with warnings, or failed to initialize.
        // Unless there were warnings, the held lines go untold.
        m_loading = false;
        m_loadLines.clear();
    }
    err << std::flush;
}

} // namespace Corvel::Tools::VST3Host
