#pragma once

// The product's DSP filter: runs one DSP script through a script back-end and shows the host a
// fixed set of parameters and strings whatever the script declares.
//
// Threads. One thread at a time owns the script (an atomic owner word): the script, its context
// record, the parameter rows, the host values and the string links are touched only by the owner.
// The host's audio thread runs its blocks itself, in the script's context, and only ever tries to
// take the script: it never waits for another thread (a block that finds the script taken, by a
// load say, passes the audio through). Calls that other threads make while blocks flow are handed
// to the audio thread, which runs them between two blocks; when no blocks flow, or none comes
// within a time-out, they run on the filter's command thread (AngelScript) or on the calling
// thread (native modules) once the script is free. Loads, initialize, shutdown and the back-end's
// destruction always run on the command thread. Property changes that cannot reach the script at
// once are kept in a staging set until its next owner applies them.

#include "audio/dsp/CoreDSPFilter.h"
#include "audio/dsp/FilterProperties.h"
#include "audio/dsp/PeakMeter.h"
#include "audio/dsp/SingleThreadInvoker.h"
#include "audio/dsp/ValueVectors.h"
#include "core/events/Command.h"
#include "core/text/CharString.h"
#include "player/ASBackend.h"
#include "player/DSPLog.h"
#include "player/OutputStrings.h"
#include "player/ScriptBackend.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace PluginsFilters {

class CQuenvoFilter : public Corvel::Audio::DSP::CBaseCoreDSPFilter {
public:
    using IDSPScriptImpl = ScriptBackend::IDSPScriptImpl;
    using ScriptContext = ScriptBackend::ScriptContext;
    using ScriptParamInfo = ScriptBackend::ScriptParamInfo;
    using TransportCache = ScriptBackend::TransportCache;
    using SampleFrame = ScriptBackend::SampleFrame;
    using CASImpl = PluginsFilters::CASImpl;

    struct FilterSetup {
        // Empty: "<module data folder>/Resources/dsp-scripts".
        std::string factoryScriptsFolder;
        // Relative to the factory scripts folder.
        std::string defaultScript;
        std::string manufacturer;
        std::string product;
        bool useCustomParameters = false;
        bool hideUnusedParameters = false;
        bool enableMeters = true;
        char keyText[kScriptKeyTextLength + 1] = {};
        // The author's name of the default script and the digest of the text packaged under it
        // (see SetPackagedSource); empty for none.
        std::string packagedSourceName;
        std::string packagedSourceDigest;
        // Copied when given.
        const Corvel::Audio::DSP::IProcessInfo* audioConfiguration = nullptr;
        // The pool of a script's calls on the audio thread.
        std::size_t scriptRealTimeMemoryBytes = Corvel::AngelScriptEngine::kScriptRealTimeMemoryBytes;
        // What each of the script's blocks gets, in place of the budget that follows from the block
        // size and rate (zero). The product keeps zero: tests whose blocks do much work that must end
        // on any machine, however slow or busy, give them a generous time.
        std::chrono::nanoseconds scriptBlockTimeLimit{0};
        // The same for the runs of a load: tests that hold a load up keep their time short.
        std::chrono::nanoseconds scriptLoadTimeLimit{0};
    };

    // Fixed counts of the host-visible lists.
    static constexpr int kReservedParams = 7;
    static constexpr int kInputParams = ScriptBackend::kMaxInputParameters;
    static constexpr int kOutputParams = ScriptBackend::kMaxOutputParameters;
    static constexpr int kScriptStrings = 16;
    // Private outputs before the per-parameter ranges.
    static constexpr int kStatusOutput = 0;
    static constexpr int kInParamsCountOutput = 1;
    static constexpr int kOutParamsCountOutput = 2;
    // Output strings.
    enum EOutputString {
        kStatusString = 0,
        kNameString,
        kDescriptionString,
        kAuthorString,
        kScriptFileString,
        kLogFileString,
        kDocumentationFileString,
        kGUIFileString,
        kFirstParamString
    };
    enum EStatus { kStatusRunning = 0, kStatusWarning, kStatusError, kStatusLoading };

