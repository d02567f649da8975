// The IO map of a hosted processor: counts and maps kept with their reverse maps and views, the
// stored form read back exactly, and stored maps out of range refused.

#include "RoutingTestSupport.h"

#include "audio/dsp/ProcessorIOMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Corvel::Audio::DSP::CProcessorIOMap;
using RoutingTesting::ReadRoutingXml;
using RoutingTesting::WriteRoutingXml;

namespace IOMapTesting {

// Callers may ask for more inputs than the map has: the map answers -1 past its count, which lets
// a test show where the map ends.
std::vector<int> InputMap(const CProcessorIOMap& map, int size)
{
    std::vector<int> result;
    for (int i = 0; i < size; ++i)
        result.push_back(map.GetInputMap(i));
    return result;
}

// The reverse direction: the input that feeds each channel, or -1 where none does. Comparing it
// along with InputMap shows whether the two tables still agree.
std::vector<int> InputsOfChannels(const CProcessorIOMap& map, int channels)
{
    std::vector<int> result;
    for (int k = 0; k < channels; ++k)
        result.push_back(map.GetInputOfChannel(k));
    return result;
}

std::vector<int> OutputsOfChannels(const CProcessorIOMap& map, int channels)
{
    std::vector<int> result;
    for (int k = 0; k < channels; ++k)
        result.push_back(map.GetOutputOfChannel(k));
    return result;
}

} // namespace IOMapTesting

using namespace IOMapTesting;

// Goes through one sequence of changes on a single map, so each step starts from the state the
// previous one left. After each kind of change the reverse map or the view is checked as well.
TEST(ProcessorIOMap, CountsAndMapsKeepTheReverseMapsAndViewsInStep)
{
    CProcessorIOMap map;
    EXPECT_FALSE(map.IsMapped());
    EXPECT_EQ(map.GetInputMap(0), -1);
    EXPECT_EQ(map.GetInputView().GetCount(), 0);

    // Leaving the automatic count gives each input the channel of its own number, so two inputs
    // map to 0 and 1.
    map.SetInputsCount(2);
    EXPECT_TRUE(map.IsMapped());
    EXPECT_EQ(InputMap(map, 3), (std::vector<int>{0, 1, -1}));
    EXPECT_EQ(InputsOfChannels(map, 3), (std::vector<int>{0, 1, -1}));

    // Input 1 moves from channel 1 to channel 5. The reverse entry of channel 1 must be cleared as
    // well, or that channel would still name an input that has left it.
    map.SetInputMap(1, 5);
    EXPECT_EQ(InputsOfChannels(map, 7), (std::vector<int>{0, -1, -1, -1, -1, 1, -1}));

    // Growing an existing map keeps 0 and 5 and leaves the added inputs unmapped at -1. It does
    // not continue the numbering as the first count did.
    map.SetInputsCount(4);
    EXPECT_EQ(InputMap(map, 4), (std::vector<int>{0, 5, -1, -1}));
    EXPECT_EQ(map.GetInputView().GetCount(), 4);

    // Two inputs on one channel: the later one is the channel's.
    map.SetInputMap(3, 0);
    EXPECT_EQ(map.GetInputOfChannel(0), 3);
    // Unmapping input 3 gives channel 0 back to input 0, which was still mapped there. Simply
    // setting the reverse entry to -1 would lose it.
    map.SetInputMap(3, -1);
    EXPECT_EQ(map.GetInputOfChannel(0), 0);

    // Fewer inputs: a channel fed only by a dropped input feeds none.
    map.SetInputMap(2, 7);
    map.SetInputsCount(2);
    EXPECT_EQ(map.GetInputOfChannel(7), -1);
    EXPECT_EQ(map.GetInputOfChannel(5), 1);

    // Back to automatic: nothing is mapped on that side.
    map.SetInputsCount(-1);
    EXPECT_EQ(map.GetInputMap(0), -1);
    EXPECT_EQ(map.GetInputOfChannel(5), -1);
    EXPECT_FALSE(map.IsMapped());

    // The output side follows the same rules and has a list of sinks besides its view. Both must
    // have the size of the count after growing and after shrinking.
    map.SetOutputsCount(3);
    EXPECT_EQ(map.GetOutputView().GetCount(), 3);
    EXPECT_EQ(map.GetOutputSinks().GetSize(), 3);
    EXPECT_EQ(OutputsOfChannels(map, 3), (std::vector<int>{0, 1, 2}));
    map.SetOutputsCount(1);
    EXPECT_EQ(map.GetOutputSinks().GetSize(), 1);
}

