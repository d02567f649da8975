// Compiling scripts at the compile bounds: each shape whose compile time grows faster than its
// text, and the plain ones, made as large as the bounds let it pass (the largest count of its
// piece the text bounds take), then compiled by an engine host set up as the player's is (its
// set-up not timed). The bounds are to keep each of these within a second; a shape ten times past
// them took minutes. Counters: the pieces, the tokens the bounds counted, the text's size and the
// process's peak resident memory so far (run one case with --benchmark_filter for its own).
// The cases past the bounds time their refusal, which comes before the compiler sees the text.

#include "scripting/ASEngine.h"
#include "scripting/ScriptNesting.h"

#include "core/diagnostics/MessageLog.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <memory>
#include <string>

namespace {

using namespace Corvel::AngelScriptEngine;

using Shape = std::string (*)(int count);

std::string Repeat(const std::string& piece, int count)
{
    std::string text;
    text.reserve(piece.size() * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

// piece with each "#" replaced by the piece's number.
std::string Numbered(const std::string& piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        const std::string number = std::to_string(i);
        for (char c : piece) {
            if (c == '#')
                text += number;
            else
                text += c;
        }
    }
    return text;
}

std::string Function(const std::string& globals, const std::string& body)
{
    return globals + "void f()\n{\n" + body + "}\n";
}

// Expressions of kOperators operators each (the assignment is one of them).
template <int kOperators>
std::string GlobalSums(int count)
{
    return Function("double g = 1;\n",
                    "    double x;\n" + Repeat("    x = g" + Repeat(" + g", kOperators - 1) + ";\n", count));
}

std::string TernaryChains(int count)
{
    return Function("int a = 1;\n", "    int x;\n" + Repeat("    x = a" + Repeat(" == 1 ? 1 : a", 127) + ";\n", count));
}

template <int kOperators>
std::string NestedIndexes(int count)
{
    const int depth = kOperators - 1;
    const std::string nest = Repeat("a[", depth) + "0" + std::string(static_cast<std::size_t>(depth), ']');
    return Function("array<int> a(10);\n", "    int x;\n" + Repeat("    x = " + nest + ";\n", count));
}

// Each link a member access and a call: two operators.
template <int kLinks>
std::string MethodChains(int count)
{
    return Function("string s = \"a\";\n",
                    "    string t;\n" + Repeat("    t = s" + Repeat(".substr(0)", kLinks) + ";\n", count));
}

std::string NestedGroups(int count)
{
    const std::string nest = std::string(127, '(') + "g" + Repeat(" + g)", 127);
    return Function("double g = 1;\n", "    double x;\n" + Repeat("    x = " + nest + ";\n", count));
}

std::string Statements(int count)
{
    return Function("double x = 1;\n", Repeat("    x = x * 0.5 + 1;\n", count));
}

std::string StringStatements(int count)
{
    return Function("string s;\n", Numbered("    s = \"s#\";\n", count));
}

std::string Conditions(int count)
{
    return Function("double x = 1;\n", Repeat("    if (x > 1) x = 0;\n", count));
}

std::string Loops(int count)
{
    return Function("int g = 1;\n", Repeat("    while (g > 0) { if (g == 3) break; g--; }\n", count));
}

std::string Locals(int count)
{
    return Function("", Numbered("    double v# = 1;\n", count));
}

std::string ListedLocals(int count)
{
    return Function("", "    double v" + Numbered(", v#", count) + ";\n");
}

std::string SwitchCases(int count)
{
    return Function("int g = 1;\n", "    switch (g) {\n" + Numbered("    case #: g++; break;\n", count) + "    }\n");
}

std::string Lambdas(int count)
{
    return Function("funcdef void F();\nvoid h(F@ f) {}\n", Repeat("    h(function() {});\n", count));
}

std::string ValueList(int count)
{
    return "double g = 1;\narray<double> values = {g" + Repeat(", g", count) + "};\n";
}

std::string NestedTemplates(int count)
{
    return Function("", Numbered("    " + Repeat("array<", 8) + "int" + std::string(8, '>') + " a#;\n", count));
}

std::string TemplateInstances(int count)
{
    return Numbered("class C# {}\narray<C#@> a#;\n", count);
}

std::string Functions(int count)
{
    return "double x = 1;\n" + Numbered("void f#() { x = x + 1; }\n", count);
}

std::string Globals(int count)
{
    return Numbered("double g# = 1;\n", count);
}

std::string Overloads(int count)
{
    return Numbered("class C# {}\nvoid f(C#@ c) {}\n", count) + Function("", Numbered("    f(C#());\n", count));
}

std::string ClassMethods(int count)
{
    return "class C\n{\n    int x;\n" + Numbered("    void m#() { x++; }\n", count) + "}\n";
}

std::string DerivedClasses(int count)
{
    return "class B\n{\n" + Numbered("    void m#() {}\n", 64) + "}\n" +
           Numbered("class S# : B { void x() {} }\n", count);
}

std::string BaseChain(int count)
{
    std::string text = "class C0 { void m0() {} }\n";
    for (int i = 1; i <= count; ++i) {
        const std::string n = std::to_string(i);
        text += "class C" + n + " : C" + std::to_string(i - 1) + " { void m" + n + "() {} }\n";
    }
    return text;
}

std::string Classes(int count)
{
    return Numbered("class C# { int a; void m() { a++; } }\n", count);
}

std::string StringLiteral(int count)
{
    return "string s = \"" + std::string(static_cast<std::size_t>(count), 'a') + "\";\n";
}

bool WithinBounds(Shape shape, int count)
{
    CScriptCompileTally tally;
    return tally.AddSection("bench.cxx", shape(count)).bound == EScriptTextBound::kNone &&
           tally.Finish().bound == EScriptTextBound::kNone;
}

// The largest count the bounds let pass (0: not even one).
int LargestWithinBounds(Shape shape)
{
    if (!WithinBounds(shape, 1))
        return 0;
    int low = 1;
    while (WithinBounds(shape, low * 2))
        low *= 2;
    int high = low * 2;
    while (high - low > 1) {
        const int middle = low + (high - low) / 2;
        (WithinBounds(shape, middle) ? low : high) = middle;
    }
    return low;
}

double PeakResidentMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void CompileText(benchmark::State& state, const std::string& text)
{
    for (auto _ : state) {
        state.PauseTiming();
        Corvel::CoreUtilities::CMemMessageLog log;
        auto host = std::make_unique<CASEngine>();
        host->SetMessageLog(&log);
        if (!host->Setup()) {
            state.SkipWithError("no engine");
            return;
        }
        state.ResumeTiming();
        const bool compiled = host->AddScriptSection("bench.cxx", text.c_str()) && host->Compile();
        state.PauseTiming();
        if (!compiled) {
            const auto& messages = log.GetMessages();
            state.SkipWithError(messages.empty() ? "no message" : messages.front().text.GetString());
            return;
        }
        host.reset();
        state.ResumeTiming();
    }
    state.counters["peakRSS_MB"] = PeakResidentMB();
    state.counters["textKB"] = static_cast<double>(text.size()) / 1024.0;
}

void BM_CompileAtTheBounds(benchmark::State& state, Shape shape)
{
    const int count = LargestWithinBounds(shape);
    if (count == 0) {
        state.SkipWithError("one piece is past the bounds");
        return;
    }
    const std::string text = shape(count);
    CScriptCompileTally tally;
    tally.AddSection("bench.cxx", text);
    tally.Finish();
    state.counters["pieces"] = count;
    state.counters["tokens"] = static_cast<double>(tally.GetTokens());
    CompileText(state, text);
}

#define COMPILE_CASE(shape) \
    BENCHMARK_CAPTURE(BM_CompileAtTheBounds, shape, &shape)->Unit(benchmark::kMillisecond)->Iterations(3)

COMPILE_CASE(GlobalSums<64>);
COMPILE_CASE(GlobalSums<128>);
COMPILE_CASE(GlobalSums<256>);
COMPILE_CASE(TernaryChains);
COMPILE_CASE(NestedIndexes<64>);
COMPILE_CASE(NestedIndexes<256>);
COMPILE_CASE(MethodChains<32>);
COMPILE_CASE(MethodChains<64>);
COMPILE_CASE(NestedGroups);
COMPILE_CASE(Statements);
COMPILE_CASE(StringStatements);
COMPILE_CASE(Conditions);
COMPILE_CASE(Loops);
COMPILE_CASE(Locals);
COMPILE_CASE(ListedLocals);
COMPILE_CASE(SwitchCases);
COMPILE_CASE(Lambdas);
COMPILE_CASE(ValueList);
COMPILE_CASE(NestedTemplates);
COMPILE_CASE(TemplateInstances);
COMPILE_CASE(Functions);
COMPILE_CASE(Globals);
COMPILE_CASE(Overloads);
COMPILE_CASE(ClassMethods);
COMPILE_CASE(DerivedClasses);
COMPILE_CASE(BaseChain);
COMPILE_CASE(Classes);
COMPILE_CASE(StringLiteral);

// Texts past the bounds, as a generated script may be: refused before the compiler sees them.
void BM_RefusedPastTheBounds(benchmark::State& state, std::string text)
{
    for (auto _ : state) {
        CScriptCompileTally tally;
        benchmark::DoNotOptimize(tally.AddSection("bench.cxx", text));
    }
    state.counters["textKB"] = static_cast<double>(text.size()) / 1024.0;
}
BENCHMARK_CAPTURE(BM_RefusedPastTheBounds, SumOf5000Terms,
                  Function("double g = 1;\n", "    double x = g" + Repeat(" + g", 5000) + ";\n"))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RefusedPastTheBounds, TernaryChain1000Deep,
                  Function("int a = 1;\n", "    int x = a" + Repeat(" == 1 ? 1 : a", 1000) + ";\n"))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RefusedPastTheBounds, Statements10MB, Statements(550000))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RefusedPastTheBounds, Functions4MB, Functions(160000))->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
