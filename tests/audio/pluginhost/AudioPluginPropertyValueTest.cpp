// The part of a hosted plug-in's property value that both formats share: when the plug-in is
// initialised and with which channels, what a copy shares, what the value answers, and the
// choice among the plug-ins of one module.

#include "audio/pluginhost/AudioPluginPropertyValue.h"
#include "FakeAudioPlugin.h"
#include "gui/WindowTestSupport.h"
#include "gui/windows/ThreadInvoker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Corvel;
using namespace PluginHostTesting;
using Audio::DSP::CProcessorIOMap;
using Audio::DSP::FilterInitSettings;
using Audio::PluginHost::AudioInitSettings;
using Audio::PluginHost::CAudioPluginPropertyValue;
using Audio::PluginHost::IAudioPluginPropertyValueFactory;

// One call of Init as the plug-in received it, kept so that a test can check the number of calls
// as well as their arguments.
struct SInitCall {
    double sampleRate;
    FilterInitSettings settings;
};

// Stores each Init call instead of acting on it. The size of the list is the number of
// initialisations so far, which is how the tests notice one too many.
class CInitRecordingProcessor : public CFakeProcessor {
public:
    CInitRecordingProcessor(int inputs, int outputs) : CFakeProcessor(inputs, outputs, 2) {}
    void Init(double sampleRate, const FilterInitSettings& settings) override { calls.push_back({sampleRate, settings}); }

    std::vector<SInitCall> calls;
};

// A fake plug-in whose processor is the recording one. A test keeps a raw pointer to it after
// handing it to a value, so Calls() may be used only while some value still holds the plug-in.
class CInitRecordingPlugin : public CFakeAudioPlugin {
public:
    CInitRecordingPlugin(int inputs, int outputs, std::atomic<bool>* deleted = nullptr)
        : CFakeAudioPlugin("Recorder", inputs, outputs, 2, deleted), m_recording(inputs, outputs)
    {
    }
    // Whoever asks the plug-in for its processor gets the recorder, so initialisation by the value
    // under test ends up in Calls().
    Plugin::IAudioProcessor& GetAudioProcessor() override { return m_recording; }
    std::vector<SInitCall>& Calls() { return m_recording.calls; }

private:
    CInitRecordingProcessor m_recording;
};

// A format of the tests' own: it installs a plug-in as the formats do.
class CSharedPartValue : public CAudioPluginPropertyValue {
public:
    CSharedPartValue() = default;
    CSharedPartValue(const CSharedPartValue& other) = default;

    // Puts the plug-in in place first and initialises it only if a sample rate is already known;
    // otherwise the first SetDSPState with a rate does that. Defaults are applied only when no
    // saved state is to follow, as they would otherwise be set just to be overwritten.
    void Install(Plugin::IAudioPlugin* plugin, bool hasSavedState = false)
    {
        SetPluginInstance(plugin);
        if (GetRequestedSettings().sampleRate > 0)
            ApplyAudioSettings(!hasSavedState);
    }
    Core::CCharString GetName() const override { return Core::CCharString("shared part"); }
    // Answers with the identifier of the shared part, as this format exists only in these tests.
    const char* GetTypeID() const override { return Guids::kCAudioPluginPropertyValue; }
    IDynamicPropertyValue* Clone() const override { return new CSharedPartValue(*this); }
    bool SerializeTo(Serialization::IWriteDataStream&) const override { return true; }
    bool DeSerializeFrom(const Serialization::IReadDataStream&) override { return true; }
};

// Starts from the default settings so that the fields not listed here hold defined values. A
// channel count of -1 stands for nothing connected.
AudioInitSettings PlayerSetUp(double rate, int block, int inputs, int outputs)
{
    AudioInitSettings settings = Audio::PluginHost::MakeDefaultAudioInitSettings();
    settings.sampleRate = rate;
    settings.maxBlockSize = block;
    settings.connectedInputsCount = inputs;
    settings.connectedOutputsCount = outputs;
    return settings;
}