// Setters ignore bad values without reporting it. The calls try a count below -1 and one above the
// limit, channels on both sides of the range, and input numbers past the end and below 0.
TEST(ProcessorIOMap, ValuesOutOfRangeChangeNothing)
{
    CProcessorIOMap map;
    map.SetInputsCount(2);
    const CProcessorIOMap before = map;
    map.SetInputsCount(-2);
    map.SetInputsCount(Corvel::Audio::DSP::kMaxIOMapChannels + 1);
    map.SetInputMap(0, -2);
    // As a channel number the limit itself is already too large, since channels count from 0,
    // whereas the count above is tested with the limit plus one.
    map.SetInputMap(0, Corvel::Audio::DSP::kMaxIOMapChannels);
    map.SetInputMap(2, 1);
    map.SetInputMap(-1, 1);
    EXPECT_EQ(map, before);
    EXPECT_EQ(InputsOfChannels(map, 3), (std::vector<int>{0, 1, -1}));
}

// A copy must bring its reverse map, view and sinks along. The inequality checks then change one
// aspect at a time, so that each is shown to take part in the comparison.
TEST(ProcessorIOMap, CopiesAndEqualityCoverCountsMapsAndTheMuteOption)
{
    CProcessorIOMap map;
    map.SetInputsCount(2);
    map.SetOutputsCount(2);
    map.SetOutputMap(0, 3);
    CProcessorIOMap copy(map);
    EXPECT_EQ(copy, map);
    EXPECT_EQ(copy.GetOutputOfChannel(3), 0);
    EXPECT_EQ(copy.GetOutputSinks().GetSize(), 2);
    EXPECT_EQ(copy.GetInputView().GetCount(), 2);

    copy.SetMuteUnusedChannels(true);
    EXPECT_NE(copy, map);
    copy = map;
    copy.SetInputMap(1, 0);
    EXPECT_NE(copy, map);
    // Changing the copy's map must not reach the source, so the two cannot share their tables.
    EXPECT_EQ(map.GetInputMap(1), 1);
    copy = map;
    copy.SetOutputsCount(3);
    EXPECT_NE(copy, map);
}

