// The load-plug-in action's mapping of plug-in parameters to the skin's slots: the table edits
// touch only this plug-in's entries, a mapping moves the slot's control and names it, the slots
// show what the table says, mapped controls follow the plug-in's gestures, and learn mode maps a
// touched parameter to the first free slot.

#include "audio/pluginhost/skinaction/MappingActionTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace MappingActionTesting;

class LoadAudioPluginActionMapping : public CMappingActionFixture {
protected:
    // Three slots; the action's plug-in is dsp.input_property1 and holds "Synth" with params
    // "Param 0" ... over [0, 100].
    void CreateWithThreeSlots()
    {
        model.AddParam("slot2");
        NameControl(2);
        Containers::CNamedAttributes attributes = Attributes();
        attributes.SetAttribute("mapping_parameters_ids", "slot0;slot1;slot2");
        Create(attributes);
        ASSERT_TRUE(Connect());
    }
    CNamedParamsValue& LoadSynth(int params = 16)
    {
        synth = std::make_unique<CNamedParamsValue>("Synth", "Param", params);
        PointAt(*synth);
        return *synth;
    }

    std::unique_ptr<CNamedParamsValue> synth;
};

TEST_F(LoadAudioPluginActionMapping, MapParameterTakesFreeEntriesGrowsToTheSlotCountAndToggles)
{
    CreateWithThreeSlots();
    ASSERT_EQ(action->GetInputPropertyIndex(), 1);
    PluginHost::CParamsMappingTable table = MakeTable({{-1, -1}, {0, 7}});

    const struct {
        int param;
        bool result;
        Pairs table;
    } steps[] = {
        {3, true, {{1, 3}, {0, 7}}},           // the free entry
        {3, true, {{-1, -1}, {0, 7}}},         // again: unmapped
        {4, true, {{1, 4}, {0, 7}}},           // the free entry again
        {5, true, {{1, 4}, {0, 7}, {1, 5}}},   // no free entry: the table grows
        {6, false, {{1, 4}, {0, 7}, {1, 5}}},  // as many entries as slots, none free
        {-1, true, {{-1, -1}, {0, 7}, {-1, -1}}}, // every entry of this plug-in, and only those
    };
    for (const auto& step : steps) {
        EXPECT_EQ(action->MapParameter(table, step.param), step.result) << "parameter " << step.param;
        EXPECT_EQ(PairsOf(table), step.table) << "after parameter " << step.param;
    }
}

TEST_F(LoadAudioPluginActionMapping, WithoutAPluginIndexNothingIsMapped)
{
    model.AddProperty("dsp.plugin");
    Containers::CNamedAttributes attributes = Attributes();
    attributes.SetAttribute("plugin_property_id", "dsp.plugin");
    Create(attributes);
    Connect();
    PluginHost::CParamsMappingTable table = MakeTable({{-1, -1}, {0, 2}});

    EXPECT_FALSE(action->MapParameter(table, 1));
    EXPECT_FALSE(action->MapParameter(table, -1));
    EXPECT_EQ(PairsOf(table), (Pairs{{-1, -1}, {0, 2}}));
    EXPECT_FALSE(action->MapParameterInTable(1));
    EXPECT_EQ(Mapping(), Pairs{});
}

TEST_F(LoadAudioPluginActionMapping, MappingMovesTheSlotsControlInOneGestureAndSaysSo)
{
    Create();
    CNamedParamsValue& plugin = LoadSynth();
    ASSERT_TRUE(Connect());
    plugin.Param(5).SetValue(25.0);
    CGestureRecorder knob(Control(0));

    ASSERT_TRUE(action->MapParameterInTable(5));

    EXPECT_EQ(Mapping(), (Pairs{{1, 5}}));
    EXPECT_EQ(knob.begins, 1);
    EXPECT_EQ(knob.ends, 1);
    EXPECT_DOUBLE_EQ(Control(0).GetValue(), 0.25);
    EXPECT_EQ(model.Text(Ids::kMessage), "Param 5 mapped to Knob 0");
    EXPECT_EQ(model.Text("slot_name0"), "Param 5");
    EXPECT_EQ(model.Param("slot_enabled0").GetValue(), 1.0);

    // A parameter the plug-in does not have (a pasted map may name one) takes its slot, but moves
    // nothing, names nothing and tells nothing.
    ASSERT_TRUE(action->MapParameterInTable(40));
    EXPECT_EQ(Mapping(), (Pairs{{1, 5}, {1, 40}}));
    EXPECT_EQ(model.Text(Ids::kMessage), "Param 5 mapped to Knob 0");
    EXPECT_EQ(model.Text("slot_name1"), "");
    EXPECT_EQ(model.Param("slot_enabled1").GetValue(), 0.0);
    EXPECT_EQ(Control(1).GetValue(), 0.0);

    // Both slots are taken: the property is left as it was.
    EXPECT_FALSE(action->MapParameterInTable(6));
    EXPECT_EQ(Mapping(), (Pairs{{1, 5}, {1, 40}}));
}

