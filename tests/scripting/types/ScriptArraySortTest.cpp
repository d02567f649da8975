// The host's array<T> sorts: the same results as the AngelScript add-on's own sort (run here in a
// plain engine with the add-on's array) for every kind of element, in time n log n, stopped with
// the script by its time limit without losing an element.

#include "scripting/engine/ASEngine.h"
#include "scripting/memory/ScriptMemory.h"

#include "AddOnArrayOutput.h"
#include "support/HangLimit.h"
#include "support/HeapCalls.h"
#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <angelscript.h>
#include <angelscript/scriptarray.h>
#include <angelscript/scriptstdstring.h>

#include <chrono>
#include <memory>
#include <string>

using namespace AngelScript;
using Corvel::AngelScriptEngine::CASEngine;
using Corvel::CoreUtilities::CMemMessageLog;
using TestSupport::AllMessages;

namespace {

// Items compare by key only; id tells equal ones apart. show() writes an array's elements.
constexpr const char* kSortPrelude = R"(
class Item {
    int key; int id;
    Item() {}
    Item(int k, int i) { key = k; id = i; }
    int opCmp(const Item &in other) const { return key - other.key; }
}
enum Shade { Dark = -5, Mid = 0, Light = 3 }
int next(int seed) { return (seed * 1103515245 + 12345) & 0x7fffffff; }
array<Item@> items(int count, int keys) {
    array<Item@> a(count); int seed = 7;
    for (int i = 0; i < count; ++i) { seed = next(seed); @a[i] = Item((seed >> 8) % keys, i); }
    return a;
}
string show(const array<Item@> &in a) {
    string s; for (uint i = 0; i < a.length(); ++i) s += (a[i] is null ? "null" : "" + a[i].id) + ",";
    return s;
}
string showBits(const array<float> &in a) { string s; for (uint i = 0; i < a.length(); ++i) s += "" + fpToIEEE(a[i]) + ","; return s; }
string showBits(const array<double> &in a) { string s; for (uint i = 0; i < a.length(); ++i) s += "" + fpToIEEE(a[i]) + ","; return s; }
)";

// What the add-on's array prints for body.
std::string AddOnOutput(const std::string& body)
{
    return AddOnArrayTesting::AddOnOutput(kSortPrelude, body);
}

// A host with the prelude built and its log.
struct SSortHost {
    explicit SSortHost(const std::string& globals = {})
    {
        host.SetMessageLog(&log);
        EXPECT_TRUE(host.Setup());
        EXPECT_TRUE(host.AddScriptSection("sort.cxx", (kSortPrelude + globals).c_str()));
        EXPECT_TRUE(host.Build()) << AllMessages(log);
    }
    bool Run(const std::string& body, std::chrono::nanoseconds limit)
    {
        log.Clear();
        host.SetRunTimeLimit(limit);
        return host.Execute(body.c_str());
    }
    std::string Messages() const { return AllMessages(log); }
    // body finishes within a limit that only stops a hang, having printed line.
    void ExpectPrints(const std::string& body, const std::string& line);

    CMemMessageLog log;
    CASEngine host;
};

constexpr std::chrono::nanoseconds kGenerous = TestSupport::kHangLimit;

void SSortHost::ExpectPrints(const std::string& body, const std::string& line)
{
    EXPECT_TRUE(Run(body, kGenerous)) << Messages();
    EXPECT_NE(Messages().find(line), std::string::npos) << Messages();
}

} // namespace

