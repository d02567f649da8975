/*
 * Checks the snapshot of a live model: Capture collects parameters, strings, collection counts,
 * metadata and groups, SerializeTo and DeSerializeFrom move them through a stream, and Apply sets
 * them on the model again. Many tests edit the stream by hand between writing and reading, to
 * imitate older, partial or damaged data. A complete stream replaces what the state held, while an
 * incremental one leaves alone what it does not mention. A complete read that fails must not
 * change the state.
 */
#include "datamodel/persistence/ModelState.h"

#include "datamodel/objects/Collection.h"
#include "datamodel/objects/ObjectsGroup.h"
#include "serialization/MemDataObject.h"
#include "datamodel/persistence/ModelStateTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Corvel;
using namespace Corvel::DataModel::Persistence;
using namespace Corvel::Serialization;
using namespace Corvel::TestSupport;

namespace {

// Keeps the order of the state's own list, so tests can compare sorting as well as content.
std::vector<std::string> ParamNames(const CModelState& state)
{
    std::vector<std::string> names;
    for (const auto& entry : state.GetParams())
        names.emplace_back(entry.GetName().GetString());
    return names;
}

// A collection that stores at most `limit` items, so that it may report another count than the
// one set (a faulty collection); it counts the calls it gets.
class CTestCollection : public virtual DataModel::ICollection {
public:
    // The default limit of 1 << 30 is far above the counts the tests set, so such a collection
    // takes them unchanged.
    explicit CTestCollection(int limit = 1 << 30) : m_limit(limit) {}
    int GetCount() const override { return m_count; }
    // Stores the smaller of count and limit: with a limit of 2, SetCount(5) leaves 2. No event is
    // raised, and calls also counts a request that is cut short.
    void SetCount(int count) override
    {
        ++calls;
        m_count = count < m_limit ? count : m_limit;
    }
    void Disconnect() override {}
    Core::TIArgEventProvider<int>& GetCountChangingEventProvider() override { return m_changing; }
    Core::IEventProvider& GetCountChangedEventProvider() override { return m_changed; }
    DataModel::ICollectionItem* GetItem(int) override { return nullptr; }
    bool PreCompile() override { return true; }

    int calls = 0;

private:
    int m_limit;
    int m_count = 0;
    Core::TArgEventProvider<int> m_changing;
    Core::CEventProvider m_changed;
};

// The collection is a local object of the test, not one created for the model, and is passed with
// 0 where the parameters made with new are passed with 1.
void AddCollection(CTestModel& model, const char* name, CTestCollection& collection)
{
    model.objects.AddObject(name, model.GetFactory().CreateForCollection(&collection, 0), 1);
}

} // namespace

TEST(ModelState, SavesVersionFiveWithEntriesInByteOrder)
{
    CTestModel model;
    model.AddParam("b", 1);
    model.AddParam("a", 2);
    model.AddParam("B", 3);
    model.AddParam("ab", 4);
    CModelState state;
    state.Capture(model.objects, nullptr, false);
    // Upper case sorts before lower case in byte order, and "a" comes before the longer "ab". The
    // objects were added in another order.
    EXPECT_EQ(ParamNames(state), (std::vector<std::string>{"B", "a", "ab", "b"}));

    CMemDataObject stream;
    ASSERT_TRUE(state.SerializeTo(stream));
    int version = 0;
    EXPECT_TRUE(stream.ReadInt("version", version));
    EXPECT_EQ(version, 5);
    EXPECT_TRUE(stream.HasAttribute("params"));
    // A list without entries is not written at all.
    EXPECT_FALSE(stream.HasAttribute("strings"));

    CModelState read;
    ASSERT_TRUE(read.DeSerializeFrom(stream));
    EXPECT_EQ(ParamNames(read), ParamNames(state));
    // The last entry is "b", whose value is still its default 1.
    EXPECT_EQ(read.GetParams().back().GetValue(), 1);
}

