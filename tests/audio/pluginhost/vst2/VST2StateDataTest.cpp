// A hosted VST2 plug-in's state kept without the plug-in: what the adapter wrote comes back whole
// into a fresh instance, and the entries follow complete and incremental streams.

#include "audio/pluginhost/vst2/VST2PluginAdapter.h"
#include "audio/pluginhost/vst2/VST2StateData.h"
#include "fake/FakeVST2State.h"
#include "serialization/MemDataObject.h"
#include "serialization/XmlDataObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Corvel::Audio::VSTHost;
using Corvel::Serialization::CMemDataObject;
namespace Fake = CorvelTest::FakeVST2;

TEST(VST2StateData, APluginsStateKeptWithoutItRestoresAFreshInstance)
{
    CVSTStateData kept;
    std::string error;
    {
        auto gain = CVST2PluginAdapter::Load(CORVEL_FAKE_VST2_SHELL, Fake::kGainID, error);
        ASSERT_TRUE(gain) << error;
        gain->GetAudioProcessor().GetParams().GetItem(0)->SetValue(0.25);
        gain->GetAudioProcessor().SetBypass(true);
        gain->GetPresets().GetItem(1)->Load();
        CMemDataObject state;
        ASSERT_TRUE(gain->SerializeTo(state));
        ASSERT_TRUE(kept.DeSerializeFrom(state));
    }
    const CVSTStateData copy(kept); // as a copied reference holds it
    CMemDataObject written;
    ASSERT_TRUE(copy.SerializeTo(written));
    auto fresh = CVST2PluginAdapter::Load(CORVEL_FAKE_VST2_SHELL, Fake::kGainID, error);
    ASSERT_TRUE(fresh) << error;
    ASSERT_TRUE(fresh->DeSerializeFrom(written));
    const auto& fake = Fake::StateOf(fresh->GetEffect());
    EXPECT_FLOAT_EQ(fake.parameters[0], 0.25f);
    EXPECT_EQ(fake.program, 1);
    EXPECT_TRUE(fresh->GetAudioProcessor().IsBypassed());
}

// A reference to a missing plug-in is saved again and again: its state must come out as it went in.
TEST(VST2StateData, IsWrittenBackInTheAdaptersOrder)
{
    std::string error;
    auto gain = CVST2PluginAdapter::Load(CORVEL_FAKE_VST2_SHELL, Fake::kGainID, error);
    ASSERT_TRUE(gain) << error;
    gain->GetAudioProcessor().GetParams().GetItem(2)->SetValue(0.125);
    const auto print = [](const Corvel::Serialization::ISerialize& object) {
        Corvel::Serialization::CXmlDataObject document("State");
        EXPECT_TRUE(object.SerializeTo(document));
        char* text = nullptr;
        EXPECT_TRUE(document.PrintToString(text));
        const std::string printed = text ? text : "";
        delete[] text;
        return printed;
    };
    const std::string written = print(*gain);
    Corvel::Serialization::CXmlDataObject document("State");
    ASSERT_TRUE(document.Parse(written.c_str()));
    CVSTStateData kept;
    ASSERT_TRUE(kept.DeSerializeFrom(document));
    EXPECT_EQ(print(kept), written);
}

// A missing plug-in of many parameters: its stored values go back in one pass, in order, on an
// element large enough to be written through its index.
TEST(VST2StateData, ManyStoredValuesAreWrittenBackAsRead)
{
    std::string stored = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><State version=\"2\" bypassed=\"0\" "
                         "uniqueID=\"1234\"";
    const char* const values[] = {"0", "0.125", "0.25", "0.375", "0.5", "0.625", "0.75", "0.875"};
    for (int i = 0; i < 3000; ++i)
        stored += " p" + std::to_string(i) + "=\"" + values[i % 8] + "\"";
    stored += " programNumber=\"3\" programName=\"Kept\"/>";
    Corvel::Serialization::CXmlDataObject document("State");
    ASSERT_TRUE(document.Parse(stored.c_str()));
    CVSTStateData kept;
    ASSERT_TRUE(kept.DeSerializeFrom(document));
    double last = -1.0;
    EXPECT_TRUE(kept.GetEntries().ReadDouble("p2999", last));
    EXPECT_DOUBLE_EQ(last, 0.875);

    Corvel::Serialization::CXmlDataObject written("State");
    ASSERT_TRUE(kept.SerializeTo(written));
    char* text = nullptr;
    ASSERT_TRUE(written.PrintToString(text));
    const std::unique_ptr<char[]> owned(text);
    Corvel::Serialization::CXmlDataObject expected("State");
    ASSERT_TRUE(expected.Parse(stored.c_str()));
    char* expectedText = nullptr;
    ASSERT_TRUE(expected.PrintToString(expectedText));
    const std::unique_ptr<char[]> ownedExpected(expectedText);
    EXPECT_STREQ(text, expectedText);
}

