#pragma once

// A JIT compiler whose code hands every instruction back to the virtual machine: every entry point
// is live, and each entry returns at once with the registers left where the machine resumes. It
// proves the hand-back path, which the code generator takes for whatever it does not translate.

#include <angelscript.h>

namespace Corvel::AngelScriptEngine {

class CHandBackJITCompiler final : public AngelScript::asIJITCompiler {
public:
    int CompileFunction(AngelScript::asIScriptFunction* function, AngelScript::asJITFunction* output) override;
    void ReleaseJITFunction(AngelScript::asJITFunction function) override;
};

} // namespace Corvel::AngelScriptEngine
