#include "scripting/jit/ScriptJITHandBack.h"

#include "scripting/jit/ScriptJITBytecode.h"

namespace Corvel::AngelScriptEngine {

using namespace AngelScript;

namespace {

// The machine entered at a JitEntry instruction: resuming at that same instruction would enter
// again for ever, so the machine goes on at the instruction after it.
void HandBackAtEntry(asSVMRegisters* registers, asPWORD)
{
    registers->programPointer += kJitEntrySize;
}

} // namespace

int CHandBackJITCompiler::CompileFunction(asIScriptFunction* function, asJITFunction* output)
{
    asUINT length = 0;
    asDWORD* code = function ? function->GetByteCode(&length) : nullptr;
    if (!code)
        return asERROR;
    ForEachInstruction(code, length, [](asDWORD* instruction) {
        if (OpOf(instruction) == asBC_JitEntry)
            SetJitEntryArgument(instruction, 1);
    });
    *output = HandBackAtEntry;
    return asSUCCESS;
}

void CHandBackJITCompiler::ReleaseJITFunction(asJITFunction)
{
}

} // namespace Corvel::AngelScriptEngine
