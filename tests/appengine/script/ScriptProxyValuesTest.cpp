/*
 * Runs short scripts against the proxies of parameters, strings, curves, surfaces and actions.
 * Each fixture owns the model objects and exposes proxies for them under script names; a script
 * works through the proxies, and the tests then look at the model objects, so a write that got no
 * further than the proxy would be noticed. Tables of cases cover the parameter and string
 * operators, with the start value set again before each case because all cases share one object.
 * Other tests detach proxies and check what the script sees and what the model keeps.
 */
#include "ScriptProxyFixture.h"

#include "appengine/script/ScriptProxiesValues.h"
#include "datamodel/values/ConstantParamAdapter.h"
#include "math/Constants.h"

#include <cmath>

using namespace Corvel::AppEngine;
using namespace Corvel::DataModel::Objects;
using ScriptProxyTest::ScriptProxyFixture;

namespace {

// A parameter of range 0 to 10 (default 5) and its read-only descriptor values, as the skin model
// exposes them beside it.
class ScriptParamProxyTest : public ScriptProxyFixture {
protected:
    void SetUp() override
    {
        ScriptProxyFixture::SetUp();
        param.GetWritableInfo().SetMin(0.0);
        param.GetWritableInfo().SetMax(10.0);
        param.GetWritableInfo().SetDefaultValue(5.0);
        Expose("Zq::Param@ const p", holder->CreateProxy<CASCaptureParamProxy>(0, &param));
        // These three are separate constant objects, not views of the parameter's own range, so
        // their numbers must be kept equal to the ones set above.
        Expose("Zq::ConstParam@ const pmin", holder->CreateProxy<CASConstCaptureParamProxy>(0, &minimum));
        Expose("Zq::ConstParam@ const pmax", holder->CreateProxy<CASConstCaptureParamProxy>(0, &maximum));
        Expose("Zq::ConstParam@ const pdefault", holder->CreateProxy<CASConstCaptureParamProxy>(0, &standard));
    }

