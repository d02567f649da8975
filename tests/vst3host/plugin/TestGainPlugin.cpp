// A small VST3 plug-in for the host's tests: a stereo gain (parameter 7, plain gain 0 to 2) that
// also adds the velocity of each held note as DC, so that note timing shows in the output. It
// keeps its gain in its state and says hello to its controller through the host's messages.
//
// CORVEL_TEST_FAULT builds broken variants: 1 exports no entry points, 2 fails ModuleEntry,
// 3 has no factory, 4 has a factory that creates nothing, 5 fails every process call.
// CORVEL_TEST_PROGRAMS builds a variant whose root unit has a program list, chosen through a
// program-change parameter; each program sets the gain.

#include "vst3/interfaces/VST3Interfaces.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>

#ifndef CORVEL_TEST_FAULT
#define CORVEL_TEST_FAULT 0
#endif
#ifndef CORVEL_TEST_PROGRAMS
#define CORVEL_TEST_PROGRAMS 0
#endif

using namespace CorvelExt::VST3Interfaces;

namespace {

// The processor and controller ids differ in their last word alone. The factory publishes both,
// and the processor names the second through getControllerClassId, which is how a host pairs the
// two classes.
constexpr CUniqueID kProcessorId = CUniqueID::FromWords(0x5A3C1E01, 0x7B2D4F60, 0x8E9A1B2C, 0x3D4E5F61);
constexpr CUniqueID kControllerId = CUniqueID::FromWords(0x5A3C1E01, 0x7B2D4F60, 0x8E9A1B2C, 0x3D4E5F62);
constexpr ParamID kGainId = 7;
constexpr double kDefaultGain = 0.5; // normalized: plain 1.0
// These four bytes open a processor state, which is then 12 bytes long: the tag and an 8-byte
// double in the machine's own byte order. Reader and writer must change together.
constexpr char kComponentMagic[4] = {'C', 'T', 'G', 'N'};
constexpr char kControllerMagic[4] = {'C', 'T', 'C', 'T'};
constexpr ParamID kProgramId = 9;
constexpr ProgramListID kProgramListId = 1;
struct CProgram {
    const char* name;
    double gain; // normalized
};
constexpr CProgram kPrograms[] = {{"Quiet", 0.25}, {"Unity", 0.5}, {"Loud", 1.0}};
// Must equal the number of entries in kPrograms, because it scales program values to indices and
// bounds the lookup in getProgramName.
constexpr int32 kProgramCount = 3;

// The gain of the program a program-change value selects.
double ProgramGain(ParamValue value)
{
    // A value outside 0 to 1, or a NaN, which fails both comparisons, falls back to the first
    // program, so the index stays inside the table. With three programs 0.3 gives lround(0.6) = 1,
    // "Unity", and 1.0 gives 2, "Loud".
    const double clamped = value >= 0.0 && value <= 1.0 ? value : 0.0;
    return kPrograms[static_cast<int>(std::lround(clamped * (kProgramCount - 1)))].gain;
}

// Counts processors, controllers and the factory from construction to destruction. ModuleExit
// reports success only if it is back at zero, so a new ref-counted class must join in too.
std::atomic<int> gLiveObjects{0};
std::atomic<int> gEntries{0};

// Widens char by char, which is right for ASCII text only. The capacity counts char16 elements
// including the terminator and must be at least 1; longer text is cut.
void CopyAscii(const char* text, char16* out, int capacity)
{
    int i = 0;
    for (; text[i] && i < capacity - 1; ++i)
        out[i] = static_cast<char16>(text[i]);
    out[i] = 0;
}

void CopyField(const char* text, char* out, int capacity)
{
    // strncpy leaves no terminator when the text fills the space, hence the explicit zero in the
    // last place. Shorter text is padded with zeros, so no stale bytes stay in the field.
    std::strncpy(out, text, static_cast<std::size_t>(capacity - 1));
    out[capacity - 1] = 0;
}

// One step of a queryInterface chain. A match takes a reference for the caller and ends the ||
// chain, so exactly one reference is added. The pointer is stored as a View, so View must share
// its address with Interface, as a class does with its single-inheritance base.
template <class Interface, class View>
bool Answer(View* view, const TUID iid, void** obj)
{
    if (!IsSameTUID(iid, Interface::iid))
        return false;
    view->addRef();
    *obj = view;
    return true;
}

// Lifetime base of the processor and the controller. Its destructor has to be virtual: DoRelease
// deletes through this base, and the derived part must be destroyed with it.
class CCounted {
public:
    CCounted() { ++gLiveObjects; }
    virtual ~CCounted() { --gLiveObjects; }

protected:
    uint32 DoRelease()
    {
        // The count goes into a local because m_count no longer exists once the object has deleted
        // itself.
        const uint32 count = m_count.Release();
        if (count == 0)
            delete this;
        return count;
    }
    CRefCount m_count;
};

// Treats a null stream, an error and a short read alike as failure. The buffer may be partly
// filled by then, so callers read into locals first.
bool ReadExactly(IBStream* stream, void* buffer, int32 size)
{
    int32 read = 0;
    return stream && stream->read(buffer, size, &read) == kResultOk && read == size;
}

bool WriteExactly(IBStream* stream, const void* buffer, int32 size)
{
    int32 written = 0;
    // The cast is there because the stream's write takes a non-const pointer.
    return stream && stream->write(const_cast<void*>(buffer), size, &written) == kResultOk && written == size;
}

// Magic, then the normalized gain.
bool ReadComponentState(IBStream* stream, double& gain)
{
    char magic[4];
    double value = 0;
    if (!ReadExactly(stream, magic, 4) || std::memcmp(magic, kComponentMagic, 4) != 0 || !ReadExactly(stream, &value, 8) ||
        !(value >= 0.0 && value <= 1.0))
        return false;
    // The caller's gain is assigned only after the tag, length and range have all passed, so a bad
    // state leaves the old gain in place. The negated range test also turns away NaN.
    gain = value;
    return true;
}

// The audio half. Before process does anything a host must call setupProcessing, then
// setActive(true), then setProcessing(true); each of the last two refuses until the one before it
// has taken effect. The gain is kept normalized and doubled only where samples are computed.
class CGainProcessor : public IComponent, public IAudioProcessor, public IConnectionPoint, public CCounted {
public:
    tresult queryInterface(const TUID iid, void** obj) override
    {
        // Several bases each bring their own FUnknown, so a plain conversion would be ambiguous.
        // FUnknown is answered through IComponent each time, which gives callers one stable
        // pointer by which to compare object identity.
        if (Answer<IComponent>(static_cast<IComponent*>(this), iid, obj) ||
            Answer<IPluginBase>(static_cast<IComponent*>(this), iid, obj) ||
            Answer<FUnknown>(static_cast<IComponent*>(this), iid, obj) ||
            Answer<IAudioProcessor>(static_cast<IAudioProcessor*>(this), iid, obj) ||
            Answer<IConnectionPoint>(static_cast<IConnectionPoint*>(this), iid, obj))
            return kResultOk;
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return m_count.AddRef(); }
    uint32 release() override { return DoRelease(); }

