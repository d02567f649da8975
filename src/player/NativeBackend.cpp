/*
 * Runs a script that was built as a native dynamic library, exchanging data with it through
 * exported variables and functions that are looked up by name. Load comes first: it opens a
 * temporary copy of the library, writes the context's values into it, calls its initialize, binds
 * its functions and reads its declarations back into the context. After that, each update copies
 * parameters and strings into the module's arrays before calling it, and each block or frame goes
 * through buffers owned here, which the module processes in place. A function the module does not
 * export counts as a success that changes nothing. The bound pointers lead into the library, so
 * they are valid only until the destructor unloads it.
 */
#include "player/NativeBackend.h"

#include "audio/dsp/Filter.h"
#include "audio/dsp/FilterProperties.h"
#include "audio/dsp/MIDIEvent.h"
#include "core/diagnostics/Check.h"
#include "core/files/FileSystem.h"
#include "player/ScriptParams.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

using Corvel::Audio::DSP::FilterProcessData;

namespace PluginsFilters {

using ScriptBackend::ScriptParamInfo;

namespace {

// The array's data is untyped, so T has to match the element type the module declared under that
// name. An absent array gives null.
template <class T>
T* Elements(const NativeArray* array)
{
    return array ? static_cast<T*>(array->data) : nullptr;
}

// Element index of the array, null beyond its length.
template <class T>
const T* ElementOf(const NativeArray* array, std::size_t index)
{
    // An absent export, an array without data and a short array look the same to callers, who then
    // fall back to a default. With a length of 3, indices 0 to 2 pass and 3 gives null.
    if (!array || !array->data || index >= array->length)
        return nullptr;
    return static_cast<const T*>(array->data) + index;
}

// Null means either that there is no such element or that the element holds a null pointer.
// GetOutputString has to tell the two apart, so it asks ElementOf first.
const char* TextOf(const NativeArray* array, std::size_t index)
{
    const char* const* text = ElementOf<const char*>(array, index);
    return text ? *text : nullptr;
}

// Static text, so the pointer handed out for a null output string stays valid after the call.
const char* const kEmptyText = "";

} // namespace

// The queue headers are what the module sees; storage leads PushEvent from a header back to the
// vector behind it. These pointers refer to members of this very object, so a bytewise or
// memberwise copy would push into the original's vectors.
CNativeImpl::CNativeImpl(ScriptBackend::ScriptContext* context) : m_context(context)
{
    m_inputQueue.header.push = &CNativeImpl::PushEvent;
    m_inputQueue.storage = &m_inputStorage;
    m_outputQueue.header.push = &CNativeImpl::PushEvent;
    m_outputQueue.storage = &m_outputStorage;
}

// The order matters: shutdown needs the library still mapped, the library is unloaded next, and
// its file is deleted last.
CNativeImpl::~CNativeImpl()
{
    // Bound only by BindProcessing, which Load skips when initialize returns false: such a module
    // is unloaded without its shutdown being called.
    if (m_shutdown)
        m_shutdown();
    // From here on, everything that points into the library is cleared, so that nothing refers to
    // it once it is unmapped.
    m_processSample = nullptr;
    m_processBlock = nullptr;
    m_computeOutputData = nullptr;
    m_updateInputParameters = nullptr;
    m_updateForBlock = nullptr;
    m_reset = nullptr;
    m_getTailSize = nullptr;
    m_getLatency = nullptr;
    m_wantSilence = nullptr;
    m_shutdown = nullptr;
    m_inputParameters = m_inputStrings = m_outputParameters = m_outputStrings = m_outputStringsMaxLengths = nullptr;
    if (m_module)
        Corvel::Platform::FreeDynamicLibrary(m_module);
    m_module = nullptr;
    // The path is recorded as soon as the temporary file exists, so the file is also removed when
    // the copy or the load of the library failed.
    if (!m_temporaryPath.empty())
        Corvel::System::DeleteFile(m_temporaryPath.c_str());
}

// Gives the address of the exported variable or function itself: for an exported text that is the
// address of the pointer, not of the characters. Without a module every name is simply not found.
void* CNativeImpl::Find(const char* name) const
{
    return m_module ? Corvel::Platform::GetDynamicLibraryOwnSymbol(m_module, name) : nullptr;
}

// A false result still leaves the context's names, ranges and units filled in, and a module whose
// initialize failed stays loaded until the destructor.
bool CNativeImpl::Load(const char* path, Corvel::Core::IMessageLog* log)
{
    m_log = log;
    // A negative size would turn into a huge one when BindProcessing converts it to size_t for its
    // reservations.
    m_blockAllocationSize = std::max(m_context->blockAllocationSize, 0);

    bool ok = false;
    char* temporary = nullptr;
    // The system loader maps a given library file once per process, so instances that opened path
    // itself would share the module's global variables. A copy for each instance gives each its
    // own.
    if (path && Corvel::System::CreateTempFile("Tav", temporary) && temporary) {
        m_temporaryPath = temporary;
        delete[] temporary;
        ok = Corvel::System::CopyFile(path, m_temporaryPath.c_str());
    }
    if (ok) {
        m_module = Corvel::Platform::LoadDynamicLibrary(m_temporaryPath.c_str());
        if (!m_module) {
            ok = false;
            if (m_log) {
                m_log->LogMessage(Corvel::Core::IMessageLog::kError, "Error: Failed to load module:", 0);
                char* message = nullptr;
                Corvel::System::GetLastSystemErrorText(message);
                if (message)
                    m_log->LogMessage(Corvel::Core::IMessageLog::kError, message, 0);
                delete[] message;
            }
        }
    }

    if (m_module) {
        // Comes before initialize, so that the module can already use the sample rate, the channel
        // counts, the paths and hostPrint there.
        WriteDeclaredValues();
        if (auto initialize = FindFunction<NativeInitializeFunction>("initialize")) {
            // The export is optional; without it the module counts as initialised.
            if (!initialize()) {
                ok = false;
                if (m_log)
                    m_log->LogMessage(Corvel::Core::IMessageLog::kError, "'initialize' function returned false", 0);
            }
        }
        // After a failed initialize no processing function is bound, so the filter has nothing to
        // call. Texts are read only now because initialize may have set them.
        if (ok) {
            BindProcessing();
            ReadTexts();
        }
    }

    // Without a module every lookup finds nothing and the context takes the defaults.
    m_inputParameters = FindArray("inputParameters");
    // The arrays are looked up after initialize, and the pointers lead to the module's own array
    // records, so a length or data pointer it changes later is seen at the next use.
    m_inputStrings = FindArray("inputStrings");
    m_outputParameters = FindArray("outputParameters");
    m_outputStrings = FindArray("outputStrings");
    m_outputStringsMaxLengths = FindArray("outputStringsMaxLengths");
    if (m_processBlock && m_inputParameters) {
        // Only the parameters the filter shows are ever handed over, whatever the module declares.
        const std::size_t count = std::min<std::size_t>(m_inputParameters->length, ScriptBackend::kMaxInputParameters);
        // Sized once here; ProcessBlock passes the same storage to the module for each block. A
        // module declaring fewer parameters than the limit gets exactly its own count.
        m_beginValues.assign(count, 0.0);
        m_endValues.assign(count, 0.0);
    }
    if (m_inputStrings && m_inputStrings->data) {
        // Only the strings the filter updates get storage of their own.
        const std::size_t count = std::min<std::size_t>(m_inputStrings->length, ScriptBackend::kMaxInputStrings);
        // The vector takes its full size before any pointer is taken from it: a short text may lie
        // inside the string object itself, so growing the vector later could move the characters
        // the module points to.
        m_inputStringStorage.assign(count, std::string());
        auto** elements = Elements<const char*>(m_inputStrings);
        for (std::size_t k = 0; k < count; ++k) {
            // Texts up to the reserved length can later be assigned without allocating, and so
            // without moving.
            m_inputStringStorage[k].reserve(kInputStringReserve);
            elements[k] = m_inputStringStorage[k].c_str();
        }
    }
    // Reached after a failure too: with no arrays to read, the names, ranges and units come out as
    // defaults.
    ReadDeclarations();
    return ok;
}

// Copies each value bytewise into the export of that name, so the module has to declare it with
// the same type as the context's field. For the paths only the pointer is copied: the context's
// strings must stay unchanged for as long as the module reads them.
void CNativeImpl::WriteDeclaredValues()
{
    ScriptBackend::ScriptContext& c = *m_context;
    auto write = [this](const char* name, const auto& value) {
        using T = std::remove_cvref_t<decltype(value)>;
        // A name the module does not export is skipped; declaring any of them is optional.
        if (void* address = Find(name))
            std::memcpy(address, &value, sizeof(T));
    };
    write("audioInputsCount", c.audioInputsCount);
    write("auxAudioInputsCount", c.auxAudioInputsCount);
    write("audioOutputsCount", c.audioOutputsCount);
    write("auxAudioOutputsCount", c.auxAudioOutputsCount);
    write("maxBlockSize", c.maxBlockSize);
    write("sampleRate", c.sampleRate);
    write("scriptFilePath", c.scriptFilePath.c_str());
    write("scriptDataPath", c.scriptDataPath.c_str());
    write("userDocumentsPath", c.userDocumentsPath.c_str());
    // The module hands this pointer back as the first argument of hostPrint, where HostPrint casts
    // it to CNativeImpl.
    void* host = this;
    write("host", host);
    NativeHostPrint print = &CNativeImpl::HostPrint;
    write("hostPrint", print);
}

void CNativeImpl::BindProcessing()
{
    const ScriptBackend::ScriptContext& c = *m_context;
    // Inputs and outputs share one set of buffers, so the larger side decides. With 2 inputs, 1
    // auxiliary input and 2 outputs there are 3 channels, and the third carries input only.
    const std::uint32_t channels =
        std::max(c.audioInputsCount + c.auxAudioInputsCount, c.audioOutputsCount + c.auxAudioOutputsCount);
    m_processSample = FindFunction<NativeProcessSampleFunction>("processSample");
    // processSample takes precedence: processBlock is looked up only when it is absent, so at most
    // one of the two pointers is ever set.
    if (m_processSample) {
        m_sampleBuffer.assign(channels, 0.0);
    } else {
        m_processBlock = FindFunction<NativeProcessBlockFunction>("processBlock");
        if (m_processBlock) {
            m_channelBuffers.assign(channels, std::vector<double>());
            m_channelPointers.assign(channels, nullptr);
            for (std::uint32_t i = 0; i < channels; ++i) {
                // Blocks up to this size can be resized in ProcessBlock without allocating.
                m_channelBuffers[i].reserve(static_cast<std::size_t>(m_blockAllocationSize));
                m_channelPointers[i] = m_channelBuffers[i].data();
            }
            // Up to this many events per block fit without an allocation, whether they come from
            // the host or are pushed by the module.
            m_inputStorage.events.reserve(kQueueReserve);
            m_outputStorage.events.reserve(kQueueReserve);
        }
    }
    m_reset = FindFunction<NativeVoidFunction>("reset");
    m_updateInputParameters = FindFunction<NativeVoidFunction>("updateInputParameters");
    m_updateForBlock = FindFunction<NativeUpdateForBlockFunction>("updateInputParametersForBlock");
    m_computeOutputData = FindFunction<NativeVoidFunction>("computeOutputData");
    m_getTailSize = FindFunction<NativeIntFunction>("getTailSize");
    m_getLatency = FindFunction<NativeIntFunction>("getLatency");
    m_wantSilence = FindFunction<NativeBoolFunction>("wantSilence");
    m_shutdown = FindFunction<NativeVoidFunction>("shutdown");
}

// A missing description or author is emptied, whereas a missing name leaves the one the context
// already has.
void CNativeImpl::ReadTexts()
{
    auto text = [this](const char* name) -> const char* {
        const auto* variable = static_cast<const char* const*>(Find(name));
        return variable ? *variable : nullptr;
    };
    const char* description = text("description");
    m_context->description = description ? description : "";
    if (const char* name = text("name"))
        m_context->name = name;
    const char* author = text("author");
    m_context->author = author ? author : "";
}

// The context's vectors decide how many entries are read, never the module's arrays. With 4 names
// in the context and 2 in the module's array, entries 0 and 1 come from the module and entries 2
// and 3 get default names.
void CNativeImpl::ReadDeclarations()
{
    ScriptBackend::ScriptContext& c = *m_context;

    auto readNames = [this](std::vector<std::string>& names, const char* exported, const char* prefix) {
        const NativeArray* array = FindArray(exported);
        for (std::size_t k = 0; k < names.size(); ++k) {
            const char* name = TextOf(array, k);
            names[k] = name ? std::string(name) : ScriptParams::DefaultName(prefix, static_cast<int>(k));
        }
    };
    readNames(c.inputStringNames, "inputStringsNames", "S ");
    readNames(c.outputStringNames, "outputStringsNames", "S ");

    struct ParamExports {
        const char* names;
        const char* min;
        const char* max;
        const char* defaults;
        const char* steps;
        const char* units;
        const char* enums;
        const char* formats;
        const char* prefix;
    };
    auto readParams = [this](std::vector<ScriptParamInfo>& params, const ParamExports& e) {
        const NativeArray* names = FindArray(e.names);
        const NativeArray* minArray = FindArray(e.min);
        const NativeArray* maxArray = FindArray(e.max);
        const NativeArray* defaultArray = FindArray(e.defaults);
        // Output parameters have no steps export; the null array then yields no element, and
        // SetRange receives 0 steps.
        const NativeArray* stepsArray = e.steps ? FindArray(e.steps) : nullptr;
        const NativeArray* units = FindArray(e.units);
        const NativeArray* enums = FindArray(e.enums);
        const NativeArray* formats = FindArray(e.formats);
        for (std::size_t i = 0; i < params.size(); ++i) {
            ScriptParamInfo& p = params[i];
            const char* name = TextOf(names, i);
            p.name = name ? std::string(name) : ScriptParams::DefaultName(e.prefix, static_cast<int>(i));
            const std::int32_t* steps = ElementOf<std::int32_t>(stepsArray, i);
            // Ranges before units: the default unit depends on the range.
            ScriptParams::SetRange(p, ElementOf<double>(minArray, i), ElementOf<double>(maxArray, i),
                                   ElementOf<double>(defaultArray, i), steps ? *steps : 0);
            const char* unit = TextOf(units, i);
            // Only a missing or null unit gets the default; an empty text from the module is kept
            // as an empty unit.
            p.unit = unit ? std::string(unit) : std::string(ScriptParams::DefaultUnit(p));
            const char* enumValues = TextOf(enums, i);
            p.enumValues = enumValues ? enumValues : "";
            const char* format = TextOf(formats, i);
            // A format that IsAcceptedFormat turns down is dropped, as if the module had declared
            // none.
            p.format = format && ScriptParams::IsAcceptedFormat(format) ? format : "";
        }
    };
    readParams(c.inputParameters, {"inputParametersNames", "inputParametersMin", "inputParametersMax",
                                   "inputParametersDefault", "inputParametersSteps", "inputParametersUnits",
                                   "inputParametersEnums", "inputParametersFormats", "C "});
    readParams(c.outputParameters, {"outputParametersNames", "outputParametersMin", "outputParametersMax",
                                    "outputParametersDefault", nullptr, "outputParametersUnits",
                                    "outputParametersEnums", "outputParametersFormats", "V "});
}

// ---------------------------------------------------------------------------------------------
// Exchanged values

bool CNativeImpl::GetOutputParameter(int index, double& value)
{
    // Callers stay below the count; an index beyond the export is still refused.
    const double* element = index >= 0 ? ElementOf<double>(m_outputParameters, static_cast<std::size_t>(index)) : nullptr;
    // On a refusal the caller's value stays as it was.
    if (!element)
        return false;
    value = *element;
    return true;
}

// False means that there is no such element. An element holding null is a valid string and comes
// out as empty text. Any other pointer is the module's own: it lasts only as long as the module
// keeps that text.
bool CNativeImpl::GetOutputString(int index, const char*& text)
{
    if (index < 0 || !ElementOf<const char*>(m_outputStrings, static_cast<std::size_t>(index)))
        return false;
    const char* value = TextOf(m_outputStrings, static_cast<std::size_t>(index));
    text = value ? value : kEmptyText;
    return true;
}

bool CNativeImpl::GetOutputStringMaxLength(int index, std::int32_t& length)
{
    const std::int32_t* element =
        index >= 0 ? ElementOf<std::int32_t>(m_outputStringsMaxLengths, static_cast<std::size_t>(index)) : nullptr;
    if (!element)
        return false;
    length = *element;
    return true;
}

bool CNativeImpl::Reset()
{
    if (m_reset)
        m_reset();
    return true;
}

// The array's length is read anew at each call, so a module can change how many of its parameters
// are in use. With 64 parameters in the context and a length of 10, the count becomes 10.
bool CNativeImpl::UpdateInputParametersCount()
{
    m_context->inputParameterCountInUse =
        std::min(static_cast<std::int32_t>(m_context->inputParameters.size()), LengthOf(m_inputParameters));
    return true;
}

bool CNativeImpl::UpdateInputParameters()
{
    if (m_inputParameters && m_inputParameters->data && m_context->inputParameterValues) {
        // The length is checked again, as the array may have become shorter since the count was
        // last updated.
        const std::int32_t count = std::min(m_context->inputParameterCountInUse, LengthOf(m_inputParameters));
        double* values = Elements<double>(m_inputParameters);
        for (std::int32_t i = 0; i < count; ++i)
            values[i] = m_context->inputParameterValues[i];
    }
    // Called after the copy, so that the module finds the new values in its array. It is called
    // even when there were no values to copy.
    if (m_updateInputParameters)
        m_updateInputParameters();
    return true;
}

// The count is refreshed before the values because UpdateInputParameters copies no more than the
// count in use. The module's own update functions run last, when strings and parameters are both
// current.
bool CNativeImpl::UpdateInputs()
{
    if (m_inputStrings && m_inputStrings->data) {
        auto** elements = Elements<const char*>(m_inputStrings);
        for (std::size_t k = 0; k < m_inputStringStorage.size(); ++k) {
            const char* value = m_context->GetInputString(static_cast<int>(k));
            if (m_inputStringStorage[k] != value)
                m_inputStringStorage[k].assign(value);
            // Set even when the text did not change: a longer text may have moved the storage, and
            // the module may have overwritten the element.
            elements[k] = m_inputStringStorage[k].c_str();
        }
    }
    UpdateInputParametersCount();
    UpdateInputParameters();
    return UpdateInputParametersForBlock();
}

// Without the export samples keeps the value the caller put there, and the call still succeeds.
// GetLatency and WantSilence work the same way.
bool CNativeImpl::GetTailSize(std::int32_t& samples)
{
    if (m_getTailSize)
        samples = m_getTailSize();
    return true;
}

bool CNativeImpl::GetLatency(std::int32_t& samples)
{
    if (m_getLatency)
        samples = m_getLatency();
    return true;
}

bool CNativeImpl::WantSilence(bool& silence)
{
    if (m_wantSilence)
        silence = m_wantSilence();
    return true;
}

bool CNativeImpl::ComputeOutputData()
{
    if (m_computeOutputData)
        m_computeOutputData();
    return true;
}

// Takes a snapshot in the module's plain record layout, so the module never handles the host's
// transport object.
void CNativeImpl::FillTransport(NativeTransportInfo& record, const Corvel::Audio::DSP::ITransportInfo& transport)
{
    record = NativeTransportInfo{};
    record.bpm = transport.GetBPM();
    record.timeSigTop = static_cast<std::uint32_t>(transport.GetTimeSigTop());
    record.timeSigBottom = static_cast<std::uint32_t>(transport.GetTimeSigBottom());
    record.isPlaying = transport.IsPlaying();
    record.isLooping = transport.IsLooping();
    record.isRecording = transport.IsRecording();
    record.positionInSamples = transport.GetPositionInSamples();
    record.positionInQuarterNotes = transport.GetPositionInQuarterNotes();
    record.positionInSeconds = transport.GetPositionInSeconds();
    record.currentMeasureDownBeat = transport.GetCurrentMeasureDownBeat();
    record.loopStart = transport.GetLoopStart();
    record.loopEnd = transport.GetLoopEnd();
}

bool CNativeImpl::UpdateInputParametersForBlock()
{
    if (!m_updateForBlock)
        return true;
    const Corvel::Audio::DSP::ITransportInfo* handle = m_context->transport.GetHandle();
    // Without a transport the module is still called, with null, and has to check for it.
    if (!handle) {
        m_updateForBlock(nullptr);
        return true;
    }
    NativeTransportInfo record;
    FillTransport(record, *handle);
    // The record lives on this stack: the module may read it during the call but must not keep its
    // address.
    m_updateForBlock(&record);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Processing

void CNativeImpl::PushEvent(NativeMidiQueue* queue, const NativeMidiEvent* event)
{
    if (!queue || !event)
        return;
    // The header is the first member of the filter's queue record.
    CQueue* owner = reinterpret_cast<CQueue*>(queue);
    // The module calls this through the push pointer of a queue header. Growing the vector can
    // move the events, so the header's pointer and length are set again after every push, and the
    // module must read events afresh from the header rather than keep an older address.
    std::vector<NativeMidiEvent>& events = owner->storage->events;
    events.push_back(*event);
    queue->events = events.data();
    queue->length = static_cast<std::uint32_t>(events.size());
}

// Static, as the module calls it through a plain function pointer; the object comes back as host.
// Messages go to the log given to Load.
void CNativeImpl::HostPrint(void* host, const char* text)
{
    if (!host || !text)
        return;
    auto* self = static_cast<CNativeImpl*>(host);
    if (self->m_log)
        self->m_log->LogMessage(Corvel::Core::IMessageLog::kInfo, text, 0);
}

void CNativeImpl::ResetQueue(CQueue& queue)
{
    // Clearing keeps the vector's capacity, so the reservation made in BindProcessing lasts from
    // block to block.
    queue.storage->events.clear();
    queue.header.events = queue.storage->events.data();
    queue.header.length = 0;
}

// Gathers parameters, samples and MIDI into storage owned here, calls the module once, then copies
// samples and events back to the host.
bool CNativeImpl::ProcessBlock(const FilterProcessData& data)
{
    // The filter hands blocks only to modules with processBlock.
    CORVEL_CHECK_OR_RETURN(m_processBlock, true);
    const ScriptBackend::ScriptContext& c = *m_context;

    ScriptBackend::FillBlockParameters(data, c,
                                       m_inputParameters ? Elements<const double>(m_inputParameters) : nullptr,
                                       m_inputParameters ? m_inputParameters->length : 0u, m_beginValues.data(),
                                       m_endValues.data(), m_beginValues.size());

    const int n = std::max(data.samplesCount, 0);
    ScriptBackend::ReadBlockInputs(data, m_channelBuffers.size(), [this](std::size_t j, int length) {
        std::vector<double>& buffer = m_channelBuffers[j];
        // A block larger than the reservation makes the buffer move, which is why the channel
        // pointer is taken again after each resize.
        buffer.resize(static_cast<std::size_t>(length));
        m_channelPointers[j] = buffer.data();
        return buffer.data();
    });

    ResetQueue(m_inputQueue);
    ResetQueue(m_outputQueue);
    if (data.midiInput) {
        const int count = data.midiInput->GetCount();
        for (int i = 0; i < count; ++i) {
            const auto* event = data.midiInput->GetItem(i);
            NativeMidiEvent record{};
            // An event without data still enters the queue, as four zero bytes with its time
            // stamp.
            if (const unsigned char* bytes = event->GetData()) {
                record.byte0 = bytes[0];
                record.byte1 = bytes[1];
                record.byte2 = bytes[2];
                record.byte3 = bytes[3];
            }
            record.timeStamp = event->GetTimeStamp();
            m_inputStorage.events.push_back(record);
        }
        // The events were added straight to the vector rather than through PushEvent, so the
        // header has to be brought up to date once they are all in.
        m_inputQueue.header.events = m_inputStorage.events.data();
        m_inputQueue.header.length = static_cast<std::uint32_t>(m_inputStorage.events.size());
    }

    NativeTransportInfo transport;
    // Zeroed first, so the module sees a null transport when the host supplies none.
    NativeBlockData block{};
    block.samples = m_channelPointers.data();
    block.samplesToProcess = static_cast<std::uint32_t>(n);
    block.inputMidiEvents = &m_inputQueue.header;
    block.outputMidiEvents = &m_outputQueue.header;
    block.beginParamValues = m_beginValues.data();
    block.endParamValues = m_endValues.data();
    if (data.transport) {
        FillTransport(transport, *data.transport);
        block.transport = &transport;
    }

    // Everything the block record points to lives on this stack or is reused by the next block;
    // the module may use it only during this call.
    m_processBlock(&block);

    // Results are taken from the buffers themselves, not through m_channelPointers, so a module
    // must write into the samples it was given; replacing a pointer in the samples array has no
    // effect.
    ScriptBackend::WriteBlockOutputs(data, m_channelBuffers.size(), ScriptBackend::SampleFlush::kNative,
                                     [this, n](std::size_t j) {
                                         return ScriptBackend::ChannelSamples{m_channelBuffers[j].data(), n};
                                     });

    if (data.midiOutput) {
        Corvel::Audio::MIDI::CMIDIEvent event;
        event.SetSize(3);
        // Events go out in the order the module pushed them; they are not sorted by time stamp.
        for (const NativeMidiEvent& record : m_outputStorage.events) {
            unsigned char* bytes = event.GetData();
            bytes[0] = record.byte0;
            bytes[1] = record.byte1;
            bytes[2] = record.byte2;
            bytes[3] = record.byte3;
            event.SetTimeStamp(record.timeStamp);
            data.midiOutput->SendEvent(event);
        }
    }
    ResetQueue(m_inputQueue);
    ResetQueue(m_outputQueue);
    return true;
}

// Gives the first frame a silent start. Between later frames nothing is cleared, since
// ProcessSample overwrites only the input slots: the others still hold what the module left there.
bool CNativeImpl::ClearSampleIO()
{
    std::fill(m_sampleBuffer.begin(), m_sampleBuffer.end(), 0.0);
    return true;
}

bool CNativeImpl::ProcessSample(const ScriptBackend::SampleFrame& frame)
{
    CORVEL_CHECK_OR_RETURN(m_processSample, true);
    const int size = static_cast<int>(m_sampleBuffer.size());
    // With 2 inputs and a buffer of 4, slots 0 and 1 are written and slots 2 and 3 keep their
    // contents from the frame before.
    const int inputs = std::min(frame.inputCount, size);
    for (int i = 0; i < inputs; ++i)
        m_sampleBuffer[static_cast<std::size_t>(i)] = static_cast<double>(frame.GetInput(i));
    m_processSample(m_sampleBuffer.data());
    // Outputs beyond the buffer are silent: with 4 outputs and a buffer of 2, outputs 2 and 3 get
    // 0.
    for (int i = 0; i < frame.outputCount; ++i)
        frame.Output(i) = i < size ? ScriptBackend::FlushNativeSample(m_sampleBuffer[static_cast<std::size_t>(i)]) : 0.0f;
    return true;
}

} // namespace PluginsFilters
