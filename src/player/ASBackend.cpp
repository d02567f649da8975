/*
 * Runs an AngelScript source as an audio processor: the source is read or decrypted and compiled,
 * its functions and globals are looked up by declaration, and parameters, strings, samples and
 * MIDI events pass between the host's context and the script. Load does the preparation and has to
 * succeed before anything is processed. After it UpdateInputs brings the inputs in, and either
 * ProcessBlock, or ClearSampleIO and then ProcessSample frame by frame, runs the script under a
 * time limit. Reinitialize starts the compiled module afresh when CanReinitialize finds its files
 * unchanged. The engine, the context and pointers into the module's globals are shared by these
 * steps.
 */
#include "player/ASBackend.h"

#include "audio/dsp/Filter.h"
#include "audio/dsp/FilterProperties.h"
#include "core/crypto/AESDecryption.h"
#include "core/files/FileSystem.h"
#include "player/Package.h"
#include "player/ScriptDSPInterface.h"
#include "player/ScriptFile.h"
#include "player/ScriptParams.h"

#include <angelscript/scriptarray.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using namespace AngelScript;
using Corvel::AngelScriptEngine::CScriptString;
using Corvel::AngelScriptEngine::IASScript;
using Corvel::AngelScriptEngine::ToStdString;
using Corvel::Audio::DSP::FilterProcessData;

namespace PluginsFilters {

namespace D = ScriptDeclarations;
using ScriptBackend::ScriptParamInfo;

// ---------------------------------------------------------------------------------------------
// Encrypted sources

bool DecryptScriptSource(const char* path, const char* keyText, std::string& text)
{
    // Emptied before the first check, so that a false return leaves the caller with an empty text
    // and not with what it held before.
    text.clear();
    if (!path || !keyText)
        return false;
    std::string stored;
    std::string problem;
    // CBC cipher text consists of whole blocks, so with the 16-byte block of AES a file of 48
    // bytes goes on and one of 50 is refused before the key is looked at. An empty file divides
    // evenly and needs its own test.
    if (!Corvel::System::ReadRegularFileText(path, kMaxEncryptedSourceSize, stored, problem) || stored.empty() ||
        stored.size() % Corvel::System::kAESBlockSize != 0)
        return false;
    std::vector<unsigned char> cipherText(stored.begin(), stored.end());

    // Only the first 32 characters form the key; each must be a hexadecimal digit.
    char key[33] = {};
    for (int i = 0; i < 32; ++i) {
        const char c = keyText[i];
        // A key text shorter than 32 characters is refused at its NUL, which is no hexadecimal
        // digit, so the loop does not read past its end. The cast is needed because isxdigit takes
        // only values of unsigned char or EOF, and a plain char may be negative.
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        key[i] = c;
    }
    Corvel::System::CAESCipher cipher;
    Corvel::System::CAESKey aesKey;
    if (Corvel::System::CipherInit(&cipher, Corvel::System::kAESModeCBC, nullptr) != Corvel::System::kAESSuccess)
        return false;
    // 32 hexadecimal digits of four bits each make up the 128 bits asked for here. The 33rd
    // element of the array stays zero and ends the text.
    if (Corvel::System::MakeKey(&aesKey, Corvel::System::kAESDirectionDecrypt, 128, key) != Corvel::System::kAESSuccess)
        return false;
    std::vector<unsigned char> plain(cipherText.size());
    const int plainLength = Corvel::System::PadDecrypt(&cipher, &aesKey, cipherText.data(),
                                                       static_cast<int>(cipherText.size()), plain.data());
    // A length of zero fails like a negative one: a source without any text is no script.
    if (plainLength <= 0)
        return false;
    text.assign(reinterpret_cast<const char*>(plain.data()), static_cast<std::size_t>(plainLength));
    // The text ends at its first NUL, as the compiler would read it.
    text.resize(std::strlen(text.c_str()));
    return !text.empty();
}

// The limit is the time the block lasts, times a factor, held between the minimum and the load
// limit. A block of 480 samples at 48000 Hz lasts 10 ms, and the factor is applied to that.
std::chrono::nanoseconds ScriptBlockTimeLimit(std::int32_t maxBlockSize, double sampleRate)
{
    const std::chrono::nanoseconds minimum = kMinScriptBlockTimeLimit;
    // Written as a negated comparison so that a NaN rate, for which every comparison is false,
    // gets the minimum as well, together with zero and negative rates and empty blocks.
    if (!(sampleRate > 0.0) || maxBlockSize <= 0)
        return minimum;
    const double seconds = kScriptBlockTimeFactor * static_cast<double>(maxBlockSize) / sampleRate;
    // Anything longer than the load budget is as good as no bound for a block.
    const double capped = std::min(seconds, std::chrono::duration<double>(kScriptLoadTimeLimit).count());
    // The cap was applied while the value was still a double: converting a huge number of seconds
    // to a whole count of nanoseconds could overflow. The minimum comes last and so has the final
    // word over a very short block.
    return std::max(minimum, std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(capped)));
}

