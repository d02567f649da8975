// Scripts are measured before they are compiled: against what the compiler can handle at all
// (names, parameters, text) and against the time it would take (ScriptCompileCost.h, fitted to
// measurements of each shape: bench/script_compile_bench.cpp). Scripts authors write load, however
// large; the shapes that would hold the host for seconds are refused where the predicted time
// passes the bound; the sections of one compile (added ones, included files, a snippet against
// its module's functions) share the bound.

#include "scripting/engine/ASEngine.h"
#include "scripting/compile/CompileCeilingScope.h"
#include "scripting/compile/CompileShapes.h"
#include "scripting/compile/ScriptCompileCeiling.h"
#include "scripting/compile/ScriptNesting.h"

#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <stdlib.h>

using namespace Corvel::AngelScriptEngine;
using CompileShapes::Function;
using CompileShapes::Numbered;
using CompileShapes::Repeat;
using Corvel::CoreUtilities::CMemMessageLog;
using TestSupport::AllMessages;

namespace {

SScriptTextExcess Measure(const std::string& text)
{
    CScriptCompileTally tally;
    SScriptTextExcess excess = tally.AddSection("bounds.cxx", text);
    if (excess.bound == EScriptTextBound::kNone)
        excess = tally.Finish();
    return excess;
}

double PredictedMilliseconds(const std::string& text)
{
    CScriptCompileTally tally;
    tally.AddSection("bounds.cxx", text);
    tally.Finish();
    return tally.GetPredictedMilliseconds();
}


} // namespace

// Scripts that compile within a second load, whatever their shape: generated tables, long switches,
// large classes, many small functions, long expressions in brackets (each of these was refused by
// bounds that counted tokens).
TEST(ScriptCompileBounds, ScriptsThatCompileWithinASecondLoad)
{
    struct Case {
        const char* what;
        std::string text;
        // Compiled here too (the larger twins only measured, to keep the test short).
        bool compiled;
    };
    const Case cases[] = {
        {"a synthesizer of 110 voice classes and 500 parameters", CompileShapes::Synth(110), true},
        {"400 small functions", CompileShapes::SmallFunctions(400), true},
        {"a table of 16384 values", CompileShapes::ValueTable(16384), true},
        {"a table of 32768 values", CompileShapes::ValueTable(32768), false},
        {"a switch of 2048 cases", CompileShapes::Switch(2048), true},
        {"a switch of 3000 cases", CompileShapes::Switch(3000), false},
        {"a class of 800 properties", CompileShapes::ClassProperties(800), true},
        {"1500 lambdas", CompileShapes::Lambdas(1500), true},
        {"3000 dense lines", CompileShapes::DenseLines(3000), true},
        {"6000 dense lines", CompileShapes::DenseLines(6000), false},
        {"1000 loops in one function", CompileShapes::Loops(1000), true},
        {"a polynomial of 300 operators in brackets", CompileShapes::Horner(300), true},
        {"a sum of 300 operators", CompileShapes::FlatSum(300), true},
        {"4000 globals each from the one before", CompileShapes::GlobalsForward(4000), true},
        {"200 globals each from the one after", CompileShapes::GlobalsReversed(200), true},
        {"100 globals made with constructor arguments from the one after",
         CompileShapes::ConstructedGlobalsReversed(100), true},
        {"100 classes each derived from the one before", CompileShapes::DerivedChain(100), true},
        {"10 levels of default arguments that call two functions with defaults", CompileShapes::NestedDefaults(10),
         true},
    };
    CompileShapes::CCeiling noCeiling(CompileShapes::NoCompileCeiling());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Measure(c.text).bound, EScriptTextBound::kNone);
        if (!c.compiled)
            continue;
        CMemMessageLog log;
        CASEngine host;
        host.SetMessageLog(&log);
        ASSERT_TRUE(host.Setup());
        EXPECT_TRUE(host.AddScriptSection("valid.cxx", c.text.c_str()) && host.Compile()) << AllMessages(log);
    }
}