    CQuenvoFilter(const FilterSetup& setup, int maxInputChannels, int maxOutputChannels);
    CQuenvoFilter(const CQuenvoFilter& other);
    ~CQuenvoFilter() override;
    CQuenvoFilter& operator=(const CQuenvoFilter&) = delete;

    Corvel::Audio::DSP::IFilter* Clone() const override;
    const Corvel::Audio::DSP::IConstFilterProductInfo& GetProductInfo() const override;
    Corvel::Audio::DSP::IProcessInfo* GetProcessInfo() const override;
    void SetProperties(const Corvel::Audio::DSP::IConstFilterProperties& properties) override;
    std::int32_t GetTailSize() const override;
    std::int32_t GetLatency() const override;
    bool HandlesBypass(const Corvel::Audio::DSP::FilterProcessData&) const override { return false; }
    // The audio thread's entries: each takes the script for the block when it is free at once,
    // and serves a call another thread handed over before it lets the script go.
    void Process(const Corvel::Audio::DSP::FilterProcessData& data) override;
    bool ProcessSilence(const Corvel::Audio::DSP::FilterProcessData& data) override;
    void UpdateOutputData() override;
    void UpdateOutputStrings() override;
    const Corvel::Containers::IConstValueVector<double>& GetOutputParamsValues() const override
    {
        return m_outputValues;
    }
    const Corvel::Containers::IConstValueVector<double>& GetPrivateOutputParamsValues() const override
    {
        return m_privateValues;
    }
    const Corvel::Containers::IConstValueVector<const char*>& GetOutputStringsValues() const override
    {
        return m_outputStringValues;
    }
    Corvel::Audio::DSP::IDirtyFlags& GetOutputStringsDirtyFlags() override { return m_outputStringsDirty; }

    // SetProperties with its result: the prepared flag.
    bool ApplyProperties(const Corvel::Audio::DSP::IConstFilterProperties& properties);
    // One load, on the command thread; the player extends it. An override ends with this one or
    // with FailScriptLoad.
    virtual void LoadScript();
    // The value of input string 0 ("Script File"), "" when unset.
    static const char* GetScriptFilePath(const Corvel::Audio::DSP::IConstFilterProperties& properties);
    void RequestScriptLoad(const char* path, bool wait);
    // From a control thread: no block transport reaches the script.
    bool PrepareScript();
    void PreloadScript(const char* path, bool hideUnused);
    void UnloadScript();
    // A load that stopped for want of memory (std::bad_alloc, or the system refused the memory of
    // the script it loaded) is tried again, waited for, and the script given the host's values:
    // the plug-in calls this as its editor opens, as the host sets processing up or switches it on,
    // and as a state comes, when memory may be back. A load that failed of itself (a broken script,
    // a wrong key) is not tried again here, nor is anything on the audio thread. True when a load
    // ran.
    bool RetryLoadStoppedByMemory();
    bool IsStoppedByMemory() const { return m_stoppedByMemory.load(std::memory_order_acquire); }
    // Unloads the script, then ends the command thread once what was handed to it has run: a
    // later load, flush or call is refused. A derived filter's destructor calls it first, so that
    // no load runs its LoadScript while its members go.
    void EndCommandThread();

