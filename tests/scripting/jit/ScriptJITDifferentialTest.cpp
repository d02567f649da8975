// Compiled scripts against the interpreter on one engine host: generated programs and a table of
// corner cases run in each mode, and what a script can see afterwards (each call's result, the
// exceptions logged with text, line and function, every global) must be the same, bit for bit.

#include "ScriptJITGenerator.h"
#include "ScriptJITTranscript.h"

#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

using namespace ScriptJITTesting;
using Corvel::AngelScriptEngine::CASEngine;
using Corvel::AngelScriptEngine::IASScript;
using Corvel::CoreUtilities::CMemMessageLog;

namespace {

constexpr EScriptJITMode kOtherModes[] = {EScriptJITMode::Compiled, EScriptJITMode::HandBackEverything};

// Builds source on a fresh engine host made in mode, then runs "gr = run(gk++);" calls times;
// the transcript of the build, of every call and of the globals after each.
std::string RunInMode(EScriptJITMode mode, const std::string& source, int calls, bool* built = nullptr)
{
    CScopedJITMode scoped(mode);
    CMemMessageLog log;
    CASEngine host;
    host.SetMessageLog(&log);
    std::string text;
    if (!host.Setup()) {
        return "no engine\n" + TestSupport::AllMessages(log);
    }
    const std::string program = source + "\nint gk = 0;\nint gr = 0;\n";
    const bool ok = host.AddScriptSection("generated", program.c_str()) && host.Build();
    if (built)
        *built = ok;
    text += std::string("build: ") + (ok ? "ok" : "failed") + "\n" + TestSupport::AllMessages(log);
    if (!ok)
        return text;
    text += DumpGlobals(host.GetEngine(), host.GetModule());
    std::unique_ptr<IASScript> call(host.CompileFunction("gr = run(gk++);"));
    if (!call)
        return text + "the call does not compile\n" + TestSupport::AllMessages(log);
    for (int i = 0; i < calls; ++i) {
        log.Clear();
        const bool ran = call->Execute(&log);
        text += "call " + std::to_string(i) + (ran ? ": ran\n" : ": failed\n") + TestSupport::AllMessages(log);
        text += DumpGlobals(host.GetEngine(), host.GetModule());
    }
    return text;
}

void ExpectSameInEveryMode(const std::string& source, int calls, const std::string& what)
{
    bool built = false;
    const std::string reference = RunInMode(EScriptJITMode::Interpreter, source, calls, &built);
    EXPECT_TRUE(built) << what << "\n" << reference << "\n" << source;
    for (EScriptJITMode mode : kOtherModes) {
        const std::string other = RunInMode(mode, source, calls);
        EXPECT_TRUE(reference == other) << what << ", " << ModeName(mode) << ": " << FirstDifference(reference, other)
                                    << "\n--- script ---\n" << source;
    }
}

struct SCornerCase {
    const char* name;
    const char* source; // defines int run(int k), called with k = 0, 1, 2, ...
};

// Each case reaches one place where machine code and the virtual machine may part; the calls run
// with k = 0..3, so that a case both succeeds and raises its exception.
const SCornerCase kCornerCases[] = {
    {"IntegerDivision", "int g = 0;\nint run(int k) { int d = k - 1; g = 100 / d + 7 % (d + 1); return g; }"},
    {"OverflowingDivision", "int run(int k) { int m = -2147483647 - k; return m / -1; }"},
    {"OverflowingModulo", "int run(int k) { int m = -2147483647 - k; return m % -1; }"},
    {"Int64Division", "int64 g = 0;\nint run(int k) { int64 m = -9223372036854775807 - k; g = m / (k - 1); return int(g); }"},
    {"UnsignedDivision", "uint g = 7;\nint run(int k) { g = 4000000000 / uint(k) + g % uint(k + 1); return int(g); }"},
    {"Shifts", "int g = 0; uint u = 0;\nint run(int k) { int s = 29 + k * 2; g = (1 << s) + (-256 >> s);\n"
               "u = 0x80000000 >>> uint(s); return g ^ int(u) ^ (7 << (s - 40)); }"},
    {"Int64Shifts", "int64 g = 0;\nint run(int k) { int s = 60 + k * 2; g = (int64(3) << s) + (int64(-1) >> s); return int(g >> 32); }"},
    {"Overflow", "int g = 2147483647; int64 h = 9223372036854775807;\nint run(int k) { g += k; h += k; g *= 65537; return g; }"},
    {"DoubleToInt", "int g = 0; uint u = 0; int64 h = 0;\narray<double> v = {1e300, -1e300, 0.0, -2147483648.9};\n"
                    "int run(int k) { double d = k < 4 ? v[k] : 2.5; if (k == 2) d = sqrt(-1.0); g = int(d); u = uint(d); h = int64(d); return g; }"},
    {"NaNComparisons", "double n = 0;\nint run(int k) { if (k == 1) n = sqrt(-1.0); int r = 0; if (n < 1) r |= 1;\n"
                       "if (n >= 1) r |= 2; if (n == n) r |= 4; if (n != n) r |= 8; if (!(n > 0)) r |= 16; return r; }"},
    {"DoubleDivision", "double g = 1;\nint run(int k) { g = g / double(k - 1) + 5.0 % double(k); return int(g); }"},
    {"FloatRounding", "float f = 0.1f; double d = 0.1;\nint run(int k) { f = f * 3.0f + float(d); d = d * 3 + double(f); "
                      "return int(fpToIEEE(f)); }"},
    {"SmallIntegers", "int8 b = 100; uint8 ub = 200; int16 s = 30000; uint16 us = 60000;\n"
                      "int run(int k) { b += int8(k * 20); ub += uint8(k * 40); s += int16(k * 1000); us += uint16(k * 3000);\n"
                      "return int(b) + int(ub) + int(s) + int(us); }"},
    {"OutOfRange", "array<int> a = {1, 2, 3};\nint g = 0;\nint run(int k) { g++; a[k] = g; g++; return a[k - 1]; }"},
    {"ElementsOfEveryKind", "array<int8> b = {-1, 2, 3}; array<uint16> w = {60000, 2, 3}; array<float> f = {0.5f, 1.5f, 2.5f};\n"
                            "array<bool> t = {true, false, true}; array<string> s = {\"a\", \"bc\", \"def\"};\n"
                            "array<array<double>> m = {{1, 2}, {3}, {}}; class C { int v = 7; }\n"
                            "array<C@> h = {C(), null, C()}; array<double>@ n = array<double>(3); int g = 0;\n"
                            "int run(int k) { g = b[k] + int(w[k]) + int(f[k] * 2) + (t[k] ? 10 : 0) + int(s[k].length());\n"
                            "g += int(m[k].length()); if (h[k] !is null) g += h[k].v; if (k == 2) @n = null;\n"
                            "n[k - 1] = g; return g + int(n.length()); }"},
    {"NullHandle", "class C { int v = 3; C@ next; }\nC@ c = C();\nint g = 0;\n"
                   "int run(int k) { g = 1; if (k == 2) @c.next = null; else @c.next = C(); g = 2; return c.next.v + k; }"},
    {"Strings", "string s = \"ab\";\nint run(int k) { s += k; s = s.substr(1) + s.length(); if (s.length() > 30) s = s.substr(20);\n"
                "return s.findFirst(\"1\"); }"},
    {"NestedCalls", "int depth(int n) { return n <= 0 ? 1 : n * depth(n - 1) % 1000003; }\n"
                    "double mix(double x, int n) { return x * 0.5 + double(depth(n)); }\n"
                    "int g = 0;\nint run(int k) { g += int(mix(double(k) * 1.25, k + 5)); return depth(k * 3) / (2 - k); }"},
    {"LoopsAndSwitch", "int g = 0;\nint run(int k) { for (int i = 0; i < 10; i++) { switch ((i + k) % 4) { case 0: g += i; break;\n"
                       "case 1: g ^= i << k; break; case 2: { int j = i; while (j-- > 0) g--; } break; default: g = g * 3 + 1; } }\n"
                       "return g; }"},
    {"Recursion", "int down(int n) { return n == 0 ? 0 : 1 + down(n - 1); }\nint run(int k) { return down(k * 150) + down(k); }"},
    // Loops that keep array stores in registers: the handles change between the calls (resized, set to
    // null, replaced), so that each entry loads them afresh, and an access faults part way through.
    {"ArraysHeldOverALoop", "array<double> p(8), q(10); array<double>@ h = array<double>(3); int g = 0;\n"
                            "int run(int k) { if (k == 1) h.resize(6); if (k == 2) @h = null; if (k == 3) @h = array<double>(5);\n"
                            "double s = 0; for (uint i = 0; i < 6; i++) { p[i] = p[i] * 0.5 + q[i]; q[i + 2] += p[i] + 1;\n"
                            "g++;\ns += h[i]; h[i] = s; }\nreturn int(s * 10 + p[5]); }"},
    // The handle changes inside the loop: by assignment, a resize, and a called function.
    {"ArraysChangedInsideALoop", "array<double>@ h; array<double> keep(6);\n"
                                 "void swap(int i) { if (i % 2 == 0) @h = array<double>(8); else h.resize(2); }\n"
                                 "int run(int k) { @h = array<double>(4); double s = 0; for (int i = 0; i < 6; i++) {\n"
                                 "keep[i] += h[i % 4] + i; h[i % 4] = s; s += keep[i];\n"
                                 "if (i == k) swap(i); else if (i == k + 2) @h = array<double>(3); else if (i == 5 - k) h.resize(1); }\n"
                                 "return int(s); }"},
    // Handle variables: the loop's own, another reassigned in its loop, one null in some calls.
    {"LocalHandlesHeldOverALoop", "array<double> a = {1, 2, 3, 4}, b = {5, 6};\n"
                                  "int run(int k) { array<double>@ s = k == 3 ? b : a; double t = 0;\n"
                                  "for (uint i = 0; i < 4; i++) {\nt += s[i]; s[i] = t * 0.5; }\n"
                                  "array<double>@ r = a; for (uint i = 0; i < 4; i++) { t += r[i % 2]; if (i == uint(k)) @r = b; }\n"
                                  "array<double>@ n = a; if (k == 1) @n = null; for (uint i = 0; i < 3; i++)\nt += n[i];\nreturn int(t); }"},
    // Nested loops over more arrays than registers, of several element sizes, entered by continue and
    // left by break; an element's handle read inside.
    {"ManyArraysInNestedLoops", "array<int> n(5); array<float> f(5); array<uint8> u(5);\n"
                                "array<double> d(5), e(5), x(5), y(5); array<array<double>@> m = {array<double>(3), null};\n"
                                "int run(int k) { int t = 0; for (int j = 0; j < 3; j++) { for (uint i = 0; i < 5; i++) {\n"
                                "if (i == uint(j)) continue; n[i] = j + n[i]; f[i] = 0.5f * f[i] + 1; u[i] = uint8(j * 100);\n"
                                "d[i] += e[i] + x[i]; e[i] = d[i] * 0.5; x[i] -= y[i]; y[i] = 1.5 + y[i];\n"
                                "if (i + uint(k) > 6) break; }\n"
                                "t += n[j] + int(f[j]) + u[j]; }\nt += int(m[k % 2][k]); return t; }"},
    // Doubles kept in registers over a whole loop: joins inside it, a copy of one taken before it
    // changes, one as the second operand of its own result, left by break and by an exception part way.
    {"DoublesKeptInRegistersOverALoop", "double g = 0, h = 0;\n"
                                        "int run(int k) { double s = 0.25, t = 1, u = 0;\n"
                                        "for (int i = 0; i < 300; i++) { double p = s * 0.5 + t; if (p > 4) p -= 3; else t = t * 1.25;\n"
                                        "u = p - u; s = p; double c = s; s = s + 1; c = c * 2; u = c - u;\n"
                                        "if (i == 40 * k + 3) break; if (i % 7 == k) continue;\n"
                                        "t = t + 1 / double(i - 30 * k); g = s + u; }\n"
                                        "h = s + t + u; return int(u); }"},
    // A catch reads what the loop computed up to its fault (a division, a null handle), which nothing
    // after the loop would otherwise read.
    {"DoublesKeptInRegistersReachACatch", "double h = 0; array<double> a = {0.5, 1.5, 2.5, 3.5, 4.5}; array<double>@ n = a;\n"
                                          "int run(int k) { double s = 0.25, t = 2; @n = a; if (k == 2) @n = null;\n"
                                          "try { for (uint i = 0; i < 200; i++) { s = s * 0.75 + n[i % 5] * t; t = t - s * 0.125;\n"
                                          "if (i == uint(k * 60)) t = s / (t - t); } } catch { h = s + t; }\n"
                                          "h += s * 1000 + t; return int(h); }"},
    // An inner loop without calls entered again and again from one with calls, its condition on doubles.
    {"DoublesKeptInRegistersInAnInnerLoop", "double g = 0;\ndouble half(double x) { return x * 0.5 + 1; }\n"
                                            "int run(int k) { double s = 0; for (int j = 0; j < 5; j++) { double x = half(s) + k, y = 1;\n"
                                            "while (x > 0.001) { x *= 0.5; y += x; if (y > 3 + k) break; }\n"
                                            "s += y; g = x; } return int(s * 100); }"},
    // An element's index checked once and used again: changed in the loop's body between two pairs of
    // accesses, in a branch between accesses (and read again inside the branch), faulting again after
    // the fault a catch took, and with statements (each a JIT entry) between the accesses.
    {"IndexChangedInTheLoopBody", "array<double> a(6); int g = 0;\n"
                                  "int run(int k) { double s = 0; for (int i = 0; i < 6; i++) {\n"
                                  "s += a[i]; a[i] = s + 1; a[i] *= 0.5;\ni += k;\n"
                                  "s += a[i]; a[i] = s * 0.25;\ng++; }\nreturn int(s * 100); }"},
    {"IndexChangedInABranch", "array<int> n = {1, 2, 3, 4, 5}; int g = 0;\n"
                              "int run(int k) { int t = 0; for (uint i = 0; i < 5; i++) { uint j = i; t += n[j];\n"
                              "if (t > 4 * k) { t += n[j]; j += uint(k); t -= n[j];\n} else n[j] = t;\n"
                              "t += n[j]; n[j] = t % 97;\n g++; }\nreturn t; }"},
    {"IndexFaultsAgainAfterACaughtFault", "array<double> a(4); double h = 0;\n"
                                          "int run(int k) { double s = 0.5; for (uint i = 0; i < 5; i++) { uint j = i + uint(k);\n"
                                          "try { s += a[j]; a[j] = s * 0.5;\ns /= double(j) - 2; a[j] += s; } catch { h += 1; }\n"
                                          "a[j] = s;\nh += a[j]; }\nreturn int(h * 10); }"},
    {"IndexUsedAcrossStatements", "array<double> a(5), b(5); int g = 0;\n"
                                  "int run(int k) { double s = 0; for (uint i = 0; i < 5; i++) {\n"
                                  "s += a[i];\ns *= 0.5;\nb[i] = a[i] + s;\nuint j = i + uint(k);\na[i] = b[i] - 1;\n"
                                  "s += a[j] + b[j];\ng++; }\nreturn int(s * 1000); }"},
    // Elements read and written where they are, by the loop's counter and by another index that runs
    // out of range in some calls: into a double kept in its register, a temporary, an int and a float,
    // and written back; an element read and written through one access goes through the value register.
    {"ElementsReadAndWrittenWhereTheyAre", "array<double> d = {0.5, 1.5, 2.5, 3.5}; array<int> n = {4, 3, 2, 1};\n"
                                           "array<float> f = {0.25f, 0.5f, 0.75f, 1}; int g = 0;\n"
                                           "int run(int k) { double s = 0.25, x = 0; int t = 0; uint j = 0;\n"
                                           "for (uint i = 0; i < 4; i++) { j = (i + uint(k)) % 5; x = d[i]; s = s * 0.5 + x * x;\n"
                                           "t += n[i] * 3;\nd[j] = s;\nt += n[j];\nd[i] += 1; s -= f[i]; f[i] = float(s); n[i] = t;\n"
                                           "g = t; }\nreturn int(s * 100) + t; }"},
    // The loop counter stays in its register through a loop without calls: a catch, the code after a
    // break and the next call's start read it.
    {"CounterReadAfterItsLoop", "int g = 0; array<int> a(10); array<double> d(4);\n"
                                "int run(int k) { int i = k; try { for (i = 0; i < 100; i++) { a[i & 7] += i; d[i & 3] += 0.5;\n"
                                "if (i == 20 + k * 3) a[i] = 1; if (i == 10 + k * 8) break; } } catch { g += i; }\n"
                                "g += i * 100; return g; }"},
};

void PrintTo(const SCornerCase& c, std::ostream* out)
{
    *out << c.name;
}

class ScriptJITCornerCases : public ::testing::TestWithParam<SCornerCase> {};

} // namespace

TEST_P(ScriptJITCornerCases, SameResultsExceptionsAndGlobalsInEveryMode)
{
    ExpectSameInEveryMode(GetParam().source, 4, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptJITCornerCases, ::testing::ValuesIn(kCornerCases),
                         [](const ::testing::TestParamInfo<SCornerCase>& info) { return info.param.name; });

// Random programs: the seeds are fixed, so a failure repeats; its message holds the program.
TEST(ScriptJITGeneratedPrograms, SameResultsExceptionsAndGlobalsInEveryMode)
{
    constexpr int kPrograms = 120;
    for (int seed = 1; seed <= kPrograms; ++seed) {
        CScriptGenerator generator(static_cast<std::uint32_t>(seed));
        ExpectSameInEveryMode(generator.Program(), 6, "seed " + std::to_string(seed));
        if (HasFailure())
            break;
    }
}
