/*
 * Checks how a processor description is turned into XML and read back, mostly by sending text
 * through WriteToXml and ReadFromXml and comparing the two descriptors field by field. A
 * descriptor has two stored forms: without a list of configurations its own name, counts and
 * busses are written, and with a list the entries and the default index are written. The
 * round-trip tests cover both forms. The later tests feed hand-written XML to pin what the reader
 * recomputes, resets, keeps or refuses. A reader result of false does not mean the target is
 * unchanged, so several tests look at the descriptor after a failed read.
 */
#include "audio/dsp/ProcessInfoSerialization.h"
#include "audio/dsp/ProcessInfoUtils.h"
#include "serialization/XmlDataObject.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <string>

using namespace Corvel::Audio::DSP;
using namespace Corvel::Audio::DSP::ProcessInfoUtils;
using Corvel::Serialization::CXmlBaseDataObject;
using Corvel::Serialization::CXmlDataObject;

namespace {

// Writes the descriptor as entry "p" below a "root" element. PrintToString hands over an array
// that the caller owns, hence the copy into a string followed by delete[]. A null text becomes an
// empty string.
std::string WriteToXml(const IProcessInfo& info)
{
    CXmlDataObject document("root");
    EXPECT_TRUE(WriteProcessInfo(document, "p", info));
    char* text = nullptr;
    EXPECT_TRUE(document.PrintToString(text));
    std::string result = text ? text : "";
    delete[] text;
    return result;
}

// Reads the entry "p" of the document's root element.
bool ReadFromXml(const std::string& xml, CProcessInfo& info, bool incremental = false)
{
    // The stream works on the root element of this document, so the document has to stay alive
    // until ReadProcessInfo has returned.
    tinyxml2::XMLDocument document;
    EXPECT_EQ(document.Parse(xml.c_str()), tinyxml2::XML_SUCCESS) << xml;
    CXmlBaseDataObject stream(document.RootElement(), Corvel::Serialization::kXmlAttributeMode, nullptr, incremental);
    return ReadProcessInfo(stream, "p", info);
}

// The fatal count check leaves this helper before the loop could index past the shorter list. It
// returns only from the helper, so the calling test goes on.
void ExpectSameBusses(const Corvel::Containers::IVector<IBusInfo>& a, const Corvel::Containers::IVector<IBusInfo>& b)
{
    ASSERT_EQ(a.GetCount(), b.GetCount());
    for (int i = 0; i < a.GetCount(); ++i) {
        EXPECT_STREQ(a.GetItem(i)->GetName(), b.GetItem(i)->GetName());
        EXPECT_EQ(a.GetItem(i)->GetChannelsCount(), b.GetItem(i)->GetChannelsCount());
        EXPECT_EQ(a.GetItem(i)->GetFirstChannel(), b.GetItem(i)->GetFirstChannel());
    }
}

// Channels are compared by count only, because their descriptions are not part of the stored form.
// Busses are compared in full, including the first channel.
void ExpectSameConfiguration(const IIOConfiguration& a, const IIOConfiguration& b)
{
    EXPECT_STREQ(a.GetName(), b.GetName());
    EXPECT_EQ(a.GetInputs().GetCount(), b.GetInputs().GetCount());
    EXPECT_EQ(a.GetOutputs().GetCount(), b.GetOutputs().GetCount());
    ExpectSameBusses(a.GetInputBusses(), b.GetInputBusses());
    ExpectSameBusses(a.GetOutputBusses(), b.GetOutputBusses());
}

} // namespace

