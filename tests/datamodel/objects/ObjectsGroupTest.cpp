/*
 * Checks a group that makes several published objects behave as one. Members join under a name as
 * dynamic objects; the group passes captures down to them, relays their value changes, and reports
 * one begin and one end however many members are captured. The same group is then reset, saved and
 * loaded as a whole through its own dynamic object. The group refers to objects deleted elsewhere,
 * so members have to be removed or the group disconnected before they go away.
 */
#include "datamodel/objects/ObjectsGroup.h"

#include "datamodel/descriptors/MetadataQueries.h"
#include "datamodel/objects/ModelDynamicObject.h"
#include "serialization/MemDataObject.h"
#include "datamodel/persistence/MetadataPersistence.h"

#include <gtest/gtest.h>

using namespace Corvel;
using namespace Corvel::DataModel;
using namespace Corvel::DataModel::Objects;

namespace {

struct CCountingCommand : Core::ICommand {
    void Execute() override { ++count; }
    int count = 0;
};

// Two parameters and a text published for a group's tests.
class CGroupFixture : public ::testing::Test {
protected:
    // Parameter a gets the default 0.5 while its value is still 0, so a test can tell a reset from
    // an untouched or reloaded value.
    CGroupFixture() : factory(nullptr, nullptr)
    {
        a.GetWritableInfo().SetMax(1);
        a.GetWritableInfo().SetDefaultValue(0.5);
        b.GetWritableInfo().SetMax(1);
        aObject = factory.CreateForParam(&a, 0);
        bObject = factory.CreateForParam(&b, 0);
        textObject = factory.CreateForString(&text, 0);
        groupObject = factory.CreateForObjectsGroup(&group, 0);
        group.GetObjects(); // both accessors give the same members
        group.GetBeginCaptureEventProvider().AddListener(begins);
        group.GetEndCaptureEventProvider().AddListener(ends);
    }
    ~CGroupFixture() override
    {
        // The group must let go of its members before the objects wrapping them are deleted.
        group.Disconnect();
        delete aObject;
        delete bObject;
        delete textObject;
        delete groupObject;
    }

    CModelDynamicObjectFactory factory;
    CCaptureParam a, b;
    CCaptureString text;
    CObjectsGroup group;
    Runtime::IDynamicObject *aObject, *bObject, *textObject, *groupObject;
    CCountingCommand begins, ends;
};

} // namespace

TEST_F(CGroupFixture, CapturesWhileAnyMemberCaptures)
{
    ASSERT_TRUE(group.AddObject("a", aObject));
    ASSERT_TRUE(group.AddObject("b", bObject));
    // A name already in use is refused, even for a different object.
    EXPECT_FALSE(group.AddObject("a", bObject));
    a.BeginCapture();
    b.BeginCapture();
    // Two captures overlap but the group reports a single begin. Its end comes when the last
    // member finishes, not the first.
    EXPECT_EQ(begins.count, 1);
    a.EndCapture();
    EXPECT_EQ(ends.count, 0);
    EXPECT_TRUE(group.IsCapturing());
    b.EndCapture();
    EXPECT_EQ(ends.count, 1);
    EXPECT_FALSE(group.IsCapturing());
}

TEST_F(CGroupFixture, MembersJoiningOrLeavingWhileCapturingCount)
{
    a.BeginCapture();
    // A member that is already captured when it joins starts the group's capture at once.
    group.AddObject("a", aObject);
    EXPECT_TRUE(group.IsCapturing());
    EXPECT_EQ(begins.count, 1);
    group.Disconnect();
    EXPECT_FALSE(group.IsCapturing());
    // Disconnecting ends the capture the group had reported, so listeners see a matching pair; the
    // member's own end afterwards is no longer relayed.
    EXPECT_EQ(ends.count, 1);
    a.EndCapture();
    EXPECT_EQ(ends.count, 1);
}

TEST_F(CGroupFixture, BeginCaptureReachesEveryCapturableMemberAndRelaysValues)
{
    // An object without interfaces can be a member; captures have to pass over it.
    Runtime::CDynamicObject bare;
    group.AddObject("a", aObject);
    group.AddObject("bare", &bare);
    group.BeginCapture();
    EXPECT_TRUE(a.IsCapturing());
    group.EndCapture();
    EXPECT_FALSE(a.IsCapturing());
    CCountingCommand changes;
    group.GetValueChangedEventProvider().AddListener(changes);
    a.SetValue(0.75);
    EXPECT_EQ(changes.count, 1);
    group.RemoveObject("a");
    a.SetValue(0.25);
    EXPECT_EQ(changes.count, 1);
    // The bare object is a local and is destroyed before the fixture disconnects the group, so it
    // must be taken out here.
    group.RemoveObject("bare");
}

