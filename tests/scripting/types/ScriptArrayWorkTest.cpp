// The host's array<T> functions that work in chunks give what the library add-on's give, for
// every kind of element and for arrays of many chunks; an element's opEquals that raises ends a
// search with its exception.

#include "scripting/engine/ASEngine.h"

#include "AddOnArrayOutput.h"
#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using Corvel::AngelScriptEngine::CASEngine;
using Corvel::CoreUtilities::CMemMessageLog;
using TestSupport::AllMessages;

namespace {

// Items are equal by key (opEquals), Ranks by opCmp only; digest() sums up an array so that an
// element out of place, missing or added shows. fill() numbers an array of ints from 0.
constexpr const char* kArrayWorkPrelude = R"(
class Item {
    int key;
    Item() { key = -1; }
    Item(int k) { key = k; }
    bool opEquals(const Item &in other) const { return key == other.key; }
}
class Rank {
    int key;
    Rank() { key = 0; }
    Rank(int k) { key = k; }
    int opCmp(const Rank &in other) const { return key - other.key; }
}
class Plain { int key; }
enum Shade { Dark = -5, Mid = 0, Light = 3 }
string digest(const array<int> &in a) { int64 h = 7; for (uint i = 0; i < a.length(); ++i) h = h * 31 + a[i]; return a.length() + ":" + h + " "; }
string digest(const array<double> &in a) { double h = 7; for (uint i = 0; i < a.length(); ++i) h = h * 0.5 + a[i]; return a.length() + ":" + h + " "; }
string digest(const array<string> &in a) {
    int64 h = 7;
    for (uint i = 0; i < a.length(); ++i) { h = h * 31 + a[i].length(); if (a[i].length() > 0) h = h * 31 + a[i][0]; }
    return a.length() + ":" + h + " ";
}
string digest(const array<Item@> &in a) { int64 h = 7; for (uint i = 0; i < a.length(); ++i) h = h * 31 + (a[i] is null ? -9 : a[i].key); return a.length() + ":" + h + " "; }
string digest(const array<Item> &in a) { int64 h = 7; for (uint i = 0; i < a.length(); ++i) h = h * 31 + a[i].key; return a.length() + ":" + h + " "; }
void fill(array<int> &inout a) { for (uint i = 0; i < a.length(); ++i) a[i] = int(i); }
array<Item@> items(uint count) { array<Item@> a(count); for (uint i = 0; i < count; i += 3) @a[i] = Item(int(i)); return a; }
array<string> words(uint count) { array<string> a(count); for (uint i = 0; i < count; ++i) a[i] = "" + (i % 97); return a; }
)";

constexpr std::chrono::nanoseconds kWorkHangLimit = std::chrono::seconds(120);

// A host with the prelude built.
struct SArrayHost {
    explicit SArrayHost(const std::string& more = {})
    {
        host.SetMessageLog(&log);
        EXPECT_TRUE(host.Setup());
        EXPECT_TRUE(host.AddScriptSection("arrays.cxx", (kArrayWorkPrelude + more).c_str()));
        EXPECT_TRUE(host.Build()) << AllMessages(log);
        host.SetRunTimeLimit(kWorkHangLimit);
    }
    bool Run(const std::string& body)
    {
        log.Clear();
        return host.Execute(body.c_str());
    }

    CMemMessageLog log;
    CASEngine host;
};

} // namespace

