// The built bundle inside its host's calls: a host may hold a lock of its own around a call to the
// plug-in (a preset load) that its component handler takes too, so the plug-in tells the host
// nothing from inside setParamNormalized, setState or setComponentState; what it has to tell
// follows on the host's UI thread at the next idle tick (the run loop of a view or of the host's
// context) or, without a run loop, from the host's GLib main loop or at its next call. A state the
// host loads is final: values it sent before, still travelling in a block, do not override it, and
// the host reads it back from the controller.

#include "vst3/VST3PlugTestSupport.h"
#include "vst3/interfaces/IUnitInfo.h"
#include "vst3host/EditorFrame.h"
#include "vst3host/FactoryInfo.h"
#include "vst3host/ModuleLoader.h"
#include "vst3host/PluginInstance.h"
#include "vst3host/ProcessorDriver.h"
#include "support/HangLimit.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(CORVEL_BUNDLE_DIR)

using Corvel::Tools::VST3Host::CPlugFrame;
using Corvel::Tools::VST3Host::CPluginInstance;
using Corvel::Tools::VST3Host::CProcessorDriver;
using Corvel::Tools::VST3Host::CRunLoop;
using Corvel::Tools::VST3Host::CVST3Module;

namespace HostCallTesting {

constexpr ParamID kToneGain = 1;   // -24 to 24 dB
constexpr ParamID kToneFilter = 3; // Off, On
// A host that holds a lock of its own around its calls, its handler taking it too, with one
// instance of the bundle connected to that handler.
struct SLockedHost {
    VST3PlugTesting::CHostLock lock;
    VST3PlugTesting::CLockingHandler handler{lock}; // outlives the plug-in, which lets go of it as it ends
    CPluginInstance plugin;
    IEditController* controller = nullptr;

    bool Open(CVST3Module& module)
    {
        std::string error;
        if (!Corvel::Tools::VST3Host::OpenPlugin(CORVEL_BUNDLE_DIR, module, plugin, error)) {
            ADD_FAILURE() << error;
            return false;
        }
        controller = plugin.GetController();
        controller->setComponentHandler(&handler);
        return true;
    }
};

// The normalized value of a factory program of the host's preset menu, and that menu's parameter.
ParamID ProgramParameter(const CPluginInstance& plugin)
{
    for (const auto& parameter : plugin.DescribeParameters())
        if ((parameter.flags & ParameterInfo::kIsProgramChange) != 0)
            return parameter.id;
    ADD_FAILURE() << "no program change parameter";
    return 0;
}

double ProgramValue(const CPluginInstance& plugin, const char* name)
{
    auto units = TInterfacePtr<IUnitInfo>::Query(plugin.GetController());
    ProgramListInfo list{};
    if (!units || units->getProgramListInfo(0, list) != kResultOk) {
        ADD_FAILURE() << "no factory program list";
        return 0.0;
    }
    for (int32 i = 0; i < list.programCount; ++i) {
        String128 text{};
        units->getProgramName(list.id, i, text);
        if (std::string(String128ToUTF8(text).GetString()) == name)
            return list.programCount > 1 ? static_cast<double>(i) / (list.programCount - 1) : 0.0;
    }
    ADD_FAILURE() << "no factory program " << name;
    return 0.0;
}

// What the host hears at its next call on its UI thread (reading a value back).
std::vector<std::string> NextCall(VST3PlugTesting::CRecordingHandler& handler, IEditController* controller)
{
    (void)controller->getParamNormalized(kToneGain);
    return handler.Take();
}

// The text of a parameter's value, as the host shows it.
std::string ValueText(IEditController* controller, ParamID id)
{
    String128 text{};
    EXPECT_EQ(controller->getParamStringByValue(id, controller->getParamNormalized(id), text), kResultOk);
    return String128ToUTF8(text).GetString();
}

void OpenBundle(CVST3Module& module, CPluginInstance& plugin)
{
    std::string error;
    ASSERT_TRUE(Corvel::Tools::VST3Host::OpenPlugin(CORVEL_BUNDLE_DIR, module, plugin, error)) << error;
}

// The host's changes of one block, which run load once just before the plug-in reads queue at.
class CInterruptedChanges : public IParameterChanges {
public:
    CInterruptedChanges(IParameterChanges& inner, int32 at, std::function<void()> load)
        : m_inner(inner), m_at(at), m_load(std::move(load))
    {
    }
    tresult queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    int32 getParameterCount() override { return m_inner.getParameterCount(); }
    IParamValueQueue* getParameterData(int32 index) override
    {
        if (index == m_at && m_load)
            std::exchange(m_load, nullptr)();
        return m_inner.getParameterData(index);
    }
    IParamValueQueue* addParameterData(const ParamID& id, int32& index) override
    {
        return m_inner.addParameterData(id, index);
    }

private:
    IParameterChanges& m_inner;
    int32 m_at;
    std::function<void()> m_load;
};

} // namespace HostCallTesting

