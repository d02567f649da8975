// An instance with a script made, restored, saved and released while the system refuses one
// allocation, wherever it falls: in the host's calls, on the command thread that loads the script,
// in the script engine's own memory (the C allocator's calls fail as well). Nothing crashes, a load
// that fails says why, and nothing of the instance stays behind.

#include "player/ExamplePackageTestSupport.h"

#include "audio/plugin/AudioPluginInternals.h"
#include "player/PlayerEntry.h"
#include "player/QuenvoPlayer.h"
#include "vst3/VST3Plug.h"
#include "support/HeapCalls.h"
#include "vst3host/MemoryStream.h"

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

using namespace CorvelExt::VST3Interfaces;
using Corvel::Tools::VST3Host::CMemoryStream;
using CorvelExt::VST3Plugin::CVST3Plug;
using PluginsFilters::CQuenvoPlayer;

namespace {

constexpr const char* kCommandThread = "corvel-command";
constexpr const char* kRefusedPrefix = "Error: the system ran out of memory while ";

long ThreadsOfProcess()
{
    long count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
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
// then the plug that takes the player over), then restored from saved, saved and released. The
// test's own work between the calls fails no allocation.
SFirstLoad RunInstance(const PluginsFilters::CTavPlayerProject& project, CMemoryStream& saved, CMemoryStream& scratch)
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
        const long left = TestSupport::HoldAllocationFailure();
        load.running = player->IsRunning();
        load.firstError = player->GetLog().GetFirstError();
        TestSupport::FailOneAllocationOfThreads(left);
        // The plug takes the player over, also when it fails.
        params.filter = player.release();
        plug = new (memory.get()) CVST3Plug(params);
        memory.release();
    } catch (const std::exception&) {
        // The factory reports it to the host: no instance.
        return load;
    }
    load.created = true;
    const long left = TestSupport::HoldAllocationFailure();
    saved.Rewind();
    scratch.SetData({});
    TestSupport::FailOneAllocationOfThreads(left);
    plug->setState(&saved);
    plug->getState(&scratch);
    plug->release();
    return load;
}

class ScriptOutOfMemory : public testing::Test {
protected:
    void SetUp() override
    {
        m_folder = ExamplePackageTesting::ProcessFolder("script out of memory");
        ASSERT_NO_FATAL_FAILURE(ExamplePackageTesting::WriteExamplePackage(m_folder));
        m_project.SetDataFolder(m_folder.string().c_str());
        ASSERT_TRUE(m_project.LoadPackage());
        // The load runs on the instance's command thread: its allocations fail as the host's do.
        TestSupport::AlsoCountThreadsNamed(kCommandThread);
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
    const long threads = ThreadsOfProcess();
    const long allocations =
        TestSupport::CountFailableAllocationsIn([&] { EXPECT_TRUE(RunInstance(m_project, *saved.Get(), *scratch.Get()).running); });
    ASSERT_GT(allocations, 1000);
    RecordProperty("allocations", static_cast<int>(allocations));

    std::set<std::string> refusedSteps;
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
        if (load.firstError.rfind(kRefusedPrefix, 0) == 0)
            refusedSteps.insert(load.firstError.substr(std::string(kRefusedPrefix).size()));
        ASSERT_EQ(ThreadsOfProcess(), threads) << "allocation " << k << " of " << allocations << " failed\n" << told;
    }
    // The failures reached the engine's own memory on the command thread, in its set-up and its
    // compile.
    EXPECT_EQ(refusedSteps.count("setting up the script engine"), 1u);
    EXPECT_EQ(refusedSteps.count("compiling the script"), 1u);

    // The next instance runs its script, and restores and saves the state it saved.
    auto again = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
    EXPECT_TRUE(RunInstance(m_project, *saved.Get(), *again.Get()).running);
    EXPECT_EQ(again->GetData(), saved->GetData());
}
