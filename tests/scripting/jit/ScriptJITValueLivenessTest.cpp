// Where a comparison's result in the value register is still read: compiled code branches on a
// comparison without writing its result only where this says nothing reads it.

#include "ScriptJITHandBytecode.h"

#include "scripting/jit/ScriptJITValueLiveness.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Corvel::AngelScriptEngine;
using namespace AngelScript;
using ScriptJITTesting::CBytecode;

namespace {

struct SLivenessCase {
    const char* what;
    // Instructions 0 and 1 are "CMPIi v1, 8" and "JS" to instruction 0 (a loop's test); the rest
    // comes after them.
    std::function<void(CBytecode&)> after;
    bool liveAfterTheJump;
};

} // namespace

TEST(ScriptJITValueLiveness, AComparisonsResultIsDeadOnlyWhereEveryPathOverwritesItUnread)
{
    const SLivenessCase cases[] = {
        {"the next test overwrites it", [](CBytecode& c) { c.Op(asBC_CMPi, {1, 2}).Op(asBC_RET, {0}); }, false},
        {"arithmetic, then a load of a global's address",
         [](CBytecode& c) { c.Op(asBC_ADDd, {4, 4, 6}).Op(asBC_LDG, {}, 0x1000).Op(asBC_RET, {0}); }, false},
        {"a test reads it", [](CBytecode& c) { c.Op(asBC_TZ).Op(asBC_RET, {0}); }, true},
        {"it is copied to a variable", [](CBytecode& c) { c.Op(asBC_CpyRtoV4, {3}).Op(asBC_RET, {0}); }, true},
        {"the function returns it", [](CBytecode& c) { c.Op(asBC_RET, {0}); }, true},
        {"an instruction not known here", [](CBytecode& c) { c.Op(asBC_COPY, {4}, 0x1000).Op(asBC_RET, {0}); }, true},
        {"a jump to a reader", [](CBytecode& c) { c.JumpTo(4).Op(asBC_CMPi, {1, 2}).Op(asBC_TNZ).Op(asBC_RET, {0}); },
         true},
        {"a jump past the end of the code", [](CBytecode& c) { c.JumpTo(9); }, true},
        {"a loop back to the test", [](CBytecode& c) { c.Op(asBC_IncVi, {1}).JumpTo(0); }, false},
    };
    for (const SLivenessCase& c : cases) {
        CBytecode code;
        code.Op(asBC_CMPIi, {1}, 8).JumpTo(0, asBC_JS);
        c.after(code);
        const std::vector<bool> live = FindValueLiveAfter(code.Code(), code.Length(), code.Positions());
        ASSERT_EQ(live.size(), code.Positions().size()) << c.what;
        EXPECT_EQ(live[1], c.liveAfterTheJump) << c.what;
    }
}

// A call whose result goes to the register (an array element's address, a math function's value) hides
// the comparison from the reader after it; any other call leaves the register to that reader.
TEST(ScriptJITValueLiveness, OnlyACallThatReturnsInTheRegisterOverwritesIt)
{
    CBytecode code;
    code.Op(asBC_CMPIi, {1}, 8).JumpTo(0, asBC_JS);
    code.Op(asBC_PshV4, {1}).Op(asBC_PshGPtr, {}, 0x1000).Op(asBC_Thiscall1, {}, 17).Op(asBC_WRTV8, {4});
    code.Op(asBC_CMPIi, {1}, 8).JumpTo(0, asBC_JS);
    code.Op(asBC_PshV8, {4}).Op(asBC_CALLSYS, {}, 23).Op(asBC_CpyRtoV8, {4}).Op(asBC_RET, {0});
    const struct {
        const char* what;
        std::function<bool(const asDWORD*)> callWritesValue;
        bool liveAfterFirstJump;
        bool liveAfterSecondJump;
    } cases[] = {
        {"no call known", {}, true, true},
        {"every call returns there", [](const asDWORD*) { return true; }, false, false},
        {"only the element call", [](const asDWORD* bc) { return bc[1] == 17; }, false, true},
        {"only the math call", [](const asDWORD* bc) { return bc[1] == 23; }, true, false},
    };
    for (const auto& c : cases) {
        const std::vector<bool> live = FindValueLiveAfter(code.Code(), code.Length(), code.Positions(), c.callWritesValue);
        EXPECT_EQ(live[1], c.liveAfterFirstJump) << c.what;
        EXPECT_EQ(live[7], c.liveAfterSecondJump) << c.what;
    }
}