using namespace HostCallTesting;

TEST(HostCallBundle, NothingReachesTheHostFromInsideItsCallsAndTheNextIdleTickTellsIt)
{
    CVST3Module module;
    CPluginInstance source;
    ASSERT_NO_FATAL_FAILURE(OpenBundle(module, source));
    CPluginInstance::SState session;
    std::string error;
    ASSERT_TRUE(source.SaveState(session, error)) << error;
    auto stream = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
    stream->SetData(session.component);

    const std::vector<std::string> restart{"restart " + std::to_string(kParamValuesChanged)};
    for (const bool withView : {true, false}) {
        SCOPED_TRACE(withView ? "an editor's frame gives the run loop" : "no run loop");
        SLockedHost host;
        ASSERT_TRUE(host.Open(module));
        auto& [lock, handler, plugin, controller] = host;
        auto runLoop = TInterfacePtr<CRunLoop>::Adopt(CRunLoop::Create());
        auto frame = TInterfacePtr<CPlugFrame>::Adopt(CPlugFrame::Create(runLoop.Get()));
        TInterfacePtr<IPlugView> view;
        if (withView) {
            view = TInterfacePtr<IPlugView>::Adopt(controller->createView(kEditorViewType));
            ASSERT_TRUE(view);
            ASSERT_EQ(view->setFrame(frame.Get()), kResultOk);
        }
        // What the host hears once its call has returned: the tick, or its next call.
        const auto idle = [&](bool due = true) {
            if (!withView)
                return NextCall(handler, controller);
            if (due)
                EXPECT_EQ(runLoop->RunOnce(TestSupport::kHangLimitMs), 1) << "no idle tick came";
            else
                runLoop->RunUntil([] { return false; }, 200);
            return handler.Take();
        };

        // The host's preset menu: a factory program chosen with the host's lock held. Nothing
        // reaches the host while it holds the lock.
        const ParamID program = ProgramParameter(plugin);
        lock.Locked([&] {
            EXPECT_EQ(controller->setParamNormalized(program, ProgramValue(plugin, "Dark")), kResultOk);
            EXPECT_EQ(handler.Take(), std::vector<std::string>{});
        });
        EXPECT_EQ(idle(), restart);

        // A restart still waiting when the host loads a state under its lock waits on.
        lock.Locked([&] {
            EXPECT_EQ(controller->setParamNormalized(program, ProgramValue(plugin, "Warm")), kResultOk);
            stream->Rewind();
            EXPECT_EQ(plugin.GetComponent()->setState(stream.Get()), kResultOk);
            stream->Rewind();
            EXPECT_EQ(controller->setComponentState(stream.Get()), kResultOk);
            EXPECT_EQ(handler.Take(), std::vector<std::string>{});
        });
        EXPECT_EQ(idle(), restart);
        EXPECT_EQ(idle(false), std::vector<std::string>{}) << "told twice";

        if (view) {
            EXPECT_EQ(view->setFrame(nullptr), kResultOk);
            view.Reset();
        }
        EXPECT_EQ(runLoop->GetHandlerCount(), 0u);
        EXPECT_EQ(runLoop->GetTimerCount(), 0u);
        controller->setComponentHandler(nullptr);
    }
}