// The single form: a descriptor with an empty list is read into one that already has a list and
// channel names, which shows both what is replaced and what survives.
TEST(ProcessInfoSerialization, SingleConfigurationRoundTrip)
{
    CProcessInfo source(2, 2);
    // A channel name that must not arrive in the target: it is "kept" and the default "In" that
    // are expected there after reading.
    source.GetInputList()[0].SetName("Left in");
    const std::string xml = WriteToXml(source);
    EXPECT_NE(xml.find("<p name=\"Main\" inputs=\"2\" outputs=\"2\">"), std::string::npos) << xml;
    // The bus element closes right after its channel count. The first channel is not written, so
    // the reader has to derive it.
    EXPECT_NE(xml.find("<input_busses count=\"1\"><bus0 name=\"Input\" channels=\"2\"/>"), std::string::npos) << xml;
    // An empty list is left out entirely, and this absence is what marks the single form.
    EXPECT_EQ(xml.find("configs"), std::string::npos);

    // The target keeps its descriptions of the remaining channels; new ones get the defaults.
    CProcessInfo target = MakeSymmetricProcessInfo(1);
    // The target starts with one input and one list entry. Reading two inputs keeps channel 0 with
    // its name and adds channel 1 with the default name.
    target.GetInputList()[0].SetName("kept");
    ASSERT_TRUE(ReadFromXml(xml, target));
    ExpectSameConfiguration(target, source);
    // The entry the target had before must be gone, otherwise the stale list would still be
    // offered next to the configuration just read.
    EXPECT_EQ(target.GetIOConfigurations().GetCount(), 0);
    EXPECT_EQ(target.GetDefaultIOConfigurationIndex(), -1);
    EXPECT_STREQ(target.GetInputs().GetItem(0)->GetName(), "kept");
    EXPECT_STREQ(target.GetInputs().GetItem(1)->GetName(), "In");
}

// The list form: entries 1 x 1, 2 x 2 and 3 x 3, the middle one with its two inputs split over two
// busses.
TEST(ProcessInfoSerialization, ListRoundTrip)
{
    CProcessInfo source = MakeSymmetricProcessInfo(3);
    CIOConfiguration& split = source.GetConfigurationList()[1];
    split.SetName("split");
    split.GetInputBusList().Resize(2);
    // The first channels 0 and 1 are the running sums of the channel counts, which is what the
    // reader computes. Other values would not survive the round trip.
    split.GetInputBusList()[0] = CBusInfo(1, "A", 0);
    split.GetInputBusList()[1] = CBusInfo(1, "B", 1);
    // Index 2 is the last valid one for three entries, so it also tests the upper edge of the
    // accepted range.
    source.SetDefaultIOConfigurationIndex(2);

    const std::string xml = WriteToXml(source);
    EXPECT_NE(xml.find("<configs count=\"3\"><config0 name=\"\" inputs=\"1\" outputs=\"1\">"), std::string::npos)
        << xml;
    EXPECT_NE(xml.find("default_config=\"2\""), std::string::npos) << xml;

    CProcessInfo target;
    ASSERT_TRUE(ReadFromXml(xml, target));
    ASSERT_EQ(target.GetIOConfigurations().GetCount(), 3);
    for (int i = 0; i < 3; ++i)
        ExpectSameConfiguration(*target.GetIOConfigurations().GetItem(i), *source.GetIOConfigurations().GetItem(i));
    EXPECT_EQ(target.GetDefaultIOConfigurationIndex(), 2);
    // The main configuration is rebuilt from the list.
    EXPECT_STREQ(target.GetName(), "");
    // Counts and busses of the main configuration may come from different entries: the 3 inputs
    // come from the 3 x 3 entry, while the busses "A" and "B" come from the 2 x 2 entry because it
    // has two busses and the others have one.
    EXPECT_EQ(target.GetInputs().GetCount(), 3);
    ASSERT_EQ(target.GetInputBusses().GetCount(), 2) << "busses of the entry with the most busses";
    EXPECT_STREQ(target.GetInputBusses().GetItem(1)->GetName(), "B");

    // Written again, the result is the same text.
    EXPECT_EQ(WriteToXml(target), xml);
}

