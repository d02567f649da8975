/*
 * Checks the in-memory descriptor of a processor's channel configurations and the queries made on
 * it. A descriptor is itself a configuration, called the main one here, and may hold a list of
 * further ones. Building it from a list derives the main channel counts, while the main busses are
 * filled in only by a separate UpdateBusses call. The query tests then choose entries by channel
 * and bus counts, treat missing busses as implicit ones, and translate between list positions and
 * indexes, where -1 stands for the main configuration.
 */
#include "audio/dsp/ProcessInfo.h"
#include "audio/dsp/ProcessInfoUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Corvel::Audio::DSP;
using namespace Corvel::Audio::DSP::ProcessInfoUtils;

namespace {

int Ins(const IIOConfiguration& c)
{
    return c.GetInputs().GetCount();
}

int Outs(const IIOConfiguration& c)
{
    return c.GetOutputs().GetCount();
}

// A configuration with channel counts and the given declared input busses (no output bus).
CIOConfiguration Config(int ins, int outs, int inputBusses = -1)
{
    // Null name and channel descriptions select the defaults, which include one bus for each side
    // that has channels. With the default argument of -1 these busses are left as they are.
    CIOConfiguration c(ins, outs, nullptr, nullptr, nullptr);
    // Asking for a bus count, 0 included, replaces the default input busses and also removes the
    // output bus. Config(1, 1, 0) therefore has channels on both sides but no declared bus.
    if (inputBusses >= 0) {
        c.GetInputBusList().Resize(inputBusses, true);
        c.GetOutputBusList().Resize(0, true);
    }
    return c;
}

// The list (1,1), (2,2), (1,2) without busses, main 2 x 2.
CProcessInfo ThreeEntries()
{
    // The entry order matters, since the query tests expect indexes into this list. The main
    // counts of 2 x 2 are the largest input and output counts among the entries.
    const CIOConfiguration list[3] = {Config(1, 1, 0), Config(2, 2, 0), Config(1, 2, 0)};
    return CProcessInfo(3, list, -1);
}

} // namespace

// Covers the defaults for missing names and busses, then the two ways of taking over a whole
// configuration: from the interface and by assignment.
TEST(ProcessInfo, IOConfigurationConstructors)
{
    // A side without channels gets no bus, and a side with channels gets one bus over all of them:
    // here channels 0 and 1 on "Output".
    const CIOConfiguration outputsOnly(0, 2, "Synth", nullptr, nullptr);
    EXPECT_STREQ(outputsOnly.GetName(), "Synth");
    EXPECT_EQ(Ins(outputsOnly), 0);
    EXPECT_EQ(outputsOnly.GetInputBusses().GetCount(), 0);
    ASSERT_EQ(Outs(outputsOnly), 2);
    EXPECT_STREQ(outputsOnly.GetOutputs().GetItem(1)->GetName(), "Out");
    ASSERT_EQ(outputsOnly.GetOutputBusses().GetCount(), 1);
    const IBusInfo& bus = *outputsOnly.GetOutputBusses().GetItem(0);
    EXPECT_STREQ(bus.GetName(), "Output");
    EXPECT_EQ(bus.GetFirstChannel(), 0);
    EXPECT_EQ(bus.GetChannelsCount(), 2);

    const CInputInfo infos[2] = {CInputInfo("A"), CInputInfo("B")};
    // The sides are independent: inputs take the two given names, outputs fall back to "Out"
    // because their array is null. Naming channels does not affect the default bus name.
    const CIOConfiguration named(2, 2, "x", infos, nullptr);
    EXPECT_STREQ(named.GetInputs().GetItem(0)->GetName(), "A");
    EXPECT_STREQ(named.GetInputs().GetItem(1)->GetName(), "B");
    EXPECT_STREQ(named.GetOutputs().GetItem(0)->GetName(), "Out");
    EXPECT_STREQ(named.GetInputBusses().GetItem(0)->GetName(), "Input");

    // From the interface, busses with their first channels.
    CIOConfiguration source(3, 1, "src", nullptr, nullptr);
    source.GetInputBusList().Resize(2);
    // The busses hold 1 + 2 = 3 channels, matching the three inputs, with "R" starting right
    // behind "L".
    source.GetInputBusList()[0] = CBusInfo(1, "L", 0);
    source.GetInputBusList()[1] = CBusInfo(2, "R", 1);
    // The cast selects the constructor that sees its source through the interface, rather than the
    // copy constructor.
    const CIOConfiguration copy(static_cast<const IIOConfiguration*>(&source));
    EXPECT_STREQ(copy.GetName(), "src");
    EXPECT_EQ(Ins(copy), 3);
    ASSERT_EQ(copy.GetInputBusses().GetCount(), 2);
    EXPECT_EQ(copy.GetInputBusses().GetItem(1)->GetFirstChannel(), 1);
    EXPECT_EQ(copy.GetInputBusses().GetItem(1)->GetChannelsCount(), 2);

    CIOConfiguration assigned;
    assigned = source;
    EXPECT_EQ(assigned.GetInputBusses().GetCount(), 2);
    EXPECT_STREQ(assigned.GetInputBusses().GetItem(0)->GetName(), "L");
}

