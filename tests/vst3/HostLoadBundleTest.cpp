// What the built bundle tells its host while the host loads it: a session's state restored before or
// while blocks run is no edit and leaves the session clean (no beginEdit, performEdit, endEdit,
// setDirty or restartComponent), and a program chosen in the host's preset menu is a preset load,
// not a change of the preset.

#include "vst3/VST3PlugTestSupport.h"
#include "vst3/interfaces/IUnitInfo.h"
#include "vst3host/FactoryInfo.h"
#include "vst3host/ModuleLoader.h"
#include "vst3host/PluginInstance.h"
#include "vst3host/ProcessorDriver.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#if defined(CORVEL_BUNDLE_DIR)

using Corvel::Tools::VST3Host::CPluginInstance;
using Corvel::Tools::VST3Host::CProcessorDriver;
using Corvel::Tools::VST3Host::CVST3Module;
using Corvel::Tools::VST3Host::SProcessSettings;

namespace HostLoadTesting {

constexpr int kHostBlock = 1024;
constexpr double kHostRate = 48000.0;
using CHostRecorder = VST3PlugTesting::CRecordingHandler;

// One instance of the bundle's plug-in as a host holds it, with the recording handler connected
// when asked.
class CHostedPlugin {
public:
    explicit CHostedPlugin(CVST3Module& module)
    {
        std::string error;
        Corvel::Tools::VST3Host::SFactoryDescription factory;
        EXPECT_TRUE(Corvel::Tools::VST3Host::DescribeFactory(module.GetFactory(), factory, error)) << error;
        const auto* selected = Corvel::Tools::VST3Host::SelectClass(factory, "", error);
        EXPECT_NE(selected, nullptr) << error;
        if (selected && plugin.Create(module, selected->classId, error))
            driver = std::make_unique<CProcessorDriver>(plugin);
        EXPECT_TRUE(driver) << error;
    }
    ~CHostedPlugin()
    {
        driver.reset();
        if (plugin.GetController())
            plugin.GetController()->setComponentHandler(nullptr);
        plugin.Terminate();
    }
    void Connect(CHostRecorder& handler) { plugin.GetController()->setComponentHandler(&handler); }
    void Start()
    {
        SProcessSettings settings;
        settings.blockSize = kHostBlock;
        settings.sampleRate = kHostRate;
        std::string error;
        ASSERT_TRUE(driver->Start(settings, error)) << error;
    }
    // Blocks at their period for a while, the host's UI thread calling in between as hosts do
    // while they idle (the plug-in's notifications reach the host on those calls). For what must
    // not come: how long is the machine's doing.
    void Idle(int milliseconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        IdleUntil([&] { return std::chrono::steady_clock::now() >= end; });
    }
    // The same until done() holds (false when it did not before the hang limit).
    bool IdleUntil(const std::function<bool()>& done)
    {
        IEditController* controller = plugin.GetController();
        const auto end = std::chrono::steady_clock::now() + TestSupport::kHangLimit;
        const auto period = std::chrono::microseconds(static_cast<long>(kHostBlock / kHostRate * 1e6));
        std::string error;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            if (driver->IsStarted() && !driver->Render(kHostBlock, nullptr, nullptr, error)) {
                ADD_FAILURE() << error;
                return false;
            }
            for (ParamID id = 0; id < 4; ++id)
                (void)controller->getParamNormalized(id);
            std::this_thread::sleep_for(period);
        }
        return true;
    }
    std::string StateText()
    {
        CPluginInstance::SState state;
        std::string error;
        EXPECT_TRUE(plugin.SaveState(state, error)) << error;
        return state.component.size() > 4 ? std::string(state.component.begin() + 4, state.component.end()) : "";
    }
    // The parameter of the host's preset menu and the normalized value of the factory program name.
    ParamID ProgramParameter() const
    {
        for (const auto& parameter : plugin.DescribeParameters())
            if ((parameter.flags & ParameterInfo::kIsProgramChange) != 0)
                return parameter.id;
        ADD_FAILURE() << "no program change parameter";
        return 0;
    }
    double ProgramValue(const char* name) const
    {
        auto units = TInterfacePtr<IUnitInfo>::Query(plugin.GetController());
        EXPECT_TRUE(units);
        ProgramListInfo list{};
        EXPECT_EQ(units->getProgramListInfo(0, list), kResultOk);
        for (int32 i = 0; i < list.programCount; ++i) {
            String128 text{};
            units->getProgramName(list.id, i, text);
            if (std::string(String128ToUTF8(text).GetString()) == name)
                return list.programCount > 1 ? static_cast<double>(i) / (list.programCount - 1) : 0.0;
        }
        ADD_FAILURE() << "no factory program " << name;
        return 0.0;
    }

    CPluginInstance plugin;
    std::unique_ptr<CProcessorDriver> driver;
};