TEST_F(LoadAudioPluginActionMapping, SlotsShowTheTableAndOnlyThisPluginsEntriesFollowIt)
{
    Create();
    CNamedParamsValue& plugin = LoadSynth();
    model.String("slot_name1").SetValue("Other's Cutoff");
    model.Param("slot_enabled1").SetValue(1.0);
    SetMapping({{1, 2}, {2, 0}});
    ASSERT_TRUE(Connect());

    EXPECT_EQ(model.Text("slot_name0"), "Param 2");
    EXPECT_EQ(model.Param("slot_enabled0").GetValue(), 1.0);
    EXPECT_EQ(model.Text("slot_name1"), "Other's Cutoff") << "another plug-in's slot is not this action's";
    EXPECT_EQ(model.Param("slot_enabled1").GetValue(), 1.0);

    // The plug-in's own editor moves parameter 2: the slot's control follows on the model thread.
    plugin.Param(2).Gesture({50.0});
    EXPECT_EQ(Control(0).GetValue(), 0.0);
    model.invoker.RunPending();
    EXPECT_DOUBLE_EQ(Control(0).GetValue(), 0.5);
    EXPECT_FALSE(Control(0).IsCapturing());

    // Unmapped: the slot goes back to its defaults and stops following.
    SetMapping({{-1, -1}, {2, 0}});
    EXPECT_EQ(model.Text("slot_name0"), "");
    EXPECT_EQ(model.Param("slot_enabled0").GetValue(), 0.0);
    EXPECT_EQ(model.Text("slot_name1"), "Other's Cutoff");
    plugin.Param(2).Gesture({80.0});
    model.invoker.RunPending();
    EXPECT_DOUBLE_EQ(Control(0).GetValue(), 0.5);
}

TEST_F(LoadAudioPluginActionMapping, UnloadingStopsTheControlsFollowingTheOldPlugin)
{
    Create();
    CNamedParamsValue& first = LoadSynth();
    SetMapping({{1, 0}});
    ASSERT_TRUE(Connect());
    first.Param(0).BeginCapture();
    first.Param(0).SetValue(30.0);

    // The gesture is still under way when another plug-in takes the slot; what it posted runs
    // after the old listener went, which must neither touch it nor leave the control captured.
    std::unique_ptr<CNamedParamsValue> keptFirst = std::move(synth);
    LoadSynth(4);
    model.invoker.RunPending();
    first.Param(0).SetValue(90.0);
    first.Param(0).EndCapture();
    model.invoker.RunPending();
    EXPECT_FALSE(Control(0).IsCapturing());
    EXPECT_EQ(model.Text("slot_name0"), "Param 0") << "the same entry names the new plug-in's parameter 0";

    synth->Param(0).Gesture({100.0});
    model.invoker.RunPending();
    EXPECT_DOUBLE_EQ(Control(0).GetValue(), 1.0);
}

TEST_F(LoadAudioPluginActionMapping, LearnModeMapsATouchedParameterToTheFirstFreeSlot)
{
    Create();
    CNamedParamsValue& plugin = LoadSynth();
    SetMapping({{2, 3}});
    ASSERT_TRUE(Connect());
    action->ToggleLearnMode();
    ASSERT_TRUE(action->IsLearnMode());

    plugin.Param(12).Gesture({40.0});
    EXPECT_EQ(Mapping(), (Pairs{{2, 3}})) << "nothing is learnt before the model thread runs";
    model.invoker.RunPending();
    EXPECT_EQ(Mapping(), (Pairs{{2, 3}, {1, 12}}));
    EXPECT_EQ(model.Text(Ids::kMessage), "Param 12 mapped to Knob 1");
    EXPECT_EQ(model.Text("slot_name1"), "Param 12");

    // Touched again, a learnt parameter is not unmapped.
    model.String(Ids::kMessage).SetValue("");
    plugin.Param(12).Gesture({45.0});
    model.invoker.RunPending();
    EXPECT_EQ(Mapping(), (Pairs{{2, 3}, {1, 12}}));
    EXPECT_EQ(model.Text(Ids::kMessage), "");

    // Learn mode off: touches map nothing.
    action->ToggleLearnMode();
    EXPECT_FALSE(action->IsLearnMode());
    SetMapping({{2, 3}});
    plugin.Param(7).Gesture({10.0});
    model.invoker.RunPending();
    EXPECT_EQ(Mapping(), (Pairs{{2, 3}}));
}

