// The built module leaves a host's process as it found it: after the last instance is released,
// ModuleExit and dlclose, the module is no longer mapped, its threads are gone, and a load after
// that takes no more address space than the first, whether the instances ran on the host's main
// thread or on an audio thread the host keeps, or the host only listed the factory's classes. No
// thread that ran our code was given exit work (which would hold the module loaded while the thread
// lives), and the module imports no means to give it.
//
// The host is tests/vst3/oom/corvel-lifecycle (three cycles from dlopen to dlclose), in a process
// of its own.

#include "platform/processes/Process.h"
#include "support/CommandOutput.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#if defined(CORVEL_BUNDLE_DIR) && defined(CORVEL_LIFECYCLE_EXE)

namespace ModuleUnloadTesting {

using CorvelTest::ShellQuoted;

constexpr int kCycles = 3;
// What the loads after the first may take beyond it, past what a load leaves of the sanitizer's
// own (which a scan shows: nothing in a plain build).
constexpr long kMostGrowthKb = 20 * 1024;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerGrowth = true;
#else
constexpr bool kSanitizerGrowth = false;
#endif

struct SCycle {
    std::string line;
    bool mapped = true;
    long threads = -1;
    long addressSpaceKb = -1;
    int threadExitWork = -1;
};

struct SLifecycle {
    int status = -1;
    std::string output;
    long startThreads = -1;
    std::vector<SCycle> cycles;
    bool Has(const std::string& line) const { return output.find("\n" + line + "\n") != std::string::npos; }
};

SLifecycle RunLifecycle(const std::string& options)
{
    // The libraries the module brings in stay leak-checked elsewhere: pixman keeps what its
    // initialiser made when it is unloaded with the module.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string command = "ASAN_OPTIONS=" + ShellQuoted(std::string(asan ? asan : "") + ":detect_leaks=0") + " " +
                                ShellQuoted(CORVEL_LIFECYCLE_EXE) + " " + ShellQuoted(CORVEL_BUNDLE_DIR) + " --cycles " +
                                std::to_string(kCycles) + " " + options;
    SLifecycle run;
    run.status = Corvel::Platform::RunShellCommand(command.c_str(), &run.output);
    run.output = "\n" + run.output;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        long threads = 0;
        long space = 0;
        int index = 0;
        int work = 0;
        char mapped[8] = {};
        if (std::sscanf(line.c_str(), "start: threads %ld, address space %ld kB", &threads, &space) == 2) {
            run.startThreads = threads;
        } else if (std::sscanf(line.c_str(), "cycle %d: module mapped %7[a-z], threads %ld, address space %ld kB, thread exit work %d",
                               &index, mapped, &threads, &space, &work) == 5) {
            run.cycles.push_back({line, std::string(mapped) != "no", threads, space, work});
        }
    }
    return run;
}

// What the cycles after the first took beyond it.
long GrowthKb(const SLifecycle& run)
{
    return run.cycles.back().addressSpaceKb - run.cycles.front().addressSpaceKb;
}

TEST(ModuleUnloadBundle, EveryHostPatternLeavesTheProcessAsItFoundIt)
{
    // A scan loads and unloads the module and makes no instance.
    const SLifecycle scan = RunLifecycle("--no-instance");
    ASSERT_EQ(scan.status, 0) << scan.output;
    ASSERT_EQ(scan.cycles.size(), static_cast<std::size_t>(kCycles)) << scan.output;
    const long sanitizerGrowthKb = kSanitizerGrowth ? GrowthKb(scan) : 0;

    struct SCase {
        const char* name;
        const char* options;
        bool instance;
    };
    const SCase cases[] = {
        {"a scan without instances", "--no-instance", false},
        {"instances on the main thread", "--blocks 3", true},
        {"instances on an audio thread that lives on", "--blocks 3 --audio-thread", true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SLifecycle run = c.instance ? RunLifecycle(c.options) : scan;
        ASSERT_EQ(run.status, 0) << run.output;
        ASSERT_GT(run.startThreads, 0) << run.output;
        ASSERT_EQ(run.cycles.size(), static_cast<std::size_t>(kCycles)) << run.output;
        if (c.instance) {
            EXPECT_TRUE(run.Has("step createInstance: result 0")) << run.output;
            EXPECT_TRUE(run.Has("step blocks: 0 of 3 failed")) << run.output;
        }
        EXPECT_TRUE(run.Has("step dlclose: closed")) << run.output;
        for (const SCycle& cycle : run.cycles) {
            EXPECT_FALSE(cycle.mapped) << "the module stayed loaded after dlclose: " << cycle.line;
            EXPECT_LE(cycle.threads, run.startThreads) << "a thread of the module outlived it: " << cycle.line;
            EXPECT_EQ(cycle.threadExitWork, 0) << "a thread that ran our code was given exit work: " << cycle.line;
        }
        EXPECT_LE(GrowthKb(run), sanitizerGrowthKb + kMostGrowthKb)
            << "from " << run.cycles.front().line << "\nto " << run.cycles.back().line;
    }
}

// Without the C++ run-time's registration of a thread's exit work, no thread_local object of the
// module has a destructor: a new one fails here before any host meets it.
TEST(ModuleUnloadBundle, TheModuleImportsNoThreadExitWork)
{
    const std::string module =
        std::string(CORVEL_BUNDLE_DIR) + "/Contents/x86_64-linux/ZR TAV Player VST3.so";
    std::string output;
    ASSERT_EQ(Corvel::Platform::RunShellCommand(("nm -D --undefined-only " + ShellQuoted(module)).c_str(), &output), 0)
        << output;
    EXPECT_NE(output.find("__cxa_atexit"), std::string::npos) << "not the list of imports:\n" << output;
    if (const std::size_t found = output.find("__cxa_thread_atexit"); found != std::string::npos)
        ADD_FAILURE() << "the module imports " << output.substr(found, output.find('\n', found) - found)
                      << ": a thread_local object of ours has a destructor";
}

} // namespace ModuleUnloadTesting

#endif