// The state of a session a user made: gain and cutoff moved, a factory preset chosen then changed.
CPluginInstance::SState SavedSession(CVST3Module& module)
{
    CHostRecorder handler; // outlives the plug-in, which lets go of it as it ends
    CHostedPlugin user(module);
    user.Connect(handler);
    IEditController* controller = user.plugin.GetController();
    controller->setParamNormalized(user.ProgramParameter(), user.ProgramValue("Warm"));
    user.driver->SetParameters({{1, 0.8}, {2, 0.3}});
    user.Start();
    EXPECT_TRUE(user.IdleUntil([&] {
        return std::abs(controller->getParamNormalized(1) - 0.8) < 1e-6 && std::abs(controller->getParamNormalized(2) - 0.3) < 1e-6;
    })) << "the host's values did not arrive";
    CPluginInstance::SState state;
    std::string error;
    EXPECT_TRUE(user.plugin.SaveState(state, error)) << error;
    return state;
}

} // namespace HostLoadTesting

using namespace HostLoadTesting;

TEST(HostLoadBundle, ASessionLoadTellsTheHostNothing)
{
    CVST3Module module;
    std::string error;
    ASSERT_TRUE(module.Load(CORVEL_BUNDLE_DIR, error)) << error;
    const CPluginInstance::SState session = SavedSession(module);
    ASSERT_GT(session.component.size(), 4u);

    struct SCase {
        const char* name;
        bool stateBeforeStart;
    };
    for (const SCase& c : {SCase{"state, then processing", true}, SCase{"processing, then state", false}}) {
        SCOPED_TRACE(c.name);
        CHostRecorder handler; // outlives the plug-in, which lets go of it as it ends
        CHostedPlugin loaded(module);
        loaded.Connect(handler);
        if (c.stateBeforeStart) {
            ASSERT_TRUE(loaded.plugin.RestoreState(session, error)) << error;
        }
        ASSERT_NO_FATAL_FAILURE(loaded.Start());
        if (!c.stateBeforeStart) {
            ASSERT_TRUE(loaded.plugin.RestoreState(session, error)) << error;
        }
        ASSERT_NO_FATAL_FAILURE(loaded.Idle(400));
        EXPECT_EQ(handler.Take(), std::vector<std::string>{}) << "the host heard of changes no user made";
        // The session's values arrived all the same.
        EXPECT_NEAR(loaded.plugin.GetController()->getParamNormalized(1), 0.8, 1e-6);
        EXPECT_NEAR(loaded.plugin.GetController()->getParamNormalized(2), 0.3, 1e-6);
    }
}

TEST(HostLoadBundle, AProgramFromTheHostsPresetMenuIsAPresetLoad)
{
    CVST3Module module;
    std::string error;
    ASSERT_TRUE(module.Load(CORVEL_BUNDLE_DIR, error)) << error;
    // A session saved after the user changed the preset's values in the editor.
    CPluginInstance::SState session = SavedSession(module);
    std::string text(session.component.begin(), session.component.end());
    const std::size_t flag = text.find("changedSincePresetLoaded=\"0\"");
    ASSERT_NE(flag, std::string::npos) << text;
    session.component[flag + std::strlen("changedSincePresetLoaded=\"")] = '1';

    CHostRecorder handler; // outlives the plug-in, which lets go of it as it ends
    CHostedPlugin hosted(module);
    hosted.Connect(handler);
    ASSERT_TRUE(hosted.plugin.RestoreState(session, error)) << error;
    ASSERT_NO_FATAL_FAILURE(hosted.Start());
    ASSERT_NO_FATAL_FAILURE(hosted.Idle(100));
    ASSERT_NE(hosted.StateText().find("changedSincePresetLoaded=\"1\""), std::string::npos);
    handler.Take();

    IEditController* controller = hosted.plugin.GetController();
    ASSERT_EQ(controller->setParamNormalized(hosted.ProgramParameter(), hosted.ProgramValue("Dark")), kResultOk);
    // Until the load is in the state and the host heard of it; then a while longer for anything
    // more it would hear.
    std::vector<std::string> told;
    const auto hear = [&] {
        for (std::string& call : handler.Take())
            told.push_back(std::move(call));
    };
    EXPECT_TRUE(hosted.IdleUntil([&] {
        hear();
        return !told.empty() && hosted.StateText().find("Dark") != std::string::npos;
    })) << "the program did not load";
    ASSERT_NO_FATAL_FAILURE(hosted.Idle(300));
    hear();
    const std::string state = hosted.StateText();
    EXPECT_NE(state.find("changedSincePresetLoaded=\"0\""), std::string::npos) << "the preset shows as changed";
    EXPECT_NE(state.find("Dark"), std::string::npos);
    // Dark's gain of 3 dB reached the parameter, and the host was told to read the values again
    // rather than of edits.
    String128 gain{};
    ASSERT_EQ(controller->getParamStringByValue(1, controller->getParamNormalized(1), gain), kResultOk);
    EXPECT_EQ(std::string(String128ToUTF8(gain).GetString()).rfind("3", 0), 0u) << String128ToUTF8(gain).GetString();
    EXPECT_EQ(told, std::vector<std::string>{"restart " + std::to_string(kParamValuesChanged)});
}

#endif

