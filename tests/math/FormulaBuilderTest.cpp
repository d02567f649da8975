/*
 * Describes the formula language by what the builders make of a text: constants, functions of one
 * variable, and holders with open parameters for constants, functions and binary functions. The
 * caller owns the result, and null means that the text was refused. In the plain builders an
 * unknown name is an error; in the parametrized ones it becomes a parameter whose kind follows
 * from its number of arguments. Parameters are then bound by name on the holder, and GetFunction
 * evaluates with the current bindings.
 */
#include "math/FormulaBuilder.h"

#include "math/BinaryFunctions.h"
#include "math/UnaryFunctions.h"

#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Corvel::Math;
using TestSupport::Repeat;

namespace
{
    using Names = std::set<std::string>;

    // Takes over the iterator and deletes it, and copies the names into strings. The set makes
    // comparison independent of order, but it would also hide a name that is listed twice.
    Names Collect(Corvel::Containers::IConstValueIterator<const char*>* iterator)
    {
        std::unique_ptr<Corvel::Containers::IConstValueIterator<const char*>> owned(iterator);
        Names names;
        for(owned->First(); !owned->IsDone(); owned->Next())
            names.insert(owned->GetValue());
        return names;
    }

    template <class T>
    Names ConstantNames(const TIParametrizedFunction<T>& f) { return Collect(f.GetConstantParameterNames()); }
    template <class T>
    Names FunctionNames(const TIParametrizedFunction<T>& f) { return Collect(f.GetFunctionParameterNames()); }
    template <class T>
    Names BinaryNames(const TIParametrizedFunction<T>& f) { return Collect(f.GetBinaryFunctionParameterNames()); }

}

TEST(FormulaBuilder, ConstantValues)
{
    // The values fix how the grammar groups. Powers group from the left, so 2^3^2 is 8^2 = 64 and
    // not 512, and the sign binds tighter than the power, so -2^2 is (-2)^2 = 4. Comparisons chain
    // from the left on their 0 or 1 results: 3 < 2 < 1 becomes 0 < 1, which is 1.
    const struct
    {
        const char* formula;
        // Truth values are numbers: any condition other than 0 counts as true, even -3, while
        // logical operators return just 0 or 1, so 0 || 2 is 1. Rounding takes 2.5 up to 3.
        double value;
    } cases[] = {
        {"2+3*4", 14},        {"2^3^2", 64},          {"-2^2", 4},            {"10 % 4", 2},
        {"pi", 3.141592653589793},                    {"true + true", 2},     {"3 > 2", 1},
        {"if(0, 1, 2)", 2},   {"if(-3, 1, 2)", 1},    {"min(3, 4)", 3},       {"max(3, 4)", 4},
        {"log(1)", 0},        {"exp(0)", 1},          {"7 - 2 - 1", 4},       {"8 / 2 / 2", 2},
        {"1 < 2 < 3", 1},     {"3 < 2 < 1", 1},       {"not 0", 1},           {"!2", 0},
        {"-(-1.5)", 1.5},     {"2^-1", 0.5},          {"2--3", 5},            {"abs(-2.5)", 2.5},
        {"sqrt(16)", 4},      {"floor(2.7)", 2},      {"ceil(2.1)", 3},       {"round(2.5)", 3},
        {"cos(0) + cosh(0)", 2},                      {"sin(0) + sinh(0) + tan(0) + tanh(0)", 0},
        {"1 and 0", 0},       {"0 || 2", 1},          {"2 = 2", 1},           {"2 <> 2", 0},
        {"2 >= 2 and 2 <= 1", 0},                     {".5 + 007", 7.5},      {"not 1 = 0", 1},
        {"(1 + 2) * 3", 9},   {"false", 0},
    };
    for(const auto& c : cases)
    {
        std::unique_ptr<IConstant> constant(CreateConstantFromFormula(c.formula));
        // The null check has to end the test, as the next line dereferences the pointer.
        ASSERT_NE(constant, nullptr) << c.formula;
        EXPECT_DOUBLE_EQ(constant->Evaluate(), c.value) << c.formula;
    }
}

