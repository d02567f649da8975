// An instance with a script made, restored, saved and released while the system refuses one
// allocation, or a run of them, or every one from then on, wherever it starts: in the host's calls,
// on the command thread that loads the script, in the script's runs (the engine's set-up and compile
// take their memory from address space reserved at once), in the destructors of the skin GUI and the
// internals. Nothing
// crashes, a load that fails says why, and nothing of the instance stays behind.

#include "player/ExamplePackageTestSupport.h"

#include "audio/dsp/SingleThreadInvoker.h"
#include "audio/plugin/AudioPluginInternals.h"
#include "audio/plugin/gui/AudioPluginSkinGUI.h"
#include "player/PlayerEntry.h"
#include "player/QuenvoPlayer.h"
#include "platform/threads/Threads.h"
#include "vst3/VST3Plug.h"
#include "support/HeapCalls.h"
#include "support/ProcessThreads.h"
#include "vst3host/MemoryStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

using namespace CorvelExt::VST3Interfaces;
using Corvel::Tools::VST3Host::CMemoryStream;
using CorvelExt::VST3Plugin::CVST3Plug;
using PluginsFilters::CQuenvoPlayer;

namespace {

// The instance's command thread, as the system names it.
const std::string kCommandThread =
    std::string(Corvel::Platform::kThreadNamePrefix) + Corvel::System::CSingleThreadInvoker::kCommandThreadRole;

// The names of the process's threads, for a failure that found one too many.
std::string ThreadNames()
{
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names += (names.empty() ? "" : ", ") + name;
    }
    return names;
}

// What the first load of an instance (the one its creation waits for) came to.
struct SFirstLoad {
    bool created = false;
    bool running = false;
    std::string firstError;
};

struct CPlugMemoryFree {
    void operator()(void* memory) const { ::operator delete(memory); }
};

// One instance over the test's package made as the module's factory makes one over its own (the
// plug's memory and the options first, then the player, whose script loads on its command thread,
// and the skin GUI when asked for, then the plug that takes them over), then restored from saved,
// saved and released. The test's own work between the calls fails no allocation.
SFirstLoad RunInstance(const PluginsFilters::CTavPlayerProject& project, CMemoryStream& saved, CMemoryStream& scratch,
                       bool withGUI = false)
{
    SFirstLoad load;
    CVST3Plug* plug = nullptr;
    try {
        std::unique_ptr<void, CPlugMemoryFree> memory(::operator new(sizeof(CVST3Plug)));
        Corvel::Audio::Plugin::CAudioPluginCreateParams params;
        params.productInfo = &project.metadata.productInfo;
        params.packageInfo = &project.metadata.packageInfo;
        params.defaultOutputDataRate = project.configuration.defaultOutputDataRate;
        PluginsFilters::GetPlayerPluginOptions(params.options);
        auto player = std::make_unique<CQuenvoPlayer>(project);
        const TestSupport::SAllocationFailures held = TestSupport::HoldAllocationFailures();
        load.running = player->IsRunning();
        load.firstError = player->GetLog().GetFirstError();
        TestSupport::ResumeAllocationFailures(held);
        std::unique_ptr<Corvel::Audio::Plugin::CAudioPluginSkinGUI> gui;
        if (withGUI)
            gui = std::make_unique<Corvel::Audio::Plugin::CAudioPluginSkinGUI>();
        // The plug takes them over, also when it fails.
        params.filter = player.release();
        params.pluginGUI = gui.release();
        plug = new (memory.get()) CVST3Plug(params);
        memory.release();
    } catch (const std::exception&) {
        // The factory reports it to the host: no instance.
        return load;
    }
    load.created = true;
    const TestSupport::SAllocationFailures held = TestSupport::HoldAllocationFailures();
    saved.Rewind();
    scratch.SetData({});
    TestSupport::ResumeAllocationFailures(held);
    plug->setState(&saved);
    plug->getState(&scratch);
    plug->terminate();
    plug->release();
    return load;
}

// Where a sweep is, told on standard output when the process ends meanwhile: the runtime's own
// line goes to the standard error the sweep captures, and is lost with it.
std::atomic<const char*> s_sweepRun{nullptr};
std::atomic<long> s_sweepPoint{-1};

[[noreturn]] void TellSweepPointAndAbort()
{
    char line[160];
    const int length = std::snprintf(line, sizeof line, "The process ended in %s from allocation %ld\n",
                                     s_sweepRun.load() ? s_sweepRun.load() : "the sweep", s_sweepPoint.load());
    [[maybe_unused]] const ssize_t written =
        length > 0 ? ::write(STDOUT_FILENO, line, static_cast<std::size_t>(length)) : 0;
    std::abort();
}

class CTellSweepPointOnTerminate {
public:
    CTellSweepPointOnTerminate() : m_previous(std::set_terminate(&TellSweepPointAndAbort)) {}
    ~CTellSweepPointOnTerminate() { std::set_terminate(m_previous); }
    CTellSweepPointOnTerminate(const CTellSweepPointOnTerminate&) = delete;
    CTellSweepPointOnTerminate& operator=(const CTellSweepPointOnTerminate&) = delete;

private:
    std::terminate_handler m_previous;
};

class ScriptOutOfMemory : public testing::Test {
protected:
    void SetUp() override
    {
        m_folder = ExamplePackageTesting::ProcessFolder("script out of memory");
        ASSERT_NO_FATAL_FAILURE(ExamplePackageTesting::WriteExamplePackage(m_folder));
        m_project.SetDataFolder(m_folder.string().c_str());
        ASSERT_TRUE(m_project.LoadPackage());
        // The load runs on the instance's command thread: its allocations fail as the host's do.
        TestSupport::AlsoCountThreadsNamed(kCommandThread.c_str());
    }
    void TearDown() override
    {
        TestSupport::AlsoCountThreadsNamed("");
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    PluginsFilters::CTavPlayerProject m_project;
    std::filesystem::path m_folder;
};

} // namespace

