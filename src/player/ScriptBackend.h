#pragma once

// What the scripting filter shares with its script back-ends: the script context record, the
// transport cache, the per-sample frame and the back-end interface. The filter exposes them under
// its own scope (CQuenvoFilter::IDSPScriptImpl ...).

#include "audio/dsp/Filter.h"
#include "core/diagnostics/Check.h"
#include "core/diagnostics/MessageLog.h"
#include "core/objects/RefCount.h"
#include "player/ScriptDSPInterface.h"
#include "scripting/engine/ASEngine.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace PluginsFilters::ScriptBackend {

inline constexpr int kMaxInputStrings = 16;
inline constexpr int kMaxOutputStrings = 16;
inline constexpr int kMaxInputParameters = 48;
inline constexpr int kMaxOutputParameters = 32;

// One script parameter. Without a custom range min is 0, max 1 and the host shows 0 to 100 %.
struct ScriptParamInfo {
    double min = 0.0;
    double max = 1.0;
    double defaultValue = 0.0;
    std::int32_t steps = 0;
    bool customRange = false;
    std::string name;
    std::string unit;
    std::string enumValues;
    std::string format;
};

// The host's transport state as scripts see it: tempo, signature and the three flags are cached
// at each update; positions, loop points and SMPTE values are asked of the host transport.
class TransportCache : public Corvel::Audio::DSP::ITransportInfo {
public:
    // True when the host transport appeared or disappeared, or a cached value changed.
    bool Update(const Corvel::Audio::DSP::ITransportInfo* host);
    // The cache itself while a host transport is present, else null: what scripts receive.
    const Corvel::Audio::DSP::ITransportInfo* GetHandle() const { return m_handle; }
    // The address of the handle, for binding a script global to it.
    const Corvel::Audio::DSP::ITransportInfo** GetHandleAddress() { return &m_handle; }

    double GetBPM() const override { return m_bpm; }
    std::int32_t GetTimeSigTop() const override { return static_cast<std::int32_t>(m_timeSigTop); }
    std::int32_t GetTimeSigBottom() const override { return static_cast<std::int32_t>(m_timeSigBottom); }
    bool IsPlaying() const override { return m_playing; }
    bool IsLooping() const override { return m_looping; }
    bool IsRecording() const override { return m_recording; }
    std::int64_t GetPositionInSamples() const override { return m_host ? m_host->GetPositionInSamples() : 0; }
    double GetPositionInSeconds() const override { return m_host ? m_host->GetPositionInSeconds() : 0.0; }
    double GetPositionInQuarterNotes() const override { return m_host ? m_host->GetPositionInQuarterNotes() : 0.0; }
    double GetCurrentMeasureDownBeat() const override { return m_host ? m_host->GetCurrentMeasureDownBeat() : 0.0; }
    double GetLoopStart() const override { return m_host ? m_host->GetLoopStart() : 0.0; }
    double GetLoopEnd() const override { return m_host ? m_host->GetLoopEnd() : 0.0; }
    std::int32_t GetSMPTEFrameRate() const override { return m_host ? m_host->GetSMPTEFrameRate() : 0; }
    double GetSMPTEOffset() const override { return m_host ? m_host->GetSMPTEOffset() : 0.0; }

private:
    double m_bpm = 0.0;
    std::uint32_t m_timeSigTop = 0;
    std::uint32_t m_timeSigBottom = 0;
    bool m_playing = false;
    bool m_looping = false;
    bool m_recording = false;
    const Corvel::Audio::DSP::ITransportInfo* m_handle = nullptr;
    const Corvel::Audio::DSP::ITransportInfo* m_host = nullptr;
};

// The record the filter owns and hands to its back-end.
struct ScriptContext {
    ScriptContext();