TEST(ScriptArraySort, ResultsEqualTheAddOnsForEveryElementType)
{
    // Each body prints its sorted arrays; the add-on's output is what ours must print.
    const char* const bodies[] = {
        // Numbers of each width, with duplicates and extremes; ranges; runs longer than a merge run.
        "array<int> a = {5, -3, 9, 0, -3, 7, 2, 2, 100, -100}; array<int> b = a, c = a, d = a;"
        "a.sortAsc(); b.sortDesc(); c.sortAsc(2, 5); d.sortDesc(1, 8); c.sortAsc(9, 1); c.sortAsc(3, 0);"
        "string s; for (uint i = 0; i < a.length(); ++i) s += \"\" + a[i] + \" \" + b[i] + \" \" + c[i] + \" \" + d[i] + \",\";"
        "print(s);",
        "array<int8> a = {127, -128, 0, -1, 1, 127}; array<uint8> b = {255, 0, 1, 254, 0};"
        "array<int16> c = {-32768, 32767, 5, 5, -5}; array<uint16> d = {65535, 0, 9, 9};"
        "array<uint> g = {4294967295, 0, 7}; a.sortAsc(); b.sortDesc(); c.sortAsc(); d.sortDesc(); g.sortDesc();"
        "string s; for (uint i = 0; i < a.length(); ++i) s += \"\" + a[i] + \",\"; for (uint i = 0; i < b.length(); ++i) s += \"\" + b[i] + \",\";"
        "for (uint i = 0; i < c.length(); ++i) s += \"\" + c[i] + \",\"; for (uint i = 0; i < d.length(); ++i) s += \"\" + d[i] + \",\";"
        "for (uint i = 0; i < g.length(); ++i) s += \"\" + g[i] + \",\"; print(s);",
        "array<int> a(1000); int seed = 3; for (int i = 0; i < 1000; ++i) { seed = next(seed); a[i] = (seed >> 8) % 50 - 25; }"
        "array<int> b = a; a.sortAsc(); b.sortDesc(100, 800); string s;"
        "for (uint i = 0; i < a.length(); ++i) s += \"\" + a[i] + \" \" + b[i] + \",\"; print(s);",
        "array<bool> a = {true, false, true, false, false, true}; array<bool> b = a; a.sortAsc(); b.sortDesc();"
        "string s; for (uint i = 0; i < a.length(); ++i) s += (a[i] ? \"t\" : \"f\") + (b[i] ? \"t\" : \"f\"); print(s);",
        "array<Shade> a = {Light, Dark, Mid, Light, Dark}; a.sortAsc(); string s;"
        "for (uint i = 0; i < a.length(); ++i) s += \"\" + int(a[i]) + \",\"; print(s);",
        // NaNs stay where they are and split the sort; -0 and 0 are equal and keep their order.
        "float nan = fpFromIEEE(uint(0x7fc00000)); float neg = fpFromIEEE(uint(0x80000000));"
        "array<float> a = {3, nan, 1, neg, 0, neg, 2, -1, nan, 5, -7}; array<float> b = a, c = a;"
        "a.sortAsc(); b.sortDesc(); c.sortAsc(2, 6); print(showBits(a) + showBits(b) + showBits(c));",
        "double nan = fpFromIEEE(uint64(0x7ff8000000000000)); double neg = fpFromIEEE(uint64(0x8000000000000000));"
        "array<double> a = {nan, 2.5, neg, 0, -2.5, 0, neg, 1e300, -1e-300}; array<double> b = a;"
        "a.sortAsc(); b.sortDesc(); print(showBits(a) + showBits(b));",
        // Objects: strings through their native opCmp, script classes through theirs.
        "array<string> a = {\"pear\", \"apple\", \"\", \"Zed\", \"apple\", \"b\", \"pea\", \"pearl\"};"
        "array<string> b = a, c = a; a.sortAsc(); b.sortDesc(); c.sortDesc(1, 5); string s;"
        "for (uint i = 0; i < a.length(); ++i) s += a[i] + \"/\" + b[i] + \"/\" + c[i] + \",\"; print(s);",
        "array<Item@> a = items(60, 4), b = items(60, 4), c = items(60, 5); a.sortAsc(); b.sortDesc(); c.sortAsc(10, 40);"
        "print(show(a) + \"|\" + show(b) + \"|\" + show(c));",
        "array<Item@> a = items(20, 6); @a[7] = null; array<Item@> b = a; a.sortAsc(); b.sortDesc();"
        "print(show(a) + \"|\" + show(b));",
        "array<Item> a = {Item(3, 0), Item(1, 1), Item(3, 2), Item(0, 3), Item(1, 4)}; a.sortDesc(); string s;"
        "for (uint i = 0; i < a.length(); ++i) s += \"\" + a[i].id + \",\"; print(s);",
        // A script's comparison: ranges (a count past the end means to the end). (The add-on's own
        // sort by a comparison does not always keep elements it finds equal in order, so stability
        // is checked on its own below; it lets a comparison's exception pass, see below.)
        "array<int> a = {5, 4, 3, 2, 1};"
        "a.sort(function(x, y) { return x < y; }, 4); a.sort(function(x, y) { return x < y; }, 7, 1);"
        "print(\"\" + a[0] + a[1] + a[2] + a[3] + a[4]);",
        "array<int> a = {5, 4, 3}; a.sort(function(x, y) { return x < y; }, 3);",
        "array<int> a; a.sort(function(x, y) { return x < y; });",
        // Errors: the same exception as the add-on's.
        "array<int> a = {1, 2, 3}; a.sortAsc(2, 2);",
        "array<string> a = {\"a\"}; a.sortDesc(1, 1);",
        "array<array<int>> a(3); a.sortAsc();",
    };
    SSortHost sort;
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        const std::string expected = AddOnOutput(body);
        ASSERT_EQ(expected.rfind("build failed", 0), std::string::npos) << expected;
        const bool throws = expected.rfind("exception ", 0) == 0;
        EXPECT_EQ(sort.Run(body, kGenerous), !throws) << sort.Messages();
        EXPECT_NE(sort.Messages().find(throws ? expected.substr(10) : expected), std::string::npos)
            << "add-on: " << expected << "\nours: " << sort.Messages();
    }
}

