#include "scripting/jit/ScriptJITTranslator.h"

#include "scripting/jit/ScriptJITBytecode.h"

#include <cstdint>
#include <utility>

// A comparison and the conditional jump that tests its result, compiled as one compare-and-branch where
// nothing reads the result afterwards (see ScriptJITValueLiveness.h): the value register then keeps
// what it held, which no instruction will look at.

namespace Corvel::AngelScriptEngine {

using namespace AngelScript;

namespace {

// The jump's condition on the machine's result (less -1, equal 0, greater 1).
enum class ECondition { Equal, NotEqual, Less, NotLess, Greater, NotGreater };

bool ConditionOf(asEBCInstr jump, ECondition& condition)
{
    switch (jump) {
    case asBC_JZ: condition = ECondition::Equal; return true;
    case asBC_JNZ: condition = ECondition::NotEqual; return true;
    case asBC_JS: condition = ECondition::Less; return true;
    case asBC_JNS: condition = ECondition::NotLess; return true;
    case asBC_JP: condition = ECondition::Greater; return true;
    case asBC_JNP: condition = ECondition::NotGreater; return true;
    default: return false;
    }
}

} // namespace

// Whether the instruction before index, compiled just before it with nothing arriving between, read
// four bytes through the value register into slot: its code leaves them in ecx as well (a loop's
// condition on a length or a member, read and compared at once).
bool CFunctionTranslator::JustReadInto(unsigned index, int slot) const
{
    if (index == 0 || m_instructions[index].jumpTarget || !m_instructions[index - 1].translated)
        return false;
    const asDWORD* previous = m_code + m_instructions[index - 1].position;
    return OpOf(previous) == asBC_RDR4 && WordArg(previous, 0) == slot && !IsPinned(previous, 0);
}

bool CFunctionTranslator::FusesCompareAndBranch(unsigned index) const
{
    if (index + 1 >= m_instructions.size() || m_instructions[index + 1].jumpTarget)
        return false;
    const asDWORD* compare = m_code + m_instructions[index].position;
    const asDWORD* jump = m_code + m_instructions[index + 1].position;
    const asEBCInstr op = OpOf(compare);
    ECondition condition;
    if (!ConditionOf(OpOf(jump), condition) || m_valueLiveAfter[index + 1])
        return false;
    return LabelAt(jump, 2 + static_cast<int>(DwordArg(jump))) &&
           (op == asBC_CMPi || op == asBC_CMPu || op == asBC_CMPIi || op == asBC_CMPIu || op == asBC_CMPd);
}

// Whether the four bytes read into a variable at index serve only the comparison and branch compiled
// right after it (from ecx): its frame copy is then never read.
bool CFunctionTranslator::ReadOnlyForComparison(unsigned index) const
{
    if (index + 2 >= m_instructions.size() || !FusesCompareAndBranch(index + 1) || m_instructions[index + 1].jumpTarget)
        return false;
    const asDWORD* read = m_code + m_instructions[index].position;
    const asDWORD* compare = m_code + m_instructions[index + 1].position;
    const int slot = WordArg(read, 0);
    const asEBCInstr op = OpOf(compare);
    return OpOf(read) == asBC_RDR4 && !IsPinned(read, 0) && (op == asBC_CMPi || op == asBC_CMPu) &&
           WordArg(compare, 1) == slot && WordArg(compare, 0) != slot && !IsPinned(compare, 1) &&
           !LiveAt(index + 2, slot, 4);
}

// A member read for a loop's condition (the object's address, then four bytes at a field): read at once,
// without the value register where nothing reads it.
unsigned CFunctionTranslator::TranslateMemberRead(unsigned index)
{
    if (index + 1 >= m_instructions.size() || m_instructions[index + 1].jumpTarget)
        return 0;
    const asDWORD* load = m_code + m_instructions[index].position;
    const asDWORD* read = m_code + m_instructions[index + 1].position;
    if (OpOf(load) != asBC_LoadThisR || OpOf(read) != asBC_RDR4 || IsPinned(read, 0) || m_valueLiveAfter[index + 1])
        return 0;
    mov(rax, qword[kFrame]);
    if (!ObjectKnown(index)) {
        test(rax, rax);
        jz(FaultPath(load));
    }
    const Xbyak::Address member = dword[rax + static_cast<std::int32_t>(WordArg(load, 0))];
    // The comparison right after then reads the member itself (rax is kept for it).
    m_memberRead = ReadOnlyForComparison(index + 1);
    if (!m_memberRead) {
        mov(ecx, member);
        mov(Var(read, 0, 4), ecx);
    }
    m_valueOutsideFrame = m_valueOutsideFrameBefore;
    return 2;
}

unsigned CFunctionTranslator::TranslateCompareAndBranch(unsigned index)
{
    const bool memberRead = std::exchange(m_memberRead, false);
    if (!FusesCompareAndBranch(index))
        return 0;
    const asDWORD* compare = m_code + m_instructions[index].position;
    const asDWORD* jump = m_code + m_instructions[index + 1].position;
    const asEBCInstr op = OpOf(compare);
    ECondition condition = ECondition::Equal;
    ConditionOf(OpOf(jump), condition);
    const Xbyak::Label* target = LabelAt(jump, 2 + static_cast<int>(DwordArg(jump)));
    // Both ways lead where the frame is read. The comparison takes a double from its register copy, an
    // integer from the frame (which must have whatever shares a byte with it).
    for (int a = 0; a < VariableArguments(compare); ++a)
        StoreDirtyOverlapping(WordArg(compare, a), op != asBC_CMPd);
    StoreDirtyLiveAt(index + 1);

    switch (op) {
    case asBC_CMPi:
    case asBC_CMPu:
    case asBC_CMPIi:
    case asBC_CMPIu: {
        // rax may hold the address of the member read for the right operand.
        const Xbyak::Reg32 left = IsPinned(compare, 0) ? kPinned : memberRead ? edx : eax;
        if (!IsPinned(compare, 0))
            mov(left, Var(compare, 0, 4));
        if (op == asBC_CMPIi || op == asBC_CMPIu)
            cmp(left, imm(static_cast<std::int32_t>(DwordArg(compare))));
        else if (IsPinned(compare, 1))
            cmp(left, kPinned);
        else if (JustReadInto(index, WordArg(compare, 1)) && memberRead)
            cmp(left, dword[rax + static_cast<std::int32_t>(WordArg(m_code + m_instructions[index - 2].position, 0))]);
        else if (JustReadInto(index, WordArg(compare, 1)))
            cmp(left, ecx);
        else
            cmp(left, Var(compare, 1, 4));
        const bool isSigned = op == asBC_CMPi || op == asBC_CMPIi;
        switch (condition) {
        case ECondition::Equal: je(*target); break;
        case ECondition::NotEqual: jne(*target); break;
        case ECondition::Less: isSigned ? jl(*target) : jb(*target); break;
        case ECondition::NotLess: isSigned ? jge(*target) : jae(*target); break;
        case ECondition::Greater: isSigned ? jg(*target) : ja(*target); break;
        case ECondition::NotGreater: isSigned ? jle(*target) : jbe(*target); break;
        }
        return 2;
    }
    case asBC_CMPd: {
        // Unordered operands compare as greater, as the machine's comparison has them.
        const bool swapped = condition == ECondition::Less || condition == ECondition::NotLess;
        const int cached = CachedRegister(WordArg(compare, swapped ? 1 : 0));
        const Xbyak::Xmm left = cached >= 0 ? Xbyak::Xmm(cached) : xmm0;
        if (cached < 0)
            LoadDouble(xmm0, compare, swapped ? 1 : 0);
        WithDouble(compare, swapped ? 0 : 1, [&](const auto& other) { ucomisd(left, other); });
        Xbyak::Label unordered;
        switch (condition) {
        // a < b exactly when b > a: ordered, above.
        case ECondition::Less: ja(*target); break;
        case ECondition::NotLess: jbe(*target); break;
        case ECondition::Equal:
            jp(unordered);
            je(*target);
            break;
        case ECondition::NotEqual:
            jp(*target);
            jne(*target);
            break;
        case ECondition::Greater:
            jp(*target);
            ja(*target);
            break;
        case ECondition::NotGreater:
            jp(unordered);
            jbe(*target);
            break;
        }
        L(unordered);
        return 2;
    }
    default:
        return 0;
    }
}

} // namespace Corvel::AngelScriptEngine
