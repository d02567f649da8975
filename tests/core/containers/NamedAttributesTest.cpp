/*
 * Checks a dictionary of text attributes, together with the hash and the key comparison for maps
 * keyed by C strings. Whole sets are compared through Pairs, which walks a names iterator and a
 * values iterator in step, so the two must follow the same order and end together. Pairs returns a
 * sorted map and so says nothing about that order, which has a test of its own. Copying is also
 * tried from a source that returns null iterators.
 */
#include "core/text/Hash.h"
#include "core/containers/NamedAttributes.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using Corvel::Containers::CNamedAttributes;
using Corvel::Containers::IConstNamedAttributes;
using Corvel::Containers::IConstValueIterator;
using namespace Corvel::Core;

namespace {

using Iterator = IConstValueIterator<const char*>;

std::map<std::string, std::string> Pairs(const IConstNamedAttributes& attributes)
{
    std::map<std::string, std::string> pairs;
    std::unique_ptr<Iterator> names(attributes.CreateNamesIterator());
    std::unique_ptr<Iterator> values(attributes.CreateValuesIterator());
    // Both iterators need First before they can be read. The values iterator must not end early,
    // which is checked in the loop, nor late, which is checked after it.
    for (names->First(), values->First(); !names->IsDone(); names->Next(), values->Next()) {
        EXPECT_FALSE(values->IsDone());
        // A null value becomes a marker text, because a std::string cannot be made from a null
        // pointer.
        pairs[names->GetValue()] = values->GetValue() ? values->GetValue() : "(null)";
    }
    EXPECT_TRUE(values->IsDone());
    return pairs;
}

// A source that cannot give iterators.
class CBrokenAttributes : public IConstNamedAttributes {
public:
    const char* GetAttribute(const char*) const override { return "v"; }
    Iterator* CreateNamesIterator() const override { return nullptr; }
    Iterator* CreateValuesIterator() const override { return nullptr; }
};

} // namespace