TEST(ScriptArrayWork, ResultsEqualTheAddOnsForEveryElementKind)
{
    // Numbers past 16384 and objects past 1024 take more than one chunk.
    const char* const bodies[] = {
        // The factories, with and without a value, and lists.
        "array<int> a(40000); array<int> b(40000, 7); array<string> c(3000); array<string> d(3000, \"xy\");"
        "array<Item@> e(3000); array<Item> f(2500, Item(4)); array<double> g(20000, 0.5); array<int8> h(70000, 3);"
        "print(digest(a) + digest(b) + digest(c) + digest(d) + digest(e) + digest(f) + digest(g) + h[69999]);",
        "array<int> a = {1, -2, 3}; array<string> b = {\"a\", \"bc\", \"\"}; Item x(8); array<Item@> c = {x, null, Item(3)};"
        "array<Item> d = {Item(5), x}; array<array<int>> e = {{1, 2}, {}, {3}}; array<double> f = {0.25, -1};"
        "x.key = 9; print(digest(a) + digest(b) + digest(c) + digest(d) + e[0][1] + e[1].length() + digest(f));",
        // Growing and shrinking.
        "array<int> a(10); a.resize(40000); fill(a); a.resize(30000); a.resize(35000); array<string> s(5);"
        "s.resize(3000); s[2999] = \"z\"; s.resize(2000); s.resize(2500); array<Item@> h = items(3000); h.resize(1501);"
        "h.resize(1600); array<Item> v(3); v.resize(2200); v[2100].key = 6; v.resize(2150); v.resize(0);"
        "print(digest(a) + digest(s) + digest(h) + digest(v));",
        // Copies: over a shorter array, a longer one, the array itself.
        "array<int> a(40000); fill(a); array<int> b(5); b = a; array<int> c(50000, 3); c = a; a = a;"
        "array<string> s = words(3000); array<string> t(10, \"q\"); t = s; array<string> u(4000); u = s;"
        "array<Item@> h = items(2000); array<Item@> k(3000); k = h; array<Item> v(5); array<Item> w(1500, Item(2)); v = w;"
        "print(digest(b) + digest(c) + digest(t) + digest(u) + digest(k) + digest(v) + (k[3] is h[3]));",
        // Arrays inserted: at the start, in the middle, at the end, an array into itself.
        "array<int> a(30000); fill(a); array<int> b(20000, 5); a.insertAt(5, b); a.insertAt(a.length(), b);"
        "a.insertAt(17, a); array<string> s = words(1500); array<string> t(1200, \"w\"); s.insertAt(0, t);"
        "s.insertAt(700, s); array<Item@> h = items(1100); h.insertAt(1050, h); array<Item@> k; k.insertAt(0, h);"
        "array<int> e; a.insertAt(3, e); print(digest(a) + digest(s) + digest(h) + digest(k));",
        // Single elements in and out, ranges out.
        "array<int> a(40000); fill(a); a.insertAt(3, 99); a.insertLast(5); a.removeAt(10); a.removeLast();"
        "a.removeRange(100, 20000); a.removeRange(a.length() - 5, 100); a.removeRange(4, 0);"
        "array<string> s = words(3000); s.removeRange(1, 2500); s.insertAt(1, \"x\"); s.removeRange(s.length(), 3);"
        "array<Item@> h = items(3000); h.removeRange(0, 1); h.removeRange(100, 2000); h.insertLast(null); h.reserve(9000);"
        "print(digest(a) + digest(s) + digest(h));",
        // Single elements into arrays past a chunk, one of their own among them.
        "array<int> a(40000); fill(a); a.insertAt(0, a[7]); a.insertAt(20000, a[39000]); a.insertAt(a.length(), 4);"
        "for (int i = 0; i < 40; ++i) a.insertAt(1, i); array<string> s = words(10000); s.insertAt(2, s[9999]);"
        "s.insertAt(0, \"y\"); array<Item@> h = items(9000); h.insertAt(1, h[8997]); h.insertAt(0, null);"
        "array<Item> v(9000); v.insertAt(3, Item(6)); print(digest(a) + digest(s) + digest(h) + digest(v));",
        // Reversed, of each width and of odd and even lengths.
        "array<int8> a = {1, 2, 3}; array<int16> b = {1, 2}; array<int> c(40001); fill(c); array<int64> d = {5, 6, 7, 8};"
        "array<double> e = {0.5, 1.5, 2.5}; array<string> s = words(3001); array<Item@> h = items(2000); array<bool> f = {true, false};"
        "a.reverse(); b.reverse(); c.reverse(); d.reverse(); e.reverse(); s.reverse(); h.reverse(); f.reverse();"
        "print(\"\" + a[0] + b[0] + d[0] + f[0] + digest(c) + digest(e) + digest(s) + digest(h));",
        // Searches by value: numbers of each kind (NaN equal to nothing, -0 to 0), from places past the end.
        "array<int> a(40000); fill(a); array<uint8> b = {200, 7, 200}; array<int64> c = {-1, 9223372036854775806, 5};"
        "float nan = fpFromIEEE(uint(0x7fc00000)); array<float> d = {1, nan, -0.0f, 2}; array<bool> e = {false, true};"
        "array<Shade> f = {Dark, Light, Mid}; array<double> g(30000, 1.5); g[29999] = 2.5;"
        "print(\"\" + a.find(39999) + a.find(-3) + a.find(20000, 20000) + a.find(20001, 20000) + a.find(50000, 1)"
        " + b.find(1, 200) + c.find(5) + d.find(nan) + d.find(0) + e.find(true) + f.find(Mid)"
        " + g.find(2.5) + g.find(29999, 1.5));",
        // Searches of objects: strings, opEquals, opCmp, handles with nulls; by reference.
        "array<string> s = words(3000); s[2500] = \"needle\"; array<Item@> h = items(3000); Item x(2997); Item@ n = null;"
        "array<Item> v(2000); v[1999].key = 77; array<Rank> r(1500); r[1400].key = 5; @h[5] = x;"
        "print(\"\" + s.find(\"needle\") + s.find(2501, \"needle\") + h.find(x) + h.find(6, x) + h.find(n) + h.find(1, n)"
        " + v.find(Item(77)) + r.find(Rank(5)) + h.findByRef(x) + h.findByRef(6, x) + v.findByRef(v[1999])"
        " + s.findByRef(s[7]) + s.findByRef(8, s[7]));",
        // Whole arrays compared.
        "array<int> a(40000); fill(a); array<int> b = a; array<int> c = a; c[39999] = 0; array<int> d(39999);"
        "float nan = fpFromIEEE(uint(0x7fc00000)); array<float> e = {nan}; array<float> f = {0.0f}; array<float> g = {-0.0f};"
        "array<string> s = words(3000); array<string> t = s; array<Item@> h = items(1500); array<Item@> k = h;"
        "array<Item> v(1200); array<Item> w(1200); w[1100].key = 3;"
        "print(\"\" + (a == b) + (a == c) + (a == d) + (e == e) + (f == g) + (s == t) + (h == k) + (v == w) + (v == v));",
        // The add-on's exceptions.
        "array<int> a(3); a.insertAt(4, 1);",
        "array<int> a(3); array<int> b(2); a.insertAt(5, b);",
        "array<string> a(3); a.removeRange(4, 1);",
        "array<int> a(3); a.removeAt(3);",
        "array<int> a(uint(-1));",
        "array<Plain> a(3); Plain p; a.find(p);",
    };
    SArrayHost arrays;
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        const std::string expected = AddOnArrayTesting::AddOnOutput(kArrayWorkPrelude, body);
        ASSERT_EQ(expected.rfind("build failed", 0), std::string::npos) << expected;
        const bool throws = expected.rfind("exception ", 0) == 0;
        EXPECT_EQ(arrays.Run(body), !throws) << AllMessages(arrays.log);
        EXPECT_NE(AllMessages(arrays.log).find(throws ? expected.substr(10) : expected), std::string::npos)
            << "add-on: " << expected << "\nours: " << AllMessages(arrays.log);
    }
}