    tresult initialize(FUnknown* context) override
    {
        // A second initialize is refused until terminate has dropped the host. A context that does
        // not offer IHostApplication fails too, and m_host then stays empty, so the call can be
        // repeated.
        if (m_host || !context)
            return kResultFalse;
        m_host = TInterfacePtr<IHostApplication>::Query(context);
        return m_host ? kResultOk : kResultFalse;
    }
    tresult terminate() override
    {
        m_host.Reset();
        return kResultOk;
    }

    tresult getControllerClassId(TUID classId) override
    {
        kControllerId.CopyTo(classId);
        return kResultOk;
    }
    tresult setIoMode(IoMode) override { return kNotImplemented; }
    int32 getBusCount(MediaType type, BusDirection dir) override
    {
        // Audio has one bus in each direction; events have one input and no output.
        if (type == kAudio)
            return 1;
        return type == kEvent && dir == kInput ? 1 : 0;
    }
    tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override
    {
        // The second test matters for event outputs: their count is 0, so even index 0 is refused
        // there.
        if (index != 0 || index >= getBusCount(type, dir))
            return kInvalidArgument;
        bus.mediaType = type;
        bus.direction = dir;
        bus.channelCount = type == kAudio ? 2 : 16;
        CopyAscii(type == kEvent ? "Notes" : dir == kInput ? "Stereo In" : "Stereo Out", bus.name, 128);
        bus.busType = kMain;
        bus.flags = BusInfo::kDefaultActive;
        return kResultOk;
    }
    tresult getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
    tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool) override
    {
        return index == 0 && index < getBusCount(type, dir) ? kResultOk : kInvalidArgument;
    }
    tresult setActive(TBool state) override
    {
        if (state && !m_setUp)
            return kResultFalse; // setupProcessing comes first
        m_active = state != 0;
        // Runs on activation and on deactivation, so a note whose note-off never came does not go
        // on adding DC after a restart.
        for (float& velocity : m_held)
            velocity = 0;
        return kResultOk;
    }
    tresult setState(IBStream* state) override { return ReadComponentState(state, m_gain) ? kResultOk : kResultFalse; }
    tresult getState(IBStream* state) override
    {
        // The order must mirror ReadComponentState, which the controller's setComponentState uses
        // on the same bytes.
        return WriteExactly(state, kComponentMagic, 4) && WriteExactly(state, &m_gain, 8) ? kResultOk : kResultFalse;
    }

    tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs, int32 numOuts) override
    {
        // The counts are tested first so that the arrays are not read when a host passes zero
        // buses. Any layout but one stereo input and one stereo output is refused.
        return numIns == 1 && numOuts == 1 && inputs[0] == SpeakerArr::kStereo && outputs[0] == SpeakerArr::kStereo
                   ? kResultOk
                   : kResultFalse;
    }
    tresult getBusArrangement(BusDirection, int32 index, SpeakerArrangement& arr) override
    {
        if (index != 0)
            return kInvalidArgument;
        arr = SpeakerArr::kStereo;
        return kResultOk;
    }
    tresult canProcessSampleSize(int32 size) override { return size == kSample32 ? kResultOk : kResultFalse; }
    uint32 getLatencySamples() override { return 0; }
    tresult setupProcessing(ProcessSetup& setup) override
    {
        // The block size may not change while active, since process measures each call against
        // m_maxBlock. The sample rate is not looked at because nothing here depends on time in
        // seconds.
        if (m_active || setup.symbolicSampleSize != kSample32 || setup.maxSamplesPerBlock < 1)
            return kResultFalse;
        m_maxBlock = setup.maxSamplesPerBlock;
        m_setUp = true;
        return kResultOk;
    }
    tresult setProcessing(TBool state) override
    {
        if (state && !m_active)
            return kResultFalse;
        m_processing = state != 0;
        return kResultOk;
    }
    tresult process(ProcessData& data) override
    {
        if (CORVEL_TEST_FAULT == 5 || !m_processing || data.numSamples > m_maxBlock || data.numSamples < 0)
            return kResultFalse;
        // First the queues are searched for the gain and for program changes; the gain's points
        // are then applied inside the sample loop, at their own offsets.
        IParamValueQueue* gainQueue = nullptr;
        if (data.inputParameterChanges) {
            for (int32 i = 0; i < data.inputParameterChanges->getParameterCount(); ++i) {
                IParamValueQueue* queue = data.inputParameterChanges->getParameterData(i);
                if (queue && queue->getParameterId() == kGainId)
                    gainQueue = queue;
                int32 offset = 0;
                ParamValue value = 0;
                // A program takes effect for the whole block, as the last change of it says.
                if (CORVEL_TEST_PROGRAMS && queue && queue->getParameterId() == kProgramId && queue->getPointCount() > 0 &&
                    queue->getPoint(queue->getPointCount() - 1, offset, value) == kResultOk)
                    m_gain = ProgramGain(value);
            }
        }
        // A missing parameter or event list counts as an empty one, so the loops below never touch
        // the null pointer.
        const int32 points = gainQueue ? gainQueue->getPointCount() : 0;
        const int32 events = data.inputEvents ? data.inputEvents->getEventCount() : 0;
        int32 point = 0;
        int32 event = 0;
        // Without a stereo input the output carries just the note DC. Without a stereo output the
        // loop still runs, so gain and held notes keep up with the host.
        const bool hasInput = data.numInputs > 0 && data.inputs[0].numChannels == 2;
        const bool hasOutput = data.numOutputs > 0 && data.outputs[0].numChannels == 2;
        for (int32 s = 0; s < data.numSamples; ++s) {
            int32 offset = 0;
            ParamValue value = 0;
            // Takes each point that is due by this sample, so the gain moves in steps without
            // interpolation. Points 0.25 at offset 0 and 1.0 at offset 64 give samples 0 to 63 a
            // plain gain of 0.5 and later ones 2.0. This relies on points sorted by offset: a late
            // one at the front holds back those behind it.
            while (point < points && gainQueue->getPoint(point, offset, value) == kResultOk && offset <= s) {
                m_gain = value;
                ++point;
            }
            Event e{};
            // Events are consumed like the gain points, before the sample is computed, so a
            // note-on at offset 10 is first heard in sample 10.
            while (event < events && data.inputEvents->getEvent(event, e) == kResultOk && e.sampleOffset <= s) {
                // The pitch indexes m_held, so one outside 0 to 127 is skipped, though still
                // consumed. Channels are not told apart: the same pitch on two channels shares one
                // slot, and the first note-off clears it.
                if (e.type == Event::kNoteOnEvent && e.noteOn.pitch >= 0 && e.noteOn.pitch < 128)
                    m_held[e.noteOn.pitch] = e.noteOn.velocity;
                else if (e.type == Event::kNoteOffEvent && e.noteOff.pitch >= 0 && e.noteOff.pitch < 128)
                    m_held[e.noteOff.pitch] = 0;
                ++event;
            }
            // The sum is formed anew for each sample, so no rounding error builds up as notes come
            // and go. Held velocities 0.5 and 0.25 give a DC of 0.75.
            float dc = 0;
            for (float velocity : m_held)
                dc += velocity;
            for (int c = 0; c < 2 && hasOutput; ++c) {
                const float in = hasInput ? data.inputs[0].channelBuffers32[c][s] : 0.0f;
                // The DC is added after the gain and so does not scale with it. At the default 0.5
                // the factor is 1.0 and the input passes unchanged. The input sample is read
                // before this write, so a channel may be processed in place.
                data.outputs[0].channelBuffers32[c][s] = in * static_cast<float>(2.0 * m_gain) + dc;
            }
        }
        // Each bit would mark one channel as silent; zero tells the host to take both as carrying
        // signal.
        if (hasOutput)
            data.outputs[0].silenceFlags = 0;
        return kResultOk;
    }
    uint32 getTailSamples() override { return kNoTail; }

    tresult connect(IConnectionPoint* other) override
    {
        // One peer at a time: a second connect fails until disconnect has released the first.
        if (!other || m_peer)
            return kResultFalse;
        m_peer = TInterfacePtr<IConnectionPoint>(other);
        void* object = nullptr;
        TUID messageId;
        std::memcpy(messageId, IMessage::iid, sizeof(TUID));
        // The message id serves as both class and interface id. A processor without a host, or a
        // host that makes no message, still ends up connected; just the greeting is left out.
        if (m_host && m_host->createInstance(messageId, messageId, &object) == kResultOk && object) {
            // Adopt takes over the reference that came with the new object, so the message is
            // released at the end of this block.
            auto message = TInterfacePtr<IMessage>::Adopt(static_cast<IMessage*>(object));
            message->setMessageID("hello");
            char16 from[16];
            CopyAscii("processor", from, 16);
            message->getAttributes()->setString("from", from);
            m_peer->notify(message.Get());
        }
        return kResultOk;
    }
    tresult disconnect(IConnectionPoint* other) override
    {
        if (!other || other != m_peer.Get())
            return kResultFalse;
        m_peer.Reset();
        return kResultOk;
    }
    tresult notify(IMessage*) override { return kResultOk; }