namespace {

// A time limit for the runs of one engine for the duration of a scope.
class CDeadlineScope {
public:
    CDeadlineScope(Corvel::AngelScriptEngine::CASEngine& engine, std::chrono::nanoseconds limit) : m_engine(engine)
    {
        m_engine.SetTimeLimit(limit);
    }
    // The deadline is cleared on every way out of the scope, also when the run throws. An earlier
    // limit is not put back, so these scopes are not meant to be nested on one engine.
    ~CDeadlineScope() { m_engine.ClearDeadline(); }
    // A copy would clear the deadline a second time, possibly in the middle of a later run that
    // has set its own.
    CDeadlineScope(const CDeadlineScope&) = delete;
    CDeadlineScope& operator=(const CDeadlineScope&) = delete;

private:
    Corvel::AngelScriptEngine::CASEngine& m_engine;
};

// The runs of a load (global initialisers, initialize) share one load budget.
class CLoadBudgetScope {
public:
    CLoadBudgetScope(Corvel::AngelScriptEngine::CASEngine& engine, const ScriptBackend::ScriptContext& context)
        : m_engine(engine)
    {
        // A load limit of zero or less in the context stands for none given, and the default takes
        // its place.
        m_engine.SetRunBudget(context.loadTimeLimit.count() > 0 ? context.loadTimeLimit
                                                                : std::chrono::nanoseconds(kScriptLoadTimeLimit));
    }
    ~CLoadBudgetScope() { m_engine.ClearRunBudget(); }
    CLoadBudgetScope(const CLoadBudgetScope&) = delete;
    CLoadBudgetScope& operator=(const CLoadBudgetScope&) = delete;

private:
    Corvel::AngelScriptEngine::CASEngine& m_engine;
};

// The channels a script's processing arrays hold: the most of the inputs and the outputs.
std::uint32_t ProcessingChannels(const ScriptBackend::ScriptContext& context)
{
    // One array serves both as input and as output, so the larger side decides: 2 inputs with 2
    // auxiliary inputs against 2 outputs make 4 channels.
    const std::uint32_t inputs = context.audioInputsCount + context.auxAudioInputsCount;
    const std::uint32_t outputs = context.audioOutputsCount + context.auxAudioOutputsCount;
    return std::max(inputs, outputs);
}

// The player's types and the script's globals, made in the engine's own memory (a compile stopped
// at its ceiling gives it back whole).
bool RegisterScriptTypes(Corvel::AngelScriptEngine::CASEngine& engine, ScriptBackend::ScriptContext& context)
{
    Corvel::AngelScriptEngine::CASEngine::COwnMemoryScope own(engine);
    // The engine must be set up before this is called, which is why the callers chain it behind
    // Setup. The globals are registered only once the types have been.
    return RegisterScriptDSPTypes(engine.GetEngine()) && RegisterScriptDSPGlobals(engine, context.GetScriptValues());
}

} // namespace

void CCompileMessages::LogMessage(int type, const char* text, int level)
{
    // The line is copied, so that Reinitialize can replay a compile's messages to another log
    // later without compiling again. A null text is kept as an empty one, while the target is
    // handed the pointer as it came.
    m_lines.push_back({type, text ? text : "", level});
    if (m_target)
        m_target->LogMessage(type, text, level);
}

void CCompileMessages::Replay(Corvel::Core::IMessageLog& log) const
{
    for (const SLine& line : m_lines)
        log.LogMessage(line.type, line.text.c_str(), line.level);
}

// ---------------------------------------------------------------------------------------------
// CASImpl

bool CompileScriptSource(const char* path, Corvel::Core::IMessageLog* log)
{
    if (!path)
        return false;
    // Declared before the engine and therefore destroyed after it: the script values registered
    // with the engine come from this context and have to outlive it.
    ScriptBackend::ScriptContext context;
    Corvel::AngelScriptEngine::CASEngine engine;
    engine.SetMessageLog(log);
    engine.SetDiscardedWhole(true);
    const bool ok = engine.Setup() && RegisterScriptTypes(engine, context) && engine.AddScriptFile(path) &&
                    engine.Build();
    // Detached before the shutdown, so that the log holds what the compile said and nothing from
    // taking the engine down.
    engine.SetMessageLog(nullptr);
    engine.Shutdown();
    return ok;
}

CASImpl::CASImpl(ScriptBackend::ScriptContext* context, const char* keyText) : m_context(context)
{
    if (keyText) {
        std::strncpy(m_keyText, keyText, kScriptKeyTextLength);
        // strncpy writes no NUL when the key text is kScriptKeyTextLength characters or longer, so
        // the end is set here in any case. Whatever follows those characters is dropped.
        m_keyText[kScriptKeyTextLength] = '\0';
    }
}

CASImpl::~CASImpl()
{
    // The script's own shutdown comes first, while all it may use still exists. Then go the
    // prepared calls, the host's arrays and at last the engine, which has to outlive the objects
    // made from its types.
    RunShutdown();
    for (IASScript** call : {&m_blockCall, &m_sampleCall, &m_computeCall, &m_updateCall, &m_blockUpdateCall,
                             &m_resetCall, &m_tailEvaluation, &m_latencyEvaluation, &m_silenceEvaluation,
                             &m_shutdownCall}) {
        delete *call;
        *call = nullptr;
    }
    // Script arrays are reference counted: the host gives up its own reference here, and the array
    // goes when the last one does. Deleting it would pull it from under any handle still held
    // elsewhere.
    if (m_sampleArray)
        m_sampleArray->Release();
    m_sampleArray = nullptr;
    delete m_blockData;
    m_blockData = nullptr;
    ForgetExchangedArrays();
    // Destructors that had to be stopped say so in the script's log.
    m_engine.Shutdown();
    m_log = nullptr;
    m_engine.SetMessageLog(nullptr);
}

void CASImpl::RunShutdown()
{
    // The call is made by PrepareCalls, which runs only after the script's initialisation has
    // passed. A script that never got that far therefore has no shutdown run.
    if (m_shutdownCall) {
        CDeadlineScope deadline(m_engine, kScriptCallTimeLimit);
        m_shutdownCall->Execute(nullptr);
    }
}

bool CASImpl::Load(const char* path, Corvel::Core::IMessageLog* log)
{
    // The loading is a method of its own so that its scopes, the reserved room among them, have
    // ended before the engine is told what to keep.
    const bool ok = LoadScript(path, log);
    // The audio thread runs the engine from here on; what the load did not keep is given back by now.
    m_engine.KeepSmallPages();
    return ok;
}