// Shapes whose compile grows faster than their text are refused where the time predicted passes
// the bound, with the compiler's kind of error at that place, before the compiler sees them; their
// plain twins (the same text in shapes that cost it little) pass.
TEST(ScriptCompileBounds, CostlyShapesAreRefusedWhereTheirPlainTwinsPass)
{
    struct Case {
        const char* what;
        std::string costly;
        std::string plain;
    };
    const std::string classes = Numbered("class C# {}\n", 3300);
    const Case cases[] = {
        {"9000 variables in scope together, or each in a block of its own", CompileShapes::Locals(9000),
         Function("", Numbered("    { double v# = #; }\n", 9000))},
        {"a switch of 8000 cases, or four of 2000", CompileShapes::Switch(8000),
         Repeat(CompileShapes::Switch(2000), 4)},
        {"3300 functions of one name called 3300 times, or of names of their own",
         classes + Numbered("void f(C#@ c) {}\n", 3300) + Function("", Numbered("    f(C#());\n", 3300)),
         classes + Numbered("void f#(C#@ c) {}\n", 3300) + Function("", Numbered("    f#(C#());\n", 3300))},
        {"a class of 6000 methods, or six of 1000", CompileShapes::Methods(6000),
         Repeat(CompileShapes::Methods(1000), 6)},
        {"5000 template instances, or one used 5000 times", CompileShapes::TemplateInstances(5000),
         Numbered("class C# {}\n", 5000) + Numbered("array<C0@> a#;\n", 5000)},
        {"2 expressions of 850 operators, or 200 of 8", Repeat(CompileShapes::FlatSum(850), 2),
         Repeat(CompileShapes::FlatSum(8), 200)},
        {"5000 loops in one function, or 100 in each of 50", CompileShapes::Loops(5000),
         Repeat(CompileShapes::Loops(100), 50)},
        {"2000 globals each from the one after, or from the one before", CompileShapes::GlobalsReversed(2000),
         CompileShapes::GlobalsForward(2000)},
        {"1500 array globals each from the one after, or none", CompileShapes::ArrayGlobalsReversed(1500),
         Numbered("array<double> g# = {1.0};\n", 1500)},
        {"an enum of 2000 values each from the one after, or each its own", CompileShapes::EnumReversed(2000),
         "enum E\n{\n" + Numbered("    e# = # + 1,\n", 2000) + "    e2000 = 1\n}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SScriptTextExcess excess = Measure(c.costly);
        EXPECT_EQ(excess.bound, EScriptTextBound::kCompileTime);
        EXPECT_GT(excess.line, 0);
        EXPECT_EQ(Measure(c.plain).bound, EScriptTextBound::kNone) << PredictedMilliseconds(c.plain) << " ms";
    }
}

// Shapes whose compile grows with a power of their size (types, functions, chains of classes and
// interfaces, passes over the globals) or doubles with each level (defaults that call two
// functions with defaults):
// refused at the sizes the compiler would take past the bound over, passed well below them.
TEST(ScriptCompileBounds, ShapesThatGrowFasterThanTheirTextAreRefusedAtTheSizesPastTheBound)
{
    struct Case {
        const char* what;
        std::string (*make)(int size);
        int passed;
        int refused;
    };
    const Case cases[] = {
        {"classes each derived from the one before", &CompileShapes::DerivedChain, 300, 900},
        {"levels of defaults that call two functions with defaults", &CompileShapes::NestedDefaults, 10, 20},
        {"globals made with constructor arguments from the one after", &CompileShapes::ConstructedGlobalsReversed,
         200, 1500},
        {"interfaces each derived from the one before", &CompileShapes::InterfaceChain, 100, 300},
        {"classes declared before their bases", &CompileShapes::ClassesBeforeTheirBases, 1000, 4000},
        {"properties with accessors", &CompileShapes::VirtualProperties, 500, 3000},
        {"functions", &CompileShapes::GlobalFunctions, 5000, 40000},
        {"classes that include a mixin", &CompileShapes::Mixins, 250, 2500},
        {"classes", &CompileShapes::EmptyClasses, 4000, 16000},
        {"funcdefs", &CompileShapes::Funcdefs, 4000, 16000},
        {"shared functions", &CompileShapes::SharedFunctions, 2000, 20000},
        {"namespaces", &CompileShapes::Namespaces, 2500, 20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string passed = c.make(c.passed);
        EXPECT_EQ(Measure(passed).bound, EScriptTextBound::kNone) << PredictedMilliseconds(passed) << " ms";
        const SScriptTextExcess excess = Measure(c.make(c.refused));
        EXPECT_EQ(excess.bound, EScriptTextBound::kCompileTime);
        EXPECT_GT(excess.line, 0);
    }
}

// A default argument is compiled at each call that leaves it out, on the compiler's stack above
// the call: one that calls its own function, directly, through another or through an object,
// would recurse until the thread's stack is exhausted, and a chain of them nests as deep as it is
// long. Both are refused as nested too deep at the call; the same calls with the argument given
// compile no default.
TEST(ScriptCompileBounds, DefaultArgumentsNestOnTheCallsThatLeaveThemOut)
{
    auto chain = [](int length, const std::string& argument) {
        return "int d0(int a = 1) { return a; }\n" + Numbered("int d$(int a = d#()) { return a; }\n", length) +
               Function("int x = 0;\n", "    x = d" + std::to_string(length) + "(" + argument + ");\n");
    };
    struct Case {
        const char* what;
        std::string leftOut;
        std::string given;
        int line;
        int column;
    };
    const Case cases[] = {
        {"a default that calls its own function", "int h(int a = h()) { return a; }\n" + Function("", "    h();\n"),
         "int h(int a = h()) { return a; }\n" + Function("", "    h(1);\n"), 4, 5},
        {"defaults that call each other's function",
         "int h(int a = k()) { return a; }\nint k(int a = h()) { return a; }\n" + Function("", "    k();\n"),
         "int h(int a = k()) { return a; }\nint k(int a = h()) { return a; }\n" + Function("", "    k(1);\n"), 5, 5},
        {"a default that calls its own method through an object",
         "class A\n{\n    int size(int n = a.size()) { return n; }\n}\nA a;\n" + Function("", "    a.size();\n"),
         "class A\n{\n    int size(int n = a.size()) { return n; }\n}\nA a;\n" + Function("", "    a.size(1);\n"), 8, 7},
        {"a chain of 2000 defaults", chain(2000, ""), chain(2000, "1"), 2005, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SScriptTextExcess excess = Measure(c.leftOut);
        EXPECT_EQ(excess.bound, EScriptTextBound::kNesting);
        EXPECT_EQ(excess.line, c.line);
        EXPECT_EQ(excess.column, c.column);
        EXPECT_EQ(Measure(c.given).bound, EScriptTextBound::kNone);
    }
    // A default value sees no method but through an object: one that names its method alone is the
    // compiler's error, not a recursion.
    EXPECT_EQ(Measure("class A\n{\n    int size(int n = size()) { return n; }\n    void g() { size(); }\n}\n").bound,
              EScriptTextBound::kNone);
    // Where the library would recurse for good, the load is refused with the bound's error.
    CMemMessageLog log;
    CASEngine host;
    host.SetMessageLog(&log);
    ASSERT_TRUE(host.Setup());
    EXPECT_FALSE(host.AddScriptSection("recursive.cxx", cases[0].leftOut.c_str()) && host.Compile());
    EXPECT_NE(AllMessages(log).find("recursive.cxx:4:5: Error: statements, brackets, chained operators and default "
                                    "arguments that call functions with default arguments nested more than 1024 deep"),
              std::string::npos)
        << AllMessages(log);
    // A chain the compiler follows loads.
    CMemMessageLog chainLog;
    CASEngine chainHost;
    chainHost.SetMessageLog(&chainLog);
    ASSERT_TRUE(chainHost.Setup());
    EXPECT_TRUE(chainHost.AddScriptSection("chain.cxx", chain(200, "").c_str()) && chainHost.Compile())
        << AllMessages(chainLog);
}

// A global made with constructor arguments waits for the globals they name like one with a value,
// and its arguments are held to no parameter's length; a function's parameters still are.
TEST(ScriptCompileBounds, AGlobalsConstructorArgumentsAreAnInitialiserNotParameters)
{
    const double reversed = PredictedMilliseconds(CompileShapes::ConstructedGlobalsReversed(400));
    const double forward = PredictedMilliseconds("class V\n{\n    int x;\n    V(int v) { x = v; }\n}\nV v0(1);\n" +
                                                 Numbered("V v$(v#.x + 1);\n", 400));
    EXPECT_GT(reversed, 20 * forward);
    // 601 characters.
    const std::string sum = "1" + Repeat(" + 1", 300);
    EXPECT_EQ(Measure("class V { V(int v) {} }\nV v(" + sum + "), w(" + sum + ");\n").bound, EScriptTextBound::kNone);
    EXPECT_EQ(Measure("int f(int a = " + sum + ") { return a; }\n").bound, EScriptTextBound::kParameterLength);
}

// Refused where the time passes the bound: the text up to a little before that place passes.
TEST(ScriptCompileBounds, TheRefusalIsWhereThePredictedTimePassesTheBound)
{
    struct Case {
        const char* what;
        std::string (*make)(int lines);
        int lines;
        int header; // lines before the repeated ones
    };
    const Case cases[] = {
        {"variables in scope", [](int n) { return CompileShapes::Locals(n); }, 9000, 2},
        {"cases of a switch", [](int n) { return CompileShapes::Switch(n); }, 9000, 6},
        {"loops", [](int n) { return CompileShapes::Loops(n); }, 5000, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SScriptTextExcess excess = Measure(c.make(c.lines));
        ASSERT_EQ(excess.bound, EScriptTextBound::kCompileTime);
        const int repeated = excess.line - c.header;
        ASSERT_GT(repeated, 10);
        ASSERT_LT(repeated, c.lines);
        EXPECT_EQ(Measure(c.make(repeated - 2)).bound, EScriptTextBound::kNone);
    }
    // Globals are counted once all are in: the refusal names the global whose tries pass the bound.
    const SScriptTextExcess globals = Measure(CompileShapes::GlobalsReversed(2000));
    ASSERT_EQ(globals.bound, EScriptTextBound::kCompileTime);
    EXPECT_EQ(globals.section, "bounds.cxx");
    EXPECT_EQ(globals.column, 5);
    EXPECT_GT(globals.line, 1);
    EXPECT_LT(globals.line, 2000);
}

// The passes over the globals follow the names each initialiser uses, in any order; what the
// library compiles in one pass costs one try each.
TEST(ScriptCompileBounds, GlobalsCostThePassesTheirInitialisersTake)
{
    const double forward = PredictedMilliseconds(CompileShapes::GlobalsForward(1000));
    const double reversed = PredictedMilliseconds(CompileShapes::GlobalsReversed(1000));
    EXPECT_GT(reversed, 50 * forward);
    // Independent globals in any order, and a chain through a namespace and an enum.
    const double independent = PredictedMilliseconds(Numbered("int g# = 1;\n", 1000));
    EXPECT_LT(independent, 2 * forward);
    const double namespaced =
        PredictedMilliseconds("namespace N\n{\n" + CompileShapes::GlobalsReversed(1000) + "}\n");
    EXPECT_GT(namespaced, 50 * forward);
    // Names a global's initialiser uses as members of other things make it wait for nothing.
    const double members = PredictedMilliseconds("class C { int g1; }\nC c;\n" + Numbered("int g# = c.g$;\n", 1000));
    EXPECT_LT(members, 2 * forward);
    // Enum values without initialisers wait for the one before them, declared before them.
    const double values = PredictedMilliseconds("enum E\n{\n    first = 1,\n" + Numbered("    v#,\n", 2000) + "}\n");
    EXPECT_LT(values, 2 * forward);
    EXPECT_EQ(Measure(CompileShapes::GlobalsReversed(1000)).bound, EScriptTextBound::kCompileTime);
}

// Texts that look like a costly shape but are not: arguments, conditions and comparisons are
// expressions of their own.
TEST(ScriptCompileBounds, ArgumentsAndConditionsAreExpressionsOfTheirOwn)
{
    const std::string sum200 = "g" + Repeat(" + g", 199);
    const double one = PredictedMilliseconds(Function("double g = 1;\ndouble x;\n", "    x = " + sum200 + Repeat(" + g", 200) + ";\n"));
    const double arguments = PredictedMilliseconds(
        Function("double g = 1;\ndouble h(double a, double b) { return a; }\n", "    h(" + sum200 + ", " + sum200 + ");\n"));
    const double condition = PredictedMilliseconds(
        Function("double g = 1;\ndouble x;\n", "    if (" + sum200 + " > 0) x = " + sum200 + ";\n"));
    EXPECT_LT(arguments, one / 2);
    EXPECT_LT(condition, one / 2);
    // Brackets are no operators: a sum in brackets costs what it costs without them.
    const double bracketed = PredictedMilliseconds(Function("double g = 1;\ndouble x;\n", "    x = " +
                                                                                           Repeat("(", 100) + "g" +
                                                                                           Repeat(" + g)", 100) + ";\n"));
    const double flat = PredictedMilliseconds(Function("double g = 1;\ndouble x;\n", "    x = g" + Repeat(" + g", 100) + ";\n"));
    EXPECT_LT(bracketed, 2 * flat);
}

// The refusal is the compiler's kind of error at the place; the sections of one module share the
// bound, a class counts the members of a base another section declares, a file included counts
// with the file that includes it, and a snippet's calls count the module's functions of their name.
TEST(ScriptCompileBounds, TheSectionsOfOneCompileShareTheBound)
{
    // Each a little over half the bound.
    const std::string half = CompileShapes::Switch(6000);
    const std::string other = "void g()\n{\n    switch (selected)\n    {\n" +
                              Numbered("    case #: value = #.5; break;\n", 6000) + "    }\n}\n";
    ASSERT_EQ(Measure(half).bound, EScriptTextBound::kNone);
    {
        CMemMessageLog log;
        CASEngine host;
        host.SetMessageLog(&log);
        ASSERT_TRUE(host.Setup());
        EXPECT_TRUE(host.AddScriptSection("first.cxx", half.c_str()));
        EXPECT_FALSE(host.AddScriptSection("second.cxx", other.c_str()));
        EXPECT_NE(AllMessages(log).find("second.cxx:"), std::string::npos) << AllMessages(log);
        EXPECT_NE(AllMessages(log).find(": Error: the script and the files it includes would take the compiler more "
                                        "than 3 s, the bound of a compile"),
                  std::string::npos)
            << AllMessages(log);
    }
    {
        char pattern[] = "/tmp/corvel-compile-bounds-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        const std::filesystem::path folder = pattern;
        std::ofstream(folder / "part.cxx") << other;
        std::ofstream(folder / "main.cxx") << "#include \"part.cxx\"\n" + half;
        CMemMessageLog log;
        CASEngine host;
        host.SetMessageLog(&log);
        ASSERT_TRUE(host.Setup());
        EXPECT_FALSE(host.AddScriptFile((folder / "main.cxx").c_str()) && host.Compile());
        EXPECT_NE(AllMessages(log).find("would take the compiler more than 3 s"), std::string::npos)
            << AllMessages(log);
        std::filesystem::remove_all(folder);
    }
    {
        // Globals that name globals of another section wait for them all the same.
        CMemMessageLog log;
        CASEngine host;
        host.SetMessageLog(&log);
        ASSERT_TRUE(host.Setup());
        const std::string first = Numbered("int g# = g$ + 1;\n", 1000);
        const std::string second = Numbered("int g# = g$ + 1;\n", 1000, 1000) + "int g2000 = 1;\n";
        EXPECT_TRUE(host.AddScriptSection("first.cxx", first.c_str()));
        EXPECT_TRUE(host.AddScriptSection("second.cxx", second.c_str()));
        EXPECT_FALSE(host.Compile());
        EXPECT_NE(AllMessages(log).find("first.cxx:"), std::string::npos) << AllMessages(log);
    }
    {
        CMemMessageLog log;
        CASEngine host;
        host.SetMessageLog(&log);
        ASSERT_TRUE(host.Setup());
        const std::string base = "class B\n{\n" + Numbered("    void m#() {}\n", 2000) + "}\n";
        const std::string derived = Numbered("class D# : B { int q; }\n", 1000);
        EXPECT_TRUE(host.AddScriptSection("base.cxx", base.c_str()));
        EXPECT_TRUE(host.AddScriptSection("derived.cxx", derived.c_str()));
        EXPECT_FALSE(host.Compile());
        EXPECT_NE(AllMessages(log).find("derived.cxx:"), std::string::npos) << AllMessages(log);
    }
    {
        CMemMessageLog log;
        CASEngine host;
        host.SetMessageLog(&log);
        ASSERT_TRUE(host.Setup());
        const std::string module = Numbered("class C# {}\nvoid f(C#@ c) {}\n", 3300) + "void g() {}\n";
        ASSERT_TRUE(host.AddScriptSection("module.cxx", module.c_str()));
        {
            CompileShapes::CCeiling noCeiling(CompileShapes::NoCompileCeiling());
            ASSERT_TRUE(host.Build()) << AllMessages(log);
        }
        IASScript* plain = host.CompileFunction(Repeat("g();\n", 3300).c_str(), nullptr, "plain.cxx");
        EXPECT_NE(plain, nullptr) << AllMessages(log);
        delete plain;
        EXPECT_EQ(host.CompileFunction(Numbered("f(C#());\n", 3300).c_str(), nullptr, "calls.cxx"), nullptr);
        EXPECT_NE(AllMessages(log).find("calls.cxx:"), std::string::npos) << AllMessages(log);
    }
}

// What the compiler cannot handle at all is refused at its limit's first step past it.
TEST(ScriptCompileBounds, EachLimitTakesItsLimitAndRefusesOneStepPastWhereItIsPassed)
{
    struct Case {
        const char* what;
        std::string atLimit;
        std::string past;
        EScriptTextBound bound;
        int line;
        int column;
    };
    const std::string params = "void f(";
    const Case cases[] = {
        {"nested templates", Function("", "    " + Repeat("array<", 8) + "int" + std::string(8, '>') + " a;\n"),
         Function("", "    " + Repeat("array<", 9) + "int" + std::string(9, '>') + " a;\n"),
         EScriptTextBound::kTemplates, 3, 5 + 6 * 8 + 5},
        {"a name", "int " + std::string(96, 'n') + ";\n", "int " + std::string(97, 'n') + ";\n",
         EScriptTextBound::kNameLength, 1, 5},
        // "a" and 31 or 32 more parts of 3 characters ("::a").
        {"a name with its scope", "int x = a" + Repeat("::a", 31) + ";\n", "int x = a" + Repeat("::a", 32) + ";\n",
         EScriptTextBound::kNameLength, 1, 9 + 96},
        // "(" and parameters "double aNN" of 9 characters with their commas: 10 each.
        {"a function's parameters", params + Numbered("double a#, ", 50, 10) + "double a60) {}\n",
         params + Numbered("double a#, ", 51, 10) + "double a61) {}\n", EScriptTextBound::kParameterLength, 1,
         8 + 12 * 51},
        {"the text", "//" + std::string(kMaxScriptTextBytes - 3, 'x') + "\n",
         "//" + std::string(kMaxScriptTextBytes - 2, 'x') + "\n", EScriptTextBound::kTextSize, 1,
         static_cast<int>(kMaxScriptTextBytes) + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Measure(c.atLimit).bound, EScriptTextBound::kNone);
        const SScriptTextExcess excess = Measure(c.past);
        EXPECT_EQ(excess.bound, c.bound);
        EXPECT_EQ(excess.line, c.line);
        EXPECT_EQ(excess.column, c.column);
    }
}
