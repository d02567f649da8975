// The plug-in adapter of hosted VST2 plug-ins on the fake modules: the sub-plug-ins of a shell
// listed and each opened, the description, programs and editor, the state and its refusal when it
// is another plug-in's, and FXP files written and read through the adapter.

#include "audio/pluginhost/vst2/VST2PluginAdapter.h"
#include "fake/FakeVST2State.h"
#include "serialization/MemDataObject.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace Corvel::Audio::VSTHost;
using namespace CorvelExt::VST2Interface;
namespace Fake = CorvelTest::FakeVST2;

// Drives the plug-in adapter through shell listing, description, programs, state and FXP files,
// and compares the results with what the fake module recorded. The helper notes a failed load as a
// non-fatal failure and still returns the null pointer, so the tests assert the adapter before
// using it. The state and file tests change and save one adapter inside a scope that destroys it,
// then read the result into a fresh one, so values can pass only through the stream or the file.
std::unique_ptr<CVST2PluginAdapter> OpenAdapter(const char* path, int id)
{
    std::string error;
    auto adapter = CVST2PluginAdapter::Load(path, id, error);
    EXPECT_TRUE(adapter) << error;
    return adapter;
}

TEST(VST2PluginAdapter, AShellsSubPluginsAreListedAndEachOpensAsItself)
{
    std::vector<std::pair<int, std::string>> listed;
    {
        CVST2ShellIterator walk(CORVEL_FAKE_VST2_SHELL);
        // The iterator stands at no plug-in until First is called.
        EXPECT_TRUE(walk.IsDone());
        for (walk.First(); !walk.IsDone(); walk.Next())
            listed.emplace_back(walk.GetCurrentID(), walk.GetCurrentName());
        // Past the end it gives -1 and an empty name, not the last plug-in's. 0 could not serve as
        // the end mark, since a module of one plug-in lists it under 0.
        EXPECT_EQ(walk.GetCurrentID(), -1);
        EXPECT_STREQ(walk.GetCurrentName(), "");
    }
    // The outer parentheses keep the commas of the braced list from splitting the macro's
    // arguments.
    ASSERT_EQ(listed, (std::vector<std::pair<int, std::string>>{{Fake::kGainID, "Fake Gain"}, {Fake::kSynthID, "Fake Synth"}}));

    const struct {
        int id;
        int category;
    } expected[] = {{Fake::kGainID, 0}, {Fake::kSynthID, 1}};
    for (const auto& plugin : expected) {
        SCOPED_TRACE(plugin.id);
        auto adapter = OpenAdapter(CORVEL_FAKE_VST2_SHELL, plugin.id);
        ASSERT_TRUE(adapter);
        EXPECT_EQ(adapter->GetUniqueID(), plugin.id);
        EXPECT_EQ(Fake::StateOf(adapter->GetEffect()).idAskedByEntry, plugin.id);
        // Opened first, described once the adapter is ready.
        const auto& fake = Fake::StateOf(adapter->GetEffect());
        const std::vector<int> log(fake.opcodes, fake.opcodes + fake.opcodeCount.load());
        // Fatal, because front() on an empty log would be undefined.
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), effOpen);
        std::vector<int> description;
        // Keeps just the four description opcodes, so others may come between them, while the
        // comparison still demands each exactly once and in this order.
        for (int opcode : log)
            if (opcode == effGetEffectName || opcode == effGetVendorString || opcode == effGetProductString ||
                opcode == effGetPlugCategory)
                description.push_back(opcode);
        EXPECT_EQ(description, (std::vector<int>{effGetEffectName, effGetVendorString, effGetProductString, effGetPlugCategory}));
        const auto& info = adapter->GetProductInfo();
        EXPECT_STREQ(info.GetName(), plugin.id == Fake::kGainID ? "Fake Gain" : "Fake Synth");
        EXPECT_STREQ(info.GetManufacturer(), "Corvel Tests");
        EXPECT_EQ(info.GetCategory(), plugin.category);
        // Fatal, because the next lines dereference program 1.
        ASSERT_EQ(adapter->GetPresets().GetCount(), Fake::kProgramCount);
        EXPECT_STREQ(adapter->GetPresets().GetItem(1)->GetName(), "Loud");
        EXPECT_TRUE(adapter->GetPresets().GetItem(1)->Load());
        EXPECT_EQ(Fake::StateOf(adapter->GetEffect()).program, 1);
        // An index equal to the count is already out of range and gives null.
        EXPECT_EQ(adapter->GetPresets().GetItem(Fake::kProgramCount), nullptr);
        EXPECT_NE(adapter->GetEditor(), nullptr);
        EXPECT_EQ(adapter->GetAudioProcessor().GetParams().GetCount(), Fake::kParameterCount);
    }

    // A module of one plug-in yields it with identifier 0; a library that is none yields nothing.
    CVST2ShellIterator single(CORVEL_FAKE_VST2_MAIN_ONLY);
    single.First();
    EXPECT_EQ(single.GetCurrentID(), 0);
    EXPECT_STRNE(single.GetCurrentName(), "");
    single.Next();
    EXPECT_TRUE(single.IsDone());
    CVST2ShellIterator none("/dev/null");
    none.First();
    EXPECT_TRUE(none.IsDone());
    // The error text tells a module that could not be loaded from one that merely lists nothing.
    EXPECT_FALSE(none.GetLastError().empty());
}

