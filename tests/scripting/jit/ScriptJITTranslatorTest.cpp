/*
 * Checks the translator from two sides. A table of scripts is run by the interpreter and as
 * compiled code, with and without three-operand arithmetic, and the outcomes must agree to the
 * last bit. The remaining tests compile one function each and, but for the plain endless loop,
 * read the compiler's counters before and after, to show that the code was translated in the
 * intended way and not merely that it gives the right answer. Three of them never end by
 * themselves and must be stopped by the host's deadline.
 */
#include "ScriptJITRun.h"

#include "scripting/jit/ScriptJITCompiler.h"
#include "scripting/jit/ScriptJITTranslator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

using namespace Corvel::AngelScriptEngine;
using ScriptJITTest::RunScript;

namespace {

// The name appears in failure messages to tell the cases apart. The source must define "double
// run()", since RunScript evaluates that call and takes its result as a double.
struct STranslationCase {
    const char* name;
    const char* source;
};

// Each script's run() exercises one family of instructions, faults included; compiled code must
// leave what the interpreter leaves: value, log (exceptions with their text and line) and globals.
const STranslationCase kTranslationCases[] = {
    {"int arithmetic wraps",
     "int g = 0;\n"
     "double run() { int a = 2147483647; a += 1; int b = -7; g = a * 3 - b / 2 + b % 3 - (b << 3) + (b >> 1);\n"
     "  uint u = 4000000000; u = u / 7 + u % 5 + (u >> 3); g ^= int(u) | 5 & ~b; return g; }\n"},
    {"integer division by zero",
     "int g = 5;\n"
     "double run() { int z = g - 5;\n  g = 7 / z;\n  return g; }\n"},
    {"integer modulo by zero",
     "double run() { int z = 0;\n  int m = 7 % z;\n  return m; }\n"},
    {"unsigned division by zero",
     "double run() { uint z = 0; uint n = 9;\n  return n / z; }\n"},
    {"smallest int divided by -1",
     "int g = -2147483647;\n"
     "double run() { int m = -1; g -= 1;\n  g = g / m;\n  return g; }\n"},
    {"int64 arithmetic",
     "int64 g = 0;\n"
     "double run() { int64 a = 9000000000; int64 b = -3; g = a * b / 7 + a % 11 - (a >> 2) + (b << 40);\n"
     "  uint64 c = 18000000000000000000; g += int64(c / 3); return double(g) + double(c); }\n"},
    {"int64 division by zero",
     "double run() { int64 a = 5; int64 z = 0;\n  return a / z; }\n"},
    {"double arithmetic in order",
     "double g = 0.1;\n"
     "double run() { double a = 1e308, b = -0.0, c = 3; g = (a * 10 - a) / 7 + g * c - b;\n"
     "  double n = a * 10 - a * 10; g += -(c / 3); return g + (n != n ? 1 : 0) + (b == 0.0 ? 2 : 0); }\n"},
    {"double division by zero",
     "double run() { double z = 0.0;\n  double r = 1 / z;\n  return r; }\n"},
    {"double modulo",
     "double run() { double a = 7.5, b = -2.25; return (a % b) + (-a % 0.7); }\n"},
    {"float arithmetic",
     "float g = 0.1f;\n"
     "double run() { float a = 1.5f, b = 3.25f; g = g * a + b / 3 - a; g += 2.5f; g *= 0.5f; g -= 1; return g; }\n"},
    {"comparisons with NaN and infinity",
     "double run() { double nan = 0.0 / 1e-320 * 0; nan = nan - nan; double inf = 1e308 * 10;\n"
     "  double r = 0; double z = 0; nan = (inf - inf);\n"
     "  if (nan < 1) r += 1; if (nan > 1) r += 2; if (nan == nan) r += 4; if (nan != nan) r += 8;\n"
     "  if (inf > 1e308) r += 16; if (-inf < z) r += 32; if (z == -z) r += 64; if (z >= -z) r += 128;\n"
     "  float f = float(nan); if (f != f) r += 256; if (f < 1.0f) r += 512; return r; }\n"},
    {"int and uint comparisons",
     "double run() { int a = -1; uint b = 1; int r = 0; if (a < 1) r += 1; if (uint(a) > b) r += 2;\n"
     "  if (a <= -1) r += 4; if (b >= 1) r += 8; if (a != 0) r += 16; if (!(a == 0)) r += 32;\n"
     "  bool t = a < 0 && b > 0 || false; if (t) r += 64; return r; }\n"},
    {"conversions",
     "double run() { double big = 3e9; int a = int(big); uint b = uint(-2.5); int c = int(-2.99);\n"
     "  float f = float(1.0 / 3); double d = f; int64 e = int64(-1e18); int8 s = int8(300); uint16 w = uint16(70000);\n"
     "  uint u = 4000000000; double du = u; int64 l = u; float fu = float(u);\n"
     "  return a + b + c + d + double(e) + s + w + du + double(l) + fu + int(f * 10); }\n"},
    {"loops and globals",
     "double acc = 0; int steps = 0;\n"
     "double run() { for (int i = 0; i < 1000; i++) { acc += i * 0.5; if (i % 7 == 0) continue; steps++; }\n"
     "  int k = 10; while (k > 0) k -= 3; do { k++; } while (k < 5); return acc + steps + k; }\n"},
    {"arrays and their bounds",
     "array<double> a(16);\n"
     "double run() { for (uint i = 0; i < a.length(); i++) a[i] = i * 1.5;\n"
     "  double s = 0; for (uint i = 0; i < a.length(); i++) s += a[i];\n"
     "  a[3] += 2; a[4]++; return s + a[3] + a[4]; }\n"},
    {"array index out of range",
     "array<int> a(4);\n"
     "double run() { int s = 0; for (int i = 0; i < 10; i++) {\n  a[i] = i; s += i; }\n  return s; }\n"},
    {"null array handle",
     "array<double>@ h;\n"
     "double run() { double x = 1;\n  x += h[0];\n  return x; }\n"},
    {"nested arrays",
     "array<array<double>@> rows = {array<double>(4), array<double>(4)};\n"
     "double run() { for (uint r = 0; r < rows.length(); r++) { array<double>@ row = rows[r];\n"
     "  for (uint i = 0; i < row.length(); i++) row[i] = r * 10 + i; } return rows[1][3] + rows[0][2]; }\n"},
    {"math functions",
     "double run() { double x = 0.3; return sin(x) + cos(x) + tan(x) + sqrt(2.0) + abs(-x) + floor(-x) + ceil(x)\n"
     "  + log(3.0) + log10(7.0) + atan2(x, 0.7) + pow(1.1, 9.5) + asin(x) + acos(x) + atan(x)\n"
     "  + sinh(x) + cosh(x) + tanh(x) + sqrt(-1.0); }\n"},
    {"script calls and recursion",
     "int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }\n"
     "double scale(double v, double by = 2) { return v * by; }\n"
     "double run() { return fib(10) + scale(1.5) + scale(2, 0.25); }\n"},
    {"script classes and handles",
     "class Voice { double phase = 0; double step = 0.01; double next() { phase += step; return phase; } }\n"
     "array<Voice@> voices = {Voice(), Voice(), null};\n"
     "double run() { double s = 0; for (uint v = 0; v < 2; v++) for (int i = 0; i < 100; i++) s += voices[v].next();\n"
     "  s += voices[2].next();\n  return s; }\n"},
    {"array elements written between double arithmetic",
     "array<double> a(8), b(8);\n"
     "double run() { double x = 0.5, y = 2; for (uint i = 0; i < 8; i++) { a[i] = x * y; y = a[i] + x; a[i] -= y;\n"
     "  b[i] = y * y; b[i] *= a[i]; x += b[i] - a[i]; } return x + y + a[7] + b[3]; }\n"},
    {"the machine comes back where registers hold variables",
     "double run() { double x = 1.25, s = 0; for (int i = 0; i < 300; i++) { int d = (i & 1) * 4 - 1;\n"
     "  double y = x * 3 + i * 0.25; int q = (i - 300) / d;\n  s = s * 0.5 + y * x + q; x = y - x * 2.5; } return s + x; }\n"},
    {"branches on every comparison",
     "array<double> d = {0.0, -0.0, 1.5, -1.5, 1e308 * 10, -1e308 * 10, 0};\n"
     "array<int> n = {-2147483647 - 1, -1, 0, 1, 2147483647};\n"
     "double run() { d[6] = d[4] - d[4]; int r = 0;\n"
     "  for (uint i = 0; i < d.length(); i++) for (uint j = 0; j < d.length(); j++) { double a = d[i], b = d[j];\n"
     "    if (a < b) r += 1; if (a <= b) r += 3; if (a > b) r += 7; if (a >= b) r += 13; if (a == b) r += 31;\n"
     "    if (a != b) r += 61; if (!(a < b)) r += 5; if (!(a >= b)) r += 9; r *= 3; }\n"
     "  for (uint i = 0; i < n.length(); i++) for (uint j = 0; j < n.length(); j++) { int a = n[i], b = n[j];\n"
     "    uint ua = uint(a), ub = uint(b); if (a < b) r += 1; if (a <= b) r += 3; if (a > b) r += 7;\n"
     "    if (a >= b) r += 13; if (a == b) r += 31; if (a != b) r += 61; if (ua < ub) r += 101; if (ua <= ub) r += 103;\n"
     "    if (ua > ub) r += 107; if (ua >= ub) r += 109; if (a < 1) r += 3; if (ua > 5) r += 5; if (a >= -1) r += 11;\n"
     "    if (ua <= 1) r += 17; r *= 5; }\n"
     "  return r; }\n"},
    {"loop counters in registers",
     "int g = 0; uint gu = 0;\n"
     "double run() { double s = 0; int j = 5;\n"
     "  for (int i = -3; i < 400; i++) { int a = i + j; int b = i * 3 - a; a = i & 7; b ^= i | a; g = i; gu = uint(i);\n"
     "    s += double(i) * 0.5 + double(uint(i)) * 0.25 + i / 7 + a + b; if (i == g) s += 1; if (i > j) s += 2;\n"
     "    j = g; j += i; if (j % 3 == 0) i++; }\n"
     "  for (uint u = 4000000000; u > 3999999000; u -= 7) s += u % 5;\n"
     "  for (int i = 0; i < 300; i++) { int d = (i & 1) * 4 - 1;\n"
     "    i += (i - 301) / d * 0 + (i & 2) / 2;\n    s += i; }\n"
     "  return s + j + g + gu; }\n"},
    {"loop counters beside narrow variables",
     "class Block { uint count = 37; array<double> gains = {0.5, 1.5, -2, 4}; }\nBlock block; int8 gb = 3;\n"
     "double sum(Block& data) { double s = 0; float f = 0.5f; int8 b = 1; bool t = false;\n"
     "  for (uint i = 0; i < data.count; i++) { for (int v = 0; v < 4; v++) { s += data.gains[v] * i; b += int8(v);\n"
     "    t = !t; f = f * 1.5f - float(v); if (t) s += f; } s += b; gb = b; }\n  return s + data.gains[b & 7]; }\n"
     "double run() { double s = sum(block); block.count = 3; return s + sum(block); }\n"},
    {"copies of doubles and results computed in place",
     "double run() { double x = 1.5, s = 0; for (int i = 0; i < 50; i++) { double a = x; double b = a; a = a * 2 + b;\n"
     "  b = b - a; double c = b; c = c * c - a; x = c * 0.5 + a * 0.25 + (b * a - c); b = a; s += a + b + c + x; }\n"
     "  return s; }\n"},
    {"comparisons of doubles that branch straight into array elements",
     "array<double> ph = {0.25, 0.9, 1.5, 0}, inc = {0.5, 0.2, -3.0, 0}, lev = {0, 0.5, 1, 0}, tgt = {1, 0.25, 1, 0};\n"
     "int hits = 0;\n"
     "double run() { double inf = 1e308 * 10; ph[3] = inf - inf; tgt[3] = ph[3]; double s = 0;\n"
     "  for (int k = 0; k < 40; k++) for (int v = 0; v < 4; v++) { double p = ph[v] + inc[v]; if (p >= 1.0) p -= 1.0;\n"
     "    ph[v] = p; double l = lev[v]; if (l < tgt[v]) { l += 0.125; if (l > tgt[v]) l = tgt[v]; }\n"
     "    else l = l * 0.5 + tgt[v] * 0.5; lev[v] = l; if (!(p < l)) hits++; if (p != p) hits += 3; s += p * l; }\n"
     "  for (int v = 0; v < 5; v++)\n    if (lev[v] <= 0.3) hits++;\n  return s; }\n"},
    {"values computed in registers reach the frame wherever the machine looks",
     "double twice(double v, double &out w) { w = v * 2; return v + 1; }\n"
     "array<double> a(4); double g = 0;\n"
     "double run() { double x = 0.5, y = 1.25, s = 0;\n"
     "  for (int i = 0; i < 200; i++) { double t = x * y + 1; double u = t - x; int d = (i & 1) * 2 - 1;\n"
     "    int q = (i - 100) / d; t = t * 0.5 + q; double w; s += twice(t, w) + w; x = u * 0.25 + sin(t);\n"
     "    a[i & 3] = x + s; y = a[(i + 1) & 3] - y; g = s;\n    if (i == 150) { double z = t * u;\n"
     "      x = z / (y - y); } }\n  return s + x + y; }\n"},
    {"a loop's bound read from a member each pass and changed inside the loop",
     "class Block { uint count = 40; uint8 small = 7; int16 mid = -3; }\n"
     "double walk(Block& b) { double s = 0;\n"
     "  for (uint i = 0; i < b.count; i++) { s += i * 0.5; if (i == 20) b.count -= 7; if (i == 30) b.count = b.count * 2 - 45; }\n"
     "  for (uint i = 0; i < b.small; i++) s += b.mid;\n  return s; }\n"
     "double run() { Block b; double s = walk(b); b.count = 2; b.small = 0; s += walk(b); return s; }\n"},
    {"arrays held over long loops",
     "array<double> p(64), q(64); array<int> n(64);\n"
     "double run() { double s = 0; array<double>@ l = p;\n"
     "  for (int r = 0; r < 50; r++) for (uint i = 0; i < 64; i++) { l[i] = l[i] * 0.5 + q[(i + uint(r)) % 64] + n[i];\n"
     "    n[i] = r; q[i] += 0.25; s += l[i]; }\n"
     "  for (uint i = 0; i < 100; i++)\n    s += q[i];\n  return s; }\n"},
    {"a caught fault in a loop that holds its arrays finds the variables computed so far",
     "array<double> a(4); array<double>@ none;\n"
     "double run() { double s = 0;\n  for (int r = 0; r < 3; r++) {\n"
     "    try { for (int i = 0; i < 10; i++) { s = s * 0.5 + 1.25; a[i] = s * a[i & 3] + r; } } catch { s += 100; }\n"
     "    try { for (uint i = 0; i < 4; i++) { s = s * 0.75 + a[i]; s += none[i]; } } catch { s += 1000; } }\n"
     "  return s; }\n"},
    {"a loop counter copied to globals inside a loop without calls, and read after it",
     "int g = 0; uint h = 0; int8 k = 0;\n"
     "double run() { double s = 0;\n"
     "  for (int i = 0; i < 10; i++) { g = i; s += g * 0.5; }\n"
     "  for (uint i = 0; i < 7; i++) { h = i; k = int8(i); } s += h + k;\n"
     "  int j = 0; for (; j < 5; j++) s += j * 0.25;\n"
     "  return s + g + j; }\n"},
    {"values that die inside a loop, at its joins and where it ends",
     "array<double> a = {0.5, 1.5, -2.5, 3.5, -4.5, 5.5, 0.25, -0.75};\n"
     "double g = 0.125;\n"
     "double run() { double s = 0; double kept = -1; double once = 0;\n"
     "  for (int n = 0; n < 40; n++) { double sum = 0;\n"
     "    for (int v = 0; v < 8; v++) { double p = a[v] + g; if (p >= 1.0) p -= 1.0; else if (p < -1.0) p += 2.0;\n"
     "      double l = p * 0.5; if (l < 0) { l += g; if (l > 0.1) l = 0.1; } else l = l * 0.75 + p * 0.25;\n"
     "      a[v] = p; sum += l * p; if (v == n % 8) kept = l; }\n"
     "    s += sum; if (sum > 1.0) { once = sum; break; } }\n"
     "  double late; for (int i = 0; i < 3; i++) { late = s * i; if (i == 2) s += late; }\n"
     "  return s + kept + once; }\n"},
    {"a value the loop no longer needs, read by its catch block",
     "array<double> a(5);\n"
     "double run() { double last = 0; double s = 0;\n"
     "  try { for (int i = 0; i < 10; i++) { s += a[i] * 2; last = i * 1.5; } } catch { s += last * 100; }\n"
     "  double t = 0; int j = 0;\n"
     "  try { for (j = 0; j < 10; j++) { t = j * 0.5; a[j] = t; } } catch { s += t + j; }\n"
     "  return s; }\n"},
    {"globals read in loops that write them, directly or through a reference",
     "double g = 0.5; double h = 2.0; array<double> a(8);\n"
     "void scale(double &inout x, double f) { for (int i = 0; i < 8; i++) { a[i] = a[i] * 0.5 + g; x = x * f; } }\n"
     "double run() { double s = 0;\n"
     "  for (int i = 0; i < 8; i++) { a[i] = g + h * i; s += a[i]; if (i == 3) g = -1.5; }\n"
     "  scale(g, 1.25); s += g; double local = 3; scale(local, 0.5); s += local;\n"
     "  for (int i = 0; i < 8; i++) { s += a[i] * h + g; if (i == 5) h += 1; }\n"
     "  return s; }\n"},
    {"switch and strings",
     "string text = \"\";\n"
     "double run() { int r = 0; for (int i = 0; i < 6; i++) { switch (i) { case 0: r += 1; break; case 3: r += 10; break;\n"
     "  default: r += 100; } text += \"\" + i; } return r + text.length(); }\n"},
};

// Runs the whole table in both modes. A fatal assertion here returns from this helper alone, not
// from the test that called it, so the caller's remaining lines still run. The three-operand test
// relies on that to put its switch back.
void ExpectEveryCaseLeavesWhatTheInterpreterLeaves()
{
    // Take "integer division by zero": g starts at 5, so z is 0 and 7 / z raises an exception
    // before g is written. The interpreter run then has finished false, the exception in its log
    // and "g=5" among its globals, and the compiled run must show the same three things.
    for (const STranslationCase& c : kTranslationCases) {
        // Both runs start from the script's own initial values, because RunScript makes a new host
        // for each; a global changed by the interpreter cannot leak into the compiled run.
        const auto expected = RunScript(EScriptJITMode::Interpreter, c.source);
        const auto actual = RunScript(EScriptJITMode::Compiled, c.source);
        // Required of the interpreter first: a mistake in a script's text would otherwise make
        // both runs fail alike and the case would pass without executing anything.
        ASSERT_TRUE(expected.built) << c.name << "\n" << expected.log;
        EXPECT_TRUE(actual.built) << c.name;
        // False in both runs for the cases that end in an uncaught fault. Compiled code that ran
        // past a fault, or raised one of its own, differs here even where the values happen to
        // agree.
        EXPECT_EQ(actual.finished, expected.finished) << c.name;
        // Bit for bit, NaN included.
        EXPECT_EQ(std::memcmp(&actual.value, &expected.value, sizeof(double)), 0)
            << c.name << ": " << actual.value << " against " << expected.value;
        // An exception's line is part of the text, so compiled code must hand the machine the
        // right place in the script and not just the right kind of fault.
        EXPECT_EQ(actual.log, expected.log) << c.name;
        // Shows whether values computed before a fault reached memory. Only numbers are listed in
        // this text, so the scripts with arrays fold elements into their result: "arrays and their
        // bounds" sums i * 1.5 over 16 elements to 180, then adds a[3] = 6.5 and a[4] = 7 and
        // returns 193.5.
        EXPECT_EQ(actual.globals, expected.globals) << c.name;
    }
}

} // namespace

