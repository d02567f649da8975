/*
 * Gives the skin tests temporary folders, whole-file reading, log text in a form that can be
 * compared, and child processes with captured output. The functions that run programs share
 * SpawnAndWait, which starts the child, drains its output to the end and only then collects its
 * exit status. A program that cannot be spawned is reported as exit code -1, not by an exception.
 */
#include "SkinTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace SkinTest {

CTempSkinFolder::CTempSkinFolder()
{
    // mkdtemp replaces the six X in place, so it needs a writable string. If it fails, m_path
    // stays empty and the destructor removes nothing.
    std::string pattern = (std::filesystem::temp_directory_path() / "corvel-skin-XXXXXX").string();
    if (::mkdtemp(pattern.data()))
        m_path = pattern;
}

CTempSkinFolder::~CTempSkinFolder()
{
    // With an error code remove_all reports failures there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ignored);
}

std::string CTempSkinFolder::Write(const std::string& relative, const std::string& text) const
{
    const std::filesystem::path path = m_path / relative;
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // its path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string LogLines(const Corvel::CoreUtilities::CMemMessageLog& log, bool withInfos)
{
    std::string text;
    for (const auto& message : log.GetMessages()) {
        if (message.type == Corvel::Core::IMessageLog::kInfo && !withInfos)
            continue;
        // A type that is neither error nor warning is labelled as info.
        text += message.type == Corvel::Core::IMessageLog::kError     ? "error: "
                : message.type == Corvel::Core::IMessageLog::kWarning ? "warning: "
                                                                      : "info: ";
        text += message.text.GetString();
        text += "\n";
    }
    return text;
}

namespace {

// Runs program with arguments, its standard output and error into one pipe.
int SpawnAndWait(const std::vector<std::string>& command, std::size_t maxOutput, std::string& output)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both streams go to the same write end, so errors and normal output arrive in the order they
    // were written. The child then needs neither of the original descriptors.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char*> argv;
    for (const std::string& argument : command)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Under AddressSanitizer freed blocks wait in a quarantine of 256 MB by default: keep it small so
    // that the resident size measures what the program holds.
    std::vector<std::string> environment;
    std::vector<char*> envp;
    for (char** entry = environ; *entry; ++entry) {
        // An inherited entry is left out here and merged into the one added below, so the child
        // sees a single ASAN_OPTIONS: "detect_leaks=0" becomes
        // "detect_leaks=0:quarantine_size_mb=16".
        if (std::strncmp(*entry, "ASAN_OPTIONS=", 13) != 0)
            environment.emplace_back(*entry);
    }
    const char* asanOptions = std::getenv("ASAN_OPTIONS");
    environment.push_back(std::string("ASAN_OPTIONS=") + (asanOptions && *asanOptions ? std::string(asanOptions) + ":" : "") +
                          "quarantine_size_mb=16");
    // The pointers are taken only when the list is complete, because a growing vector may move its
    // strings and leave earlier pointers dangling.
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    // The parent's write end has to be closed next: while it stays open, the read loop would never
    // see the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return -1;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof(buffer));
        if (n <= 0)
            break;
        // Beyond the limit the loop still reads but drops the data, so a child with much output
        // does not block on a full pipe.
        if (output.size() < maxOutput)
            output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    // Death by a signal is reported the way shells do it, for example 137 for signal 9.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

CToolRun RunProgram(const std::vector<std::string>& command, std::size_t maxOutput)
{
    CToolRun run;
    run.exitCode = SpawnAndWait(command, maxOutput, run.output);
    return run;
}

CToolRun RunSkinParseTool(const std::vector<std::string>& arguments, std::size_t maxOutput)
{
    std::vector<std::string> command{CORVEL_SKINPARSE_EXE, "--log-to-stdout", "--peak-memory"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    CToolRun run;
    run.exitCode = SpawnAndWait(command, maxOutput, run.output);
    // The tool's own peak, written last ("peak memory: N kB"); ru_maxrss would include this
    // program's peak, which a spawned child inherits.
    const std::size_t peak = run.output.rfind("peak memory:");
    // Without the line the result is the largest value, so a test with an upper bound fails
    // instead of passing unmeasured. Otherwise the number after the 12 characters of "peak
    // memory:" is converted from kB: 2048 gives 2097152 bytes.
    run.maxResidentBytes = peak == std::string::npos ? std::numeric_limits<std::int64_t>::max()
                                                     : std::strtoll(run.output.c_str() + peak + 12, nullptr, 10) * 1024;
    return run;
}

int RunXmllint(const std::string& file, std::string& messages)
{
    // The name is looked up on PATH, and up to about 1 MB of messages is kept.
    return SpawnAndWait({"xmllint", "--noout", file}, 1 << 20, messages);
}

} // namespace SkinTest
