#include "scripting/jit/ScriptJITTranslator.h"

#include "scripting/jit/ScriptJITBytecode.h"
#include "scripting/jit/ScriptJITNatives.h"

// An array element taken as the script compiler writes it: the index pushed, the array's handle pushed
// (from a global or a variable), perhaps checked and copied into a temporary, then the element call,
// which pops both. Compiled as one piece, the two pushes never touch the machine's stack unless the
// machine takes over at a fault: there they are made first, so that it finds the stack it expects.
//
// The call leaves the element's address in the value register, for the next instruction other than a
// JIT entry to read or write the element through. Of a held array, where nothing reads the register
// after that instruction, the address goes into the instruction itself (ValueAddress) and the register
// keeps what it held. The machine, entering at a JIT entry between the two, comes from its own access
// of the element, with the index in range: the entry's stub loads the index and the store the address
// is made of.

namespace Corvel::AngelScriptEngine {

using namespace AngelScript;

bool CFunctionTranslator::MatchElementAccess(unsigned index, SElementAccess& access) const
{
    const auto at = [&](unsigned k) -> const asDWORD* { return m_code + m_instructions[k].position; };
    const auto count = static_cast<unsigned>(m_instructions.size());
    unsigned k = index;
    if (k + 2 >= count || OpOf(at(k)) != asBC_PshV4)
        return false;
    access.pushIndex = at(k++);
    access.pushArray = at(k++);
    if (OpOf(access.pushArray) != asBC_PshGPtr && OpOf(access.pushArray) != asBC_PshVPtr)
        return false;
    access.check = nullptr;
    if (k < count && OpOf(at(k)) == asBC_CHKREF)
        access.check = at(k++);
    access.copy = nullptr;
    if (k < count && OpOf(at(k)) == asBC_RefCpyV && m_instructions[k].elided)
        access.copy = at(k++);
    if (k >= count || (OpOf(at(k)) != asBC_Thiscall1 && OpOf(at(k)) != asBC_CALLSYS))
        return false;
    access.call = at(k);
    const SNativeCall native = FindNativeCall(m_engine, static_cast<int>(DwordArg(access.call)));
    if (native.kind != ENativeKind::ArrayElement || !native.array.valid || native.elementSize == 0)
        return false;
    // Nothing may arrive in the middle of the piece.
    for (unsigned j = index + 1; j <= k; ++j)
        if (m_instructions[j].jumpTarget || OpOf(at(j)) == asBC_JitEntry)
            return false;
    access.elementSize = native.elementSize;
    access.elementIsPointer = native.elementIsPointer;
    access.buffer = native.array.buffer;
    access.bufferCount = native.array.bufferCount;
    access.bufferData = native.array.bufferData;
    access.length = k - index + 1;
    return true;
}

namespace {

bool ReadsOrWritesElement(asEBCInstr op)
{
    return op == asBC_RDR4 || op == asBC_RDR8 || op == asBC_WRTV8;
}

} // namespace

Xbyak::RegExp CFunctionTranslator::ValueAddress()
{
    if (!m_element.pending)
        return Xbyak::RegExp(kValue);
    m_element.taken = true;
    return m_element.address;
}

void CFunctionTranslator::SettleElementAddress(unsigned index)
{
    if (m_element.pending && (m_element.taken || index > m_element.reader))
        m_element = SPendingElement();
}

unsigned CFunctionTranslator::TranslateElementAccess(unsigned index)
{
    SElementAccess access;
    if (!MatchElementAccess(index, access))
        return 0;
    const int held = HeldArrayRegister(index, access.pushArray);
    const bool checkCopy = access.copy && !TemporaryKnownNull(access.copy);
    if (held < 0) {
        EmitElementAccessFromMemory(access, checkCopy);
        mov(kValue, rax);
        return access.length;
    }
    // The element store is in a register (that of an empty store while the handle is null): only the
    // index is checked here, and not again where an access before it checked the same; a null handle,
    // an index out of range and a temporary the machine left filled go the long way, which finds the
    // fault as the access from memory does.
    const Xbyak::Reg64 store(held);
    const bool checked = LeaveOutCheck(index);
    SSlowAccess* path = checkCopy || !checked ? &AddSlowAccess(access) : nullptr;
    if (checkCopy) {
        cmp(Var(access.copy, 0, 8), 0);
        jne(path->label);
    }
    // kPinned is only ever written as 32 bits: its upper half is zero, as an index register needs.
    const bool pinned = IsPinned(access.pushIndex, 0);
    if (!pinned)
        mov(esi, Var(access.pushIndex, 0, 4));
    const Xbyak::Reg64 element = pinned ? kPinned.cvt64() : rsi;
    if (!checked) {
        cmp(element.cvt32(), dword[store + access.bufferCount]);
        jae(path->label);
    }
    const Xbyak::RegExp address = store + element * access.elementSize + access.bufferData;
    const unsigned next = index + access.length;
    unsigned reader = next;
    while (reader < m_instructions.size() && OpOf(m_code + m_instructions[reader].position) == asBC_JitEntry &&
           !m_instructions[reader].jumpTarget)
        ++reader;
    if (!access.elementIsPointer && reader < m_instructions.size() && !m_instructions[reader].jumpTarget &&
        ReadsOrWritesElement(OpOf(m_code + m_instructions[reader].position)) && !m_valueLiveAfter[reader]) {
        m_element = {true, false, reader, address};
        if (!pinned)
            ReloadIndexAtEntries(next, reader, WordArg(access.pushIndex, 0));
    } else {
        lea(kValue, ptr[address]);
        if (access.elementIsPointer)
            mov(kValue, qword[kValue]);
    }
    if (path)
        L(path->back);
    return access.length;
}

void CFunctionTranslator::EmitElementAccessFromMemory(const SElementAccess& access, bool checkCopy)
{
    // At a fault the two pushes are made before the machine takes over.
    if (IsPinned(access.pushIndex, 0))
        mov(esi, kPinned);
    else
        mov(esi, Var(access.pushIndex, 0, 4));
    if (OpOf(access.pushArray) == asBC_PshGPtr) {
        mov(rax, imm(QwordArg(access.pushArray)));
        mov(rdi, qword[rax]);
    } else {
        mov(rdi, Var(access.pushArray, 0, 8));
    }
    test(rdi, rdi);
    jz(FaultPath(access.check ? access.check : access.call, EFaultPath::ElementPushed));
    if (checkCopy) {
        cmp(Var(access.copy, 0, 8), 0);
        jne(FaultPath(access.copy, EFaultPath::ElementPushed));
    }
    mov(rcx, qword[rdi + access.buffer]);
    cmp(esi, dword[rcx + access.bufferCount]);
    jae(FaultPath(access.call, EFaultPath::ElementPushed));
    lea(rax, ptr[rcx + rsi * access.elementSize + access.bufferData]);
    if (access.elementIsPointer)
        mov(rax, qword[rax]);
}

} // namespace Corvel::AngelScriptEngine
