// Scripts are measured before they are compiled against what the compiler gets through in a
// second and what it can handle at all: each bound takes a text at its limit and refuses one step
// past it where it passes it; the shapes whose compile time grows faster than their text weigh
// more than the same text in plain shapes; the sections of one compile (added ones, included files,
// a snippet against its module's functions) share the budget.

#include "scripting/ASEngine.h"
#include "scripting/ScriptNesting.h"

#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <stdlib.h>

using namespace Corvel::AngelScriptEngine;
using Corvel::CoreUtilities::CMemMessageLog;
using TestSupport::AllMessages;
using TestSupport::Repeat;

namespace {

// piece count times, each "#" in it replaced by the piece's number.
std::string Numbered(const std::string& piece, int count, int first = 0)
{
    std::string text;
    for (int i = first; i < first + count; ++i)
        for (char c : piece)
            text += c == '#' ? std::to_string(i) : std::string(1, c);
    return text;
}

std::string Function(const std::string& body)
{
    return "void f()\n{\n" + body + "}\n";
}

SScriptTextExcess Measure(const std::string& text)
{
    CScriptCompileTally tally;
    SScriptTextExcess excess = tally.AddSection("bounds.cxx", text);
    if (excess.bound == EScriptTextBound::kNone)
        excess = tally.Finish();
    return excess;
}

} // namespace

