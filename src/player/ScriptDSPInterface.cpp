/*
 * Gives AngelScript DSP scripts their MIDI events, event queues, transport view and audio block,
 * and declares these types and the read-only globals to the engine. A queue keeps a pool of
 * reference-counted records, of which the first m_length are live, so refilling it within that
 * pool allocates nothing. A block owns its arrays and two queues, and exposes them through
 * separate handles which the script may redirect and RestoreHandles puts back. The type
 * registration binds script names to raw field offsets and C++ functions, so a changed field or
 * signature must be matched in its declaration string. The array template must be known to the
 * engine before the block type is registered or a block is created.
 */
#include "player/ScriptDSPInterface.h"

#include "scripting/engine/ASEngine.h"

#include <angelscript/scriptarray.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>

using namespace AngelScript;
using Corvel::Audio::DSP::ITransportInfo;

namespace PluginsFilters {

// ---------------------------------------------------------------------------------------------
// CScriptMidiQueue

CScriptMidiQueue::CScriptMidiQueue(int reserve)
{
    // Zero or a negative reserve leaves the pool empty; the first Push or SetLength then
    // allocates.
    if (reserve <= 0)
        return;
    try {
        Grow(static_cast<std::uint32_t>(reserve));
    } catch (...) {
        // No destructor runs for a queue whose construction failed.
        ReleaseRecords();
        throw;
    }
}

CScriptMidiQueue::~CScriptMidiQueue()
{
    ReleaseRecords();
}

void CScriptMidiQueue::ReleaseRecords() noexcept
{
    // A record a script still holds lives on until the script lets it go.
    for (CScriptMidiEvent* record : m_records)
        record->Release();
    m_records.clear();
}

void CScriptMidiQueue::Grow(std::uint32_t count)
{
    // Reserving first means push_back cannot throw, so a new record is never left without an
    // owner. If an allocation fails midway, the records made so far stay in the pool and m_length
    // is untouched.
    m_records.reserve(count);
    while (m_records.size() < count)
        m_records.push_back(new CScriptMidiEvent());
}

void CScriptMidiQueue::SetLength(std::uint32_t length)
{
    // Growing comes before m_length changes, so a failed allocation leaves the queue with its old
    // length.
    if (length > m_records.size())
        Grow(length);
    // Spare records keep the data of earlier use. Going from length 3 to 1 and back to 3 clears
    // records 1 and 2 here, while record 0 keeps its event. When shrinking, the loop does not run.
    for (std::uint32_t i = m_length; i < length; ++i)
        m_records[i]->Clear();
    m_length = length;
}

void CScriptMidiQueue::Push(const CScriptMidiEvent& event)
{
    // The pool at least doubles: a full 2048 grows to 4096, since 2049 is less, and an empty one
    // grows to 1, since twice zero is not enough. The event may itself be a record of this queue,
    // because growing moves only the pointers to records.
    if (m_length >= m_records.size())
        Grow(m_length + 1 > 2 * m_records.size() ? m_length + 1 : static_cast<std::uint32_t>(2 * m_records.size()));
    *m_records[m_length++] = event;
}

void CScriptMidiQueue::Push(const std::uint8_t bytes[4], double timeStamp)
{
    if (m_length >= m_records.size())
        Grow(m_length + 1 > 2 * m_records.size() ? m_length + 1 : static_cast<std::uint32_t>(2 * m_records.size()));
    // A reused record needs no Clear, as all four bytes and the time stamp are overwritten below.
    // The caller must supply four readable bytes even for a shorter message.
    CScriptMidiEvent& record = *m_records[m_length++];
    for (int i = 0; i < 4; ++i)
        record.bytes[i] = bytes[i];
    record.timeStamp = timeStamp;
}

void CScriptMidiQueue::CopyFrom(const CScriptMidiQueue& other)
{
    if (&other == this)
        return;
    // Copies values into this queue's own records and shares none with the other queue. A script
    // that holds a handle on one of these records therefore sees its contents change.
    SetLength(other.m_length);
    for (std::uint32_t i = 0; i < m_length; ++i)
        *m_records[i] = *other.m_records[i];
}

CScriptMidiEvent* CScriptMidiQueue::ScriptAt(std::uint32_t index)
{
    // The check is against the live length, not the pool size: with 3 events in a pool of 2048,
    // index 3 is refused although a record exists there. The context is null when no script is
    // executing, and the caller then gets only the null pointer.
    if (index >= m_length) {
        if (asIScriptContext* context = asGetActiveContext())
            context->SetException("Index out of bounds");
        return nullptr;
    }
    // No reference is added, because the script declaration returns a plain reference and not a
    // handle.
    return m_records[index];
}

CScriptMidiQueue& CScriptMidiQueue::ScriptAssign(const CScriptMidiQueue& other)
{
    CopyFrom(other);
    return *this;
}

// ---------------------------------------------------------------------------------------------
// CScriptBlockData

CScriptBlockData* CScriptBlockData::Create(asIScriptEngine* engine, int channelCount, int channelLength)
{
    // Zero channels is accepted and gives an empty outer array; only a negative count is refused.
    if (!engine || channelCount < 0)
        return nullptr;
    // Both lookups yield null if the engine has no array template, and creation then stops before
    // anything is allocated.
    asITypeInfo* channelsType = engine->GetTypeInfoByDecl("array<array<double>>");
    asITypeInfo* valuesType = engine->GetTypeInfoByDecl("array<double>");
    if (!channelsType || !valuesType)
        return nullptr;
    // Held until whole: a step below may throw with the system out of memory.
    std::unique_ptr<CScriptBlockData> block(new CScriptBlockData());
    block->m_samples = CScriptArray::Create(channelsType, static_cast<asUINT>(channelCount));
    block->m_begin = CScriptArray::Create(valuesType);
    block->m_end = CScriptArray::Create(valuesType);
    // Returning here destroys the partial block through the unique_ptr; the destructor skips the
    // arrays that are still null.
    if (!block->m_samples || !block->m_begin || !block->m_end)
        return nullptr;
    const asUINT length = channelLength > 0 ? static_cast<asUINT>(channelLength) : 0u;
    for (asUINT i = 0; i < static_cast<asUINT>(channelCount); ++i) {
        // The outer array stores arrays as its elements, so At gives the channel array itself,
        // still owned by m_samples.
        auto* channel = static_cast<CScriptArray*>(block->m_samples->At(i));
        channel->Reserve(length);
        channel->Resize(length);
    }
    // The public handles are null until now. This gives each its own reference, so every array
    // ends up with two: one for the private pointer and one for the handle.
    block->RestoreHandles();
    return block.release();
}

void CScriptBlockData::Reshape(int channelCount, int channelLength)
{
    // Drops whatever the script put in the handles before the block's own arrays are resized. The
    // arrays keep their identity, so the handles remain correct afterwards.
    RestoreHandles();
    // Going from 4 channels to 2 drops the last two; the loop below then gives the remaining ones
    // the new length. Parameter arrays, queues and samplesToProcess are left as they were.
    m_samples->Resize(static_cast<asUINT>(std::max(channelCount, 0)));
    const asUINT length = channelLength > 0 ? static_cast<asUINT>(channelLength) : 0u;
    for (asUINT i = 0; i < m_samples->GetSize(); ++i) {
        auto* channel = static_cast<CScriptArray*>(m_samples->At(i));
        channel->Reserve(length);
        channel->Resize(length);
    }
}

CScriptBlockData::~CScriptBlockData()
{
    // Each public handle holds a reference of its own, perhaps on an array the script assigned, so
    // it is released apart from the private pointers below. The queue pointers are not counted and
    // need no release; the queues go with the block as members.
    for (CScriptArray** field : {&samples, &beginParamValues, &endParamValues}) {
        if (*field)
            (*field)->Release();
        *field = nullptr;
    }
    for (CScriptArray* owned : {m_samples, m_begin, m_end}) {
        if (owned)
            owned->Release();
    }
}

void CScriptBlockData::RestoreHandles()
{
    const std::pair<CScriptArray**, CScriptArray*> arrays[] = {
        {&samples, m_samples}, {&beginParamValues, m_begin}, {&endParamValues, m_end}};
    for (const auto& [field, owned] : arrays) {
        // A handle that was not redirected already holds its reference; adding another on each
        // call would keep the array alive forever.
        if (*field == owned)
            continue;
        // The reference on the script's array belongs to this field, so replacing the pointer
        // without releasing it would leak that array.
        if (*field)
            (*field)->Release();
        owned->AddRef();
        *field = owned;
    }
    // Queues are not reference-counted, so pointing back at the members is enough.
    inputMidiEvents = &m_inputQueue;
    outputMidiEvents = &m_outputQueue;
}

CScriptArray* CScriptBlockData::GetChannel(std::uint32_t index)
{
    if (!m_samples || index >= m_samples->GetSize())
        return nullptr;
    return static_cast<CScriptArray*>(m_samples->At(index));
}

// ---------------------------------------------------------------------------------------------
// Registration

namespace {

CScriptMidiEvent* MidiEventFactory()
{
    // The new event starts with a count of 1, and that reference passes to the script.
    return new CScriptMidiEvent();
}

CScriptMidiEvent* MidiEventCopyFactory(const CScriptMidiEvent& other)
{
    // The copy takes the bytes and time stamp but starts its own count at 1, whatever the count of
    // the source.
    return new CScriptMidiEvent(other);
}

// The object comes last to suit asCALL_CDECL_OBJLAST, as in the queue functions below. The
// assignment leaves the target's reference count alone, so existing handles on it stay correct.
CScriptMidiEvent& MidiEventAssign(const CScriptMidiEvent& other, CScriptMidiEvent* self)
{
    *self = other;
    return *self;
}

std::uint32_t QueueGetLength(const CScriptMidiQueue* queue)
{
    return queue->GetLength();
}

void QueueSetLength(std::uint32_t length, CScriptMidiQueue* queue)
{
    queue->SetLength(length);
}

void QueuePush(const CScriptMidiEvent& event, CScriptMidiQueue* queue)
{
    queue->Push(event);
}

// These wrappers take the object as an ordinary argument, which lets them be registered as plain
// functions. Their return types must match the script declarations in the getters table, hence the
// casts to an unsigned 32-bit value for "uint".
double TransportBPM(const ITransportInfo* t) { return t->GetBPM(); }
std::uint32_t TransportTimeSigTop(const ITransportInfo* t) { return static_cast<std::uint32_t>(t->GetTimeSigTop()); }
std::uint32_t TransportTimeSigBottom(const ITransportInfo* t)
{
    return static_cast<std::uint32_t>(t->GetTimeSigBottom());
}
bool TransportIsPlaying(const ITransportInfo* t) { return t->IsPlaying(); }
bool TransportIsLooping(const ITransportInfo* t) { return t->IsLooping(); }
bool TransportIsRecording(const ITransportInfo* t) { return t->IsRecording(); }
std::int64_t TransportPositionInSamples(const ITransportInfo* t) { return t->GetPositionInSamples(); }
double TransportPositionInQuarterNotes(const ITransportInfo* t) { return t->GetPositionInQuarterNotes(); }
double TransportPositionInSeconds(const ITransportInfo* t) { return t->GetPositionInSeconds(); }
double TransportCurrentMeasureDownBeat(const ITransportInfo* t) { return t->GetCurrentMeasureDownBeat(); }
double TransportLoopStart(const ITransportInfo* t) { return t->GetLoopStart(); }
double TransportLoopEnd(const ITransportInfo* t) { return t->GetLoopEnd(); }

// Collects the registration results; the first failure sticks.
class CResults {
public:
    void operator<<(int result)
    {
        // AngelScript reports a failed registration with a negative code; zero and positive
        // results, such as function ids, count as success.
        if (result < 0)
            m_ok = false;
    }
    bool Ok() const { return m_ok; }

private:
    bool m_ok = true;
};

} // namespace

bool RegisterScriptDSPTypes(asIScriptEngine* engine)
{
    if (!engine)
        return false;
    // A failure does not stop the sequence: the remaining registrations are still tried, and the
    // result is given at the end.
    CResults r;

    // MidiEvent comes first because the MidiQueue methods name it in their declarations; BlockData
    // comes last because it names both MidiQueue and TransportInfo.
    r << engine->RegisterObjectType("MidiEvent", 0, asOBJ_REF);
    r << engine->RegisterObjectBehaviour("MidiEvent", asBEHAVE_FACTORY, "MidiEvent@ f()", asFUNCTION(MidiEventFactory),
                                         asCALL_CDECL);
    r << engine->RegisterObjectBehaviour("MidiEvent", asBEHAVE_FACTORY, "MidiEvent@ f(const MidiEvent &in)",
                                         asFUNCTION(MidiEventCopyFactory), asCALL_CDECL);
    r << engine->RegisterObjectBehaviour("MidiEvent", asBEHAVE_ADDREF, "void f()", asMETHOD(CScriptMidiEvent, AddRef),
                                         asCALL_THISCALL);
    r << engine->RegisterObjectBehaviour("MidiEvent", asBEHAVE_RELEASE, "void f()",
                                         asMETHOD(CScriptMidiEvent, Release), asCALL_THISCALL);
    r << engine->RegisterObjectMethod("MidiEvent", "MidiEvent &opAssign(const MidiEvent& in)",
                                      asFUNCTION(MidiEventAssign), asCALL_CDECL_OBJLAST);
    // The byte array is shown to scripts as four separate properties, each at its own offset from
    // the start of the array.
    r << engine->RegisterObjectProperty("MidiEvent", "uint8 byte0", asOFFSET(CScriptMidiEvent, bytes));
    r << engine->RegisterObjectProperty("MidiEvent", "uint8 byte1", asOFFSET(CScriptMidiEvent, bytes) + 1);
    r << engine->RegisterObjectProperty("MidiEvent", "uint8 byte2", asOFFSET(CScriptMidiEvent, bytes) + 2);
    r << engine->RegisterObjectProperty("MidiEvent", "uint8 byte3", asOFFSET(CScriptMidiEvent, bytes) + 3);
    r << engine->RegisterObjectProperty("MidiEvent", "double timeStamp", asOFFSET(CScriptMidiEvent, timeStamp));

    // Without counting, a script handle does not keep a queue alive, so the host must keep the
    // queue for as long as a script can reach it.
    r << engine->RegisterObjectType("MidiQueue", 0, asOBJ_REF | asOBJ_NOCOUNT);
    r << engine->RegisterObjectMethod("MidiQueue", "MidiQueue &opAssign(const MidiQueue&)",
                                      asMETHOD(CScriptMidiQueue, ScriptAssign), asCALL_THISCALL);
    r << engine->RegisterObjectMethod("MidiQueue", "uint get_length() const", asFUNCTION(QueueGetLength),
                                      asCALL_CDECL_OBJLAST);
    r << engine->RegisterObjectMethod("MidiQueue", "void set_length(uint)", asFUNCTION(QueueSetLength),
                                      asCALL_CDECL_OBJLAST);
    r << engine->RegisterObjectMethod("MidiQueue", "MidiEvent &opIndex(uint)", asMETHOD(CScriptMidiQueue, ScriptAt),
                                      asCALL_THISCALL);
    // The const overload shares the same host function; it is what lets a script index the const
    // inputMidiEvents queue, giving it read-only events.
    r << engine->RegisterObjectMethod("MidiQueue", "const MidiEvent &opIndex(uint) const",
                                      asMETHOD(CScriptMidiQueue, ScriptAt), asCALL_THISCALL);
    r << engine->RegisterObjectMethod("MidiQueue", "void push(const MidiEvent &)", asFUNCTION(QueuePush),
                                      asCALL_CDECL_OBJLAST);

    // Also uncounted: the object belongs to the host, and scripts see it only through the getters
    // below.
    r << engine->RegisterObjectType("TransportInfo", 0, asOBJ_REF | asOBJ_NOCOUNT);
    struct Getter {
        const char* declaration;
        asSFuncPtr function;
    };
    const Getter getters[] = {
        {"double get_bpm() const", asFUNCTION(TransportBPM)},
        {"uint get_timeSigTop() const", asFUNCTION(TransportTimeSigTop)},
        {"uint get_timeSigBottom() const", asFUNCTION(TransportTimeSigBottom)},
        {"bool get_isPlaying() const", asFUNCTION(TransportIsPlaying)},
        {"bool get_isLooping() const", asFUNCTION(TransportIsLooping)},
        {"bool get_isRecording() const", asFUNCTION(TransportIsRecording)},
        {"int64 get_positionInSamples() const", asFUNCTION(TransportPositionInSamples)},
        {"double get_positionInQuarterNotes() const", asFUNCTION(TransportPositionInQuarterNotes)},
        {"double get_positionInSeconds() const", asFUNCTION(TransportPositionInSeconds)},
        {"double get_currentMeasureDownBeat() const", asFUNCTION(TransportCurrentMeasureDownBeat)},
        {"double get_loopStart() const", asFUNCTION(TransportLoopStart)},
        {"double get_loopEnd() const", asFUNCTION(TransportLoopEnd)},
    };
    for (const Getter& getter : getters)
        r << engine->RegisterObjectMethod("TransportInfo", getter.declaration, getter.function, asCALL_CDECL_OBJFIRST);

    r << engine->RegisterObjectType("BlockData", 0, asOBJ_REF | asOBJ_NOCOUNT);
    // A script handle property maps directly to a pointer field. The const in the declarations
    // below protects what a handle refers to, not the handle itself, so a script can still
    // redirect it.
    r << engine->RegisterObjectProperty("BlockData", "array< array<double> >@ samples",
                                        asOFFSET(CScriptBlockData, samples));
    r << engine->RegisterObjectProperty("BlockData", "uint samplesToProcess",
                                        asOFFSET(CScriptBlockData, samplesToProcess));
    r << engine->RegisterObjectProperty("BlockData", "const MidiQueue@ inputMidiEvents",
                                        asOFFSET(CScriptBlockData, inputMidiEvents));
    r << engine->RegisterObjectProperty("BlockData", "MidiQueue@\toutputMidiEvents",
                                        asOFFSET(CScriptBlockData, outputMidiEvents));
    r << engine->RegisterObjectProperty("BlockData", "const array<double>@ beginParamValues",
                                        asOFFSET(CScriptBlockData, beginParamValues));
    r << engine->RegisterObjectProperty("BlockData", "const array<double>@ endParamValues",
                                        asOFFSET(CScriptBlockData, endParamValues));
    r << engine->RegisterObjectProperty("BlockData", "const TransportInfo@ transport",
                                        asOFFSET(CScriptBlockData, transport));
    return r.Ok();
}

bool RegisterScriptDSPGlobals(Corvel::AngelScriptEngine::CASEngine& engine, const CScriptDSPValues& values,
                              Corvel::Core::IMessageLog* log)
{
    namespace D = ScriptDeclarations;
    // The void pointers drop the C++ types, so each declaration must agree with the type behind
    // its address: "const uint" with a 32-bit unsigned integer, "const string" with a std::string.
    const std::pair<const char*, void*> globals[] = {
        {D::kAudioInputsCount, values.audioInputsCount},
        {D::kAuxAudioInputsCount, values.auxAudioInputsCount},
        {D::kAudioOutputsCount, values.audioOutputsCount},
        {D::kAuxAudioOutputsCount, values.auxAudioOutputsCount},
        {D::kMaxBlockSize, values.maxBlockSize},
        {D::kSampleRate, values.sampleRate},
        {D::kScriptFilePath, values.scriptFilePath},
        {D::kScriptDataPath, values.scriptDataPath},
        {D::kUserDocumentsPath, values.userDocumentsPath},
    };
    for (const auto& [declaration, address] : globals) {
        // A null address is refused before the engine is called. Globals earlier in the list are
        // not withdrawn when a later one fails.
        if (!address || !engine.RegisterGlobalProperty(declaration, address, log))
            return false;
    }
    return true;
}

} // namespace PluginsFilters
