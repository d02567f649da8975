// The built player bundle as a host runs it, with every parameter of the example automated in every
// block: its audio thread makes no call of the system's allocator (malloc's included where the
// program sees them), while the example's script formats its status text on every change. ctest
// runs this suite with the script compiled (the default) and interpreted (CORVEL_SCRIPT_JIT=off).

#include "HostTestSupport.h"
#include "support/HeapCalls.h"
#include "vst3/interfaces/IAudioProcessor.h"
#include "vst3/interfaces/IEditController.h"
#include "vst3host/EventList.h"
#include "vst3host/FactoryInfo.h"
#include "vst3host/ModuleLoader.h"
#include "vst3host/ParameterChanges.h"
#include "vst3host/PluginInstance.h"
#include "vst3host/ProcessorDriver.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#ifdef CORVEL_PLAYER_BUNDLE

using namespace CorvelExt::VST3Interfaces;
using namespace Corvel::Tools::VST3Host;
using namespace VST3HostTests;

namespace {

constexpr int kChannels = 2;
constexpr int kMaxBlock = 64;

struct SRelease {
    template <class T>
    void operator()(T* object) const
    {
        object->release();
    }
};

// The example plug-in, started, with blocks of the host's own buffers.
class CAutomatedPlayer {
public:
    void Open()
    {
        std::string error;
        ASSERT_TRUE(m_module.Load(CORVEL_PLAYER_BUNDLE, error)) << error;
        SFactoryDescription factory;
        ASSERT_TRUE(DescribeFactory(m_module.GetFactory(), factory, error)) << error;
        const SClassDescription* cls = SelectClass(factory, "", error);
        ASSERT_NE(cls, nullptr) << error;
        ASSERT_TRUE(m_plugin.Create(m_module, cls->classId, error)) << error;
        IEditController* controller = m_plugin.GetController();
        ASSERT_NE(controller, nullptr);
        for (int32 i = 0; i < controller->getParameterCount(); ++i) {
            ParameterInfo info{};
            if (controller->getParameterInfo(i, info) == kResultOk && (info.flags & ParameterInfo::kCanAutomate))
                m_parameters.push_back(info);
        }
        ASSERT_EQ(m_parameters.size(), 4u) << "the bypass and the example's three parameters";

        m_driver = std::make_unique<CProcessorDriver>(m_plugin);
        SProcessSettings settings;
        settings.blockSize = kMaxBlock;
        settings.sampleRate = kRate;
        ASSERT_TRUE(m_driver->Start(settings, error)) << error;
        for (int c = 0; c < kChannels; ++c) {
            m_in[c].resize(kMaxBlock);
            m_out[c].resize(kMaxBlock);
            m_inPointers[c] = m_in[c].data();
            m_outPointers[c] = m_out[c].data();
        }
        m_inputBus = AudioBusBuffers{kChannels, 0, {m_inPointers}};
        m_outputBus = AudioBusBuffers{kChannels, 0, {m_outPointers}};
        m_inputChanges.reset(CParameterChanges::Create(64, 16));
        m_outputChanges.reset(CParameterChanges::Create(64, 16));
        m_inputEvents.reset(CEventList::Create(16));
        m_outputEvents.reset(CEventList::Create(64));
        m_data.processMode = kRealtime;
        m_data.symbolicSampleSize = kSample32;
        m_data.numInputs = 1;
        m_data.numOutputs = 1;
        m_data.inputs = &m_inputBus;
        m_data.outputs = &m_outputBus;
        m_data.inputParameterChanges = m_inputChanges.get();
        m_data.outputParameterChanges = m_outputChanges.get();
        m_data.inputEvents = m_inputEvents.get();
        m_data.outputEvents = m_outputEvents.get();
    }

    void Close()
    {
        if (m_driver)
            m_driver->Stop();
        m_driver.reset();
        m_plugin.Terminate();
        m_module.Unload();
    }