TEST(ScriptJITTranslator, CompiledCodeLeavesWhatTheInterpreterLeaves)
{
    // Uses the arithmetic forms the translator has by default; the next test repeats the same
    // table with the three-operand forms turned off.
    ExpectEveryCaseLeavesWhatTheInterpreterLeaves();
}

// Processors without three-operand arithmetic get code of their own; it must leave the same.
TEST(ScriptJITTranslator, CodeWithoutThreeOperandArithmeticLeavesWhatTheInterpreterLeaves)
{
    // A static switch, not a setting of one engine, so it has to be thrown before the helper makes
    // its hosts and compiles their scripts.
    CFunctionTranslator::UseThreeOperandForms(false);
    ExpectEveryCaseLeavesWhatTheInterpreterLeaves();
    // Turned on again because the switch outlives this test: later tests in the same process would
    // otherwise compile with the other forms.
    CFunctionTranslator::UseThreeOperandForms(true);
}

// Looks at how the loop was compiled rather than at its output. If instructions of an ordinary
// filter loop fell back to the machine, the results would still be right and the table above would
// not notice, but the handed-back counter would rise.
TEST(ScriptJITTranslator, ADSPLoopRunsWithoutTheMachine)
{
    ScriptJITTest::CModeScope scope(EScriptJITMode::Compiled);
    CASEngine host;
    ASSERT_TRUE(host.Setup());
    ASSERT_TRUE(host.AddScriptSection("dsp", "array<double> x1(8), y1(8), buffer(64);\n"
                                             "double b0 = 0.2, a1 = -0.5;\n"
                                             "uint channel = 1;\n"));
    ASSERT_TRUE(host.Build());
    // The engine gives out its compiler through a general interface, while the counters belong to
    // the concrete class. The cast yields null both for an engine without a compiler and for one
    // with a different compiler, and the assertion stops the test before the pointer is used.
    auto* compiler = dynamic_cast<CScriptJITCompiler*>(host.GetEngine()->GetJITCompiler());
    ASSERT_NE(compiler, nullptr);
    // A copy, so it stays put while the compiler goes on counting. It is taken after Build, which
    // keeps whatever the module itself caused to be compiled out of the differences below.
    const auto before = compiler->GetStatistics();
    // A one-pole filter over a block: globals, array elements and length, double arithmetic, a
    // comparison and a branch, a math call.
    IASScript* filter = host.CompileFunction("double px = x1[channel], py = y1[channel];\n"
                                             "for (uint i = 0; i < buffer.length(); i++) {\n"
                                             "  double x = buffer[i]; double y = b0 * x + b0 * px - a1 * py;\n"
                                             "  px = x; py = y; buffer[i] = sin(y); }\n"
                                             "x1[channel] = px; y1[channel] = py;\n");
    ASSERT_NE(filter, nullptr);
    // Read before the function is executed, so the differences count instructions as they were
    // translated, not how many times the loop ran them.
    const auto after = compiler->GetStatistics();
    EXPECT_EQ(after.functions, before.functions + 1);
    // A lower bound, since the exact number depends on the bytecode the script compiler emits. It
    // guards against the next check passing merely because hardly anything was compiled.
    EXPECT_GE(after.translated - before.translated, 40u);
    // The return is the machine's; nothing else is.
    EXPECT_EQ(after.handedBack - before.handedBack, 1u);
    // Confirms that the translated code runs to its end; the values it leaves in buffer are not
    // compared here.
    EXPECT_TRUE(filter->Execute(nullptr));
    // The caller owns the compiled function and deletes it while the host, and with it the engine,
    // still exists.
    delete filter;
}

