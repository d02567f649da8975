/*
 * Records the states of a small target in CIncrementalHistoryManager and checks that undo and redo
 * bring them back. A test changes CTarget::state and calls TakeSnapshot, which has the target
 * write itself; Undo and Redo come back through its DeSerializeFrom, which also notes what the
 * stream contained. The parameterised tests run with whole and with incremental restore, and both
 * have to lead to the same recorded states. Further tests cover the limit, the notifications and
 * the cutting of the redo branch. The last two use CIncrementalMemDataObject directly.
 */
#include "serialization/UndoHistory.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace Corvel;
using namespace Corvel::Serialization;

namespace {

using CValues = std::map<std::string, int>;

// A target over a fixed set of names: "p0".."p9" at the top, "n0".."n3" in the object "nested".
// A complete stream sets exactly what it holds (absent names are removed); an incremental one
// leaves absent names alone.
struct CState {
    CValues top;
    CValues nested;
    // Both maps are compared completely, so an entry left over after a restore is as much a
    // difference as a wrong value.
    bool operator==(const CState& other) const { return top == other.top && nested == other.nested; }
};

class CValuesSerializer : public ISerialize {
public:
    explicit CValuesSerializer(const CValues& values) : m_values(values) {}
    bool SerializeTo(IWriteDataStream& stream) const override
    {
        for (const auto& [name, value] : m_values)
            stream.WriteInt(name.c_str(), value);
        return true;
    }

private:
    // Only a reference, so the map has to outlive the serializer. Here the serializers are
    // temporaries that end with the statement that uses them.
    const CValues& m_values;
};

void ReadValues(const IReadDataStream& stream, CValues& values, const char* prefix, int count)
{
    // Asks for each possible name in turn, "p0" to "p9" for the prefix "p" and count 10. A name
    // outside that range would be written but never restored, so tests have to keep to it.
    for (int i = 0; i < count; ++i) {
        const std::string name = prefix + std::to_string(i);
        int value = 0;
        if (stream.ReadInt(name.c_str(), value))
            values[name] = value;
        else if (!stream.IsIncremental())
            values.erase(name);
    }
}

class CNestedReader : public IDeSerialize {
public:
    explicit CNestedReader(CValues& values) : m_values(values) {}
    bool DeSerializeFrom(const IReadDataStream& stream) override
    {
        ReadValues(stream, m_values, "n", 4);
        return true;
    }

private:
    CValues& m_values;
};

class CTarget : public ISerializable {
public:
    bool SerializeTo(IWriteDataStream& stream) const override
    {
        CValuesSerializer(state.top).SerializeTo(stream);
        // An empty map writes no object at all. The reader below relies on that and takes a
        // missing "nested" in a complete stream as empty.
        if (!state.nested.empty())
            stream.WriteObject("nested", CValuesSerializer(state.nested));
        return true;
    }
    bool DeSerializeFrom(const IReadDataStream& stream) override
    {
        ++reads;
        lastIncremental = stream.IsIncremental();
        lastNames.clear();
        // The names can be noted only for this stream class; with another one the set stays empty.
        // "nested" is listed too because an object entry counts like a value.
        if (auto* object = dynamic_cast<const CIncrementalMemDataObject*>(&stream))
            for (const char* name : {"p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9", "nested"})
                if (object->HasAttribute(name))
                    lastNames.insert(name);
        ReadValues(stream, state.top, "p", 10);
        CNestedReader nested(state.nested);
        // When the object is missing, only a complete stream clears the map. In an incremental one
        // a missing object means that nothing in it changed.
        if (!stream.ReadObject("nested", nested) && !stream.IsIncremental())
            state.nested.clear();
        return true;
    }

    CState state;
    int reads = 0;
    bool lastIncremental = false;
    std::set<std::string> lastNames;
};

struct CCounter : Core::ICommand {
    void Execute() override { ++count; }
    int count = 0;
};

// The state of step i: values move, entries come and go, the nested object changes now and then.
CState StateOfStep(int i)
{
    CState state;
    // Differs in every step, so no snapshot is skipped as unchanged. Step 0 gives p0=0, p2=7,
    // p3=0, n0=0 and n1=1. Step 1 gives p0=1, p1=0 and p2=7 with nothing nested, so entries and
    // the whole nested object disappear between neighbours.
    state.top["p0"] = i;
    if (i % 3 != 0)
        state.top["p1"] = i / 3;
    state.top["p2"] = 7;
    if (i % 5 == 0)
        state.top["p3"] = i;
    if (i % 4 != 1)
        state.nested["n0"] = i / 4;
    if (i % 7 == 0)
        state.nested["n1"] = 1;
    return state;
}

} // namespace

class UndoHistoryRestore : public ::testing::TestWithParam<bool> {};