TEST_F(LoadAudioPluginActionMapping, LearningWithoutAFreeSlotSaysSoAndTriesAgainAtTheNextTouch)
{
    Create();
    CNamedParamsValue& plugin = LoadSynth();
    SetMapping({{2, 3}, {1, 0}});
    ASSERT_TRUE(Connect());
    action->ToggleLearnMode();

    plugin.Param(12).Gesture({40.0});
    model.invoker.RunPending();
    EXPECT_EQ(model.Text(Ids::kMessage), "Mapping failed: no control available.");
    EXPECT_EQ(Mapping(), (Pairs{{2, 3}, {1, 0}}));

    // A mapped parameter is not learnt again: touching parameter 0 leaves its slot alone.
    plugin.Param(0).Gesture({40.0});
    model.invoker.RunPending();
    EXPECT_EQ(Mapping(), (Pairs{{2, 3}, {1, 0}}));

    // The other plug-in lets its slot go: the next touch of parameter 12 takes it.
    SetMapping({{-1, -1}, {1, 0}});
    plugin.Param(12).Gesture({50.0});
    model.invoker.RunPending();
    EXPECT_EQ(Mapping(), (Pairs{{1, 12}, {1, 0}}));
    EXPECT_EQ(model.Text(Ids::kMessage), "Param 12 mapped to Knob 0");
}

// How deep the application lock is held, and how deep it was when the mapping was written.
struct SMappingAppLockProbe : public Core::ILock {
    void Lock() override { ++depth; }
    void Unlock() override { --depth; }
    void RecordWrite() { depthAtWrite = depth; }
    int depth = 0;
    int depthAtWrite = -1;
};

TEST_F(LoadAudioPluginActionMapping, ALearntMappingIsStoredUnderTheApplicationLock)
{
    SMappingAppLockProbe lock;
    PluginHost::CLoadAudioPluginActionFactory lockingFactory(&lock, nullptr);
    action.reset(dynamic_cast<PluginHost::CLoadAudioPluginAction*>(lockingFactory.CreateAction(Attributes())));
    CNamedParamsValue& plugin = LoadSynth();
    ASSERT_TRUE(Connect());
    action->ToggleLearnMode();
    Core::TCommand<SMappingAppLockProbe> recordWrite(&lock, &SMappingAppLockProbe::RecordWrite);
    model.Property(Ids::kMapping).GetValueChangedEventProvider().AddListener(recordWrite);

    plugin.Param(3).Gesture({40.0});
    model.invoker.RunPending();

    model.Property(Ids::kMapping).GetValueChangedEventProvider().RemoveListener(&recordWrite);
    EXPECT_EQ(Mapping(), (Pairs{{1, 3}}));
    EXPECT_EQ(lock.depthAtWrite, 1);
    EXPECT_EQ(lock.depth, 0);
    Destroy();
}

TEST_F(LoadAudioPluginActionMapping, LearningFollowsThePluginThatIsLoaded)
{
    Create();
    ASSERT_TRUE(Connect());
    // Switched on without a plug-in, learn mode starts learning when one comes.
    action->ToggleLearnMode();
    CNamedParamsValue& plugin = LoadSynth();
    plugin.Param(1).Gesture({40.0});
    model.invoker.RunPending();
    EXPECT_EQ(Mapping(), (Pairs{{1, 1}}));

    // Unloading ends learn mode: touches of the plug-in that went map nothing.
    PointAtMissingPlugin();
    EXPECT_FALSE(action->IsLearnMode());
    SetMapping({});
    plugin.Param(2).Gesture({60.0});
    model.invoker.RunPending();
    EXPECT_EQ(Mapping(), Pairs{});
}

} // namespace
