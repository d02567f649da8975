#include "scripting/jit/ScriptJITTranslator.h"

#include "scripting/jit/ScriptJITBytecode.h"
#include "scripting/jit/ScriptJITNatives.h"

// An array element taken as the script compiler writes it: the index pushed, the array's handle pushed
// (from a global or a variable), perhaps checked and copied into a temporary, then the element call,
// which pops both. Compiled as one piece, the two pushes never touch the machine's stack unless the
// machine takes over at a fault: there they are made first, so that it finds the stack it expects.

namespace Corvel::AngelScriptEngine {

using namespace AngelScript;

unsigned CFunctionTranslator::TranslateElementAccess(unsigned index)
{
    const auto at = [&](unsigned k) -> const asDWORD* { return m_code + m_instructions[k].position; };
    const auto count = static_cast<unsigned>(m_instructions.size());
    unsigned k = index;
    if (k + 2 >= count || OpOf(at(k)) != asBC_PshV4)
        return 0;
    const asDWORD* pushIndex = at(k++);
    const asDWORD* pushArray = at(k++);
    if (OpOf(pushArray) != asBC_PshGPtr && OpOf(pushArray) != asBC_PshVPtr)
        return 0;
    const asDWORD* check = nullptr;
    if (k < count && OpOf(at(k)) == asBC_CHKREF)
        check = at(k++);
    const asDWORD* copy = nullptr;
    if (k < count && OpOf(at(k)) == asBC_RefCpyV && m_instructions[k].elided)
        copy = at(k++);
    if (k >= count || (OpOf(at(k)) != asBC_Thiscall1 && OpOf(at(k)) != asBC_CALLSYS))
        return 0;
    const asDWORD* call = at(k);
    const SNativeCall native = FindNativeCall(m_engine, static_cast<int>(DwordArg(call)));
    if (native.kind != ENativeKind::ArrayElement || !native.array.valid || native.elementSize == 0)
        return 0;
    // Nothing may arrive in the middle of the piece.
    for (unsigned j = index + 1; j <= k; ++j)
        if (m_instructions[j].jumpTarget || OpOf(at(j)) == asBC_JitEntry)
            return 0;

    // At a fault the two pushes are made before the machine takes over.
    if (IsPinned(pushIndex, 0))
        mov(esi, kPinned);
    else
        mov(esi, Var(pushIndex, 0, 4));
    if (OpOf(pushArray) == asBC_PshGPtr) {
        mov(rax, imm(QwordArg(pushArray)));
        mov(rdi, qword[rax]);
    } else {
        mov(rdi, Var(pushArray, 0, 8));
    }
    test(rdi, rdi);
    jz(FaultPath(check ? check : call, EFaultPath::ElementPushed));
    if (copy) {
        cmp(Var(copy, 0, 8), 0);
        jne(FaultPath(copy, EFaultPath::ElementPushed));
    }
    mov(rcx, qword[rdi + native.array.buffer]);
    cmp(esi, dword[rcx + native.array.bufferCount]);
    jae(FaultPath(call, EFaultPath::ElementPushed));
    lea(rax, ptr[rcx + rsi * native.elementSize + native.array.bufferData]);
    if (native.elementIsPointer)
        mov(rax, qword[rax]);
    mov(kValue, rax);
    return k - index + 1;
}

} // namespace Corvel::AngelScriptEngine
