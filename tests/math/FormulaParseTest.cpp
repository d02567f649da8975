/*
 * Feeds formulas to CFormulaParse and checks the trees, token types and errors that come back. A
 * formula goes in through the constructor, and the tests then query the object for success, tree,
 * error count and messages. Shape and ParseShape flatten a tree into one line of text, so an
 * expected tree can be written as a plain string. Later tests hold the limits on nesting and tree
 * depth, the heap cost of short formulas and the independence of parses running in parallel.
 */
#include "math/FormulaParse.h"

#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using Corvel::Math::CFormulaNode;
using Corvel::Math::CFormulaParse;
using Corvel::Math::EFormulaToken;
using TestSupport::Repeat;

namespace
{
    // "(root child child)" with the node texts; a leaf is its text alone.
    std::string Shape(const CFormulaNode& node)
    {
        // A call without arguments also has no children, so "f()" prints as "f", just like a leaf.
        if(node.GetChildCount() == 0)
            return node.GetText();
        std::string text = "(";
        text += node.GetText();
        for(unsigned i = 0; i < node.GetChildCount(); ++i)
            text += " " + Shape(node.GetChild(i));
        return text + ")";
    }

    // A refused formula becomes a marker string, so it shows up as an ordinary mismatch in a
    // comparison. The text is built while the parse object still exists, so callers hold nothing
    // that belongs to the tree.
    std::string ParseShape(const char* formula)
    {
        CFormulaParse parse(formula);
        if(!parse.Succeeded())
            return "<rejected>";
        return Shape(parse.GetTree());
    }

}

TEST(FormulaParse, TreeShapes)
{
    // The cases pin grouping as well as precedence. Powers group from the left, so "2^3^2" is
    // (2^3)^2, and a leading minus binds tighter than the power, so "-2^2" is (-2)^2. "and" binds
    // tighter than "or" in both spellings. A stray "~" is dropped, while a single "&" or "|" ends
    // the formula and leaves only what stands before it.
    const struct
    {
        const char* formula;
        const char* shape;
    } cases[] = {
        {"1 + 2 * 3", "(+ 1 (* 2 3))"},
        {"(1 + 2) * 3", "(* (+ 1 2) 3)"},
        {"a - b - c", "(- (- (PARAM a) (PARAM b)) (PARAM c))"},
        {"2^3^2", "(^ (^ 2 3) 2)"},
        {"-2^2", "(^ (NEGATE 2) 2)"},
        {"2^-1", "(^ 2 (NEGATE 1))"},
        {"-(-1)", "(NEGATE (NEGATE 1))"},
        {"3*-x", "(* 3 (NEGATE (PARAM x)))"},
        {"2--3", "(- 2 (NEGATE 3))"},
        {"a == !b", "(== (PARAM a) (! (PARAM b)))"},
        {"a and b or c", "(or (and (PARAM a) (PARAM b)) (PARAM c))"},
        {"a || b && c", "(|| (PARAM a) (&& (PARAM b) (PARAM c)))"},
        {"not a = b", "(= (not (PARAM a)) (PARAM b))"},
        {"1 < 2 < 3", "(< (< 1 2) 3)"},
        {"1 <= 2 >= 3 > 4", "(> (>= (<= 1 2) 3) 4)"},
        {"7 % 4 / 2", "(/ (% 7 4) 2)"},
        {"f()", "f"},
        {"if(c, a, b)", "(if (PARAM c) (PARAM a) (PARAM b))"},
        {"min(dsp.sample_rate, 0)", "(min (PARAM dsp.sample_rate) 0)"},
        {"sin(pi*x) ^ 2", "(^ (sin (* (PARAM pi) (PARAM x))) 2)"},
        {"$p + a[2] + x_1.y", "(+ (+ (PARAM $p) (PARAM a[2])) (PARAM x_1.y))"},
        {"andy + nota + true1 + TRUE + And", "(+ (+ (+ (+ (PARAM andy) (PARAM nota)) (PARAM true1)) (PARAM TRUE)) (PARAM And))"},
        {"an or tru", "(or (PARAM an) (PARAM tru))"},
        {"true and false", "(and true false)"},
        {"1\t+\n2\f*\r3", "(+ 1 (* 2 3))"},
        {"1~+2", "(+ 1 2)"},
        {"1 + ~2", "(+ 1 2)"},
        {"2 & 3", "2"},
        {"1 | 2", "1"},
        {"[a", "(PARAM a)"},
        {"'it\\'s'", "'it\\'s'"},
        {"'\\u00e9\\n'", "'\\u00e9\\n'"},
        {"#2020-01-01#", "#2020-01-01#"},
        {".5", ".5"},
        {"007", "007"},
    };
    for(const auto& c : cases)
        EXPECT_EQ(ParseShape(c.formula), c.shape) << c.formula;
}