// The add-on let an exception of opEquals or opCmp pass as "not equal" and searched on.
TEST(ScriptArrayWork, AnExceptionOfAnElementsComparisonEndsTheSearchAndReachesTheScript)
{
    SArrayHost arrays("int compared = 0;"
                      "class Raising { int key; bool opEquals(const Raising &in o) const {"
                      " ++compared; if (key == 3) throw(\"three\"); return key == o.key; } }");
    struct SRaisingSearch {
        const char* search;
        const char* caught; // with the comparisons made: elements 0 to 3 (1 to 3), none after
    };
    const SRaisingSearch searches[] = {
        {"a.find(wanted)", "caught three after 4\n"},
        {"a.find(1, wanted)", "caught three after 3\n"},
        {"(a == b ? 1 : 0)", "caught three after 4\n"},
    };
    for (const SRaisingSearch& s : searches) {
        SCOPED_TRACE(s.search);
        EXPECT_TRUE(arrays.Run(std::string("array<Raising> a(50); array<Raising> b(50); Raising wanted; wanted.key = 40;"
                                           "for (int i = 0; i < 50; ++i) { a[i].key = i; b[i].key = i; } compared = 0;"
                                           "try { print(\"found \" + ") +
                               s.search + "); } catch { print(\"caught \" + getExceptionInfo() + \" after \" + compared); }"))
            << AllMessages(arrays.log);
        EXPECT_NE(AllMessages(arrays.log).find(s.caught), std::string::npos) << AllMessages(arrays.log);
    }
}

// The add-on compares 64-bit elements by their low 32 bits (as it sorts them); ours by their whole
// value.
TEST(ScriptArrayWork, SixtyFourBitNumbersAreFoundAndComparedByTheirWholeValue)
{
    SArrayHost arrays;
    EXPECT_TRUE(arrays.Run("array<int64> a = {-1, 9223372036854775807, 4294967296, 0}; array<uint64> b = {4294967296};"
                           "array<uint64> c = {0}; array<double> d = {1e300, 2.5};"
                           "print(\"at \" + a.find(9223372036854775807) + a.find(0) + a.find(1, 4294967296)"
                           " + d.find(2.5) + (b == c ? \" same\" : \" differ\"));"))
        << AllMessages(arrays.log);
    EXPECT_NE(AllMessages(arrays.log).find("at 1321 differ\n"), std::string::npos) << AllMessages(arrays.log);
}
