// The host's preset display follows the factory programs the built bundle loads itself: a host
// whose component handler is also a unit handler (and takes a lock of its own that it holds around
// its calls to the plug-in) hears notifyProgramListChange with the factory list and the program
// after a MIDI program change, the first one loaded too (the list's first, which the program
// parameter's start value names), and for the Default a new instance loads, from the idle tick on
// its UI thread, never inside one of its calls; a program or a state the host loads itself is not
// told back, and a handler without units hears nothing new.

#include "vst3/BundleCopyTestSupport.h"
#include "vst3/VST3PlugTestSupport.h"
#include "vst3/interfaces/IUnitInfo.h"
#include "vst3host/EditorFrame.h"
#include "vst3host/ModuleLoader.h"
#include "vst3host/PluginInstance.h"
#include "support/HangLimit.h"
#include "support/VST3HostBlock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#if defined(CORVEL_BUNDLE_DIR)

using Corvel::Tools::VST3Host::CPluginInstance;
using Corvel::Tools::VST3Host::CRunLoop;
using Corvel::Tools::VST3Host::CVST3Module;

namespace ProgramDisplayTesting {

constexpr ProgramListID kFactoryProgramList = 0x66616374;

// A locking handler that is the host's unit handler too; its program notifications take the lock.
class CLockingUnitHandler : public VST3PlugTesting::CLockingHandler, public IUnitHandler {
public:
    explicit CLockingUnitHandler(VST3PlugTesting::CHostLock& lock) : CLockingHandler(lock), m_lock(lock) {}
    tresult queryInterface(const TUID iid, void** obj) override
    {
        if (AnswerInterface<IUnitHandler>(this, iid, obj))
            return kResultOk;
        return CLockingHandler::queryInterface(iid, obj);
    }
    uint32 addRef() override { return CLockingHandler::addRef(); }
    uint32 release() override { return CLockingHandler::release(); }
    tresult notifyUnitSelection(UnitID) override { return kResultOk; }
    tresult notifyProgramListChange(ProgramListID listId, int32 programIndex) override
    {
        if (!m_lock.TryLock()) {
            ADD_FAILURE() << "notifyProgramListChange waited for the lock its host holds around the call to the plug-in";
            return kResultFalse;
        }
        m_lock.Unlock();
        const std::string list = listId == kFactoryProgramList ? "factory" : std::to_string(listId);
        return RecordCall("program " + list + " " + std::to_string(programIndex));
    }

private:
    tresult RecordCall(const std::string& call)
    {
        // Through the recording of the base, as restarts are recorded.
        calls.push_back(call);
        threads.push_back(std::this_thread::get_id());
        return kResultOk;
    }
    VST3PlugTesting::CHostLock& m_lock;
};

// The place of a factory program in the list, by its name.
int32 FactoryProgramIndex(const CPluginInstance& plugin, const char* name)
{
    auto units = TInterfacePtr<IUnitInfo>::Query(plugin.GetController());
    ProgramListInfo list{};
    if (units && units->getProgramListInfo(0, list) == kResultOk)
        for (int32 i = 0; i < list.programCount; ++i) {
            String128 text{};
            units->getProgramName(list.id, i, text);
            if (std::string(String128ToUTF8(text).GetString()) == name)
                return i;
        }
    ADD_FAILURE() << "no factory program " << name;
    return -1;
}

// The program parameter's value that names the program at index.
double FactoryProgramValue(const CPluginInstance& plugin, int32 index)
{
    auto units = TInterfacePtr<IUnitInfo>::Query(plugin.GetController());
    ProgramListInfo list{};
    if (!units || units->getProgramListInfo(0, list) != kResultOk || list.programCount < 2) {
        ADD_FAILURE() << "no factory program list";
        return 0.0;
    }
    return static_cast<double>(index) / (list.programCount - 1);
}

ParamID FactoryProgramParameter(const CPluginInstance& plugin)
{
    for (const auto& parameter : plugin.DescribeParameters())
        if ((parameter.flags & ParameterInfo::kIsProgramChange) != 0)
            return parameter.id;
    ADD_FAILURE() << "no program change parameter";
    return 0;
}

// What the host's run loop brings within a few turns: what waits for the tick woke it already.
std::vector<std::string> HeardAtTicks(CRunLoop& runLoop, VST3PlugTesting::CRecordingHandler& handler, int turns = 3)
{
    std::vector<std::string> calls;
    for (int turn = 0; turn < turns; ++turn) {
        runLoop.RunOnce(20);
        for (std::string& call : handler.Take())
            calls.push_back(std::move(call));
    }
    return calls;
}

// The calls of the host's preset display and value reads among calls.
std::vector<std::string> ProgramsAndRestarts(const std::vector<std::string>& calls)
{
    std::vector<std::string> kept;
    for (const std::string& call : calls)
        if (call.rfind("program ", 0) == 0 || call.rfind("restart ", 0) == 0)
            kept.push_back(call);
    return kept;
}

} // namespace ProgramDisplayTesting

