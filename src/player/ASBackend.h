#pragma once

// The AngelScript back-end of the scripting filter: one engine per loaded script, one prepared
// call per entry point, arguments passed through registered globals. The load and the
// destruction run on the filter's command thread; the other operations on whichever thread owns
// the script (the audio thread for blocks), one at a time.

#include "scripting/engine/ASEngine.h"
#include "player/ScriptBackend.h"
#include "player/SourceNameLog.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace AngelScript {
class CScriptArray;
}

namespace PluginsFilters {

class CScriptBlockData;

// Sources with this extension (exactly, case-sensitive) are AES-128-CBC encrypted.
inline constexpr const char* kEncryptedScriptExtension = ".czz";
// Length of the key text handed to the back-end (hexadecimal; the first 32 characters count).
inline constexpr int kScriptKeyTextLength = 128;
// Encrypted sources larger than this are refused.
inline constexpr long kMaxEncryptedSourceSize = 16L * 1024 * 1024;
// The same bound for a plain source read here (the engine's own reader has it too).
inline constexpr long kMaxPlainSourceSize = 16L * 1024 * 1024;

// Time budgets of script runs, in the processor time of the thread that runs them (a busy machine
// or a stopped process spends none of it). A run past its budget is aborted ("script timed out")
// and fails, as a failing script does. A load (its global initialisers and initialize together) and
// each control call off the audio thread have a fixed budget; a block, the frames of one block, and
// each other call the audio thread makes (input updates, output data, the calls it serves between
// blocks) a generous multiple of the block period. A filter does not run again a script file whose
// load used up its budget, until the file changes: an instance spends one load budget on it,
// however often it reloads.
inline constexpr std::chrono::milliseconds kScriptLoadTimeLimit{3000};
inline constexpr std::chrono::milliseconds kScriptCallTimeLimit{1000};
inline constexpr int kScriptBlockTimeFactor = 20;
inline constexpr std::chrono::milliseconds kMinScriptBlockTimeLimit{250};

// The budget of one block of maxBlockSize frames at sampleRate.
std::chrono::nanoseconds ScriptBlockTimeLimit(std::int32_t maxBlockSize, double sampleRate);

// Decrypts an encrypted script source: AES-128-CBC, zero IV, PKCS#7 padding, the key given by the
// first 32 hexadecimal characters of keyText. False for an unreadable, empty, badly sized or
// badly padded file, a bad key text, or a source that decrypts to nothing.
bool DecryptScriptSource(const char* path, const char* keyText, std::string& text);

// Compiles a plain AngelScript source with the engine set-up the player loads it with, and runs
// none of it; the compiler's messages (section = path, line and column) go to log. For tools that
// check a script before they package it.
bool CompileScriptSource(const char* path, Corvel::Core::IMessageLog* log);

// The messages of a load before its script first runs (the compiler's), handed on to the load's
// log and kept: a new initialisation of the compiled script logs them again, as a load would.
class CCompileMessages final : public Corvel::Core::IMessageLog {
public:
    void Start(Corvel::Core::IMessageLog* target)
    {
        m_target = target;
        m_lines.clear();
    }
    void LogMessage(int type, const char* text, int level) override;
    void Replay(Corvel::Core::IMessageLog& log) const;

private:
    struct SLine {
        int type;
        std::string text;
        int level;
    };
    Corvel::Core::IMessageLog* m_target = nullptr;
    std::vector<SLine> m_lines;
};

class CASImpl : public ScriptBackend::IDSPScriptImpl {
public:
    CASImpl(ScriptBackend::ScriptContext* context, const char* keyText);
    ~CASImpl() override;
    CASImpl(const CASImpl&) = delete;
    CASImpl& operator=(const CASImpl&) = delete;