    CCaptureParam param;
    CConstantToCaptureParamAdapter minimum{new Corvel::Math::CConstant(0.0)};
    CConstantToCaptureParamAdapter maximum{new Corvel::Math::CConstant(10.0)};
    CConstantToCaptureParamAdapter standard{new Corvel::Math::CConstant(5.0)};
};

struct ScriptParamCase {
    double start;
    // Runs with p in scope. An assignment can serve as an operand: (p = 2.5) + 1 ends with 3.5,
    // and since true counts as 1, (p = true) + 1 ends with 2.
    const char* code;
    // The model's value after its range was applied: 9.5 plus 1 stops at 10, and 0.5 minus 1 stops
    // at 0. Without a limit in the way it is plain arithmetic, such as 10 - 0 + 5 - 6 = 9 for the
    // descriptor values.
    double expected;
};

// Every operator of the parameter types, each written once through SetValue; the model's own rule
// (the range) still applies.
const ScriptParamCase kScriptParamCases[] = {
    {0.7, "p++;", 1.7},
    {5.0, "p--;", 4.0},
    {2.0, "p += 3;", 5.0},
    {8.0, "p -= 3;", 5.0},
    {2.0, "p *= 3;", 6.0},
    {6.0, "p /= 4;", 1.5},
    {3.0, "p = 7.25;", 7.25},
    {3.0, "p = true;", 1.0},
    {3.0, "p = false;", 0.0},
    {3.0, "p = p + 1.5;", 4.5},
    {3.0, "p = p - 1;", 2.0},
    {3.0, "p = p * 2;", 6.0},
    {3.0, "p = p / 2;", 1.5},
    {4.0, "double v = p; p = v + 0.5;", 4.5},
    {4.0, "p = (p = 2.5) + 1;", 3.5},
    {4.0, "p = (p = true) + 1;", 2.0},
    {9.5, "p++;", 10.0},
    {0.5, "p--;", 0.0},
    {4.0, "p = pmax - pmin + pdefault - 6;", 9.0},
    {4.0, "Zq::ConstParam@ c = p; p = c + 1;", 5.0},
    {4.0, "Zq::Object@ o = p; p = 1;", 1.0},
};

TEST_P(ScriptParamProxyTest, OperatorsReadAndWriteTheModelValue)
{
    for (const ScriptParamCase& c : kScriptParamCases) {
        param.SetValue(c.start);
        // A script that does not run ends the whole loop, whereas a wrong value is reported and
        // the next case still runs.
        ASSERT_TRUE(Run(c.code)) << c.code << "\n" << Logged();
        EXPECT_DOUBLE_EQ(param.GetValue(), c.expected) << c.code;
    }
}

TEST_P(ScriptParamProxyTest, DescriptorValuesReadBack)
{
    param.SetValue(0.7);
    // The explicit double() turns each proxy into a number before it is joined to the text.
    ASSERT_TRUE(Run("print(\"\" + double(pmin) + \" \" + double(pmax) + \" \" + double(pdefault) + \" \" + double(p));"))
        << Logged();
    EXPECT_EQ(Printed(), "0 10 5 0.7\n");
}

TEST_P(ScriptParamProxyTest, EveryWriteNotifiesTheModelsListenersOnce)
{
    int changes = 0;
    struct CCounter : Corvel::Core::ICommand {
        int* count;
        explicit CCounter(int* c) : count(c) {}
        void Execute() override { ++*count; }
    } counter(&changes);
    // Written before the listener is added, so this change is not counted.
    param.SetValue(1.0);
    param.GetValueChangedEventProvider().AddListener(counter);
    // Three writes take the value from 1 to 2, 3 and 7, with one event each.
    ASSERT_TRUE(Run("p++; p += 1; p = 7;")) << Logged();
    // The counter is local while the parameter belongs to the fixture, so it must be removed
    // before it goes out of scope.
    param.GetValueChangedEventProvider().RemoveListener(&counter);
    EXPECT_EQ(changes, 3);
    EXPECT_DOUBLE_EQ(param.GetValue(), 7.0);
}

TEST_P(ScriptParamProxyTest, DetachedProxyRaisesACatchableDeadObjectAccess)
{
    param.SetValue(4.0);
    holder->DetachAll();
    // Each access has a try block of its own; in a shared one the first exception would skip the
    // others.
    ASSERT_TRUE(Run("try { p = 3; } catch { print(getExceptionInfo()); }\n"
                    "try { double v = p; } catch { print(getExceptionInfo()); }\n"
                    "try { p++; } catch { print(getExceptionInfo()); }"))
        << Logged();
    EXPECT_EQ(Printed(), "Dead object access\nDead object access\nDead object access\n");
    EXPECT_DOUBLE_EQ(param.GetValue(), 4.0);
    // Uncaught, the exception ends the run.
    EXPECT_FALSE(Run("p = 2;"));
    // An uncaught exception is reported in the log, not in the printed output.
    EXPECT_NE(Logged().find("Dead object access"), std::string::npos) << Logged();
    EXPECT_DOUBLE_EQ(param.GetValue(), 4.0);
}

TEST_P(ScriptParamProxyTest, DetachedProxyReadsZeroOutsideAScript)
{
    // A second proxy for the same parameter, held as a C++ pointer so that its operators can be
    // called directly.
    auto* proxy = holder->CreateProxy<CASCaptureParamProxy>(0, &param);
    param.SetValue(4.0);
    proxy->Detach();
    // Detaching twice must do no harm, because the holder detaches its proxies again when it is
    // destroyed.
    proxy->Detach();
    // No script is running, so there is none to raise an exception in. A dead proxy counts as 0,
    // which makes OpSub(2.0) give 0 - 2 = -2, and the assignment below is dropped.
    EXPECT_EQ(proxy->OpImplConv(), 0.0);
    EXPECT_EQ(proxy->OpSub(2.0), -2.0);
    proxy->OpAssign(1.0);
    EXPECT_DOUBLE_EQ(param.GetValue(), 4.0);
}

INSTANTIATE_TEST_SUITE_P(CallingConventions, ScriptParamProxyTest, ::testing::Values(false, true),
                         ScriptProxyTest::CallingConventionName);

class ScriptStringProxyTest : public ScriptProxyFixture {
protected:
    void SetUp() override
    {
        ScriptProxyFixture::SetUp();
        Expose("Zq::String@ const s", holder->CreateProxy<CASCaptureStringProxy>(0, &text));
        Expose("Zq::String@ const t", holder->CreateProxy<CASCaptureStringProxy>(0, &other));
        // Kept as a pointer so that a test can detach the source while s stays alive.
        source = holder->CreateProxy<CASConstCaptureStringProxy>(0, &fixed);
        Expose("Zq::ConstString@ const c", source);
    }

