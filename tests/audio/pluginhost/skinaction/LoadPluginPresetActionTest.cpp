// The skin action that loads a preset file named by a skin string into a hosted plug-in, and keeps
// the string in step with the plug-in's current preset.

#include "audio/pluginhost/skinaction/LoadPluginPresetAction.h"
#include "PresetActionTestSupport.h"
#include "audio/plugin/gui/SkinActionTypes.h"
#include "audio/pluginhost/vst2/DebianVST2Plugins.h"
#include "audio/pluginhost/vst2/VST2PluginPropertyValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace PresetActionTesting;
using Audio::PluginHost::CLoadPluginPresetAction;
using Audio::PluginHost::CLoadPluginPresetActionFactory;

// Builds the action through its factory, with ids that match the "plugin" and "path" objects of
// CPresetActionModel. A null syncPath leaves the attribute out, while "" sets it to an empty text,
// so the two cases stay distinct. The caller owns the result.
std::unique_ptr<CLoadPluginPresetAction> MakePresetAction(const char* syncPath, Core::IMessageLog* log = nullptr)
{
    CLoadPluginPresetActionFactory factory;
    factory.SetMessageLog(log);
    Containers::CNamedAttributes attributes =
        MakeAttributes({{"plugin_property_id", "plugin"}, {"preset_path_string_id", "path"}});
    if (syncPath)
        attributes.SetAttribute("sync_path", syncPath);
    // The cast is unchecked and relies on this factory creating exactly this class; the
    // registration test below confirms the type with a dynamic_cast.
    return std::unique_ptr<CLoadPluginPresetAction>(static_cast<CLoadPluginPresetAction*>(factory.CreateAction(attributes)));
}

TEST(LoadPluginPresetAction, ItsElementNameIsRegisteredForThePluginsSkins)
{
    const auto types = Plugin::GetSkinActionTypes();
    const auto found = std::find_if(types.begin(), types.end(),
                                    [](const auto& type) { return type.first == "PluginHost::LoadPluginPreset"; });
    // Stops the test here when the name is absent, since the next line dereferences the iterator.
    ASSERT_NE(found, types.end());
    std::unique_ptr<AppEngine::ICustomActionFactory> factory(found->second(nullptr, nullptr, nullptr));
    ASSERT_NE(factory, nullptr);
    // No attributes are given, so creation has to succeed without any ids; missing objects matter
    // only at Connect.
    std::unique_ptr<AppEngine::ICustomAction> action(factory->CreateAction(MakeAttributes({})));
    EXPECT_NE(dynamic_cast<CLoadPluginPresetAction*>(action.get()), nullptr);
}

// The comparison is exact and case-sensitive: "true" and "1" turn sync on, while "TRUE" and "yes"
// leave it off like a missing attribute.
TEST(LoadPluginPresetAction, SyncPathIsOnOnlyForTrueOrOne)
{
    const struct {
        const char* text;
        bool on;
    } cases[] = {{"true", true}, {"1", true}, {"yes", false}, {"TRUE", false}, {"0", false}, {"", false}, {nullptr, false}};
    for (const auto& c : cases)
        EXPECT_EQ(MakePresetAction(c.text)->IsSyncPath(), c.on) << (c.text ? c.text : "<missing>");
}

TEST(LoadPluginPresetAction, ExecuteLoadsTheNamedFileThroughThePresetsManager)
{
    CPresetActionModel model;
    auto* plugin = new CManagedPlugin;
    // The property's value shares the plug-in with this temporary, so the raw pointer above stays
    // usable for as long as the model holds that value.
    model.property.SetValue(CHeldPluginValue(plugin));
    auto action = MakePresetAction(nullptr);
    ASSERT_TRUE(action->Connect(model));

    model.path.SetValue("/presets/Bright.preset");
    action->Execute();
    ASSERT_EQ(plugin->manager.loads.size(), 1u);
    EXPECT_EQ(plugin->manager.loads[0].first, "/presets/Bright.preset");
    // The recording manager writes "<null>" in place of a null context, so this checks that the
    // action passes no context.
    EXPECT_EQ(plugin->manager.loads[0].second, "<null>");

    model.path.SetValue("");
    action->Execute();
    // The count is still 1 from the first Execute; a load of the empty path would have made it 2.
    EXPECT_EQ(plugin->manager.loads.size(), 1u) << "an empty path loads nothing";

    // Without sync the string is never written, not even at connection.
    plugin->manager.ChangeCurrent("/presets/Other.preset");
    // With no listener, the notification just sent queued nothing, and the string keeps the "" set
    // before the second Execute.
    EXPECT_EQ(plugin->manager.ListenerCount(), 0);
    EXPECT_STREQ(model.path.GetValue(), "");
    action->Disconnect();
}