TEST(FormulaBuilder, InvalidFormulasGiveNull)
{
    // Names are matched with regard to case, so Sin, PI and If are unknown here. A string is
    // refused even in a branch that would not be chosen, as in if(1, 2, 's'). Two leading signs
    // fail, although a single sign after an operator, as in 2--3, is fine.
    const char* cases[] = {"x", "'s'", "#2020-01-01#", "1 + 's'", "if(1, 2, 's')", "Sin(1)", "PI", "foo(1)",
                           "f()", "foo(1, 2, 3)", "if(1, 2)", "If(1, 2, 3)", "min(1)", "sin(1, 2)", "1 2",
                           "", " ", "1 ~ 2", "--1", "(1"};
    for(const char* formula : cases)
    {
        EXPECT_EQ(std::unique_ptr<IConstant>(CreateConstantFromFormula(formula)), nullptr) << formula;
        // The variable is called y, so the x in the first case stays unknown here as well.
        EXPECT_EQ(std::unique_ptr<IFunction>(CreateFunctionFromFormula(formula, "y")), nullptr) << formula;
    }
    EXPECT_EQ(CreateConstantFromFormula(nullptr), nullptr);
    EXPECT_EQ(CreateFunctionFromFormula(nullptr, "x"), nullptr);
}

TEST(FormulaBuilder, FunctionsOfOneVariable)
{
    const struct
    {
        // A dot belongs to the name, as in dsp.gain. The condition x > 0.5 is strict, so 0.5
        // itself takes the last argument, and if(x, 1/x, 0) gives 0 at 0 instead of infinity.
        const char* formula;
        const char* variable;
        double x;
        double value;
    } cases[] = {
        {"x^2 + 1", "x", 3, 10},
        {"t*2", "t", 4, 8},
        {"if(x > 0.5, 1, 0)", "x", 0.5, 0},
        {"if(x > 0.5, 1, 0)", "x", 0.6, 1},
        {"if(x, 1/x, 0)", "x", 0, 0},
        {"sin(pi*x) ^ 2", "x", 0.5, 1},
        {"-x + abs(x)", "x", -2, 4},
        {"dsp.gain * 2", "dsp.gain", 1.5, 3},
        {"pi", "pi", 0, 3.141592653589793}, // "pi" comes before the variable
    };
    for(const auto& c : cases)
    {
        std::unique_ptr<IFunction> function(CreateFunctionFromFormula(c.formula, c.variable));
        ASSERT_NE(function, nullptr) << c.formula;
        EXPECT_DOUBLE_EQ(function->Evaluate(c.x), c.value) << c.formula;
    }
    // A name other than the given variable is not taken for it, even when it is the only one in
    // the formula.
    EXPECT_EQ(CreateFunctionFromFormula("x", "t"), nullptr);
    EXPECT_EQ(CreateFunctionFromFormula("Sin(x)", "x"), nullptr);
    EXPECT_EQ(CreateFunctionFromFormula("x", nullptr), nullptr);

    // A clone stays usable after the source is gone.
    std::unique_ptr<IFunction> source(CreateFunctionFromFormula("if(x > 0, sqrt(x), -x) + min(x, 1)", "x"));
    ASSERT_NE(source, nullptr);
    std::unique_ptr<IFunction> clone(source->Clone());
    source.reset();
    // At 4 it is sqrt(4) + min(4, 1) = 2 + 1 = 3; at -2 the other branch gives 2 + (-2) = 0.
    EXPECT_DOUBLE_EQ(clone->Evaluate(4), 3);
    EXPECT_DOUBLE_EQ(clone->Evaluate(-2), 0);
}

