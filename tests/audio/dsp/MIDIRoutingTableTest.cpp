// The MIDI routing table: connections replace each other per route and channel, patterns remove
// them, the stored form reads back exactly, and the registry creates the table by its class.

#include "RoutingTestSupport.h"

#include "audio/dsp/MIDIRoutingTable.h"
#include "core/objects/ObjectRegistry.h"
#include "serialization/MemDataObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <ostream>

using Corvel::Audio::MIDI::CMIDIRoutingTable;

namespace Corvel::Audio::MIDI {
// Failures name the five fields.
void PrintTo(const CMIDIRoutingTable::MIDIConnection& c, std::ostream* out)
{
    *out << "(" << c.sourceType << ", " << c.sourceIndex << ", " << c.destinationType << ", " << c.destinationIndex
         << ", " << c.channel << ")";
}
} // namespace Corvel::Audio::MIDI
using RoutingConnection = CMIDIRoutingTable::MIDIConnection;

namespace MIDIRoutingTesting {

using Connections = std::vector<RoutingConnection>;

// Adds the connections one by one through Connect, so entries that replace each other leave fewer
// than were listed. A refused connection marks the test as failed, but the table is still
// returned.
CMIDIRoutingTable MakeTable(const Connections& connections)
{
    CMIDIRoutingTable table;
    for (const auto& connection : connections)
        EXPECT_TRUE(table.Connect(connection));
    return table;
}

} // namespace MIDIRoutingTesting

using namespace MIDIRoutingTesting;

