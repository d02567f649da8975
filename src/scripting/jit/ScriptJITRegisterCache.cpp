#include "scripting/jit/ScriptJITTranslator.h"

#include "scripting/jit/ScriptJITBytecode.h"
#include "scripting/jit/ScriptJITHandleElision.h"
#include "scripting/jit/ScriptJITNatives.h"

#include <xbyak/xbyak_util.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

// Eight-byte variables of the frame (mostly doubles) are also kept in xmm3 to xmm15 while a stretch
// of straight code runs, so that the next instruction reads them from a register instead of from the
// memory the last one just wrote. The registers are forgotten wherever control may arrive from
// elsewhere (entry points, jump targets), at every call (which may change any xmm register) and at
// every write through a pointer (which may point into the frame).
//
// A value computed in a register reaches the frame only when something may look there: before a jump
// or a jump target, a call, a hand-back, an instruction that reads or writes the variable (or one that
// shares a byte with it) in the frame or reaches the frame through a pointer, and before its register
// takes another value. A fault path stores what was pending where it branched off, so that the machine,
// a hand-back or an exception always finds the frame as the interpreter would leave it, while the path
// without faults stores a temporary only once, or not at all when straight code writes it again.

namespace Corvel::AngelScriptEngine {

using namespace AngelScript;

namespace {

// xmm0 to xmm2 are scratch; a loop's residents take some of the others while control is in the loop.
constexpr int kFirstCacheRegister = 3;
constexpr int kCacheRegisters = 13;

// Whether two variable slots share a byte: an eight-byte variable at slot s spans slots s and s - 1.
bool Overlap(int a, int b)
{
    return std::abs(a - b) <= 1;
}

// Instructions that keep the registers but read or write memory through a pointer: the value register
// (which may hold the address of a frame variable) or an address on the stack.
bool ThroughValueRegister(asEBCInstr op)
{
    return op == asBC_RDR1 || op == asBC_RDR2 || op == asBC_RDR4 || op == asBC_RDR8 || WritesThroughValueRegister(op);
}

bool ThroughStack(asEBCInstr op)
{
    return op == asBC_RDSPtr || op == asBC_ChkRefS || op == asBC_LoadThisR;
}

// The instructions an element access compiled as one piece may take after its index push.
bool MayJoinElementAccess(asEBCInstr op)
{
    return op == asBC_PshGPtr || op == asBC_PshVPtr || op == asBC_CHKREF || op == asBC_RefCpyV;
}

} // namespace

void CFunctionTranslator::EmitStores(const std::vector<SCachedVariable>& variables)
{
    for (const SCachedVariable& variable : variables)
        movsd(qword[kFrame - 4 * variable.slot], Xbyak::Xmm(variable.xmm));
}

std::vector<CFunctionTranslator::SCachedVariable> CFunctionTranslator::DirtyVariables() const
{
    std::vector<SCachedVariable> dirty;
    for (const SCachedVariable& cached : m_cached)
        if (cached.dirty)
            dirty.push_back(cached);
    return dirty;
}

void CFunctionTranslator::StoreDirty()
{
    // A loop's residents stay pending: inside their loop only its exits and the machine read the frame.
    for (SCachedVariable& cached : m_cached) {
        if (cached.dirty && !cached.resident) {
            movsd(qword[kFrame - 4 * cached.slot], Xbyak::Xmm(cached.xmm));
            cached.dirty = false;
        }
    }
}

void CFunctionTranslator::StoreDirtyLiveAt(unsigned index)
{
    for (SCachedVariable& cached : m_cached) {
        if (cached.dirty && !cached.resident) {
            if (LiveAt(index, cached.slot, 8))
                movsd(qword[kFrame - 4 * cached.slot], Xbyak::Xmm(cached.xmm));
            cached.dirty = false;
        }
    }
}

bool CFunctionTranslator::LiveAt(unsigned index, int slot, unsigned size) const
{
    return m_liveness.LiveBefore(index, slot, size);
}

void CFunctionTranslator::StoreDirtyOverlapping(int slot, bool includingSlot)
{
    for (SCachedVariable& cached : m_cached) {
        if (cached.dirty && !cached.resident && Overlap(cached.slot, slot) && (includingSlot || cached.slot != slot)) {
            movsd(qword[kFrame - 4 * cached.slot], Xbyak::Xmm(cached.xmm));
            cached.dirty = false;
        }
    }
}

// Before the register takes another value: a value no instruction from here on reads is dropped.
void CFunctionTranslator::StoreDirtyIn(int xmm)
{
    for (SCachedVariable& cached : m_cached) {
        if (cached.dirty && !cached.resident && cached.xmm == xmm) {
            if (LiveAt(m_current, cached.slot, 8))
                movsd(qword[kFrame - 4 * cached.slot], Xbyak::Xmm(cached.xmm));
            cached.dirty = false;
        }
    }
}

// Before instruction index, whatever it may find in the frame is stored there; an instruction that
// forgets the registers gets them all.
void CFunctionTranslator::PrepareFrame(unsigned index)
{
    if (DirtyVariables().empty())
        return;
    const asDWORD* bc = m_code + m_instructions[index].position;
    const asEBCInstr op = OpOf(bc);
    const int count = VariableArguments(bc);
    if (IsJump(op)) {
        StoreDirtyLiveAt(index);
        return;
    }
    if ((ThroughValueRegister(op) && !m_valueOutsideFrameBefore) || ThroughStack(op)) {
        StoreDirty();
        return;
    }
    if (KeepsDoubleInRegister(op)) {
        // Its own variables it takes from the registers; a neighbour sharing a byte from the frame.
        for (int i = 0; i < count; ++i)
            StoreDirtyOverlapping(WordArg(bc, i), false);
        return;
    }
    if (!(KeepsCache(bc) || m_instructions[index].elided)) {
        StoreDirty();
        return;
    }
    for (int i = 0; i < count; ++i)
        StoreDirtyOverlapping(WordArg(bc, i));
    // The rest of an element access that may be compiled with it.
    if (op != asBC_PshV4)
        return;
    for (unsigned j = index + 1; j < m_instructions.size() && j < index + 4; ++j) {
        const asDWORD* next = m_code + m_instructions[j].position;
        if (!MayJoinElementAccess(OpOf(next)))
            break;
        for (int i = 0; i < VariableArguments(next); ++i)
            StoreDirtyOverlapping(WordArg(next, i));
    }
}

const Xbyak::Label& CFunctionTranslator::ConstantLabel(std::uint64_t value)
{
    for (auto& [constant, label] : m_constants)
        if (constant == value)
            return label;
    m_constants.emplace_back();
    m_constants.back().first = value;
    return m_constants.back().second;
}

void CFunctionTranslator::EmitConstants()
{
    align(8);
    for (auto& [constant, label] : m_constants) {
        L(label);
        dq(constant);
    }
}

// A loop's residents hold their variables wherever control is inside it: they are never forgotten there.
void CFunctionTranslator::ForgetCache()
{
    m_cached.erase(std::remove_if(m_cached.begin(), m_cached.end(), [](const SCachedVariable& c) { return !c.resident; }),
                   m_cached.end());
}

void CFunctionTranslator::ForgetSlot(int slot)
{
    for (std::size_t i = 0; i < m_cached.size();) {
        if (Overlap(m_cached[i].slot, slot) && !m_cached[i].resident)
            m_cached.erase(m_cached.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

int CFunctionTranslator::CachedRegister(int slot) const
{
    for (const SCachedVariable& cached : m_cached)
        if (cached.slot == slot)
            return cached.xmm;
    return -1;
}

// A new value of slot, not yet in the frame, kept in the next cache register.
void CFunctionTranslator::Remember(int slot, const Xbyak::Xmm& value)
{
    const Xbyak::Xmm xmm(NextCacheRegister());
    StoreDirtyIn(xmm.getIdx());
    movapd(xmm, value);
    Claim(slot, xmm.getIdx());
}

// The register after the last one taken, unless a later one holds nothing, or nothing the frame lacks:
// a value still to be read then stays, or at least needs no store.
int CFunctionTranslator::NextCacheRegister() const
{
    // A value no instruction from here on reads counts as nothing.
    const auto holds = [&](int xmm, bool onlyDirty) {
        return std::any_of(m_cached.begin(), m_cached.end(), [&](const SCachedVariable& c) {
            return c.xmm == xmm && (c.resident || (LiveAt(m_current, c.slot, 8) && (c.dirty || !onlyDirty)));
        });
    };
    const auto resident = [&](int xmm) {
        return std::any_of(m_cached.begin(), m_cached.end(),
                           [&](const SCachedVariable& c) { return c.xmm == xmm && c.resident; });
    };
    for (const bool onlyDirty : {false, true})
        for (int k = 0; k < kCacheRegisters; ++k) {
            const int xmm = kFirstCacheRegister + (m_nextCacheRegister + k) % kCacheRegisters;
            if (!holds(xmm, onlyDirty))
                return xmm;
        }
    for (int k = 0;; ++k) {
        const int xmm = kFirstCacheRegister + (m_nextCacheRegister + k) % kCacheRegisters;
        if (!resident(xmm))
            return xmm;
    }
}

// The next cache register (xmm) now holds slot's value, which the frame does not have yet when dirty:
// whatever the register held before is forgotten (its pending value stored by StoreDirtyIn first), and so
// is slot's former copy.
void CFunctionTranslator::Claim(int slot, int xmm, bool dirty)
{
    ForgetSlot(slot);
    m_nextCacheRegister = (xmm - kFirstCacheRegister + 1) % kCacheRegisters;
    for (std::size_t i = 0; i < m_cached.size();) {
        if (m_cached[i].xmm == xmm)
            m_cached.erase(m_cached.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
    m_cached.push_back({slot, xmm, dirty});
}

void CFunctionTranslator::LoadDouble(const Xbyak::Xmm& to, const asDWORD* bc, int argument)
{
    const int cached = CachedRegister(WordArg(bc, argument));
    if (cached >= 0)
        movapd(to, Xbyak::Xmm(cached));
    else
        movsd(to, Var(bc, argument, 8));
}

// Whether an instruction leaves the cached registers true, apart from the variables it names.
bool CFunctionTranslator::KeepsCache(const asDWORD* bc) const
{
    const asEBCInstr op = OpOf(bc);
    // Writes through the value register: harmless where it points outside the frame.
    if (WritesThroughValueRegister(op))
        return m_valueOutsideFrameBefore;
    switch (op) {
    case asBC_MODd:
        return false;
    case asBC_SUSPEND:
        return true;
    case asBC_CALLSYS:
    case asBC_Thiscall1:
        return IsInlineArrayCall(m_engine, bc);
    default:
        return IsJump(op) || IsPlainInstruction(op);
    }
}

void CFunctionTranslator::BeforeInstruction(unsigned index)
{
    const asDWORD* bc = m_code + m_instructions[index].position;
    const bool fallenInto = index > 0 && m_instructions[index - 1].translated;
    if (m_instructions[index].jumpTarget || !fallenInto) {
        ForgetCache();
        m_valueOutsideFrame = false;
    }
    if (OpOf(bc) == asBC_JitEntry && (!m_cached.empty() || HasPinned() || ObjectKnown(index))) {
        // The machine enters here with the frame alone: a stub loads the registers' copies (and checks the
        // object a loop takes as known).
        m_entryStubs.emplace_back();
        SEntryStub& stub = m_entryStubs.back();
        stub.instruction = index;
        stub.cached = m_cached;
        m_instructions[index].entryStub = &stub.label;
    }
    // An entry that follows its one predecessor finds the value register as that left it.
    m_valueOutsideFrameBefore = m_valueOutsideFrame;
}

void CFunctionTranslator::AfterInstruction(unsigned index, bool translatedWithCache)
{
    const asDWORD* bc = m_code + m_instructions[index].position;
    if (translatedWithCache)
        return;
    if (!m_instructions[index].translated || !(KeepsCache(bc) || m_instructions[index].elided)) {
        ForgetCache();
        return;
    }
    const int count = VariableArguments(bc);
    for (int i = 0; i < count; ++i)
        ForgetSlot(WordArg(bc, i));
}

// Where the processor has them, the three-operand forms of double arithmetic spare the copy of the first
// operand into the register that takes the result. Same operation, operands in the same order: the same
// bits, NaNs included.
bool CFunctionTranslator::HasThreeOperandForms()
{
    static const bool has = Xbyak::util::Cpu().has(Xbyak::util::Cpu::tAVX);
    return has && s_threeOperandForms;
}

// result = result op the instruction's second operand (from its register copy or the frame).
void CFunctionTranslator::TwoOperand(const asDWORD* bc, const Xbyak::Xmm& result)
{
    WithDouble(bc, 2, [&](const auto& b) {
        if (OpOf(bc) == asBC_ADDd)
            addsd(result, b);
        else if (OpOf(bc) == asBC_SUBd)
            subsd(result, b);
        else
            mulsd(result, b);
    });
}

// The quotient into xmm0; division by zero (either sign) is the machine's exception, with the frame as
// it was.
void CFunctionTranslator::DivideIntoXmm0(const asDWORD* bc)
{
    LoadDouble(xmm1, bc, 2);
    xorpd(xmm2, xmm2);
    ucomisd(xmm1, xmm2);
    JumpIfZero(FaultPath(bc));
    LoadDouble(xmm0, bc, 1);
    divsd(xmm0, xmm1);
}

void CFunctionTranslator::ThreeOperand(asEBCInstr op, const Xbyak::Xmm& result, const Xbyak::Xmm& a,
                                       const Xbyak::Operand& b)
{
    if (op == asBC_ADDd)
        vaddsd(result, a, b);
    else if (op == asBC_SUBd)
        vsubsd(result, a, b);
    else
        vmulsd(result, a, b);
}

bool CFunctionTranslator::TranslateWithCache(const asDWORD* bc)
{
    if (TranslateResidentWrite(bc))
        return true;
    const int target = WordArg(bc, 0);
    switch (OpOf(bc)) {
    case asBC_ADDd:
    case asBC_SUBd:
    case asBC_MULd: {
        // A variable that takes its own result keeps its register, unless another variable shares it.
        const int own = CachedRegister(WordArg(bc, 1));
        if (WordArg(bc, 1) == target && own >= 0 &&
            std::count_if(m_cached.begin(), m_cached.end(), [&](const SCachedVariable& c) { return c.xmm == own; }) == 1) {
            TwoOperand(bc, Xbyak::Xmm(own));
            for (SCachedVariable& cached : m_cached)
                if (cached.slot == target)
                    cached.dirty = true;
            return true;
        }
        const int next = NextCacheRegister();
        if (const int a = CachedRegister(WordArg(bc, 1)); a >= 0 && HasThreeOperandForms()) {
            // The second operand may sit in the result's register: it is read first.
            StoreDirtyIn(next);
            WithDouble(bc, 2, [&](const auto& b) { ThreeOperand(OpOf(bc), Xbyak::Xmm(next), Xbyak::Xmm(a), b); });
            Claim(target, next);
            return true;
        }
        // Computed in the register that keeps the result, unless the second operand sits there.
        const Xbyak::Xmm result = CachedRegister(WordArg(bc, 2)) == next ? xmm0 : Xbyak::Xmm(next);
        if (result.getIdx() == next)
            StoreDirtyIn(next);
        if (CachedRegister(WordArg(bc, 1)) != result.getIdx())
            LoadDouble(result, bc, 1);
        TwoOperand(bc, result);
        if (result.getIdx() == next)
            Claim(target, next);
        else
            Remember(target, result);
        return true;
    }
    case asBC_DIVd:
        DivideIntoXmm0(bc);
        Remember(target, xmm0);
        return true;
    case asBC_CMPd:
        LoadDouble(xmm0, bc, 0);
        WithDouble(bc, 1, [&](const auto& b) { ucomisd(xmm0, b); });
        StoreFloatComparison();
        return true;
    case asBC_CpyVtoV8: {
        // A move of all 64 bits, whatever they hold; a copy in a register stands for both variables.
        const int source = CachedRegister(WordArg(bc, 1));
        // A resident's register takes its variable's next value: a copy gets a register of its own.
        const bool fromResident = std::any_of(m_cached.begin(), m_cached.end(), [&](const SCachedVariable& c) {
            return c.resident && c.xmm == source;
        });
        if (source >= 0 && fromResident) {
            const Xbyak::Xmm result(NextCacheRegister());
            StoreDirtyIn(result.getIdx());
            movapd(result, Xbyak::Xmm(source));
            Claim(target, result.getIdx());
            return true;
        }
        if (source >= 0) {
            ForgetSlot(target);
            m_cached.push_back({target, source, true});
            return true;
        }
        const Xbyak::Xmm result(NextCacheRegister());
        StoreDirtyIn(result.getIdx());
        movsd(result, Var(bc, 1, 8));
        Claim(target, result.getIdx());
        return true;
    }
    case asBC_WRTV8: {
        int cached = CachedRegister(target);
        if (cached < 0) {
            // Through a register of its own, which later reads of the variable share.
            const Xbyak::Xmm value(NextCacheRegister());
            StoreDirtyIn(value.getIdx());
            movsd(value, Var(bc, 0, 8));
            Claim(target, value.getIdx(), false);
            cached = value.getIdx();
        }
        movsd(qword[ValueAddress()], Xbyak::Xmm(cached));
        if (!m_valueOutsideFrameBefore)
            ForgetCache();
        return true;
    }
    case asBC_RDR8: {
        const Xbyak::Xmm result(NextCacheRegister());
        StoreDirtyIn(result.getIdx());
        movsd(result, qword[ValueAddress()]);
        Claim(target, result.getIdx());
        return true;
    }
    case asBC_SetV8: {
        const Xbyak::Xmm result(NextCacheRegister());
        StoreDirtyIn(result.getIdx());
        movsd(result, ptr[rip + ConstantLabel(QwordArg(bc))]);
        Claim(target, result.getIdx());
        return true;
    }
    case asBC_PshV8: {
        const int cached = CachedRegister(target);
        if (cached < 0)
            return false;
        sub(kStack, 8);
        movsd(qword[kStack], Xbyak::Xmm(cached));
        return true;
    }
    default:
        return false;
    }
}

} // namespace Corvel::AngelScriptEngine