    std::uint32_t audioInputsCount = 0;
    std::uint32_t audioOutputsCount = 0;
    std::uint32_t auxAudioInputsCount = 0;
    std::uint32_t auxAudioOutputsCount = 0;
    bool useCustomParameters = false;
    std::int32_t reservedCount = 0;
    std::int32_t maxBlockSize = 0;
    std::int32_t blockAllocationSize = 0;
    double sampleRate = 0.0;
    TransportCache transport;
    std::string scriptFilePath;
    std::string scriptDataPath;
    std::string userDocumentsPath;
    // The author's name of a packaged script and the digest of the text packaged under it: messages
    // name that file while the script holds that text. Empty: they name the script's own path.
    std::string packagedSourceName;
    std::string packagedSourceDigest;
    // Links to the host's input string values; a null link reads as "".
    Corvel::Core::RefCountItemPtr<const char*> inputStrings[kMaxInputStrings];
    // Row 0 of the filter's script parameter values, in script units.
    double* inputParameterValues = nullptr;
    std::int32_t inputParameterCountInUse = 0;
    std::vector<ScriptParamInfo> inputParameters;   // N entries, room for the maximum
    std::vector<ScriptParamInfo> outputParameters;  // M entries
    std::vector<std::string> inputStringNames;
    std::vector<std::string> outputStringNames;
    std::string description;
    std::string name;
    std::string author;
    std::int32_t nativeFlag = 0;
    // The pool a script's calls on the audio thread allocate from, made at its load: the script's
    // whole memory budget.
    std::size_t realTimeMemoryBytes = Corvel::AngelScriptEngine::kScriptRealTimeMemoryBytes;
    // What each block's run gets; zero: the budget that follows from the block size and rate.
    std::chrono::nanoseconds blockTimeLimit{0};
    // What the runs of a load get in all; zero: the load budget (kScriptLoadTimeLimit).
    std::chrono::nanoseconds loadTimeLimit{0};

    // The text of input string link k ("" without a link).
    const char* GetInputString(int k) const;
    // The storage of the nine read-only script globals.
    CScriptDSPValues GetScriptValues();
};

// The current samples of one frame of per-sample processing.
struct SampleFrame {
    const float* const* inputs = nullptr;
    std::int32_t inputCount = 0;
    const std::int32_t* inputStrides = nullptr;
    const std::int32_t* inputPositions = nullptr;
    float* const* outputs = nullptr;
    std::int32_t outputCount = 0;
    const std::int32_t* outputStrides = nullptr;
    const std::int32_t* outputPositions = nullptr;

    float GetInput(int i) const { return inputs[i][inputPositions[i]]; }
    float& Output(int i) const { return outputs[i][outputPositions[i]]; }
};