TEST(ScriptArraySort, LargeReversedArraysSortWithinALimit)
{
    SSortHost sort;
    sort.ExpectPrints("array<int> a(1000000); for (uint i = 0; i < a.length(); ++i) a[i] = -int(i);"
                      "a.sortAsc(); uint bad = 0; for (uint i = 0; i < a.length(); ++i) if (a[i] != int(i) - 999999) ++bad;"
                      "a.sortDesc(); for (uint i = 0; i < a.length(); ++i) if (a[i] != -int(i)) ++bad;"
                      "print(\"misplaced \" + bad);",
                      "misplaced 0");
    sort.ExpectPrints("array<string> a(100000); for (uint i = 0; i < a.length(); ++i) a[i] = \"\" + (200000 - i);"
                      "a.sortAsc(); uint bad = 0; for (uint i = 0; i < a.length(); ++i) if (a[i] != \"\" + (100001 + i)) ++bad;"
                      "print(\"misplaced \" + bad);",
                      "misplaced 0");
}

// A sort that cannot finish in the limit stops the script there, part done, every element kept.
TEST(ScriptArraySort, SortPastTheTimeLimitStopsTheScript)
{
    struct SStopCase {
        const char* fill; // into the global `numbers`, `words` or `objects`
        const char* sort;
        const char* check; // prints "kept" when no element was lost and the sort stopped part way
    };
    const SStopCase cases[] = {
        {"numbers.resize(4000000); for (uint i = 0; i < numbers.length(); ++i) numbers[i] = int(4000000 - i);",
         "numbers.sortAsc();",
         "int64 sum = 0; bool sorted = true; for (uint i = 0; i < numbers.length(); ++i) { sum += numbers[i];"
         " if (i > 0 && numbers[i - 1] > numbers[i]) sorted = false; } if (sum == int64(4000000) * 4000001 / 2 && !sorted) print(\"kept\");"},
        {"words.resize(400000); for (uint i = 0; i < words.length(); ++i) words[i] = \"\" + (1000000 - i);",
         "words.sortAsc();",
         "uint chars = 0; bool sorted = true; for (uint i = 0; i < words.length(); ++i) { chars += words[i].length();"
         " if (i > 0 && words[i - 1] > words[i]) sorted = false; } if (chars == 2400001 && !sorted) print(\"kept\");"},
        {"numbers.resize(200000); for (uint i = 0; i < numbers.length(); ++i) numbers[i] = int(200000 - i);",
         "numbers.sort(function(a, b) { return a < b; });",
         "int64 sum = 0; bool sorted = true; for (uint i = 0; i < numbers.length(); ++i) { sum += numbers[i];"
         " if (i > 0 && numbers[i - 1] > numbers[i]) sorted = false; } if (sum == int64(200000) * 200001 / 2 && !sorted) print(\"kept\");"},
        {"objects = items(200000, 1000);", "objects.sortDesc(); objects.sortAsc();",
         "bool full = true; for (uint i = 0; i < objects.length(); ++i) if (objects[i] is null) full = false;"
         " if (full && objects.length() == 200000) print(\"kept\");"},
    };
    for (const SStopCase& c : cases) {
        SCOPED_TRACE(c.sort);
        SSortHost sort("array<int> numbers; array<string> words; array<Item@> objects;");
        ASSERT_TRUE(sort.Run(c.fill, kGenerous)) << sort.Messages();
        EXPECT_FALSE(sort.Run(std::string(c.sort) + "print(\"sorted\");", std::chrono::milliseconds(1)));
        EXPECT_NE(sort.Messages().find("script timed out"), std::string::npos) << sort.Messages();
        EXPECT_EQ(sort.Messages().find("sorted"), std::string::npos) << sort.Messages();
        ASSERT_TRUE(sort.Run(c.check, kGenerous)) << sort.Messages();
        EXPECT_NE(sort.Messages().find("kept"), std::string::npos) << sort.Messages();
    }
}