    // State, for the plug-in side and tests.
    bool IsLoading() const override { return m_loading.load(std::memory_order_acquire); }
    bool IsPrepared() const { return m_prepared.load(std::memory_order_acquire); }
    bool IsRunning() const { return m_running.load(std::memory_order_acquire); }
    bool HasScript() const { return (m_capabilities.load(std::memory_order_acquire) & kHasScript) != 0; }
    bool AreMetersOn() const { return m_metersOn.load(std::memory_order_acquire); }
    // Calls of other threads that the audio thread ran between blocks, and those that ran without
    // it (no blocks, or none within the time-out).
    std::uint64_t GetCallsServedByAudioThread() const { return m_servedCalls.load(std::memory_order_relaxed); }
    std::uint64_t GetCallsRunElsewhere() const { return m_callsElsewhere.load(std::memory_order_relaxed); }
    // The collections of the script's garbage the audio thread ran after its blocks: how many, the
    // collector's steps and the time they took (ns), in all.
    struct SGarbageCollections {
        std::uint64_t collections = 0;
        std::uint64_t steps = 0;
        std::uint64_t nanoseconds = 0;
    };
    SGarbageCollections GetGarbageCollections() const
    {
        return {m_garbageCollections.load(std::memory_order_relaxed), m_garbageSteps.load(std::memory_order_relaxed),
                m_garbageNanoseconds.load(std::memory_order_relaxed)};
    }
    // How long another thread's call waits for the audio thread to serve it between blocks, in
    // place of the time that follows from the block period (zero). The product keeps zero: tests
    // whose audio thread a busy machine may hold up for a while give it a generous time.
    void SetServeTimeout(std::chrono::nanoseconds timeout)
    {
        m_serveTimeout.store(timeout.count(), std::memory_order_relaxed);
    }
    int GetFirstScriptOutputString() const { return m_firstScriptOutputString; }
    int GetFirstInputMeterIndex() const { return m_firstInputMeter; }
    int GetFirstOutputMeterIndex() const { return m_firstOutputMeter; }
    int GetInStringsCountIndex() const { return m_inStringsCountIndex; }
    int GetSourceTypeIndex() const { return m_sourceTypeIndex; }
    int GetReservedCount() const { return m_context.reservedCount; }
    const std::string& GetFactoryScriptsFolder() const { return m_factoryScriptsFolder; }
    const std::string& GetUserScriptsFolder() const { return m_userScriptsFolder; }
    std::string GetScriptFileText() const;
    std::string GetLogFilePath() const { return m_dspLog.GetPath(); }
    // Row 0 of the script parameter values (script units).
    const double* GetScriptParameterValues() const { return m_rows[0].data(); }
    CDSPLogMirror& GetLog() { return m_log; }

    // Creates the user data folder once per process and, for the default product, copies the
    // factory "library" folder into the user scripts folder.
    static void InstallScriptLibrary(const std::string& manufacturer, const std::string& product,
                                     const std::string& factoryScriptsFolder, const std::string& userScriptsFolder);

protected:
    void OnInit(const Corvel::Audio::DSP::FilterInitSettings& settings, bool changed) override;
    void OnReset() override;
    // Audio thread.
    void ProcessBlock(const Corvel::Audio::DSP::FilterProcessData& data) override;
    bool WantsSilence() const override;

    // What the current script offers, cached when a load ends so that other threads never ask
    // the back-end itself.
    enum ECapability : std::uint32_t {
        kHasScript = 1u << 0,
        kRunsOnCommandThread = 1u << 1,
        kProcessBlock = 1u << 2,
        kProcessSample = 1u << 3,
        kComputeOutputData = 1u << 4,
        kUsesTransport = 1u << 5,
        kReset = 1u << 6,
        kTailSize = 1u << 7,
        kLatency = 1u << 8,
        kWantSilence = 1u << 9,
        kOutputParameters = 1u << 10,
        kOutputStrings = 1u << 11,
    };
    bool Has(std::uint32_t capability) const
    {
        return (m_capabilities.load(std::memory_order_acquire) & capability) != 0;
    }

    // Runs call(script) with the script owned (RunOwned) and ANDs its result into the running
    // flag. True without a script, and when the call could not run (the audio thread found the
    // script taken).
    template <class F>
    bool CallScript(F&& call);
    // Runs work() with the script owned by the running thread: at once when this thread owns it;
    // on the audio thread only when it is free at once (false otherwise: work did not run); from
    // another thread, by the audio thread between two blocks while blocks flow, else (no blocks,
    // or none within the time-out) on the command thread for an AngelScript script, or on this
    // thread for a native module or no script, once the script is free.
    template <class F>
    bool RunOwned(F&& work);
    // Runs work() on the command thread and waits (from threads other than the audio thread).
    template <class F>
    void RunOnCommandThread(F&& work);
    // The thread that ran the last block (until a set-up).
    bool IsAudioThread() const;
    bool OwnsScript() const;