    bool Load(const char* path, Corvel::Core::IMessageLog* log) override;
    bool CanReinitialize() override;
    bool Reinitialize(Corvel::Core::IMessageLog* log) override;
    void EndBeforeReinitialize() override { RunShutdown(); }
    // The load failed because its runs used up the load budget, or asked for more memory than a
    // script may have (see CASEngine::RanPastItsMemoryBound).
    bool LoadTimedOut() const { return m_loadTimedOut; }
    bool LoadRanOutOfMemory() const { return m_loadRanOutOfMemory; }
    // The last load got as far as a compiled script (what failed after ran the script).
    bool Compiled() const { return m_compiled; }
    // The last load's compile was refused for what it would cost (its text, or its ceiling).
    bool CompileRefused() const { return m_engine.WasCompileRefused(); }
    // The files the load compiled: the script and what it includes.
    std::vector<std::string> GetCompiledSections() const { return m_engine.GetCompiledSections(); }
    // The engine was built on the command thread: the filter keeps loads there, and the calls
    // that the audio thread does not serve.
    bool RunsOnCommandThread() override { return true; }
    bool HasProcessBlock() override { return m_blockCall != nullptr; }
    bool HasProcessSample() override { return m_sampleCall != nullptr; }
    bool HasComputeOutputData() override { return m_computeCall != nullptr; }
    bool HasUpdateInputParametersForBlock() override { return m_blockUpdateCall != nullptr; }
    bool UsesTransport() override { return m_blockUpdateCall != nullptr; }
    bool HasReset() override { return m_resetCall != nullptr; }
    bool HasGetTailSize() override { return m_tailEvaluation != nullptr; }
    bool HasGetLatency() override { return m_latencyEvaluation != nullptr; }
    bool HasWantSilence() override { return m_silenceEvaluation != nullptr; }
    std::int32_t GetInputParametersCount() override;
    std::int32_t GetInputStringsCount() override;
    std::int32_t GetOutputParametersCount() override;
    std::int32_t GetOutputStringsCount() override;
    bool HasOutputParameters() override { return m_outputParameters != nullptr; }
    bool GetOutputParameter(int index, double& value) override;
    bool HasOutputStrings() override { return m_outputStrings != nullptr; }
    bool GetOutputString(int index, const char*& text) override;
    bool GetOutputStringMaxLength(int index, std::int32_t& length) override;
    bool Reset() override { return Run(m_resetCall); }
    bool UpdateInputs() override;
    bool UpdateInputParameters() override;
    bool UpdateInputParametersCount() override;
    bool GetTailSize(std::int32_t& samples) override;
    bool GetLatency(std::int32_t& samples) override;
    bool WantSilence(bool& silence) override;
    bool ComputeOutputData() override { return Run(m_computeCall); }
    bool UpdateInputParametersForBlock() override { return Run(m_blockUpdateCall); }
    bool ProcessBlock(const Corvel::Audio::DSP::FilterProcessData& data) override;
    bool ClearSampleIO() override;
    bool ProcessSample(const ScriptBackend::SampleFrame& frame) override;
    Corvel::AngelScriptEngine::CScriptRealTimeMemory* GetRealTimeMemory() override
    {
        return m_engine.GetRealTimeMemory();
    }
    bool RanOutOfRealTimeMemory() override { return m_engine.RanOutOfRealTimeMemory(); }
    bool IsGarbageCollectionDue() override { return m_engine.IsGarbageCollectionDue(); }
    // It gets, with its destructors, what a block of the set-up gets.
    std::size_t CollectDueGarbage(std::size_t maxSteps) override
    {
        return m_engine.CollectDueGarbage(maxSteps, BlockTimeLimit());
    }
    std::size_t GetGarbageSearchBytes() override { return m_engine.GetGarbageSearchBytes(); }

private:
    void LogPoolRefused(std::size_t bytes);
    // The script's shutdown, within a call's budget.
    void RunShutdown();
    // Load's work, with the room of its compiles.
    bool LoadScript(const char* path, Corvel::Core::IMessageLog* log);
    bool LoadModule(const char* path);
    // A packaged source read for its digest; false: the engine reads the file itself.
    bool ReadPackagedSource(const char* path, std::string& text) const;
    // Messages name the author's file when text is what was packaged under that name.
    void NameThePackagedSource(const char* path, const std::string& text);
    // The processing arrays (the host's, of a size the set-up bounds: never refused as the
    // script's arrays are, see CEssentialScriptMemoryScope) and the calls that hand them over.
    bool BindProcessing();
    // The processing arrays sized to the context's channels and block size.
    void ReshapeProcessing();
    // ok, unless the system refused the engine memory since it had refused refusals times (see
    // ScriptMemoryRefusals): then false, said in the log where nothing said it yet.
    bool PassedWithMemory(std::uint64_t refusals, bool ok);
    bool Initialize();
    // The arrays the host and the script exchange, and the declarations, read again after the
    // globals were made.
    void ReadExchangedArrays();
    void PrepareCalls();
    void ReadTexts();
    void BindExchangedArrays();
    void ForgetExchangedArrays();
    void ReadDeclarations();
    // Runs call within the budget of a call (CallTimeLimit), or within limit.
    bool Run(Corvel::AngelScriptEngine::IASScript* call);
    bool RunWithin(Corvel::AngelScriptEngine::IASScript* call, std::chrono::nanoseconds limit);
    bool EvaluateWithin(Corvel::AngelScriptEngine::IASScript* call, void* result, int typeId);
    std::chrono::nanoseconds BlockTimeLimit() const;
    // A block's budget for the audio thread's calls (CRealTimeRunScope), the control budget for
    // the others.
    std::chrono::nanoseconds CallTimeLimit() const;
    AngelScript::CScriptArray* FindArray(const char* declaration) const;
    Corvel::AngelScriptEngine::CScriptString* FindString(const char* declaration) const;
    bool HasFunction(const char* declaration) const;
    Corvel::AngelScriptEngine::IASScript* Prepare(const char* declaration, const char* code);
    Corvel::AngelScriptEngine::IASScript* PrepareReturning(const char* declaration, const char* code, int typeId);

