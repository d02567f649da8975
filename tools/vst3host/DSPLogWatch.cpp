/*
 * Finds the log files that this process's plug-in instance adds to disk, and follows them line by
 * line. The work rests on comparing two listings of the same folders: TakeSnapshot stores the
 * paths already there, and FindNewLogs later keeps those absent from that set. ReadNewLines then
 * continues each kept log from its saved offset, and the static tests sort the lines into failures
 * and the rest. The snapshot has to come before the instance is made, or the instance's own log
 * would count as old.
 */
#include "vst3host/DSPLogWatch.h"

#include "platform/files/KnownFolders.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace Corvel::Tools::VST3Host {

namespace fs = std::filesystem;

namespace {

// "dsplog-<clock>-<pid>-<count>.txt", the name the script filter gives its log. Only logs of this
// process count: other hosts and other renders running at the same time write theirs into the
// same folder, and their lines (and failures) are none of this render's business.
bool IsOwnLogName(const std::string& name)
{
    constexpr std::string_view prefix = "dsplog-";
    constexpr std::string_view suffix = ".txt";
    // The size test comes first so that prefix and suffix cannot overlap and the stem has at least
    // one character.
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    // For "dsplog-120-4321-2.txt" the stem is "120-4321-2": countDash is 8, pidDash is 3, and
    // "4321" between them is compared with the process id. The parts on either side are not
    // checked.
    const std::string_view stem(name.data() + prefix.size(), name.size() - prefix.size() - suffix.size());
    const std::size_t countDash = stem.rfind('-');
    // A dash at 0 leaves no room for a second one, and countDash - 1 would wrap round to search
    // the whole stem.
    if (countDash == std::string_view::npos || countDash == 0)
        return false;
    const std::size_t pidDash = stem.rfind('-', countDash - 1);
    if (pidDash == std::string_view::npos)
        return false;
    long pid = 0;
    const char* first = stem.data() + pidDash + 1;
    const char* last = stem.data() + countDash;
    const auto parsed = std::from_chars(first, last, pid);
    // Requiring the parse to end at last refuses an id with trailing characters, such as "43x".
    return parsed.ec == std::errc() && parsed.ptr == last && pid == static_cast<long>(::getpid());
}

// The sub-folders of folder, at most budget entries looked at in all.
std::vector<fs::path> SubFolders(const fs::path& folder, int& budget)
{
    std::vector<fs::path> folders;
    std::error_code failure;
    for (fs::directory_iterator it(folder, failure), end; !failure && it != end && budget > 0; it.increment(failure)) {
        --budget;
        if (it->is_directory(failure))
            folders.push_back(it->path());
    }
    return folders;
}

} // namespace

std::set<std::string> CDSPLogWatch::ListLogs() const
{
    std::set<std::string> logs;
    const std::string documents = Platform::GetDocumentsFolder();
    if (documents.empty())
        return logs;
    // One budget serves all three levels. The documents folder is counted in full before a maker
    // folder is entered, so 10 entries there leave 4086 for everything below; once it is spent,
    // the logs found so far are the result.
    int budget = kMaxEntries;
    for (const fs::path& maker : SubFolders(documents, budget)) {
        for (const fs::path& product : SubFolders(maker, budget)) {
            std::error_code failure;
            const fs::path folder = product / "Logs";
            // A product without a "Logs" folder sets failure here and the loop body never runs.
            for (fs::directory_iterator it(folder, failure), end; !failure && it != end && budget > 0;
                 it.increment(failure)) {
                --budget;
                if (it->is_regular_file(failure) && IsOwnLogName(it->path().filename().string()))
                    logs.insert(it->path().string());
            }
        }
    }
    return logs;
}

void CDSPLogWatch::TakeSnapshot()
{
    m_before = ListLogs();
    // Dropping the old entries lets the same object watch another instance: HasLog is false again
    // until the next search.
    m_logs.clear();
}

