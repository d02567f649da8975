// The count of destructor faults by kind: a kind is the destructor and what went wrong, the first
// of a kind is known as such, a destructor whose time ran out is the only one stopped at once, and
// the lines told for the counts name each kind once, however many kinds and faults came.

#include "scripting/engine/ScriptDestructorFaults.h"
#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <string>

using Corvel::AngelScriptEngine::CDestructorFaults;
using Corvel::CoreUtilities::CMemMessageLog;
using TestSupport::AllMessages;

namespace {

const int kFirstDestructor = 1;
const int kSecondDestructor = 2;

} // namespace

TEST(ScriptDestructorFaults, KindsAreTheDestructorAndWhatWentWrong)
{
    CDestructorFaults faults;
    EXPECT_FALSE(faults.AnyStoppedAtOnce());
    EXPECT_TRUE(faults.Count(&kFirstDestructor, "Null pointer access", "first: null", false));
    EXPECT_FALSE(faults.Count(&kFirstDestructor, "Null pointer access", "first: null", false));
    EXPECT_TRUE(faults.Count(&kFirstDestructor, "Index out of bounds", "first: index", false));
    EXPECT_TRUE(faults.Count(&kSecondDestructor, "Null pointer access", "second: null", false));
    // An exception never stops a destructor at once; a time-out does, for that destructor alone.
    EXPECT_FALSE(faults.AnyStoppedAtOnce());
    EXPECT_FALSE(faults.CountStoppedAtOnce(&kFirstDestructor));
    EXPECT_TRUE(faults.Count(&kFirstDestructor, nullptr, "first: timed out", true));
    EXPECT_TRUE(faults.AnyStoppedAtOnce());
    EXPECT_TRUE(faults.CountStoppedAtOnce(&kFirstDestructor));
    EXPECT_FALSE(faults.CountStoppedAtOnce(&kSecondDestructor));

    CMemMessageLog log;
    faults.TellCounts(log);
    // The time-out was told as it came: only its count follows.
    EXPECT_EQ(AllMessages(log), "first: null: 2 times\n"
                                "first: index\n"
                                "second: null\n"
                                "first: timed out: 2 times in all\n");
    faults.Clear();
    EXPECT_FALSE(faults.AnyStoppedAtOnce());
    EXPECT_TRUE(faults.Count(&kFirstDestructor, "Null pointer access", "first: null", false));
}

TEST(ScriptDestructorFaults, KindsPastTheRoomAreCountedTogether)
{
    CDestructorFaults faults;
    const int destructors[CDestructorFaults::kKinds + 3] = {};
    for (const int& destructor : destructors) {
        for (int fault = 0; fault < 2; ++fault)
            faults.Count(&destructor, "Null pointer access", "null", false);
    }
    CMemMessageLog log;
    faults.TellCounts(log);
    const std::string text = AllMessages(log);
    EXPECT_EQ(TestSupport::Occurrences(text, "null: 2 times\n"), CDestructorFaults::kKinds) << text;
    EXPECT_NE(text.find("Error: script destructors failed in more ways than the log tells apart: 6 times"),
              std::string::npos)
        << text;
}