TEST(ModelState, CompleteStateResetsMissingParametersIncrementalLeavesThem)
{
    CTestModel model;
    CCaptureParam& gain = model.AddParam("gain", 1);
    CCaptureParam& pan = model.AddParam("pan", 5);
    CCaptureString& label = model.AddString("label", "none");
    // Moves all three away from their defaults, so a reset can be told from a value left alone.
    gain.SetValue(3);
    pan.SetValue(7);
    label.SetValue("set");

    CModelState state;
    state.Capture(model.objects, nullptr, false);
    // A state that knows only "gain".
    CMemDataObject stream;
    ASSERT_TRUE(state.SerializeTo(stream));
    // Writes the stored form of a list by hand: the number of entries under "pCount", then each
    // entry under "p" and its index, here only "p0".
    struct COnlyGain : ISerialize {
        bool SerializeTo(IWriteDataStream& s) const override
        {
            return s.WriteInt("pCount", 1) &&
                   s.WriteObject("p0", TSerializableNamedValue<double>("gain", 9));
        }
    };
    stream.RemoveAttribute("strings");
    // Replaces the list with "gain" and "pan" by one that holds only "gain"; the strings were
    // removed just above.
    stream.WriteObject("params", COnlyGain());

    CModelState partial;
    ASSERT_TRUE(partial.DeSerializeFrom(stream));
    partial.Apply(model.objects);
    EXPECT_EQ(gain.GetValue(), 9);
    // "pan" was 7 and has no entry, so applying a complete state returns it to its default 5. The
    // label goes back to "none" for the same reason.
    EXPECT_EQ(pan.GetValue(), 5);
    EXPECT_STREQ(label.GetValue(), "none");

    // Set to 7 again, because the complete state has just reset it to 5.
    pan.SetValue(7);
    CModelState incremental;
    incremental.Capture(model.objects, nullptr, true);
    // The same entries are now read as an incremental stream, in which a missing "pan" no longer
    // means a reset.
    stream.SetIncremental(true);
    ASSERT_TRUE(incremental.DeSerializeFrom(stream));
    incremental.Apply(model.objects);
    EXPECT_EQ(pan.GetValue(), 7);
}

TEST(ModelState, EmptyStateEmptiesAStateThatHadEntries)
{
    CTestModel model;
    model.AddParam("gain", 1);
    CModelState state;
    state.Capture(model.objects, nullptr, false);
    // Makes sure there is an entry to lose; otherwise the final check would pass without proving
    // anything.
    ASSERT_EQ(state.GetParams().size(), 1u);
    CMemDataObject stream;
    ASSERT_TRUE(CModelState().SerializeTo(stream));
    EXPECT_FALSE(stream.HasAttribute("params"));
    // The stream has no "params" entry, and a complete read takes that as an empty list, not as a
    // reason to keep the old one.
    ASSERT_TRUE(state.DeSerializeFrom(stream));
    EXPECT_TRUE(state.GetParams().empty());
}

TEST(ModelState, OldVersionsIgnoreNewerListsUnlessIncremental)
{
    CTestModel model;
    CTestCollection voices;
    AddCollection(model, "voices", voices);
    voices.SetCount(3);
    CModelState source;
    source.Capture(model.objects, nullptr, false);
    CMemDataObject stream;
    ASSERT_TRUE(source.SerializeTo(stream));
    // Only the number is changed. The collection counts stay in the stream, although version 1 is
    // not expected to have them.
    stream.WriteInt("version", 1);

    CModelState read;
    ASSERT_TRUE(read.DeSerializeFrom(stream));
    EXPECT_TRUE(read.GetCollectionCounts().empty());
    // The same stream, still marked version 1, yields the list once it is incremental.
    stream.SetIncremental(true);
    ASSERT_TRUE(read.DeSerializeFrom(stream));
    ASSERT_EQ(read.GetCollectionCounts().size(), 1u);
    EXPECT_EQ(read.GetCollectionCounts().front().GetValue(), 3);
}

TEST(ModelState, CollectionCountsFromAFileAreBoundedAndSetOnce)
{
    CTestModel model;
    CTestCollection huge, negative, faulty(2), fine;
    AddCollection(model, "huge", huge);
    AddCollection(model, "negative", negative);
    AddCollection(model, "faulty", faulty);
    AddCollection(model, "fine", fine);

    // Entries are named after the object plus ".count". The four cover a collection that falls
    // short, a normal one, a count far too large and a negative one.
    struct CCounts : ISerialize {
        bool SerializeTo(IWriteDataStream& s) const override
        {
            s.WriteInt("cCount", 4);
            s.WriteObject("c0", TSerializableNamedValue<int>("faulty.count", 5));
            s.WriteObject("c1", TSerializableNamedValue<int>("fine.count", 3));
            s.WriteObject("c2", TSerializableNamedValue<int>("huge.count", 2000000000));
            s.WriteObject("c3", TSerializableNamedValue<int>("negative.count", -4));
            return true;
        }
    };
    CMemDataObject stream;
    stream.WriteInt("version", 5);
    stream.WriteObject("collectionCounts", CCounts());
    CModelState state;
    ASSERT_TRUE(state.DeSerializeFrom(stream));
    state.Apply(model.objects); // must end although "faulty" never reaches 5
    // Counts out of bounds never reach SetCount, so they are left out rather than cut down to a
    // limit.
    EXPECT_EQ(huge.calls, 0);
    EXPECT_EQ(negative.calls, 0);
    // The one call asks for 5 and leaves 2. The mismatch must not lead to a second attempt.
    EXPECT_EQ(faulty.calls, 1);
    EXPECT_EQ(fine.GetCount(), 3);
}