TEST(Hash, Fnv1a64KnownValues)
{
    EXPECT_EQ(Fnv1a64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(Fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(Fnv1a64("foobar"), 0x85944171f73967e8ULL);
    // A null text hashes like an empty one, so it needs no separate check by the caller.
    EXPECT_EQ(Fnv1a64(nullptr), Fnv1a64(""));
    EXPECT_EQ(CCharHash()("foobar"), static_cast<std::size_t>(0x85944171f73967e8ULL));
    // Bytes are taken unsigned.
    EXPECT_EQ(Fnv1a64("\xff", 1), (0xcbf29ce484222325ULL ^ 0xffULL) * 0x100000001b3ULL);
}

TEST(Hash, CharKeyMapFindsByContent)
{
    EXPECT_TRUE(CCharEquals()(nullptr, nullptr));
    EXPECT_FALSE(CCharEquals()("a", nullptr));
    EXPECT_FALSE(CCharEquals()("a", "A"));
    TCharKeyMap<int> map;
    const char key[] = "name";
    map.emplace(key, 1);
    // The probe holds the same text at another address, so a map that compared pointers would miss
    // it.
    const std::string probe = "name";
    EXPECT_EQ(map.count(probe.c_str()), 1u);
    EXPECT_EQ(map.count("Name"), 0u);
}

TEST(NamedAttributes, SetGetRemove)
{
    CNamedAttributes attributes;
    {
        std::string name = "x", value = "1";
        attributes.SetAttribute(name.c_str(), value.c_str());
        name = "?", value = "?"; // the dictionary holds copies
    }
    // Setting a known name replaces its value and leaves the count at 1. The name is still found
    // although the string it was set from now reads "?".
    attributes.SetAttribute("x", "2");
    EXPECT_EQ(attributes.GetCount(), 1);
    EXPECT_STREQ(attributes.GetAttribute("x"), "2");

    attributes.SetAttribute("X", "upper");
    EXPECT_EQ(attributes.GetCount(), 2);
    EXPECT_STREQ(attributes.GetAttribute("x"), "2");

    attributes.SetAttribute("", "ignored");
    attributes.SetAttribute(nullptr, "ignored");
    EXPECT_EQ(attributes.GetCount(), 2);
    EXPECT_EQ(attributes.GetAttribute(nullptr), nullptr);
    EXPECT_EQ(attributes.GetAttribute("missing"), nullptr);

    // A null value is stored and counted, yet GetAttribute answers null for it just as for a
    // missing name. The count or the iterators are needed to tell the two apart.
    attributes.SetAttribute("n", nullptr);
    EXPECT_EQ(attributes.GetCount(), 3);
    EXPECT_EQ(attributes.GetAttribute("n"), nullptr);

    // The new value points into the dictionary's own storage, so it has to be copied before the
    // old value is released.
    attributes.SetAttribute("x", attributes.GetAttribute("x"));
    EXPECT_STREQ(attributes.GetAttribute("x"), "2");

    // Of "x", "X" and "n" one goes, leaving 2. Removing a missing or null name changes nothing.
    attributes.RemoveAttribute("X");
    attributes.RemoveAttribute("missing");
    attributes.RemoveAttribute(nullptr);
    EXPECT_EQ(attributes.GetCount(), 2);
    EXPECT_EQ(attributes.GetAttribute("X"), nullptr);
    attributes.RemoveAllAttributes();
    EXPECT_EQ(attributes.GetCount(), 0);
}

TEST(NamedAttributes, IteratorsGiveMatchingPairs)
{
    CNamedAttributes attributes;
    std::map<std::string, std::string> expected;
    for (int i = 0; i < 40; ++i) { // enough to rehash
        const std::string name = "name_" + std::to_string(i);
        const std::string value = "value_" + std::to_string(i);
        attributes.SetAttribute(name.c_str(), value.c_str());
        expected[name] = value;
    }
    attributes.SetAttribute("null_value", nullptr);
    expected["null_value"] = "(null)";
    EXPECT_EQ(Pairs(attributes), expected);

    std::unique_ptr<Iterator> names(attributes.CreateNamesIterator());
    EXPECT_TRUE(names->IsDone()); // until First
    names->First();
    EXPECT_FALSE(names->IsDone());
    // The end is a position past the last entry, where GetValue gives null.
    names->MoveToEnd();
    EXPECT_TRUE(names->IsDone());
    EXPECT_EQ(names->GetValue(), nullptr);
}

// What is written from a set (preprocessed markup, preset attributes) reads the same from run to
// run, whatever the per-process key of the name index: names come in the order first set.
TEST(NamedAttributes, NamesComeInTheOrderTheyWereFirstSet)
{
    CNamedAttributes attributes;
    for (const char* name : {"zeta", "alpha", "mid", "beta", "omega"})
        attributes.SetAttribute(name, name);
    attributes.SetAttribute("alpha", "again"); // a new value keeps its place
    attributes.RemoveAttribute("mid");
    attributes.SetAttribute("mid", "last");
    std::vector<std::string> order;
    std::unique_ptr<Iterator> names(attributes.CreateNamesIterator());
    std::unique_ptr<Iterator> values(attributes.CreateValuesIterator());
    for (names->First(), values->First(); !names->IsDone(); names->Next(), values->Next())
        order.push_back(std::string(names->GetValue()) + "=" + values->GetValue());
    EXPECT_EQ(order, (std::vector<std::string>{"zeta=zeta", "alpha=again", "beta=beta", "omega=omega", "mid=last"}));
    // Lookups by name must still reach the right entries after one was taken from the middle and
    // added again at the end.
    EXPECT_STREQ("omega", attributes.GetAttribute("omega"));
    EXPECT_STREQ("last", attributes.GetAttribute("mid"));
}

TEST(NamedAttributes, CopiesAndAssignment)
{
    CNamedAttributes source;
    source.SetAttribute("a", "1");
    source.SetAttribute("b", nullptr);
    CNamedAttributes copy(source);
    const IConstNamedAttributes& asInterface = source;
    // The static type of the argument selects the constructor that takes the interface, not the
    // copy constructor.
    CNamedAttributes fromInterface(asInterface);
    EXPECT_EQ(Pairs(copy), Pairs(source));
    EXPECT_EQ(Pairs(fromInterface), Pairs(source));
    // Different addresses show that the copy owns its texts.
    EXPECT_NE(copy.GetAttribute("a"), source.GetAttribute("a"));

    CNamedAttributes target;
    target.SetAttribute("old", "gone");
    target.Assign(source);
    EXPECT_EQ(Pairs(target), Pairs(source));
    // Assigning a set to itself must not empty it before it is read, whether by the operator or by
    // Assign.
    target = target;
    target.Assign(target);
    EXPECT_EQ(Pairs(target), Pairs(source));

    // A source without iterators leaves the target empty: the old attributes go even though none
    // can be read to replace them.
    target.Assign(CBrokenAttributes());
    EXPECT_EQ(target.GetCount(), 0);
    CNamedAttributes fromBroken{static_cast<const IConstNamedAttributes&>(CBrokenAttributes())};
    EXPECT_EQ(fromBroken.GetCount(), 0);
}