using namespace ProgramDisplayTesting;

// A MIDI program change in a block the host runs under its lock loads the factory program (on the
// plug-in's own thread): the host hears the program and then the new values at its UI thread's
// idle tick, for the list's first program as the first one loaded as for any after it. The
// host's own choice of a program through the program parameter is not told back.
TEST(ProgramDisplayBundle, AProgramLoadedFromMIDIIsShownAfterTheHostsCall)
{
    CVST3Module module;
    CPluginInstance plugin;
    {
        std::string error;
        ASSERT_TRUE(Corvel::Tools::VST3Host::OpenPlugin(CORVEL_BUNDLE_DIR, module, plugin, error)) << error;
    }
    auto runLoop = TInterfacePtr<CRunLoop>::Adopt(CRunLoop::Create());
    VST3PlugTesting::CRunLoopContext context(runLoop.Get());
    VST3PlugTesting::CHostLock lock;
    CLockingUnitHandler handler(lock); // outlives the plug-in, which lets go of it as it ends
    IEditController* controller = plugin.GetController();
    ASSERT_EQ(controller->initialize(&context), kResultOk);
    ASSERT_EQ(controller->setComponentHandler(&handler), kResultOk);
    EXPECT_EQ(HeardAtTicks(*runLoop.Get(), handler, 1), std::vector<std::string>{}) << "the example starts with no factory program";
    // The host's session, in which the user let MIDI program changes of any channel load presets
    // (the plug-in's default ignores them): the host's own load, of which it hears nothing.
    CPluginInstance::SState state;
    std::string error;
    ASSERT_TRUE(plugin.SaveState(state, error)) << error;
    std::string text(state.component.begin(), state.component.end());
    const std::string off = "MIDIProgramChangeChannel=\"-1\"";
    ASSERT_NE(text.find(off), std::string::npos) << text;
    // Of the same length: the chunk starts with its size.
    text.replace(text.find(off), off.size(), "MIDIProgramChangeChannel=\"00\"");
    auto stream = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
    stream->SetData(std::vector<unsigned char>(text.begin(), text.end()));
    lock.Locked([&] { EXPECT_EQ(plugin.GetComponent()->setState(stream.Get()), kResultOk); });
    EXPECT_EQ(HeardAtTicks(*runLoop.Get(), handler, 1), std::vector<std::string>{});

    const int32 first = 0;
    const int32 dark = FactoryProgramIndex(plugin, "Dark");
    const int32 warm = FactoryProgramIndex(plugin, "Warm");
    EXPECT_EQ(controller->getParamNormalized(FactoryProgramParameter(plugin)), FactoryProgramValue(plugin, first))
        << "the program parameter starts at the list's first program";
    // The MIDI program changes of the channels follow the program parameter, channel 1 first.
    const ParamID programChange = FactoryProgramParameter(plugin) + 1;
    ProcessSetup setup{kRealtime, kSample32, 64, 48000.0};
    IAudioProcessor* processor = plugin.GetProcessor();
    TestSupport::CVST3HostBlock block(2, 2, 64);
    lock.Locked([&] {
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(plugin.GetComponent()->setActive(kTBoolTrue), kResultOk);
        ASSERT_EQ(processor->setProcessing(kTBoolTrue), kResultOk);
    });
    for (const int32 program : {first, dark}) {
        SCOPED_TRACE("program " + std::to_string(program));
        lock.Locked([&] {
            block.NewBlock();
            block.AddPoint(programChange, 0, program / 127.0);
            ASSERT_EQ(processor->process(block.data), kResultOk);
            EXPECT_EQ(handler.Take(), std::vector<std::string>{});
        });
        // The plug-in's thread loads the program a little later; its tick then wakes the host's
        // loop. (The load also tells the host of gestures on the parameters it sets, begun and
        // ended.)
        std::vector<std::string> heard;
        const auto giveUp = std::chrono::steady_clock::now() + TestSupport::kHangLimit;
        while (ProgramsAndRestarts(heard).size() < 2 && std::chrono::steady_clock::now() < giveUp) {
            lock.Locked([&] {
                block.NewBlock();
                EXPECT_EQ(processor->process(block.data), kResultOk);
            });
            runLoop->RunOnce(20);
            for (std::string& call : handler.Take())
                heard.push_back(std::move(call));
        }
        EXPECT_EQ(ProgramsAndRestarts(heard), (std::vector<std::string>{"program factory " + std::to_string(program),
                                                   "restart " + std::to_string(kParamValuesChanged)}));
        EXPECT_NEAR(controller->getParamNormalized(FactoryProgramParameter(plugin)), FactoryProgramValue(plugin, program), 1e-9);
    }

    // The host's own program: its values are read again, the program is not told back.
    lock.Locked([&] { EXPECT_EQ(controller->setParamNormalized(FactoryProgramParameter(plugin), FactoryProgramValue(plugin, warm)), kResultOk); });
    EXPECT_EQ(ProgramsAndRestarts(HeardAtTicks(*runLoop.Get(), handler)), std::vector<std::string>{"restart " + std::to_string(kParamValuesChanged)});
    for (const std::thread::id& thread : handler.threads)
        EXPECT_EQ(thread, std::this_thread::get_id()) << "told from another thread than the host's UI thread";

    lock.Locked([&] {
        EXPECT_EQ(processor->setProcessing(kTBoolFalse), kResultOk);
        EXPECT_EQ(plugin.GetComponent()->setActive(kTBoolFalse), kResultOk);
    });
    controller->setComponentHandler(nullptr);
    plugin.Terminate();
    EXPECT_EQ(runLoop->GetHandlerCount(), 0u);
}