TEST(LoadPluginPresetAction, APluginWithoutPresetsManagerConnectsAndLoadsNothing)
{
    // The hosted formats' adapters have no presets manager, as the fake plug-in.
    CPresetActionModel model;
    model.property.SetValue(CHeldPluginValue(new CFakeAudioPlugin));
    model.path.SetValue("/presets/x.fxp");
    // Sync is on, so both Connect and Execute get a chance to touch the string; without a manager
    // neither may replace its text.
    auto action = MakePresetAction("1");
    ASSERT_TRUE(action->Connect(model));
    action->Execute();
    EXPECT_STREQ(model.path.GetValue(), "/presets/x.fxp");
    action->Disconnect();
}

TEST(LoadPluginPresetAction, AHostedVST2PluginConnectsAndNeverWritesThePath)
{
    const std::string module = CorvelTest::DebianVST2::Installed(CorvelTest::DebianVST2::kMaFreeverb);
    if (module.empty())
        GTEST_SKIP() << CorvelTest::DebianVST2::MissingMessage(CorvelTest::DebianVST2::kMaFreeverb);
    CPresetActionModel model;
    {
        // The block ends this value's life before the action connects, leaving the property to
        // keep the loaded plug-in.
        Audio::VSTHost::CVSTPluginPropertyValue value;
        ASSERT_TRUE(value.LoadPlugin(module, 0));
        model.property.SetValue(value);
    }
    model.path.SetValue("/presets/x.fxp");
    auto action = MakePresetAction("1");
    EXPECT_TRUE(action->Connect(model));
    action->Execute();
    EXPECT_STREQ(model.path.GetValue(), "/presets/x.fxp");
    action->Disconnect();
}

// Each case spoils one id: a missing string, a missing property, then "number", which exists but
// is a parameter and so gets the other message.
TEST(LoadPluginPresetAction, MissingObjectsAreLoggedAndFailTheConnection)
{
    const struct {
        const char* property;
        const char* string;
        const char* logged;
    } cases[] = {
        {"plugin", "nowhere", "nowhere: Unknown identifier (object does not exist).\n"},
        {"nowhere", "path", "nowhere: Unknown identifier (object does not exist).\n"},
        {"plugin", "number", "number: Unknown object identifier (wrong object type).\n"},
    };
    for (const auto& c : cases) {
        CPresetActionModel model;
        auto* plugin = new CManagedPlugin;
        model.property.SetValue(CHeldPluginValue(plugin));
        // Declared before the factory and the action, so that it is destroyed after both of them.
        CoreUtilities::CMemMessageLog log;
        CLoadPluginPresetActionFactory factory;
        factory.SetMessageLog(&log);
        std::unique_ptr<Corvel::AppEngine::ICustomAction> action(factory.CreateAction(
            MakeAttributes({{"plugin_property_id", c.property}, {"preset_path_string_id", c.string}})));
        EXPECT_FALSE(action->Connect(model)) << c.property << " " << c.string;
        // LoggedText ends each message with a line break, so equality also rules out a second
        // message.
        EXPECT_EQ(LoggedText(log), c.logged);
        // A path that is not empty makes sure that the failed connection, and not the empty-path
        // rule, is what keeps Execute from loading.
        model.path.SetValue("/presets/a.preset");
        action->Execute();
        EXPECT_TRUE(plugin->manager.loads.empty());
        action->Disconnect();
    }
}

