/*
 * Loads models with collections, loops and groups from XML and then changes them while they live.
 * A collection repeats its child elements once per item, and a change of its count adds or removes
 * the items' objects in the model's dictionary. FOREACH elements and groups follow such changes
 * without a reload. The tests read the result mostly as a sorted list of identifiers, so an object
 * left behind shows up as well as one that is missing.
 */
#include "appengine/SkinFactoryLoad.h"

#include "appengine/model/SkinCollections.h"
#include "core/events/Command.h"
#include "datamodel/objects/ObjectsGroup.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Corvel;
using SkinTest::CLoad;

// The identifiers of the model that begin with prefix and end with suffix, sorted, one a line.
std::string IdsWith(const CLoad& load, const std::string& prefix, const std::string& suffix = "")
{
    std::vector<std::string> ids;
    std::unique_ptr<Containers::IConstValueIterator<const char*>> it(load.model.GetObjects().CreateNamesIterator());
    for (it->First(); !it->IsDone(); it->Next()) {
        const std::string id = it->GetValue();
        if (id.rfind(prefix, 0) == 0 && id.size() >= suffix.size() && id.ends_with(suffix))
            ids.push_back(id);
    }
    // Sorting makes the text independent of the dictionary's order. It goes by characters, so
    // "rows[10]" would come before "rows[2]".
    std::sort(ids.begin(), ids.end());
    std::string text;
    for (const std::string& id : ids)
        text += id + "\n";
    return text;
}

TEST(SkinCollections, CountBuildsAndRemovesItemsWithinTheElementRange)
{
    CLoad load(R"(<MODEL>
  <COLLECTION id="rows" count="3" max_count="6" persistent="true">
    <PARAM id="$item_id$.gain" min="0" max="1" default="$item_index$"/>
    <PARAM id="$item_id$.unused"/>
  </COLLECTION>
  <REQUIRED_OBJECTS object_ids="rows[*].gain"/>
</MODEL>)");
    ASSERT_TRUE(load.Parse()) << load.Messages(0);
    // The ".unused" parameters are absent because REQUIRED_OBJECTS names just the ".gain" ones.
    EXPECT_EQ(IdsWith(load, "rows["), "rows[0].gain\nrows[1].gain\nrows[2].gain\n");
    // $item_index$ counts from zero, so item 1 has default 1, which its max of 1 still allows.
    EXPECT_DOUBLE_EQ(load.Param("rows[1].gain")->GetValue(), 1.0);
    auto* count = load.Param("rows.count");
    ASSERT_NE(count, nullptr);
    // The count is also a parameter of the model, and setting it removes items just as SetCount
    // does.
    count->SetValue(1);
    EXPECT_EQ(IdsWith(load, "rows["), "rows[0].gain\n");
    auto* rows = load.Get<DataModel::ICollection>("rows");
    ASSERT_NE(rows, nullptr);
    // As a restored state or a script may ask.
    rows->SetCount(2000000000);
    // The request is cut to max_count, 6, so the last item is rows[5].
    EXPECT_EQ(rows->GetCount(), 6);
    EXPECT_EQ(IdsWith(load, "rows[5]"), "rows[5].gain\n");
    rows->SetCount(-7);
    // Without a min_count a negative request ends at zero.
    EXPECT_EQ(rows->GetCount(), 0);
    EXPECT_EQ(IdsWith(load, "rows["), "");
}

TEST(SkinCollections, InitialCountAndHostileRangesAreClamped)
{
    struct Case {
        const char* attributes;
        int count;
    };
    // In order: a count above its maximum, one below its minimum, one with no maximum of its own,
    // which stops at kMaxCount, and a negative minimum, which doesn't let the count fall below
    // zero.
    const Case cases[] = {
        {R"(count="10" max_count="4")", 4},
        {R"(count="1" min_count="3")", 3},
        {R"(count="2147483647")", AppEngine::CSkinCollection::kMaxCount},
        {R"(count="-5" min_count="-9")", 0},
    };
    for (const Case& c : cases) {
        CLoad load(std::string("<MODEL><COLLECTION id=\"c\" ") + c.attributes + "><PARAM id=\"$item_id$.v\"/></COLLECTION></MODEL>");
        ASSERT_TRUE(load.Parse(false)) << load.Messages(0);
        auto* collection = load.Get<DataModel::ICollection>("c");
        ASSERT_NE(collection, nullptr);
        EXPECT_EQ(collection->GetCount(), c.count) << c.attributes;
        // With no items the last index would be -1, so that case checks only that item 0 is null.
        if (c.count > 0) {
            EXPECT_NE(collection->GetItem(c.count - 1), nullptr) << c.attributes;
        }
        EXPECT_EQ(collection->GetItem(c.count), nullptr) << c.attributes;
    }
}

TEST(SkinCollections, ForEachFollowsTheSmallestSourceAndNamesTheSourceItems)
{
    // The FOREACH stands before its sources on purpose here: it has to work with collections that
    // are defined further down.
    CLoad load(R"(<MODEL>
  <FOREACH id="pairs" collection_id="a;b">
    <PARAM id="$item_id$.from_$a_item_id$"/>
  </FOREACH>
  <COLLECTION id="a" count="3"><PARAM id="$item_id$.x"/></COLLECTION>
  <COLLECTION id="b" count="5"><PARAM id="$item_id$.y"/></COLLECTION>
</MODEL>)");
    ASSERT_TRUE(load.Parse(false)) << load.Messages(0);
    // The sources have 3 and 5 items, so there are 3 pairs. The "]" suffix keeps the parameters
    // themselves and drops names of their parts, which go on after the bracket.
    EXPECT_EQ(IdsWith(load, "pairs[", "]"), "pairs[0].from_a[0]\npairs[1].from_a[1]\npairs[2].from_a[2]\n");
    // Shrinking one source is enough: the smaller of 1 and 5 leaves one pair.
    load.Get<DataModel::ICollection>("a")->SetCount(1);
    EXPECT_EQ(IdsWith(load, "pairs[", "]"), "pairs[0].from_a[0]\n");
    EXPECT_EQ(IdsWith(load, "a[", ".x"), "a[0].x\n");
}