// A comparison or opCmp that raises an exception stops the sort, and the script gets the exception
// with its text, to catch it or to stop; the array holds every element it held.
TEST(ScriptArraySort, AComparisonsExceptionReachesTheScript)
{
    struct SRaiseCase {
        const char* sort;
        const char* caught;
    };
    const SRaiseCase cases[] = {
        {"a.sort(function(x, y) { array<int> none; return none[x] < y; });", "Index out of bounds"},
        {"a.sort(function(x, y) { if (x == 40) throw(\"no forty\"); return x < y; }, 10, 80);", "no forty"},
        {"b.sort(function(x, y) { int zero = 0; return x.key / zero < y.key; });", "Divide by zero"},
        {"c.sortAsc();", "Null pointer access"},
        {"c.sortDesc(5, 50);", "Null pointer access"},
    };
    // keeps() tells whether the arrays hold what reset() put there, in any order.
    SSortHost sort("array<int> a(100); array<Item@> b = items(100, 9); array<Crank> c(100);"
                   "class Crank { Item@ none; int v; int opCmp(const Crank &in o) const {"
                   " return v == 20 ? none.key : v - o.v; } }"
                   "void reset() { for (uint i = 0; i < 100; ++i) { a[i] = 99 - int(i); c[i].v = int(i); } }"
                   "int keeps() { int64 sum = 0; for (uint i = 0; i < 100; ++i) sum += a[i] + b[i].id + c[i].v;"
                   " return sum == 3 * 4950 ? 1 : 0; }");
    for (const SRaiseCase& c : cases) {
        SCOPED_TRACE(c.sort);
        sort.ExpectPrints(std::string("reset(); try { ") + c.sort + " print(\"sorted\"); } catch {"
                              " print(\"caught \" + getExceptionInfo() + \" \" + keeps()); }",
                          std::string("caught ") + c.caught + " 1\n");
        EXPECT_FALSE(sort.Run(std::string("reset(); ") + c.sort + " print(\"sorted\");", kGenerous));
        EXPECT_NE(sort.Messages().find(std::string("Exception: ") + c.caught), std::string::npos) << sort.Messages();
        EXPECT_EQ(sort.Messages().find("sorted"), std::string::npos) << sort.Messages();
    }
}

// The add-on orders 64-bit elements by their low 32 bits; ours by their whole value.
TEST(ScriptArraySort, SixtyFourBitNumbersSortByTheirWholeValue)
{
    SSortHost sort;
    sort.ExpectPrints("array<int64> e = {9223372036854775807, -9223372036854775807 - 1, 0, -2};"
                      "array<uint64> f = {18446744073709551615, 0, 1, 9223372036854775808}; e.sortAsc(); f.sortDesc();"
                      "string s; for (uint i = 0; i < 4; ++i) s += \"\" + e[i] + \" \" + f[i] + \",\"; print(s);",
                      "-9223372036854775808 18446744073709551615,-2 9223372036854775808,0 1,9223372036854775807 0,");
}