    Corvel::AngelScriptEngine::IASScript* m_blockCall = nullptr;
    std::int32_t m_channelLength = 0;
    AngelScript::CScriptArray* m_inputParameters = nullptr;
    AngelScript::CScriptArray* m_inputStrings = nullptr;
    AngelScript::CScriptArray* m_outputParameters = nullptr;
    AngelScript::CScriptArray* m_outputStrings = nullptr;
    AngelScript::CScriptArray* m_outputStringLengths = nullptr;
    CScriptBlockData* m_blockData = nullptr;
    Corvel::AngelScriptEngine::IASScript* m_sampleCall = nullptr;
    AngelScript::CScriptArray* m_sampleArray = nullptr;
    // Started when the frames of a block begin (ClearSampleIO).
    Corvel::AngelScriptEngine::CScriptTimeLimit m_framesLimit;
    Corvel::AngelScriptEngine::IASScript* m_computeCall = nullptr;
    Corvel::AngelScriptEngine::IASScript* m_updateCall = nullptr;
    Corvel::AngelScriptEngine::IASScript* m_blockUpdateCall = nullptr;
    Corvel::AngelScriptEngine::IASScript* m_resetCall = nullptr;
    Corvel::AngelScriptEngine::IASScript* m_tailEvaluation = nullptr;
    Corvel::AngelScriptEngine::IASScript* m_latencyEvaluation = nullptr;
    Corvel::AngelScriptEngine::IASScript* m_silenceEvaluation = nullptr;
    Corvel::AngelScriptEngine::IASScript* m_shutdownCall = nullptr;
    Corvel::AngelScriptEngine::CASEngine m_engine;
    ScriptBackend::ScriptContext* m_context;
    // m_engineLog once loading, in front of the filter's log.
    Corvel::Core::IMessageLog* m_log = nullptr;
    CSourceNameLog m_engineLog;
    char m_keyText[kScriptKeyTextLength + 1] = {};
    bool m_loadTimedOut = false;
    bool m_loadRanOutOfMemory = false;
    bool m_compiled = false;
    // The load (or the last initialisation) went through: the script may be initialised again.
    bool m_initialized = false;
    CCompileMessages m_compileMessages;
    // The identities of the files compiled (the script and what it includes), as they were then.
    std::vector<std::string> m_compiledFiles;
};

} // namespace PluginsFilters