TEST(AudioPluginPropertyValue, InitialisesThePluginOnlyWhenTheSetUpChanges)
{
    CSharedPartValue value;
    value.SetDSPState(PlayerSetUp(0.0, 0, -1, -1));
    // The value takes over the plug-in, so the test never deletes it and uses the pointer only
    // while the value holds it.
    auto* plugin = new CInitRecordingPlugin(2, 2);
    value.Install(plugin);
    EXPECT_TRUE(plugin->Calls().empty()) << "no rate yet: nothing to initialise for";

    value.SetDSPState(PlayerSetUp(48000.0, 256, 2, 2));
    ASSERT_EQ(plugin->Calls().size(), 1u);
    EXPECT_EQ(plugin->Calls()[0].sampleRate, 48000.0);
    EXPECT_EQ(plugin->Calls()[0].settings.maxBlockSize, 256);
    // A changed set-up initialises the plug-in without going back to default properties, so the
    // current parameter values are not reset by it.
    EXPECT_FALSE(plugin->Calls()[0].settings.applyDefaultProperties);
    EXPECT_EQ(plugin->Calls()[0].settings.variationsCapacity, 2);

    value.SetDSPState(PlayerSetUp(48000.0, 256, 2, 2));
    EXPECT_EQ(plugin->Calls().size(), 1u) << "the same set-up again";
    // Only the rate differs from the set-up before, and that alone is enough for a second
    // initialisation.
    value.SetDSPState(PlayerSetUp(44100.0, 256, 2, 2));
    EXPECT_EQ(plugin->Calls().size(), 2u);

    // A plug-in installed while a rate is known is initialised at once, from defaults only when
    // there is no saved state to restore.
    for (const bool hasSavedState : {false, true}) {
        // Each round replaces the plug-in held by the value. The set-up stays with the value, so
        // the new plug-in gets the 44100 set before the loop without another SetDSPState.
        auto* next = new CInitRecordingPlugin(2, 2);
        value.Install(next, hasSavedState);
        ASSERT_EQ(next->Calls().size(), 1u);
        EXPECT_EQ(next->Calls()[0].settings.applyDefaultProperties, !hasSavedState);
        EXPECT_EQ(next->Calls()[0].sampleRate, 44100.0);
    }
}

TEST(AudioPluginPropertyValue, ChannelCountsComeFromTheRoutingThenTheSetUpAndAreClampedToThePlugin)
{
    // A count of 0 or more in the routing wins; -1 there falls back to the connected count, and
    // the result is limited to the plug-in's own channels. Routing 8 inputs to a plug-in with 2
    // gives 2, while routing 1 output stays 1 although 2 are connected. If nothing is connected
    // either, -1 is passed on unchanged.
    const struct {
        const char* name;
        int connectedInputs, connectedOutputs;
        int mapInputs, mapOutputs; // -2: leave the routing automatic
        int pluginInputs, pluginOutputs;
        int expectedInputs, expectedOutputs;
    } cases[] = {
        {"automatic routing, nothing connected", -1, -1, -2, -2, 2, 2, -1, -1},
        {"automatic routing takes the connected counts", 1, 2, -2, -2, 2, 2, 1, 2},
        {"connected counts beyond the plug-in's channels", 6, 6, -2, -2, 2, 2, 2, 2},
        {"routing inputs 0, outputs automatic", 2, 6, 0, -1, 2, 2, 0, 2},
        {"routing asks more inputs than the plug-in has", 2, 2, 8, 1, 2, 2, 2, 1},
        {"routing outputs automatic, none connected", 2, -1, 1, -1, 2, 4, 1, -1},
    };
    for (const auto& c : cases) {
        CSharedPartValue value;
        // For -2 no map is set at all, so these cases cover the routing a new value starts with,
        // not an explicit map holding -1.
        if (c.mapInputs != -2) {
            CProcessorIOMap map;
            map.SetInputsCount(c.mapInputs);
            map.SetOutputsCount(c.mapOutputs);
            value.SetIOMap(map);
        }
        auto* plugin = new CInitRecordingPlugin(c.pluginInputs, c.pluginOutputs);
        // No rate is known yet, so installing initialises nothing and the single recorded call
        // comes from SetDSPState below, after both routing and plug-in are in place.
        value.Install(plugin);
        value.SetDSPState(PlayerSetUp(48000.0, 128, c.connectedInputs, c.connectedOutputs));
        // Stops the test here if the count is wrong, because the lines below read the first entry.
        ASSERT_EQ(plugin->Calls().size(), 1u) << c.name;
        EXPECT_EQ(plugin->Calls()[0].settings.inputChannelsCount, c.expectedInputs) << c.name;
        EXPECT_EQ(plugin->Calls()[0].settings.outputChannelsCount, c.expectedOutputs) << c.name;
        EXPECT_EQ(plugin->Calls()[0].settings.ioConfigurationIndex, -1) << c.name << ": the plug-in lists no alternatives";
    }
}