    // The owner's part of preparing: the host values into row 0, the transport, the script's
    // inputs. transport: the block's own, only from the audio thread while the block runs.
    bool PrepareOwned(const Corvel::Audio::DSP::ITransportInfo* transport);
    // Audio path: the audio thread, owning the script.
    void ProcessScriptBlock(const Corvel::Audio::DSP::FilterProcessData& data);
    void ProcessScriptSamples(const Corvel::Audio::DSP::FilterProcessData& data, int count, int rows);
    // Row 0 holds values, rows 1 and 2 increments.
    void SetParameterRow(const Corvel::Containers::IConstValueVector<double>& values, int row);
    void ComputeOutputData();
    void ResizeToScript();
    void ApplyScriptDeclarations();
    void OpenDSPLog();
    void LoadScriptOnce();
    // The load that follows a set-up, when the script it found loaded and has not run on the audio
    // thread since (its file unchanged): the compiled script is initialised again for the new
    // set-up instead of compiled again. True when it ran (the load is over), false when a full
    // load is due.
    bool ReinitializeScript();
    // The end of a load that ran script.Load or script.Reinitialize (running: its result).
    void FinishScriptLoad(IDSPScriptImpl& script, bool running, bool native, const std::string& path);
    // The files a load of path shows (the script, its documentation, its GUI) and the paths its
    // context gives the script; text: the "Script File" text the load began with.
    void RecordScriptFiles(const std::string& text, const std::string& path);
    // The first load after a failed preload, of the same file unchanged since, that would repeat
    // it: the first properties' of the same set-up, or any whose preload failed before its script
    // ran (a compile's outcome is the same in every set-up). The preload's lines are told again
    // (the log has its file now) instead. False when this load is no such one.
    bool RetellFailedPreload(const std::string& text, const std::string& path);
    void LoadScriptCaught() noexcept;
    // LogScriptException for a load's catch block, which also takes note of a std::bad_alloc.
    void LogLoadException() noexcept;
    void ReportMissingCommandThread();
    // A script that ran and stopped (its memory used up, a call that failed) is loaded again by a
    // reset, or by properties that name its file: that is how it comes back, with the memory of
    // the stopped one given back.
    bool StoppedWhileRunning() const
    {
        return m_loadedRunning.load(std::memory_order_acquire) && !m_running.load(std::memory_order_acquire) &&
               !m_loading.load(std::memory_order_acquire);
    }
    void ReloadStoppedScript();
    // The script a load resolves: the "Script File" text unless a derived filter runs its own.
    virtual std::string GetScriptFileToLoad() const;
    // Ends a derived load that found it must not load: the script stops, the log starts over
    // with the error.
    void FailScriptLoad(const char* error);
    // What a derived load knows of the script's source, for the load that follows (command
    // thread): messages name fileName while the script's text has digest.
    void SetPackagedSource(const std::string& fileName, const std::string& digest);
    // Keeps the log of a failed load beyond the instance and tells the host's log where it is.
    // withoutLog: also tell a load that has no log of its own (one that only reads the script's
    // declarations), when later loads will not say it again.
    void ReportFailedLoad(const std::string& path, const std::string& firstError, bool withoutLog = false);
    void FlushLog();
    // The flush of the log on the command thread, or here when there is none (never the audio thread).
    void PostLogFlush();
    void ReleaseRetiredStrings();
    void PassThrough(const Corvel::Audio::DSP::FilterProcessData& data, bool repeatLastInput);
    void BuildDescriptors();
    void BuildOutputStrings();
    void SetOutputString(int index, const char* text);

    // Logs the exception being handled, from inside a catch block.
    void LogScriptException() noexcept;

private:
    // While one lives, the audio thread's calls into the script it owns (the block, its input
    // updates, the output step, what it serves between blocks, the collection) run as the audio
    // thread's: each under a block's budget, its limits started without a system call, and its
    // memory taken from the script's pool.
    class CAudioThreadCalls {
    public:
        explicit CAudioThreadCalls(IDSPScriptImpl* script) noexcept
            : m_memory(script ? script->GetRealTimeMemory() : nullptr)
        {
        }

    private:
        Corvel::AngelScriptEngine::CRealTimeRunScope m_runs;
        Corvel::AngelScriptEngine::CRealTimeMemoryScope m_memory;
    };