TEST_P(UndoHistoryRestore, KeepsTheNewest128AndRestoresEachRecordedState)
{
    CTarget target;
    CIncrementalHistoryManager history(&target);
    history.SetMaxSnapshots(128);
    history.SetIncrementalRestore(GetParam());
    std::vector<CState> recorded;
    // One snapshot more than the maximum, so the oldest has to be dropped.
    for (int i = 0; i < 129; ++i) {
        target.state = StateOfStep(i);
        recorded.push_back(target.state);
        history.TakeSnapshot();
    }
    EXPECT_EQ(history.GetSnapshotCount(), 128);
    // Follows the dropped step 0. Index 0 is now step 1 and index 127 the current step 128, which
    // is why the first undo leads to index 126.
    recorded.erase(recorded.begin());

    for (int step = 126; step >= 0; --step) {
        ASSERT_TRUE(history.CanUndo());
        history.Undo();
        ASSERT_EQ(target.state, recorded[static_cast<size_t>(step)]) << "undo to " << step;
    }
    EXPECT_FALSE(history.CanUndo());
    for (int step = 1; step < 128; ++step) {
        ASSERT_TRUE(history.CanRedo());
        history.Redo();
        ASSERT_EQ(target.state, recorded[static_cast<size_t>(step)]) << "redo to " << step;
    }
    EXPECT_FALSE(history.CanRedo());
}

TEST_P(UndoHistoryRestore, RewrittenSnapshotStillRestoresItsNeighbours)
{
    CTarget target;
    CIncrementalHistoryManager history(&target);
    history.SetIncrementalRestore(GetParam());
    std::vector<CState> recorded;
    for (int i = 0; i < 5; ++i) {
        target.state = StateOfStep(i);
        recorded.push_back(target.state);
        history.TakeSnapshot();
    }
    history.Undo();
    history.Undo(); // at step 2
    // The rewritten step 2 gains "p5" and "n2" and loses "p2". Its neighbours have the opposite,
    // so moving to either must remove the two and bring back "p2" with 7, even if only differences
    // are handed over.
    target.state.top["p5"] = 55;
    target.state.nested["n2"] = 22;
    target.state.top.erase("p2");
    recorded[2] = target.state;
    // Replaces the current snapshot and keeps steps 3 and 4 for redo, whereas TakeSnapshot would
    // cut them off after a change.
    history.UpdateSnapshot();

    history.Redo();
    EXPECT_EQ(target.state, recorded[3]);
    history.Undo();
    EXPECT_EQ(target.state, recorded[2]);
    history.Undo();
    EXPECT_EQ(target.state, recorded[1]);
    history.Redo();
    history.Redo();
    history.Redo();
    EXPECT_EQ(target.state, recorded[4]);
}

INSTANTIATE_TEST_SUITE_P(WholeAndIncremental, UndoHistoryRestore, ::testing::Bool());

TEST(UndoHistory, IncrementalUndoHandsOnlyTheChangedEntries)
{
    CTarget target;
    CIncrementalHistoryManager history(&target);
    history.SetIncrementalRestore(true);
    target.state = {{{"p0", 1}, {"p1", 2}, {"p2", 3}}, {{"n0", 4}}};
    history.TakeSnapshot();
    target.state.top["p1"] = 20;
    history.TakeSnapshot();
    history.Undo();
    EXPECT_TRUE(target.lastIncremental);
    // "p0" and "p2" are equal in both snapshots and therefore not in the stream at all.
    EXPECT_EQ(target.lastNames, (std::set<std::string>{"p1"}));
    EXPECT_EQ(target.state.top["p1"], 2);

    // A nested change hands the nested object with only its changed entry.
    target.state.nested["n0"] = 40;
    // After the undo the history stands at the first snapshot, so this one takes the place of the
    // undone step and differs from the first only in "n0".
    history.TakeSnapshot();
    history.Undo();
    EXPECT_EQ(target.lastNames, (std::set<std::string>{"nested"}));
    EXPECT_EQ(target.state.nested["n0"], 4);
}

TEST(UndoHistory, UnchangedStateAddsNothingButALostEntryIsAChange)
{
    CTarget target;
    CIncrementalHistoryManager history(&target);
    CCounter added, undoState;
    history.GetSnapshotAddedEventProvider().AddListener(added);
    history.GetUndoStateChangedEventProvider().AddListener(undoState);
    target.state = {{{"p0", 1}, {"p1", 2}}, {{"n0", 1}, {"n1", 2}}};
    history.TakeSnapshot();
    history.TakeSnapshot();
    EXPECT_EQ(history.GetSnapshotCount(), 1);
    EXPECT_EQ(added.count, 1);
    // A single snapshot leaves no earlier state to go back to, so the undo state has not changed.
    EXPECT_EQ(undoState.count, 0);

    // The remaining entries keep their values, so a check that looked only at what is written now
    // would miss this change.
    target.state.nested.erase("n1");
    history.TakeSnapshot();
    EXPECT_EQ(history.GetSnapshotCount(), 2);
    target.state.top.erase("p1");
    history.TakeSnapshot();
    EXPECT_EQ(history.GetSnapshotCount(), 3);
    // Undo became possible with the second snapshot, and the third did not alter that.
    EXPECT_EQ(undoState.count, 1);

    history.SetIncrementalRestore(true);
    history.Undo();
    // The lost entry has to be part of the difference handed over, or an incremental undo could
    // not bring it back.
    EXPECT_EQ(target.state.top.count("p1"), 1u);
    history.Undo();
    EXPECT_EQ(target.state.nested.count("n1"), 1u);
}