TEST(AudioPluginPropertyValue, OnlyADifferentRoutingInitialisesThePluginAgain)
{
    CSharedPartValue value;
    // The set-up comes before the plug-in here, so Install itself makes the first call.
    value.SetDSPState(PlayerSetUp(48000.0, 64, 2, 2));
    auto* plugin = new CInitRecordingPlugin(2, 2);
    value.Install(plugin);
    ASSERT_EQ(plugin->Calls().size(), 1u);

    // An untouched map equals the one a new value already has, so setting it changes nothing.
    CProcessorIOMap same;
    value.SetIOMap(same);
    EXPECT_EQ(plugin->Calls().size(), 1u);

    // The input count equals the plug-in's 2 channels and only entries 0 and 1 are crossed. The
    // second initialisation shows that the comparison covers the assignment of channels and not
    // just their number.
    CProcessorIOMap swapped;
    swapped.SetInputsCount(2);
    swapped.SetInputMap(0, 1);
    swapped.SetInputMap(1, 0);
    value.SetIOMap(swapped);
    ASSERT_EQ(plugin->Calls().size(), 2u);
    EXPECT_EQ(plugin->Calls()[1].settings.inputChannelsCount, 2);
    EXPECT_TRUE(value.GetIOMap() == swapped);
    value.SetIOMap(swapped);
    EXPECT_EQ(plugin->Calls().size(), 2u);
}

TEST(AudioPluginPropertyValue, ACloneSharesThePluginWhichLivesUntilTheLastValueGoes)
{
    std::atomic<bool> deleted{false};
    auto value = std::make_unique<CSharedPartValue>();
    auto* plugin = new CInitRecordingPlugin(2, 2, &deleted);
    value->Install(plugin);
    std::unique_ptr<DataModel::Objects::IDynamicPropertyValue> clone(value->Clone());

    // GetInterface returns an untyped pointer, so the plug-in is cast to the interface first: with
    // several base classes that address can differ from the address of the object.
    EXPECT_EQ(clone->GetInterface(Guids::kIAudioPlugin), static_cast<void*>(static_cast<Plugin::IAudioPlugin*>(plugin)));
    EXPECT_TRUE(clone->IsEqual(*value));
    // One reference for the value and one for its clone; the plug-in was not copied.
    EXPECT_EQ(value->GetPlugin()->GetRefCount(), 2);
    value.reset();
    EXPECT_FALSE(deleted) << "the clone still holds the plug-in";
    clone.reset();
    EXPECT_TRUE(deleted);
}

