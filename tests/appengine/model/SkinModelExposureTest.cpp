// Identifier sets of skin models: parents, index forms and wildcard patterns.

#include "appengine/model/SkinModelExposure.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using Corvel::AppEngine::CSkinModelExposure;
using Corvel::AppEngine::ISkinModelExposure;

namespace {

// One row adds its identifiers to a new set and then asks for a single one. The answer may rest on
// the identifier itself, on a parent derived from it or on a pattern.
struct ExposureCase {
    std::vector<const char*> added;
    const char* id;
    bool exposed;
};

// Records what a copy hands over.
class CRecordingExposure : public ISkinModelExposure {
public:
    void AddExposedObject(const char* id) override
    {
        // The std::set swallows repeats while the counter does not, so a difference between the
        // two shows that an identifier was handed over more than once.
        added.insert(id);
        ++calls;
    }
    bool IsExposed(const char*) const override { return false; }
    void ForEachExposedObject(ISkinModelExposure*, const char*, const char*) const override {}
    std::set<std::string> added;
    std::size_t calls = 0;
};

} // namespace

TEST(SkinModelExposure, MatchesIndexFormsParentsAndPatterns)
{
    // An index counts in any form, so "a[]" also answers for "a[7]", but the unclosed "a[1" is no
    // index and matches only as written. Parents end at a dot or bracket: "dsp.input[*].value"
    // exposes "dsp.input" and "dsp", not "dsp.inputs". "?" stands for exactly one character, which
    // may be a dot; "x?value_changed" has no separator before the wildcard, so "x" is not exposed
    // as a parent.
    const ExposureCase cases[] = {
        {{"dsp.input[*].value"}, "dsp.input[3].value", true},
        {{"dsp.input[*].value"}, "dsp.input[].value", true},
        {{"dsp.input[*].value"}, "dsp.input", true},
        {{"dsp.input[*].value"}, "dsp", true},
        {{"dsp.input[*].value"}, "dsp.inputs", false},
        {{"dsp.input[*].value"}, "dsp.input[3].other", false},
        {{"a.*"}, "a.b.c", true},
        {{"a.*"}, "a", true},
        {{"a.*"}, "ab", false},
        {{"knob?"}, "knob1", true},
        {{"knob?"}, "knob12", false},
        {{"knob?"}, "knob", false},
        {{"Gain"}, "gain", false},
        {{"Gain"}, "Gain", true},
        {{"a.b.c"}, "a.b", true},
        {{"a.b.c"}, "b", false},
        {{"a[1"}, "a[1", true},
        {{"a[1"}, "a", true},
        {{"a[]"}, "a[1", false},
        {{"a[]"}, "a[7]", true},
        {{}, "anything", false},
        {{}, "", false},
        {{"x?value_changed"}, "x.value_changed", true},
        {{"x?value_changed"}, "x", false},
    };
    for (const ExposureCase& c : cases) {
        CSkinModelExposure set;
        for (const char* id : c.added)
            set.AddExposedObject(id);
        // The rows that add nothing have no first element, so the message must test for that
        // before it reads added[0].
        EXPECT_EQ(set.IsExposed(c.id), c.exposed) << "added " << (c.added.empty() ? "nothing" : c.added[0]) << ", asked "
                                                  << c.id;
    }
}

TEST(SkinModelExposure, NullAndEmptyAddNothingAndDuplicatesStayOne)
{
    CSkinModelExposure set;
    set.AddExposedObject(nullptr);
    set.AddExposedObject("");
    EXPECT_FALSE(set.IsExposed(""));
    EXPECT_FALSE(set.IsExposed(nullptr));

    set.AddExposedObject("a.b");
    set.AddExposedObject("a.b");
    set.AddExposedObject("k*");
    set.AddExposedObject("k*");
    CRecordingExposure copy;
    set.ForEachExposedObject(&copy, nullptr, nullptr);
    // "a" was never added by itself; it is there as the parent of "a.b". "k*" has no separator and
    // so brings no parent.
    EXPECT_EQ(copy.added, (std::set<std::string>{"a", "a.b", "k*"}));

    set.Clear();
    EXPECT_FALSE(set.IsExposed("a"));
    EXPECT_FALSE(set.IsExposed("kx"));
}

TEST(SkinModelExposure, CopyReplacesOrDropsThePrefix)
{
    CSkinModelExposure set;
    set.AddExposedObject("w.x");
    set.AddExposedObject("w.p*");
    set.AddExposedObject("other");

    CRecordingExposure renamed;
    set.ForEachExposedObject(&renamed, "w", "v");
    // Only what follows the prefix "w" is renamed: "w.x" becomes "v.x" and the pattern "w.p*"
    // becomes "v.p*". The parent "w", equal to the whole prefix, passes unchanged, and so does
    // "other".
    EXPECT_EQ(renamed.added, (std::set<std::string>{"w", "v.x", "v.p*", "other"}));

    CRecordingExposure dropped;
    set.ForEachExposedObject(&dropped, "w", nullptr);
    // A null replacement removes the prefix together with its dot, so "w.x" arrives as "x" and not
    // as ".x".
    EXPECT_EQ(dropped.added, (std::set<std::string>{"w", "x", "p*", "other"}));

    // Into a real set, parents included.
    CSkinModelExposure child;
    // The new prefix has a dot of its own, so the receiving set must derive "sub" as a further
    // parent, which the recorder above cannot show.
    set.ForEachExposedObject(&child, "w", "sub.v");
    EXPECT_TRUE(child.IsExposed("sub"));
    EXPECT_TRUE(child.IsExposed("sub.v.x"));
    EXPECT_TRUE(child.IsExposed("sub.v.pq"));
    EXPECT_FALSE(child.IsExposed("w.x"));
}

TEST(SkinModelExposure, ManyIdentifiersAddedTwiceAreFoundAndHandedOnOnce)
{
    constexpr int kCount = 2000;
    CSkinModelExposure set;
    // The second pass repeats every identifier and must leave the set unchanged.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < kCount; ++i)
            set.AddExposedObject(("p" + std::to_string(i) + ".v").c_str());

    for (int i = 0; i < kCount; ++i) {
        const std::string parent = "p" + std::to_string(i);
        ASSERT_TRUE(set.IsExposed(parent.c_str())) << parent;
        ASSERT_TRUE(set.IsExposed((parent + ".v").c_str())) << parent;
        ASSERT_FALSE(set.IsExposed((parent + ".w").c_str())) << parent;
        // "p1v" has no dot, so neither "p1" nor "p1.v" may answer for it.
        ASSERT_FALSE(set.IsExposed((parent + "v").c_str())) << parent;
    }
    EXPECT_FALSE(set.IsExposed(("p" + std::to_string(kCount)).c_str()));

    CRecordingExposure copy;
    set.ForEachExposedObject(&copy, nullptr, nullptr);
    // Each of the 2000 identifiers brings one parent, "p7" for "p7.v", which makes 4000 entries.
    EXPECT_EQ(copy.added.size(), 2u * kCount);
    EXPECT_EQ(copy.calls, copy.added.size());
}