// The loop has no exit of its own, so the test can end only if compiled code still gives the host
// regular chances to compare the clock with the deadline.
TEST(ScriptJITTranslator, ACompiledEndlessLoopStopsAtItsDeadline)
{
    ScriptJITTest::CModeScope scope(EScriptJITMode::Compiled);
    // Declared before the host, which keeps a pointer to it, so that the log is destroyed last.
    Corvel::CoreUtilities::CMemMessageLog log;
    CASEngine host;
    host.SetMessageLog(&log);
    ASSERT_TRUE(host.Setup());
    ASSERT_TRUE(host.AddScriptSection("loop", "double g = 0;\nvoid spin() { while (true) { g += 1.5; } }\n"));
    ASSERT_TRUE(host.Build());
    // Set after the build, so the 50 milliseconds are spent on running the script and not on
    // compiling the module.
    host.SetDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
    EXPECT_FALSE(host.Execute("spin();"));
    // Execute also returns false for a script exception or a failed build; this tells the stop at
    // the deadline from those.
    EXPECT_TRUE(host.TimedOut());
    // By now the deadline lies in the past, so it is removed before the host is asked to evaluate
    // another script.
    host.ClearDeadline();
    // Steps ran as compiled code between the checks.
    double g = 0;
    // Reads the global through a separate script call, so what the loop added must have reached
    // the module's memory by the time it was stopped.
    ASSERT_TRUE(host.Evaluate("return g;", &g, AngelScript::asTYPEID_DOUBLE));
    // Every pass adds 1.5, so more than 1000 takes at least 667 passes (667 * 1.5 = 1000.5). A
    // loop stopped at its first check would stay far below that.
    EXPECT_GT(g, 1000.0);
}

