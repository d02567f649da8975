// Construction, buses, IO configuration, processing setup and state of the component; the
#include "vst3/VST3Exceptions.h"
// per-block processing is in VST3PlugProcess.cpp.

#include "vst3/VST3Plug.h"

#include "audio/dsp/ProcessInfoUtils.h"
#include "audio/plugin/ChannelCounts.h"
#include "vst3/ProductEntry.h"
#include "serialization/XmlDataObject.h"
#include "vst3/VST3Controller.h"
#include "audio/pluginhost/vst3/VST3EventConversions.h"
#include "vst3/VST3TransportInfo.h"
#include "vst3/interfaces/String128.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>

namespace CorvelExt::VST3Plugin {

using namespace VST3Interfaces;
namespace DSP = Corvel::Audio::DSP;
namespace PIU = Corvel::Audio::DSP::ProcessInfoUtils;
using Corvel::Audio::Plugin::CAudioPluginCreateParams;

namespace {

constexpr const char* kHostName = "VST3";

// The notifier around a host call, while the controller is there.
CVST3HostNotifier* NotifierOf(CVST3Controller* controller)
{
    return controller ? &controller->GetNotifier() : nullptr;
}
// getState writes this as the root element and IsOwnState demands it on the way back, so changing
// it makes setState refuse the chunks that hosts have already saved.
constexpr const char* kStateRootName = "Preset";

// Memory for a plug that was never built in it.
struct CPlugMemoryFree {
    // Frees the storage only and runs no destructor. It is the counterpart of the ::operator new
    // in CreateInstance, for the case where the constructor throws: placement new leaves the
    // storage to its caller.
    void operator()(void* memory) const { ::operator delete(memory); }
};

// The direction comes from the host as a plain number. The callers choose records with "kInput,
// else output", so without this test an unknown direction would be answered from the output buses.
bool IsDirection(BusDirection dir)
{
    return dir == kInput || dir == kOutput;
}

int ChannelsOf(SpeakerArrangement arrangement)
{
    return GetChannelCount(arrangement);
}

// The channel count of the configuration's declared bus, or -1 when it declares none there.
int DeclaredBusChannels(const DSP::IIOConfiguration& config, int index, BusDirection direction)
{
    // An index out of range and an empty list entry both give -1. Zero cannot serve as that
    // answer, because a declared bus may really have no channels.
    const auto& busses = direction == kInput ? config.GetInputBusses() : config.GetOutputBusses();
    if (index < 0 || index >= busses.GetCount() || !busses.GetItem(index))
        return -1;
    return busses.GetItem(index)->GetChannelsCount();
}

int BusCount(const DSP::IIOConfiguration& config, BusDirection direction)
{
    return direction == kInput ? PIU::GetInputBusCount(config) : PIU::GetOutputBusCount(config);
}

int BusChannels(const DSP::IIOConfiguration& config, int index, BusDirection direction)
{
    return direction == kInput ? PIU::GetInputBusChannelsCount(config, index)
                               : PIU::GetOutputBusChannelsCount(config, index);
}

void SetName(BusInfo& info, const char* name)
{
    // A null name becomes an empty string, so the host never reads leftover text from the record.
    UTF8ToString128(name ? name : "", info.name);
}

} // namespace

FUnknown* CVST3Plug::CreateInstance(void*)
{
    try {
        // The plug's memory first: once the filter is made, nothing may fail before the internals,
        // which take it over even when they fail, have it.
        std::unique_ptr<void, CPlugMemoryFree> memory(::operator new(sizeof(CVST3Plug)));
        CAudioPluginCreateParams params;
        Product::FillCreateParams(params);
        // Builds the plug in the storage reserved above. If the constructor throws, the unique_ptr
        // still owns that storage and frees it.
        auto* plug = new (memory.get()) CVST3Plug(params);
        // From here the reference count owns the plug, and release() deletes it. Letting go any
        // earlier would leak the storage when the constructor throws.
        memory.release();
        // The same IComponent pointer that queryInterface gives for FUnknown, so the host sees one
        // identity for the object.
        return static_cast<IComponent*>(plug);
    } catch (const std::exception& error) {
        // The internals delete the filter they were given, even when they fail.
        LogWrapperError("the plug-in could not be created: ", error.what());
    } catch (...) {
        LogWrapperError("the plug-in could not be created");
    }
    return nullptr;
}

// The internals are made in the initializer list, before the body, so Construct and
// ReleaseConnections can both rely on them. When the body throws, the language destroys the
// members but does not run ~CVST3Plug, hence the explicit clean-up before rethrowing.
CVST3Plug::CVST3Plug(const CAudioPluginCreateParams& params) : m_internals(params, kHostName)
{
    try {
        Construct();
    } catch (...) {
        // No destructor runs for a plug that failed here.
        ReleaseConnections();
        throw;
    }
}

// Brings the plug to a usable state before any host call: bus records, then the controller, then a
// provisional set-up, then the values and buffers read from that set-up. The order matters, since
// the tail, latency and bus layout are read from the filter after SetupProcessing.
void CVST3Plug::Construct()
{
    const DSP::IProcessInfo& info = GetProcessInfo();
    m_setup.applyDefaultProperties = true;
    // Placeholder until setupProcessing brings the host's block size. The two channel counts below
    // likewise stay at -1 until UpdateConnectedChannels works them out.
    m_setup.maxBlockSize = -1;
    m_setup.variationsCapacity = 2;
    m_setup.ioConfigurationIndex = info.GetDefaultIOConfigurationIndex();
    m_setup.inputChannelsCount = -1;
    m_setup.outputChannelsCount = -1;

    int inputs = 1;
    int outputs = 1;
    Corvel::Audio::Plugin::GetDefaultBusCounts(info, inputs, outputs);
    // The number of bus records is fixed here. A later arrangement refills the records but does
    // not resize the vectors, so a configuration with fewer buses leaves the rest marked as
    // unused.
    m_inputBuses.resize(static_cast<std::size_t>(inputs));
    m_outputBuses.resize(static_cast<std::size_t>(outputs));
    FillBusRecords(PIU::GetDefaultIOConfiguration(info), true);

    // The plug keeps one reference to the controller and gives it up in ReleaseConnections. The
    // host may hold more through queryInterface, so the controller can outlive the plug.
    m_controller = new CVST3Controller(m_internals, &m_tailAndLatencyCommand);
    m_controller->SetComponent(static_cast<IComponent*>(this));

    m_setup.ioConfigurationIndex = info.GetDefaultIOConfigurationIndex();
    m_setup.applyDefaultProperties = true;
    // A provisional rate, so that the filter can answer for its tail and latency at once. It is
    // not stored in m_pendingSampleRate, so ApplyProcessSetup does not take it for a rate given by
    // the host.
    m_internals.SetupProcessing(44100.0, m_setup);
    // The init preset is in place now. A later set-up must not load it again: the host may have
    // restored its state in between.
    m_setup.applyDefaultProperties = false;

    DSP::IFilter* filter = m_internals.GetFilter();
    // Tail and latency are stored directly here, not through PublishLatency: the first latency is
    // no change, and the host must not be notified of one.
    m_tail = filter->GetTailSize();
    m_latency = filter->GetLatency();
    ReadBusLayout();

    m_midiEvents.SetCapacity(kInitialMIDIEvents);
    // One slot more than there are input parameters, so neither array is empty even for a plug-in
    // without parameters. The pointer array below takes its size from this one and has to stay in
    // step with it.
    m_paramValues.assign(static_cast<std::size_t>(m_internals.GetInputParamsInfo().GetCount() + 1), 0.0);
    m_paramValuePointers.assign(m_paramValues.size(), nullptr);
    // NaN compares unequal to everything, itself included, so no real output value can look
    // already reported when it is first compared with these entries.
    m_reportedOutputs.assign(static_cast<std::size_t>(m_controller->GetOutputParamCount()),
                             std::numeric_limits<double>::quiet_NaN());
    // Recorded after applyDefaultProperties was cleared. Otherwise the comparison in
    // ApplyProcessSetup would find a difference in that flag alone.
    m_appliedSetup = m_setup;

    // Registered last, because the idle work uses this object and must not meet half-built fields.
    m_internals.SetIdleWork(&m_latencyNotification);
}

CVST3Plug::~CVST3Plug()
{
    // Runs while the members still exist; the internals and the notification objects are destroyed
    // only after this body.
    ReleaseConnections();
}

// Shared by the destructor and the failing constructor, so the controller may not exist yet. It
// must not throw, as it runs in both a destructor and an exception handler.
void CVST3Plug::ReleaseConnections() noexcept
{
    // The idle tick stops first: its work is ours.
    m_internals.Disconnect();
    m_internals.SetIdleWork(nullptr);
    if (m_controller) {
        // The controller forgets the component before the reference is dropped, because a host
        // that still holds the controller would otherwise leave it pointing at a deleted plug.
        m_controller->DetachComponent();
        m_controller->release();
        m_controller = nullptr;
    }
}

const DSP::IProcessInfo& CVST3Plug::GetProcessInfo() const
{
    // Both pointers are followed without a test, so this may be called only while the internals
    // have a filter.
    return *m_internals.GetFilter()->GetProcessInfo();
}

const DSP::IIOConfiguration& CVST3Plug::GetCurrentIOConfiguration() const
{
    const DSP::IFilter* filter = m_internals.GetFilter();
    // The filter names the configuration in force. When it names none, the process info itself
    // serves, being an IO configuration too.
    if (const DSP::IIOConfiguration* config = filter->GetIOConfiguration())
        return *config;
    return *filter->GetProcessInfo();
}

void CVST3Plug::FlushNotifications()
{
    if (m_controller)
        m_controller->FlushNotifications();
}

// ---- FUnknown, IPluginBase

tresult CVST3Plug::queryInterface(const TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    // The three identifiers share one pointer. FUnknown has to give the same address every time,
    // since COM-style hosts compare it to tell whether two interfaces belong to one object.
    if (IsSameTUID(iid, FUnknown::iid) || IsSameTUID(iid, IPluginBase::iid) || IsSameTUID(iid, IComponent::iid)) {
        addRef();
        *obj = static_cast<IComponent*>(this);
        return kResultOk;
    }
    if (AnswerInterface<IAudioProcessor>(this, iid, obj) || AnswerInterface<IProcessContextRequirements>(this, iid, obj))
        return kResultOk;
    // The edit controller is a separate object with its own count, so the reference is added to it
    // and not to the plug. This is how the host reaches the controller, as getControllerClassId
    // names no class.
    if (IsSameTUID(iid, IEditController::iid) && m_controller) {
        m_controller->addRef();
        *obj = static_cast<IEditController*>(m_controller);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 CVST3Plug::addRef()
{
    return m_refCount.AddRef();
}

uint32 CVST3Plug::release()
{
    // The count is copied to a local first, because m_refCount no longer exists once the plug has
    // deleted itself.
    const uint32 count = m_refCount.Release();
    if (count == 0)
        delete this;
    return count;
}

// The whole body is a function try block, as in the other entry points that can throw. An
// exception must not cross into the host, so it is turned into a result code.
tresult CVST3Plug::initialize(FUnknown* context)
try {
    if (m_controller)
        m_controller->TakeHostContext(context);
    return kResultOk;
} catch (...) {
    return ReportEntryException("initialize");
}

tresult CVST3Plug::terminate()
try {
    // Pending notifications go out first, while the controller still has the host context that the
    // next step releases.
    FlushNotifications();
    if (m_controller)
        m_controller->ReleaseHostContext();
    return kResultOk;
} catch (...) {
    return ReportEntryException("terminate");
}

// ---- IComponent

tresult CVST3Plug::getControllerClassId(TUID)
{
    return kNotImplemented; // the controller comes from queryInterface
}

tresult CVST3Plug::setIoMode(IoMode)
{
    return kNotImplemented;
}

int32 CVST3Plug::getBusCount(MediaType type, BusDirection dir)
{
    if (type == kAudio) {
        if (dir == kInput)
            return static_cast<int32>(m_inputBuses.size());
        if (dir == kOutput)
            return static_cast<int32>(m_outputBuses.size());
        return 0;
    }
    // One event bus for each direction, with no stored record behind it; getBusInfo makes up its
    // description on request.
    return type == kEvent ? 1 : 0;
}

tresult CVST3Plug::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus)
{
    if (type == kAudio) {
        if (!IsDirection(dir))
            return kResultFalse;
        const auto& records = dir == kInput ? m_inputBuses : m_outputBuses;
        if (index < 0 || static_cast<std::size_t>(index) >= records.size())
            return kResultFalse;
        // The host gets a copy, so later changes to the records reach it only when it asks again.
        bus = records[static_cast<std::size_t>(index)].info;
        return kResultOk;
    }
    if (type == kEvent) {
        bus.mediaType = kEvent;
        bus.direction = dir;
        bus.channelCount = 0;
        SetName(bus, dir == kInput ? "MIDI In" : "MIDI Out");
        bus.busType = kMain;
        bus.flags = BusInfo::kDefaultActive;
    }
    return kResultOk;
}

tresult CVST3Plug::getRoutingInfo(RoutingInfo&, RoutingInfo&)
{
    return kNotImplemented;
}

tresult CVST3Plug::activateBus(MediaType type, BusDirection dir, int32 index, TBool state)
try {
    // Only audio buses have a stored active flag. Requests for event buses are accepted and have
    // no effect.
    if (type != kAudio || !IsDirection(dir))
        return kResultOk;
    auto& records = dir == kInput ? m_inputBuses : m_outputBuses;
    if (index < 0 || static_cast<std::size_t>(index) >= records.size())
        return kResultFalse;
    records[static_cast<std::size_t>(index)].active = state != 0;
    return kResultOk;
} catch (...) {
    return ReportEntryException("activateBus");
}

tresult CVST3Plug::setActive(TBool state)
try {
    // Hosts (de)activate holding locks of theirs, some from their handler's restartComponent.
    const CVST3HostNotifier::CHostCall hostCall(NotifierOf(m_controller));
    m_audioThread.Reset();
    m_active = state != 0;
    if (m_active) {
        Product::RetryAfterShortage(m_internals.GetFilter());
        // Applies what changed while the plug was inactive, such as a new bus arrangement. When
        // nothing changed, it returns without setting the filter up again.
        ApplyProcessSetup();
    } else {
        m_internals.EndBlocks();
    }
    return kResultOk;
} catch (...) {
    return ReportEntryException("setActive");
}

tresult CVST3Plug::getState(IBStream* state)
try {
    FlushNotifications();
    if (!state)
        return kInvalidArgument;
    // The saved chunk is a four-byte length followed by the XML text with its terminating zero.
    // setState reads exactly this layout, so the two must change together.
    Corvel::Serialization::CXmlDataObject document(kStateRootName, Corvel::Serialization::kXmlAttributeMode);
    if (!m_internals.SerializeTo(document))
        return kResultFalse;
    char* printed = nullptr;
    if (!document.PrintToString(printed) || !printed)
        return kResultFalse;
    // Takes ownership of the printed array, so each return below frees it.
    const std::unique_ptr<char[]> text(printed);
    // The terminating zero is counted and written as part of the text.
    const std::size_t length = std::strlen(text.get()) + 1;
    // Both the length field and the stream's size argument are signed 32-bit values. A longer text
    // would turn negative in the cast and could not be read back.
    if (length > static_cast<std::size_t>(std::numeric_limits<int32>::max()))
        return kResultFalse;
    const auto size = static_cast<int32>(length);
    // The length is stored lowest byte first whatever the machine's byte order, so a chunk can
    // move between platforms. A length of 300 gives the bytes 44, 1, 0, 0, since 300 = 1 * 256 +
    // 44.
    unsigned char header[4];
    for (int i = 0; i < 4; ++i)
        header[i] = static_cast<unsigned char>((static_cast<uint32>(size) >> (8 * i)) & 0xFF);
    int32 written = 0;
    if (state->write(header, 4, &written) != kResultOk || written != 4)
        return kResultFalse;
    written = 0;
    const tresult result = state->write(text.get(), size, &written);
    // A stream may report success after taking only part of the data. That would leave a truncated
    // chunk, so it counts as a failure.
    if (result == kResultOk && written != size)
        return kResultFalse;
    return result;
} catch (...) {
    return ReportEntryException("getState");
}

tresult CVST3Plug::setState(IBStream* state)
try {
    // Hosts load presets holding locks of theirs: nothing goes back to the host from here.
    const CVST3HostNotifier::CHostCall hostCall(NotifierOf(m_controller));
    if (!state)
        return kInvalidArgument;
    unsigned char header[4] = {};
    int32 read = 0;
    if (state->read(header, 4, &read) != kResultOk || read != 4)
        return kInvalidArgument;
    // The reverse of the header in getState: 44, 1, 0, 0 gives 44 + 1 * 256 = 300. The value is
    // unsigned so that shifting the top byte cannot run into a sign bit.
    uint32 raw = 0;
    for (int i = 0; i < 4; ++i)
        raw |= static_cast<uint32>(header[i]) << (8 * i);
    // A stored length of 0x80000000 or more becomes negative here and is refused by the next test
    // together with zero.
    const auto size = static_cast<int32>(raw);
    if (size <= 0)
        return kInvalidArgument;
    // Tested before the allocation, because the length comes from the stream and may be anything
    // in a damaged chunk.
    if (size > kMaxStateSize) {
        LogWrapperError("a state chunk larger than 64 MB was refused");
        return kInvalidArgument;
    }
    // The non-throwing form lets a shortage of memory be answered with its own result code instead
    // of through the catch block.
    std::unique_ptr<char[]> text(new (std::nothrow) char[static_cast<std::size_t>(size)]);
    if (!text)
        return kOutOfMemory;
    read = 0;
    if (state->read(text.get(), size, &read) != kResultOk || read != size)
        return kInvalidArgument;
    // Parse needs terminated text, and the last byte read may be something else. In a chunk from
    // getState this byte is already zero; the size is at least 1, so the index is valid.
    text[static_cast<std::size_t>(size) - 1] = '\0';
    Corvel::Serialization::CXmlDataObject document("Root", Corvel::Serialization::kXmlAttributeMode);
    if (!document.Parse(text.get()))
        return kInvalidArgument;
    // Reading a chunk resets whatever it does not name: one written by someone else would wipe
    // every parameter.
    if (!IsOwnState(document)) {
        LogWrapperError("a state chunk that is not this plug-in's was refused");
        return kResultFalse;
    }
    Product::RetryAfterShortage(m_internals.GetFilter());
    // The host restores what it saved: none of it is an edit to tell it of.
    std::optional<CVST3HostNotifier::CHostLoad> hostLoad;
    // The optional lets the guard exist only when there is a controller, yet last to the end of
    // the function. It thus covers both the load and the dropping of queued values.
    if (m_controller)
        hostLoad.emplace(m_controller->GetNotifier());
    // The result is kept instead of returned at once, so the queue is also emptied after a failed
    // load, which may already have changed some parameters.
    const bool loaded = m_internals.DeSerializeFrom(document);
    // The state is final: values queued for the host before it would set parameters back.
    if (m_controller)
        m_controller->GetNotifier().DropQueuedValues();
    return loaded ? kResultOk : kInvalidArgument;
} catch (...) {
    return ReportEntryException("setState");
}

// Decides from the parsed document alone, before anything is applied: the root name, a version
// from 1 up to the one this build writes, and the parameter attribute must all fit. A chunk with a
// higher version is refused, not read in part.
bool CVST3Plug::IsOwnState(const Corvel::Serialization::CXmlDataObject& document) const
{
    const char* root = document.GetElementName();
    if (!root || std::strcmp(root, kStateRootName) != 0)
        return false;
    int version = 0;
    if (!document.ReadInt("version", version) || version < 1 ||
        version > Corvel::Audio::Plugin::CAudioPluginInternalsBase::kStateVersion)
        return false;
    // The attribute is required only when there are parameters it could hold. With 12 input
    // parameters a chunk without it is refused; with none it is accepted.
    return !m_controller || m_controller->GetInputParamCount() == 0 || document.HasAttribute("inputParams");
}

// ---- buses and IO configurations

void CVST3Plug::FillBusInfo(const DSP::IIOConfiguration* config, CVST3BusRecord& record, int index,
                            BusDirection direction) const
{
    // Fills everything except the flags, which belong to FillBusRecords. A null configuration
    // stands for a record that the configuration has no bus for.
    BusInfo& info = record.info;
    info.mediaType = kAudio;
    info.direction = direction;
    info.busType = index == 0 ? kMain : kAux;
    if (!config) {
        info.channelCount = 0;
        SetName(info, "Unused");
        return;
    }
    // A bus the configuration declares is taken as it stands, even with 0 channels. The rules
    // further down apply only to configurations that declare none at this index.
    const int declared = DeclaredBusChannels(*config, index, direction);
    if (declared >= 0) {
        info.channelCount = declared;
        const auto& busses = direction == kInput ? config->GetInputBusses() : config->GetOutputBusses();
        const char* name = busses.GetItem(index)->GetName();
        SetName(info, name ? name : "Main");
        return;
    }
    if (index == 0) {
        int own = direction == kInput ? config->GetInputs().GetCount() : config->GetOutputs().GetCount();
        const int other = direction == kInput ? config->GetOutputs().GetCount() : config->GetInputs().GetCount();
        // A main bus without channels borrows the count of the other side, and 2 when both are
        // empty. With 0 inputs and 6 outputs the main input shows 6 channels; with 0 and 0 both
        // sides show 2.
        if (own == 0)
            own = other == 0 ? 2 : other;
        info.channelCount = own;
    } else {
        info.channelCount = 0;
    }
    SetName(info, "Main");
}

void CVST3Plug::FillBusRecords(const DSP::IIOConfiguration& config, bool resetDefaultActive)
{
    // Inputs must come first: the output pass may copy the channel count of the main input, which
    // has to belong to the new configuration by then.
    for (BusDirection direction : {kInput, kOutput}) {
        auto& records = direction == kInput ? m_inputBuses : m_outputBuses;
        const int busses = std::min(BusCount(config, direction), static_cast<int>(records.size()));
        int b = 0;
        for (; b < busses; ++b) {
            CVST3BusRecord& record = records[static_cast<std::size_t>(b)];
            FillBusInfo(&config, record, b, direction);
            // Only construction asks for this. A later arrangement leaves the flags alone, so the
            // default activation the host was told of stays the same.
            if (resetDefaultActive)
                record.info.flags |= BusInfo::kDefaultActive;
            record.arrangement = Corvel::Audio::VST3Host::GetDefaultSpeakerArrangement(record.info.channelCount);
        }
        // Handles the records beyond the configuration's buses. They stay visible to the host,
        // with 0 channels unless the pass-through case below applies.
        for (; b < static_cast<int>(records.size()); ++b) {
            CVST3BusRecord& record = records[static_cast<std::size_t>(b)];
            FillBusInfo(nullptr, record, b, direction);
            record.info.busType = b == 0 ? kMain : kAux;
            // Unused inputs are off by default while unused outputs stay on.
            if (resetDefaultActive) {
                if (direction == kInput)
                    record.info.flags &= ~static_cast<uint32>(BusInfo::kDefaultActive);
                else
                    record.info.flags |= BusInfo::kDefaultActive;
            }
            // Without outputs the main output passes the main input through.
            if (direction == kOutput && b == 0 && !m_inputBuses.empty())
                record.info.channelCount = m_inputBuses[0].info.channelCount;
            record.arrangement = Corvel::Audio::VST3Host::GetDefaultSpeakerArrangement(record.info.channelCount);
        }
    }
}

// Scores each configuration and drops those smaller than the request. The rest are ranked by extra
// main channels, then by extra buses, then by channel differences on the other buses. For a stereo
// in and out request, mono scores -1 and is dropped, stereo scores 0 and wins, and six channels
// score 4 and lose. An index below 0 means that nothing fits.
CVST3Plug::SIOChoice CVST3Plug::ChooseIOConfiguration(const SpeakerArrangement* inputs, int numIns,
                                                      const SpeakerArrangement* outputs, int numOuts) const
{
    // Counts up to the last bus with channels, so trailing empty ones do not matter: stereo, empty
    // gives 1, but stereo, empty, mono gives 3. A null array gives 0.
    auto requestedBusCount = [](const SpeakerArrangement* arrangements, int count) {
        int last = 0;
        for (int i = 0; arrangements && i < count; ++i)
            if (ChannelsOf(arrangements[i]) > 0)
                last = i + 1;
        return last;
    };
    const int requestedIns = requestedBusCount(inputs, numIns);
    const int requestedOuts = requestedBusCount(outputs, numOuts);
    const int requestedMainIn = inputs && numIns > 0 ? ChannelsOf(inputs[0]) : 0;
    const int requestedMainOut = outputs && numOuts > 0 ? ChannelsOf(outputs[0]) : 0;

    // In each pair the first value is for the inputs and the second for the outputs.
    struct SScore {
        int surplus[2];
        int spare[2];
        int mismatch[2];
    };
    // Better only when no value of the first differing pair is worse.
    auto compare = [](const int (&a)[2], const int (&b)[2]) {
        if (a[0] == b[0] && a[1] == b[1])
            return 0;
        // Mixed pairs are worse whichever way they are compared: {0, 4} against {2, 2} gives -1,
        // and so does the reverse. The configuration found first therefore stays, and the order of
        // the list matters.
        return a[0] <= b[0] && a[1] <= b[1] ? 1 : -1;
    };

    const DSP::IProcessInfo& info = GetProcessInfo();
    SIOChoice choice;
    SScore best{};
    for (int k = 0; k < PIU::GetIOConfigurationsCount(info); ++k) {
        const DSP::IIOConfiguration& config = PIU::GetIOConfiguration(info, k);
        int mainIn = PIU::GetInputBusChannelsCount(config, 0);
        int mainOut = PIU::GetOutputBusChannelsCount(config, 0);
        // The same borrowing as in FillBusInfo, so the score is measured against the channel
        // counts the host is shown.
        if (mainIn == 0 && mainOut == 0)
            mainIn = mainOut = 2;
        else if (mainIn == 0)
            mainIn = mainOut;
        else if (mainOut == 0)
            mainOut = mainIn;
        SScore score{};
        score.surplus[0] = mainIn - requestedMainIn;
        score.surplus[1] = mainOut - requestedMainOut;
        const int configIns = PIU::GetInputBusCount(config);
        const int configOuts = PIU::GetOutputBusCount(config);
        score.spare[0] = configIns - requestedIns;
        score.spare[1] = configOuts - requestedOuts;
        // Starts at 1 because the main bus is already scored by its surplus, and stops at the
        // buses both sides have. A request for a mono second bus where the configuration has
        // stereo adds |2 - 1| = 1.
        for (int b = 1; b < std::min(requestedIns, configIns); ++b)
            score.mismatch[0] += std::abs(PIU::GetInputBusChannelsCount(config, b) - ChannelsOf(inputs[b]));
        for (int b = 1; b < std::min(requestedOuts, configOuts); ++b)
            score.mismatch[1] += std::abs(PIU::GetOutputBusChannelsCount(config, b) - ChannelsOf(outputs[b]));
        if (score.surplus[0] < 0 || score.surplus[1] < 0 || score.spare[0] < 0 || score.spare[1] < 0)
            continue;
        // The first configuration that fits is taken without a comparison, as best holds no real
        // score until then.
        bool better = choice.index < 0;
        if (!better) {
            int order = compare(score.surplus, best.surplus);
            if (order == 0)
                order = compare(score.spare, best.spare);
            if (order == 0)
                order = compare(score.mismatch, best.mismatch);
            better = order > 0;
        }
        if (better) {
            choice.index = k;
            best = score;
        }
    }
    if (choice.index < 0)
        return choice;
    // Extra buses count against an exact match only if the host described every input bus the plug
    // has. With 2 bus records and a request for 1, a configuration with 2 buses has 1 to spare and
    // may still be exact. The outputs follow the same rule.
    if (requestedIns != static_cast<int>(m_inputBuses.size()) && best.spare[0] > 0)
        best.spare[0] = 0;
    if (requestedOuts != static_cast<int>(m_outputBuses.size()) && best.spare[1] > 0)
        best.spare[1] = 0;
    choice.exact = best.surplus[0] == 0 && best.surplus[1] == 0 && best.spare[0] == 0 && best.spare[1] == 0 &&
                   best.mismatch[0] == 0 && best.mismatch[1] == 0;
    return choice;
}

tresult CVST3Plug::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs, int32 numOuts)
try {
    // Hosts reconfigure holding locks of theirs: nothing goes back to the host from here.
    const CVST3HostNotifier::CHostCall hostCall(NotifierOf(m_controller));
    if (numIns < 0 || numOuts < 0 || (numIns > 0 && !inputs) || (numOuts > 0 && !outputs))
        return kInvalidArgument;
    m_setup.ioConfigurationIndex = -1;
    const SIOChoice choice = ChooseIOConfiguration(inputs, numIns, outputs, numOuts);
    if (choice.index < 0)
        return kResultFalse;
    const DSP::IProcessInfo& info = GetProcessInfo();
    // The choice is a position in the list of configurations, while the set-up wants the filter's
    // own index, so it has to be converted.
    m_setup.ioConfigurationIndex = PIU::ToIOConfigurationIndex(info, choice.index);
    FillBusRecords(PIU::GetIOConfiguration(info, choice.index), false);

    tresult result = kResultOk;
    // After an exact match the host's arrangements are adopted as they are. Otherwise one is taken
    // only where its channel count fits, and the other buses keep the default. If mono is asked
    // for and only stereo exists, the record stays at 2 channels, which the host can read through
    // getBusArrangement.
    auto take = [&choice](std::vector<CVST3BusRecord>& records, const SpeakerArrangement* requested, int count) {
        for (int b = 0; b < count && b < static_cast<int>(records.size()); ++b) {
            CVST3BusRecord& record = records[static_cast<std::size_t>(b)];
            const int channels = ChannelsOf(requested[b]);
            if (choice.exact) {
                record.info.channelCount = channels;
                record.arrangement = requested[b];
            } else if (record.info.channelCount == channels) {
                record.arrangement = requested[b];
            }
        }
    };
    take(m_inputBuses, inputs, numIns);
    take(m_outputBuses, outputs, numOuts);
    // The nearest configuration is in place all the same; this result tells the host to ask which
    // arrangement it really got.
    if (!choice.exact)
        result = kResultFalse;
    // Must follow the two take calls, since it counts from the channel numbers they may have
    // changed.
    UpdateConnectedChannels();
    // An inactive plug only keeps the new set-up, and setActive applies it later.
    if (m_active)
        ApplyProcessSetup();
    return result;
} catch (...) {
    return ReportEntryException("setBusArrangements");
}

tresult CVST3Plug::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr)
{
    if (!IsDirection(dir))
        return kResultFalse;
    const auto& records = dir == kInput ? m_inputBuses : m_outputBuses;
    if (index < 0 || static_cast<std::size_t>(index) >= records.size())
        return kResultFalse;
    arr = records[static_cast<std::size_t>(index)].arrangement;
    return kResultOk;
}

