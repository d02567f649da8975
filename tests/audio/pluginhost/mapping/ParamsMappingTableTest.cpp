// The parameter mapping table: its stored form reads back exactly, a damaged or hostile one never
// leaves stale or unbounded entries, failed writes are reported, and the registry creates it.

#include "audio/pluginhost/mapping/RefusingWriteStream.h"

#include "audio/pluginhost/mapping/ParamsMappingTable.h"
#include "core/objects/ObjectRegistry.h"
#include "serialization/MemDataObject.h"
#include "serialization/XmlDataObject.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using Corvel::Audio::PluginHost::CParamsMappingTable;

namespace Corvel::Audio::PluginHost {
// Failures name both fields.
void PrintTo(const CParamsMappingTable::PluginParamIndex& entry, std::ostream* out)
{
    *out << "(" << entry.pluginPropIndex << ", " << entry.paramIndex << ")";
}
} // namespace Corvel::Audio::PluginHost

namespace ParamsMappingTesting {

using Pairs = std::vector<std::pair<int, int>>;

// Sizes the table through its constructor and then overwrites each slot by index, so slot order is
// list order and an empty list gives a table of size 0. The tests use it for expected tables and
// also to preload a table that is then read into, where leftovers would show.
CParamsMappingTable MakeMappingTable(const Pairs& pairs)
{
    CParamsMappingTable table(static_cast<int>(pairs.size()));
    for (int i = 0; i < static_cast<int>(pairs.size()); ++i)
        table.GetEntries()[i] = {pairs[i].first, pairs[i].second};
    return table;
}

// Flattens the entries in slot order, so that one comparison of pairs covers size, order and both
// fields.
Pairs PairsOf(const CParamsMappingTable& table)
{
    Pairs pairs;
    for (int i = 0; i < table.GetEntries().GetSize(); ++i)
        pairs.emplace_back(table.GetEntries()[i].pluginPropIndex, table.GetEntries()[i].paramIndex);
    return pairs;
}

// The root element is called Mapping, like the root of the literal documents the tests read, so
// the result can go straight into ReadMappingXml.
std::string WriteMappingXml(const CParamsMappingTable& table)
{
    Corvel::Serialization::CXmlDataObject document("Mapping");
    EXPECT_TRUE(table.SerializeTo(document));
    char* text = nullptr;
    EXPECT_TRUE(document.PrintToString(text));
    // PrintToString fills in an array that this function has to release with delete[]. The pointer
    // may still be null after a failed print, and a std::string must not be built from null.
    std::string result = text ? text : "";
    delete[] text;
    return result;
}

// Returns the table's own answer, so a test can expect a failed read; only the XML's being well
// formed is checked here. The document owns the root element the stream reads from, so it has to
// live until DeSerializeFrom is done.
bool ReadMappingXml(const std::string& xml, CParamsMappingTable& table, bool incremental = false)
{
    tinyxml2::XMLDocument document;
    EXPECT_EQ(document.Parse(xml.c_str()), tinyxml2::XML_SUCCESS) << xml;
    const Corvel::Serialization::CXmlBaseDataObject stream(
        document.RootElement(), Corvel::Serialization::kXmlAttributeMode, nullptr, incremental);
    return table.DeSerializeFrom(stream);
}

// Slot 2 with the values 3 and 4 gives <m2 pluginPropIndex="3" paramIndex="4"/>: the slot is part
// of the element's name.
std::string MappingEntryXml(int slot, int pluginPropIndex, int paramIndex)
{
    return "<m" + std::to_string(slot) + " pluginPropIndex=\"" + std::to_string(pluginPropIndex) +
           "\" paramIndex=\"" + std::to_string(paramIndex) + "\"/>";
}

} // namespace ParamsMappingTesting

using namespace ParamsMappingTesting;

