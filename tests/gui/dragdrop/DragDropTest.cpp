/*
 * Checks the rules of drag and drop without a window: which operation is chosen, what a source
 * offers and what a target accepts. CProvider writes fixed bytes to a clipboard and CReceiver
 * counts its loads, so the tests can tell whether data was really moved. They call the source and
 * target bases directly, in the order a drag would: begin and end on one side, enter, over, query
 * and drop on the other.
 */
#include "gui/dragdrop/DragDrop.h"

#include "support/EventWatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Corvel;
using namespace Corvel::GUI;

namespace {

// Lets the iterator return C strings from a vector of std::string. The pointer belongs to the
// string in the vector and is good only as long as that string is.
struct CNameAdapt {
    const char* operator()(const std::string& name) const { return name.c_str(); }
};
using CNames = std::vector<std::string>;
using CNamesIterator = Containers::TStdConstValueIterator<const char*, CNames, CNameAdapt>;

class CProvider : public IClipboardDataProvider {
public:
    explicit CProvider(CNames types, const char* data = "data") : m_types(std::move(types)), m_data(data) {}
    TypeNameIterator* CreateTypesIterator() override { return new CNamesIterator(m_types); }
    // Stores its data under any type it is asked for, so refusing an unknown type is up to the
    // source that holds it.
    bool SaveDataForType(IClipboard& clipboard, const char* type) const override
    {
        return clipboard.SetData(m_data.data(), static_cast<int>(m_data.size()), type);
    }

private:
    CNames m_types;
    std::string m_data;
};

class CReceiver : public IClipboardDataReceiver {
public:
    explicit CReceiver(const char* type) : m_types{type} {}
    TypeNameIterator* CreateTypesIterator() override { return new CNamesIterator(m_types); }
    bool CanLoadData(IClipboard& clipboard) override { return clipboard.HasData(m_types[0].c_str()); }
    // Reports success each time, so when a drop gives none, the target decided it before or
    // without loading.
    bool LoadData(IClipboard&) override
    {
        ++loads;
        return true;
    }
    int loads = 0;

private:
    CNames m_types;
};

// The three events share one position and differ just in the key held.
const CDragDropMouseEvent kNoKey(C2DPoint(1, 1), 0);
const CDragDropMouseEvent kCtrl(C2DPoint(1, 1), Platform::MouseFlags::kControl);
const CDragDropMouseEvent kAlt(C2DPoint(1, 1), Platform::MouseFlags::kAlt);

} // namespace

// The values are separate bits because they are combined into masks: copy and move together make
// 3.
static_assert(kDragDropNone == 0 && kDragDropCopy == 1 && kDragDropMove == 2 && kDragDropLink == 4);

