#pragma once

// The product's DSP filter: runs one DSP script through a script back-end and shows the host a
// fixed set of parameters and strings whatever the script declares. Script calls of the
// AngelScript back-end run on the filter's own command thread; the audio thread waits for them.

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

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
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
        // Copied when given.
        const Corvel::Audio::DSP::IProcessInfo* audioConfiguration = nullptr;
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
    bool PrepareScript() { return PrepareScriptWith(nullptr); }
    void PreloadScript(const char* path, bool hideUnused);
    void UnloadScript();

    // State, for the plug-in side and tests.
    bool IsLoading() const { return m_loading.load(std::memory_order_acquire); }
    bool IsPrepared() const { return m_prepared.load(std::memory_order_acquire); }
    bool IsRunning() const { return m_running.load(std::memory_order_acquire); }
    bool HasScript() const { return (m_capabilities.load(std::memory_order_acquire) & kHasScript) != 0; }
    bool AreMetersOn() const { return m_metersOn.load(std::memory_order_acquire); }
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

    // Runs call(script) by the dispatch rule and ANDs its result into the running flag. True
    // without a script.
    template <class F>
    bool CallScript(F&& call);
    // Runs work() on the command thread and waits; from the audio thread (the one that ran the
    // last block: the output step runs there too), through the command thread's real-time lane.
    template <class F>
    void RunOnCommandThread(F&& work);
    bool IsAudioThread() const;

    // transport: the block's own, only from the audio thread while the block runs.
    bool PrepareScriptWith(const Corvel::Audio::DSP::ITransportInfo* transport);
    // Audio path: the audio thread, or the command thread while the audio thread waits.
    void ProcessScriptBlock(const Corvel::Audio::DSP::FilterProcessData& data);
    void ProcessScriptSamples(const Corvel::Audio::DSP::FilterProcessData& data, int count, int rows);
    // Row 0 holds values, rows 1 and 2 increments.
    void SetParameterRow(const Corvel::Containers::IConstValueVector<double>& values, int row);
    void ComputeOutputData();
    void ResizeToScript();
    void ApplyScriptDeclarations();
    void OpenDSPLog();
    void LoadScriptOnce();
    // The script a load resolves: the "Script File" text unless a derived filter runs its own.
    virtual std::string GetScriptFileToLoad() const;
    // Ends a derived load that found it must not load: the script stops, the log starts over
    // with the error.
    void FailScriptLoad(const char* error);
    void FlushLog();
    void ReleaseRetiredStrings();
    void PassThrough(const Corvel::Audio::DSP::FilterProcessData& data, bool repeatLastInput);
    // From the audio thread: the block's transport into the script's cache, unless a control
    // thread holds it.
    void UpdateTransportCache(const Corvel::Audio::DSP::ITransportInfo* transport);
    void BuildDescriptors();
    void BuildOutputStrings();
    void SetOutputString(int index, const char* text);

    // Logs the exception being handled, from inside a catch block.
    void LogScriptException() noexcept;

private:
    void ComputePrivateOutputIndices();
    void ReserveCapacities();
    std::uint32_t ReadCapabilities(IDSPScriptImpl& script) const;
    void RunScriptLoads();
    // Clears the loading flag, unless another load was requested meanwhile.
    void EndScriptLoad();

    std::int32_t m_firstInputMeter = 0;
    std::int32_t m_firstInputMeterHold = 0;
    Corvel::System::CSingleThreadInvoker m_commandThread;
    // The thread that ran the last block, 0 before the first.
    std::atomic<std::uintptr_t> m_audioThread{0};
    std::atomic<bool> m_loading{false};
    std::atomic<bool> m_prepared{false};
    Corvel::Core::TCommand<CQuenvoFilter> m_reloadCommand;
    Corvel::Core::TCommand<CQuenvoFilter> m_logFlushCommand;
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
    bool m_reloadState = false;
    std::atomic<bool> m_scriptInfoChanged{false};
    std::atomic<bool> m_descriptorsChanged{false};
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
    std::string m_factoryScriptsFolder;
    std::string m_userScriptsFolder;
    // The texts below are shared with the command thread: guarded by m_pathLock.
    mutable std::mutex m_pathLock;
    Corvel::Core::CCharString m_scriptFile;
    Corvel::Core::CCharString m_currentScriptPath;
    Corvel::Core::CCharString m_documentationFile;
    Corvel::Core::CCharString m_guiFile;
    Corvel::Audio::DSP::CDirtyFlags m_outputStringsDirty;
    Corvel::Audio::DSP::CParamsValues m_outputValues;
    Corvel::Audio::DSP::CParamsValues m_privateValues;
    Corvel::Audio::DSP::CDynamicStringsValues m_outputStringValues;
    std::atomic<bool> m_firstProperties{true};
    std::atomic<bool> m_transportChanged{false};
    std::string m_manufacturer;
    std::string m_product;
    bool m_enableMeters = true;
    std::string m_defaultScript;
    std::unique_ptr<Corvel::Audio::DSP::CProcessInfo> m_processInfo;

    // A load requested while one is pending runs right after it (m_loadLock orders the two).
    std::mutex m_loadLock;
    bool m_reloadAgain = false;
    std::atomic<std::uint32_t> m_capabilities{0};
    // Preparing may be asked from the audio thread and a control thread at once: one prepares,
    // the other gives up without waiting.
    std::mutex m_prepareLock;
    int m_blockRows = 0;
    // String links replaced on the audio thread, released on the command thread.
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
    if (IsAudioThread())
        m_commandThread.InvokeBlock(command);
    else
        m_commandThread.Invoke(&command, false);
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
    };
    if (Has(kRunsOnCommandThread))
        RunOnCommandThread(work);
    else
        work();
    if (!result)
        m_running.store(false, std::memory_order_release);
    return result;
}

} // namespace PluginsFilters