void CVST3Plug::UpdateConnectedChannels()
{
    const DSP::IProcessInfo& info = GetProcessInfo();
    const int count = PIU::GetIOConfigurationsCount(info);
    // Turns the stored configuration index back into a list position. It stays at -1 when none
    // matches, and the default configuration is used then.
    int k = -1;
    for (int i = 0; i < count; ++i)
        if (PIU::ToIOConfigurationIndex(info, i) == m_setup.ioConfigurationIndex)
            k = i;
    const DSP::IIOConfiguration& config =
        k >= 0 ? PIU::GetIOConfiguration(info, k) : PIU::GetDefaultIOConfiguration(info);
    // Counts the channels up to the end of the last bus in use. Empty buses before it count in
    // full, because the channels of later buses follow theirs. With configured buses of 2, 2, 1
    // and records of 2, 0, 1 the result is 2 + 2 + 1 = 5; with records of 2, 0, 0 it is 2.
    auto connected = [&config](const std::vector<CVST3BusRecord>& records, BusDirection direction) {
        const int busses = std::min(BusCount(config, direction), static_cast<int>(records.size()));
        int last = 0;
        for (int b = 0; b < busses; ++b)
            if (records[static_cast<std::size_t>(b)].info.channelCount != 0)
                last = b;
        int channels = 0;
        for (int b = 0; b < last; ++b)
            channels += BusChannels(config, b, direction);
        if (last < busses || busses == 0) {
            const int own = records.empty() ? 0 : records[static_cast<std::size_t>(last)].info.channelCount;
            // The last bus may carry fewer channels than the record says, so the smaller number
            // counts.
            channels += std::min(own, BusChannels(config, last, direction));
        }
        return channels;
    };
    m_setup.inputChannelsCount = connected(m_inputBuses, kInput);
    m_setup.outputChannelsCount = connected(m_outputBuses, kOutput);
}