bool CASImpl::LoadScript(const char* path, Corvel::Core::IMessageLog* log)
{
    m_initialized = false;
    // Every message of this script passes the renaming log, also those of calls made later; those
    // before its first run are kept as well.
    m_compileMessages.Start(log);
    m_engineLog.SetTarget(&m_compileMessages);
    m_log = &m_engineLog;
    m_engine.SetMessageLog(m_log);
    CLoadBudgetScope loadBudget(m_engine, *m_context);
    // What the engine makes for the calls made on it here (the array types of the processing
    // arrays, say) lies in its memory, which goes whole with it.
    Corvel::AngelScriptEngine::CASEngine::CCallScope calls(m_engine);
    // The script and then its calls are compiled, one by one, with the initialisers run between:
    // the compiles' room is reserved once for them all.
    Corvel::AngelScriptEngine::CASEngine::CKeptRoomScope room(m_engine);
    // Counted before the first step, so that PassedWithMemory can see a refusal in any of the
    // steps below, even if the step itself reported success.
    const std::uint64_t refusals = Corvel::AngelScriptEngine::ScriptMemoryRefusals();
    // Nothing of the engine is kept past a build that failed or a release: a compile stopped at its
    // ceiling takes the engine with it, and so does the release, once the script's objects are
    // destroyed.
    m_engine.SetDiscardedWhole(true);
    bool ok = m_engine.Setup() && RegisterScriptTypes(m_engine, *m_context);
    // Without its pool the script would allocate from the system on the audio thread, where
    // running short of memory throws out of any call: it is not run at all, and says why.
    if (ok && !m_engine.EnableRealTimeMemory(m_context->realTimeMemoryBytes)) {
        LogPoolRefused(m_context->realTimeMemoryBytes);
        ok = false;
    }
    ok = ok && LoadModule(path);
    m_compiled = ok;
    m_compiledFiles.clear();
    // The identities are taken right after the compile, in the order of the sections, and only for
    // a module that compiled. CanReinitialize compares them position by position, and an empty
    // list makes it refuse.
    if (ok)
        for (const std::string& section : m_engine.GetCompiledSections())
            m_compiledFiles.push_back(ScriptFile::FileIdentity(section));
    // The recorder leaves the chain here, so it holds the messages up to the end of the compile
    // and no others. What the initialisers and initialize say comes anew with each run and must
    // not be replayed on top.
    m_engineLog.SetTarget(log);
    // The order matters: the global initialisers run first, then the processing arrays are
    // registered, and initialize comes last, so that it finds its globals set. The first step to
    // fail stops the rest.
    ok = ok && m_engine.ResetGlobals() && BindProcessing() && Initialize();
    // At most one of the two flags is set, the time limit going before the memory bound, and
    // neither on success. PassedWithMemory below can still turn the result to false with both of
    // them clear.
    m_loadTimedOut = !ok && m_engine.TimedOut();
    m_loadRanOutOfMemory = !ok && !m_loadTimedOut && m_engine.RanPastItsMemoryBound();
    // The calls are prepared once initialize has passed, so a script that refused to start has
    // none of them, its shutdown included.
    if (m_engine.GetModule() && ok)
        PrepareCalls();
    ok = PassedWithMemory(refusals, ok);
    m_initialized = ok;
    // Texts are read after a failed load too, as long as there is a module to look them up in, so
    // that the script can still be shown by its name. Without a module the description and author
    // from before stay.
    if (m_engine.GetModule())
        ReadTexts();
    ReadExchangedArrays();
    return ok;
}

bool CASImpl::CanReinitialize()
{
    // A file it includes that changed since is compiled again, as the script would be.
    if (!m_initialized || m_compiledFiles.empty())
        return false;
    const std::vector<std::string> sections = m_engine.GetCompiledSections();
    // The counts have to agree before the loop can pair the two lists by index. One more or one
    // fewer section means no, just like a changed file.
    if (sections.size() != m_compiledFiles.size())
        return false;
    for (std::size_t i = 0; i < sections.size(); ++i)
        if (ScriptFile::FileIdentity(sections[i]) != m_compiledFiles[i])
            return false;
    return true;
}

bool CASImpl::Reinitialize(Corvel::Core::IMessageLog* log)
{
    if (!m_initialized)
        return false;
    // Stays false when a step below fails or throws. CanReinitialize and this method then both
    // refuse, and only a new Load can bring the script back.
    m_initialized = false;
    // Nothing is compiled again here, so the messages kept from the compile are repeated for the
    // new log, ahead of those the initialisation is about to produce.
    if (log)
        m_compileMessages.Replay(*log);
    m_engineLog.SetTarget(log);
    CLoadBudgetScope loadBudget(m_engine, *m_context);
    Corvel::AngelScriptEngine::CASEngine::CCallScope calls(m_engine);
    Corvel::AngelScriptEngine::CASEngine::CKeptRoomScope room(m_engine);
    const std::uint64_t refusals = Corvel::AngelScriptEngine::ScriptMemoryRefusals();
    // The channel counts or the block size in the context may differ from those at load. The
    // arrays are resized in place and not made anew, because the compiled calls refer to these
    // very objects.
    ReshapeProcessing();
    // What the globals the script made before hold goes back before they are made again; until
    // they are found again (a step between may throw), the host holds none of them.
    ForgetExchangedArrays();
    // The cycles the old globals leave go within the load's budget; a reset stopped at its bounds
    // leaves them to the script's release.
    bool ok = m_engine.ResetGlobals() && m_engine.CollectAllGarbageAsRun();
    // BindProcessing and PrepareCalls are not repeated: the module is the same one, and its
    // processing arrays and prepared calls stay as the load made them.
    ok = ok && Initialize();
    m_loadTimedOut = !ok && m_engine.TimedOut();
    m_loadRanOutOfMemory = !ok && !m_loadTimedOut && m_engine.RanPastItsMemoryBound();
    ok = PassedWithMemory(refusals, ok);
    m_initialized = ok;
    ReadTexts();
    ReadExchangedArrays();
    return ok;
}