    CCaptureString text{"abc"};
    CCaptureString other{"xy"};
    CCaptureString fixed{"const"};
    CASConstCaptureStringProxy* source = nullptr;
};

struct ScriptStringCase {
    const char* code;
    // What the model object behind s must hold after the run, even if the code only reads s.
    const char* text;
    // The expected output, empty for code that prints nothing.
    const char* printed;
};

const ScriptStringCase kScriptStringCases[] = {
    {"s = \"new\";", "new", ""},
    {"s = c;", "const", ""},
    {"s += c;", "abcconst", ""},
    {"s += \"!\";", "abc!", ""},
    {"s += s;", "abcabc", ""},
    {"s = t + c;", "xyconst", ""},
    {"s = c + \"-\" + t;", "const-xy", ""},
    {"string v = s; print(v + \"|\" + (c + t));", "abc", "abc|constxy\n"},
    {"Zq::ConstString@ r = s; s = r + \".\";", "abc.", ""},
};

TEST_P(ScriptStringProxyTest, OperatorsReadAndWriteTheModelText)
{
    for (const ScriptStringCase& c : kScriptStringCases) {
        // Without this, cases would build on each other: "s += s" gives "abcabc" only when it
        // starts from "abc".
        text.SetValue("abc");
        ASSERT_TRUE(Run(c.code)) << c.code << "\n" << Logged();
        EXPECT_STREQ(text.GetValue(), c.text) << c.code;
        EXPECT_EQ(Printed(), c.printed) << c.code;
    }
}

TEST_P(ScriptStringProxyTest, DetachedSourceWritesTheEmptyText)
{
    source->Detach();
    ASSERT_TRUE(Run("try { s = c; } catch { print(getExceptionInfo()); }")) << Logged();
    EXPECT_EQ(Printed(), "Dead object access\n");
    // The exception does not prevent the write. The dead source reads as an empty text, the living
    // target takes it, and the script sees the exception only after the call, so the old "abc" is
    // lost.
    EXPECT_STREQ(text.GetValue(), "");
}

TEST_P(ScriptStringProxyTest, DetachedTargetWritesNothing)
{
    holder->DetachAll();
    // The second block raises while reading s, so its print is skipped and no brackets appear in
    // the output.
    ASSERT_TRUE(Run("try { s = \"x\"; } catch { print(getExceptionInfo()); }\n"
                    "try { string v = s; print(\"[\" + v + \"]\"); } catch { print(getExceptionInfo()); }"))
        << Logged();
    EXPECT_EQ(Printed(), "Dead object access\nDead object access\n");
    EXPECT_STREQ(text.GetValue(), "abc");
}

INSTANTIATE_TEST_SUITE_P(CallingConventions, ScriptStringProxyTest, ::testing::Values(false, true),
                         ScriptProxyTest::CallingConventionName);

class ScriptFunctionProxyTest : public ScriptProxyFixture {
protected:
    void SetUp() override
    {
        ScriptProxyFixture::SetUp();
        Expose("Zq::Curve@ const curve", holder->CreateProxy<CASCaptureCurveProxy>(0, &curve));
        Expose("Zq::ConstCurve@ const source", holder->CreateProxy<CASConstCaptureCurveProxy>(0, &sourceCurve));
        Expose("Zq::Surface@ const surface", holder->CreateProxy<CASCaptureSurfaceProxy>(0, &surface));
        Expose("Zq::ConstSurface@ const plane",
               holder->CreateProxy<CASConstCaptureSurfaceProxy>(0, &sourceSurface));
        Expose("Zq::Action@ const action", holder->CreateProxy<CASConstActionProxy>(0, &action));
    }

    CCaptureCurve curve{new Corvel::Math::CConstantFunction(1.5)};
    CCaptureCurve sourceCurve{new Corvel::Math::CConstantFunction(-2.0)};
    CCaptureSurface surface{new Corvel::Math::CConstantBinaryFunction(0.25)};
    CCaptureSurface sourceSurface{new Corvel::Math::CConstantBinaryFunction(8.0)};
    int runs = 0;
    Corvel::Core::TCommand<ScriptFunctionProxyTest> command{this, &ScriptFunctionProxyTest::CountRun};
    // Holds the address of command, which is declared first so that it exists before the action
    // and is destroyed after it.
    CAction action{&command, false};

private:
    void CountRun() { ++runs; }
};

TEST_P(ScriptFunctionProxyTest, CurvesAndSurfacesEvaluateAndCopy)
{
    // All four functions are constant, so the arguments do not matter, and the four different
    // results show which object answered.
    ASSERT_TRUE(Run("print(\"\" + curve(3) + \" \" + source(0) + \" \" + surface(1, 2) + \" \" + plane(0, 0));"))
        << Logged();
    EXPECT_EQ(Printed(), "1.5 -2 0.25 8\n");
    ASSERT_TRUE(Run("curve = source; surface = plane; print(\"\" + curve(7) + \" \" + surface(7, 7));")) << Logged();
    EXPECT_EQ(Printed(), "-2 8\n");
    // Evaluates the model objects directly, to prove that the copies reached them.
    EXPECT_DOUBLE_EQ(curve.GetValue().Evaluate(0.0), -2.0);
    EXPECT_DOUBLE_EQ(surface.GetValue().Evaluate(0.0, 0.0), 8.0);
}

TEST_P(ScriptFunctionProxyTest, ActionsExecute)
{
    ASSERT_TRUE(Run("action(); action();")) << Logged();
    EXPECT_EQ(runs, 2);
}

TEST_P(ScriptFunctionProxyTest, DetachedFunctionsAndActionsRaise)
{
    holder->DetachAll();
    ASSERT_TRUE(Run("try { print(\"\" + curve(1)); } catch { print(getExceptionInfo()); }\n"
                    "try { surface = plane; } catch { print(getExceptionInfo()); }\n"
                    "try { action(); } catch { print(getExceptionInfo()); }"))
        << Logged();
    EXPECT_EQ(Printed(), "Dead object access\nDead object access\nDead object access\n");
    EXPECT_EQ(runs, 0);
    // The copy from plane was refused, so the surface keeps its own 0.25 instead of 8.
    EXPECT_DOUBLE_EQ(surface.GetValue().Evaluate(0.0, 0.0), 0.25);
}

// Each test of this fixture runs twice, once with false and once with true, and
// CallingConventionName supplies the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(CallingConventions, ScriptFunctionProxyTest, ::testing::Values(false, true),
                         ScriptProxyTest::CallingConventionName);

} // namespace