// ---- processing setup

tresult CVST3Plug::canProcessSampleSize(int32 symbolicSampleSize)
{
    return symbolicSampleSize == kSample32 ? kResultOk : kResultFalse;
}

uint32 CVST3Plug::getLatencySamples()
{
    // The result is unsigned, so a latency of -1 would reach the host as more than four billion
    // samples. Negative values are given as 0.
    return static_cast<uint32>(std::max<int32>(m_latency.load(std::memory_order_acquire), 0));
}

uint32 CVST3Plug::getProcessContextRequirements()
{
    return kTransportContextRequirements;
}

uint32 CVST3Plug::getTailSamples()
{
    const int32 tail = m_tail.load(std::memory_order_acquire);
    // A negative tail from the filter means that it never ends, for which the interface has its
    // own constant.
    return tail < 0 ? kInfiniteTail : static_cast<uint32>(tail);
}

tresult CVST3Plug::setupProcessing(ProcessSetup& setup)
try {
    const CVST3HostNotifier::CHostCall hostCall(NotifierOf(m_controller));
    // Buffers are sized from these values before the first block: refuse what no audio device
    // gives, and keep the set-up in place.
    if (setup.maxSamplesPerBlock <= 0 || setup.maxSamplesPerBlock > kMaxBlockSize) {
        LogWrapperError("a processing set-up with an unusable block size was refused");
        return kInvalidArgument;
    }
    // Written as a negated range test so that NaN is refused too: each comparison with it is
    // false. Testing for below or above the limits would let it pass.
    if (!(setup.sampleRate >= kMinSampleRate && setup.sampleRate <= kMaxSampleRate)) {
        LogWrapperError("a processing set-up with an unusable sample rate was refused");
        return kInvalidArgument;
    }
    m_setup.maxBlockSize = setup.maxSamplesPerBlock;
    // Only noted here. ApplyProcessSetup compares it with the rate in force and decides whether
    // the filter has to be set up again.
    m_pendingSampleRate = setup.sampleRate;
    m_audioThread.Reset();
    Product::RetryAfterShortage(m_internals.GetFilter());
    ApplyProcessSetup();
    // The set-up is applied before this answer, so a host asking for 64-bit samples gets
    // kResultFalse although the rate and block size are in place.
    return canProcessSampleSize(setup.symbolicSampleSize);
} catch (...) {
    return ReportEntryException("setupProcessing");
}