bool CASImpl::PassedWithMemory(std::uint64_t refusals, bool ok)
{
    // A load that has failed already keeps its result without a second message, and an unchanged
    // count means that nothing was refused since the caller took it.
    if (!ok || Corvel::AngelScriptEngine::ScriptMemoryRefusals() == refusals)
        return ok;
    // The engine had what it asked for, from the reserve, in a step that said nothing (the
    // registrations of the player's types, the globals' initialisers, say).
    m_log->LogMessage(Corvel::Core::IMessageLog::kError, "Error: the system ran out of memory while loading the script", 0);
    return false;
}

void CASImpl::ReadExchangedArrays()
{
    // The declarations are read whatever happened before, so that a failed script still shows
    // its defaults.
    BindExchangedArrays();
    if (m_blockData && m_inputParameters) {
        Corvel::AngelScriptEngine::CEssentialScriptMemoryScope essential;
        // The parameter arrays of the block get their size here, outside of processing, capped at
        // kMaxInputParameters. ProcessBlock uses them at the size it finds and does not grow them.
        const asUINT length = std::min<asUINT>(m_inputParameters->GetSize(), ScriptBackend::kMaxInputParameters);
        m_blockData->GetBeginParamValues().Resize(length);
        m_blockData->GetEndParamValues().Resize(length);
    }
    if (m_outputStrings) {
        for (asUINT i = 0; i < m_outputStrings->GetSize(); ++i) {
            auto* text = static_cast<CScriptString*>(m_outputStrings->At(i));
            // A string longer than this has more room already. The others get room for 512
            // characters now, so that the script can later assign texts up to that length without
            // allocating.
            if (text->size() <= 512)
                text->reserve(512);
        }
    }
    ReadDeclarations();
}

void CASImpl::LogPoolRefused(std::size_t bytes)
{
    // Shifting by 20 bits divides by 1048576 and rounds down: 67108864 bytes are reported as 64
    // MB.
    const std::string text = "Error: the system refused the " + std::to_string(bytes >> 20) +
                             " MB of address space of the script's real-time pool: the script is not run";
    m_log->LogMessage(0, text.c_str(), 0);
}

bool CASImpl::LoadModule(const char* path)
{
    if (!path)
        return false;
    const char* extension = std::strrchr(path, '.');
    // A dot counts as the start of the extension only behind the last slash. In "/sets.v2/gain"
    // the last dot belongs to the folder, so the file has no extension and is read as plain text.
    // The comparison below is case-sensitive.
    const char* slash = std::strrchr(path, '/');
    const bool encrypted =
        extension && (!slash || extension > slash) && std::strcmp(extension, kEncryptedScriptExtension) == 0;
    std::string source;
    if (encrypted) {
        if (!DecryptScriptSource(path, m_keyText, source)) {
            if (m_log)
                m_log->LogMessage(0, "Failed to decrypt source file", 0);
            return false;
        }
    } else if (!ReadPackagedSource(path, source)) {
        // Taken by a script without a packaged name, and by one whose text could not be read here:
        // the engine reads the file itself, and its messages keep the path.
        return m_engine.AddScriptFile(path) && m_engine.Compile();
    }
    // Has to come before the compile, whose messages are the ones to carry the packaged name. For
    // an encrypted source the digest is taken of the decrypted text.
    NameThePackagedSource(path, source);
    // Compiled under its own path: includes are found beside it.
    const bool added = m_engine.AddScriptSection(path, source.c_str(), nullptr, 0);
    // The plain text of an encrypted source lives no longer than needed.
    std::fill(source.begin(), source.end(), '\0');
    // The buffer is zeroed by the time Compile runs, so the section added above must not depend on
    // it any more.
    return added && m_engine.Compile();
}

bool CASImpl::ReadPackagedSource(const char* path, std::string& text) const
{
    // The text is needed here only to compare its digest with the packaged one. Without a packaged
    // name there is nothing to compare.
    if (m_context->packagedSourceName.empty())
        return false;
    std::string problem;
    // A NUL would end the section early: such a file is left to the engine's reader.
    return Corvel::System::ReadRegularFileText(path, kMaxPlainSourceSize, text, problem) &&
           text.find('\0') == std::string::npos;
}

void CASImpl::NameThePackagedSource(const char* path, const std::string& text)
{
    const std::string& name = m_context->packagedSourceName;
    // A copy edited since it was installed is no longer the author's file: it keeps its own name.
    if (name.empty() || DigestScriptSource(text) != m_context->packagedSourceDigest)
        return;
    m_engineLog.Rename(path, name);
    if (m_log)
        m_log->LogMessage(Corvel::Core::IMessageLog::kInfo,
                          ("Script packaged from " + name + ": its messages name that file").c_str(), 0);
}