void CDSPLogWatch::FindNewLogs()
{
    std::vector<std::pair<fs::file_time_type, std::string>> found;
    for (const std::string& path : ListLogs()) {
        if (m_before.count(path))
            continue;
        std::error_code failure;
        const fs::file_time_type time = fs::last_write_time(path, failure);
        // A log whose time cannot be read is still kept, under a default time; equal times are
        // ordered by path.
        found.emplace_back(failure ? fs::file_time_type() : time, path);
    }
    std::sort(found.begin(), found.end());
    std::vector<SLog> logs;
    for (const auto& entry : found) {
        const std::string& path = entry.second;
        // A log already known moves over with its offset, partial line and open stream, so its
        // lines are not given twice. The list is rebuilt from what is on disk now, so a log
        // deleted meanwhile loses its entry.
        const auto known = std::find_if(m_logs.begin(), m_logs.end(), [&](const SLog& log) { return log.path == path; });
        logs.push_back(known != m_logs.end() ? std::move(*known) : SLog{path, 0, {}, nullptr});
    }
    m_logs = std::move(logs);
}

std::vector<std::string> CDSPLogWatch::ReadNewLines()
{
    std::vector<std::string> lines;
    for (SLog& log : m_logs) {
        if (!log.file)
            log.file = std::make_shared<std::ifstream>(log.path, std::ios::binary);
        std::ifstream& file = *log.file;
        if (!file.is_open())
            continue;
        // A fail state left by an earlier read would make the seek below do nothing.
        file.clear();
        file.seekg(0, std::ios::end);
        const std::streamoff size = file.tellg();
        // A log truncated by a reload starts again from its beginning.
        if (size < 0)
            continue;
        if (static_cast<std::uintmax_t>(size) < log.offset) {
            log.offset = 0;
            log.partial.clear();
        }
        // The limit is a position in the file, not an amount per call: what lies beyond it is not
        // read. The test after it covers both an unchanged log and one at the limit, and keeps the
        // unsigned subtraction from wrapping.
        const std::uintmax_t end = std::min<std::uintmax_t>(static_cast<std::uintmax_t>(size), kMaxLogBytes);
        if (end <= log.offset)
            continue;
        std::string text(static_cast<std::size_t>(end - log.offset), '\0');
        file.seekg(static_cast<std::streamoff>(log.offset));
        file.read(text.data(), static_cast<std::streamsize>(text.size()));
        // Only bytes really read may move the offset, or a short read would skip text.
        text.resize(static_cast<std::size_t>(file.gcount()));
        log.offset += text.size();
        log.partial += text;
        std::size_t start = 0;
        // With "ab\ncd" on disk, "ab" is returned and "cd" stays in partial; when "e\n" follows,
        // the next call returns "cde".
        for (std::size_t newline; (newline = log.partial.find('\n', start)) != std::string::npos; start = newline + 1)
            lines.push_back(log.partial.substr(start, newline - start));
        log.partial.erase(0, start);
    }
    return lines;
}

bool CDSPLogWatch::ReportsScriptFailure()
{
    // The log may be opened by the set-up rather than by the creation.
    if (!HasLog())
        FindNewLogs();
    bool failed = false;
    // The lines are consumed here, so a failure shows in one call only, and a caller that asks
    // twice has to combine the answers, as RunEditor does.
    for (const std::string& line : ReadNewLines())
        failed = failed || IsScriptFailure(line);
    return failed;
}

bool CDSPLogWatch::IsScriptFailure(const std::string& line)
{
    constexpr std::string_view loadFailure = "Error: failed to initialize script";
    return line.compare(0, loadFailure.size(), loadFailure) == 0 || IsFailedBlock(line) || IsBudgetStop(line) ||
           IsScriptException(line);
}

bool CDSPLogWatch::IsBudgetStop(const std::string& line)
{
    // A run stopped by a budget stops the script, whichever call it was (a control call such as
    // updateInputParameters too): the plug-in passes the audio through from then on.
    constexpr std::string_view budgets[] = {"Error: script timed out", "Error: script ran out of memory"};
    for (const std::string_view budget : budgets)
        if (line.compare(0, budget.size(), budget) == 0)
            return true;
    return false;
}

bool CDSPLogWatch::IsFailedBlock(const std::string& line)
{
    // The whole line has to match, unlike the prefix tests above, so even a trailing carriage
    // return would prevent it.
    return line == "Error: processing script failed";
}

bool CDSPLogWatch::IsScriptException(const std::string& line)
{
    return line.find(": Exception: ") != std::string::npos;
}

} // namespace Corvel::Tools::VST3Host
