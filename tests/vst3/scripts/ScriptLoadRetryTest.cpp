// A load of an instance's script that the system stopped for want of memory, wherever in the load
// it refused, is tried again when memory may be back: at the host's next set-up (setupProcessing,
// setActive) and its next state, with the values the host set meanwhile. A script that fails of
// itself is not loaded again on those calls, nor is anything loaded on the audio thread. (The
// editor's opening, the other moment, is swept through the bundle: script-load-sweep.py.)

#include "player/ExamplePackageTestSupport.h"
#include "vst3/VST3PlugTestSupport.h"

#include "audio/dsp/SingleThreadInvoker.h"
#include "audio/plugin/AudioPluginInternals.h"
#include "platform/threads/Threads.h"
#include "player/PlayerEntry.h"
#include "player/QuenvoPlayer.h"
#include "support/HeapCalls.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ScriptLoadRetryTesting {

using namespace VST3PlugTesting;
using PluginsFilters::CQuenvoPlayer;

const std::string kCommandThread =
    std::string(Corvel::Platform::kThreadNamePrefix) + Corvel::System::CSingleThreadInvoker::kCommandThreadRole;

// Its output follows its input, set as the input changes: what the host set reads back.
constexpr const char* kEchoScript = "array<double> inputParameters(1);\n"
                                    "array<double> inputParametersMin = {0};\n"
                                    "array<double> inputParametersMax = {10};\n"
                                    "array<double> inputParametersDefault = {2.5};\n"
                                    "array<double> outputParameters(1);\n"
                                    "array<double> outputParametersMin = {0};\n"
                                    "array<double> outputParametersMax = {10};\n"
                                    "void processBlock(BlockData& data) {}\n"
                                    "void updateInputParameters() { outputParameters[0] = inputParameters[0]; }\n";
// The host's id of the script's input (after its bypass), and the value it sets, which the output
// reads back as 7.
constexpr ParamID kInput = 1;
constexpr double kInputValue = 0.7;
constexpr double kEchoed = 7.0;

constexpr ProcessSetup kFirstSetUp{kRealtime, kSample32, 64, 44100.0};
constexpr ProcessSetup kSecondSetUp{kRealtime, kSample32, 128, 48000.0};

// One instance over the package as the module's factory makes one (the player, then the component
// that takes it over), started at the first set-up with the host's value given in a block on an
// audio thread of its own: the script ran there, so the next set-up compiles it again.
class CInstance {
public:
    explicit CInstance(const PluginsFilters::CTavPlayerProject& project)
    {
        Corvel::Audio::Plugin::CAudioPluginCreateParams params;
        params.productInfo = &project.metadata.productInfo;
        params.packageInfo = &project.metadata.packageInfo;
        params.defaultOutputDataRate = project.configuration.defaultOutputDataRate;
        PluginsFilters::GetPlayerPluginOptions(params.options);
        player = new CQuenvoPlayer(project);
        params.filter = player;
        plug = new CVST3Plug(params);
        ProcessSetup setup = kFirstSetUp;
        EXPECT_EQ(plug->setupProcessing(setup), kResultOk);
        EXPECT_EQ(plug->setActive(kTBoolTrue), kResultOk);
        EXPECT_EQ(plug->setProcessing(kTBoolTrue), kResultOk);
        m_block.AddPoint(kInput, 0, kInputValue);
        OnAudioThread([this] { EXPECT_EQ(plug->process(m_block.data), kResultOk); });
        EXPECT_EQ(plug->setProcessing(kTBoolFalse), kResultOk);
        EXPECT_EQ(plug->setActive(kTBoolFalse), kResultOk);
    }
    ~CInstance() { EXPECT_EQ(plug->release(), 0u); }
    CInstance(const CInstance&) = delete;
    CInstance& operator=(const CInstance&) = delete;

    // The host's audio thread: never the one that sets up or gives states.
    static void OnAudioThread(const std::function<void()>& work)
    {
        std::thread audio(work);
        audio.join();
    }
    tresult SetUpAgain()
    {
        ProcessSetup setup = kSecondSetUp;
        return plug->setupProcessing(setup);
    }
    // The script's output as the editor would read it now (NaN without one).
    double Output() const
    {
        player->UpdateOutputData();
        const auto& values = player->GetOutputParamsValues();
        return values.GetCount() > 0 ? values.GetValue(0) : std::nan("");
    }
    // Whether the log said anything since the last call (a load always does).
    bool LogMoved()
    {
        char text[PluginsFilters::CDSPLogMirror::kMaxStatusLength + 1];
        return player->GetLog().CopyLastMessage(text, m_logSequence);
    }