bool CASImpl::BindProcessing()
{
    Corvel::AngelScriptEngine::CEssentialScriptMemoryScope essential;
    const std::uint32_t channels = ProcessingChannels(*m_context);
    m_channelLength = std::max(m_context->maxBlockSize, 0);
    asIScriptEngine* engine = m_engine.GetEngine();

    // This test comes first and returns, so a script that declares both functions is run sample by
    // sample and its processBlock is not bound.
    if (HasFunction(D::kProcessSample)) {
        asITypeInfo* type = engine->GetTypeInfoByDecl("array<double>");
        if (!type)
            return false;
        double zero = 0.0;
        m_sampleArray = CScriptArray::Create(type, channels, &zero);
        if (!m_sampleArray || !m_engine.RegisterGlobalProperty(D::kSampleArrayGlobal, m_sampleArray))
            return false;
        // The snippet names the array by its global, so the array has to be registered before this
        // is compiled.
        m_sampleCall = m_engine.CompileFunction("processSample(__ioSample);");
        return m_sampleCall != nullptr;
    }
    if (HasFunction(D::kProcessBlock)) {
        m_blockData = CScriptBlockData::Create(engine, static_cast<int>(channels), m_channelLength);
        if (!m_blockData || !m_engine.RegisterGlobalProperty(D::kBlockDataGlobal, m_blockData))
            return false;
        m_blockCall = m_engine.CompileFunction("processBlock(__ioBlockData);");
        return m_blockCall != nullptr;
    }
    // A script with neither function passes as well: it may still take parameters and compute
    // output data.
    return true;
}

void CASImpl::ReshapeProcessing()
{
    Corvel::AngelScriptEngine::CEssentialScriptMemoryScope essential;
    const std::uint32_t channels = ProcessingChannels(*m_context);
    m_channelLength = std::max(m_context->maxBlockSize, 0);
    if (m_sampleArray) {
        m_sampleArray->Resize(channels);
        // The buffer is fetched after the resize, which may have moved it. Resizing keeps the old
        // elements, so the whole array is zeroed to begin as a newly created one does.
        auto* values = static_cast<double*>(m_sampleArray->GetBuffer());
        std::fill(values, values + m_sampleArray->GetSize(), 0.0);
    }
    if (m_blockData)
        m_blockData->Reshape(static_cast<int>(channels), m_channelLength);
}

bool CASImpl::Initialize()
{
    if (HasFunction(D::kInitializeBool)) {
        bool result = false;
        // Two things must hold: the run finished, and the script returned true. A script can thus
        // refuse to load by returning false, while one without any initialize passes.
        return m_engine.Evaluate("return initialize();", &result, asTYPEID_BOOL) && result;
    }
    if (HasFunction(D::kInitializeVoid))
        return m_engine.Execute("initialize();");
    return true;
}

void CASImpl::PrepareCalls()
{
    m_resetCall = Prepare(D::kReset, "reset();");
    m_updateCall = Prepare(D::kUpdateInputParameters, "updateInputParameters();");
    // The transport reaches the script through a registered global, which must exist before the
    // snippet naming it is compiled. If the registration is refused, the call stays null and is
    // skipped when blocks are updated.
    if (HasFunction(D::kUpdateInputParametersForBlock) &&
        m_engine.RegisterGlobalProperty(D::kTransportGlobal, m_context->transport.GetHandleAddress()))
        m_blockUpdateCall = m_engine.CompileFunction("updateInputParametersForBlock(__transportInfo);");
    m_computeCall = Prepare(D::kComputeOutputData, "computeOutputData();");
    m_tailEvaluation = PrepareReturning(D::kGetTailSize, "return getTailSize();", asTYPEID_INT32);
    m_latencyEvaluation = PrepareReturning(D::kGetLatency, "return getLatency();", asTYPEID_INT32);
    m_silenceEvaluation = PrepareReturning(D::kWantSilence, "return wantSilence();", asTYPEID_BOOL);
    m_shutdownCall = Prepare(D::kShutdown, "shutdown();");
}

IASScript* CASImpl::Prepare(const char* declaration, const char* code)
{
    // Null stands for a function the script does not declare. RunWithin and EvaluateWithin take a
    // null call as done, so callers need not ask which functions exist.
    return HasFunction(declaration) ? m_engine.CompileFunction(code) : nullptr;
}

IASScript* CASImpl::PrepareReturning(const char* declaration, const char* code, int typeId)
{
    // The type must be the one EvaluateWithin is later given for the same call: asTYPEID_INT32 for
    // tail and latency, asTYPEID_BOOL for silence.
    return HasFunction(declaration) ? m_engine.CompileFunctionReturning(code, typeId) : nullptr;
}

void CASImpl::ReadTexts()
{
    m_context->description.clear();
    if (const CScriptString* text = FindString(D::kDescription))
        m_context->description = ToStdString(*text);
    // Unlike the description and the author, the name is not cleared first: a script that declares
    // none keeps the name the context already had.
    if (const CScriptString* text = FindString(D::kName))
        m_context->name = ToStdString(*text);
    m_context->author.clear();
    if (const CScriptString* text = FindString(D::kAuthor))
        m_context->author = ToStdString(*text);
}

void CASImpl::ForgetExchangedArrays()
{
    m_inputParameters = m_inputStrings = m_outputParameters = m_outputStrings = m_outputStringLengths = nullptr;
}

void CASImpl::BindExchangedArrays()
{
    // These pointers lead into the module's globals and hold only until those are reset or the
    // engine goes. An array the script does not declare gives null, which the readers treat as
    // empty.
    m_inputParameters = FindArray(D::kInputParameters);
    m_inputStrings = FindArray(D::kInputStrings);
    m_outputParameters = FindArray(D::kOutputParameters);
    m_outputStrings = FindArray(D::kOutputStrings);
    m_outputStringLengths = FindArray(D::kOutputStringsMaxLengths);
}

namespace {

template <class T>
const T* ElementOf(CScriptArray* array, int index)
{
    // T is not checked against the array's element type; it has to match the declaration the array
    // was found by. A missing array, a negative index and one past the end all give null.
    if (!array || index < 0 || static_cast<asUINT>(index) >= array->GetSize())
        return nullptr;
    return static_cast<const T*>(array->At(static_cast<asUINT>(index)));
}

} // namespace

