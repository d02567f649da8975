#include "scripting/jit/ScriptJITCompiler.h"

#include "scripting/jit/ScriptJITTranslator.h"

#include <exception>
#include <unordered_map>

namespace Corvel::AngelScriptEngine {

using namespace AngelScript;

struct CScriptJITCompiler::SState {
    // The code of each compiled function lives in its translator.
    std::unordered_map<AngelScript::asJITFunction, std::unique_ptr<CFunctionTranslator>> functions;
    int countdown = 1;
    SStatistics statistics;
};

CScriptJITCompiler::CScriptJITCompiler() : m_state(std::make_unique<SState>())
{
}

CScriptJITCompiler::~CScriptJITCompiler() = default;

int CScriptJITCompiler::CompileFunction(asIScriptFunction* function, asJITFunction* output)
{
    asUINT length = 0;
    asDWORD* code = function ? function->GetByteCode(&length) : nullptr;
    if (!code || length == 0 || !output)
        return asERROR;
    try {
        auto translator = std::make_unique<CFunctionTranslator>(function->GetEngine(), code, length, &m_state->countdown);
        // A function with nothing to translate stays on the machine whole.
        if (!translator->Emit() || translator->Translated() == 0)
            return asERROR;
        const asJITFunction compiled = translator->Finish();
        ++m_state->statistics.functions;
        m_state->statistics.translated += translator->Translated();
        m_state->statistics.handedBack += translator->HandedBack();
        m_state->functions[compiled] = std::move(translator);
        *output = compiled;
        return asSUCCESS;
    } catch (const std::exception&) {
        // Xbyak could not encode an instruction or get memory: the machine runs the function.
        return asERROR;
    }
}

void CScriptJITCompiler::ReleaseJITFunction(asJITFunction function)
{
    m_state->functions.erase(function);
}

CScriptJITCompiler::SStatistics CScriptJITCompiler::GetStatistics() const
{
    return m_state->statistics;
}

} // namespace Corvel::AngelScriptEngine