// Array data kept in registers must not cost the loop its deadline check, nor the stores it made
// before being stopped. The counters show that arrays were held, and the element read at the end
// shows that the loop's writes arrived.
TEST(ScriptJITTranslator, ALoopKeepsItsArraysInRegistersAndStillStopsAtItsDeadline)
{
    ScriptJITTest::CModeScope scope(EScriptJITMode::Compiled);
    Corvel::CoreUtilities::CMemMessageLog log;
    CASEngine host;
    host.SetMessageLog(&log);
    ASSERT_TRUE(host.Setup());
    ASSERT_TRUE(host.AddScriptSection("voices", "array<double> phase(8), level(8), mixed(8), spare(8);\n"
                                                "array<double> step = {1, 2, 3, 4, 5, 6, 7, 8};\n"));
    ASSERT_TRUE(host.Build()) << TestSupport::AllMessages(log);
    auto* compiler = dynamic_cast<CScriptJITCompiler*>(host.GetEngine()->GetJITCompiler());
    ASSERT_NE(compiler, nullptr);
    const auto before = compiler->GetStatistics();
    // Five arrays for four registers; the loop never ends by itself.
    IASScript* spin = host.CompileFunction("for (uint v = 0; ; v = (v + 1) & 7) {\n"
                                           "  double p = phase[v] + step[v]; phase[v] = p; level[v] = p * 0.5;\n"
                                           "  mixed[v] += level[v]; spare[v] = mixed[v] - phase[v]; }\n");
    ASSERT_NE(spin, nullptr);
    const auto after = compiler->GetStatistics();
    // The function uses phase, step, level, mixed and spare. With four registers to give out,
    // exactly four are counted as held, and the fifth array has to work without one.
    EXPECT_EQ(after.heldArrays - before.heldArrays, 4u);
    host.SetDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
    EXPECT_FALSE(spin->Execute(nullptr));
    EXPECT_TRUE(host.TimedOut());
    host.ClearDeadline();
    double phase = 0;
    ASSERT_TRUE(host.Evaluate("return phase[7];", &phase, AngelScript::asTYPEID_DOUBLE));
    // step[7] is 8, so phase[7] grows by 8 each time v comes round. More than 8000 therefore means
    // at least 1001 rounds, or 8008 passes of the loop.
    EXPECT_GT(phase, 8000.0);
    delete spin;
}

