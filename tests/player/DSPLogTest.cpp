#include "player/DSPLog.h"
#include "player/OutputStrings.h"

#include "platform/files/KnownFolders.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using PluginsFilters::CDSPLog;
using PluginsFilters::CDSPLogMirror;

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// A process id no process can hold: ids stay below the kernel's pid_max. The id of a child that has
// just ended would not do: on a busy machine the kernel may hand it to a new process or thread before
// the log is opened, and signal 0 finds threads too.
long EndedProcessId()
{
    long pidMax = 4194304; // the largest pid_max Linux allows
    std::ifstream("/proc/sys/kernel/pid_max") >> pidMax;
    return pidMax;
}

} // namespace

TEST(DSPLog, LogsOfProcessesThatNoLongerRunAreRemovedWhenAnInstanceStarts)
{
    const std::string folder = Corvel::Platform::GetDocumentsFolder() + "/Stale Maker/Stale Product/Logs/";
    std::filesystem::create_directories(folder);
    const std::string dead = std::to_string(EndedProcessId());
    const std::string self = std::to_string(::getpid());
    struct CCase {
        std::string name;
        bool kept;
    };
    const CCase cases[] = {
        {"dsplog-1234-" + dead + "-1.txt", false},
        {"dsplog--1-" + dead + "-2.txt", false},  // a failed clock reading
        {"dsplog-99-" + self + "-7.txt", true},   // another instance of this process
        {"dsplog-99-1-1.txt", true},              // a live process of another user
        {"dsplog-" + dead + ".txt", true},        // not a name the log makes
        {"dsplog-1-x" + dead + "-1.txt", true},
        {"notes-1-" + dead + "-1.txt", true},
    };
    for (const CCase& c : cases)
        std::ofstream(folder + c.name) << "left behind";
    std::filesystem::create_directories(folder + "dsplog-1-" + dead + "-3.txt");

    CDSPLog log;
    log.Open("Stale Maker", "Stale Product");
    for (const CCase& c : cases)
        EXPECT_EQ(std::filesystem::exists(folder + c.name), c.kept) << c.name;
    EXPECT_TRUE(std::filesystem::is_directory(folder + "dsplog-1-" + dead + "-3.txt")) << "folders are not logs";
    EXPECT_TRUE(std::filesystem::exists(log.GetPath()));
}