void CASImpl::ReadDeclarations()
{
    ScriptBackend::ScriptContext& c = *m_context;

    CScriptArray* names = FindArray(D::kInputStringsNames);
    for (std::size_t k = 0; k < c.inputStringNames.size(); ++k) {
        const CScriptString* name = ElementOf<CScriptString>(names, static_cast<int>(k));
        // Each entry is written, with a default where the script's array is missing or too short,
        // so no name of an earlier script remains. If three strings exist and two are named, the
        // third gets its default.
        c.inputStringNames[k] = name ? ToStdString(*name) : ScriptParams::DefaultName("S ", static_cast<int>(k));
    }

    // One set of declarations describes the inputs and one the outputs, so that a single reader
    // serves both. The outputs have no steps, hence their null.
    struct ParamArrays {
        const char* names;
        const char* units;
        const char* enums;
        const char* formats;
        const char* min;
        const char* max;
        const char* defaults;
        const char* steps;
        const char* defaultPrefix;
    };
    const ParamArrays inputArrays = {D::kInputParametersNames, D::kInputParametersUnits, D::kInputParametersEnums,
                                     D::kInputParametersFormats, D::kInputParametersMin, D::kInputParametersMax,
                                     D::kInputParametersDefault, D::kInputParametersSteps, "C "};
    const ParamArrays outputArrays = {D::kOutputParametersNames, D::kOutputParametersUnits,
                                      D::kOutputParametersEnums, D::kOutputParametersFormats,
                                      D::kOutputParametersMin,   D::kOutputParametersMax,
                                      D::kOutputParametersDefault, nullptr, "V "};
    auto readParams = [this](std::vector<ScriptParamInfo>& params, const ParamArrays& a) {
        CScriptArray* nameArray = FindArray(a.names);
        CScriptArray* unitArray = FindArray(a.units);
        CScriptArray* enumArray = FindArray(a.enums);
        CScriptArray* formatArray = FindArray(a.formats);
        CScriptArray* minArray = FindArray(a.min);
        CScriptArray* maxArray = FindArray(a.max);
        CScriptArray* defaultArray = FindArray(a.defaults);
        CScriptArray* stepsArray = a.steps ? FindArray(a.steps) : nullptr;
        for (std::size_t i = 0; i < params.size(); ++i) {
            const int index = static_cast<int>(i);
            ScriptParamInfo& p = params[i];
            const int* steps = ElementOf<int>(stepsArray, index);
            // Limits the script leaves out are passed as null and a missing step count as 0, for
            // SetRange to deal with. It runs first, so that DefaultUnit below is handed a
            // parameter whose range is set.
            ScriptParams::SetRange(p, ElementOf<double>(minArray, index), ElementOf<double>(maxArray, index),
                                   ElementOf<double>(defaultArray, index), steps ? *steps : 0);
            const CScriptString* name = ElementOf<CScriptString>(nameArray, index);
            p.name = name ? ToStdString(*name) : ScriptParams::DefaultName(a.defaultPrefix, index);
            const CScriptString* unit = ElementOf<CScriptString>(unitArray, index);
            p.unit = unit ? ToStdString(*unit) : ScriptParams::DefaultUnit(p);
            const CScriptString* enums = ElementOf<CScriptString>(enumArray, index);
            p.enumValues = enums ? ToStdString(*enums) : std::string();
            const CScriptString* format = ElementOf<CScriptString>(formatArray, index);
            p.format = format ? ToStdString(*format) : std::string();
            // The format is free text from the script. One that is not accepted is emptied, which
            // leaves the parameter as if the script had given none.
            if (!ScriptParams::IsAcceptedFormat(p.format))
                p.format.clear();
        }
    };
    readParams(c.inputParameters, inputArrays);

    names = FindArray(D::kOutputStringsNames);
    for (std::size_t k = 0; k < c.outputStringNames.size(); ++k) {
        const CScriptString* name = ElementOf<CScriptString>(names, static_cast<int>(k));
        c.outputStringNames[k] = name ? ToStdString(*name) : ScriptParams::DefaultName("S ", static_cast<int>(k));
    }
    readParams(c.outputParameters, outputArrays);
}

CScriptArray* CASImpl::FindArray(const char* declaration) const
{
    asIScriptModule* module = m_engine.GetModule();
    if (!module || !declaration)
        return nullptr;
    // The lookup goes by type and name together, so a global of the right name with another
    // element type is not found. That is what the cast below rests on.
    const int index = module->GetGlobalVarIndexByDecl(declaration);
    if (index < 0)
        return nullptr;
    return static_cast<CScriptArray*>(module->GetAddressOfGlobalVar(static_cast<asUINT>(index)));
}

CScriptString* CASImpl::FindString(const char* declaration) const
{
    asIScriptModule* module = m_engine.GetModule();
    if (!module)
        return nullptr;
    const int index = module->GetGlobalVarIndexByDecl(declaration);
    if (index < 0)
        return nullptr;
    return static_cast<CScriptString*>(module->GetAddressOfGlobalVar(static_cast<asUINT>(index)));
}

bool CASImpl::HasFunction(const char* declaration) const
{
    asIScriptModule* module = m_engine.GetModule();
    // The whole declaration has to match, return type included, which is how Initialize tells the
    // bool form from the void one.
    return module && module->GetFunctionByDecl(declaration) != nullptr;
}

bool CASImpl::Run(IASScript* call)
{
    return RunWithin(call, CallTimeLimit());
}

bool CASImpl::RunWithin(IASScript* call, std::chrono::nanoseconds limit)
{
    if (!call)
        return true;
    CDeadlineScope scope(m_engine, limit);
    // A run can reach its end although the real-time memory ran out on the way, so both are asked.
    // Either one makes the call a failure.
    return call->Execute(m_log) && !m_engine.RanOutOfRealTimeMemory();
}