// An index already checked against an array need not be checked again further down the same
// straight run of code, but a point that control can also reach from elsewhere must not rely on
// that check. This test pins the number of checks left out, which depends on where the script
// branches and joins.
TEST(ScriptJITTranslator, AVoiceLoopChecksEachIndexOncePerStraightRun)
{
    ScriptJITTest::CModeScope scope(EScriptJITMode::Compiled);
    Corvel::CoreUtilities::CMemMessageLog log;
    CASEngine host;
    host.SetMessageLog(&log);
    ASSERT_TRUE(host.Setup());
    ASSERT_TRUE(host.AddScriptSection("voices", "array<double> phase(8), step(8), level(8), target(8), lowpass(8);\n"
                                                "double attack = 0.01, release = 0.99, coefficient = 0.1, sum = 0;\n"))
        << TestSupport::AllMessages(log);
    // Needed before CompileFunction, because the function below refers to the module's global
    // arrays and numbers.
    ASSERT_TRUE(host.Build()) << TestSupport::AllMessages(log);
    auto* compiler = dynamic_cast<CScriptJITCompiler*>(host.GetEngine()->GetJITCompiler());
    ASSERT_NE(compiler, nullptr);
    const auto before = compiler->GetStatistics();
    // Each array indexed by the voice two to four times: target twice more down the branch that falls
    // through and lowpass twice more on the straight way leave their checks out; phase and level, written
    // after a join (where control also comes from elsewhere), and the other branch check again.
    IASScript* voices = host.CompileFunction("for (int v = 0; v < 8; v++) {\n"
                                             "  double p = phase[v] + step[v]; if (p >= 1.0) p -= 1.0; phase[v] = p;\n"
                                             "  double l = level[v];\n"
                                             "  if (l < target[v]) { l += attack; if (l > target[v]) l = target[v]; }\n"
                                             "  else l = l * release + target[v] * (1.0 - release);\n"
                                             "  level[v] = l;\n"
                                             "  double y = lowpass[v] + coefficient * ((2.0 * p - 1.0) - lowpass[v]);\n"
                                             "  lowpass[v] = y; sum += y * l; }\n");
    ASSERT_NE(voices, nullptr) << TestSupport::AllMessages(log);
    const auto after = compiler->GetStatistics();
    EXPECT_EQ(after.heldArrays - before.heldArrays, 4u);
    // Exact in both directions: a smaller number means that a repeated check came back, a larger
    // one that a check was dropped where another path may arrive without having made it.
    EXPECT_EQ(after.checksLeftOut - before.checksLeftOut, 4u);
    // This loop ends by itself after v = 7, so it needs no deadline. The run shows that the code
    // still works with the four checks gone.
    EXPECT_TRUE(voices->Execute(nullptr)) << TestSupport::AllMessages(log);
    delete voices;
}