TEST(ParamsMappingTable, WritesItsEntriesAndReadsThemBackExactly)
{
    // No entry, one entry, and four with an unassigned one in the middle, which must keep its
    // place; {0, 0} is an assigned entry.
    const Pairs tables[] = {{}, {{0, 3}}, {{1, 4}, {-1, -1}, {0, 0}, {2, 17}}};
    for (const Pairs& pairs : tables) {
        const CParamsMappingTable source = MakeMappingTable(pairs);
        const std::string xml = WriteMappingXml(source);
        // Six entries are more than any source here holds, so reading has to shrink the table as
        // well as grow it from empty.
        for (const Pairs& start : {Pairs{}, Pairs{{5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {1, 1}}}) {
            CParamsMappingTable read = MakeMappingTable(start);
            EXPECT_TRUE(ReadMappingXml(xml, read)) << xml;
            EXPECT_EQ(PairsOf(read), pairs) << xml;
            EXPECT_TRUE(read.IsEqual(source)) << xml;
        }
    }
    // The round trip alone would still pass if writer and reader changed a name together;
    // comparing the text pins the stored form itself.
    EXPECT_NE(WriteMappingXml(CParamsMappingTable()).find("<map mCount=\"0\"/>"), std::string::npos);
    const std::string written = WriteMappingXml(MakeMappingTable({{1, 4}, {-1, -1}}));
    EXPECT_NE(written.find("<map mCount=\"2\"><m0 pluginPropIndex=\"1\" paramIndex=\"4\"/>"
                           "<m1 pluginPropIndex=\"-1\" paramIndex=\"-1\"/></map>"),
              std::string::npos)
        << written;

    // The framework's own in-memory stream, as undo and the clipboard use it.
    const CParamsMappingTable source = MakeMappingTable({{3, 9}, {0, 1}});
    Corvel::Serialization::CMemDataObject memory;
    EXPECT_TRUE(source.SerializeTo(memory));
    CParamsMappingTable read;
    EXPECT_TRUE(read.DeSerializeFrom(memory));
    EXPECT_TRUE(read.IsEqual(source));
}

TEST(ParamsMappingTable, ACompleteTableWithMissingEntriesReadsWhatItHoldsAndFails)
{
    // Slot 1 is missing: whatever the table held there before, it is unassigned afterwards.
    for (const Pairs& start : {Pairs{}, Pairs{{4, 4}, {4, 5}, {4, 6}, {4, 7}}}) {
        CParamsMappingTable table = MakeMappingTable(start);
        // The read fails but still applies what it found: the table takes size 3, slots 0 and 2
        // are filled, and of the four preloaded entries neither {4, 5} in slot 1 nor the fourth
        // survives.
        EXPECT_FALSE(ReadMappingXml("<Mapping><map mCount=\"3\">" + MappingEntryXml(0, 1, 2) + MappingEntryXml(2, 3, 4) +
                                        "</map></Mapping>",
                                    table));
        EXPECT_EQ(PairsOf(table), (Pairs{{1, 2}, {-1, -1}, {3, 4}}));
        EXPECT_TRUE(table.GetEntries()[1].IsUnassigned());
    }

    // An entry with one field only counts as unassigned.
    CParamsMappingTable table = MakeMappingTable({{4, 4}});
    EXPECT_FALSE(ReadMappingXml("<Mapping><map mCount=\"1\"><m0 pluginPropIndex=\"2\"/></map></Mapping>", table));
    // The missing field falls back to -1 and does not keep the 4 the slot held before.
    EXPECT_EQ(PairsOf(table), (Pairs{{2, -1}}));
    EXPECT_TRUE(table.GetEntries()[0].IsUnassigned());
}

TEST(ParamsMappingTable, StoredCountsOutOfRangeLeaveTheTableAsItWas)
{
    // Two entries are held beforehand, so a read that cleared or resized the table before checking
    // the count would be noticed.
    const Pairs held = {{0, 1}, {1, 2}};
    const std::string cases[] = {
        "<Mapping><map mCount=\"2147483647\">" + MappingEntryXml(0, 5, 5) + "</map></Mapping>",
        "<Mapping><map mCount=\"65537\"/></Mapping>",
        "<Mapping><map mCount=\"-1\"/></Mapping>",
        "<Mapping><map mCount=\"-2147483648\"/></Mapping>",
        "<Mapping><map/></Mapping>",
        "<Mapping/>",
    };
    for (const std::string& stored : cases) {
        for (const bool incremental : {false, true}) {
            CParamsMappingTable table = MakeMappingTable(held);
            const bool read = ReadMappingXml(stored, table, incremental);
            // Only a table without a count, or without any map, is partial data an increment may hold.
            const bool countless = stored.find("mCount") == std::string::npos;
            // For example, <Mapping/> is accepted as an increment and refused as a complete table,
            // while a count of 65537 is refused both ways.
            EXPECT_EQ(read, incremental && countless) << stored << (incremental ? " (incremental)" : "");
            EXPECT_EQ(PairsOf(table), held) << stored;
        }
    }

    // The largest table allowed is read.
    CParamsMappingTable table;
    // False here comes from the missing entries, not from the count; the size checked next shows
    // that the count was accepted.
    EXPECT_FALSE(ReadMappingXml("<Mapping><map mCount=\"65536\"/></Mapping>", table));
    EXPECT_EQ(table.GetEntries().GetSize(), Corvel::Audio::PluginHost::kMaxParamsMappingEntries);
}

TEST(ParamsMappingTable, AnIncrementalStreamChangesOnlyWhatItHolds)
{
    CParamsMappingTable table = MakeMappingTable({{0, 1}, {1, 2}, {2, 3}});
    // Without a count the size stays 3, and slot 1 keeps its pluginPropIndex of 1 while paramIndex
    // becomes 7.
    EXPECT_TRUE(ReadMappingXml("<Mapping><map><m1 paramIndex=\"7\"/></map></Mapping>", table, true));
    EXPECT_EQ(PairsOf(table), (Pairs{{0, 1}, {1, 7}, {2, 3}}));

    // The count grows the table from three to four; the absent slots 0 to 2 keep their entries and
    // do not make the read fail.
    EXPECT_TRUE(ReadMappingXml("<Mapping><map mCount=\"4\">" + MappingEntryXml(3, 6, 6) + "</map></Mapping>", table, true));
    EXPECT_EQ(PairsOf(table), (Pairs{{0, 1}, {1, 7}, {2, 3}, {6, 6}}));

    // A smaller count cuts entries off the end, even in an increment.
    EXPECT_TRUE(ReadMappingXml("<Mapping><map mCount=\"1\"/></Mapping>", table, true));
    EXPECT_EQ(PairsOf(table), (Pairs{{0, 1}}));
}

TEST(ParamsMappingTable, AFailedWriteIsReported)
{
    const CParamsMappingTable table = MakeMappingTable({{0, 1}, {1, 2}});
    // The names cover each level of the stored form, so a refusal deep inside an entry has to be
    // passed up through the entry and the map. Refusing m1 lets m0 through first, so an early
    // success must not hide a later failure.
    for (const char* refused : {"map", "mCount", "m1", "pluginPropIndex", "paramIndex"}) {
        Corvel::Serialization::CXmlDataObject document("Mapping");
        PluginHostTesting::CRefusingWriteStream stream(document, refused);
        EXPECT_FALSE(table.SerializeTo(stream)) << refused;
    }
    Corvel::Serialization::CXmlDataObject document("Mapping");
    // The counter-check: two entries are written as m0 and m1, so the same wrapper refuses nothing
    // and the failures above are due to the refused names.
    PluginHostTesting::CRefusingWriteStream stream(document, "m2");
    EXPECT_TRUE(table.SerializeTo(stream)) << "no entry of that name is written";
}

TEST(ParamsMappingTable, EqualityNeedsTheSameEntriesInTheSameOrder)
{
    const CParamsMappingTable table = MakeMappingTable({{0, 1}, {1, 0}});
    EXPECT_TRUE(table.IsEqual(MakeMappingTable({{0, 1}, {1, 0}})));
    EXPECT_FALSE(table.IsEqual(MakeMappingTable({{1, 0}, {0, 1}})));
    // Size counts too: an extra entry makes the tables differ even when it is unassigned.
    EXPECT_FALSE(table.IsEqual(MakeMappingTable({{0, 1}, {1, 0}, {-1, -1}})));
    EXPECT_FALSE(table.IsEqual(MakeMappingTable({{0, 1}, {1, -1}})));
    // A value of another class compares as unequal.
    EXPECT_FALSE(table.IsEqual(Corvel::DataModel::Objects::CEmptyDynamicPropertyValue()));

    // The caller owns the clone, hence the unique_ptr.
    std::unique_ptr<Corvel::DataModel::Objects::IDynamicPropertyValue> clone(table.Clone());
    EXPECT_TRUE(clone->IsEqual(table));
    EXPECT_EQ(CParamsMappingTable(3).GetEntries().GetSize(), 3);
    EXPECT_TRUE(CParamsMappingTable(3).IsEqual(MakeMappingTable({{-1, -1}, {-1, -1}, {-1, -1}})));
}

TEST(ParamsMappingTable, AnEntryWithoutPluginOrParameterIsUnassigned)
{
    // The row with -7 shows that -1 is not the only value taken as missing, and {0, 0} that zero
    // is a valid index for both fields.
    const struct {
        int pluginPropIndex;
        int paramIndex;
        bool unassigned;
    } cases[] = {{-1, -1, true}, {2, -1, true}, {-1, 5, true}, {-7, 5, true}, {0, 0, false}, {2, 5, false}};
    for (const auto& c : cases) {
        CParamsMappingTable::PluginParamIndex entry(c.pluginPropIndex, c.paramIndex);
        EXPECT_EQ(entry.IsUnassigned(), c.unassigned) << c.pluginPropIndex << ", " << c.paramIndex;
        entry.Clear();
        EXPECT_EQ(entry, CParamsMappingTable::PluginParamIndex());
        EXPECT_TRUE(entry.IsUnassigned());
    }
}

TEST(ParamsMappingTable, IsACustomPropertyValueCreatedByItsClass)
{
    using Corvel::DataModel::Objects::IDynamicPropertyValue;
    // The result is a void pointer, so the interface requested here must be the very type it is
    // cast to below.
    void* created = Corvel::Runtime::CreateObject(Corvel::Guids::kCParamsMappingTable, Corvel::Guids::kIDynamicPropertyValue);
    ASSERT_NE(created, nullptr);
    std::unique_ptr<IDynamicPropertyValue> value(static_cast<IDynamicPropertyValue*>(created));
    EXPECT_STREQ(value->GetTypeID(), "{D0A22DA4-83B1-4dd4-A037-7509D066EE26}");
    EXPECT_TRUE(value->IsEqual(CParamsMappingTable()));
    // An interface the class does not offer yields null, not an object of the wrong type.
    EXPECT_EQ(Corvel::Runtime::CreateObject(Corvel::Guids::kCParamsMappingTable, Corvel::Guids::kIFunction), nullptr);

    const CParamsMappingTable table;
    // GetInterface answers here only to the class's own ID, although CreateObject accepted the
    // property value interface above.
    EXPECT_EQ(table.GetInterface(Corvel::Guids::kIDynamicPropertyValue), nullptr);
    EXPECT_EQ(table.GetInterface(nullptr), nullptr);
    EXPECT_EQ(table.GetInterface(Corvel::Guids::kCParamsMappingTable), &table);
}