TEST(VST2PluginAdapter, TheStateRoundTripsAndAnotherPluginsStateIsRefusedBeforeItsBypassApplies)
{
    Corvel::Serialization::CMemDataObject state;
    {
        auto gain = OpenAdapter(CORVEL_FAKE_VST2_SHELL, Fake::kGainID);
        ASSERT_TRUE(gain);
        gain->GetAudioProcessor().GetParams().GetItem(0)->SetValue(0.25);
        gain->GetAudioProcessor().SetBypass(true);
        // Program 1 is chosen after parameter 0 was set, so the saved state has to carry both.
        gain->GetPresets().GetItem(1)->Load();
        ASSERT_TRUE(gain->SerializeTo(state));
    }
    {
        auto fresh = OpenAdapter(CORVEL_FAKE_VST2_SHELL, Fake::kGainID);
        ASSERT_TRUE(fresh);
        ASSERT_TRUE(fresh->DeSerializeFrom(state));
        const auto& fake = Fake::StateOf(fresh->GetEffect());
        // Restoring must end with the stored value and program 1 together, so selecting the
        // program may not undo the parameter.
        EXPECT_FLOAT_EQ(fake.parameters[0], 0.25f);
        EXPECT_FLOAT_EQ(fake.parameters[1], 0.0f);
        EXPECT_EQ(fake.program, 1);
        EXPECT_TRUE(fresh->GetAudioProcessor().IsBypassed());
    }
    auto synth = OpenAdapter(CORVEL_FAKE_VST2_SHELL, Fake::kSynthID);
    ASSERT_TRUE(synth);
    // Counted before the refused read, so that an unchanged count afterwards shows that the synth
    // was sent no opcode at all.
    const int opcodesBefore = Fake::StateOf(synth->GetEffect()).opcodeCount.load();
    EXPECT_FALSE(synth->DeSerializeFrom(state));
    EXPECT_FALSE(synth->GetAudioProcessor().IsBypassed()) << "the gain's bypass reached the synth";
    EXPECT_EQ(Fake::StateOf(synth->GetEffect()).opcodeCount.load(), opcodesBefore);
    // Still -1, neither 0 nor 1, so the plug-in was told neither to bypass nor to stop bypassing.
    EXPECT_EQ(Fake::StateOf(synth->GetEffect()).lastBypassValue, -1);

    // A state without entries refuses nothing of an incremental stream, and reports what a full
    // one lacks.
    Corvel::Serialization::CMemDataObject empty;
    empty.SetIncremental(true);
    EXPECT_TRUE(synth->DeSerializeFrom(empty));
    // The same empty object is read again with only the flag changed, so the flag alone decides
    // the result.
    empty.SetIncremental(false);
    EXPECT_FALSE(synth->DeSerializeFrom(empty));
}

TEST(VST2PluginAdapter, AProgramFileSavedWithParameterZeroAtAQuarterLoadsIntoAFreshInstance)
{
    // The process number in the name keeps test runs at the same time from sharing a file.
    const std::string path = (std::filesystem::temp_directory_path() / ("corvel-adapter-" + std::to_string(getpid()) + ".fxp")).string();
    {
        auto gain = OpenAdapter(CORVEL_FAKE_VST2_SHELL, Fake::kGainID);
        ASSERT_TRUE(gain);
        gain->GetAudioProcessor().GetParams().GetItem(0)->SetValue(0.25);
        ASSERT_TRUE(gain->GetPresetFileSaver().SaveFile(path.c_str()));
    }
    std::ifstream file(path, std::ios::binary);
    // The parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A header of 56 bytes and one 4-byte float for each parameter; three parameters would give 68
    // bytes. Fatal, because substr throws when its start lies past the end.
    ASSERT_EQ(bytes.size(), 56u + 4 * Fake::kParameterCount);
    EXPECT_EQ(bytes.substr(0, 4), "CcnK");
    // Marks a program stored as plain parameter values and not as the plug-in's own chunk.
    EXPECT_EQ(bytes.substr(8, 4), "FxCk");
    // 0.25 is 2 to the power of -2, so its exponent field is 127 - 2 = 125 and its bits are
    // 0x3E800000. The length is given because the literal contains zero bytes, at which the string
    // would otherwise end.
    EXPECT_EQ(bytes.substr(56, 4), std::string("\x3e\x80\x00\x00", 4)) << "0.25, big-endian";

    auto fresh = OpenAdapter(CORVEL_FAKE_VST2_SHELL, Fake::kGainID);
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(fresh->GetPresetFileLoader().LoadFile(path.c_str()));
    EXPECT_FLOAT_EQ(Fake::StateOf(fresh->GetEffect()).parameters[0], 0.25f);
    // The adapter must show the loaded value as well as the plug-in. 0.25 is exact as a float, so
    // no rounding enters the comparison.
    EXPECT_DOUBLE_EQ(fresh->GetAudioProcessor().GetParams().GetItem(0)->GetValue(), 0.25);
    std::filesystem::remove(path);
}

} // namespace