    // States of the call the audio thread serves between blocks.
    enum ERequestState : std::uint32_t { kNoRequest = 0, kRequestPosted, kRequestServing, kRequestServed };
    // Whether staged properties ask for a load of the script file, and whether the caller waits.
    struct SLoadRequest {
        bool requested = false;
        bool wait = false;
    };
    // The audio thread's hold on the script for one entry (a block, or a call between blocks).
    class CAudioHold;
    // A control thread's hold, waiting until the script is free; nothing when it holds it already.
    class COwnedHere {
    public:
        explicit COwnedHere(CQuenvoFilter& filter) : m_filter(filter), m_taken(!filter.OwnsScript())
        {
            if (m_taken)
                m_filter.OwnScriptWaiting();
        }
        ~COwnedHere()
        {
            if (m_taken)
                m_filter.ReleaseScript();
        }
        COwnedHere(const COwnedHere&) = delete;
        COwnedHere& operator=(const COwnedHere&) = delete;

    private:
        CQuenvoFilter& m_filter;
        bool m_taken;
    };
    // A spin lock that the audio thread only tries.
    class CTryLock {
    public:
        bool TryLock() noexcept
        {
            return !m_locked.load(std::memory_order_relaxed) && !m_locked.exchange(true, std::memory_order_acquire);
        }
        void Lock() noexcept
        {
            while (!TryLock())
                std::this_thread::yield();
        }
        void Unlock() noexcept { m_locked.store(false, std::memory_order_release); }

    private:
        std::atomic<bool> m_locked{false};
    };

    void ComputePrivateOutputIndices();
    void ReserveCapacities();
    std::uint32_t ReadCapabilities(IDSPScriptImpl& script) const;
    void RunScriptLoads();
    // Clears the loading flag, unless another load was requested meanwhile.
    void EndScriptLoad();
    // The load the audio thread asked for (command thread).
    void RunAudioLoadRequest();
    // Asks the command thread for a load of the current script path without waiting.
    void PostLoadFromAudioThread();
    void RequestScriptLoadUnrecorded(const char* path, bool wait);
    // Sizes the staging set to the host's lists.
    void InitStaging();

    bool TryOwnScript() noexcept;
    // Polls until the script is free (never on the audio thread).
    void OwnScriptWaiting();
    void ReleaseScript() noexcept;
    // Non-template halves of RunOwned.
    bool RunOwnedOnAudioThread(Corvel::Core::ICommand& work);
    bool ServeOnAudioThread(Corvel::Core::ICommand& work);
    void RunOwnedOffAudioThread(Corvel::Core::ICommand& work);
    // The audio thread, owning the script: runs the call handed over, if any.
    void ServeRequest() noexcept;
    bool BlocksFlow() const;
    std::chrono::nanoseconds ServeTimeout() const;

    // Records property changes in the staging set (any thread; the audio thread gives up when
    // another thread stages at the same moment) and finds whether they ask for a load.
    bool StageProperties(const Corvel::Audio::DSP::IConstFilterProperties& properties, SLoadRequest& load);
    // The owner applies what was staged: host values, string links and row 0. True when a
    // value or a string changed (the script's inputs are then due).
    bool ApplyStagedOwned(bool realTime);

    // The collection of the script's garbage (QuenvoFilterGarbage.cpp): the audio thread's, after
    // a block while it owns the script.
    void CollectGarbageAfterBlock() noexcept;
    // The upkeep of the script's pool (its pages given memory ahead of its growth, the system's
    // blocks freed on the audio thread given back): the audio thread raises a flag, a refresh of
    // the outputs (never the audio thread) hands the work to the command thread, whose own tick
    // goes on with it while the pool grows.
    void PostPoolPrefault();
    void PrefaultScriptPool();
    // The command thread.
    void SetPrefaultTick(bool on);

    // The script's output strings for a refresh that does not wait for the audio thread: the
    // refresh posts a read, the audio thread answers it after a block (copying into texts whose
    // room the refresh reserved), and the next refresh takes the answer.
    enum EStringsRead : std::uint32_t { kNoRead = 0, kReadPosted, kReadAnswering, kReadAnswered };
    // The owner: the script's output strings into the answer, never growing a text (a text that
    // does not fit is marked, with its length).
    void ReadScriptOutputStrings();
    // The audio thread, owning the script after a block: answers a posted read.
    void AnswerStringsRead() noexcept;
    // The refreshing thread: the answer into the output strings; a text that did not fit gets
    // its room (and a warning) and is read again by the next refresh.
    void TakeAnsweredStrings();
    // The refreshing thread, before posting a read: each answer text has the room of its output
    // string.
    void ReserveAnswerRoom();
    // The end of a load (its thread owns the script): what the output strings say about the
    // script, for the next refresh.
    void PublishScriptInfo();