TEST(DSPLog, OpensInTheProductLogsFolderAndIsDeletedAtClose)
{
    CDSPLog log;
    log.Open("", nullptr);
    const std::string folder = Corvel::Platform::GetDocumentsFolder() + "/Ostrel Audio/Ostrel's Quenvo/Logs/";
    const std::string& path = log.GetPath();
    ASSERT_EQ(path.rfind(folder, 0), 0u) << path;
    const std::string name = path.substr(folder.size());
    EXPECT_EQ(name.rfind("dsplog-", 0), 0u);
    EXPECT_EQ(name.substr(name.size() - 4), ".txt");
    EXPECT_TRUE(std::filesystem::exists(path));

    log.LogMessage(2, "Loading script file: /x/default.cxx", 0);
    log.LogMessage(2, "Script successfully loaded", 0);
    log.Flush();
    EXPECT_EQ(ReadFile(path), "Loading script file: /x/default.cxx\nScript successfully loaded\n");
    EXPECT_EQ(log.GetLastMessage(), "Script successfully loaded");
    EXPECT_TRUE(log.HasMessages(2));
    EXPECT_FALSE(log.HasMessages(0));

    // A reload starts the file over.
    log.Clear();
    EXPECT_EQ(log.GetLastMessage(), "");
    EXPECT_FALSE(log.HasMessages(2));
    log.LogMessage(0, "Error: failed to initialize script", 0);
    log.Flush();
    EXPECT_EQ(ReadFile(path), "Error: failed to initialize script\n");
    EXPECT_TRUE(log.HasMessages(0));

    log.CloseAndDelete();
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(DSPLog, InstancesOpenedTogetherGetTheirOwnFiles)
{
    std::vector<std::unique_ptr<CDSPLog>> logs;
    for (int i = 0; i < 4; ++i) {
        logs.push_back(std::make_unique<CDSPLog>());
        logs.back()->Open("Maker", "Product");
    }
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            EXPECT_NE(logs[i]->GetPath(), logs[j]->GetPath());
    const std::string first = logs[0]->GetPath();
    logs[0].reset();
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_TRUE(std::filesystem::exists(logs[1]->GetPath()));
}

// The copy of a failed load's log outlives its instance and the sweep of dead processes' logs; a
// load that succeeds later removes it; a log without a file keeps nothing.
TEST(DSPLog, AFailedLoadsLogIsKeptUntilForgotten)
{
    std::string kept;
    {
        CDSPLog log;
        log.Open("Keeping Maker", "Keeping Product");
        log.LogMessage(0, "/x/default.cxx:3:19: Error: Expected expression value", 0);
        log.LogMessage(0, "Error: failed to initialize script", 0);
        kept = log.KeepAsFailedLoad();
        EXPECT_EQ(kept, log.GetPath().substr(0, log.GetPath().rfind('/') + 1) + "failed-load.txt");
    }
    EXPECT_EQ(ReadFile(kept), "/x/default.cxx:3:19: Error: Expected expression value\nError: failed to initialize script\n");
    CDSPLog next;
    next.Open("Keeping Maker", "Keeping Product");
    EXPECT_TRUE(std::filesystem::exists(kept)) << "swept as a dead process's log";
    next.ForgetFailedLoad();
    EXPECT_FALSE(std::filesystem::exists(kept));

    CDSPLog unopened;
    unopened.LogMessage(0, "Error: failed to initialize script", 0);
    EXPECT_EQ(unopened.KeepAsFailedLoad(), "");
}

// Instances of one plug-in keep their failed loads under one name: each copy replaces what lies
// there whole (a longer copy before, a link to another file) and never writes through it.
TEST(DSPLog, AKeptLogReplacesWhatLiesAtItsName)
{
    CDSPLog first;
    first.Open("Replacing Maker", "Replacing Product");
    const std::string kept = first.GetPath().substr(0, first.GetPath().rfind('/') + 1) + "failed-load.txt";
    const std::string other = kept + ".other";
    {
        std::ofstream(other) << "not the log's\n";
    }
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"a longer copy", std::string(4096, 'x') + "\n"}, {"a link to another file", ""}};
    for (const auto& [what, before] : cases) {
        SCOPED_TRACE(what);
        std::filesystem::remove(kept);
        if (before.empty())
            std::filesystem::create_symlink(other, kept);
        else
            std::ofstream(kept) << before;
        CDSPLog log;
        log.Open("Replacing Maker", "Replacing Product");
        log.LogMessage(0, "Error: failed to initialize script", 0);
        EXPECT_EQ(log.KeepAsFailedLoad(), kept);
        EXPECT_FALSE(std::filesystem::is_symlink(kept));
        EXPECT_EQ(ReadFile(kept), "Error: failed to initialize script\n");
        EXPECT_EQ(ReadFile(other), "not the log's\n");
    }
    first.ForgetFailedLoad();
    std::filesystem::remove(other);
}