// A script back-end. Not thread-safe: the filter serialises every call (on its command thread
// when RunsOnCommandThread answers true). Boolean results are success flags.
class IDSPScriptImpl {
public:
    virtual bool Load(const char* path, Corvel::Core::IMessageLog* log) = 0;
    // Whether Reinitialize can run: the load went through and the back-end keeps what it compiled.
    virtual bool CanReinitialize() { return false; }
    // For a new set-up (the context's rate, block size or channels changed) of a loaded script
    // that has not run on the audio thread since: the script initialised again from what was
    // compiled, as a load of the same file would initialise it, logging what the load logged;
    // the result is the load's. Command thread.
    virtual bool Reinitialize(Corvel::Core::IMessageLog* log)
    {
        (void)log;
        return false;
    }
    // Before Reinitialize: what the back-end's destruction runs of the script (its shutdown), so
    // that the script sees the ends and starts a load of the same file would show it.
    virtual void EndBeforeReinitialize() {}
    virtual bool RunsOnCommandThread() = 0;
    virtual bool HasProcessBlock() = 0;
    virtual bool HasProcessSample() = 0;
    virtual bool HasComputeOutputData() = 0;
    virtual bool HasUpdateInputParametersForBlock() = 0;
    virtual bool UsesTransport() = 0;
    virtual bool HasReset() = 0;
    virtual bool HasGetTailSize() = 0;
    virtual bool HasGetLatency() = 0;
    virtual bool HasWantSilence() = 0;
    virtual std::int32_t GetInputParametersCount() = 0;
    virtual std::int32_t GetInputStringsCount() = 0;
    virtual std::int32_t GetOutputParametersCount() = 0;
    virtual std::int32_t GetOutputStringsCount() = 0;
    virtual bool HasOutputParameters() = 0;
    virtual bool GetOutputParameter(int index, double& value) = 0;
    virtual bool HasOutputStrings() = 0;
    virtual bool GetOutputString(int index, const char*& text) = 0;
    virtual bool GetOutputStringMaxLength(int index, std::int32_t& length) = 0;
    virtual bool Reset() = 0;
    virtual bool UpdateInputs() = 0;
    virtual bool UpdateInputParameters() = 0;
    virtual bool UpdateInputParametersCount() = 0;
    virtual bool GetTailSize(std::int32_t& samples) = 0;
    virtual bool GetLatency(std::int32_t& samples) = 0;
    virtual bool WantSilence(bool& silence) = 0;
    virtual bool ComputeOutputData() = 0;
    virtual bool UpdateInputParametersForBlock() = 0;
    // Audio path (the audio thread, or the command thread while it waits), and only for a script
    // that has the function (HasProcessBlock, HasProcessSample).
    virtual bool ProcessBlock(const Corvel::Audio::DSP::FilterProcessData& data) = 0;
    virtual bool ClearSampleIO() = 0;
    virtual bool ProcessSample(const SampleFrame& frame) = 0;
    // What the script's calls allocate from while the audio thread makes them
    // (CRealTimeMemoryScope); null: a back-end that allocates nothing for its scripts.
    virtual Corvel::AngelScriptEngine::CScriptRealTimeMemory* GetRealTimeMemory() { return nullptr; }
    // The last call failed because that memory was used up.
    virtual bool RanOutOfRealTimeMemory() { return false; }
    // The collection of the script's garbage, by the audio thread after a block while it owns the
    // script: whether the collector is owed work for what the script dropped (counts only: no lock,
    // no allocation), and at most maxSteps of its steps, the destructors it runs bounded as a
    // block is. The steps taken.
    virtual bool IsGarbageCollectionDue() { return false; }
    virtual std::size_t CollectDueGarbage(std::size_t /*maxSteps*/) { return 0; }
    // What a collection's search over what the script holds takes of its real-time memory (counts
    // only), so that the pages are ready for it.
    virtual std::size_t GetGarbageSearchBytes() { return 0; }
    virtual ~IDSPScriptImpl() = default;
};

// The single-precision 0.01 by which percentages become fractions of a range.
inline constexpr double kPercentFactor = static_cast<double>(0.01f);

// A host-side value of a script input parameter in script units: unchanged for a parameter with
// its own range when custom parameters are used, else min + (max - min) x v x 0.01.
double ToScriptUnits(double hostValue, const ScriptParamInfo& info, bool useCustomParameters);

// A host-side value of a script input parameter for a per-sample parameter row: row 0 holds values
// (min added), the rows above increments (no min). Unchanged for a parameter with its own range
// when custom parameters are used. The rows round as (max - min) x (v x 0.01) [+ min], which can
// differ from ToScriptUnits in the last bit: scripts have always seen these values.
double ToScriptRowValue(double hostValue, const ScriptParamInfo& info, bool useCustomParameters, bool increment);

// The begin and end values (length each) of a block's script input parameters: the host's start
// and end values in script units when the block carries variations, else current (the script's
// own values, currentCount of them; may be null) at both ends. Entries beyond what either side
// has are left as they are. Audio thread.
void FillBlockParameters(const Corvel::Audio::DSP::FilterProcessData& data, const ScriptContext& context,
                         const double* current, std::size_t currentCount, double* begin, double* end,
                         std::size_t length);