// A package whose factory presets hold a Default: a new instance loads it, and the first handler
// the host connects hears it at the next tick, once; unless the host loads a state of its own
// before (a session), which is final. A handler that is no unit handler hears nothing of it.
TEST(ProgramDisplayBundle, TheDefaultANewInstanceLoadsIsShownUnlessTheHostLoadsItsOwnState)
{
    BundleCopyTesting::CBundleCopy bundle(CORVEL_BUNDLE_DIR, "program-display");
    const std::filesystem::path presets = bundle.DataFolder() / "Presets";
    std::filesystem::copy_file(presets / "Dark.preset", presets / "Default.preset");
    CVST3Module module;
    std::vector<unsigned char> session;
    {
        CPluginInstance source;
        std::string error;
        ASSERT_TRUE(Corvel::Tools::VST3Host::OpenPlugin(bundle.Bundle().string(), module, source, error)) << error;
        CPluginInstance::SState state;
        ASSERT_TRUE(source.SaveState(state, error)) << error;
        session = state.component;
        source.Terminate();
    }
    for (const int host : {0, 1, 2}) {
        SCOPED_TRACE(host == 0 ? "a unit handler" : host == 1 ? "a unit handler, then the host's session" : "no unit handler");
        CPluginInstance plugin;
        std::string error;
        ASSERT_TRUE(Corvel::Tools::VST3Host::OpenPlugin(bundle.Bundle().string(), module, plugin, error)) << error;
        auto runLoop = TInterfacePtr<CRunLoop>::Adopt(CRunLoop::Create());
        VST3PlugTesting::CRunLoopContext context(runLoop.Get());
        VST3PlugTesting::CHostLock lock;
        CLockingUnitHandler unitHandler(lock);
        VST3PlugTesting::CLockingHandler plainHandler(lock);
        VST3PlugTesting::CRecordingHandler& handler = host == 2 ? static_cast<VST3PlugTesting::CRecordingHandler&>(plainHandler)
                                                                : unitHandler;
        IEditController* controller = plugin.GetController();
        ASSERT_EQ(controller->initialize(&context), kResultOk);
        const int32 defaultProgram = FactoryProgramIndex(plugin, "Default");
        lock.Locked([&] {
            ASSERT_EQ(controller->setComponentHandler(&handler), kResultOk);
            if (host == 1) {
                auto stream = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
                stream->SetData(session);
                EXPECT_EQ(plugin.GetComponent()->setState(stream.Get()), kResultOk);
                stream->Rewind();
                EXPECT_EQ(controller->setComponentState(stream.Get()), kResultOk);
            }
            EXPECT_EQ(handler.Take(), std::vector<std::string>{});
        });
        const std::vector<std::string> heard = HeardAtTicks(*runLoop.Get(), handler);
        if (host == 0)
            EXPECT_EQ(heard, std::vector<std::string>{"program factory " + std::to_string(defaultProgram)});
        else
            EXPECT_EQ(heard, std::vector<std::string>{});
        // Connected again, the handler hears nothing more.
        ASSERT_EQ(controller->setComponentHandler(nullptr), kResultOk);
        ASSERT_EQ(controller->setComponentHandler(&handler), kResultOk);
        EXPECT_EQ(HeardAtTicks(*runLoop.Get(), handler, 1), std::vector<std::string>{});
        controller->setComponentHandler(nullptr);
        plugin.Terminate();
    }
}

#endif