    // Fills block number block: a sine in, and two points of every automatable parameter (at the start and in
    // the middle), each value new (the bypass stays off).
    void Prepare(int block, int samples)
    {
        for (int c = 0; c < kChannels; ++c)
            for (int i = 0; i < samples; ++i)
                m_in[c][static_cast<std::size_t>(i)] =
                    static_cast<float>(0.5 * std::sin(0.05 * (block * samples + i) + c));
        m_inputChanges->Clear();
        m_outputChanges->Clear();
        for (std::size_t k = 0; k < m_parameters.size(); ++k) {
            int32 index = 0;
            IParamValueQueue* queue = m_inputChanges->addParameterData(m_parameters[k].id, index);
            ASSERT_NE(queue, nullptr);
            const bool bypass = (m_parameters[k].flags & ParameterInfo::kIsBypass) != 0;
            for (int point = 0; point < 2; ++point) {
                const double value = bypass ? 0.0 : 0.5 + 0.45 * std::sin(0.37 * block + 1.3 * static_cast<double>(k) + point);
                ASSERT_EQ(queue->addPoint(point * samples / 2, value, index), kResultOk);
            }
        }
        m_data.numSamples = samples;
    }

    bool Process() { return m_plugin.GetProcessor()->process(m_data) == kResultOk; }

    // Whether the last block's output differs from its input (the script ran).
    bool Changed(int samples) const
    {
        for (int i = 0; i < samples; ++i)
            if (m_out[0][static_cast<std::size_t>(i)] != m_in[0][static_cast<std::size_t>(i)])
                return true;
        return false;
    }

private:
    CVST3Module m_module;
    CPluginInstance m_plugin;
    std::unique_ptr<CProcessorDriver> m_driver;
    std::vector<ParameterInfo> m_parameters;
    std::vector<float> m_in[kChannels];
    std::vector<float> m_out[kChannels];
    float* m_inPointers[kChannels] = {};
    float* m_outPointers[kChannels] = {};
    AudioBusBuffers m_inputBus{};
    AudioBusBuffers m_outputBus{};
    std::unique_ptr<CParameterChanges, SRelease> m_inputChanges;
    std::unique_ptr<CParameterChanges, SRelease> m_outputChanges;
    std::unique_ptr<CEventList, SRelease> m_inputEvents;
    std::unique_ptr<CEventList, SRelease> m_outputEvents;
    ProcessData m_data{};
};

std::string ScriptMode()
{
    const char* mode = std::getenv("CORVEL_SCRIPT_JIT");
    return std::string("script JIT ") + (mode ? mode : "on") + ", " +
           (TestSupport::CanCountMalloc() ? "malloc counted" : "new and delete counted");
}

} // namespace

TEST(PlayerAudioThreadHeap, ExampleWithEveryParameterAutomatedAllocatesNothing)
{
    CAutomatedPlayer player;
    ASSERT_NO_FATAL_FAILURE(player.Open());
    int block = 0;
    // The first blocks load nothing more: the example was loaded with the instance.
    for (; block < 16; ++block) {
        ASSERT_NO_FATAL_FAILURE(player.Prepare(block, kMaxBlock));
        ASSERT_TRUE(player.Process());
    }
    for (const int samples : {32, 64}) {
        long heapCalls = 0;
        int changed = 0;
        for (int n = 0; n < 400; ++n, ++block) {
            ASSERT_NO_FATAL_FAILURE(player.Prepare(block, samples));
            TestSupport::StartCountingHeapCalls(TestSupport::EHeapCallsScope::kThisThread, true, true);
            const bool ok = player.Process();
            heapCalls += TestSupport::StopCountingHeapCalls();
            ASSERT_TRUE(ok);
            changed += player.Changed(samples) ? 1 : 0;
        }
        EXPECT_EQ(heapCalls, 0) << "blocks of " << samples << ", " << ScriptMode();
        EXPECT_GT(changed, 300) << "the script processed the blocks";
    }
    player.Close();
}

#endif
