// The script dictionary: scripts use it as the library's add-on defines it, and the keys it keeps
// on the system heap (made outside a real-time scope) are counted against the host's budget and
// given back when they go.

#include "scripting/engine/ASEngine.h"

#include "support/HangLimit.h"
#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace Corvel::AngelScriptEngine;
using Corvel::CoreUtilities::CMemMessageLog;
using TestSupport::AllMessages;

namespace {

class ScriptDictionary : public testing::Test {
protected:
    void SetUp() override
    {
        host.SetMessageLog(&log);
        ASSERT_TRUE(host.Setup());
        ASSERT_TRUE(host.AddScriptSection("dictionary.cxx", "dictionary kept;"));
        ASSERT_TRUE(host.Build()) << AllMessages(log);
    }

    std::string Text(const char* code)
    {
        std::string result;
        EXPECT_TRUE(host.Evaluate(code, &result, host.GetStringTypeId())) << code << "\n" << AllMessages(log);
        return result;
    }

    CMemMessageLog log;
    CASEngine host;
};

} // namespace

TEST_F(ScriptDictionary, BehavesAsScriptsKnowIt)
{
    struct Case {
        const char* code;
        const char* expected;
    };
    const Case cases[] = {
        {"dictionary d; d.set(\"a\", 1); d.set(\"b\", 2.5); d.set(\"c\", \"text\"); int64 i; double f; string s;"
         "d.get(\"a\", i); d.get(\"b\", f); d.get(\"c\", s); return \"\" + i + \" \" + f + \" \" + s + \" \" + d.getSize();",
         "1 2.5 text 3"},
        {"dictionary d = {{\"x\", 1}, {\"y\", \"two\"}}; return string(d[\"y\"]) + int(d[\"x\"]) + d.exists(\"x\") + d.exists(\"z\");",
         "two1truefalse"},
        {"dictionary d; d[\"k\"] = 3; d[\"k\"] = 4; bool gone = d.delete(\"k\"); return \"\" + gone + d.getSize() + d.isEmpty();",
         "true0true"},
        {"dictionary a = {{\"p\", 1}, {\"q\", 2}}; dictionary b; b = a; a.deleteAll(); array<string>@ keys = b.getKeys();"
         "keys.sortAsc(); return join(keys, \",\") + a.getSize();",
         "p,q0"},
        {"dictionary d; array<int> numbers = {1, 2}; @d[\"h\"] = numbers; array<int>@ back = cast<array<int>>(d[\"h\"]);"
         "return \"\" + back.length() + (back is numbers);",
         "2true"},
        {"dictionary d; d[\"n\"] = 7; double x = double(d[\"n\"]); int64 y = int64(d[\"n\"]); dictionaryValue v = d[\"n\"]; return \"\" + x + y + int(v);",
         "777"},
        // Each kind of value a list holds: numbers of several widths, a bool, a copied array, a handle, and
        // nulls before others, which the engine's own release of the list used to misread.
        {"array<int> numbers = {4, 5}; dictionary d = {{\"z\", null}, {\"f\", 1.5f}, {\"b\", true}, {\"u\", uint8(200)},"
         "{\"i\", int16(-3)}, {\"n\", null}, {\"a\", numbers}, {\"s\", \"t\"}, {\"h\", @numbers}}; numbers[0] = 9;"
         "bool b = false; d.get(\"b\", b); array<int>@ copy = cast<array<int>>(d[\"a\"]);"
         "return \"\" + double(d[\"f\"]) + b + int(d[\"u\"]) + int(d[\"i\"]) + (cast<array<int>>(d[\"n\"]) is null)"
         " + copy[0] + cast<array<int>>(d[\"h\"])[0] + string(d[\"s\"]) + d.getSize() + d.exists(\"z\");",
         "1.5true200-3true49t9true"},
        // Past a thousand keys the map grows a few entries at a time: every key is kept, found, copied
        // and listed as it grows and after.
        {"dictionary d; for (int i = 0; i < 5000; ++i) d.set(\"k\" + i, i); for (int i = 0; i < 5000; i += 3)"
         " d.delete(\"k\" + i); dictionary e = d; for (int i = 5000; i < 5100; ++i) d[\"k\" + i] = i;"
         "array<string>@ keys = e.getKeys(); int64 sum = 0; for (uint i = 0; i < keys.length(); ++i) sum += int64(e[keys[i]]);"
         "return \"\" + d.getSize() + \" \" + keys.length() + \" \" + sum + d.exists(\"k3\") + d.exists(\"k5099\")"
         " + int(d[\"k4\"]) + e.exists(\"k5000\");",
         "3433 3333 8331667falsetrue4false"},
        {"dictionary outer; dictionary inner = {{\"deep\", \"value\"}}; outer[\"in\"] = inner;"
         "dictionary@ back = cast<dictionary>(outer[\"in\"]); return string(back[\"deep\"]);",
         "value"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(c.code), c.expected) << c.code;
    EXPECT_TRUE(host.Execute("dictionary d; d[\"missing\"];")) << AllMessages(log);
    // Reading a key that is not there from a const dictionary is the script's exception.
    EXPECT_FALSE(host.Execute("const dictionary d; int x = int(d[\"missing\"]);"));
}

TEST_F(ScriptDictionary, KeysAreCountedWhileTheyLive)
{
    EXPECT_EQ(host.GetHeapMemoryUsed(), 0);
    ASSERT_TRUE(host.Execute("for (int i = 0; i < 1000; i++) kept.set(\"k\" + i, i);"));
    const std::int64_t thousand = host.GetHeapMemoryUsed();
    EXPECT_GE(thousand, 1000 * 64);
    // Set again, a key costs nothing more; long keys cost their length.
    ASSERT_TRUE(host.Execute("for (int i = 0; i < 1000; i++) kept[\"k\" + i] = i * 2;"));
    EXPECT_EQ(host.GetHeapMemoryUsed(), thousand);
    ASSERT_TRUE(host.Execute("kept.set(\"a key far longer than what a string keeps inside itself, \" + 1000, 1);"));
    EXPECT_GT(host.GetHeapMemoryUsed() - thousand, thousand / 1000 + 64);

    ASSERT_TRUE(host.Execute("for (int i = 0; i < 1000; i += 2) kept.delete(\"k\" + i);"));
    EXPECT_LT(host.GetHeapMemoryUsed(), thousand * 6 / 10);
    // A copy counts; a copy let go and collected does not any more.
    const std::int64_t before = host.GetHeapMemoryUsed();
    ASSERT_TRUE(host.Execute("dictionary copy; copy = kept; dictionary listed = {{\"a\", 1}, {\"b\", 2}};"));
    EXPECT_GT(host.GetHeapMemoryUsed(), before * 19 / 10);
    host.CollectAllGarbage();
    EXPECT_EQ(host.GetHeapMemoryUsed(), before);
    ASSERT_TRUE(host.Execute("kept.deleteAll();"));
    EXPECT_EQ(host.GetHeapMemoryUsed(), 0);
}

// The collector follows only the values that hold objects; every way a script stores one keeps a
// cycle through a dictionary collectable, and numbers set over it never hide it.
TEST(ScriptDictionaryGarbage, CyclesThroughADictionaryAreCollected)
{
    const char* const cases[] = {
        "n.d[\"self\"] = @n;",
        "n.d.set(\"self\", @n);",
        "n.d[\"self\"] = @n; for (int i = 0; i < 20; i++) n.d[\"k\" + i] = i;",
        "n.d[\"a\"] = 1; n.d[\"b\"] = 2; n.d[\"self\"] = n.d[\"a\"]; n.d[\"self\"] = @n;",
        "dictionary listed = {{\"self\", @n}, {\"x\", 1}}; n.d = listed;",
        "n.d[\"self\"] = @n; n.d[\"self\"] = 3; n.d.set(\"again\", @n);",
        "dictionary inner; inner[\"back\"] = @n; n.d[\"inner\"] = @inner;",
        "n.d[\"self\"] = @n; n.d.deleteAll(); n.d.set(\"other\", @n);",
    };
    for (const char* code : cases) {
        CMemMessageLog log;
        CASEngine host;
        host.SetMessageLog(&log);
        ASSERT_TRUE(host.Setup());
        ASSERT_TRUE(host.AddScriptSection("cycles.cxx",
                                          "int made = 0; int gone = 0;\n"
                                          "class Node { dictionary d; Node() { made++; } ~Node() { gone++; } }\n"
                                          "dictionary numbers;\n"));
        ASSERT_TRUE(host.Build()) << AllMessages(log);
        // A large dictionary of numbers and strings beside the cycles.
        ASSERT_TRUE(host.Execute("for (int i = 0; i < 2000; i++) { numbers[\"n\" + i] = i; numbers.set(\"s\" + i, \"t\"); }"));
        const std::string make = std::string("for (int i = 0; i < 3; i++) { Node n; ") + code + " }";
        ASSERT_TRUE(host.Execute(make.c_str())) << code << "\n" << AllMessages(log);
        host.CollectAllGarbage();
        int made = 0;
        int gone = 0;
        ASSERT_TRUE(host.Evaluate("return made;", &made, AngelScript::asTYPEID_INT32));
        ASSERT_TRUE(host.Evaluate("return gone;", &gone, AngelScript::asTYPEID_INT32));
        EXPECT_EQ(made, 3) << code;
        EXPECT_EQ(gone, made) << code;
    }
}

// A collection stopped from another thread (the audio thread wanting its script back) ends after
// the step under way; the next one collects what it left.
TEST(ScriptDictionaryGarbage, AStoppedCollectionEndsAfterItsStep)
{
    CMemMessageLog log;
    CASEngine host;
    host.SetMessageLog(&log);
    ASSERT_TRUE(host.Setup());
    ASSERT_TRUE(host.AddScriptSection("stopped.cxx", "int gone = 0;\n"
                                                     "class Node { dictionary d; ~Node() { gone++; } }\n"));
    ASSERT_TRUE(host.Build()) << AllMessages(log);
    ASSERT_TRUE(host.Execute("for (int i = 0; i < 50; i++) { Node n; n.d[\"self\"] = @n; }"));
    int gone = -1;
    host.StopGarbageCollection();
    host.CollectGarbageFor(TestSupport::kHangLimit);
    ASSERT_TRUE(host.Evaluate("return gone;", &gone, AngelScript::asTYPEID_INT32));
    EXPECT_EQ(gone, 0);
    EXPECT_TRUE(host.HasGarbageCandidates());
    host.CollectGarbageFor(TestSupport::kHangLimit);
    ASSERT_TRUE(host.Evaluate("return gone;", &gone, AngelScript::asTYPEID_INT32));
    EXPECT_EQ(gone, 50);
}
