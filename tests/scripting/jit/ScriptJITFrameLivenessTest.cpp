// Which frame variables may still be read: compiled code leaves a value unstored only where this says
// nothing reads it, so every doubt must come out as "live".

#include "ScriptJITHandBytecode.h"

#include "scripting/jit/ScriptJITFrameLiveness.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Corvel::AngelScriptEngine;
using namespace AngelScript;
using ScriptJITTesting::CBytecode;

namespace {

constexpr short kDouble = 4; // spans slots 4 and 3
constexpr short kSum = 6;
constexpr short kLivenessCounter = 7;

// A loop that sets d, adds it to a sum and counts to 8; then what a case adds, and the sum returned.
//   0 d = 0.5   1 sum += d   2 counter++   3 counter < 8   4 back to 0 if so   5… the case's own
CBytecode Loop(const std::function<void(CBytecode&)>& afterLoop, asEBCInstr setDouble = asBC_SetV8)
{
    CBytecode code;
    code.Op(setDouble, {kDouble}, 0x3fe0000000000000);
    code.Op(asBC_ADDd, {kSum, kSum, kDouble});
    code.Op(asBC_IncVi, {kLivenessCounter});
    code.Op(asBC_CMPIi, {kLivenessCounter}, 8);
    code.JumpTo(0, asBC_JS);
    afterLoop(code);
    code.Op(asBC_CpyVtoR8, {kSum}).Op(asBC_RET, {0});
    return code;
}

} // namespace

TEST(ScriptJITFrameLiveness, AVariableIsDeadOnlyWhereEveryWayWritesItBeforeAnyRead)
{
    const auto nothing = [](CBytecode&) {};
    const CFrameLiveness liveness(Loop(nothing).Code(), Loop(nothing).Length(), Loop(nothing).Positions());
    ASSERT_TRUE(liveness.Known());
    const struct {
        const char* what;
        unsigned index;
        short slot;
        unsigned size;
        bool live;
    } cases[] = {
        {"written before it is read", 0, kDouble, 8, false},
        {"read next", 1, kDouble, 8, true},
        {"at the back-edge: written again first", 4, kDouble, 8, false},
        {"after the loop: never read again", 5, kDouble, 8, false},
        {"the sum, carried around the loop", 4, kSum, 8, true},
        {"the sum, returned", 5, kSum, 8, true},
        {"the counter, counted on", 4, kLivenessCounter, 4, true},
        {"the counter after the loop", 5, kLivenessCounter, 4, false},
        {"a slot no instruction names", 1, 40, 8, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(liveness.LiveBefore(c.index, c.slot, c.size), c.live) << c.what;
}

// Anything this cannot follow keeps the variable live everywhere: a catch block (code nothing leads to),
// a jump table, an address taken, a neighbour named by an instruction of unknown size, half a write.
TEST(ScriptJITFrameLiveness, WhatItCannotFollowCountsAsLive)
{
    const struct {
        const char* what;
        std::function<void(CBytecode&)> afterLoop;
        asEBCInstr setDouble;
        bool known;
        unsigned index;
        short slot;
        unsigned size;
    } cases[] = {
        {"code after a jump that nothing leads to",
         [](CBytecode& c) { c.JumpTo(7).Op(asBC_CpyVtoR8, {kDouble}); }, asBC_SetV8, false, 0, kDouble, 8},
        {"a jump table", [](CBytecode& c) { c.Op(asBC_JMPP, {kLivenessCounter}).JumpTo(7); }, asBC_SetV8, false, 0, kDouble, 8},
        {"its address pushed", [](CBytecode& c) { c.Op(asBC_PSF, {kDouble}).Op(asBC_PopPtr); }, asBC_SetV8, true, 0,
         kDouble, 8},
        {"the word above named by a pointer instruction", [](CBytecode& c) { c.Op(asBC_ClrVPtr, {kDouble + 1}); },
         asBC_SetV8, true, 4, kDouble, 8},
        {"only four of its eight bytes written", [](CBytecode&) {}, asBC_SetV4, true, 0, kDouble, 8},
        {"the counter copied to a global after the loop",
         [](CBytecode& c) { c.Op(asBC_CpyVtoG4, {kLivenessCounter}, 0x1000); }, asBC_SetV8, true, 5, kLivenessCounter, 4},
    };
    for (const auto& c : cases) {
        const CBytecode code = Loop(c.afterLoop, c.setDouble);
        const CFrameLiveness liveness(code.Code(), code.Length(), code.Positions());
        EXPECT_EQ(liveness.Known(), c.known) << c.what;
        EXPECT_TRUE(liveness.LiveBefore(c.index, c.slot, c.size)) << c.what;
    }
}
