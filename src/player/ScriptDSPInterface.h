#pragma once

// The contract between the scripting filter and an AngelScript DSP script: the declarations of the
// read-only globals, entry points and exchanged variables, and the script types MidiEvent,
// MidiQueue, TransportInfo and BlockData with their host objects.

#include "core/diagnostics/MessageLog.h"

#include <angelscript.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/dsp/TransportInfo.h"

namespace AngelScript {
class CScriptArray;
}

namespace Corvel::AngelScriptEngine {
class CASEngine;
}

namespace PluginsFilters {

// Declarations a script is matched against, exactly.
namespace ScriptDeclarations {

// Read-only globals declared to the script.
inline constexpr const char* kAudioInputsCount = "const uint audioInputsCount";
inline constexpr const char* kAuxAudioInputsCount = "const uint auxAudioInputsCount";
inline constexpr const char* kAudioOutputsCount = "const uint audioOutputsCount";
inline constexpr const char* kAuxAudioOutputsCount = "const uint auxAudioOutputsCount";
inline constexpr const char* kMaxBlockSize = "const int maxBlockSize";
inline constexpr const char* kSampleRate = "const double sampleRate";
inline constexpr const char* kScriptFilePath = "const string scriptFilePath";
inline constexpr const char* kScriptDataPath = "const string scriptDataPath";
inline constexpr const char* kUserDocumentsPath = "const string userDocumentsPath";

// Entry points.
inline constexpr const char* kInitializeBool = "bool initialize()";
inline constexpr const char* kInitializeVoid = "void initialize()";
inline constexpr const char* kProcessSample = "void processSample(array<double>&)";
inline constexpr const char* kProcessBlock = "void processBlock(BlockData&)";
inline constexpr const char* kReset = "void reset()";
inline constexpr const char* kUpdateInputParameters = "void updateInputParameters()";
inline constexpr const char* kUpdateInputParametersForBlock =
    "void updateInputParametersForBlock(const TransportInfo@)";
inline constexpr const char* kComputeOutputData = "void computeOutputData()";
inline constexpr const char* kGetTailSize = "int getTailSize()";
inline constexpr const char* kGetLatency = "int getLatency()";
inline constexpr const char* kWantSilence = "bool wantSilence()";
inline constexpr const char* kShutdown = "void shutdown()";

// Variables exchanged with the filter.
inline constexpr const char* kInputParameters = "array<double> inputParameters";
inline constexpr const char* kInputStrings = "array<string> inputStrings";
inline constexpr const char* kOutputParameters = "array<double> outputParameters";
inline constexpr const char* kOutputStrings = "array<string> outputStrings";
inline constexpr const char* kOutputStringsMaxLengths = "array<int> outputStringsMaxLengths";

// Metadata read once after compilation.
inline constexpr const char* kInputParametersNames = "array<string> inputParametersNames";
inline constexpr const char* kOutputParametersNames = "array<string> outputParametersNames";
inline constexpr const char* kInputStringsNames = "array<string> inputStringsNames";
inline constexpr const char* kOutputStringsNames = "array<string> outputStringsNames";
inline constexpr const char* kInputParametersUnits = "array<string> inputParametersUnits";
inline constexpr const char* kOutputParametersUnits = "array<string> outputParametersUnits";
inline constexpr const char* kInputParametersEnums = "array<string> inputParametersEnums";
inline constexpr const char* kOutputParametersEnums = "array<string> outputParametersEnums";
inline constexpr const char* kInputParametersFormats = "array<string> inputParametersFormats";
inline constexpr const char* kOutputParametersFormats = "array<string> outputParametersFormats";
inline constexpr const char* kInputParametersMin = "array<double> inputParametersMin";
inline constexpr const char* kOutputParametersMin = "array<double> outputParametersMin";
inline constexpr const char* kInputParametersMax = "array<double> inputParametersMax";
inline constexpr const char* kOutputParametersMax = "array<double> outputParametersMax";
inline constexpr const char* kInputParametersDefault = "array<double> inputParametersDefault";
inline constexpr const char* kOutputParametersDefault = "array<double> outputParametersDefault";
inline constexpr const char* kInputParametersSteps = "array<int> inputParametersSteps";
inline constexpr const char* kName = "string name";
inline constexpr const char* kDescription = "string description";
inline constexpr const char* kAuthor = "string author";

// Globals through which the prepared calls pass their arguments.
inline constexpr const char* kSampleArrayGlobal = "array<double> __ioSample";
inline constexpr const char* kBlockDataGlobal = "BlockData __ioBlockData";
inline constexpr const char* kTransportGlobal = "TransportInfo@ __transportInfo";

} // namespace ScriptDeclarations

// Room reserved in each MIDI queue when a script is loaded.
inline constexpr int kScriptMidiQueueReserve = 2048;

// The host object of a script "MidiEvent": four bytes, the time stamp and a reference count that
// starts at 1. Records of a queue are such objects too.
class CScriptMidiEvent {
public:
    CScriptMidiEvent() = default;
    CScriptMidiEvent(const CScriptMidiEvent& other) : timeStamp(other.timeStamp)
    {
        for (int i = 0; i < 4; ++i)
            bytes[i] = other.bytes[i];
    }
    CScriptMidiEvent& operator=(const CScriptMidiEvent& other)
    {
        for (int i = 0; i < 4; ++i)
            bytes[i] = other.bytes[i];
        timeStamp = other.timeStamp;
        return *this;
    }