TEST(AudioPluginPropertyValue, AnswersItsFacesAndThePluginOnlyWhileOneIsLoaded)
{
    CSharedPartValue value;
    // A null identifier is answered with null, just like an unknown one.
    EXPECT_EQ(value.GetInterface(nullptr), nullptr);
    EXPECT_EQ(value.GetInterface(Guids::kIAudioPlugin), nullptr);
    EXPECT_EQ(value.GetPlugin(), nullptr);
    EXPECT_EQ(value.GetInterface("{00000000-0000-0000-0000-000000000000}"), nullptr);
    EXPECT_EQ(value.GetInterface(Guids::kCAudioPluginPropertyValue), static_cast<void*>(static_cast<CAudioPluginPropertyValue*>(&value)));
    EXPECT_EQ(value.GetInterface(Guids::kCProcessorIOMap), static_cast<const void*>(&value.GetIOMap()));
    // The player reaches the value through the faces every custom property value may have.
    DataModel::Objects::IDynamicPropertyValue& asProperty = value;
    // The lookup starts from the general property type, as it does for a caller that does not know
    // the concrete class. The static casts give the address each face must have within the object.
    EXPECT_EQ(Plugin::GetValueInterface<Plugin::IDSPStateDependent>(&asProperty, Plugin::kIDSPStateDependent),
              static_cast<Plugin::IDSPStateDependent*>(&value));
    EXPECT_EQ(Plugin::GetValueInterface<Plugin::IPluginModelDependent>(&asProperty, Plugin::kIPluginModelDependent),
              static_cast<Plugin::IPluginModelDependent*>(&value));
    EXPECT_EQ(Plugin::GetValueInterface<Plugin::IDefaultValueDependent>(&asProperty, Plugin::kIDefaultValueDependent),
              static_cast<Plugin::IDefaultValueDependent*>(&value));
    EXPECT_EQ(value.GetInterface(Guids::kIAudioPluginPropertyValue),
              static_cast<void*>(static_cast<Audio::PluginHost::IAudioPluginPropertyValue*>(&value)));

    auto* plugin = new CInitRecordingPlugin(2, 2);
    value.Install(plugin);
    EXPECT_EQ(value.GetInterface(Guids::kIAudioPlugin), static_cast<void*>(static_cast<Plugin::IAudioPlugin*>(plugin)));
    // The same holder that was null before the installation now leads to the installed plug-in.
    EXPECT_EQ(value.GetPlugin()->Get(), plugin);
}

TEST(AudioPluginPropertyValue, EqualValuesHoldTheSameInstanceAndRouting)
{
    CSharedPartValue empty;
    CSharedPartValue otherEmpty;
    EXPECT_TRUE(empty.IsEqual(otherEmpty));
    // A value of another type is unequal even though neither of the two holds a plug-in.
    EXPECT_FALSE(empty.IsEqual(DataModel::Objects::CEmptyDynamicPropertyValue()));

    CSharedPartValue loaded;
    loaded.Install(new CInitRecordingPlugin(2, 2));
    CSharedPartValue anotherInstance;
    // Both plug-ins are built alike, yet the values differ: equality asks for the same instance,
    // not for the same kind of plug-in.
    anotherInstance.Install(new CInitRecordingPlugin(2, 2));
    EXPECT_FALSE(loaded.IsEqual(empty));
    EXPECT_FALSE(loaded.IsEqual(anotherInstance));

    // The copy shares the plug-in but has a routing of its own. Changing it leaves the original as
    // it was, which is why the two stop being equal.
    CSharedPartValue rerouted(loaded);
    EXPECT_TRUE(rerouted.IsEqual(loaded));
    CProcessorIOMap map;
    map.SetOutputsCount(1);
    rerouted.SetIOMap(map);
    EXPECT_FALSE(rerouted.IsEqual(loaded));
}

// Hands the hosted processor half the player's block size.
class CHalfBlockConfig : public Audio::PluginHost::IAudioInitConfig {
public:
    // The flag belongs to the test and has to outlive the adapter, whose destructor writes to it.
    explicit CHalfBlockConfig(bool* deleted) : m_deleted(deleted) {}
    ~CHalfBlockConfig() override { *m_deleted = true; }
    AudioInitSettings GetInitConfig(const Audio::DSP::IProcessInfo&, const AudioInitSettings& requested) const override
    {
        // Works on a copy, so everything but the block size passes through as requested: 512
        // becomes 256 and the rate and channels stay the same.
        AudioInitSettings settings = requested;
        settings.maxBlockSize = requested.maxBlockSize / 2;
        return settings;
    }

private:
    bool* m_deleted;
};