// Four sources are each read over two different starting maps. Starting from the fully mapped one
// shows that old entries, reverse entries and the mute option do not linger.
TEST(ProcessorIOMap, WritesItsEntriesAndReadsThemBackExactly)
{
    CProcessorIOMap automatic;
    CProcessorIOMap inputsOnly;
    inputsOnly.SetInputsCount(3);
    inputsOnly.SetInputMap(0, 4);
    CProcessorIOMap both;
    both.SetInputsCount(2);
    // With input 0 moved to channel 1 both inputs share it, so the reverse map has input 1 there
    // and nothing on channel 0.
    both.SetInputMap(0, 1); // both inputs on channel 1
    both.SetOutputsCount(4);
    both.SetOutputMap(2, -1);
    both.SetOutputMap(3, 9);
    both.SetMuteUnusedChannels(true);
    CProcessorIOMap noChannels;
    // A count of 0 means mapped to no channels and must stay distinct from the automatic count of
    // -1 when stored.
    noChannels.SetInputsCount(0);
    noChannels.SetOutputsCount(0);

    for (const CProcessorIOMap* source : {&automatic, &inputsOnly, &both, &noChannels}) {
        const std::string xml = WriteRoutingXml(*source);
        for (const CProcessorIOMap* start : {&automatic, &both}) {
            CProcessorIOMap read(*start);
            EXPECT_TRUE(ReadRoutingXml(xml, read)) << xml;
            EXPECT_EQ(read, *source) << xml;
            // Twelve channels reach past channel 9, the highest one used by the sources, so a
            // stray reverse entry near it would be seen.
            EXPECT_EQ(InputsOfChannels(read, 12), InputsOfChannels(*source, 12)) << xml;
            EXPECT_EQ(OutputsOfChannels(read, 12), OutputsOfChannels(*source, 12)) << xml;
            EXPECT_EQ(read.GetInputView().GetCount(), source->GetInputView().GetCount());
            EXPECT_EQ(read.GetOutputView().GetCount(), source->GetOutputView().GetCount());
            EXPECT_EQ(read.GetOutputSinks().GetSize(), source->GetOutputSinks().GetSize());
        }
    }

    const std::string written = WriteRoutingXml(both);
    EXPECT_NE(written.find("<inputsMap inCount=\"2\" in0=\"1\" in1=\"1\"/>"), std::string::npos) << written;
    EXPECT_NE(written.find("<outputsMap outCount=\"4\" out0=\"0\" out1=\"1\" out2=\"-1\" out3=\"9\"/>"), std::string::npos)
        << written;
    EXPECT_NE(written.find("inputsCount=\"2\" outputsCount=\"4\" muteUnusedChannels=\"1\""), std::string::npos) << written;
    const std::string automaticXml = WriteRoutingXml(automatic);
    EXPECT_EQ(automaticXml.find("Map"), std::string::npos) << "an automatic count writes no map: " << automaticXml;
}

// Tells a missing entry from a bad one: what is missing keeps its value, and what is present is
// applied even when the read as a whole fails.
TEST(ProcessorIOMap, MissingEntriesKeepTheirValues)
{
    CProcessorIOMap mapped;
    mapped.SetInputsCount(2);
    mapped.SetInputMap(1, 6);
    mapped.SetMuteUnusedChannels(true);

    // An incremental stream without entries changes nothing and does not fail.
    CProcessorIOMap read(mapped);
    EXPECT_TRUE(ReadRoutingXml("<Routing/>", read, true));
    EXPECT_EQ(read, mapped);

    // A complete one fails; only the mute option has a value of its own to fall back to.
    EXPECT_FALSE(ReadRoutingXml("<Routing inputsCount=\"2\" outputsCount=\"-1\"><inputsMap inCount=\"2\" in0=\"3\"/></Routing>",
                             read));
    // Entry in0 is stored as 3, while in1 is missing and keeps 6 from the earlier map. The reverse
    // map must follow the mixture, so channel 3 now belongs to input 0.
    EXPECT_EQ(InputMap(read, 2), (std::vector<int>{3, 6}));
    EXPECT_EQ(read.GetInputOfChannel(3), 0);
    EXPECT_FALSE(read.GetMuteUnusedChannels());

    // A stored automatic count empties the map whatever else is stored.
    EXPECT_TRUE(ReadRoutingXml("<Routing inputsCount=\"-1\" outputsCount=\"-1\" muteUnusedChannels=\"0\">"
                            "<inputsMap inCount=\"1\" in0=\"3\"/></Routing>",
                            read));
    // The stored entry in0=3 is ignored because the count is -1, and the reverse entry left on
    // channel 3 by the previous read is cleared too.
    EXPECT_FALSE(read.IsMapped());
    EXPECT_EQ(read.GetInputOfChannel(3), -1);
}