// Here it is local doubles, not arrays, that stay in registers from one pass to the next. They
// have to agree where the two branches of the if meet and again at the jump back, and the loop
// must still stop at its deadline.
TEST(ScriptJITTranslator, ALoopKeepsItsDoublesInRegistersAndStillStopsAtItsDeadline)
{
    ScriptJITTest::CModeScope scope(EScriptJITMode::Compiled);
    Corvel::CoreUtilities::CMemMessageLog log;
    CASEngine host;
    host.SetMessageLog(&log);
    ASSERT_TRUE(host.Setup());
    ASSERT_TRUE(host.AddScriptSection("filter", "double g = 0;\n")) << TestSupport::AllMessages(log);
    ASSERT_TRUE(host.Build()) << TestSupport::AllMessages(log);
    auto* compiler = dynamic_cast<CScriptJITCompiler*>(host.GetEngine()->GetJITCompiler());
    ASSERT_NE(compiler, nullptr);
    const auto before = compiler->GetStatistics();
    // A two-pole filter on its own output that never ends: its state lives across the back-edge, a
    // join inside the loop included; only the global reaches memory on each pass.
    IASScript* spin = host.CompileFunction("double x1 = 0, x2 = 0, y1 = 0, y2 = 0, x = 1;\n"
                                           "while (true) { double y = 0.2 * x + 0.3 * x1 - 0.1 * x2 + 0.5 * y1 - 0.25 * y2;\n"
                                           "  if (y > 1) x = -1; else x = x * 0.5 + 1;\n"
                                           "  x2 = x1; x1 = x; y2 = y1; y1 = y; g += 1 + y * 0; }\n");
    ASSERT_NE(spin, nullptr) << TestSupport::AllMessages(log);
    const auto after = compiler->GetStatistics();
    // The five are x, x1, x2, y1 and y2, whose values one pass hands to the next. It is a lower
    // bound because the translator may keep further doubles, such as y, in registers too.
    EXPECT_GE(after.residentDoubles - before.residentDoubles, 5u);
    host.SetDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
    // Returning at all is the main point: with its state in registers, the loop must still leave
    // for the machine when time is up.
    EXPECT_FALSE(spin->Execute(nullptr));
    EXPECT_TRUE(host.TimedOut());
    host.ClearDeadline();
    double g = 0;
    ASSERT_TRUE(host.Evaluate("return g;", &g, AngelScript::asTYPEID_DOUBLE));
    // Each pass adds exactly 1, so this needs at least 1001 passes. A NaN or an infinity in y
    // would turn g into NaN and fail the comparison as well.
    EXPECT_GT(g, 1000.0);
    delete spin;
}
