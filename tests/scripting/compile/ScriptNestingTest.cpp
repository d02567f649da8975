// Scripts nested past what the compiler can follow on a thread's stack are refused before they are
// compiled, where they pass the bound; scripts of any length whose nesting stays shallow are not.

#include "scripting/engine/ASEngine.h"
#include "scripting/compile/ScriptNesting.h"

#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <string>

using namespace Corvel::AngelScriptEngine;
using Corvel::CoreUtilities::CMemMessageLog;
using TestSupport::AllMessages;
using TestSupport::Repeat;

TEST(ScriptNesting, DeepNestingIsFoundWhereItPassesTheBound)
{
    struct Case {
        const char* what;
        std::string text;
        EScriptTextBound bound;
    };
    const Case cases[] = {
        {"parentheses", "int x = " + Repeat("(", 5000) + "1" + Repeat(")", 5000) + ";", EScriptTextBound::kBrackets},
        {"calls in calls", "int x = " + Repeat("f(", 300) + "1" + Repeat(")", 300) + ";", EScriptTextBound::kBrackets},
        {"blocks", "void f() " + Repeat("{", 300) + Repeat("}", 300), EScriptTextBound::kBrackets},
        {"an else-if chain", "void f() { if (x == 0) {} " + Repeat("else if (x == 1) {} ", 2000) + "}",
         EScriptTextBound::kNesting},
        {"ifs holding ifs", "void f() { " + Repeat("if (true) ", 2000) + "return; }", EScriptTextBound::kNesting},
        {"loops holding loops", "void f() { " + Repeat("while (x > 0) ", 2000) + "x--; }", EScriptTextBound::kNesting},
        // Chained operators, each an operator of one expression, pass the time a compile may take
        // just before they nest too deep.
        {"a ternary chain", "int x = 1" + Repeat(" ? 1 : 1", 2000) + ";", EScriptTextBound::kCompileTime},
        {"an assignment chain", "void f() { a" + Repeat(" = a", 2000) + "; }", EScriptTextBound::kCompileTime},
        // Shallow, however long (the time a compile would take bounds the longest).
        {"a long sum", "int x = 1" + Repeat(" + 1", 100000) + ";", EScriptTextBound::kCompileTime},
        {"sequential ifs", "void f() { " + Repeat("if (x == 1) y++; if (x == 2) { y--; } ", 5000) + "}",
         EScriptTextBound::kNone},
        {"an else-if chain of 500", "void f() { if (x == 0) {} " + Repeat("else if (x == 1) {} ", 500) + "}",
         EScriptTextBound::kNone},
        {"an enum of many values", "enum E { " + Repeat("A = 1, ", 5000) + "Z = 2 }", EScriptTextBound::kNone},
        {"arguments", "void f() { g(" + Repeat("a ? b : c, ", 5000) + "d); }", EScriptTextBound::kNone},
        {"comparisons", "bool b = " + Repeat("x == 1 || x <= 2 || x >= 3 || x != 4 || ", 5000) + "true;",
         EScriptTextBound::kCompileTime},
        {"brackets in strings and comments",
         "string s = \"" + Repeat("(", 5000) + "\"; string t = '" + Repeat("{", 5000) + "'; // " + Repeat("[", 5000) +
             "\n/* " + Repeat("(", 5000) + " */ string u = \"\"\"" + Repeat("(", 5000) + "\"\"\";",
         EScriptTextBound::kNone},
    };
    for (const Case& c : cases) {
        CScriptCompileTally tally;
        EXPECT_EQ(tally.AddSection("nesting.cxx", c.text).bound, c.bound) << c.what;
    }
}

// The refusal reads as the compiler's errors do: the section, line and column, then the bound.
TEST(ScriptNesting, ASectionNestedTooDeeplyIsRefusedWithTheCompilersKindOfError)
{
    CMemMessageLog log;
    CASEngine host;
    host.SetMessageLog(&log);
    ASSERT_TRUE(host.Setup());
    const std::string text = "int a = 1;\nint b = 2;\n  int x = " + Repeat("(", 300) + "1" + Repeat(")", 300) + ";\n";
    EXPECT_FALSE(host.AddScriptSection("deep.cxx", text.c_str(), nullptr, 10));
    EXPECT_NE(AllMessages(log).find("deep.cxx:13:267: Error: brackets nested more than 256 deep"), std::string::npos)
        << AllMessages(log);

    CMemMessageLog fine;
    CASEngine shallow;
    shallow.SetMessageLog(&fine);
    ASSERT_TRUE(shallow.Setup());
    const std::string nested = "int x = " + Repeat("(", 200) + "1" + Repeat(")", 200) + ";\n";
    EXPECT_TRUE(shallow.AddScriptSection("shallow.cxx", nested.c_str()));
    EXPECT_TRUE(shallow.Build()) << AllMessages(fine);
}