// Values out of range are handled more strictly than missing ones: nothing from the stored form is
// applied, not even the values that are valid.
TEST(ProcessorIOMap, StoredValuesOutOfRangeLeaveTheMapAsItWas)
{
    CProcessorIOMap mapped;
    mapped.SetInputsCount(2);
    mapped.SetOutputsCount(1);
    mapped.SetOutputMap(0, 2);
    // The rows set the mute option, which the starting map has off, and most store one input where
    // it has two. A partly applied read would therefore show up as an inequality.
    const char* const kStored[] = {
        "<Routing inputsCount=\"2000000000\" outputsCount=\"1\" muteUnusedChannels=\"1\"/>",
        "<Routing inputsCount=\"-7\" outputsCount=\"1\" muteUnusedChannels=\"1\"/>",
        "<Routing inputsCount=\"1\" outputsCount=\"1\" muteUnusedChannels=\"1\"><inputsMap inCount=\"99999999\"/></Routing>",
        "<Routing inputsCount=\"1\" outputsCount=\"1\" muteUnusedChannels=\"1\"><inputsMap inCount=\"-1\"/></Routing>",
        "<Routing inputsCount=\"1\" outputsCount=\"1\" muteUnusedChannels=\"1\"><inputsMap inCount=\"1\" in0=\"70000\"/></Routing>",
        "<Routing inputsCount=\"1\" outputsCount=\"1\" muteUnusedChannels=\"1\"><outputsMap outCount=\"1\" out0=\"-3\"/></Routing>",
    };
    for (const char* stored : kStored) {
        // Each row starts from its own copy, so a row that did change the map could not affect the
        // rows after it.
        CProcessorIOMap read(mapped);
        EXPECT_FALSE(ReadRoutingXml(stored, read)) << stored;
        EXPECT_EQ(read, mapped) << stored;
        // The reverse map and the view are read directly, to show that they were not rebuilt or
        // resized before the values were refused.
        EXPECT_EQ(read.GetOutputOfChannel(2), 0) << stored;
        EXPECT_EQ(read.GetInputView().GetCount(), 2) << stored;
    }
}

namespace IOMapTesting {

// Stands in for the host's stream vector: three empty streams, and null for an index outside 0 to
// 2. The array is public so that the test can compare addresses.
class COuterStreams : public Corvel::Audio::DSP::IAudioStreams {
public:
    int GetCount() const override { return 3; }
    const Corvel::Audio::DSP::IAudioStream* GetItem(int i) const override { return i >= 0 && i < 3 ? &streams[i] : nullptr; }
    Corvel::Audio::DSP::IAudioStream* GetItem(int i) override { return i >= 0 && i < 3 ? &streams[i] : nullptr; }

    Corvel::Audio::DSP::CEmptyStream streams[3];
};

} // namespace IOMapTesting

// A view passes on streams that belong to someone else. The outer vector is declared before the
// map and so outlives it, along with the pointers the view hands out.
TEST(ProcessorIOMap, ViewsShowWhatTheHostMapsIntoThem)
{
    COuterStreams outer;
    CProcessorIOMap map;
    map.SetInputsCount(3);
    // This reference is still used after the count changes below, so resizing has to work on the
    // same view object and not replace it.
    auto& view = map.GetInputView();
    view.Map(0, &outer, 2);
    view.Map(2, &outer, 7); // the host's vector has no such stream
    view.Map(3, &outer, 0); // beyond the view
    EXPECT_EQ(view.GetItem(0), &outer.streams[2]);
    EXPECT_EQ(view.GetItem(1), nullptr) << "unmapped";
    EXPECT_EQ(view.GetItem(2), nullptr);
    EXPECT_EQ(view.GetItem(3), nullptr);

    // The copy's view shows the same outer stream by address, so copying a map copies the mapping
    // and not the streams.
    const CProcessorIOMap copy(map);
    EXPECT_EQ(copy.GetInputView().GetItem(0), &outer.streams[2]);

    map.SetInputsCount(4);
    EXPECT_EQ(view.GetItem(0), &outer.streams[2]) << "growing keeps the mapped items";
    // The earlier attempt to map item 3 was dropped, not remembered: otherwise the first outer
    // stream would appear here now that the view has a fourth item.
    EXPECT_EQ(view.GetItem(3), nullptr);
    view.Unmap(0);
    EXPECT_EQ(view.GetItem(0), nullptr);
}