bool CASImpl::EvaluateWithin(IASScript* call, void* result, int typeId)
{
    // With no call, the result is left untouched and true is returned, so the caller must put its
    // default there beforehand.
    if (!call)
        return true;
    CDeadlineScope scope(m_engine, CallTimeLimit());
    return call->Evaluate(result, typeId, m_log) && !m_engine.RanOutOfRealTimeMemory();
}

std::chrono::nanoseconds CASImpl::BlockTimeLimit() const
{
    if (m_context->blockTimeLimit.count() > 0)
        return m_context->blockTimeLimit;
    return ScriptBlockTimeLimit(m_context->maxBlockSize, m_context->sampleRate);
}

std::chrono::nanoseconds CASImpl::CallTimeLimit() const
{
    // Whatever the audio thread calls holds up the block it is in, or the next one.
    if (Corvel::AngelScriptEngine::CRealTimeRunScope::IsActive())
        return BlockTimeLimit();
    return kScriptCallTimeLimit;
}

// The arrays are found once at load (BindExchangedArrays): looking a global up by its declaration
// parses the declaration and allocates, which the output step must not do each time.
static std::int32_t ScriptArraySize(const CScriptArray* array)
{
    return array ? static_cast<std::int32_t>(array->GetSize()) : 0;
}

std::int32_t CASImpl::GetInputParametersCount()
{
    return ScriptArraySize(m_inputParameters);
}

std::int32_t CASImpl::GetInputStringsCount()
{
    return ScriptArraySize(m_inputStrings);
}

std::int32_t CASImpl::GetOutputParametersCount()
{
    return ScriptArraySize(m_outputParameters);
}

std::int32_t CASImpl::GetOutputStringsCount()
{
    return ScriptArraySize(m_outputStrings);
}

bool CASImpl::GetOutputParameter(int index, double& value)
{
    const double* element = ElementOf<double>(m_outputParameters, index);
    if (!element)
        return false;
    value = *element;
    return true;
}

bool CASImpl::GetOutputString(int index, const char*& text)
{
    const CScriptString* element = ElementOf<CScriptString>(m_outputStrings, index);
    if (!element)
        return false;
    // The pointer leads into the script's own string and holds only until that string changes or
    // its globals go. A caller that needs the text for longer has to copy it.
    text = element->c_str();
    return true;
}

bool CASImpl::GetOutputStringMaxLength(int index, std::int32_t& length)
{
    const int* element = ElementOf<int>(m_outputStringLengths, index);
    if (!element)
        return false;
    length = *element;
    return true;
}

bool CASImpl::UpdateInputParametersCount()
{
    const std::int32_t declared = m_inputParameters ? static_cast<std::int32_t>(m_inputParameters->GetSize()) : 0;
    // With 8 parameters in the context and 5 declared by the script, 5 are in use; with 8 declared
    // and 5 in the context, also 5. Without the array it is 0.
    m_context->inputParameterCountInUse =
        std::min(static_cast<std::int32_t>(m_context->inputParameters.size()), declared);
    return true;
}

bool CASImpl::UpdateInputParameters()
{
    if (m_inputParameters && m_context->inputParameterValues) {
        // Bounded by the array's present size once more, because the script may have resized it
        // since the count was taken.
        const std::int32_t count =
            std::min<std::int32_t>(m_context->inputParameterCountInUse, static_cast<std::int32_t>(m_inputParameters->GetSize()));
        for (std::int32_t i = 0; i < count; ++i)
            *static_cast<double*>(m_inputParameters->At(static_cast<asUINT>(i))) = m_context->inputParameterValues[i];
    }
    return Run(m_updateCall);
}

bool CASImpl::UpdateInputs()
{
    if (m_inputStrings) {
        const asUINT count = std::min<asUINT>(ScriptBackend::kMaxInputStrings, m_inputStrings->GetSize());
        for (asUINT k = 0; k < count; ++k) {
            auto* text = static_cast<CScriptString*>(m_inputStrings->At(k));
            const char* value = m_context->GetInputString(static_cast<int>(k));
            // Assigned only on a difference, so that a string that stays the same costs a
            // comparison and no copy.
            if (*text != value)
                *text = value;
        }
    }
    UpdateInputParametersCount();
    const bool updated = UpdateInputParameters();
    // The run stands on the left so that it happens even if the update before it failed; the
    // result still needs both. The values and the count are in place by now, so the script sees
    // the new ones.
    return Run(m_blockUpdateCall) && updated;
}

bool CASImpl::GetTailSize(std::int32_t& samples)
{
    return EvaluateWithin(m_tailEvaluation, &samples, asTYPEID_INT32);
}

bool CASImpl::GetLatency(std::int32_t& samples)
{
    return EvaluateWithin(m_latencyEvaluation, &samples, asTYPEID_INT32);
}

bool CASImpl::WantSilence(bool& silence)
{
    return EvaluateWithin(m_silenceEvaluation, &silence, asTYPEID_BOOL);
}