TEST(DragDropModel, OperationFollowsKeysAndMask)
{
    // Ctrl asks for copy, Alt for link and no key for move. When the mask lacks the requested
    // operation, one it does allow is taken: Alt with copy and move gives move, and no key with
    // link alone gives link. An empty mask gives none.
    struct Case {
        const CDragDropMouseEvent* event;
        int mask;
        DragDropOperation expected;
    } cases[] = {
        {&kCtrl, kDragDropCopy | kDragDropMove, kDragDropCopy},
        {&kNoKey, kDragDropCopy | kDragDropMove, kDragDropMove},
        {&kAlt, kDragDropLink | kDragDropMove, kDragDropLink},
        {&kAlt, kDragDropCopy | kDragDropMove, kDragDropMove},
        {&kCtrl, kDragDropMove, kDragDropMove},
        {&kNoKey, kDragDropLink, kDragDropLink},
        {&kNoKey, 0, kDragDropNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseDragDropOperation(*c.event, c.mask), c.expected) << c.mask;
}

TEST(DragDropModel, SourceOffersItsProvidersAndRunsMoveCommandsOnlyWhenAllowed)
{
    CDragDropSourceBase source;
    CProvider text({"text", "b"}, "hello");
    CProvider other({"text"});
    EXPECT_TRUE(source.AddDataProvider(text));
    EXPECT_FALSE(source.AddDataProvider(other)); // adds no new name: the first provider keeps "text"
    EXPECT_TRUE(source.CanProvideType("text"));
    // Type names are compared with regard to case.
    EXPECT_FALSE(source.CanProvideType("Text"));

    System::CInProcessClipboard clipboard;
    EXPECT_TRUE(source.SaveDataForType(clipboard, "text"));
    EXPECT_FALSE(source.SaveDataForType(clipboard, "none"));
    std::unique_ptr<Core::IConstBuffer> data(clipboard.GetData("text"));
    ASSERT_TRUE(data);
    // The bytes show which provider answered: the second one would have stored its default,
    // "data".
    EXPECT_EQ(std::string(static_cast<const char*>(data->GetData()), data->GetSize()), "hello");

    TestSupport::CCounter moved;
    Core::TCommand<TestSupport::CCounter> move(&moved, &TestSupport::CCounter::Hit);
    source.AddMoveCommand(&move);
    // A null command is ignored, so the move below still runs just the one real command.
    source.AddMoveCommand(nullptr);
    TestSupport::CWatch operation(source.GetOperationChangedEventProvider());
    EXPECT_EQ(source.BeginDrag(kNoKey), kDragDropCopy | kDragDropMove);
    EXPECT_TRUE(source.IsDragging());
    source.EndDrag(kDragDropMove);
    EXPECT_EQ(moved.count, 1);
    EXPECT_EQ(operation.Count(), 2); // the final operation, then none
    EXPECT_FALSE(source.IsDragging());

    // With copy alone allowed, ending with move must not run the move command, so the count stays
    // at 1.
    source.SetAllowedOperations(kDragDropCopy);
    source.BeginDrag(kNoKey);
    source.EndDrag(kDragDropMove);
    EXPECT_EQ(moved.count, 1);

    // A disabled source can still be registered, but a search by position passes it over. Removing
    // it works once and reports false the second time.
    source.SetEnabled(false);
    CDragDropRegistry registry;
    registry.AddSource(&source);
    EXPECT_EQ(registry.FindSourceAt(C2DPoint(0, 0)), nullptr);
    EXPECT_TRUE(registry.RemoveSource(&source));
    EXPECT_FALSE(registry.RemoveSource(&source));
}

TEST(DragDropModel, TargetAnswersFromItsReceiversAndARefusedDropLoadsNothing)
{
    CDragDropTargetBase target;
    CReceiver copyOnly("text");
    target.AddDataReceiver(copyOnly, kDragDropCopy);
    System::CInProcessClipboard data;
    data.SetData("x", 1, "text");

    // A source that allows only move meets a target that accepts only copy.
    EXPECT_EQ(target.DragEnter(data, kNoKey, kDragDropMove), kDragDropNone);
    EXPECT_FALSE(target.IsDropping());
    EXPECT_EQ(target.QueryDrop(data, kNoKey, kDragDropMove), kDragDropNone);
    EXPECT_EQ(target.Drop(data, kNoKey, 0), kDragDropNone);
    EXPECT_EQ(copyOnly.loads, 0);

    TestSupport::CWatch dropping(target.GetDroppingChangedEventProvider());
    // Without a key move would be preferred, but the receiver takes copy alone, so the operations
    // both sides share leave copy.
    EXPECT_EQ(target.DragEnter(data, kNoKey, kDragDropCopy | kDragDropMove), kDragDropCopy);
    EXPECT_TRUE(target.IsDropping());
    // The source now allows move alone, which the receiver does not take, so the answer is none.
    EXPECT_EQ(target.DragOver(data, kNoKey, kDragDropMove), kDragDropNone);
    EXPECT_TRUE(target.IsDropping()); // stays while over a place that refuses
    EXPECT_EQ(target.Drop(data, kNoKey, kDragDropCopy), kDragDropCopy);
    EXPECT_EQ(copyOnly.loads, 1);
    EXPECT_FALSE(target.IsDropping());
    EXPECT_EQ(target.GetOperation(), kDragDropNone);
    // One change on entering and one on the drop; the refusal in between raised none.
    EXPECT_EQ(dropping.Count(), 2);

    // Data of a type no receiver takes is not loaded, and the drop is none.
    System::CInProcessClipboard other;
    other.SetData("y", 1, "image");
    EXPECT_EQ(target.Drop(other, kNoKey, kDragDropCopy), kDragDropNone);
    EXPECT_EQ(copyOnly.loads, 1);

    std::unique_ptr<TypeNameIterator> types(target.BuildSupportedTypesIterator());
    types->First();
    ASSERT_FALSE(types->IsDone());
    EXPECT_STREQ(types->GetValue(), "text");
}