TEST(LoadPluginPresetAction, SyncPathShowsTheCurrentPresetAndFollowsThePlugin)
{
    CPresetActionModel model;
    std::atomic<bool> firstDeleted{false};
    auto* first = new CManagedPlugin(&firstDeleted);
    // This setter changes the path without notifying, so the text seen after Connect must have
    // been read from the manager.
    first->manager.SetCurrentPresetPath("/presets/First.preset");
    model.property.SetValue(CHeldPluginValue(first));
    auto action = MakePresetAction("true");
    ASSERT_TRUE(action->Connect(model));
    EXPECT_STREQ(model.path.GetValue(), "/presets/First.preset") << "written at connection";

    // The same plug-in again (another value that shares it) changes nothing.
    model.property.SetValue(CHeldPluginValue(dynamic_cast<const CHeldPluginValue&>(model.property.GetValue())));
    // A second subscription to the same manager would give 2, and one dropped without renewal 0.
    EXPECT_EQ(first->manager.ListenerCount(), 1);

    // Another plug-in: the first one's manager is no longer heard, the second one's is.
    auto* second = new CManagedPlugin;
    // Replacing the value drops only the property's share. The flag turns true once the action
    // gives up its own, and the manager, a member of the plug-in, dies with it.
    model.property.SetValue(CHeldPluginValue(second));
    EXPECT_TRUE(firstDeleted) << "the action let the first plug-in go with its value";
    EXPECT_EQ(second->manager.ListenerCount(), 1);
    second->manager.ChangeCurrent("/presets/Second.preset");
    // The second manager's current path was empty at the change of plug-in, yet the string keeps
    // the first one's path until the queued update runs.
    EXPECT_STREQ(model.path.GetValue(), "/presets/First.preset") << "posted, never run in place";
    ASSERT_TRUE(model.invoker.RunNext());
    EXPECT_STREQ(model.path.GetValue(), "/presets/Second.preset");

    // No plug-in: the second one is let go too, and Disconnect stops listening.
    action->Disconnect();
    EXPECT_EQ(second->manager.ListenerCount(), 0);
}

TEST(LoadPluginPresetAction, AValueWithoutPluginLetsTheHeldOneGo)
{
    CPresetActionModel model;
    std::atomic<bool> deleted{false};
    model.property.SetValue(CHeldPluginValue(new CManagedPlugin(&deleted)));
    auto action = MakePresetAction("1");
    ASSERT_TRUE(action->Connect(model));
    // A value that holds no plug-in is still a valid value: the action must release its share
    // without having a successor to take.
    model.property.SetValue(CHeldPluginValue());
    EXPECT_TRUE(deleted);
    // With a path set, Execute gets as far as needing a plug-in and has to cope with none.
    model.path.SetValue("/presets/a.preset");
    action->Execute();
    action->Disconnect();
}

TEST(LoadPluginPresetActionThreads, ACurrentPresetChangeFromAnotherThreadIsPostedToTheGUIThread)
{
    CPresetActionModel model;
    auto* plugin = new CManagedPlugin;
    model.property.SetValue(CHeldPluginValue(plugin));
    auto action = MakePresetAction("1");
    ASSERT_TRUE(action->Connect(model));

    std::thread other([plugin] { plugin->manager.ChangeCurrent("/presets/FromThread.preset"); });
    // Joining first means the notification is complete, so the unchanged string below shows a
    // posted update and not one still on its way.
    other.join();
    EXPECT_STREQ(model.path.GetValue(), "");
    ASSERT_TRUE(model.invoker.RunNext());
    EXPECT_STREQ(model.path.GetValue(), "/presets/FromThread.preset");

    // An update still queued when the action goes finds nothing to write.
    std::thread late([plugin] { plugin->manager.ChangeCurrent("/presets/Late.preset"); });
    // The join puts the update in the queue before Disconnect, which fixes the order this case
    // depends on.
    late.join();
    action->Disconnect();
    action.reset();
    // The queue belongs to the model and outlives the action. The command is still there to run,
    // but must leave the string at the earlier path.
    ASSERT_TRUE(model.invoker.RunNext());
    EXPECT_STREQ(model.path.GetValue(), "/presets/FromThread.preset");
}

} // namespace