    std::int32_t m_firstInputMeter = 0;
    std::int32_t m_firstInputMeterHold = 0;
    Corvel::System::CSingleThreadInvoker m_commandThread;
    // The thread that ran the last block, 0 before the first and after a set-up.
    std::atomic<std::uintptr_t> m_audioThread{0};
    // The thread that owns the script, 0 when it is free.
    std::atomic<std::uintptr_t> m_scriptOwner{0};
    // The steady clock (ns) at the end of the last block; 0: blocks do not flow.
    std::atomic<std::int64_t> m_lastBlockEnd{0};
    // The longest block's period (ns) of the set-up, for the time-out of handed-over calls.
    std::atomic<std::int64_t> m_blockPeriod{0};
    // That time-out when set (SetServeTimeout), in ns.
    std::atomic<std::int64_t> m_serveTimeout{0};
    // The call handed to the audio thread: callers take turns (m_requestLock) and wait for it.
    std::mutex m_requestLock;
    std::atomic<std::uint32_t> m_requestState{kNoRequest};
    Corvel::Core::ICommand* m_request = nullptr;
    std::atomic<std::uint64_t> m_servedCalls{0};
    std::atomic<std::uint64_t> m_callsElsewhere{0};
    std::atomic<bool> m_loading{false};
    std::atomic<bool> m_prepared{false};
    Corvel::Core::TCommand<CQuenvoFilter> m_reloadCommand;
    Corvel::Core::TCommand<CQuenvoFilter> m_logFlushCommand;
    Corvel::Core::TCommand<CQuenvoFilter> m_audioLoadCommand;
    std::atomic<std::uint64_t> m_garbageCollections{0};
    std::atomic<std::uint64_t> m_garbageSteps{0};
    std::atomic<std::uint64_t> m_garbageNanoseconds{0};
    Corvel::Core::TCommand<CQuenvoFilter> m_prefaultCommand{this, &CQuenvoFilter::PrefaultScriptPool};
    // The script pool's bytes in use after the last block and how far ahead of them its pages are
    // to have memory; the pool whose pages were last given memory ahead, the most bytes in use its
    // upkeep saw, and up to where its pages have memory; whether more is due.
    std::atomic<std::size_t> m_scriptPoolBytes{0};
    std::atomic<std::size_t> m_prefaultAhead{0};
    std::atomic<const void*> m_prefaultedPool{nullptr};
    std::atomic<std::size_t> m_prefaultedFrom{0};
    std::atomic<std::size_t> m_prefaultedTo{0};
    std::atomic<bool> m_prefaultDue{false};
    // The upkeep's tick on the command thread, and its ticks since the pool last grew.
    bool m_prefaultTicking = false;
    int m_prefaultQuietTicks = 0;
    // The pool the blocks saw last and its bytes in use at the first of them (the blocks' thread).
    const void* m_poolSeen = nullptr;
    std::size_t m_poolStartBytes = 0;
    // A load the audio thread asked for, and whether it still has to hand the command over.
    std::atomic<bool> m_audioLoadRequested{false};
    bool m_audioLoadUnposted = false;
    std::atomic<IDSPScriptImpl*> m_script{nullptr};
    ScriptContext m_context;
    char m_keyText[kScriptKeyTextLength + 1] = {};
    std::int32_t m_maxInputChannels = 0;
    std::int32_t m_maxOutputChannels = 0;
    std::int32_t m_firstOutputMeter = 0;
    std::int32_t m_firstOutputMeterHold = 0;
    std::int32_t m_inStringsCountIndex = 0;
    std::int32_t m_outStringsCountIndex = 0;
    std::int32_t m_sourceTypeIndex = 0;
    std::int32_t m_privateOutputsCount = 0;
    std::int32_t m_firstScriptOutputString = -1;
    std::unique_ptr<Corvel::Audio::DSP::Filters::CPeakMeter> m_inputMeter;
    std::unique_ptr<Corvel::Audio::DSP::Filters::CPeakMeter> m_outputMeter;
    std::atomic<bool> m_metersOn{true};
    std::vector<double> m_rows[3];
    std::vector<double> m_hostValues;
    // The texts the output strings show about the loaded script, by output string (m_pathLock),
    // and whether the next refresh takes them.
    std::vector<std::pair<int, std::string>> m_scriptInfo;
    std::atomic<bool> m_scriptInfoChanged{false};
    // The loaded script's source type (1: native module), for readers that do not own the script.
    std::atomic<std::int32_t> m_sourceType{0};
    // The read of the script's output strings (EStringsRead) and its answer: the texts, how many
    // were read, which ones the script gave, which ones did not fit and their lengths. Written by
    // the audio thread between posted and answered, by the refreshing thread otherwise.
    std::atomic<std::uint32_t> m_stringsRead{kNoRead};
    std::array<Corvel::Core::CCharString, kScriptStrings> m_answeredStrings;
    int m_answeredCount = 0;
    std::uint32_t m_answeredGiven = 0;
    std::uint32_t m_answerOverflow = 0;
    std::array<std::size_t, kScriptStrings> m_answerNeeded{};
    // A text got more room: the next refresh reads the strings even when the script did not move.
    bool m_stringsReadDue = false;
    std::atomic<bool> m_descriptorsChanged{false};
    // Bumped by everything that may change what the script would answer (its calls, blocks, a
    // load); the output reads run the script only when it moved since they last did, so an idle
    // editor does not wake the command thread on every refresh.
    std::atomic<std::uint64_t> m_scriptTouches{1};
    void TouchScript() { m_scriptTouches.fetch_add(1, std::memory_order_acq_rel); }
    // True when the script moved since `seen` last recorded it; records the current count.
    bool TakeScriptTouches(std::atomic<std::uint64_t>& seen);
    std::atomic<std::uint64_t> m_outputDataTouches{0};
    std::atomic<std::uint64_t> m_outputStringsTouches{0};
    // The block's transport while a block runs on the audio thread, null otherwise.
    std::atomic<const Corvel::Audio::DSP::ITransportInfo*> m_hostTransport{nullptr};
    std::vector<const float*> m_inputPointers;
    std::vector<float*> m_outputPointers;
    std::vector<std::int32_t> m_inputStrides;
    std::vector<std::int32_t> m_inputPositions;
    std::vector<std::int32_t> m_outputStrides;
    std::vector<std::int32_t> m_outputPositions;
    CDSPLog m_dspLog;
    CDSPLogMirror m_log{m_dspLog};
    std::atomic<bool> m_running{false};
    // The last load left the script running: if it is not now, it stopped while it ran.
    std::atomic<bool> m_loadedRunning{false};
    // The last load failed for want of memory (see RetryLoadStoppedByMemory), and whether the one
    // under way met std::bad_alloc (command thread).
    std::atomic<bool> m_stoppedByMemory{false};
    bool m_loadMetShortage = false;
    std::string m_factoryScriptsFolder;
    std::string m_userScriptsFolder;
    // The texts below are shared with the command thread: guarded by m_pathLock.
    mutable std::mutex m_pathLock;
    Corvel::Core::CCharString m_scriptFile;
    Corvel::Core::CCharString m_documentationFile;
    Corvel::Core::CCharString m_guiFile;
    Corvel::Audio::DSP::CDirtyFlags m_outputStringsDirty;
    Corvel::Audio::DSP::CParamsValues m_outputValues;
    Corvel::Audio::DSP::CParamsValues m_privateValues;
    Corvel::Audio::DSP::CDynamicStringsValues m_outputStringValues;
    std::atomic<bool> m_firstProperties{true};
    // The preload loaded the script and no properties came since (see StageProperties).
    std::atomic<bool> m_preloaded{false};
    // The first properties named the file the preload loaded by a text of their own: the load they
    // ask for repeats the preload (see StageProperties); the command thread's copy for that load.
    std::atomic<bool> m_repeatsPreload{false};
    bool m_loadRepeatsPreload = false;
    // The path the last load resolved, the identities of the files it compiled, as they were then,
    // whether it failed, and whether that was before its script ran (command thread; read once the
    // load was waited for).
    std::string m_lastLoadPath;
    std::vector<std::pair<std::string, std::string>> m_lastLoadFiles;
    bool m_lastLoadFailed = false;
    bool m_lastLoadFailedUnrun = false;
    // What a failed preload left to tell again (see RetellFailedPreload).
    struct SFailedPreload {
        std::string path;
        std::vector<std::pair<std::string, std::string>> files;
        bool unrun;
        std::vector<CDSPLogMirror::SKeptLine> lines;
    };
    std::optional<SFailedPreload> m_failedPreload;
    std::atomic<bool> m_transportChanged{false};
    std::string m_manufacturer;
    std::string m_product;
    bool m_enableMeters = true;
    std::string m_defaultScript;
    std::unique_ptr<Corvel::Audio::DSP::CProcessInfo> m_processInfo;