// Narrowing a finite double beyond the float range is undefined: it becomes an infinity here.
// Inline and free of branches with the two below: they run once per output sample, and the
// block loops vectorise (ScriptBackend.cpp is built without trapping math for that).
inline float NarrowSample(double value)
{
    constexpr double kOverflow = 0x1.ffffffp+127; // halfway above the largest float
    // Infinities and NaN stay what they are when multiplied by infinity.
    const double scale = std::fabs(value) >= kOverflow ? std::numeric_limits<double>::infinity() : 1.0;
    return static_cast<float>(value * scale);
}

inline std::uint32_t SampleExponentBits(float sample)
{
    return std::bit_cast<std::uint32_t>(sample) & 0x7f800000u;
}

// Output samples of AngelScript scripts: zero, subnormal, infinite and NaN results become 0.
inline float FlushScriptSample(double value)
{
    const float sample = NarrowSample(value);
    const std::uint32_t exponent = SampleExponentBits(sample);
    const std::uint32_t keep = exponent != 0 && exponent != 0x7f800000u ? ~0u : 0u;
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(sample) & keep);
}

// Output samples of native modules: results whose exponent bits are all zero become 0;
// infinities and NaN pass.
inline float FlushNativeSample(double value)
{
    const float sample = NarrowSample(value);
    const std::uint32_t keep = SampleExponentBits(sample) != 0 ? ~0u : 0u;
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(sample) & keep);
}

// Samples of a stream for reading, with their stride; a stream without samples reads as silence
// (one zero sample, stride 0).
const float* ReadableSamples(const Corvel::Audio::DSP::IAudioStream& stream, int& stride);

// How a back-end narrows its results to output samples.
enum class SampleFlush { kScript, kNative };

// count samples of a stream as doubles (silence for a stream without samples).
void ReadChannel(const Corvel::Audio::DSP::IAudioStream& stream, int count, double* target);
// count results to a stream, flushed; a stream of stride 0 receives the last one. A stream without
// samples is left alone.
void WriteChannel(const double* source, int count, Corvel::Audio::DSP::IAudioStream& stream, SampleFlush flush);

// The results of one script channel after a block; null samples: nothing to write.
struct ChannelSamples {
    const double* samples = nullptr;
    int count = 0;
};

// The block loop both back-ends share, before the script runs: prepare(j, n) sizes the buffer of
// script channel j (of channels) to the block's n samples and returns its storage (null: no
// such channel); the host's inputs are copied into the buffers of the channels they have.
// Audio thread.
template <class Prepare>
void ReadBlockInputs(const Corvel::Audio::DSP::FilterProcessData& data, std::size_t channels, Prepare&& prepare)
{
    const int n = std::max(data.samplesCount, 0);
    const std::size_t inputs = data.inputs ? static_cast<std::size_t>(data.inputs->GetCount()) : 0u;
    for (std::size_t j = 0; j < channels; ++j) {
        double* target = prepare(j, n);
        if (!target || j >= inputs || n == 0)
            continue;
        ReadChannel(*data.inputs->GetItem(static_cast<int>(j)), n, target);
    }
}

// ... and after it: results(j) gives the results of script channel j (of channels), which go to
// the host's output j where there is one. Audio thread.
template <class Results>
void WriteBlockOutputs(const Corvel::Audio::DSP::FilterProcessData& data, std::size_t channels, SampleFlush flush,
                       Results&& results)
{
    if (!data.outputs)
        return;
    const std::size_t outputs = std::min(static_cast<std::size_t>(data.outputs->GetCount()), channels);
    for (std::size_t j = 0; j < outputs; ++j) {
        const ChannelSamples channel = results(j);
        if (channel.samples)
            WriteChannel(channel.samples, channel.count, *data.outputs->GetItem(static_cast<int>(j)), flush);
    }
}

} // namespace PluginsFilters::ScriptBackend