TEST(FormulaParse, TokenTypes)
{
    // The type is that of the root node. Two spellings of an operator share one type, as "=" and
    // "==" do, although the node text in TreeShapes keeps them apart.
    const struct
    {
        const char* formula;
        EFormulaToken type;
    } cases[] = {
        {"x = 1", EFormulaToken::Equals},       {"x == 1", EFormulaToken::Equals},
        {"1 <> 2", EFormulaToken::NotEquals},   {"1 != 2", EFormulaToken::NotEquals},
        {"1 or 2", EFormulaToken::Or},          {"1 && 2", EFormulaToken::And},
        {"-x", EFormulaToken::Negate},          {"!x", EFormulaToken::Not},
        {"x", EFormulaToken::Param},            {"f(1)", EFormulaToken::Ident},
        {".5", EFormulaToken::Float},           {"007", EFormulaToken::Integer},
        {"true", EFormulaToken::Boolean},       {"'s'", EFormulaToken::String},
        {"#d#", EFormulaToken::DateTime},       {"2^2", EFormulaToken::Pow},
    };
    for(const auto& c : cases)
    {
        CFormulaParse parse(c.formula);
        // ASSERT leaves the test here, so the type of a rejected tree is never compared.
        ASSERT_TRUE(parse.Succeeded()) << c.formula;
        EXPECT_EQ(parse.GetTree().GetType(), c.type) << c.formula;
    }
    // A parameter takes two nodes: a PARAM node on top and the identifier with its name as child
    // 0.
    CFormulaParse parameter("x");
    EXPECT_EQ(parameter.GetTree().GetChild(0).GetType(), EFormulaToken::Ident);
    EXPECT_STREQ(parameter.GetTree().GetText(), "PARAM");
}

TEST(FormulaParse, SyntaxErrorsAreRejected)
{
    // An operand takes one prefix operator: "--1" and "!-x" fail, while "-(-1)" and "2--3" in
    // TreeShapes pass. "1 ~ 2" fails because dropping the "~" leaves "1 2", two operands with no
    // operator between them.
    const char* cases[] = {"--1", "+1", "!-x", "not not a", "and", "f(1,)", "f(,1)", "a b", "f 2", "1 2",
                           "a(1)(2)", "1.", "1e3", "", "   ", "1 ~ 2", "'a", "'a\x01'", "(1", "1)", "1 +",
                           "()", "#open", "f(1 2)", "* 2"};
    for(const char* formula : cases)
    {
        CFormulaParse parse(formula);
        EXPECT_FALSE(parse.Succeeded()) << formula;
        // After a failure GetTree() can still be called and gives a null node, not a partial tree.
        EXPECT_TRUE(parse.GetTree().IsNull()) << formula;
    }
    CFormulaParse none(nullptr);
    EXPECT_FALSE(none.Succeeded());
}

TEST(FormulaParse, ErrorsAreCollectedNotPrinted)
{
    // Capturing has to begin before the constructor runs, or text printed while parsing would
    // escape the check.
    testing::internal::CaptureStderr();
    CFormulaParse parse("1 ~ 2 + (");
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(parse.Succeeded());
    EXPECT_GT(parse.GetErrorCount(), 0);
    EXPECT_FALSE(parse.GetMessages().empty());
    EXPECT_EQ(printed, "");
}