    // The staging set of property changes and what the reload test compares (m_stageLock).
    CTryLock m_stageLock;
    Corvel::Audio::DSP::CFilterProperties m_staged;
    std::atomic<bool> m_hasStaged{false};
    bool m_stagedValues = false;
    bool m_stagedStrings = false;
    bool m_reloadState = false;
    Corvel::Core::CCharString m_currentScriptPath;

    // A set-up since the last load: the next load may initialise the compiled script again.
    std::atomic<bool> m_reinitDue{false};
    // The audio thread took the script since its load: its state is no longer the load's.
    std::atomic<bool> m_ranOnAudioThread{false};
    // The loaded script file's identity (path, size, modification time); empty for none or a
    // native module (command thread).
    std::string m_loadedIdentity;
    // The failed load last told on standard error (the file's identity and its first error): a load
    // of the same file that fails the same way again (a new sample rate or block size) says nothing.
    std::string m_reportedFailure;
    // A load requested while one is pending runs right after it (m_loadLock orders the two).
    std::mutex m_loadLock;
    bool m_reloadAgain = false;
    std::atomic<std::uint32_t> m_capabilities{0};
    int m_blockRows = 0;
    // String links replaced by the owner, released on the command thread.
    Corvel::Core::RefCountItemPtr<const char*> m_retiredStrings[ScriptBackend::kMaxInputStrings];
    Corvel::Core::CCharString m_statusText;
    std::uint32_t m_statusSequence = 0;
    bool m_statusShowsLoading = false;
    // Where outputs without samples write (stride 0).
    float m_scratchSample = 0.0f;
};