TEST(ProcessInfoSerialization, ReaderRules)
{
    // First channels are recomputed from the channel counts.
    CProcessInfo info;
    // Bus "a" takes channels 0 and 1, so bus "b" starts at 0 + 2 = 2 and its three channels end at
    // the fifth input.
    ASSERT_TRUE(ReadFromXml("<r><p name=\"x\" inputs=\"5\" outputs=\"0\"><input_busses count=\"2\">"
                            "<bus0 name=\"a\" channels=\"2\"/><bus1 name=\"b\" channels=\"3\"/></input_busses>"
                            "<output_busses count=\"0\"/></p></r>",
                            info));
    EXPECT_EQ(info.GetInputBusses().GetItem(0)->GetFirstChannel(), 0);
    EXPECT_EQ(info.GetInputBusses().GetItem(1)->GetFirstChannel(), 2);

    // A list without "default_config" reads with -1.
    CProcessInfo listed = MakeSymmetricProcessInfo(2);
    // The index must be 1 here, as the text removed below is searched with that value.
    listed.SetDefaultIOConfigurationIndex(1);
    std::string xml = WriteToXml(listed);
    // The 19 characters are the attribute with its leading space. Were it not found, replace would
    // throw std::out_of_range, so the test cannot pass by removing nothing.
    xml.replace(xml.find(" default_config=\"1\""), 19, "");
    CProcessInfo target;
    // A new descriptor already has -1. Starting from 0 proves that the reader sets the value
    // rather than leaving it.
    target.SetDefaultIOConfigurationIndex(0);
    EXPECT_TRUE(ReadFromXml(xml, target));
    EXPECT_EQ(target.GetDefaultIOConfigurationIndex(), -1);

    // Both forms in one object: the single form wins and the list is emptied.
    CProcessInfo both = MakeSymmetricProcessInfo(2);
    // The target begins with two entries and the XML offers one. A count of 0 afterwards shows
    // that neither the old nor the stored list remains.
    ASSERT_TRUE(ReadFromXml("<r><p name=\"n\" inputs=\"1\" outputs=\"1\"><input_busses count=\"0\"/>"
                            "<output_busses count=\"0\"/><configs count=\"1\"><config0/></configs></p></r>",
                            both));
    EXPECT_EQ(both.GetIOConfigurations().GetCount(), 0);
    EXPECT_STREQ(both.GetName(), "n");

    // A descriptor whose default designated a list entry is left pointing at the main configuration.
    CProcessInfo defaulted = MakeSymmetricProcessInfo(4);
    // Index 3 is valid for four entries but would designate nothing once the single form has
    // emptied the list, so it has to fall back to -1.
    defaulted.SetDefaultIOConfigurationIndex(3);
    ASSERT_TRUE(ReadFromXml(WriteToXml(CProcessInfo(2, 2)), defaulted));
    EXPECT_EQ(defaulted.GetDefaultIOConfigurationIndex(), -1);

    // An absent entry fails and leaves the descriptor alone.
    CProcessInfo untouched = MakeSymmetricProcessInfo(2);
    EXPECT_FALSE(ReadFromXml("<r><q/></r>", untouched));
    EXPECT_EQ(untouched.GetIOConfigurations().GetCount(), 2);
    EXPECT_STREQ(untouched.GetName(), "Main");
}

// The list declares three busses and supplies two. Reading reports failure, yet the list gets its
// declared size and the missing bus is an empty one with no channels, placed after the others at 1
// + 1 = 2.
TEST(ProcessInfoSerialization, IncompleteBusList)
{
    CProcessInfo info(0, 0);
    EXPECT_FALSE(ReadFromXml("<r><p name=\"x\" inputs=\"2\" outputs=\"0\"><input_busses count=\"3\">"
                             "<bus0 name=\"a\" channels=\"1\"/><bus1 name=\"b\" channels=\"1\"/></input_busses>"
                             "<output_busses count=\"0\"/></p></r>",
                             info));
    ASSERT_EQ(info.GetInputBusses().GetCount(), 3);
    EXPECT_STREQ(info.GetInputBusses().GetItem(2)->GetName(), "");
    EXPECT_EQ(info.GetInputBusses().GetItem(2)->GetChannelsCount(), 0);
    EXPECT_EQ(info.GetInputBusses().GetItem(2)->GetFirstChannel(), 2);
}

// On an incremental stream missing values are no error. The input count goes from 2 to 1, while
// the output count and the single input bus stay as they were.
TEST(ProcessInfoSerialization, IncrementalStreamKeepsWhatIsMissing)
{
    CProcessInfo info = MakeSymmetricProcessInfo(2);
    // The single-configuration step always counts as complete: "configs" is not read.
    EXPECT_TRUE(ReadFromXml("<r><p inputs=\"1\"><configs count=\"1\"><config0 inputs=\"7\"/></configs></p></r>", info,
                            true));
    // The two entries of the starting descriptor are dropped although the XML holds a list, since
    // a completed single form empties it.
    EXPECT_EQ(info.GetIOConfigurations().GetCount(), 0);
    EXPECT_EQ(info.GetInputs().GetCount(), 1);
    EXPECT_EQ(info.GetOutputs().GetCount(), 2) << "absent counts are kept";
    EXPECT_EQ(info.GetInputBusses().GetCount(), 1);
}