// The add-on's sort of handles runs off the array when more than one is null.
TEST(ScriptArraySort, NullHandlesGoFirstAscendingAndLastDescending)
{
    SSortHost sort;
    sort.ExpectPrints("array<Item@> a = items(3000, 50); for (uint i = 0; i < a.length(); i += 3) @a[i] = null;"
                      "array<Item@> b = a; a.sortAsc(); b.sortDesc(); uint bad = 0;"
                      "for (uint i = 0; i < 1000; ++i) if (a[i] !is null || b[2999 - i] !is null) ++bad;"
                      "for (uint i = 1001; i < 3000; ++i) if (a[i - 1].key > a[i].key || b[i - 1001].key < b[i - 1000].key) ++bad;"
                      "print(\"misplaced \" + bad);",
                      "misplaced 0");
}

// A comparison or opCmp that grows or shrinks the array stops the sort with an exception, elements
// it held aside are not written to storage the array let go.
TEST(ScriptArraySort, ComparisonThatChangesTheArrayStopsTheSort)
{
    SSortHost sort("array<int> g(100); bool meddle = false; array<Meddler> m(100);"
                   "class Meddler { int v; int opCmp(const Meddler &in o) const {"
                   " if (meddle && v == 50) { meddle = false; m.resize(3); } return v - o.v; } }");
    for (const char* change : {"g.insertLast(1);", "g.resize(1);", "g.removeAt(0);", "meddle = true;"}) {
        SCOPED_TRACE(change);
        EXPECT_FALSE(sort.Run(std::string("for (uint i = 0; i < 100; ++i) g[i] = 100 - i;"
                                          "for (uint i = 0; i < 100; ++i) m[i].v = 100 - i;"
                                          "g.sort(function(a, b) { if (a == 50) ") +
                                  change + " return a < b; }); m.sortAsc(); print(\"sorted\");",
                              kGenerous));
        EXPECT_NE(sort.Messages().find("Array changed while sorting"), std::string::npos) << sort.Messages();
        EXPECT_TRUE(sort.Run("g.resize(100); m.resize(100);", kGenerous)) << sort.Messages();
    }
}

// Scripts see the same array<T> as with the add-on: every method, factory and behaviour with the
// same declaration, for elements of each kind.
TEST(ScriptArraySort, DeclarationsEqualTheAddOns)
{
    asIScriptEngine* addOn = asCreateScriptEngine();
    RegisterStdString(addOn);
    RegisterScriptArray(addOn, true);
    SSortHost sort;
    const auto declarations = [](asIScriptEngine* engine, const char* type) {
        asIScriptModule* module = engine->GetModule("decl", asGM_ALWAYS_CREATE);
        module->AddScriptSection("decl", "class Item { int opCmp(const Item &in) const { return 0; } }");
        std::string text = module->Build() >= 0 ? "" : "build failed";
        asITypeInfo* info = module->GetTypeInfoByDecl(type);
        if (!info)
            return text + "no type";
        text += std::to_string(info->GetFlags() & (asOBJ_GC | asOBJ_REF | asOBJ_TEMPLATE)) + "\n";
        const auto add = [&text](const asIScriptFunction* f, const char* kind) {
            text += std::string(kind) + f->GetDeclaration(true, true, true) + (f->IsExplicit() ? " explicit" : "") +
                    (f->IsReadOnly() ? " const" : "");
            for (asUINT n = 0; n < f->GetParamCount(); ++n) {
                int typeId = 0;
                asDWORD modifiers = 0;
                f->GetParam(n, &typeId, &modifiers);
                text += std::string(" ") + f->GetEngine()->GetTypeDeclaration(typeId, true) + "/" +
                        std::to_string(modifiers);
            }
            text += "\n";
        };
        for (asUINT n = 0; n < info->GetFactoryCount(); ++n)
            add(info->GetFactoryByIndex(n), "factory ");
        for (asUINT n = 0; n < info->GetMethodCount(); ++n)
            add(info->GetMethodByIndex(n), "method ");
        for (asUINT n = 0; n < info->GetBehaviourCount(); ++n) {
            asEBehaviours behaviour = asBEHAVE_CONSTRUCT;
            const asIScriptFunction* f = info->GetBehaviourByIndex(n, &behaviour);
            add(f, ("behaviour " + std::to_string(behaviour) + " ").c_str());
        }
        engine->DiscardModule("decl");
        return text;
    };
    for (const char* type : {"array<int>", "array<string>", "array<Item@>", "array<Item>", "array<array<int>@>"}) {
        SCOPED_TRACE(type);
        const std::string expected = declarations(addOn, type);
        EXPECT_EQ(declarations(sort.host.GetEngine(), type), expected);
        EXPECT_EQ(expected.find("no type"), std::string::npos) << expected;
    }
    addOn->ShutDownAndRelease();
}