private:
    TInterfacePtr<IHostApplication> m_host;
    TInterfacePtr<IConnectionPoint> m_peer;
    double m_gain = kDefaultGain;
    // The velocity of each sounding note by pitch, 0 where none is held. A note-on with velocity 0
    // therefore has the same effect as a note-off.
    float m_held[128] = {};
    int32 m_maxBlock = 0;
    bool m_setUp = false;
    bool m_active = false;
    bool m_processing = false;
};

// The edit half. It holds its own copy of the gain, which follows the processor's through
// setComponentState and setParamNormalized, and it records whether the processor's greeting
// arrived. Gain and program are both kept normalized.
class CGainController : public IEditController, public IConnectionPoint, public IUnitInfo, public CCounted {
public:
    tresult queryInterface(const TUID iid, void** obj) override
    {
        // The unit interface is part of the class in each variant but is handed out only in the
        // one with programs; elsewhere a host asking for it gets kNoInterface.
        if (Answer<IEditController>(static_cast<IEditController*>(this), iid, obj) ||
            Answer<IPluginBase>(static_cast<IEditController*>(this), iid, obj) ||
            Answer<FUnknown>(static_cast<IEditController*>(this), iid, obj) ||
            Answer<IConnectionPoint>(static_cast<IConnectionPoint*>(this), iid, obj) ||
            (CORVEL_TEST_PROGRAMS && Answer<IUnitInfo>(static_cast<IUnitInfo*>(this), iid, obj)))
            return kResultOk;
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return m_count.AddRef(); }
    uint32 release() override { return DoRelease(); }