TEST_F(CGroupFixture, GroupsHoldingEachOtherDoNotRecurse)
{
    CObjectsGroup other;
    Runtime::IDynamicObject* otherObject = factory.CreateForObjectsGroup(&other, 0);
    // Adding a group to itself directly is refused. The loop through a second group below is
    // accepted, so each walk over the members has to stop when it meets a group already being
    // visited.
    EXPECT_FALSE(group.AddObject("self", groupObject));
    group.AddObject("a", aObject);
    group.AddObject("other", otherObject);
    other.AddObject("back", groupObject);
    other.AddObject("b", bObject);

    group.BeginCapture();
    EXPECT_TRUE(a.IsCapturing());
    // Parameter b belongs to the other group, so the capture reached it through the nested one.
    EXPECT_TRUE(b.IsCapturing());
    group.EndCapture();

    Serialization::CMemDataObject stream;
    // Parameter a is saved with its initial 0. It then goes to 0.9, to 0.5 by the reset, and back
    // to 0 from the stream, so each step shows a different value.
    EXPECT_TRUE(DataModel::Persistence::WriteObjectWithMetadata(stream, "group", *groupObject, nullptr));
    a.SetValue(0.9);
    EXPECT_TRUE(ResetToDefault(groupObject));
    EXPECT_EQ(a.GetValue(), 0.5);
    EXPECT_TRUE(DataModel::Persistence::ReadObjectWithMetadata(stream, "group", *groupObject, nullptr));
    EXPECT_EQ(a.GetValue(), 0);
    // Both links of the loop are cut before the second wrapper is deleted, as the group still
    // refers to it until then.
    group.RemoveObject("other");
    other.Disconnect();
    delete otherObject;
}

TEST_F(CGroupFixture, MissingContentReadsMembersFromAnEmptyStream)
{
    group.AddObject("a", aObject);
    a.SetValue(0.9);
    Serialization::CMemDataObject complete;
    // The read fails, but members are still visited as if their entries were missing, so a falls
    // back to its default.
    EXPECT_FALSE(DataModel::Persistence::ReadObjectWithMetadata(complete, "group", *groupObject, nullptr));
    EXPECT_EQ(a.GetValue(), 0.5); // default of a missing value
    a.SetValue(0.9);
    Serialization::CMemDataObject incremental;
    // Marked incremental, the same empty stream means nothing changed, and 0.9 stays.
    incremental.SetIncremental(true);
    DataModel::Persistence::ReadObjectWithMetadata(incremental, "group", *groupObject, nullptr);
    EXPECT_EQ(a.GetValue(), 0.9);
}

TEST_F(CGroupFixture, ResetAndValueTypeOfMembers)
{
    group.AddObject("a", aObject);
    group.AddObject("text", textObject);
    a.SetValue(0.9);
    text.SetValue("x");
    EXPECT_TRUE(ResetToDefault(groupObject));
    EXPECT_EQ(a.GetValue(), 0.5);
    EXPECT_STREQ(text.GetValue(), "");
    EXPECT_STREQ(GetValueTypeID(aObject), Guids::kIConstCaptureParam);
    EXPECT_STREQ(GetValueTypeID(groupObject), Guids::kIConstObjectsGroup);
    // Offers both a group and a parameter. The parameter's ID is returned although the group was
    // added first, so the order of adding does not decide.
    Runtime::CDynamicObject both;
    both.AddInterface<IObjectsGroup>(&group, false, Guids::kIConstObjectsGroup);
    both.AddInterface<IConstCaptureParam>(&a, false, Guids::kIConstCaptureParam);
    EXPECT_STREQ(GetValueTypeID(&both), Guids::kIConstCaptureParam);
    // With no interfaces there is no value type and nothing to reset, reported as null and false.
    Runtime::CDynamicObject none;
    EXPECT_EQ(GetValueTypeID(&none), nullptr);
    EXPECT_FALSE(ResetToDefault(&none));
}