// A script's comparison sorts stably: elements it finds equal keep their order.
TEST(ScriptArraySort, ComparisonSortsAreStable)
{
    SSortHost sort;
    sort.ExpectPrints("array<Item@> a = items(500, 7); @a[4] = null;"
                      "a.sort(function(x, y) { return y !is null && (x is null || x.key > y.key); });"
                      "array<Item> b(300); for (uint i = 0; i < 300; ++i) b[i] = a[i % 250 + 1];"
                      "b.sort(function(x, y) { return x.key < y.key; }, 20, 200);"
                      "array<int> n(1000); int seed = 5; for (uint i = 0; i < 1000; ++i) { seed = next(seed); n[i] = (seed >> 8) % 40; }"
                      "array<int> m = n; n.sort(function(x, y) { return x < y; }, 100, 800); m.sortAsc(100, 800);"
                      "array<string> s = {\"pear\", \"fig\", \"kiwi\", \"\", \"plum\", \"yam\", \"lime\"};"
                      "s.sort(function(x, y) { return x.length() > y.length(); });"
                      "uint bad = a[0] is null ? 0 : 1; for (uint i = 2; i < a.length(); ++i)"
                      " if (a[i - 1].key < a[i].key || (a[i - 1].key == a[i].key && a[i - 1].id > a[i].id)) ++bad;"
                      "for (uint i = 21; i < 220; ++i) if (b[i - 1].key > b[i].key || (b[i - 1].key == b[i].key && b[i - 1].id > b[i].id)) ++bad;"
                      "if (n != m) ++bad; string t; for (uint i = 0; i < s.length(); ++i) t += s[i] + \",\";"
                      "print(\"unstable \" + bad + \" \" + t);",
                      "unstable 0 pear,kiwi,plum,lime,fig,yam,,");
}

// On the audio thread the sorts' buffers come from the script's pool, never from the system; a
// buffer the budget has no room for stops the script with "Out of memory".
TEST(ScriptArraySort, SortsTakeTheirBuffersFromTheScriptsMemory)
{
    SSortHost sort("array<int> numbers(3000); array<string> words(300); array<Item@> objects = items(300, 9);");
    ASSERT_TRUE(sort.host.EnableRealTimeMemory(std::size_t{8} << 20, 256 << 10));
    std::unique_ptr<Corvel::AngelScriptEngine::IASScript> sorts(sort.host.CompileFunction(
        "for (uint i = 0; i < numbers.length(); ++i) numbers[i] = -int(i);"
        "for (uint i = 0; i < words.length(); ++i) words[i] = \"\" + (1000 - i);"
        "numbers.sortAsc(); numbers.sortDesc(0, 1000); words.sortAsc(); objects.sortDesc();"
        "numbers.sort(function(a, b) { return a < b; }); objects.sort(function(a, b) { return a.key < b.key; });"));
    ASSERT_TRUE(sorts);
    for (int run = 0; run < 3; ++run) {
        Corvel::AngelScriptEngine::CRealTimeMemoryScope memory(sort.host.GetRealTimeMemory());
        const long calls =
            TestSupport::CountAllHeapCallsIn([&] { EXPECT_TRUE(sorts->Execute(nullptr)) << sort.Messages(); });
        // The first run frees what the set-up left on the system heap.
        if (run > 0) {
            EXPECT_EQ(calls, 0) << run;
        }
    }
    EXPECT_FALSE(sort.host.RanOutOfRealTimeMemory());

    SSortHost full;
    EXPECT_FALSE(full.Run("array<int> a(50000000); a[0] = 1; a.sortAsc(); print(\"sorted\");", kGenerous));
    EXPECT_NE(full.Messages().find("Out of memory"), std::string::npos) << full.Messages();
    EXPECT_EQ(full.Messages().find("sorted"), std::string::npos) << full.Messages();
}