    void AddRef() { ++m_refCount; }
    void Release()
    {
        if (--m_refCount == 0)
            delete this;
    }
    int GetRefCount() const { return m_refCount; }
    void Clear()
    {
        bytes[0] = bytes[1] = bytes[2] = bytes[3] = 0;
        timeStamp = 0.0;
    }

    std::uint8_t bytes[4] = {0, 0, 0, 0};
    double timeStamp = 0.0;

private:
    ~CScriptMidiEvent() = default;
    std::int32_t m_refCount = 1;
};

// The host object of a script "MidiQueue": an ordered list of event records owned by the queue.
// Records are allocated one by one and never move, so a handle a script took on a record stays
// valid, also after the queue is gone (each record is reference-counted). Shrinking keeps the
// records for reuse: within the reserved room nothing is allocated.
class CScriptMidiQueue {
public:
    explicit CScriptMidiQueue(int reserve = kScriptMidiQueueReserve);
    ~CScriptMidiQueue();
    CScriptMidiQueue(const CScriptMidiQueue&) = delete;
    CScriptMidiQueue& operator=(const CScriptMidiQueue&) = delete;

    std::uint32_t GetLength() const { return m_length; }
    // New events have all bytes 0 and time stamp 0.
    void SetLength(std::uint32_t length);
    // Index below the length.
    CScriptMidiEvent& operator[](std::uint32_t index) { return *m_records[index]; }
    const CScriptMidiEvent& operator[](std::uint32_t index) const { return *m_records[index]; }
    void Push(const CScriptMidiEvent& event);
    void Push(const std::uint8_t bytes[4], double timeStamp);
    void CopyFrom(const CScriptMidiQueue& other);
    std::uint32_t GetReservedCount() const { return static_cast<std::uint32_t>(m_records.size()); }

    // Script methods: an index at or beyond the length raises "Index out of bounds".
    CScriptMidiEvent* ScriptAt(std::uint32_t index);
    CScriptMidiQueue& ScriptAssign(const CScriptMidiQueue& other);

private:
    void Grow(std::uint32_t count);
    void ReleaseRecords() noexcept;

    std::vector<CScriptMidiEvent*> m_records;
    std::uint32_t m_length = 0;
};

// The host object of the script's "BlockData" (one per loaded block script). Its first seven
// members are what the script sees, in the declared order. A script may reassign the handles;
// RestoreHandles points them at the block's own storage again, so the host only ever reads and
// writes its own arrays and queues.
class CScriptBlockData {
public:
    // channelCount arrays of channelLength doubles each; null when the script types or the
    // arrays cannot be made.
    static CScriptBlockData* Create(AngelScript::asIScriptEngine* engine, int channelCount, int channelLength);
    ~CScriptBlockData();
    CScriptBlockData(const CScriptBlockData&) = delete;
    CScriptBlockData& operator=(const CScriptBlockData&) = delete;

    void RestoreHandles();
    // channelCount channels of channelLength doubles each, the storage kept where it can be: for a
    // new set-up of a script that has not run yet (the script's global keeps this object).
    void Reshape(int channelCount, int channelLength);

    // The block's own storage.
    AngelScript::CScriptArray& GetSamples() { return *m_samples; }
    // Channel array i (array<double>), null beyond the channel count.
    AngelScript::CScriptArray* GetChannel(std::uint32_t index);
    AngelScript::CScriptArray& GetBeginParamValues() { return *m_begin; }
    AngelScript::CScriptArray& GetEndParamValues() { return *m_end; }
    CScriptMidiQueue& GetInputQueue() { return m_inputQueue; }
    CScriptMidiQueue& GetOutputQueue() { return m_outputQueue; }

    // Script-visible members.
    AngelScript::CScriptArray* samples = nullptr;
    std::uint32_t samplesToProcess = 0;
    CScriptMidiQueue* inputMidiEvents = nullptr;
    CScriptMidiQueue* outputMidiEvents = nullptr;
    AngelScript::CScriptArray* beginParamValues = nullptr;
    AngelScript::CScriptArray* endParamValues = nullptr;
    const Corvel::Audio::DSP::ITransportInfo* transport = nullptr;

private:
    CScriptBlockData() = default;

    AngelScript::CScriptArray* m_samples = nullptr;
    AngelScript::CScriptArray* m_begin = nullptr;
    AngelScript::CScriptArray* m_end = nullptr;
    CScriptMidiQueue m_inputQueue;
    CScriptMidiQueue m_outputQueue;
};

// Registers MidiEvent, MidiQueue, TransportInfo and BlockData, in that order. False when one of
// the registrations fails.
bool RegisterScriptDSPTypes(AngelScript::asIScriptEngine* engine);

// Where the nine read-only globals live; the script reads the current values.
struct CScriptDSPValues {
    std::uint32_t* audioInputsCount = nullptr;
    std::uint32_t* auxAudioInputsCount = nullptr;
    std::uint32_t* audioOutputsCount = nullptr;
    std::uint32_t* auxAudioOutputsCount = nullptr;
    std::int32_t* maxBlockSize = nullptr;
    double* sampleRate = nullptr;
    std::string* scriptFilePath = nullptr;
    std::string* scriptDataPath = nullptr;
    std::string* userDocumentsPath = nullptr;
};

// Registers the nine globals; false at the first that fails (or has no storage).
bool RegisterScriptDSPGlobals(Corvel::AngelScriptEngine::CASEngine& engine, const CScriptDSPValues& values,
                              Corvel::Core::IMessageLog* log = nullptr);

} // namespace PluginsFilters