TEST(FormulaBuilder, ParametrizedConstant)
{
    std::unique_ptr<TIParametrizedFunction<IConstant>> f(CreateParametrizedConstantFromFormula("a + a*b"));
    ASSERT_NE(f, nullptr);
    // The repeated a is listed once, and a single binding serves both places.
    EXPECT_EQ(ConstantNames(*f), (Names{"a", "b"}));
    EXPECT_TRUE(FunctionNames(*f).empty());
    EXPECT_TRUE(BinaryNames(*f).empty());
    // Unbound constants count as 0.
    EXPECT_DOUBLE_EQ(f->GetFunction()->Evaluate(), 0);

    EXPECT_TRUE(f->SetConstantParameter("a", 2));
    EXPECT_TRUE(f->SetConstantParameter("b", 3));
    // 2 + 2 * 3 = 8; after a is bound to 1 it is 1 + 1 * 3 = 4.
    EXPECT_DOUBLE_EQ(f->GetFunction()->Evaluate(), 8);
    EXPECT_TRUE(f->SetConstantParameter("a", 1)); // binding again replaces the value
    EXPECT_DOUBLE_EQ(f->GetFunction()->Evaluate(), 4);

    // Binding returns false for an unknown name, a different case or a null name, and also when
    // the name exists but as another kind of parameter, as in the last check.
    EXPECT_FALSE(f->SetConstantParameter("c", 1));
    EXPECT_FALSE(f->SetConstantParameter("A", 1));
    EXPECT_FALSE(f->SetConstantParameter(nullptr, 1));
    EXPECT_FALSE(f->SetFunctionParameter("a", *GetIdentityFunction()));
}