    tresult initialize(FUnknown* context) override { return context ? kResultOk : kResultFalse; }
    tresult terminate() override { return kResultOk; }

    tresult setComponentState(IBStream* state) override
    {
        return ReadComponentState(state, m_gain) ? kResultOk : kResultFalse;
    }
    // Magic, whether the processor's hello came, then the gain.
    tresult setState(IBStream* state) override
    {
        // All fields go into locals, and m_gain changes only when the whole 13 bytes have proved
        // good. The greeting byte is read to reach the gain behind it and is not restored:
        // m_gotHello tells of this object's own connection.
        char magic[4];
        char hello = 0;
        double gain = 0;
        if (!ReadExactly(state, magic, 4) || std::memcmp(magic, kControllerMagic, 4) != 0 || !ReadExactly(state, &hello, 1) ||
            !ReadExactly(state, &gain, 8) || !(gain >= 0.0 && gain <= 1.0))
            return kResultFalse;
        m_gain = gain;
        return kResultOk;
    }
    tresult getState(IBStream* state) override
    {
        // Stored as a char so that it takes exactly one byte. It is the fifth byte of the state,
        // where a host's test can see whether the message got through.
        const char hello = m_gotHello ? 1 : 0;
        return WriteExactly(state, kControllerMagic, 4) && WriteExactly(state, &hello, 1) && WriteExactly(state, &m_gain, 8)
                   ? kResultOk
                   : kResultFalse;
    }
    int32 getParameterCount() override { return CORVEL_TEST_PROGRAMS ? 2 : 1; }
    tresult getParameterInfo(int32 index, ParameterInfo& info) override
    {
        if (CORVEL_TEST_PROGRAMS && index == 1) {
            // Clearing the whole structure gives the fields not set here, such as the default
            // value and the units, a zero value whatever the host passed in.
            info = ParameterInfo{};
            info.id = kProgramId;
            CopyAscii("Program", info.title, 128);
            // A step count is one less than the number of positions: three programs give 2, at the
            // normalized values 0, 0.5 and 1, which ProgramGain maps back to indices 0, 1 and 2.
            info.stepCount = kProgramCount - 1;
            info.unitId = kRootUnitId;
            info.flags = ParameterInfo::kIsProgramChange | ParameterInfo::kIsList;
            return kResultOk;
        }
        if (index != 0)
            return kInvalidArgument;
        info.id = kGainId;
        CopyAscii("Gain", info.title, 128);
        CopyAscii("Gn", info.shortTitle, 128);
        CopyAscii("x", info.units, 128);
        info.stepCount = 0;
        info.defaultNormalizedValue = kDefaultGain;
        info.unitId = 0;
        info.flags = ParameterInfo::kCanAutomate;
        return kResultOk;
    }
    tresult getParamStringByValue(ParamID id, ParamValue value, String128 string) override
    {
        if (id != kGainId || !(value >= 0.0 && value <= 1.0))
            return kInvalidArgument;
        char text[32];
        // to_chars writes no terminator, so one byte of the buffer is held back for it. The range
        // check above limits the text to four characters: 0.5 becomes "1.00" and 1.0 becomes
        // "2.00".
        const auto [end, failure] = std::to_chars(text, text + 31, 2.0 * value, std::chars_format::fixed, 2);
        *end = 0;
        CopyAscii(text, string, 128);
        return kResultOk;
    }
    tresult getParamValueByString(ParamID, TChar*, ParamValue&) override { return kNotImplemented; }
    // The id is ignored. The factor 2 also fits the program parameter, whose plain value is an
    // index from 0 to 2, but only while there are three programs.
    ParamValue normalizedParamToPlain(ParamID, ParamValue value) override { return 2.0 * value; }
    ParamValue plainParamToNormalized(ParamID, ParamValue plain) override { return plain / 2.0; }
    ParamValue getParamNormalized(ParamID id) override
    {
        return id == kGainId ? m_gain : CORVEL_TEST_PROGRAMS && id == kProgramId ? m_program : 0.0;
    }
    tresult setParamNormalized(ParamID id, ParamValue value) override
    {
        if (!(value >= 0.0 && value <= 1.0))
            return kInvalidArgument;
        if (CORVEL_TEST_PROGRAMS && id == kProgramId) {
            m_program = value;
            // Selecting a program moves the gain as well, just as process does on the audio side,
            // so reading parameter 7 afterwards gives the program's gain. Setting the gain
            // directly leaves m_program as it was.
            m_gain = ProgramGain(value);
            return kResultOk;
        }
        if (id != kGainId)
            return kInvalidArgument;
        m_gain = value;
        return kResultOk;
    }
    tresult setComponentHandler(IComponentHandler*) override { return kResultOk; }
    IPlugView* createView(FIDString) override { return nullptr; }