TEST(FormulaParse, NestingIsBounded)
{
    // Exactly kMaxNesting levels must still pass, and the parenthesis of a call counts like a
    // plain one.
    const size_t limit = CFormulaParse::kMaxNesting;
    EXPECT_NE(ParseShape((Repeat("(", limit) + "1" + Repeat(")", limit)).c_str()), "<rejected>");
    EXPECT_NE(ParseShape((Repeat("f(", limit) + "1" + Repeat(")", limit)).c_str()), "<rejected>");

    // Far past any stack: must be refused before the recursive parser runs.
    for(const std::string& open : {std::string("("), std::string("f("), std::string("-(")})
    {
        // The closing parentheses balance the opening ones, so the formula is well formed and only
        // its depth can be the reason for refusal.
        const std::string deep = Repeat(open, 20000) + "1" + Repeat(")", 20000);
        CFormulaParse parse(deep.c_str());
        EXPECT_FALSE(parse.Succeeded()) << open;
        EXPECT_FALSE(parse.GetMessages().empty()) << open;
    }
    const std::string unclosed = Repeat("(", 20000);
    EXPECT_FALSE(CFormulaParse(unclosed.c_str()).Succeeded());
}

TEST(FormulaParse, TreeDepthIsBounded)
{
    // Operator chains are parsed by loops but give trees as deep as they are long.
    const size_t limit = CFormulaParse::kMaxTreeDepth;
    // Each "+1" puts one more node above the tree so far: "1" has one level, "1+1" two. With limit
    // - 1 operators the tree is exactly limit levels deep, and one more operator goes past it.
    EXPECT_TRUE(CFormulaParse(("1" + Repeat("+1", limit - 1)).c_str()).Succeeded());
    EXPECT_FALSE(CFormulaParse(("1" + Repeat("+1", limit)).c_str()).Succeeded());
    EXPECT_FALSE(CFormulaParse(("1" + Repeat("^2", 20000)).c_str()).Succeeded());
}

TEST(FormulaParse, AShortFormulaCostsWhatItsTextNeeds)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocator keeps the C library's counts empty";
#else
    // glibc counts blocks from its arenas in uordblks and blocks mapped directly in hblkhd. Both
    // are needed, since a large pool could appear only in the second.
    auto heapInUse = [] {
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
    };
    // The errors of one parse do not reach the next.
    EXPECT_FALSE(CFormulaParse("sin(").Succeeded());
    for(const char* formula : {"1+2*sin(x)-max(a,b)", "if(x > 1, a, b) * -2"})
    {
        const size_t before = heapInUse();
        // The object itself is put on the heap so that its own size counts towards the limit,
        // along with what it allocates.
        const auto parse = std::make_unique<CFormulaParse>(formula);
        const size_t used = heapInUse() - before;
        EXPECT_TRUE(parse->Succeeded()) << formula;
        EXPECT_EQ(parse->GetErrorCount(), 0) << formula;
        EXPECT_TRUE(parse->GetMessages().empty()) << formula;
        // Tens of kilobytes at most: no pools of a thousand tokens and trees for twenty characters.
        EXPECT_LT(used, 64u * 1024) << formula;
    }
    // Good and bad formulas alternate, so an error left over from one parse would spoil the next.
    EXPECT_EQ(ParseShape("1+2"), "(+ 1 2)");
    EXPECT_EQ(ParseShape("1 2"), "<rejected>");
    EXPECT_EQ(ParseShape("-x"), "(NEGATE (PARAM x))");
#endif
}

TEST(FormulaParseThreads, ParsesRunConcurrently)
{
    std::vector<std::thread> threads;
    // Each thread writes only its own slot and the vector is not resized while they run, so the
    // counts need no lock. They are read after the joins.
    std::vector<int> failures(4, 0);
    for(int t = 0; t < 4; ++t)
        threads.emplace_back([t, &failures] {
            for(int i = 0; i < 50; ++i)
            {
                if(ParseShape("if(x > 0.5, sin(pi*x), -dsp.gain) + 1") != "(+ (if (> (PARAM x) 0.5) (sin (* (PARAM pi) (PARAM x))) (NEGATE (PARAM dsp.gain))) 1)")
                    ++failures[t];
                // Every round also parses a bad formula, so errors shared between threads would
                // make a good parse fail or a bad one pass.
                if(CFormulaParse("1 2").Succeeded())
                    ++failures[t];
            }
        });
    for(auto& thread : threads)
        thread.join();
    for(int count : failures)
        EXPECT_EQ(count, 0);
}