TEST(ScriptCompileBounds, EachBoundTakesItsLimitAndRefusesOneStepPastWhereItIsPassed)
{
    struct Case {
        const char* what;
        std::string atLimit;
        std::string past;
        EScriptTextBound bound;
        int line;
        int column;
    };
    const std::string sum = "double g = 1;\nvoid f()\n{\n    double x;\n    x = g";
    const std::string index = "array<int> a(10);\nvoid f()\n{\n    int x;\n    x = ";
    const std::string params = "void f(";
    const Case cases[] = {
        // The assignment and 255 additions; the 256th addition is the 257th operator.
        {"operators in an expression", sum + Repeat(" + g", 255) + ";\n}\n", sum + Repeat(" + g", 256) + ";\n}\n",
         EScriptTextBound::kOperators, 5, 4 * 256 + 7},
        // Each index an operator of the expression it is in, known at its "]": 255 and the
        // assignment, then an addition more.
        {"indexes in indexes", index + Repeat("a[", 255) + "0" + std::string(255, ']') + ";\n}\n",
         index + "a[0] + " + Repeat("a[", 255) + "0" + std::string(255, ']') + ";\n}\n", EScriptTextBound::kOperators,
         5, 8 + 7 + 2 * 255 + 1 + 255},
        {"nested templates", Function("    " + Repeat("array<", 8) + "int" + std::string(8, '>') + " a;\n"),
         Function("    " + Repeat("array<", 9) + "int" + std::string(9, '>') + " a;\n"),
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
        // "void f ( ) {", the empty statements and "}": 32768 tokens, then one more.
        {"the tokens", Function(Repeat(";\n", 32762)), Function(Repeat(";\n", 32763)), EScriptTextBound::kTokens,
         32766, 1},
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

// Shapes the compiler takes much longer over than over the same text in plain shapes (measured:
// several seconds at these sizes past the bounds) are refused where their plain twins pass.
TEST(ScriptCompileBounds, ShapesThatCostMoreWeighMoreThanTheirPlainTwins)
{
    struct Case {
        const char* what;
        std::string costly;
        std::string plain;
    };
    const std::string classes = Numbered("class C# {}\n", 800);
    const Case cases[] = {
        {"2000 variables in scope together, or each in a block of its own",
         Function(Numbered("    double v# = 1;\n", 2000)), Function(Numbered("    { double v# = 1; }\n", 2000))},
        {"a switch of 1400 cases, or two of 700",
         Function("    switch (g)\n    {\n" + Numbered("    case #: break;\n", 1400) + "    }\n"),
         Function("    switch (g)\n    {\n" + Numbered("    case #: break;\n", 700) + "    }\n    switch (g)\n    {\n" +
                  Numbered("    case #: break;\n", 700) + "    }\n")},
        {"800 functions of one name called 800 times, or of names of their own",
         classes + Numbered("void f(C#@ c) {}\n", 800) + Function(Numbered("    f(C#());\n", 800)),
         classes + Numbered("void f#(C#@ c) {}\n", 800) + Function(Numbered("    f#(C#());\n", 800))},
        {"30 classes derived from one of 300 members, or on their own",
         "class B\n{\n" + Numbered("    int p#;\n", 300) + "}\n" + Numbered("class D# : B { int q; }\n", 30),
         "class B\n{\n" + Numbered("    int p#;\n", 300) + "}\n" + Numbered("class D# { int q; }\n", 30)},
        {"300 template instances, or one used 300 times", Numbered("class C# {}\narray<C#@> a#;\n", 300),
         Numbered("class C# {}\n", 300) + Numbered("array<C0@> a#;\n", 300)},
        {"20 expressions of 128 operators, or 320 of 8",
         Function("    double x;\n" + Repeat("    x = g" + Repeat(" + g", 127) + ";\n", 20)),
         Function("    double x;\n" + Repeat("    x = g" + Repeat(" + g", 7) + ";\n", 320))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Measure(c.costly).bound, EScriptTextBound::kTokens);
        EXPECT_EQ(Measure(c.plain).bound, EScriptTextBound::kNone);
    }
}

// Texts that look like a bound's shape but are not: arguments, conditions and comparisons.
TEST(ScriptCompileBounds, ArgumentsConditionsAndComparisonsAreNotTakenForOneLongExpression)
{
    const std::string sum200 = "g" + Repeat(" + g", 199);
    const std::string texts[] = {
        // Each argument is compiled on its own.
        Function("    h(" + sum200 + ", " + sum200 + ");\n"),
        // A condition is no part of the statement it holds.
        Function("    if (" + sum200 + " > 0) x = " + sum200 + ";\n"),
        // Comparisons separated by commas or logical operators open no template.
        Function("    h(" + Repeat("a < b, ", 20) + "a < b);\n    c = " + Repeat("a < b && ", 20) + "a < b;\n"),
        // Nesting in statements is the nesting bound's, not an expression's.
        Function(Repeat("    if (x > 0)\n", 300) + "        x--;\n"),
    };
    for (const std::string& text : texts)
        EXPECT_EQ(Measure(text).bound, EScriptTextBound::kNone) << text.substr(0, 200);
}

// The refusal is the compiler's kind of error at the place; the sections of one module share the
// budget, a class counts the members of a base another section declares, a file included counts
// with the file that includes it, and a snippet's calls count the module's functions of their name.
TEST(ScriptCompileBounds, TheSectionsOfOneCompileShareTheBudget)
{
    const std::string half = Function(Repeat("    ;\n", 20000));
    {
        CMemMessageLog log;
        CASEngine host;
        host.SetMessageLog(&log);
        ASSERT_TRUE(host.Setup());
        EXPECT_TRUE(host.AddScriptSection("first.cxx", half.c_str()));
        const std::string second = "void g()\n{\n" + Repeat("    ;\n", 20000) + "}\n";
        EXPECT_FALSE(host.AddScriptSection("second.cxx", second.c_str()));
        EXPECT_NE(AllMessages(log).find("second.cxx:12760:5: Error: the script and the files it includes pass 32768 "
                                        "tokens, past what the compiler gets through in a second"),
                  std::string::npos)
            << AllMessages(log);
    }
    {
        char pattern[] = "/tmp/corvel-compile-bounds-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        const std::filesystem::path folder = pattern;
        std::ofstream(folder / "part.cxx") << "void g()\n{\n" + Repeat("    ;\n", 20000) + "}\n";
        std::ofstream(folder / "main.cxx") << "#include \"part.cxx\"\n" + half;
        CMemMessageLog log;
        CASEngine host;
        host.SetMessageLog(&log);
        ASSERT_TRUE(host.Setup());
        EXPECT_FALSE(host.AddScriptFile((folder / "main.cxx").c_str()) && host.Compile());
        EXPECT_NE(AllMessages(log).find("part.cxx:"), std::string::npos) << AllMessages(log);
        EXPECT_NE(AllMessages(log).find("pass 32768 tokens"), std::string::npos) << AllMessages(log);
        std::filesystem::remove_all(folder);
    }
    {
        CMemMessageLog log;
        CASEngine host;
        host.SetMessageLog(&log);
        ASSERT_TRUE(host.Setup());
        const std::string base = "class B\n{\n" + Numbered("    int p#;\n", 300) + "}\n";
        const std::string derived = Numbered("class D# : B { int q; }\n", 30);
        EXPECT_TRUE(host.AddScriptSection("base.cxx", base.c_str()));
        EXPECT_TRUE(host.AddScriptSection("derived.cxx", derived.c_str()));
        EXPECT_FALSE(host.Compile());
        EXPECT_NE(AllMessages(log).find("derived.cxx:"), std::string::npos) << AllMessages(log);
        EXPECT_NE(AllMessages(log).find("pass 32768 tokens"), std::string::npos) << AllMessages(log);
    }
    {
        CMemMessageLog log;
        CASEngine host;
        host.SetMessageLog(&log);
        ASSERT_TRUE(host.Setup());
        const std::string module =
            Numbered("class C# {}\nvoid f(C#@ c) {}\n", 800) + "void g() {}\n";
        ASSERT_TRUE(host.AddScriptSection("module.cxx", module.c_str()) && host.Build()) << AllMessages(log);
        IASScript* plain = host.CompileFunction(Repeat("g();\n", 800).c_str(), nullptr, "plain.cxx");
        EXPECT_NE(plain, nullptr) << AllMessages(log);
        delete plain;
        EXPECT_EQ(host.CompileFunction(Numbered("f(C#());\n", 800).c_str(), nullptr, "calls.cxx"), nullptr);
        EXPECT_NE(AllMessages(log).find("calls.cxx:"), std::string::npos) << AllMessages(log);
    }
}