    // The peer is not stored: messages run from processor to controller, and nothing is sent back.
    tresult connect(IConnectionPoint* other) override { return other ? kResultOk : kInvalidArgument; }
    tresult disconnect(IConnectionPoint* other) override { return other ? kResultOk : kInvalidArgument; }
    tresult notify(IMessage* message) override
    {
        if (!message || !message->getMessageID() || std::strcmp(message->getMessageID(), "hello") != 0)
            return kResultFalse;
        char16 from[16] = {};
        char16 expected[16];
        CopyAscii("processor", expected, 16);
        // getString takes the buffer size in bytes, not characters. The comparison covers ten
        // characters, the nine letters and the terminator, so a longer text that merely begins
        // with "processor" does not count.
        m_gotHello = message->getAttributes()->getString("from", from, sizeof(from)) == kResultOk &&
                     std::memcmp(from, expected, sizeof(char16) * 10) == 0;
        return kResultOk;
    }

    // One root unit with the program list.
    int32 getUnitCount() override { return 1; }
    tresult getUnitInfo(int32 unitIndex, UnitInfo& info) override
    {
        if (unitIndex != 0)
            return kInvalidArgument;
        info.id = kRootUnitId;
        info.parentUnitId = kNoParentUnitId;
        CopyAscii("Root", info.name, 128);
        // Ties the root unit to the list that getProgramListInfo describes; the program parameter
        // joins them by naming the same unit in its unitId.
        info.programListId = kProgramListId;
        return kResultOk;
    }
    int32 getProgramListCount() override { return 1; }
    tresult getProgramListInfo(int32 listIndex, ProgramListInfo& info) override
    {
        if (listIndex != 0)
            return kInvalidArgument;
        info.id = kProgramListId;
        CopyAscii("Factory", info.name, 128);
        info.programCount = kProgramCount;
        return kResultOk;
    }
    tresult getProgramName(ProgramListID listId, int32 programIndex, String128 name) override
    {
        // The index comes from the host and goes straight into kPrograms, so both ends are checked
        // here.
        if (listId != kProgramListId || programIndex < 0 || programIndex >= kProgramCount)
            return kInvalidArgument;
        CopyAscii(kPrograms[programIndex].name, name, 128);
        return kResultOk;
    }
    tresult getProgramInfo(ProgramListID, int32, CString, String128) override { return kNotImplemented; }
    tresult hasProgramPitchNames(ProgramListID, int32) override { return kResultFalse; }
    tresult getProgramPitchName(ProgramListID, int32, int16, String128) override { return kResultFalse; }
    UnitID getSelectedUnit() override { return kRootUnitId; }
    tresult selectUnit(UnitID) override { return kResultOk; }
    tresult getUnitByBus(MediaType, BusDirection, int32, int32, UnitID&) override { return kResultFalse; }
    tresult setUnitProgramData(int32, int32, IBStream*) override { return kNotImplemented; }

private:
    double m_gain = kDefaultGain;
    double m_program = 0.0;
    bool m_gotHello = false;
};