TEST(AudioPluginPropertyValue, AnAdapterOfTheDefaultValueShapesTheSetUpOfEveryValue)
{
    bool adapterDeleted = false;
    auto defaultValue = std::make_unique<CSharedPartValue>();
    // The value takes over the adapter; the test only watches the flag to see when it is deleted.
    defaultValue->SetInitConfig(new CHalfBlockConfig(&adapterDeleted));

    CSharedPartValue value;
    // What is taken from the default value is its adapter. The default value itself can go right
    // afterwards, and the adapter lives on with the value that shares it.
    value.SetDefaultValue(defaultValue.get());
    defaultValue.reset();
    EXPECT_FALSE(adapterDeleted) << "the value shares the adapter";
    auto* plugin = new CInitRecordingPlugin(2, 2);
    value.Install(plugin);
    value.SetDSPState(PlayerSetUp(48000.0, 512, 2, 2));
    ASSERT_EQ(plugin->Calls().size(), 1u);
    EXPECT_EQ(plugin->Calls()[0].settings.maxBlockSize, 256);
    // The request is kept as the player made it, next to the adapted settings that the plug-in
    // receives, so the adapter's halving does not alter the request.
    EXPECT_EQ(value.GetRequestedSettings().maxBlockSize, 512);
    EXPECT_EQ(value.GetEffectiveSettings().maxBlockSize, 256);

    // With the default value gone, this was the last reference to the adapter, so it is deleted
    // here.
    value.SetDefaultValue(nullptr);
    EXPECT_TRUE(adapterDeleted);
    EXPECT_EQ(plugin->Calls().size(), 1u) << "letting the adapter go initialises nothing";
}

// An entry with just a name, which is what the choice is made by. It creates no property values,
// so these tests can follow the selection only as far as the chosen factory. Clone gives the
// caller a copy to own, independent of the iterator's list.
class CNamedFactory : public IAudioPluginPropertyValueFactory {
public:
    explicit CNamedFactory(std::string name) : m_name(std::move(name)) {}
    const char* GetName() const override { return m_name.c_str(); }
    Audio::PluginHost::IAudioPluginPropertyValue* CreatePropertyValue() const override { return nullptr; }
    IAudioPluginPropertyValueFactory* Clone() const override { return new CNamedFactory(m_name); }

private:
    std::string m_name;
};

// Walks a fixed list of names. It starts out as done, with index -1, so First has to be called
// before GetValue yields an entry.
class CNamedFactoryIterator : public Audio::PluginHost::IAudioPluginPropertyValueFactoryIterator {
public:
    explicit CNamedFactoryIterator(std::vector<std::string> names)
    {
        for (std::string& name : names)
            m_factories.emplace_back(std::move(name));
    }
    // Both the index -1 set by MoveToEnd and an index past the last entry count as done; an empty
    // list is therefore done even after First.
    bool IsDone() const override { return m_index < 0 || m_index >= static_cast<int>(m_factories.size()); }
    void MoveToEnd() override { m_index = -1; }
    void First() override { m_index = 0; }
    void Next() override { ++m_index; }
    const IAudioPluginPropertyValueFactory* GetValue() const override
    {
        // The pointer leads into the iterator's own list. It stays valid while the iterator lives,
        // since the list does not change after construction.
        return IsDone() ? nullptr : &m_factories[static_cast<std::size_t>(m_index)];
    }

private:
    std::vector<CNamedFactory> m_factories;
    int m_index = -1;
};

// What SelectShellPlugin handed over, and whether it did.
struct SShellAnswer {
    // Kept apart from the pointer because a cancelled choice is also handed over, with a null
    // factory: given is then true while chosen stays null.
    bool given = false;
    std::unique_ptr<IAudioPluginPropertyValueFactory> chosen;
    // The function returned refers to this object, which therefore has to stay in place until the
    // answer has come.
    CAudioPluginPropertyValue::ShellChoice Receiver()
    {
        return [this](std::unique_ptr<IAudioPluginPropertyValueFactory> factory) {
            given = true;
            chosen = std::move(factory);
        };
    }
};