TEST(SkinCollections, ItemLeavesOnlyItsOwnObjectsInTheParentModel)
{
    CLoad load(R"(<MODEL>
  <COLLECTION id="c" count="2"><PARAM id="$item_id$.v"/></COLLECTION>
</MODEL>)");
    ASSERT_TRUE(load.Parse(false)) << load.Messages(0);
    auto* collection = load.Get<DataModel::ICollection>("c");
    // Another object takes the name of item 1's parameter.
    auto& objects = load.model.GetObjects();
    Runtime::IDynamicObject* other = objects.GetObject("c[0].v");
    // The name has to be freed first, so that item 0's object can be entered under it.
    load.model.RemoveObject("c[1].v");
    ASSERT_TRUE(objects.AddObject("c[1].v", other, 0));
    collection->SetCount(1);
    // Removal of item 1 must compare objects and not just names, or it would take away an object
    // that isn't its own.
    EXPECT_EQ(objects.GetObject("c[1].v"), other);
    // The parameter's own parts, such as its "min", still go with the item.
    EXPECT_EQ(objects.GetObject("c[1].v.min"), nullptr);
}

// A listener of an item's own value that lowers the count: the item leaves the model at once, and
// its value finishes notifying its other listeners before anything of it is deleted.
TEST(SkinCollections, AnItemThatEmptiesItsCollectionOutlivesItsNotification)
{
    CLoad load(R"(<MODEL>
  <COLLECTION id="rows" count="3"><PARAM id="$item_id$.kill" max="1"/></COLLECTION>
  <REQUIRED_OBJECTS object_ids="rows[*].kill"/>
</MODEL>)");
    ASSERT_TRUE(load.Parse(false)) << load.Messages(0);
    auto* rows = load.Get<DataModel::ICollection>("rows");
    // Taken from the middle item, so the value that notifies is among those removed by its own
    // listener.
    auto* kill = load.Param("rows[1].kill");
    ASSERT_NE(rows, nullptr);
    ASSERT_NE(kill, nullptr);
    int later = 0;
    Core::CFunctionCommand empty([rows] { rows->SetCount(0); });
    Core::CFunctionCommand after([&later] { ++later; });
    // The order matters: the listener that empties the collection runs first, so the second is
    // reached only if the notification survives the removal.
    kill->GetValueChangedEventProvider().AddListener(empty);
    kill->GetValueChangedEventProvider().AddListener(after);
    kill->SetValue(1);
    EXPECT_EQ(later, 1);
    EXPECT_EQ(rows->GetCount(), 0);
    EXPECT_EQ(IdsWith(load, "rows["), "");
    // The collection stays usable afterwards, and new items take the old names again.
    rows->SetCount(2);
    EXPECT_EQ(IdsWith(load, "rows[", ".kill"), "rows[0].kill\nrows[1].kill\n");
}

TEST(SkinCollections, GroupMembersByIdentifierAndByPatternFollowTheModel)
{
    CLoad load(R"(<MODEL>
  <PARAM id="p1"/>
  <PARAM id="p2"/>
  <PARAM id="q"/>
  <GROUP id="g" object_ids="p*;q" object_aliases="x*"/>
</MODEL>)");
    ASSERT_TRUE(load.Parse(false)) << load.Messages(0);
    auto* group = load.Get<DataModel::IObjectsGroup>("g");
    ASSERT_NE(group, nullptr);
    const auto& members = group->GetObjects();
    // The star carries over what it matched, so "p1" becomes "x1". "q" has no alias in second
    // place and keeps its identifier.
    for (const char* name : {"x1", "x2", "q"})
        EXPECT_NE(members.GetObject(name), nullptr) << name;
    EXPECT_EQ(members.GetObject("p1"), nullptr);
    // A pattern stays active after the load: "p3" matches "p*" and joins as "x3".
    ASSERT_TRUE(load.model.AddObject("p3", new DataModel::Objects::CCaptureParam(), nullptr, 1));
    EXPECT_NE(members.GetObject("x3"), nullptr);
    load.model.RemoveObject("p1");
    EXPECT_EQ(members.GetObject("x1"), nullptr);
}

TEST(SkinCollections, GroupWithAnEmptyAliasKeepsTheMemberUnderItsIdentifier)
{
    // The first alias is empty, so an error is reported and "a" keeps its own name; "b" becomes
    // "bee", and "extra" has no member to go with. The second group lacks an id, which gives the
    // other message.
    CLoad load(R"(<MODEL>
  <PARAM id="a"/>
  <PARAM id="b"/>
  <GROUP id="g" object_ids="a;b" object_aliases=";bee;extra"/>
  <GROUP object_ids="a"/>
</MODEL>)");
    EXPECT_FALSE(load.Parse(false));
    EXPECT_NE(load.Messages(0).find("Cannot create group with empty alias."), std::string::npos);
    EXPECT_NE(load.Messages(0).find("Cannot create group, id field is empty."), std::string::npos);
    // The group exists although Parse returned false: an alias error doesn't undo the rest of it.
    const auto& members = load.Get<DataModel::IObjectsGroup>("g")->GetObjects();
    EXPECT_NE(members.GetObject("a"), nullptr);
    EXPECT_NE(members.GetObject("bee"), nullptr);
}

} // namespace