// The single factory, shared through gFactory. It does its own live counting instead of using
// CCounted because its release must also clear that pointer. Being final, it can be deleted
// through its own type without a virtual destructor.
class CFactory final : public IPluginFactory3 {
public:
    CFactory() { ++gLiveObjects; }
    ~CFactory() { --gLiveObjects; }

    tresult queryInterface(const TUID iid, void** obj) override
    {
        if (Answer<IPluginFactory>(this, iid, obj) || Answer<IPluginFactory2>(this, iid, obj) ||
            Answer<IPluginFactory3>(this, iid, obj) || Answer<FUnknown>(this, iid, obj))
            return kResultOk;
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return m_count.AddRef(); }
    uint32 release() override;

    tresult getFactoryInfo(PFactoryInfo* info) override
    {
        CopyField("Corvel Tests", info->vendor, PFactoryInfo::kNameSize);
        CopyField("https://example.invalid/corvel", info->url, PFactoryInfo::kURLSize);
        CopyField("tests@example.invalid", info->email, PFactoryInfo::kEmailSize);
        info->flags = PFactoryInfo::kUnicode;
        return kResultOk;
    }
    int32 countClasses() override { return 2; }
    tresult getClassInfo(int32 index, PClassInfo* info) override
    {
        if (index < 0 || index > 1)
            return kInvalidArgument;
        (index == 0 ? kProcessorId : kControllerId).CopyTo(info->cid);
        info->cardinality = kManyInstances;
        CopyField(index == 0 ? kVstAudioEffectClass : kVstComponentControllerClass, info->category, PClassInfo::kCategorySize);
        CopyField(index == 0 ? "Corvel Test Gain" : "Corvel Test Gain Controller", info->name, PClassInfo::kNameSize);
        return kResultOk;
    }
    tresult getClassInfo2(int32 index, PClassInfo2* info) override
    {
        // Each richer form is built from the simpler one, so index check, id and names are decided
        // in getClassInfo alone.
        PClassInfo basic{};
        if (getClassInfo(index, &basic) != kResultOk)
            return kInvalidArgument;
        std::memcpy(info->cid, basic.cid, sizeof(TUID));
        info->cardinality = basic.cardinality;
        std::memcpy(info->category, basic.category, sizeof(basic.category));
        std::memcpy(info->name, basic.name, sizeof(basic.name));
        info->classFlags = kDistributable;
        CopyField(index == 0 ? "Fx|Tools" : "", info->subCategories, PClassInfo2::kSubCategoriesSize);
        CopyField("Corvel Tests", info->vendor, PClassInfo2::kVendorSize);
        CopyField("1.2.3", info->version, PClassInfo2::kVersionSize);
        CopyField(kVstVersionString, info->sdkVersion, PClassInfo2::kVersionSize);
        return kResultOk;
    }
    tresult getClassInfoUnicode(int32 index, PClassInfoW* info) override
    {
        PClassInfo2 narrow{};
        if (getClassInfo2(index, &narrow) != kResultOk)
            return kInvalidArgument;
        std::memcpy(info->cid, narrow.cid, sizeof(TUID));
        info->cardinality = narrow.cardinality;
        std::memcpy(info->category, narrow.category, sizeof(narrow.category));
        // Name, vendor and version texts are widened here; category and subcategories are char
        // fields in this structure too and are copied as they are.
        CopyAscii(narrow.name, info->name, PClassInfoW::kNameSize);
        info->classFlags = narrow.classFlags;
        std::memcpy(info->subCategories, narrow.subCategories, sizeof(narrow.subCategories));
        CopyAscii(narrow.vendor, info->vendor, PClassInfoW::kVendorSize);
        CopyAscii(narrow.version, info->version, PClassInfoW::kVersionSize);
        CopyAscii(narrow.sdkVersion, info->sdkVersion, PClassInfoW::kVersionSize);
        return kResultOk;
    }
    tresult createInstance(FIDString cid, FIDString iid, void** obj) override
    {
        *obj = nullptr;
        if (CORVEL_TEST_FAULT == 4)
            return kResultFalse;
        FUnknown* created = nullptr;
        if (IsSameTUID(cid, kProcessorId.GetTUID()))
            created = static_cast<IComponent*>(new CGainProcessor());
        else if (IsSameTUID(cid, kControllerId.GetTUID()))
            created = static_cast<IEditController*>(new CGainController());
        if (!created)
            return kInvalidArgument;
        TUID wanted;
        std::memcpy(wanted, iid, sizeof(TUID));
        // The new object starts with one reference, the query adds the caller's, and the release
        // drops the first: 1, 2, 1. If the interface is refused the release goes from 1 to 0 and
        // destroys the object, so nothing leaks.
        const tresult result = created->queryInterface(wanted, obj);
        created->release();
        return result;
    }
    tresult setHostContext(FUnknown*) override { return kResultOk; }

private:
    CRefCount m_count;
};

