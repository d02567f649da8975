#include "scripting/jit/ScriptJITTranslator.h"

#include "scripting/jit/ScriptJITBytecode.h"

#include <climits>
#include <cstdint>
#include <map>
#include <set>

// One integer variable of the frame, the one the innermost loops use most (mostly a loop counter), is
// kept in a register across the whole function, back-edges included. Every write still goes to the
// frame as well, except inside a loop without calls (see ScriptJITResidentDoubles.cpp), which stores it
// where control leaves the loop; fault paths and hand-backs store it anywhere. So the machine, a
// hand-back or an exception finds the frame as the interpreter leaves it; the machine enters compiled
// code only through a stub that loads the register from the frame. Only a variable that nothing but the
// instructions below names, as a whole 32-bit integer, is chosen: no address of it is ever taken, so
// nothing else can change it while compiled code runs.

namespace Corvel::AngelScriptEngine {

using namespace AngelScript;

const Xbyak::Reg32 CFunctionTranslator::kPinned = Xbyak::util::ebp;

namespace {

constexpr int kNoSlot = INT_MIN;

// Which variable arguments of op the pinned translation handles as 32-bit integers: a bit per argument.
unsigned IntegerArguments(asEBCInstr op)
{
    switch (op) {
    case asBC_IncVi:
    case asBC_DecVi:
    case asBC_CMPIi:
    case asBC_CMPIu:
    case asBC_PshV4:
    case asBC_SetV4:
    case asBC_CpyRtoV4:
    case asBC_CpyVtoR4:
    case asBC_CpyVtoG4:
    case asBC_CpyGtoV4:
        return 1;
    case asBC_iTOd:
    case asBC_uTOd:
        return 2;
    case asBC_CMPi:
    case asBC_CMPu:
    case asBC_CpyVtoV4:
    case asBC_ADDIi:
    case asBC_SUBIi:
    case asBC_MULIi:
        return 3;
    case asBC_ADDi:
    case asBC_SUBi:
    case asBC_MULi:
    case asBC_BAND:
    case asBC_BOR:
    case asBC_BXOR:
        return 7;
    default:
        return 0;
    }
}

// Instructions whose variable arguments are all four bytes wide or less: a use of slot s by one of
// them touches nothing of slot s - 1, which an eight-byte use at s would.
bool NarrowArguments(asEBCInstr op)
{
    switch (op) {
    case asBC_RDR1:
    case asBC_RDR2:
    case asBC_RDR4:
    case asBC_WRTV1:
    case asBC_WRTV2:
    case asBC_WRTV4:
    case asBC_SetV1:
    case asBC_SetV2:
    case asBC_LdGRdR4:
    case asBC_NOT:
    case asBC_NEGi:
    case asBC_BNOT:
    case asBC_NEGf:
    case asBC_CMPf:
    case asBC_CMPIf:
    case asBC_ADDf:
    case asBC_SUBf:
    case asBC_MULf:
    case asBC_DIVf:
    case asBC_ADDIf:
    case asBC_SUBIf:
    case asBC_MULIf:
    case asBC_DIVi:
    case asBC_MODi:
    case asBC_DIVu:
    case asBC_MODu:
    case asBC_BSLL:
    case asBC_BSRL:
    case asBC_BSRA:
    case asBC_iTOf:
    case asBC_uTOf:
    case asBC_fTOi:
    case asBC_fTOu:
    case asBC_sbTOi:
    case asBC_swTOi:
    case asBC_ubTOi:
    case asBC_uwTOi:
    case asBC_iTOb:
    case asBC_iTOw:
        return true;
    default:
        return false;
    }
}

} // namespace

void CFunctionTranslator::ChoosePinnedVariable()
{
    m_pinnedSlot = kNoSlot;
    const std::size_t count = m_instructions.size();
    // Loop depth of each instruction: the stretches between a backward jump and its target.
    std::vector<int> depthChange(count + 1, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const asDWORD* bc = m_code + m_instructions[i].position;
        if (!IsJump(OpOf(bc)))
            continue;
        const long destination = static_cast<long>(m_instructions[i].position) + 2 + static_cast<int>(DwordArg(bc));
        if (destination < 0 || destination > static_cast<long>(m_instructions[i].position) ||
            m_indexOfPosition[static_cast<std::size_t>(destination)] < 0)
            continue;
        ++depthChange[static_cast<std::size_t>(m_indexOfPosition[static_cast<std::size_t>(destination)])];
        --depthChange[i + 1];
    }
    std::map<int, long> weight;
    std::set<int> excluded;
    int depth = 0;
    for (std::size_t i = 0; i < count; ++i) {
        depth += depthChange[i];
        const asDWORD* bc = m_code + m_instructions[i].position;
        const unsigned integers = IntegerArguments(OpOf(bc));
        const int arguments = VariableArguments(bc);
        for (int a = 0; a < arguments; ++a) {
            const int slot = WordArg(bc, a);
            if (integers & (1u << a)) {
                weight[slot] += 1L << (3 * std::min(depth, 6));
            } else {
                // Any other use rules out the slots it may cover.
                excluded.insert(slot);
                if (!NarrowArguments(OpOf(bc)))
                    excluded.insert(slot - 1);
            }
        }
    }
    long best = 0;
    for (const auto& [slot, w] : weight) {
        // Only a variable used inside a loop is worth a register.
        if (excluded.count(slot) || w < 8 || w <= best)
            continue;
        best = w;
        m_pinnedSlot = slot;
    }
}

void CFunctionTranslator::StorePinned()
{
    if (HasPinned())
        mov(dword[kFrame - 4 * m_pinnedSlot], kPinned);
}

bool CFunctionTranslator::HasPinned() const
{
    return m_pinnedSlot != kNoSlot;
}

bool CFunctionTranslator::IsPinned(const asDWORD* bc, int argument) const
{
    return HasPinned() && WordArg(bc, argument) == m_pinnedSlot;
}

bool CFunctionTranslator::TranslatePinned(const asDWORD* bc)
{
    const asEBCInstr op = OpOf(bc);
    const unsigned integers = IntegerArguments(op);
    bool involved = false;
    for (int a = 0; a < 3; ++a)
        involved = involved || ((integers & (1u << a)) && IsPinned(bc, a));
    if (!involved)
        return false;
    const auto read = [&](const Xbyak::Reg32& to, int argument) {
        if (IsPinned(bc, argument))
            mov(to, kPinned);
        else
            mov(to, Var(bc, argument, 4));
    };
    // Inside a loop without calls the frame gets the counter where control leaves the loop.
    const bool registerOnly = InResidentRegion(bc);
    const auto write = [&](int argument, const Xbyak::Reg32& from) {
        if (!(registerOnly && IsPinned(bc, argument)))
            mov(Var(bc, argument, 4), from);
        if (IsPinned(bc, argument))
            mov(kPinned, from);
    };
    switch (op) {
    case asBC_IncVi:
    case asBC_DecVi:
        if (op == asBC_IncVi)
            add(kPinned, 1);
        else
            sub(kPinned, 1);
        if (!registerOnly)
            mov(Var(bc, 0, 4), kPinned);
        return true;
    case asBC_CMPIi:
    case asBC_CMPIu:
        read(eax, 0);
        cmp(eax, imm(static_cast<std::int32_t>(DwordArg(bc))));
        StoreComparison(op == asBC_CMPIi);
        return true;
    case asBC_CMPi:
    case asBC_CMPu:
        read(eax, 0);
        read(ecx, 1);
        cmp(eax, ecx);
        StoreComparison(op == asBC_CMPi);
        return true;
    case asBC_PshV4:
        read(eax, 0);
        sub(kStack, 4);
        mov(dword[kStack], eax);
        return true;
    case asBC_SetV4:
        mov(eax, imm(DwordArg(bc)));
        write(0, eax);
        return true;
    case asBC_CpyVtoV4:
        read(eax, 1);
        write(0, eax);
        return true;
    case asBC_CpyRtoV4:
        mov(eax, kValue.cvt32());
        write(0, eax);
        return true;
    case asBC_CpyVtoR4:
        read(eax, 0);
        SetValueLow(rax);
        return true;
    case asBC_CpyVtoG4:
        read(ecx, 0);
        mov(rax, imm(QwordArg(bc)));
        mov(dword[rax], ecx);
        return true;
    case asBC_CpyGtoV4:
        mov(rax, imm(QwordArg(bc)));
        mov(eax, dword[rax]);
        write(0, eax);
        return true;
    case asBC_iTOd:
    case asBC_uTOd:
        // eax zero-extended into rax: from rax the unsigned value converts exactly.
        read(eax, 1);
        if (op == asBC_iTOd)
            cvtsi2sd(xmm0, eax);
        else
            cvtsi2sd(xmm0, rax);
        movsd(Var(bc, 0, 8), xmm0);
        return true;
    case asBC_ADDIi:
    case asBC_SUBIi:
    case asBC_MULIi: {
        const auto constant = static_cast<std::int32_t>(DwordArg(bc, 2));
        read(eax, 1);
        if (op == asBC_ADDIi)
            add(eax, imm(constant));
        else if (op == asBC_SUBIi)
            sub(eax, imm(constant));
        else
            imul(eax, eax, imm(constant));
        write(0, eax);
        return true;
    }
    default:
        // ADDi, SUBi, MULi, BAND, BOR, BXOR.
        read(eax, 1);
        read(ecx, 2);
        switch (op) {
        case asBC_ADDi: add(eax, ecx); break;
        case asBC_SUBi: sub(eax, ecx); break;
        case asBC_MULi: imul(eax, ecx); break;
        case asBC_BAND: and_(eax, ecx); break;
        case asBC_BOR: or_(eax, ecx); break;
        default: xor_(eax, ecx); break;
        }
        write(0, eax);
        return true;
    }
}

} // namespace Corvel::AngelScriptEngine