    CQuenvoPlayer* player; // owned by the component
    CVST3Plug* plug;

private:
    CBlock m_block;
    std::uint32_t m_logSequence = 0;
};

class ScriptLoadRetry : public testing::Test {
protected:
    void SetUp() override
    {
        m_folder = ExamplePackageTesting::ProcessFolder("script load retry");
        TestSupport::AlsoCountThreadsNamed(kCommandThread.c_str());
    }
    void TearDown() override
    {
        TestSupport::AlsoCountThreadsNamed("");
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    // The package, with text as its script.
    void Package(const std::string& text)
    {
        ASSERT_NO_FATAL_FAILURE(ExamplePackageTesting::WritePackageOfSource(m_folder, "echo.cxx", text));
        m_project.SetDataFolder(m_folder.string().c_str());
        ASSERT_TRUE(m_project.LoadPackage());
    }

    PluginsFilters::CTavPlayerProject m_project;
    std::filesystem::path m_folder;
};

// count allocation numbers spread evenly over allocations, the first and the last among them: the
// refusals fall all through the call, on the host's thread and in the load on the command thread.
std::vector<long> SpreadPoints(long allocations, long count)
{
    std::vector<long> points;
    for (long i = 0; i < count; ++i)
        points.push_back(allocations <= 1 ? 0 : i * (allocations - 1) / (count - 1));
    return points;
}

struct STrigger {
    const char* name;
    std::function<tresult(CInstance&, CMemoryStream&)> call;
};

const STrigger kTriggers[] = {
    {"the next setupProcessing", [](CInstance& instance, CMemoryStream&) { return instance.SetUpAgain(); }},
    {"the next setActive", [](CInstance& instance, CMemoryStream&) { return instance.plug->setActive(kTBoolTrue); }},
    {"the next setState",
     [](CInstance& instance, CMemoryStream& state) {
         state.Rewind();
         return instance.plug->setState(&state);
     }},
};

// One allocation refused at points of the second set-up, its load (a compile) among them: a load
// that stopped comes back at the host's next set-up or state, whichever comes, and the script's
// output reads the value the host set before.
TEST_F(ScriptLoadRetry, ALoadThatMemoryStoppedComesBackAtTheNextSetUpOrStateWithTheHostsValue)
{
    ASSERT_TRUE(TestSupport::CanFailMalloc());
    ASSERT_NO_FATAL_FAILURE(Package(kEchoScript));
    auto state = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
    long allocations = 0;
    {
        CInstance instance(m_project);
        ASSERT_EQ(instance.plug->getState(state.Get()), kResultOk);
        allocations = TestSupport::CountFailableAllocationsIn([&] { EXPECT_EQ(instance.SetUpAgain(), kResultOk); });
        ASSERT_TRUE(instance.player->IsRunning());
        ASSERT_NEAR(instance.Output(), kEchoed, 1e-9);
    }
    ASSERT_GT(allocations, 1000) << "the set-up compiles the script";
    RecordProperty("allocations", static_cast<int>(allocations));

    int stopped = 0;
    int point = 0;
    for (long k : SpreadPoints(allocations, 96)) {
        const STrigger& trigger = kTriggers[point++ % std::size(kTriggers)];
        CInstance instance(m_project);
        testing::internal::CaptureStderr();
        TestSupport::WithOneAllocationOfThreadsFailing(k, [&] { instance.SetUpAgain(); });
        const bool stoppedByMemory = instance.player->IsStoppedByMemory();
        EXPECT_EQ(trigger.call(instance, *state.Get()), kResultOk) << trigger.name;
        const std::string told = testing::internal::GetCapturedStderr();
        stopped += stoppedByMemory ? 1 : 0;
        EXPECT_TRUE(instance.player->IsRunning())
            << "allocation " << k << ", then " << trigger.name << ": " << instance.player->GetLog().GetFirstError() << "\n"
            << told;
        EXPECT_FALSE(instance.player->IsStoppedByMemory()) << "allocation " << k << ", then " << trigger.name;
        EXPECT_NEAR(instance.Output(), kEchoed, 1e-9) << "allocation " << k << ", then " << trigger.name;
    }
    EXPECT_GT(stopped, 0) << "no point stopped the load";
    RecordProperty("stopped", stopped);
}

// A broken script fails to load of itself: the set-ups and states that follow load nothing. One
// that a refusal stopped as well (its compile found no room, say) is tried once, fails of itself,
// and is left so.
TEST_F(ScriptLoadRetry, ABrokenScriptIsNotLoadedAgainAfterItFailedOfItself)
{
    ASSERT_TRUE(TestSupport::CanFailMalloc());
    std::string broken = kEchoScript;
    broken.erase(broken.rfind(';'), 1);
    ASSERT_NO_FATAL_FAILURE(Package(broken));
    auto state = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
    long allocations = 0;
    {
        CInstance instance(m_project);
        ASSERT_FALSE(instance.player->IsRunning());
        ASSERT_EQ(instance.plug->getState(state.Get()), kResultOk);
        allocations = TestSupport::CountFailableAllocationsIn([&] { instance.SetUpAgain(); });
    }

    int retried = 0;
    // The undisturbed set-up first (-1), then refusals across it.
    std::vector<long> points = SpreadPoints(allocations, 32);
    points.insert(points.begin(), -1);
    for (long k : points) {
        CInstance instance(m_project);
        testing::internal::CaptureStderr();
        TestSupport::WithOneAllocationOfThreadsFailing(k, [&] { instance.SetUpAgain(); });
        if (instance.player->IsStoppedByMemory()) {
            ++retried;
            instance.LogMoved();
            EXPECT_EQ(instance.plug->setActive(kTBoolTrue), kResultOk);
            EXPECT_TRUE(instance.LogMoved()) << "allocation " << k << ": the stopped load was not tried again";
            EXPECT_FALSE(instance.player->IsStoppedByMemory()) << "allocation " << k;
            EXPECT_EQ(instance.plug->setActive(kTBoolFalse), kResultOk);
        }
        instance.LogMoved();
        for (const STrigger& trigger : kTriggers) {
            EXPECT_EQ(trigger.call(instance, *state.Get()), kResultOk) << trigger.name;
            EXPECT_FALSE(instance.LogMoved()) << "allocation " << k << ": " << trigger.name << " loaded the broken script";
        }
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(instance.player->IsRunning()) << told;
        EXPECT_NE(instance.player->GetLog().GetFirstError().find("Expected ';'"), std::string::npos)
            << "allocation " << k << ": " << instance.player->GetLog().GetFirstError();
    }
    RecordProperty("retried", retried);
}

// The audio thread never loads: a script stopped by memory, asked from the thread that runs the
// blocks (a host that gives a state there), stays stopped without a heap call; the host's next
// call from its own thread brings it back.
TEST_F(ScriptLoadRetry, TheAudioThreadNeverTriesALoadAgain)
{
    ASSERT_TRUE(TestSupport::CanFailMalloc());
    ASSERT_NO_FATAL_FAILURE(Package(kEchoScript));
    long allocations = 0;
    {
        CInstance instance(m_project);
        allocations = TestSupport::CountFailableAllocationsIn([&] { instance.SetUpAgain(); });
    }
    // The first point that stops the load.
    for (long k : SpreadPoints(allocations, 48)) {
        CInstance instance(m_project);
        testing::internal::CaptureStderr();
        TestSupport::WithOneAllocationOfThreadsFailing(k, [&] { instance.SetUpAgain(); });
        testing::internal::GetCapturedStderr();
        if (!instance.player->IsStoppedByMemory())
            continue;
        CBlock block(2, 2, 128);
        bool retried = true;
        long heapCalls = -1;
        CInstance::OnAudioThread([&] {
            EXPECT_EQ(instance.plug->process(block.data), kResultOk);
            heapCalls = TestSupport::CountAllHeapCallsIn([&] { retried = instance.player->RetryLoadStoppedByMemory(); });
        });
        EXPECT_FALSE(retried);
        EXPECT_EQ(heapCalls, 0);
        EXPECT_TRUE(instance.player->IsStoppedByMemory());
        EXPECT_TRUE(instance.player->RetryLoadStoppedByMemory());
        EXPECT_TRUE(instance.player->IsRunning()) << instance.player->GetLog().GetFirstError();
        EXPECT_NEAR(instance.Output(), kEchoed, 1e-9);
        return;
    }
    FAIL() << "no point of " << allocations << " stopped the load";
}

} // namespace ScriptLoadRetryTesting