// Does not hold a reference. It is valid exactly while callers hold the factory, and the last
// release resets it.
CFactory* gFactory = nullptr;

uint32 CFactory::release()
{
    const uint32 count = m_count.Release();
    if (count == 0) {
        // Cleared before the delete so that a later GetPluginFactory builds a new factory and does
        // not hand out the destroyed one.
        gFactory = nullptr;
        delete this;
    }
    return count;
}

} // namespace

// C linkage keeps the names unmangled so that a host can look them up, and default visibility
// exports them even when the library is built with hidden symbols.
#define CORVEL_TEST_EXPORT extern "C" __attribute__((visibility("default")))

#if CORVEL_TEST_FAULT == 1
// Gives this variant a library that loads normally but has none of the symbols a host looks for.
CORVEL_TEST_EXPORT int CorvelTestNotAPlugin()
{
    return 0;
}
#else
CORVEL_TEST_EXPORT bool ModuleEntry(void* sharedLibraryHandle)
{
    if (CORVEL_TEST_FAULT == 2 || !sharedLibraryHandle)
        return false;
    ++gEntries;
    return true;
}

// False when the host left objects alive or never entered.
CORVEL_TEST_EXPORT bool ModuleExit()
{
    // The entry is given back even when objects are still alive, so the result reports leftovers
    // but does not block leaving. A host must release the factory first, since it is counted as
    // well.
    if (gEntries.load() == 0)
        return false;
    --gEntries;
    return gLiveObjects.load() == 0;
}

CORVEL_TEST_EXPORT IPluginFactory* GetPluginFactory()
{
    if (CORVEL_TEST_FAULT == 3)
        return nullptr;
    // A caller owns one reference either way: an existing factory gets another one here, while a
    // new one is born with it.
    if (gFactory) {
        gFactory->addRef();
        return gFactory;
    }
    gFactory = new CFactory();
    return gFactory;
}
#endif