tresult CVST3Plug::setProcessing(TBool state)
try {
    const CVST3HostNotifier::CHostCall hostCall(NotifierOf(m_controller));
    if (state)
        m_internals.GetFilter()->Reset();
    else
        m_internals.EndBlocks();
    return kResultOk;
} catch (...) {
    return ReportEntryException("setProcessing");
}

// The one place where a host's set-up reaches the filter. Changes gather in m_setup and
// m_pendingSampleRate, and this compares them with what was last applied. If setupProcessing has
// already applied 48000 Hz and 512 samples, the setActive that follows returns early.
void CVST3Plug::ApplyProcessSetup()
{
    // Compares field by field, so a field added to CProcessSetup must be added here as well, or a
    // change in it alone will not be applied.
    const auto same = [](const Corvel::Audio::Plugin::CProcessSetup& a, const Corvel::Audio::Plugin::CProcessSetup& b) {
        return a.applyDefaultProperties == b.applyDefaultProperties && a.maxBlockSize == b.maxBlockSize &&
               a.variationsCapacity == b.variationsCapacity && a.ioConfigurationIndex == b.ioConfigurationIndex &&
               a.inputChannelsCount == b.inputChannelsCount && a.outputChannelsCount == b.outputChannelsCount;
    };
    // A pending rate of 0 means that the host has not given one yet, and nothing is set up until
    // it does.
    if (m_pendingSampleRate == 0.0 || (m_pendingSampleRate == m_appliedSampleRate && same(m_setup, m_appliedSetup)))
        return;
    m_appliedSampleRate = m_pendingSampleRate;
    m_appliedSetup = m_setup;
    m_setup.applyDefaultProperties = false;
    m_internals.SetupProcessing(m_appliedSampleRate, m_appliedSetup);

    DSP::IFilter* filter = m_internals.GetFilter();
    m_tail = filter->GetTailSize();
    // Unlike the direct store in Construct, this marks a changed latency, so that
    // NotifyLatencyChange tells the host.
    PublishLatency(filter->GetLatency());

    // Read only after SetupProcessing, which may have put another configuration in force. The
    // streams are sized for all its channels, including those of buses the host left empty.
    const DSP::IIOConfiguration& config = GetCurrentIOConfiguration();
    m_inputStreams.Resize(config.GetInputs().GetCount());
    m_outputStreams.Resize(config.GetOutputs().GetCount());
    ReadBusLayout();
}