TEST(FormulaBuilder, ParametrizedFunction)
{
    std::unique_ptr<TIParametrizedFunction<IFunction>> f(CreateParametrizedFunctionFromFormula("g(x) + k", "x"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(FunctionNames(*f), (Names{"g"}));
    EXPECT_EQ(ConstantNames(*f), (Names{"k"}));
    EXPECT_DOUBLE_EQ(f->GetFunction()->Evaluate(2), 2); // unbound: identity and 0

    EXPECT_TRUE(f->SetFunctionParameter("g", *GetIdentityFunction()));
    EXPECT_TRUE(f->SetConstantParameter("k", 1));
    // The identity gives 2 and k adds 1.
    EXPECT_DOUBLE_EQ(f->GetFunction()->Evaluate(2), 3);

    std::unique_ptr<IFunction> square(CreateFunctionFromFormula("x*x", "x"));
    EXPECT_TRUE(f->SetFunctionParameter("g", *square));
    square.reset(); // the holder keeps its own clone
    // The new binding replaces the identity: 2 * 2 + 1 = 5, even though the caller's function is
    // already destroyed.
    EXPECT_DOUBLE_EQ(f->GetFunction()->Evaluate(2), 5);
    // In the formula g takes one argument, so it cannot be bound to a function of two.
    EXPECT_FALSE(f->SetBinaryFunctionParameter("g", GetAverageFunction()));
}

TEST(FormulaBuilder, OneNameShareOneBinding)
{
    // Every occurrence follows the binding; rebinding and destruction free each clone once.
    std::unique_ptr<TIParametrizedFunction<IFunction>> f(
        CreateParametrizedFunctionFromFormula("g(x) + g(2*x) + g(g(1)) + g", "x"));
    ASSERT_NE(f, nullptr);
    // The same name is used as a call and as a plain value, which makes two separate parameters,
    // one of each kind.
    EXPECT_EQ(FunctionNames(*f), (Names{"g"}));
    EXPECT_EQ(ConstantNames(*f), (Names{"g"}));
    std::unique_ptr<IFunction> triple(CreateFunctionFromFormula("3*x", "x"));
    std::unique_ptr<IFunction> plusOne(CreateFunctionFromFormula("x+1", "x"));
    ASSERT_TRUE(f->SetFunctionParameter("g", *triple));
    // With 3x the calls give 3, 6 and 9, since g(g(1)) is g(3). The constant g is still unbound
    // and adds 0.
    EXPECT_DOUBLE_EQ(f->GetFunction()->Evaluate(1), 3 + 6 + 9);
    ASSERT_TRUE(f->SetFunctionParameter("g", *plusOne));
    ASSERT_TRUE(f->SetConstantParameter("g", 10));
    // With x + 1 the calls give 2, 3 and 3, and the constant adds 10, which makes 18.
    EXPECT_DOUBLE_EQ(f->GetFunction()->Evaluate(1), 2 + 3 + 3 + 10);

    // The clone carries the current bindings with it, so it still gives 18 once the holder is
    // gone.
    std::unique_ptr<IFunction> clone(f->GetFunction()->Clone());
    f.reset();
    EXPECT_DOUBLE_EQ(clone->Evaluate(1), 18);
}

TEST(FormulaBuilder, ParametrizedBinaryFunction)
{
    std::unique_ptr<TIParametrizedFunction<IBinaryFunction>> f(
        CreateParametrizedBinaryFunctionFromFormula("x*y + s(x, y)", "x", "y"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(BinaryNames(*f), (Names{"s"}));
    EXPECT_TRUE(ConstantNames(*f).empty());
    EXPECT_TRUE(FunctionNames(*f).empty());
    EXPECT_DOUBLE_EQ(f->GetFunction()->Evaluate(2, 4), 8 + 3); // unbound: the average

    EXPECT_TRUE(f->SetBinaryFunctionParameter("s", TBinaryFunction<FunctionsLibrary::Difference>::GetInstance()));
    // Bound to the difference, s(2, 4) is 2 - 4 = -2, so the arguments arrive in the order
    // written.
    EXPECT_DOUBLE_EQ(f->GetFunction()->Evaluate(2, 4), 8 - 2);
}

TEST(FormulaBuilder, BinaryVariables)
{
    std::unique_ptr<TIParametrizedFunction<IBinaryFunction>> holder(
        CreateParametrizedBinaryFunctionFromFormula("x - y + if(x > y, 1, 0)", "x", "y"));
    ASSERT_NE(holder, nullptr);
    // 5 - 2 + 1 = 4, and with the arguments swapped 2 - 5 + 0 = -3.
    EXPECT_DOUBLE_EQ(holder->GetFunction()->Evaluate(5, 2), 4);
    EXPECT_DOUBLE_EQ(holder->GetFunction()->Evaluate(2, 5), -3);

    // Equal names: the first variable wins.
    std::unique_ptr<TIParametrizedFunction<IBinaryFunction>> same(
        CreateParametrizedBinaryFunctionFromFormula("a*10 + sin(a) - sin(a)", "a", "a"));
    ASSERT_NE(same, nullptr);
    // Taking a from the first argument gives 2 * 10 = 20; the second would give 30.
    EXPECT_DOUBLE_EQ(same->GetFunction()->Evaluate(2, 3), 20);
}

TEST(FormulaBuilder, WhatBecomesAParameter)
{
    std::unique_ptr<TIParametrizedFunction<IConstant>> f(
        CreateParametrizedConstantFromFormula("sin(1, 2) + min(x) + Pi + pi + If(1) + dsp.sample_rate + cos(0)"));
    ASSERT_NE(f, nullptr);
    // A known name with the wrong number of arguments is not an error here but a parameter: sin
    // with two arguments becomes a binary function, min with one a function. Only pi and cos(0)
    // are recognised as built in and leave no parameter.
    EXPECT_EQ(BinaryNames(*f), (Names{"sin"}));
    EXPECT_EQ(FunctionNames(*f), (Names{"min", "If"}));
    EXPECT_EQ(ConstantNames(*f), (Names{"x", "Pi", "dsp.sample_rate"}));

    // There is no kind of parameter for calls with no argument or with three, so these still fail.
    // If with a capital is not the conditional, hence If(a, b, c) is such a call. Strings and
    // dates fail as before.
    const char* failing[] = {"foo(1, 2, 3)", "If(a, b, c)", "f()", "a + 's'", "g(#d#)", "1 2", ""};
    for(const char* formula : failing)
    {
        EXPECT_EQ(CreateParametrizedConstantFromFormula(formula), nullptr) << formula;
        EXPECT_EQ(CreateParametrizedFunctionFromFormula(formula, "x"), nullptr) << formula;
        EXPECT_EQ(CreateParametrizedBinaryFunctionFromFormula(formula, "x", "y"), nullptr) << formula;
    }
    EXPECT_EQ(CreateParametrizedConstantFromFormula(nullptr), nullptr);
}

TEST(FormulaBuilder, DeepInputIsRefusedCleanly)
{
    // Nesting this deep must end in null instead of exhausting the stack.
    const std::string parens = Repeat("(", 20000) + "1" + Repeat(")", 20000);
    EXPECT_EQ(CreateConstantFromFormula(parens.c_str()), nullptr);
    const std::string calls = Repeat("g(", 20000) + "1" + Repeat(")", 20000);
    EXPECT_EQ(CreateParametrizedConstantFromFormula(calls.c_str()), nullptr);
    // This text has no brackets, but grouping from the left makes each subtraction the left
    // operand of the next, so the expression is as deep as the nested ones.
    const std::string chain = "1" + Repeat("-1", 20000);
    EXPECT_EQ(CreateConstantFromFormula(chain.c_str()), nullptr);

    // Nested calls with a failing argument are built once per level, not twice.
    const std::string nested = Repeat("sin(", 60) + "'s'" + Repeat(")", 60);
    // Building the argument twice at each of the 60 levels would mean 2 to the power 60 attempts,
    // so such a mistake shows up as a test that does not end.
    EXPECT_EQ(CreateParametrizedConstantFromFormula(nested.c_str()), nullptr);
    const std::string nestedMin = Repeat("min(1, ", 60) + "'s'" + Repeat(")", 60);
    EXPECT_EQ(CreateParametrizedFunctionFromFormula(nestedMin.c_str(), "x"), nullptr);

    // The same 60 levels build when the innermost argument is valid, which shows that the string
    // above is the cause of the refusal and not the depth.
    const std::string fine = Repeat("sin(", 60) + "x" + Repeat(")", 60);
    std::unique_ptr<IFunction> built(CreateFunctionFromFormula(fine.c_str(), "x"));
    ASSERT_NE(built, nullptr);
    EXPECT_DOUBLE_EQ(built->Evaluate(0), 0);
}

TEST(FormulaBuilderThreads, BuildsRunConcurrently)
{
    std::vector<std::thread> threads;
    // One slot for each thread, sized before the first thread starts, so the threads write to
    // different elements without a lock and the vector does not move under them.
    std::vector<int> failures(4, 0);
    // The index is captured by value because the loop goes on changing it while the threads run;
    // the vector by reference, as it outlives them.
    for(int t = 0; t < 4; ++t)
        threads.emplace_back([t, &failures] {
            for(int i = 0; i < 30; ++i)
            {
                std::unique_ptr<TIParametrizedFunction<IFunction>> f(
                    CreateParametrizedFunctionFromFormula("if(x > k, g(x), -x) + max(x, 1)", "x"));
                if(!f || !f->SetConstantParameter("k", t) || !f->SetFunctionParameter("g", *GetIdentityFunction()))
                {
                    ++failures[t];
                    continue;
                }
                // The index t, 0 to 3, is bound as k, so 10 > k holds in each thread and the
                // result is g(10) + max(10, 1) = 20.
                if(f->GetFunction()->Evaluate(10) != 20)
                    ++failures[t];
            }
        });
    // The counts may be read only after the join, and a std::thread destroyed without it would end
    // the program.
    for(auto& thread : threads)
        thread.join();
    for(int count : failures)
        EXPECT_EQ(count, 0);
}
