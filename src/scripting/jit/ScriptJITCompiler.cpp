#include "scripting/jit/ScriptJITCompiler.h"

#include "scripting/compile/ScriptCompileCeiling.h"
#include "scripting/memory/ScriptMemory.h"
#include "scripting/jit/ScriptJITBytecode.h"
#include "scripting/jit/ScriptJITCodeArena.h"
#include "scripting/jit/ScriptJITTranslator.h"

#include <cstring>
#include <exception>
#include <unordered_set>

namespace Corvel::AngelScriptEngine {

using namespace AngelScript;

namespace {

// The translator's code refers to itself only by relative jumps, so it runs wherever it is copied;
// the entry points Finish wrote into the bytecode move with it.
void MoveEntryPoints(asDWORD* code, asUINT length, std::uintptr_t from, std::size_t size, std::uintptr_t to)
{
    ForEachInstruction(code, length, [&](asDWORD* instruction) {
        if (OpOf(instruction) != asBC_JitEntry)
            return;
        const std::uintptr_t target = static_cast<std::uintptr_t>(QwordArg(instruction));
        if (target >= from && target < from + size)
            SetJitEntryArgument(instruction, static_cast<asPWORD>(target - from + to));
    });
}

} // namespace

struct CScriptJITCompiler::SState {
    CScriptJITScratchAllocator scratch;
    CScriptJITCodeArena arena;
    std::unordered_set<asJITFunction> functions;
    // Functions released on a real-time thread, let go on the next call elsewhere.
    static constexpr std::size_t kMaxPendingReleases = 64;
    asJITFunction pendingReleases[kMaxPendingReleases] = {};
    std::size_t pendingCount = 0;
    int countdown = 1;
    SStatistics statistics;

    void Release(asJITFunction function)
    {
        if (functions.erase(function) != 0)
            arena.Release(reinterpret_cast<const void*>(function));
    }
    void ReleasePending()
    {
        for (std::size_t i = 0; i < pendingCount; ++i)
            Release(pendingReleases[i]);
        pendingCount = 0;
    }
};

CScriptJITCompiler::CScriptJITCompiler() : m_state(std::make_unique<SState>())
{
}

CScriptJITCompiler::~CScriptJITCompiler() = default;

int CScriptJITCompiler::CompileFunction(asIScriptFunction* function, asJITFunction* output)
{
    // The translation takes memory and executable pages of the system: a compile past its ceiling
    // is left at the checkpoint below, never inside it.
    CCompileCallbackScope ours;
    // A function built on a real-time thread (a script's own compile there) runs on the machine:
    // its translation would take memory and executable pages from the system.
    if (CRealTimeMemoryScope::OnRealTimeThread())
        return asERROR;
    // A compile past its ceiling stops here, before anything of the translation is made.
    CompileCheckpoint();
    m_state->ReleasePending();
    asUINT length = 0;
    asDWORD* code = function ? function->GetByteCode(&length) : nullptr;
    if (!code || length == 0 || !output)
        return asERROR;
    try {
        CFunctionTranslator translator(function->GetEngine(), code, length, &m_state->countdown, &m_state->scratch);
        // A function with nothing to translate stays on the machine whole.
        if (!translator.Emit() || translator.Translated() == 0)
            return asERROR;
        // Room first: once Finish has pointed the bytecode's entries at the code there is no way back.
        const std::size_t size = translator.getSize();
        std::uint8_t* placed = m_state->arena.Reserve(size);
        if (!placed)
            return asERROR;
        const auto assembled = reinterpret_cast<std::uintptr_t>(translator.Finish());
        std::memcpy(placed, reinterpret_cast<const void*>(assembled), size);
        MoveEntryPoints(code, length, assembled, size, reinterpret_cast<std::uintptr_t>(placed));
        const auto compiled = reinterpret_cast<asJITFunction>(placed);
        ++m_state->statistics.functions;
        m_state->statistics.translated += translator.Translated();
        m_state->statistics.handedBack += translator.HandedBack();
        m_state->statistics.heldArrays += translator.HeldArrays();
        m_state->statistics.residentDoubles += translator.ResidentDoubles();
        m_state->statistics.checksLeftOut += translator.ChecksLeftOut();
        m_state->functions.insert(compiled);
        *output = compiled;
        return asSUCCESS;
    } catch (const std::exception&) {
        // Xbyak could not encode an instruction or get memory: the machine runs the function.
        return asERROR;
    }
}

void CScriptJITCompiler::ReleaseJITFunction(asJITFunction function)
{
    CCompileCallbackScope ours;
    // Freeing the code's entry and maybe its pages is the system's work: not on a real-time thread,
    // while there is room to keep it for later.
    if (CRealTimeMemoryScope::OnRealTimeThread() && m_state->pendingCount < SState::kMaxPendingReleases) {
        m_state->pendingReleases[m_state->pendingCount++] = function;
        return;
    }
    m_state->ReleasePending();
    m_state->Release(function);
}

CScriptJITCompiler::SStatistics CScriptJITCompiler::GetStatistics() const
{
    SStatistics statistics = m_state->statistics;
    statistics.codeBlocks = static_cast<unsigned>(m_state->arena.Blocks());
    return statistics;
}

} // namespace Corvel::AngelScriptEngine