// The status a failed load leaves names its first error, the place without the folders, so that a
// status line shows what to fix; the log file keeps both lines as they were.
TEST(DSPLog, TheStatusOfAFailedLoadNamesItsFirstError)
{
    constexpr const char* kFailed = "Error: failed to initialize script";
    const struct Case {
        const char* firstError; // null: none before the failure
        std::string status;
    } cases[] = {
        {"/x/y/default.cxx:3:19: Error: Expected expression value",
         "Error: failed to initialize script: default.cxx:3:19: Error: Expected expression value"},
        {"Crusher.cxx:12:5: Error: No matching signatures",
         "Error: failed to initialize script: Crusher.cxx:12:5: Error: No matching signatures"},
        {"Error: script timed out while loading before; not run again until the file changes",
         "Error: failed to initialize script: script timed out while loading before; not run again until the file changes"},
        // No place to shorten: a path in the text stays whole.
        {"Could not open /x/y/default.cxx: no such file", "Error: failed to initialize script: Could not open /x/y/default.cxx: no such file"},
        {"/x/y/12:34/a.cxx:1:2: Error: odd folder", "Error: failed to initialize script: a.cxx:1:2: Error: odd folder"},
        {kFailed, kFailed},
        {nullptr, kFailed},
    };
    for (const Case& c : cases) {
        CDSPLog log;
        CDSPLogMirror mirror(log);
        mirror.LogMessage(2, "Loading script file: default.cxx", 0);
        if (c.firstError && std::string(c.firstError) != kFailed)
            mirror.LogMessage(0, c.firstError, 0);
        mirror.LogMessage(0, kFailed, 0);
        mirror.AddFirstErrorToLastMessage();
        Corvel::Core::CCharString status;
        std::uint32_t sequence = 0;
        ASSERT_TRUE(mirror.CopyLastMessage(status, sequence));
        EXPECT_EQ(std::string(status.GetString()), c.status) << (c.firstError ? c.firstError : "(none)");
        EXPECT_EQ(log.GetLastMessage(), kFailed);
        EXPECT_FALSE(mirror.CopyLastMessage(status, sequence)) << "unchanged since";
    }

    // A first error longer than the status's room is cut at a whole character.
    CDSPLog log;
    CDSPLogMirror mirror(log);
    std::string accents;
    for (int i = 0; i < 600; ++i)
        accents += "\xC3\xA9";
    mirror.LogMessage(0, ("a.cxx:1:1: Error: " + accents).c_str(), 0);
    mirror.LogMessage(0, kFailed, 0);
    mirror.AddFirstErrorToLastMessage();
    Corvel::Core::CCharString status;
    std::uint32_t sequence = 0;
    ASSERT_TRUE(mirror.CopyLastMessage(status, sequence));
    const std::string cut = status.GetString();
    EXPECT_LE(cut.size(), static_cast<std::size_t>(CDSPLogMirror::kMaxStatusLength));
    EXPECT_EQ(cut.rfind("Error: failed to initialize script: a.cxx:1:1: Error: \xC3\xA9", 0), 0u);
    EXPECT_EQ(cut.substr(cut.size() - 2), "\xC3\xA9");
}

// An exception in an edited installed copy is logged with the copy's full path: the status names
// the file without its folders, so that a status line shows where and what; the log and the first
// error (which the host's console names) keep the path.
TEST(DSPLog, TheStatusNamesTheFileOfAMessageWithoutItsFolders)
{
    const std::string path = "/home/me/.vst3/Crusher.vst3/Contents/x86_64-linux/Crusher data/Resources/dsp-scripts/";
    const std::string exception = "default.cxx:38:9: Exception: Index out of bounds in function 'void processBlock(BlockData&inout)'";
    CDSPLog log;
    CDSPLogMirror mirror(log);
    mirror.LogMessage(0, (path + exception).c_str(), 0);
    Corvel::Core::CCharString status;
    std::uint32_t sequence = 0;
    ASSERT_TRUE(mirror.CopyLastMessage(status, sequence));
    EXPECT_EQ(std::string(status.GetString()), exception);
    EXPECT_EQ(log.GetLastMessage(), path + exception);
    EXPECT_EQ(mirror.GetFirstError(), path + exception);
    // The status already names the only error: nothing is added to it.
    mirror.AddFirstErrorToLastMessage();
    EXPECT_FALSE(mirror.CopyLastMessage(status, sequence));
}

TEST(DSPLog, WithoutAFileMessagesAreStillRemembered)
{
    CDSPLog log;
    log.LogMessage(1, "Warning: output string #1 too long", 0);
    EXPECT_EQ(log.GetLastMessage(), "Warning: output string #1 too long");
    EXPECT_TRUE(log.HasMessages(1));
    EXPECT_EQ(log.GetPath(), "");
}

TEST(DSPLogThreads, ConcurrentWritersAndReaders)
{
    CDSPLog log;
    log.Open("Maker", "Threads");
    constexpr int kWriters = 3;
    constexpr int kMessages = 300;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            const std::string last = log.GetLastMessage();
            EXPECT_TRUE(last.empty() || last.rfind("message ", 0) == 0) << last;
            log.HasMessages(2);
            log.Flush();
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&log, w] {
            for (int i = 0; i < kMessages; ++i)
                log.LogMessage(2, ("message " + std::to_string(w) + "." + std::to_string(i)).c_str(), 0);
        });
    for (auto& writer : writers)
        writer.join();
    done = true;
    reader.join();
    log.Flush();
    std::istringstream lines(ReadFile(log.GetPath()));
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_EQ(line.rfind("message ", 0), 0u) << line;
    EXPECT_EQ(count, kWriters * kMessages);
}