TEST(ProcessInfo, ProcessInfoConstructors)
{
    // The default constructor differs from CProcessInfo(0, 0) style construction with counts in
    // use below: it gives an empty name, where a descriptor built from counts is called "Main".
    const CProcessInfo empty;
    EXPECT_STREQ(empty.GetName(), "");
    EXPECT_EQ(Ins(empty), 0);
    EXPECT_EQ(empty.GetInputBusses().GetCount(), 0);
    EXPECT_EQ(empty.GetIOConfigurations().GetCount(), 0);
    EXPECT_EQ(empty.GetDefaultIOConfigurationIndex(), -1);

    const CProcessInfo stereo(2, 2);
    EXPECT_STREQ(stereo.GetName(), "Main");
    EXPECT_EQ(stereo.GetOutputBusses().GetCount(), 1);

    std::vector<CIOConfiguration> list;
    for (int i = 1; i <= 8; ++i)
        list.push_back(Config(i, i));
    // The ninth entry, 1 x 2, breaks the i x i pattern. Checking its 2 outputs in the copy shows
    // that the last entry was copied as it is.
    list.push_back(Config(1, 2));
    const CProcessInfo nine(static_cast<int>(list.size()), list.data(), 1);
    EXPECT_STREQ(nine.GetName(), "Main");
    // The main counts are the maxima over the list, 8 x 8, and not those of the last entry or of
    // the default entry, which has index 1.
    EXPECT_EQ(Ins(nine), 8);
    EXPECT_EQ(Outs(nine), 8);
    // Building from a list leaves the main busses empty even though the entries have some.
    // UpdateBusses has to be called to fill them.
    EXPECT_EQ(nine.GetInputBusses().GetCount(), 0);
    EXPECT_EQ(nine.GetIOConfigurations().GetCount(), 9);
    EXPECT_EQ(nine.GetDefaultIOConfigurationIndex(), 1);

    const CProcessInfo copy(nine);
    EXPECT_EQ(copy.GetIOConfigurations().GetCount(), 9);
    EXPECT_EQ(Outs(*copy.GetIOConfigurations().GetItem(8)), 2);
    const CProcessInfo fromInterface(static_cast<const IProcessInfo*>(&nine));
    EXPECT_EQ(fromInterface.GetIOConfigurations().GetCount(), 9);
    EXPECT_EQ(fromInterface.GetDefaultIOConfigurationIndex(), 1);
    EXPECT_EQ(Ins(fromInterface), 8);
}

// UpdateBusses copies the busses of one entry to the main configuration. More busses win, then
// more channels, and on a full tie the earlier entry is taken.
TEST(ProcessInfo, UpdateBussesPicksMostBussesThenMostChannels)
{
    struct Case {
        int firstChannels, secondChannels;
        int expectedBusChannels;
    };
    // Both entries have one bus, so channels decide. With 2 against 4 the second entry wins and
    // its 4-channel bus is seen; with 4 against 4 the first wins, recognisable by its 2-channel
    // bus.
    const Case cases[] = {{2, 4, 4}, {4, 4, 2}};
    for (const Case& c : cases) {
        CIOConfiguration entries[2] = {Config(c.firstChannels, 0, 1), Config(c.secondChannels, 0, 1)};
        entries[0].GetInputBusList()[0] = CBusInfo(2, "first");
        entries[1].GetInputBusList()[0] = CBusInfo(4, "second");
        CProcessInfo info(2, entries, -1);
        info.UpdateBusses();
        ASSERT_EQ(info.GetInputBusses().GetCount(), 1);
        EXPECT_EQ(info.GetInputBusses().GetItem(0)->GetChannelsCount(), c.expectedBusChannels);
        EXPECT_EQ(info.GetOutputBusses().GetCount(), 0) << "entries without output bus or channel";
    }

    CProcessInfo stereo(2, 2);
    stereo.UpdateBusses();
    EXPECT_EQ(stereo.GetInputBusses().GetCount(), 1) << "an empty list changes nothing";
    // Unlike UpdateBusses, this call does not stop at an empty list: the maximum over no entries
    // is 0, so the counts given to the constructor are lost.
    stereo.UpdateChannelsCounts();
    EXPECT_EQ(Ins(stereo), 0);
    EXPECT_EQ(Outs(stereo), 0);
}