bool CASImpl::ProcessBlock(const FilterProcessData& data)
{
    // The filter hands blocks only to scripts with processBlock, whose block data exists.
    CORVEL_CHECK_OR_RETURN(m_blockData, true);
    CScriptBlockData& block = *m_blockData;
    // The script may have re-pointed its handles: the host only uses its own storage.
    block.RestoreHandles();
    const ScriptBackend::ScriptContext& c = *m_context;

    CScriptArray& begin = block.GetBeginParamValues();
    CScriptArray& end = block.GetEndParamValues();
    // The script can resize both parameter arrays, so the smaller size is the limit: with 16 and
    // 12 elements, 12 are offered.
    ScriptBackend::FillBlockParameters(
        data, c, m_inputParameters ? static_cast<const double*>(m_inputParameters->GetBuffer()) : nullptr,
        m_inputParameters ? m_inputParameters->GetSize() : 0u, static_cast<double*>(begin.GetBuffer()),
        static_cast<double*>(end.GetBuffer()), std::min(begin.GetSize(), end.GetSize()));

    const int n = std::max(data.samplesCount, 0);
    block.samplesToProcess = static_cast<std::uint32_t>(n);
    ScriptBackend::ReadBlockInputs(data, block.GetSamples().GetSize(), [&block](std::size_t j, int length) -> double* {
        CScriptArray* channel = block.GetChannel(static_cast<asUINT>(j));
        if (!channel)
            return nullptr;
        // Resized before the buffer is taken, because resizing may move the elements. It also
        // undoes whatever length the script gave the channel in the block before.
        channel->Resize(static_cast<asUINT>(length));
        return static_cast<double*>(channel->GetBuffer());
    });

    CScriptMidiQueue& inputQueue = block.GetInputQueue();
    if (data.midiInput) {
        const int count = data.midiInput->GetCount();
        inputQueue.SetLength(static_cast<std::uint32_t>(count));
        for (int i = 0; i < count; ++i) {
            const auto* event = data.midiInput->GetItem(i);
            CScriptMidiEvent& record = inputQueue[static_cast<std::uint32_t>(i)];
            const unsigned char* bytes = event->GetData();
            // An event without data gives four zero bytes, so that nothing from an earlier block
            // is left in the record.
            for (int b = 0; b < 4; ++b)
                record.bytes[b] = bytes ? bytes[b] : 0;
            record.timeStamp = event->GetTimeStamp();
        }
    }
    block.transport = data.transport;

    const bool ok = RunWithin(m_blockCall, BlockTimeLimit());
    // Handles and arrays as the host knows them, whatever the script did with them.
    block.RestoreHandles();

    // The script may have resized its channel list and its channels.
    auto results = [&block, n](std::size_t j) {
        ScriptBackend::ChannelSamples channelResults;
        if (CScriptArray* channel = block.GetChannel(static_cast<asUINT>(j))) {
            channelResults.samples = static_cast<const double*>(channel->GetBuffer());
            // In a block of 256 samples, a channel the script cut down to 100 counts for 100, and
            // one it made longer still counts for 256. A channel that is gone gives no samples.
            channelResults.count = std::min<int>(n, static_cast<int>(channel->GetSize()));
        }
        return channelResults;
    };
    // After a failed run no samples are written here; the caller learns of it from the result.
    if (ok)
        ScriptBackend::WriteBlockOutputs(data, block.GetSamples().GetSize(), ScriptBackend::SampleFlush::kScript, results);

    CScriptMidiQueue& outputQueue = block.GetOutputQueue();
    if (data.midiOutput) {
        Corvel::Audio::MIDI::CMIDIEvent event;
        event.SetSize(3);
        for (std::uint32_t i = 0; i < outputQueue.GetLength(); ++i) {
            const CScriptMidiEvent& record = outputQueue[i];
            unsigned char* bytes = event.GetData();
            for (int b = 0; b < 4; ++b)
                bytes[b] = record.bytes[b];
            event.SetTimeStamp(record.timeStamp);
            data.midiOutput->SendEvent(event);
        }
    }
    // Emptied whether or not the run succeeded: a later block without MIDI input must not see
    // these events again, and the script's next output has to start from an empty queue.
    inputQueue.SetLength(0);
    outputQueue.SetLength(0);
    return ok;
}

bool CASImpl::ClearSampleIO()
{
    // The frames of the block share the block's limit.
    m_framesLimit = Corvel::AngelScriptEngine::CASEngine::StartTimeLimit(BlockTimeLimit());
    // ProcessSample writes only as many elements as the frame has inputs. The others start the
    // block at zero and then keep what the script leaves in them from one frame to the next.
    if (m_sampleArray) {
        auto* values = static_cast<double*>(m_sampleArray->GetBuffer());
        std::fill(values, values + m_sampleArray->GetSize(), 0.0);
    }
    return true;
}

bool CASImpl::ProcessSample(const ScriptBackend::SampleFrame& frame)
{
    CORVEL_CHECK_OR_RETURN(m_sampleArray, true);
    auto* values = static_cast<double*>(m_sampleArray->GetBuffer());
    const int size = static_cast<int>(m_sampleArray->GetSize());
    const int inputs = std::min(frame.inputCount, size);
    for (int i = 0; i < inputs; ++i)
        values[i] = static_cast<double>(frame.GetInput(i));
    bool ok = true;
    if (m_sampleCall) {
        // The calls between the frames (the parameters' steps) have limits of their own.
        m_engine.SetTimeLimit(m_framesLimit);
        ok = m_sampleCall->Execute(m_log) && !m_engine.RanOutOfRealTimeMemory();
        // Read back before it is cleared and set again at the next frame, so that all frames draw
        // on one limit instead of getting a whole block's time each.
        m_framesLimit = m_engine.GetTimeLimit();
        m_engine.ClearDeadline();
    }
    // The script may have resized the array: read it again.
    values = static_cast<double*>(m_sampleArray->GetBuffer());
    const int available = static_cast<int>(m_sampleArray->GetSize());
    // An output without an element in the array is silent: with 2 outputs and an array cut down to
    // 1, the second gets 0.
    for (int i = 0; i < frame.outputCount; ++i)
        frame.Output(i) = i < available ? ScriptBackend::FlushScriptSample(values[i]) : 0.0f;
    return ok;
}

} // namespace PluginsFilters