// States as a missing plug-in's reference holds them go back byte for byte: read from a document
// and written again, after a copy (a copied reference), and after a trip through memory (an undo
// step), however many values they hold.
TEST(VST2StateData, AStateGoesBackByteForByte)
{
    using Corvel::Serialization::CXmlDataObject;
    const auto print = [](const Corvel::Serialization::ISerialize& object) {
        CXmlDataObject document("State");
        EXPECT_TRUE(object.SerializeTo(document));
        char* text = nullptr;
        EXPECT_TRUE(document.PrintToString(text));
        const std::unique_ptr<char[]> owned(text);
        return std::string(text ? text : "");
    };
    // A state as the adapter writes one: its entries in the adapter's order.
    const auto state = [](int version, bool withChunk, int values, const char* programName) {
        CMemDataObject written;
        written.WriteInt("version", version);
        written.WriteBool("bypassed", values % 2 == 1);
        written.WriteInt("uniqueID", -1234);
        if (withChunk)
            written.WriteData("chunk", "\0\1\2\3chunk", 9);
        for (int i = 0; i < values; ++i)
            written.WriteDouble(StateParameterEntryName(i).c_str(), i % 3 == 0 ? 1.0 / (i + 3) : -0.125 * i);
        if (version > 1) {
            written.WriteInt("programNumber", 7);
            written.WriteString("programName", programName);
        }
        CVSTStateData held;
        EXPECT_TRUE(held.DeSerializeFrom(written));
        return held;
    };
    const struct {
        const char* name;
        CVSTStateData held;
    } cases[] = {
        {"a few values", state(2, false, 3, "Init")},
        {"a chunk", state(2, true, 0, "Chunked")},
        {"a first version", state(1, false, 2, "")},
        {"no values", state(2, false, 0, "Empty")},
        {"a program without a name", state(2, false, 2, "")},
        {"values enough for an index", state(2, false, 5000, "Large")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stored = print(c.held);
        ASSERT_NE(stored.find("uniqueID=\"-1234\""), std::string::npos) << stored;
        CXmlDataObject document("State");
        ASSERT_TRUE(document.Parse(stored.c_str()));
        CVSTStateData read;
        ASSERT_TRUE(read.DeSerializeFrom(document));
        EXPECT_EQ(print(read), stored);
        const CVSTStateData copy(read);
        EXPECT_EQ(print(copy), stored);
        CMemDataObject memory;
        ASSERT_TRUE(read.SerializeTo(memory));
        CVSTStateData fromMemory;
        ASSERT_TRUE(fromMemory.DeSerializeFrom(memory));
        EXPECT_EQ(print(fromMemory), stored);
    }
}

// An incremental stream changes the values it holds, in place, and leaves the others after them.
TEST(VST2StateData, AnIncrementalStreamChangesTheValuesItHoldsInPlace)
{
    CMemDataObject complete;
    complete.WriteInt("version", 2);
    complete.WriteBool("bypassed", false);
    complete.WriteInt("uniqueID", 1234);
    complete.WriteInt("programNumber", 0);
    complete.WriteString("programName", "Init");
    for (int i = 0; i < 5; ++i)
        complete.WriteDouble(StateParameterEntryName(i).c_str(), 0.5);
    CVSTStateData held;
    ASSERT_TRUE(held.DeSerializeFrom(complete));
    CMemDataObject changes;
    changes.SetIncremental(true);
    changes.WriteDouble("p0", 0.25);
    changes.WriteDouble("p1", 0.75);
    changes.WriteDouble("p3", 1.0); // after a gap: not a value of the state's run
    ASSERT_TRUE(held.DeSerializeFrom(changes));
    const CMemDataObject entries = held.GetEntries();
    const double expected[] = {0.25, 0.75, 0.5, 0.5, 0.5};
    for (int i = 0; i < 5; ++i) {
        double value = -1.0;
        EXPECT_TRUE(entries.ReadDouble(StateParameterEntryName(i).c_str(), value)) << i;
        EXPECT_DOUBLE_EQ(value, expected[i]) << i;
    }
    EXPECT_FALSE(entries.HasAttribute("p5"));
}

// Each stream is read over the entries a first complete state of four parameters left.
TEST(VST2StateData, CompleteStreamsReplaceTheEntriesAndIncrementalOnesChangeWhatTheyHold)
{
    const auto fullState = [](CMemDataObject& state, int parameters) {
        state.WriteInt("version", 2);
        state.WriteBool("bypassed", false);
        state.WriteInt("uniqueID", 1234);
        state.WriteInt("programNumber", 0);
        state.WriteString("programName", "Init");
        for (int i = 0; i < parameters; ++i)
            state.WriteDouble(("p" + std::to_string(i)).c_str(), 0.1 * (i + 1));
    };
    struct SCase {
        const char* name;
        bool incremental;
        int parameters;        // entries p0... of the stream
        bool withChunk;
        const char* leftOut;   // an entry the stream lacks, or null
        bool read;             // what DeSerializeFrom answers
        std::vector<const char*> held;
        std::vector<const char*> dropped;
    };
    const SCase cases[] = {
        {"the same state again", false, 4, false, nullptr, true, {"uniqueID", "p3"}, {}},
        {"fewer parameters", false, 2, false, nullptr, true, {"p0", "p1"}, {"p2", "p3"}},
        {"a chunk instead of parameters", false, 0, true, nullptr, true, {"chunk"}, {"p0", "p3"}},
        {"no identifier", false, 4, false, "uniqueID", false, {"p3"}, {"uniqueID"}},
        {"no program name", false, 4, false, "programName", false, {"programNumber"}, {"programName"}},
        {"an incremental bypass", true, 0, false, nullptr, true, {"uniqueID", "programName", "p0", "p3"}, {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CVSTStateData kept;
        CMemDataObject first;
        fullState(first, 4);
        ASSERT_TRUE(kept.DeSerializeFrom(first));

        CMemDataObject stream;
        stream.SetIncremental(c.incremental);
        if (c.incremental)
            stream.WriteBool("bypassed", true);
        else
            fullState(stream, c.parameters);
        if (c.withChunk)
            stream.WriteData("chunk", "abc", 3);
        if (c.leftOut)
            stream.RemoveAttribute(c.leftOut);
        EXPECT_EQ(kept.DeSerializeFrom(stream), c.read);
        for (const char* name : c.held)
            EXPECT_TRUE(kept.GetEntries().HasAttribute(name)) << name;
        for (const char* name : c.dropped)
            EXPECT_FALSE(kept.GetEntries().HasAttribute(name)) << name;
    }
}

} // namespace