// A symmetric descriptor lists every size from 1 x 1 up to the requested one, so entry i has i + 1
// inputs and outputs, each side with one bus over its channels.
TEST(ProcessInfo, SymmetricProcessInfo)
{
    const CProcessInfo eight = MakeSymmetricProcessInfo(8);
    EXPECT_STREQ(eight.GetName(), "Main");
    EXPECT_EQ(Ins(eight), 8);
    ASSERT_EQ(eight.GetIOConfigurations().GetCount(), 8);
    for (int i = 0; i < 8; ++i) {
        const IIOConfiguration& c = *eight.GetIOConfigurations().GetItem(i);
        EXPECT_STREQ(c.GetName(), "");
        EXPECT_EQ(Ins(c), i + 1);
        EXPECT_EQ(Outs(c), i + 1);
        EXPECT_STREQ(c.GetInputBusses().GetItem(0)->GetName(), "Input");
        EXPECT_EQ(c.GetOutputBusses().GetItem(0)->GetChannelsCount(), i + 1);
    }
    EXPECT_EQ(eight.GetDefaultIOConfigurationIndex(), -1);

    // Size 0 gives an empty list and no bus, but the main configuration still gets its name.
    const CProcessInfo none = MakeSymmetricProcessInfo(0);
    EXPECT_STREQ(none.GetName(), "Main");
    EXPECT_EQ(Ins(none), 0);
    EXPECT_EQ(none.GetInputBusses().GetCount(), 0);
    EXPECT_EQ(none.GetIOConfigurations().GetCount(), 0);
}

// Two busses with 2 and 6 channels and different first channels are equal because their names
// match. Code that needs the layout to match must compare the counts itself.
TEST(ProcessInfo, BusEqualityComparesNamesOnly)
{
    const CBusInfo a(2, "Main");
    const CBusInfo b(6, "Main", 3);
    EXPECT_TRUE(a.Equals(b));
    CBusInfo c;
    // Copying, in contrast to comparing, takes over all three values: name, channel count and
    // first channel.
    c.CopyFrom(static_cast<const IBusInfo*>(&b));
    EXPECT_EQ(c.GetFirstChannel(), 3);
    EXPECT_EQ(c.GetChannelsCount(), 6);
    EXPECT_STREQ(c.GetName(), "Main");
}

TEST(ProcessInfoQueries, FindIOConfiguration)
{
    const CProcessInfo info = ThreeEntries();
    // The expectations for clamping and for negative counts are derived from the main
    // configuration's two inputs, so the test stops if that premise fails.
    ASSERT_EQ(Ins(info), 2);
    struct Case {
        int ins, outs;
        int expected;
    };
    const Case cases[] = {
        {1, 2, 2},   // exact
        {2, 1, 1},   // the only entry with at least 2 in and 1 out
        {3, 3, 1},   // clamped to the main configuration's 2 x 2
        {-1, -1, 1}, // the main configuration's counts
        {0, 0, 0},   // fewest channels
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindIOConfiguration(info, c.ins, c.outs, 0, 0), c.expected) << c.ins << " x " << c.outs;

    // With an empty list no entry can be chosen, and each request gives -1, the index of the main
    // configuration.
    const CProcessInfo single(2, 2);
    for (const Case& c : cases)
        EXPECT_EQ(FindIOConfiguration(single, c.ins, c.outs, 0, 0), -1);
}