void CVST3Plug::ReadBusLayout()
{
    const DSP::IIOConfiguration& config = GetCurrentIOConfiguration();
    m_configuredOutputs = config.GetOutputs().GetCount();
    // A negative count would become a huge size in the cast, so it is raised to 0 first.
    m_inputBusChannels.assign(static_cast<std::size_t>(std::max(PIU::GetInputBusCount(config), 0)), 0);
    for (std::size_t b = 0; b < m_inputBusChannels.size(); ++b)
        m_inputBusChannels[b] = PIU::GetInputBusChannelsCount(config, static_cast<int>(b));
    m_outputBusChannels.assign(static_cast<std::size_t>(std::max(PIU::GetOutputBusCount(config), 0)), 0);
    for (std::size_t b = 0; b < m_outputBusChannels.size(); ++b)
        m_outputBusChannels[b] = PIU::GetOutputBusChannelsCount(config, static_cast<int>(b));
}

void CVST3Plug::PublishLatency(int32 latency)
{
    // Called every block: an unchanged latency costs a load, no locked exchange.
    if (m_latency.load(std::memory_order_acquire) != latency &&
        m_latency.exchange(latency, std::memory_order_acq_rel) != latency)
        m_latencyChanged.exchange(1, std::memory_order_acq_rel);
}

// Reads the filter's present values, as both can change without a new set-up. A tail is simply
// stored, while a latency goes through PublishLatency because the host must be told when it
// changes.
void CVST3Plug::UpdateTailAndLatency()
{
    DSP::IFilter* filter = m_internals.GetFilter();
    if (!filter)
        return;
    m_tail = filter->GetTailSize();
    PublishLatency(filter->GetLatency());
}

bool CVST3Plug::NotifyLatencyChange()
{
    int32 expected = 1;
    // Takes the flag and clears it in one step, before notifying. Several changes since the last
    // call give one notification, and a change that arrives during it sets the flag again for the
    // next call. Without a controller the flag is cleared all the same.
    const bool changed = m_latencyChanged.compare_exchange_strong(expected, 0, std::memory_order_acq_rel) && m_controller;
    if (changed)
        m_controller->NotifyLatencyChanged();
    // What the audio thread queued for the host (edits from MIDI controllers) wakes no tick
    // itself: this does, or without one the host's main loop.
    const bool pending = m_controller && m_controller->GetNotifier().WakeIfPending();
    return changed || pending;
}

} // namespace CorvelExt::VST3Plugin