TEST(ModelState, FailedCompleteReadLeavesTheStateAsItWas)
{
    CTestModel model;
    model.AddParam("gain", 1).SetValue(2);
    CModelState state;
    state.Capture(model.objects, nullptr, false);

    // Announces three entries but writes none, so the read fails after the count.
    struct CBrokenParams : ISerialize {
        bool SerializeTo(IWriteDataStream& s) const override { return s.WriteInt("pCount", 3); }
    };
    CMemDataObject stream;
    stream.WriteInt("version", 5);
    stream.WriteObject("params", CBrokenParams());
    EXPECT_FALSE(state.DeSerializeFrom(stream));
    ASSERT_EQ(state.GetParams().size(), 1u);
    // The value captured before the failed read is still there, so no partly read list has
    // replaced it.
    EXPECT_EQ(state.GetParams().front().GetValue(), 2);

    // Under "strings" this announces 2000000000 entries with nothing behind them, and the read has
    // to fail instead of relying on the number.
    struct CHugeCount : ISerialize {
        bool SerializeTo(IWriteDataStream& s) const override { return s.WriteInt("sCount", 2000000000); }
    };
    stream.WriteObject("params", CHugeCount());
    stream.WriteObject("strings", CHugeCount());
    EXPECT_FALSE(state.DeSerializeFrom(stream));
    EXPECT_EQ(state.GetParams().size(), 1u);
}

TEST(ModelState, MetadataValuesAreCapturedAndApplied)
{
    CTestModel model;
    CMTSharedMetadata& meta = model.NewMetadata();
    meta.AddLockedMetadata(true);
    meta.SetAlwaysLocked(); // refused: "locked" exists already
    meta.AddPersistenceContextMetadata("Preset;Init;Undo");
    model.AddParam("gain", 1, &meta);
    // Metadata without items gives no entry, which is why only "gain.meta" is expected below.
    CMTSharedMetadata& none = model.NewMetadata();
    model.AddParam("pan", 1, &none);

    CContext init("Init");
    CModelState state;
    state.Capture(model.objects, &init, false);
    ASSERT_EQ(state.GetMetadata().size(), 1u);
    EXPECT_STREQ(state.GetMetadata().front().GetName().GetString(), "gain.meta");
    // The value of a metadata entry is itself a model state, so the items are read with the same
    // accessors as the model's parameters.
    const CModelState& items = state.GetMetadata().front().GetValue();
    ASSERT_EQ(items.GetParams().size(), 1u); // the read-only context list is not captured
    EXPECT_EQ(items.GetParams().front().GetValue(), 1);

    // Asks the metadata for access to the live item. The cast relies on the identifier naming the
    // same interface, and the object is handed back below with that identifier.
    auto* locked = static_cast<ICaptureParam*>(meta.CreateObject("locked", Guids::kICaptureParam, nullptr));
    ASSERT_NE(locked, nullptr);
    // Clears the live lock after the capture, so the 1 checked at the end must have been put back
    // by Apply.
    locked->SetValue(0);
    meta.DestroyObject(locked, Guids::kICaptureParam);
    state.Apply(model.objects);
    double value = 0;
    DataModel::Metadata::ReadParamItem(&meta, "locked", value);
    EXPECT_EQ(value, 1);
}

TEST(ModelState, GroupsAreCapturedAndAppliedWithoutLoopingOnCycles)
{
    CTestModel model;
    CCaptureParam& gain = model.AddParam("gain", 1);
    auto* first = new DataModel::CObjectsGroup();
    auto* second = new DataModel::CObjectsGroup();
    model.objects.AddObject("first", model.GetFactory().CreateForObjectsGroup(first, 1), 1);
    model.objects.AddObject("second", model.GetFactory().CreateForObjectsGroup(second, 1), 1);
    // A group refuses itself as a direct member.
    EXPECT_FALSE(first->AddObject("self", model.objects.GetObject("first")));
    EXPECT_TRUE(first->AddObject("g", model.objects.GetObject("gain")));
    EXPECT_TRUE(first->AddObject("other", model.objects.GetObject("second")));
    // The indirect way is accepted, so "first" holds "second" and "second" holds "first". Capture,
    // writing, reading and Apply must all come to an end on this cycle.
    EXPECT_TRUE(second->AddObject("back", model.objects.GetObject("first")));

    gain.SetValue(4);
    CModelState state;
    state.Capture(model.objects, nullptr, false);
    // Each group is captured once, even though it can also be reached through the other.
    ASSERT_EQ(state.GetGroups().size(), 2u);
    CMemDataObject stream;
    ASSERT_TRUE(state.SerializeTo(stream));
    CModelState read;
    ASSERT_TRUE(read.DeSerializeFrom(stream));
    // Changed after the state was read, so the 4 below comes from Apply.
    gain.SetValue(8);
    read.Apply(model.objects);
    EXPECT_EQ(gain.GetValue(), 4);

    // The groups hold each other, so both are disconnected before the model goes away.
    first->Disconnect();
    second->Disconnect();
}