// Each case holds one bad number in otherwise well-formed XML and is read from a complete and from
// an incremental stream. Besides the result, the test checks that the descriptor can still be
// queried.
TEST(ProcessInfoSerialization, MalformedCountsAreRefused)
{
    const std::string busses = "<input_busses count=\"0\"/><output_busses count=\"0\"/>";
    // Two valid entries, so the accepted default indexes are -1, 0 and 1. The value 2 is the first
    // one past the list.
    const std::string configs =
        "<configs count=\"2\"><config0 name=\"\" inputs=\"1\" outputs=\"1\">" + busses +
        "</config0><config1 name=\"\" inputs=\"2\" outputs=\"2\">" + busses + "</config1></configs>";
    const struct {
        const char* what;
        std::string body;
    } cases[] = {
        {"negative inputs", "<p name=\"x\" inputs=\"-1\" outputs=\"2\">" + busses + "</p>"},
        {"huge inputs", "<p name=\"x\" inputs=\"2147483647\" outputs=\"2\">" + busses + "</p>"},
        {"huge outputs", "<p name=\"x\" inputs=\"2\" outputs=\"2147483647\">" + busses + "</p>"},
        {"negative bus count",
         "<p name=\"x\" inputs=\"2\" outputs=\"0\"><input_busses count=\"-3\"/><output_busses count=\"0\"/></p>"},
        {"huge bus count",
         "<p name=\"x\" inputs=\"2\" outputs=\"0\"><input_busses count=\"2147483647\"/><output_busses count=\"0\"/></p>"},
        {"negative bus channels",
         "<p name=\"x\" inputs=\"2\" outputs=\"0\"><input_busses count=\"1\"><bus0 name=\"b\" channels=\"-5\"/>"
         "</input_busses><output_busses count=\"0\"/></p>"},
        {"huge bus channels",
         "<p name=\"x\" inputs=\"2\" outputs=\"0\"><input_busses count=\"1\"><bus0 name=\"b\" channels=\"2147483647\"/>"
         "</input_busses><output_busses count=\"0\"/></p>"},
        {"negative configs count", "<p default_config=\"-1\"><configs count=\"-1\"/></p>"},
        {"huge configs count", "<p default_config=\"-1\"><configs count=\"2147483647\"/></p>"},
        {"huge entry inputs",
         "<p default_config=\"0\"><configs count=\"1\"><config0 name=\"\" inputs=\"2147483647\" outputs=\"1\">" + busses +
             "</config0></configs></p>"},
        {"default past the list", "<p default_config=\"2\">" + configs + "</p>"},
        {"default far past the list", "<p default_config=\"2147483647\">" + configs + "</p>"},
        {"default below -1", "<p default_config=\"-2\">" + configs + "</p>"},
    };
    for (const auto& c : cases) {
        for (bool incremental : {false, true}) {
            // A new descriptor for each pass keeps values applied by one case out of the next.
            CProcessInfo info;
            const bool read = ReadFromXml("<r>" + c.body + "</r>", info, incremental);
            // The search matches the list element but not the attribute "default_config", which
            // has no "s" after it. Seven cases use the single form and fail in both modes; the six
            // list cases fail only on a complete stream.
            if (incremental && c.body.find("configs") != std::string::npos) {
                // An incremental stream never reaches the list form: nothing of it is read.
                EXPECT_TRUE(read) << c.what;
                EXPECT_EQ(info.GetIOConfigurations().GetCount(), 0) << c.what;
            } else {
                EXPECT_FALSE(read) << c.what << (incremental ? " (incremental)" : "");
            }
            // Whatever was applied, the descriptor stays usable and within bounds.
            EXPECT_LE(info.GetInputs().GetCount(), kMaxStoredChannels) << c.what;
            EXPECT_LE(info.GetOutputs().GetCount(), kMaxStoredChannels) << c.what;
            for (int i = 0; i < info.GetInputBusses().GetCount(); ++i)
                EXPECT_GE(info.GetInputBusses().GetItem(i)->GetChannelsCount(), 0) << c.what;
            const int index = info.GetDefaultIOConfigurationIndex();
            // Either the main configuration or an existing entry, whatever index was stored. The
            // lookup below depends on this.
            EXPECT_TRUE(index == -1 || (index >= 0 && index < info.GetIOConfigurations().GetCount())) << c.what;
            EXPECT_GE(GetDefaultIOConfiguration(info).GetInputs().GetCount(), 0) << c.what;
        }
    }
}