namespace Detail {

// A command on the caller's stack that runs a callable: nothing is allocated to hand it over.
template <class F>
class TCallCommand final : public Corvel::Core::ICommand {
public:
    explicit TCallCommand(F& work) : m_work(work) {}
    void Execute() override { m_work(); }

private:
    F& m_work;
};

} // namespace Detail

template <class F>
void CQuenvoFilter::RunOnCommandThread(F&& work)
{
    Detail::TCallCommand<std::remove_reference_t<F>> command(work);
    m_commandThread.Invoke(&command, false);
}

template <class F>
bool CQuenvoFilter::RunOwned(F&& work)
{
    if (OwnsScript()) {
        work();
        return true;
    }
    Detail::TCallCommand<std::remove_reference_t<F>> command(work);
    if (IsAudioThread())
        return RunOwnedOnAudioThread(command);
    if (!ServeOnAudioThread(command))
        RunOwnedOffAudioThread(command);
    return true;
}

template <class F>
bool CQuenvoFilter::CallScript(F&& call)
{
    bool result = true;
    auto work = [&] {
        // Nothing a back-end throws (bad_alloc included) reaches the host.
        try {
            if (IDSPScriptImpl* script = m_script.load(std::memory_order_acquire))
                result = call(*script);
        } catch (...) {
            result = false;
            LogScriptException();
        }
        TouchScript();
    };
    RunOwned(work);
    if (!result)
        m_running.store(false, std::memory_order_release);
    return result;
}

} // namespace PluginsFilters