// Channel 0 means all channels and 1 to 16 a single one. A route is the four fields before the
// channel, and Connect returns whether the table changed.
TEST(MIDIRoutingTable, ConnectKeepsOneConnectionPerRouteAndChannelInOrder)
{
    struct Case {
        const char* what;
        Connections before;
        RoutingConnection connection;
        bool changed;
        Connections after;
    };
    // In the first case the all-channels connection removes channels 5 and 7 of the same route.
    // The entry with destination index 1 belongs to another route and stays.
    const Case cases[] = {
        {"all channels replace single channels", {{0, 3, 1, 0, 5}, {0, 3, 1, 0, 7}, {0, 3, 1, 1, 5}},
         {0, 3, 1, 0, 0}, true, {{0, 3, 1, 0, 0}, {0, 3, 1, 1, 5}}},
        {"a single channel replaces all channels", {{0, 3, 1, 0, 0}}, {0, 3, 1, 0, 5}, true, {{0, 3, 1, 0, 5}}},
        {"single channels add up", {{0, 3, 1, 0, 5}}, {0, 3, 1, 0, 2}, true, {{0, 3, 1, 0, 2}, {0, 3, 1, 0, 5}}},
        {"a connection held already", {{0, 3, 1, 0, 5}}, {0, 3, 1, 0, 5}, false, {{0, 3, 1, 0, 5}}},
        {"a negative destination", {{0, 3, 1, 0, 5}}, {0, 3, 1, -1, 0}, false, {{0, 3, 1, 0, 5}}},
        {"a negative channel", {}, {0, 0, 1, 0, -1}, false, {}},
        {"a channel beyond 16", {}, {0, 0, 1, 0, 17}, false, {}},
        {"ordered field by field", {{1, 0, 0, 0, 0}, {0, 2, 1, 0, 0}}, {0, 1, 2, 0, 3}, true,
         {{0, 1, 2, 0, 3}, {0, 2, 1, 0, 0}, {1, 0, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        // Each case starts from its own table. A false return must go with unchanged connections,
        // whether the new one was held already or out of range.
        CMIDIRoutingTable table = MakeTable(c.before);
        EXPECT_EQ(table.Connect(c.connection), c.changed) << c.what;
        EXPECT_EQ(table.GetConnections(), c.after) << c.what;
    }
}

TEST(MIDIRoutingTable, DisconnectRemovesEveryMatchOfThePattern)
{
    // Listed out of order on purpose: three entries lead to destination 1, 2 on channels 0, 4 and
    // 9, and two lead elsewhere.
    const Connections all = {{0, 0, 1, 2, 0}, {0, 1, 1, 2, 4}, {0, 1, 1, 3, 0}, {2, 0, 1, 2, 9}, {0, 0, 0, 2, 0}};
    CMIDIRoutingTable table = MakeTable(all);
    // In a pattern, -1 matches any source type or index and channel 0 matches any channel, so the
    // entries on channels 0, 4 and 9 go in one call.
    EXPECT_TRUE(table.Disconnect({-1, -1, 1, 2, 0}));
    EXPECT_EQ(table.GetConnections(), (Connections{{0, 0, 0, 2, 0}, {0, 1, 1, 3, 0}}));
    // The same pattern finds nothing the second time, and the return value says so.
    EXPECT_FALSE(table.Disconnect({-1, -1, 1, 2, 0}));

    table = MakeTable(all);
    EXPECT_TRUE(table.Disconnect({0, 1, 1, 2, 4}));
    // The route is held on channel 9, so a pattern for channel 8 leaves it. Just the one exact
    // match from the line before is gone, four of five remain.
    EXPECT_FALSE(table.Disconnect({2, 0, 1, 2, 8})) << "the channel must match";
    EXPECT_EQ(table.GetConnections().size(), all.size() - 1);
}

TEST(MIDIRoutingTable, WritesItsConnectionsAndReadsThemBackExactly)
{
    const CMIDIRoutingTable empty;
    const CMIDIRoutingTable one = MakeTable({{0, 3, 1, 0, 5}});
    const CMIDIRoutingTable several = MakeTable({{0, 3, 1, 0, 5}, {0, 3, 1, 0, 7}, {0, 0, 1, 2, 0}, {1, 7, 0, 4, 16}});
    // Each source is read into an empty and into a filled table. The filled start shows that
    // stored connections replace the held ones and are not added to them.
    for (const CMIDIRoutingTable* source : {&empty, &one, &several}) {
        const std::string xml = RoutingTesting::WriteRoutingXml(*source);
        for (const CMIDIRoutingTable* start : {&empty, &several}) {
            CMIDIRoutingTable read(*start);
            EXPECT_TRUE(RoutingTesting::ReadRoutingXml(xml, read)) << xml;
            EXPECT_EQ(read.GetConnections(), source->GetConnections()) << xml;
            EXPECT_TRUE(read.IsEqual(*source));
        }
    }
    // Pins the stored form itself, which a round trip alone would not notice changing: cCount
    // holds the number, and the elements are numbered from c0.
    const std::string written = RoutingTesting::WriteRoutingXml(one);
    EXPECT_NE(written.find("<connections cCount=\"1\"><c0 sourceType=\"0\" sourceIndex=\"3\" destinationType=\"1\" "
                           "destinationIndex=\"0\" channel=\"5\"/></connections>"),
              std::string::npos)
        << written;

    // A shorter stored list drops the surplus; connections stored out of order come back sorted.
    CMIDIRoutingTable read(several);
    EXPECT_TRUE(RoutingTesting::ReadRoutingXml(
        "<Routing><connections cCount=\"2\"><c0 sourceType=\"1\" sourceIndex=\"0\" destinationType=\"1\" "
        "destinationIndex=\"0\" channel=\"0\"/><c1 sourceType=\"0\" sourceIndex=\"0\" destinationType=\"1\" "
        "destinationIndex=\"0\" channel=\"3\"/></connections></Routing>",
        read));
    // None of the four earlier connections is left over, and source type 0 now comes before source
    // type 1 although it was stored second.
    EXPECT_EQ(read.GetConnections(), (Connections{{0, 0, 1, 0, 3}, {1, 0, 1, 0, 0}}));
}

// A false result says that part of the stored data was refused, not that the table is unchanged: a
// bad count keeps the held connections, while a bad entry still lets the others replace them.
TEST(MIDIRoutingTable, StoredTablesOutOfRangeNeverReachTheRouting)
{
    // The held connections have source indices 0 and 1 and the valid stored one has 2, so the
    // result shows which of them survived.
    const CMIDIRoutingTable held = MakeTable({{0, 0, 1, 0, 0}, {0, 1, 1, 0, 0}});
    const auto connection = [](const char* name, const std::string& fields) {
        return std::string("<") + name + " " + fields + "/>";
    };
    // Reads back as {0, 2, 1, 0, 0}.
    const std::string valid = "sourceType=\"0\" sourceIndex=\"2\" destinationType=\"1\" destinationIndex=\"0\" channel=\"0\"";
    struct Case {
        std::string stored;
        Connections after;
    };
    const Case cases[] = {
        // A count out of range: nothing is taken from the stream.
        {"<Routing><connections cCount=\"2147483647\">" + connection("c0", valid) + "</connections></Routing>",
         held.GetConnections()},
        {"<Routing><connections cCount=\"-1\"/></Routing>", held.GetConnections()},
        // A connection out of range is dropped, the others are read.
        {"<Routing><connections cCount=\"2\">" +
             connection("c0", "sourceType=\"-4\" sourceIndex=\"0\" destinationType=\"1\" destinationIndex=\"0\" channel=\"0\"") +
             connection("c1", valid) + "</connections></Routing>",
         {{0, 2, 1, 0, 0}}},
        {"<Routing><connections cCount=\"1\">" +
             connection("c0", "sourceType=\"0\" sourceIndex=\"0\" destinationType=\"1\" destinationIndex=\"0\" channel=\"99\"") +
             "</connections></Routing>",
         {}},
        // Duplicates are merged; a connection the stream lacks is not made up.
        {"<Routing><connections cCount=\"4\">" + connection("c0", valid) + connection("c1", valid) +
             "</connections></Routing>",
         {{0, 2, 1, 0, 0}}},
    };
    // The last case announces four connections but stores two equal ones. The result is a single
    // connection, with no zero-filled entries for the missing c2 and c3, and the read still
    // reports false.
    for (const Case& c : cases) {
        CMIDIRoutingTable read(held);
        EXPECT_FALSE(RoutingTesting::ReadRoutingXml(c.stored, read)) << c.stored;
        EXPECT_EQ(read.GetConnections(), c.after) << c.stored;
    }

    // An incremental stream with nothing in it changes nothing.
    CMIDIRoutingTable read(held);
    // The third argument makes the read incremental: a missing connections element then counts as
    // no change, and the read succeeds.
    EXPECT_TRUE(RoutingTesting::ReadRoutingXml("<Routing/>", read, true));
    EXPECT_EQ(read.GetConnections(), held.GetConnections());
}

TEST(MIDIRoutingTable, IsACustomPropertyValueCreatedByItsClass)
{
    using Corvel::DataModel::Objects::IDynamicPropertyValue;
    // CreateObject returns a void pointer to the requested interface, so it has to be cast to
    // exactly that interface and nothing else.
    void* created = Corvel::Runtime::CreateObject(Corvel::Guids::kCMIDIRoutingTable, Corvel::Guids::kIDynamicPropertyValue);
    ASSERT_NE(created, nullptr);
    // The caller owns the created object; the unique_ptr deletes it through the interface.
    std::unique_ptr<IDynamicPropertyValue> value(static_cast<IDynamicPropertyValue*>(created));
    EXPECT_STREQ(value->GetTypeID(), "{8AEA2701-2745-4DF5-A676-A38410DC2723}");
    EXPECT_TRUE(value->IsEqual(CMIDIRoutingTable()));
    // The class exists but does not offer this interface, so the result is null.
    EXPECT_EQ(Corvel::Runtime::CreateObject(Corvel::Guids::kCMIDIRoutingTable, Corvel::Guids::kIFunction), nullptr);

    const CMIDIRoutingTable table = MakeTable({{0, 1, 1, 0, 0}});
    // Clone also hands ownership to the caller, and the copy equals its source while the table
    // created above is still empty.
    std::unique_ptr<IDynamicPropertyValue> clone(table.Clone());
    EXPECT_TRUE(clone->IsEqual(table));
    EXPECT_FALSE(value->IsEqual(table));
    // A value of another class is unequal, whatever it holds.
    EXPECT_FALSE(table.IsEqual(Corvel::DataModel::Objects::CEmptyDynamicPropertyValue()));
    // GetInterface answers null even for the id under which CreateObject just delivered the table.
    EXPECT_EQ(table.GetInterface(Corvel::Guids::kIDynamicPropertyValue), nullptr);
}