TEST_F(ScriptOutOfMemory, ALoadThatRunsOutOfMemoryFailsWithItsLineAndTheInstanceGoesWhole)
{
    ASSERT_TRUE(TestSupport::CanFailMalloc());
    auto saved = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
    auto scratch = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
    // The state to restore is one the instance saved.
    ASSERT_TRUE(RunInstance(m_project, *saved.Get(), *scratch.Get()).running);
    saved->SetData(scratch->GetData());
    const long threads = TestSupport::ThreadsOfProcess();
    const long allocations =
        TestSupport::CountFailableAllocationsIn([&] { EXPECT_TRUE(RunInstance(m_project, *saved.Get(), *scratch.Get()).running); });
    ASSERT_GT(allocations, 1000);
    RecordProperty("allocations", static_cast<int>(allocations));

    for (long k : TestSupport::NewFailurePoints(allocations)) {
        SFirstLoad load;
        testing::internal::CaptureStderr();
        TestSupport::WithOneAllocationOfThreadsFailing(k, [&] { load = RunInstance(m_project, *saved.Get(), *scratch.Get()); });
        const std::string told = testing::internal::GetCapturedStderr();
        // Said by the host ("Error: ..."), by the engine at the script's line ("file:35:15: Error: ..."),
        // or, when the refusal fell in the script's own run (its globals' initialisers), by the
        // script's exception at that line ("file:26:15: Exception: Out of memory ...").
        if (load.created && !load.running) {
            EXPECT_TRUE(load.firstError.find("Error: ") != std::string::npos ||
                        load.firstError.find(": Exception: Out of memory") != std::string::npos)
                << "allocation " << k << " failed a load that said: " << load.firstError << "\n" << told;
        }
        ASSERT_EQ(TestSupport::ThreadsOfProcessSettledAt(threads), threads) << "allocation " << k << " of " << allocations << " failed\n" << told;
    }

    // The next instance runs its script, and restores and saves the state it saved.
    auto again = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
    EXPECT_TRUE(RunInstance(m_project, *saved.Get(), *again.Get()).running);
    EXPECT_EQ(again->GetData(), saved->GetData());
}

// A system that stays out of memory, for a while or for good, from any allocation of an instance's
// life on: every destructor and release on the way runs to its end, so that the process goes on,
// and the instance gives back all it took.
TEST_F(ScriptOutOfMemory, RunsOfFailuresFromAnyAllocationEndNoProcessAndLeaveNothingBehind)
{
    ASSERT_TRUE(TestSupport::CanFailMalloc());
    auto saved = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
    auto scratch = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
    ASSERT_TRUE(RunInstance(m_project, *saved.Get(), *scratch.Get(), true).running);
    saved->SetData(scratch->GetData());
    // Once more, so that what the process makes once for all its instances is made.
    ASSERT_TRUE(RunInstance(m_project, *saved.Get(), *scratch.Get(), true).running);
    const long threads = TestSupport::ThreadsOfProcess();
    const long allocations = TestSupport::CountFailableAllocationsIn(
        [&] { EXPECT_TRUE(RunInstance(m_project, *saved.Get(), *scratch.Get(), true).running); });
    ASSERT_GT(allocations, 1000);
    RecordProperty("allocations", static_cast<int>(allocations));
    // What an instance may leave held after it went (the process's caches of it), far below what
    // one holds.
    constexpr long kMostBytesKept = 64 * 1024;

    const struct {
        const char* name;
        long failures; // in a row; negative: all from the first on
    } runs[] = {{"a run of 200 failures", 200}, {"every allocation failing", -1}};
    const CTellSweepPointOnTerminate tell;
    for (const auto& run : runs) {
        long failedPoints = 0;
        s_sweepRun = run.name;
        for (long k : TestSupport::NewFailurePoints(allocations, 315)) {
            s_sweepPoint = k;
            SFirstLoad load;
            const long live = TestSupport::LiveHeapBytes();
            testing::internal::CaptureStderr();
            TestSupport::WithAllocationsOfThreadsFailing(
                k, run.failures, [&] { load = RunInstance(m_project, *saved.Get(), *scratch.Get(), true); });
            const std::string told = testing::internal::GetCapturedStderr();
            failedPoints += TestSupport::AllocationFailuresTaken() > 0 ? 1 : 0;
            // A log with no memory left to keep the line in leaves it to the process's own
            // output.
            if (load.created && !load.running) {
                EXPECT_TRUE(load.firstError.find("Error: ") != std::string::npos ||
                            load.firstError.find(": Exception: Out of memory") != std::string::npos ||
                            (load.firstError.empty() && told.find("Error: ") != std::string::npos))
                    << run.name << " from allocation " << k << " failed a load that said: " << load.firstError << "\n"
                    << told;
            }
            ASSERT_EQ(TestSupport::ThreadsOfProcessSettledAt(threads), threads) << run.name << " from allocation " << k << " of " << allocations
                                                   << "; threads: " << ThreadNames() << "\n" << told;
            if (live >= 0) {
                ASSERT_LT(TestSupport::LiveHeapBytes() - live, kMostBytesKept)
                    << run.name << " from allocation " << k << " of " << allocations << "\n" << told;
            }
        }
        // Every point met its failures (a point past the instance's allocations would test nothing).
        EXPECT_EQ(failedPoints, static_cast<long>(TestSupport::NewFailurePoints(allocations, 315).size())) << run.name;
        EXPECT_FALSE(TestSupport::HasLeaks()) << run.name << " left memory nobody holds: the report above tells where";
    }
}
