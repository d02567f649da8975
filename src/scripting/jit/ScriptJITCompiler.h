#pragma once

// Our code generator behind AngelScript's JIT interface: each script function's bytecode becomes
// machine code entered at the bytecode's JIT entry points. What it does not translate, and every
// instruction that would fault, returns control to the virtual machine at that instruction, so the
// machine raises the exception with its own text and line.

#include <angelscript.h>

#include <memory>

namespace Corvel::AngelScriptEngine {

class CScriptJITCompiler final : public AngelScript::asIJITCompiler {
public:
    CScriptJITCompiler();
    ~CScriptJITCompiler() override;
    CScriptJITCompiler(const CScriptJITCompiler&) = delete;
    CScriptJITCompiler& operator=(const CScriptJITCompiler&) = delete;

    int CompileFunction(AngelScript::asIScriptFunction* function, AngelScript::asJITFunction* output) override;
    void ReleaseJITFunction(AngelScript::asJITFunction function) override;

    // Instructions translated and handed back, over all functions compiled so far; arrays whose
    // element stores stay in registers over a loop (once per loop); double variables that stay in
    // registers across a loop's back-edges (once per loop); accesses of such arrays that check no
    // index, an access before them having checked the same; the blocks of executable memory
    // their code takes now (many functions share one).
    struct SStatistics {
        unsigned functions = 0;
        unsigned translated = 0;
        unsigned handedBack = 0;
        unsigned heldArrays = 0;
        unsigned residentDoubles = 0;
        unsigned checksLeftOut = 0;
        unsigned codeBlocks = 0;
    };
    SStatistics GetStatistics() const;

private:
    struct SState;
    std::unique_ptr<SState> m_state;
};

} // namespace Corvel::AngelScriptEngine