// A host's state load (a user preset of the host's, a session) through component and controller,
// under the host's lock: the controller answers kResultOk, which is what makes hosts read the
// values again, and what the host reads back is the state's, the factory program included.
TEST(HostCallBundle, AStateLoadIsReadBackThroughTheController)
{
    CVST3Module module;
    CPluginInstance source;
    ASSERT_NO_FATAL_FAILURE(OpenBundle(module, source));
    IEditController* edited = source.GetController();
    ASSERT_EQ(edited->setParamNormalized(ProgramParameter(source), ProgramValue(source, "Warm")), kResultOk);
    const double filter = edited->getParamNormalized(kToneFilter) > 0.5 ? 0.0 : 1.0;
    ASSERT_EQ(edited->setParamNormalized(kToneGain, 0.625), kResultOk); // +6 dB
    ASSERT_EQ(edited->setParamNormalized(kToneFilter, filter), kResultOk);
    CPluginInstance::SState preset;
    std::string error;
    ASSERT_TRUE(source.SaveState(preset, error)) << error;
    auto stream = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
    stream->SetData(preset.component);

    SLockedHost host;
    ASSERT_TRUE(host.Open(module));
    auto& [lock, handler, plugin, controller] = host;
    ASSERT_NE(controller->getParamNormalized(kToneGain), 0.625);
    lock.Locked([&] {
        stream->Rewind();
        EXPECT_EQ(plugin.GetComponent()->setState(stream.Get()), kResultOk);
        stream->Rewind();
        EXPECT_EQ(controller->setComponentState(stream.Get()), kResultOk);
        EXPECT_EQ(controller->setComponentState(nullptr), kInvalidArgument);
        EXPECT_EQ(handler.Take(), std::vector<std::string>{});
    });
    EXPECT_NEAR(controller->getParamNormalized(kToneGain), 0.625, 1e-9);
    EXPECT_EQ(ValueText(controller, kToneGain).rfind("6", 0), 0u) << ValueText(controller, kToneGain);
    EXPECT_EQ(controller->getParamNormalized(kToneFilter), filter);
    EXPECT_NEAR(controller->getParamNormalized(ProgramParameter(plugin)), ProgramValue(plugin, "Warm"), 1e-9);
    controller->setComponentHandler(nullptr);
}

// A program chosen from the host's own controls, no editor open, the host holding its lock around
// the call: the host learns the program's values (restartComponent) once its call has returned,
// from the run loop of its context within a tick or two, else from its GLib main loop, both on its
// UI thread, else (a host without either, that calls nothing more) from the plug-in's own thread,
// and hears no edit of them; choosing the same program again tells it nothing more. Only the
// last kind of host hears anything on another thread than its UI thread.
TEST(HostCallBundleThreads, AProgramChosenWithoutAnEditorReachesTheHostsValues)
{
    CVST3Module module;
    const std::vector<std::string> restart{"restart " + std::to_string(kParamValuesChanged)};
    enum class EHostLoop { kContextRunLoop, kGLibMainLoop, kNone };
    for (const EHostLoop loop : {EHostLoop::kContextRunLoop, EHostLoop::kGLibMainLoop, EHostLoop::kNone}) {
        SCOPED_TRACE(loop == EHostLoop::kContextRunLoop ? "the host's context gives a run loop"
                     : loop == EHostLoop::kGLibMainLoop ? "the host runs GLib's main loop on its UI thread"
                                                        : "no loop of the host's to run on");
        auto runLoop = TInterfacePtr<CRunLoop>::Adopt(CRunLoop::Create());
        VST3PlugTesting::CRunLoopContext context(runLoop.Get());
        SLockedHost host;
        ASSERT_TRUE(host.Open(module));
        auto& [lock, handler, plugin, controller] = host;
        if (loop == EHostLoop::kContextRunLoop) {
            ASSERT_EQ(controller->initialize(&context), kResultOk);
            ASSERT_EQ(runLoop->GetHandlerCount(), 1u);
        }
        const ParamID program = ProgramParameter(plugin);
        const double dark = ProgramValue(plugin, "Dark");
        // What the host's loop brings within a few rounds, else what its next call brings.
        const auto learn = [&] {
            std::vector<std::string> calls;
            if (loop == EHostLoop::kContextRunLoop) {
                for (int round = 0; round < 3 && calls.empty(); ++round) {
                    runLoop->RunOnce(TestSupport::kHangLimitMs);
                    calls = handler.Take();
                }
            } else if (loop == EHostLoop::kGLibMainLoop) {
                // The loop's source was woken by the call itself; the hang limit only stops a hang.
                const auto giveUp = std::chrono::steady_clock::now() + TestSupport::kHangLimit;
                while (calls.empty() && std::chrono::steady_clock::now() < giveUp) {
                    if (!g_main_context_iteration(nullptr, FALSE))
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    calls = handler.Take();
                }
            } else {
                // Nothing more from the host: the plug-in's thread tells it (the hang limit only
                // stops a hang).
                const auto giveUp = std::chrono::steady_clock::now() + TestSupport::kHangLimit;
                while (calls.empty() && std::chrono::steady_clock::now() < giveUp) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    calls = handler.Take();
                }
            }
            return calls;
        };

        lock.Locked([&] {
            EXPECT_EQ(controller->setParamNormalized(program, dark), kResultOk);
            EXPECT_EQ(handler.Take(), std::vector<std::string>{});
        });
        EXPECT_EQ(learn(), restart) << "the host did not learn the program's values, or heard edits";
        // Dark's gain of 3 dB is what the host reads now.
        EXPECT_EQ(ValueText(controller, kToneGain).rfind("3", 0), 0u) << ValueText(controller, kToneGain);

        for (int i = 0; i < 200; ++i) {
            lock.Locked([&] { EXPECT_EQ(controller->setParamNormalized(program, dark), kResultOk); });
            if (loop == EHostLoop::kContextRunLoop && i % 50 == 0)
                runLoop->RunOnce(0);
        }
        if (loop == EHostLoop::kContextRunLoop)
            runLoop->RunUntil([] { return false; }, 200);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2 * CorvelExt::VST3Plugin::CVST3HostNotifier::kOwnThreadDelayMs));
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        (void)controller->getParamNormalized(kToneGain);
        EXPECT_EQ(handler.Take(), std::vector<std::string>{}) << "the same program again was told again";
        for (const std::thread::id& thread : handler.threads) {
            if (loop == EHostLoop::kNone)
                EXPECT_NE(thread, std::this_thread::get_id()) << "told inside a call of the host's";
            else
                EXPECT_EQ(thread, std::this_thread::get_id()) << "told from another thread than the host's UI thread";
        }

        controller->setComponentHandler(nullptr);
        plugin.Terminate();
        EXPECT_EQ(runLoop->GetHandlerCount(), 0u);
    }
}