TEST(AudioPluginPropertyValue, AModuleOfOnePluginOrNoneAsksNothing)
{
    CNamedFactoryIterator none({});
    SShellAnswer noAnswer;
    // With no entries the result is false and the receiver is never called, so a caller must not
    // wait for an answer in that case.
    EXPECT_FALSE(CAudioPluginPropertyValue::SelectShellPlugin(nullptr, none, "VST3", noAnswer.Receiver()));
    EXPECT_FALSE(noAnswer.given);
    CNamedFactoryIterator one({"Delay"});
    SShellAnswer oneAnswer;
    // A single entry leaves nothing to choose: it is handed over before the call returns, and no
    // messages need to be processed for it.
    EXPECT_TRUE(CAudioPluginPropertyValue::SelectShellPlugin(nullptr, one, "VST3", oneAnswer.Receiver()));
    ASSERT_TRUE(oneAnswer.given) << "at once";
    ASSERT_NE(oneAnswer.chosen, nullptr);
    EXPECT_STREQ(oneAnswer.chosen->GetName(), "Delay");
}

// The list comes back before the user answers; the user's keys reach it afterwards, and the choice
// is handed over when it closes.
TEST(AudioPluginPropertyValue, AShellOfSeveralPluginsLetsTheUserChooseOneWithoutWaitingForIt)
{
    namespace W = GUI::Windows;
    namespace M = Platform::Messages;
    namespace VK = Platform::VirtualKeys;
    // The first entry is selected at the start, so two steps down reach index 2, "Synth C". Escape
    // gives none even after the selection has moved.
    const struct {
        const char* name;
        std::vector<unsigned> keys;
        const char* chosen; // null: none
    } cases[] = {
        {"the first entry is selected", {VK::kReturn}, "Synth A"},
        {"the user moves to the third", {VK::kDown, VK::kDown, VK::kReturn}, "Synth C"},
        {"a cancelled choice gives none", {VK::kDown, VK::kEscape}, nullptr},
    };
    const Platform::WindowHandle parent = CorvelTest::NewTopLevelWindow(10, 10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CNamedFactoryIterator shell({"Synth A", "Synth B", "Synth C"});
        // Made anew in each round, so an answer from an earlier case cannot pass for this one.
        SShellAnswer answer;
        EXPECT_TRUE(CAudioPluginPropertyValue::SelectShellPlugin(nullptr, shell, "VST3", answer.Receiver()));
        EXPECT_FALSE(answer.given) << "nothing waits for the user";
        // Lets the list process its pending messages before its title is read through the window
        // that has the focus.
        W::ProcessMessages();
        EXPECT_EQ(W::GetWindowText(W::GetTopLevelWindow(W::GetFocus())), "VST3 Plug-In Shell - Select");
        // Each key is processed before the next one is sent, so the selection has moved by the
        // time Return or Escape closes the list.
        for (const unsigned key : c.keys) {
            W::InjectKey(M::kKeyDown, key);
            W::ProcessMessages();
        }
        W::ProcessMessages();
        // A null factory alone would not tell a cancelled choice from one never delivered, so the
        // delivery is checked first.
        ASSERT_TRUE(answer.given) << "the close hands the choice over";
        if (c.chosen == nullptr) {
            EXPECT_EQ(answer.chosen, nullptr);
        } else {
            ASSERT_NE(answer.chosen, nullptr);
            EXPECT_STREQ(answer.chosen->GetName(), c.chosen);
        }
    }
    W::DestroyWindow(parent);
}

TEST(AudioPluginPropertyValue, TheLoadErrorNamesThePluginAndItsFormat)
{
    // The name appears in quotes in the first line and the format in the advice after the blank
    // line, so the same text serves any format name passed in.
    EXPECT_STREQ(CAudioPluginPropertyValue::MakeLoadErrorText("Delay", "VST3").GetString(),
                 "Could not load \"Delay\"\n\nPlease check that this is a compatible 64-bit VST3 plug-in.");
}

} // namespace