// The channel counts are equal throughout, so only the bus counts can decide. Both orders are
// tried to tell a real preference from a tie.
TEST(ProcessInfoQueries, FindIOConfigurationWeighsBusCounts)
{
    const CIOConfiguration oneBus = Config(2, 2, 1);
    const CIOConfiguration threeBusses = Config(2, 2, 3);
    const CIOConfiguration order1[2] = {oneBus, threeBusses};
    const CIOConfiguration order2[2] = {threeBusses, oneBus};
    const CProcessInfo a(2, order1, -1);
    const CProcessInfo b(2, order2, -1);
    // Two busses are asked for, and the entries with one and three are each off by one. The tie
    // goes to the earlier entry, so the result is 0 in both orders.
    EXPECT_EQ(FindIOConfiguration(a, 2, 2, 2, 0), 0);
    EXPECT_EQ(FindIOConfiguration(b, 2, 2, 2, 0), 0);
    // Three busses match exactly one entry, and the index follows it: 1 in the first order, 0 in
    // the second.
    EXPECT_EQ(FindIOConfiguration(a, 2, 2, 3, 0), 1);
    EXPECT_EQ(FindIOConfiguration(b, 2, 2, 3, 0), 0);
}

// A side with channels but no declared bus counts as one bus over all its channels.
TEST(ProcessInfoQueries, ImplicitBusses)
{
    const CProcessInfo info = ThreeEntries();
    const IIOConfiguration& mono = *info.GetIOConfigurations().GetItem(0);
    EXPECT_EQ(GetInputBusCount(mono), 1);
    EXPECT_EQ(GetInputBusChannelsCount(mono, 0), 1);
    EXPECT_EQ(GetInputBusChannelsCount(mono, 1), 0);
    // The implicit bus exists only in the counts. There is no object for it, so callers must
    // expect null even for an index below GetInputBusCount.
    EXPECT_EQ(GetInputBus(mono, 0), nullptr);
    EXPECT_EQ(GetOutputBusCount(*info.GetIOConfigurations().GetItem(2)), 1);
    EXPECT_EQ(GetOutputBusChannelsCount(*info.GetIOConfigurations().GetItem(2), 0), 2);

    // Without inputs there is no implicit bus either. The output bus is a declared one from the
    // constructor, so here the object itself is available.
    const CIOConfiguration synth(0, 2, nullptr, nullptr, nullptr);
    EXPECT_EQ(GetInputBusCount(synth), 0);
    EXPECT_EQ(GetInputBusChannelsCount(synth, 0), 0);
    ASSERT_NE(GetOutputBus(synth, 0), nullptr);
    EXPECT_EQ(GetOutputBus(synth, 1), nullptr);
    EXPECT_EQ(GetOutputBusChannelsCount(synth, 0), 2);

    EXPECT_EQ(GetMaxInputBussesCount(info), 0) << "implicit busses are not counted";
    EXPECT_EQ(GetMaxInputBussesCount(MakeSymmetricProcessInfo(4)), 1);
}

// Positions count what can be selected, while indexes use -1 for the main configuration. The two
// differ only when the list is empty.
TEST(ProcessInfoQueries, SelectableConfigurations)
{
    const CProcessInfo single(2, 2);
    EXPECT_EQ(GetIOConfigurationsCount(single), 1);
    // Addresses are compared because the query returns a reference into the descriptor and not a
    // copy, so the result is tied to the descriptor's lifetime.
    EXPECT_EQ(&GetIOConfiguration(single, 0), static_cast<const IIOConfiguration*>(&single));
    EXPECT_EQ(ToIOConfigurationIndex(single, 0), -1);

    CProcessInfo info = ThreeEntries();
    const IIOConfiguration* main = &info;
    // Once there is a list, the main configuration is no longer selectable by position: three
    // entries give a count of 3, not 4.
    EXPECT_EQ(GetIOConfigurationsCount(info), 3);
    EXPECT_EQ(&GetIOConfiguration(info, 0), info.GetIOConfigurations().GetItem(0));
    EXPECT_EQ(ToIOConfigurationIndex(info, 0), 0);
    // Valid indexes are 0 to 2. Values just past the list, far past it and below -1 are treated
    // like -1.
    for (int index : {-1, 3, 4, 1000, -7})
        EXPECT_EQ(&GetIOConfigurationFromIndex(info, index), main) << index;
    EXPECT_EQ(&GetIOConfigurationFromIndex(info, 2), info.GetIOConfigurations().GetItem(2));

    EXPECT_EQ(&GetDefaultIOConfiguration(info), main);
    info.SetDefaultIOConfigurationIndex(1);
    EXPECT_EQ(&GetDefaultIOConfiguration(info), info.GetIOConfigurations().GetItem(1));
    // A default that designates nothing selects the main configuration instead of reading past the list.
    info.SetDefaultIOConfigurationIndex(3);
    EXPECT_EQ(&GetDefaultIOConfiguration(info), main);
}