namespace HostCallTesting {
// A handler that takes the host's lock in restartComponent, as CLockingHandler's, counting the
// calls that wait for it meanwhile.
class CWaitingHandler : public VST3PlugTesting::CRecordingHandler {
public:
    explicit CWaitingHandler(VST3PlugTesting::CHostLock& lock) : m_lock(lock) {}
    tresult restartComponent(int32 flags) override
    {
        ++waiting;
        const bool locked = m_lock.TryLock();
        --waiting;
        if (!locked) {
            ADD_FAILURE() << "restartComponent waited for the lock its host holds around the call to the plug-in";
            return kResultFalse;
        }
        m_lock.Unlock();
        const tresult result = CRecordingHandler::restartComponent(flags);
        ++told;
        return result;
    }
    std::atomic<int> waiting{0};
    std::atomic<int> told{0};

private:
    VST3PlugTesting::CHostLock& m_lock;
};

// Until done() holds, the hang limit only stopping a hang.
template <class F>
bool WaitUntil(F done)
{
    const auto giveUp = std::chrono::steady_clock::now() + TestSupport::kHangLimit;
    while (!done() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return done();
}
} // namespace HostCallTesting

// A host without a way to its UI thread that holds its lock for long: the plug-in's thread, told
// to deliver the program's values meanwhile, waits in the host's handler for the lock and tells
// the host once it lets go, never inside the host's call. The host may disconnect the handler and
// end the instance with its lock held while that thread waits: nothing of the plug-in's waits for
// it, and the instance ends.
TEST(HostCallBundleThreads, ThePluginsThreadWaitsForTheHostsLockAndNeverHoldsUpItsEnd)
{
    CVST3Module module;
    const std::vector<std::string> restart{"restart " + std::to_string(kParamValuesChanged)};
    for (const bool endWhileWaiting : {false, true}) {
        SCOPED_TRACE(endWhileWaiting ? "the host ends the instance with its lock held" : "the host lets go of its lock");
        VST3PlugTesting::CHostLock lock;
        CWaitingHandler handler(lock); // outlives the plug-in and the delivery
        CPluginInstance plugin;
        ASSERT_NO_FATAL_FAILURE(OpenBundle(module, plugin));
        IEditController* controller = plugin.GetController();
        ASSERT_EQ(controller->setComponentHandler(&handler), kResultOk);
        const ParamID program = ProgramParameter(plugin);
        const double dark = ProgramValue(plugin, "Dark");
        lock.Locked([&] {
            EXPECT_EQ(controller->setParamNormalized(program, dark), kResultOk);
            // Held past the plug-in's delay, until its thread waits for it.
            EXPECT_TRUE(WaitUntil([&] { return handler.waiting.load() > 0; })) << "the plug-in's thread never told the host";
            EXPECT_EQ(handler.Take(), std::vector<std::string>{});
            if (endWhileWaiting) {
                EXPECT_EQ(controller->setComponentHandler(nullptr), kResultOk);
                plugin.Terminate();
            }
        });
        EXPECT_TRUE(WaitUntil([&] { return handler.told.load() > 0; }));
        // The delivery lets go of its reference once told.
        if (endWhileWaiting) {
            EXPECT_TRUE(WaitUntil([&] { return handler.refs.load() == 1; }));
        }
        EXPECT_EQ(handler.Take(), restart);
        for (const std::thread::id& thread : handler.threads)
            EXPECT_NE(thread, std::this_thread::get_id());
        if (!endWhileWaiting) {
            EXPECT_EQ(ValueText(controller, kToneGain).rfind("3", 0), 0u) << ValueText(controller, kToneGain);
            controller->setComponentHandler(nullptr);
            plugin.Terminate();
        }
    }
}

// A host that sent Gain at -12 dB before loading a state of +12 dB, the block with the old value
// running while the state loads on the host's other thread: just before the block reads Gain, or
// just after (before the filter takes it). Blocks, the controller and the saved state all hold
// the state's value afterwards.
TEST(HostCallBundle, AStateLoadIsFinalOverValuesTheHostSentBeforeIt)
{
    CVST3Module module;
    CPluginInstance source;
    ASSERT_NO_FATAL_FAILURE(OpenBundle(module, source));
    ASSERT_EQ(source.GetController()->setParamNormalized(kToneGain, 0.75), kResultOk); // +12 dB
    CPluginInstance::SState session;
    std::string error;
    ASSERT_TRUE(source.SaveState(session, error)) << error;
    auto stream = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
    stream->SetData(session.component);

    for (const int32 loadAt : {0, 1}) {
        SCOPED_TRACE(loadAt == 0 ? "the load lands before the block reads Gain" : "the load lands after the block read Gain");
        CPluginInstance plugin;
        ASSERT_NO_FATAL_FAILURE(OpenBundle(module, plugin));
        CProcessorDriver driver(plugin);
        Corvel::Tools::VST3Host::SProcessSettings settings;
        settings.blockSize = 64;
        settings.sampleRate = 48000.0;
        ASSERT_TRUE(driver.Start(settings, error)) << error;
        IEditController* controller = plugin.GetController();
        IAudioProcessor* processor = plugin.GetProcessor();

        TestSupport::CVST3HostBlock block(2, 2, 64);
        block.FillInput(0.25f);
        ASSERT_EQ(processor->process(block.data), kResultOk);
        // The host's -12 dB, on the controller and in the next block, with Filter as it stands.
        ASSERT_EQ(controller->setParamNormalized(kToneGain, 0.25), kResultOk);
        block.NewBlock();
        block.AddPoint(kToneGain, 0, 0.25);
        block.AddPoint(kToneFilter, 0, 1.0);
        CInterruptedChanges changes(*block.changes.Get(), loadAt, [&] {
            // The host's other thread loads the state while the block waits.
            auto load = std::async(std::launch::async, [&] {
                stream->Rewind();
                return plugin.GetComponent()->setState(stream.Get());
            });
            ASSERT_EQ(load.wait_for(TestSupport::kHangLimit), std::future_status::ready) << "the state load hangs";
            EXPECT_EQ(load.get(), kResultOk);
        });
        block.data.inputParameterChanges = &changes;
        ASSERT_EQ(processor->process(block.data), kResultOk);
        block.data.inputParameterChanges = block.changes.Get();
        for (int i = 0; i < 20; ++i) {
            block.NewBlock();
            ASSERT_EQ(processor->process(block.data), kResultOk);
        }

        // 0.25 at +12 dB; at -12 dB it would be 0.063.
        const double expected = 0.25 * std::pow(10.0, 12.0 / 20.0);
        EXPECT_NEAR(block.Out(0, 63), expected, 0.01) << "the audio keeps the value sent before the state";
        EXPECT_NEAR(block.Out(1, 63), expected, 0.01);
        EXPECT_NEAR(controller->getParamNormalized(kToneGain), 0.75, 1e-9);
        CPluginInstance::SState saved;
        ASSERT_TRUE(plugin.SaveState(saved, error)) << error;
        const auto text = [](const std::vector<unsigned char>& chunk) { return std::string(chunk.begin(), chunk.end()); };
        EXPECT_EQ(text(saved.component), text(session.component)) << "the saved state is not the loaded one";
    }
}

#endif
