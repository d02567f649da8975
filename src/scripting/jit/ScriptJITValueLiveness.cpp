#include "scripting/jit/ScriptJITValueLiveness.h"

#include "scripting/jit/ScriptJITBytecode.h"
#include "scripting/jit/ScriptJITHandleElision.h"

#include <cstddef>

namespace Corvel::AngelScriptEngine {

using namespace AngelScript;

namespace {

enum class EValueUse { Reads, Overwrites, LeavesAlone };

EValueUse ValueUse(asEBCInstr op)
{
    if (WritesThroughValueRegister(op))
        return EValueUse::Reads;
    switch (op) {
    // The low double word written whole, nothing of it read.
    case asBC_CMPi:
    case asBC_CMPu:
    case asBC_CMPIi:
    case asBC_CMPIu:
    case asBC_CMPi64:
    case asBC_CMPu64:
    case asBC_CmpPtr:
    case asBC_CMPd:
    case asBC_CMPf:
    case asBC_CMPIf:
    case asBC_CpyVtoR4:
    case asBC_CpyVtoR8:
    case asBC_LDG:
    case asBC_LDV:
    case asBC_LdGRdR4:
    case asBC_PopRPtr:
    case asBC_LoadThisR:
        return EValueUse::Overwrites;
    // Readers among the plain instructions.
    case asBC_TZ:
    case asBC_TNZ:
    case asBC_TS:
    case asBC_TNS:
    case asBC_TP:
    case asBC_TNP:
    case asBC_CpyRtoV4:
    case asBC_CpyRtoV8:
    case asBC_RDR1:
    case asBC_RDR2:
    case asBC_RDR4:
    case asBC_RDR8:
    case asBC_PshRPtr:
    case asBC_ClrHi:
        return EValueUse::Reads;
    // Calls take their arguments from the stack; a call may write the register, so leaving it
    // alone errs on the safe side.
    case asBC_CALL:
    case asBC_CALLSYS:
    case asBC_CALLINTF:
    case asBC_Thiscall1:
    case asBC_RefCpyV:
    case asBC_FREE:
    case asBC_SUSPEND:
    case asBC_JMP:
        return EValueUse::LeavesAlone;
    default:
        // Conditional jumps and returns read; so does whatever is not known here.
        return IsPlainInstruction(op) ? EValueUse::LeavesAlone : EValueUse::Reads;
    }
}

} // namespace

std::vector<bool> FindValueLiveAfter(const asDWORD* code, asUINT length, const std::vector<unsigned>& positions,
                                     const std::function<bool(const asDWORD*)>& callWritesValue)
{
    const std::size_t count = positions.size();
    // Where a jump lands on no instruction, the register counts as read.
    const std::vector<int> jumpTarget = JumpTargets(code, length, positions);

    std::vector<bool> liveBefore(count, true);
    std::vector<bool> liveAfter(count, true);
    // Backwards to a fixed point; it starts from "dead" everywhere a reader does not force "live".
    std::vector<EValueUse> uses(count);
    for (std::size_t i = 0; i < count; ++i) {
        const asDWORD* bc = code + positions[i];
        uses[i] = ValueUse(OpOf(bc));
        if ((OpOf(bc) == asBC_CALLSYS || OpOf(bc) == asBC_Thiscall1) && callWritesValue && callWritesValue(bc))
            uses[i] = EValueUse::Overwrites;
        liveBefore[i] = uses[i] == EValueUse::Reads;
    }
    const auto liveAt = [&](long index) { return index < 0 || index >= static_cast<long>(count) || liveBefore[index]; };
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t k = count; k-- > 0;) {
            const asEBCInstr op = OpOf(code + positions[k]);
            bool after = false;
            if (op != asBC_JMP && op != asBC_RET)
                after = liveAt(static_cast<long>(k) + 1);
            if (IsJump(op))
                after = after || liveAt(jumpTarget[k]);
            const EValueUse use = uses[k];
            const bool before = use == EValueUse::Reads || (use == EValueUse::LeavesAlone && after);
            if (after != liveAfter[k] || before != liveBefore[k]) {
                liveAfter[k] = after;
                liveBefore[k] = before;
                changed = true;
            }
        }
    }
    return liveAfter;
}

} // namespace Corvel::AngelScriptEngine