TEST(UndoHistory, NewSnapshotCutsTheRedoBranch)
{
    CTarget target;
    CIncrementalHistoryManager history(&target);
    CCounter redoState;
    history.GetRedoStateChangedEventProvider().AddListener(redoState);
    for (int i = 0; i < 3; ++i) {
        target.state.top["p0"] = i;
        history.TakeSnapshot();
    }
    history.Undo();
    EXPECT_TRUE(history.CanRedo());
    EXPECT_EQ(redoState.count, 1);
    history.TakeSnapshot(); // state unchanged since the undo: nothing happens
    EXPECT_TRUE(history.CanRedo());
    target.state.top["p0"] = 9;
    history.TakeSnapshot();
    EXPECT_FALSE(history.CanRedo());
    EXPECT_EQ(redoState.count, 2);
    // The states 0 and 1 remain, 2 was cut off and 9 was added.
    EXPECT_EQ(history.GetSnapshotCount(), 3);
}

TEST(UndoHistory, ClearNotifiesOnlyWhatItChanges)
{
    CTarget target;
    CIncrementalHistoryManager history(&target);
    CCounter undoState, redoState;
    history.GetUndoStateChangedEventProvider().AddListener(undoState);
    history.GetRedoStateChangedEventProvider().AddListener(redoState);
    history.Clear();
    EXPECT_EQ(undoState.count + redoState.count, 0);
    target.state.top["p0"] = 1;
    history.TakeSnapshot();
    target.state.top["p0"] = 2;
    history.TakeSnapshot();
    // The second snapshot has already raised this event by making undo possible. The reset leaves
    // only what Clear causes.
    undoState.count = 0;
    history.Clear();
    EXPECT_EQ(undoState.count, 1);
    // Nothing was undone, so redo was not possible before Clear either and there is no change to
    // report.
    EXPECT_EQ(redoState.count, 0);
    EXPECT_FALSE(history.CanUndo());
}

TEST(UndoHistory, NoTargetOrZeroMaximumRecordsNothing)
{
    // A manager without a target has nothing to write, so both calls have to return without
    // recording.
    CIncrementalHistoryManager none(nullptr);
    none.TakeSnapshot();
    none.UpdateSnapshot();
    EXPECT_EQ(none.GetSnapshotCount(), 0);
    CTarget target;
    CIncrementalHistoryManager off(&target);
    off.SetMaxSnapshots(0);
    off.TakeSnapshot();
    EXPECT_EQ(off.GetSnapshotCount(), 0);
    off.UpdateSnapshot(); // behaves as TakeSnapshot
    EXPECT_EQ(off.GetSnapshotCount(), 0);
}

TEST(IncrementalMemDataObject, SameBytesOfAnotherTypeAreAChange)
{
    Containers::CNamedAttributes context;
    CIncrementalMemDataObject first(nullptr, false, &context);
    first.WriteInt("x", 0);
    first.WriteString("s", "text");
    // The first object serves as the predecessor to compare with. An entry that is equal in type
    // and bytes is taken over from it, which the equal FindEntry pointers for "s" show.
    CIncrementalMemDataObject second(&first, false, &context);
    // An int 0 and a float 0.0f both consist of four zero bytes, so only the stored type tells
    // them apart.
    second.WriteFloat("x", 0.0f);
    second.WriteString("s", "text");
    EXPECT_FALSE(second.IsUnchanged());
    EXPECT_NE(second.FindEntry("x"), first.FindEntry("x"));
    EXPECT_EQ(second.FindEntry("s"), first.FindEntry("s"));
    int asInt = 5;
    // A float entry is not converted for an int reader, and the variable keeps its 5.
    EXPECT_FALSE(second.ReadInt("x", asInt));
    EXPECT_EQ(asInt, 5);
    char* text = nullptr;
    ASSERT_TRUE(second.ReadString("s", text));
    EXPECT_STREQ(text, "text");
    delete[] text;
}

TEST(IncrementalMemDataObject, BytesReadBackIntoABufferOnlyWhenItFits)
{
    CIncrementalMemDataObject object(nullptr);
    const char data[] = {1, 2, 3, 4};
    object.WriteData("d", data, sizeof(data));
    std::uint64_t size = 0;
    // With a null buffer the call only asks for the size and succeeds.
    EXPECT_TRUE(object.ReadDataToBuffer("d", nullptr, size));
    EXPECT_EQ(size, 4u);
    char small[2];
    // The size goes in as the capacity and comes out as the length needed: 2 goes in, the read
    // fails and 4 comes back, so a caller can provide a larger buffer and call again.
    size = sizeof(small);
    EXPECT_FALSE(object.ReadDataToBuffer("d", small, size));
    EXPECT_EQ(size, 4u);
    char* copy = nullptr;
    int length = 0;
    // Unlike the call above, this one allocates the array itself, and the caller releases it with
    // delete[].
    ASSERT_TRUE(object.ReadData("d", copy, length));
    EXPECT_EQ(length, 4);
    EXPECT_EQ(copy[3], 4);
    delete[] copy;
}
