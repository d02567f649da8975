/*
 * Runs a VST2 effect as an audio processor: blocks are cut into slices, with MIDI, time
 * information and channel buffers converted for each. One atomic state decides who may use the
 * effect. The audio thread tries once and passes its input through if refused, while set-up
 * threads wait for their turn. Set-up allocates the buffers that the block code then uses without
 * allocating. During a block the processing thread's id is published, so that calls the plug-in
 * makes from inside it can be told from calls on other threads. A plug-in without its own bypass
 * is bypassed here, through delay lines as long as its latency.
 */
#include "audio/pluginhost/vst2/VST2AudioProcessor.h"

#include "platform/threads/Clock.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace Corvel::Audio::VSTHost {

using namespace CorvelExt::VST2Interface;

namespace {

// Process moves kFree to kInBlock, AcquireForSetUp moves it to kHeldBySetUp, and both go back to
// kFree. Nothing leaves kDetached.
enum EProcessorState { kFree = 0, kInBlock = 1, kHeldBySetUp = 2, kDetached = 3 };

// Bounds the loop over a count that the plug-in supplies.
constexpr int kVST2MaxEventsFromPlugin = 1 << 16;

// The effect's own counts may be negative or huge; everything sized by channel goes through this.
int ChannelCount(int32 count)
{
    return std::clamp<int32>(count, 0, CVST2AudioProcessor::kMaxChannels);
}

// A pin's label, read up to its buffer's end even without a terminator; empty when the plug-in
// does not answer.
std::string PinLabel(AEffect* effect, int32 opcode, int index)
{
    VstPinProperties pin{};
    if (effect->dispatcher(effect, opcode, index, 0, &pin, 0.0f) == 0)
        return {};
    return std::string(pin.label, strnlen(pin.label, sizeof(pin.label)));
}

template <class TInfo>
std::vector<TInfo> PinInfos(AEffect* effect, int32 count, int32 opcode, const char* fallback)
{
    std::vector<TInfo> infos;
    for (int i = 0; i < ChannelCount(count); ++i) {
        // Unnamed pins all get the same fallback text, without a number.
        const std::string label = PinLabel(effect, opcode, i);
        infos.emplace_back(label.empty() ? fallback : label.c_str());
    }
    return infos;
}

// The bytes of a speaker arrangement of count channels: the record with its eight speakers, and
// one more speaker record for every channel beyond them.
std::vector<std::uint64_t> MakeSpeakerArrangement(int count)
{
    // Two channels still take room for eight speakers, ten channels take room for ten.
    const std::size_t bytes = offsetof(VstSpeakerArrangement, speakers) +
                              sizeof(VstSpeakerProperties) * static_cast<std::size_t>(std::max(count, 8));
    // Whole 64-bit words keep the record aligned; adding 7 rounds up, so 900 bytes need 113 words,
    // which is 904 bytes.
    std::vector<std::uint64_t> storage((bytes + 7) / 8, 0);
    auto* arrangement = reinterpret_cast<VstSpeakerArrangement*>(storage.data());
    arrangement->type = count == 0   ? kSpeakerArrEmpty
                        : count == 1 ? kSpeakerArrMono
                        : count == 2 ? kSpeakerArrStereo
                                     : kSpeakerArrUserDefined;
    arrangement->numChannels = count;
    // Reached by byte offset, so that indexing may run past the eight speakers the record
    // declares.
    auto* speakers = reinterpret_cast<VstSpeakerProperties*>(reinterpret_cast<char*>(storage.data()) +
                                                             offsetof(VstSpeakerArrangement, speakers));
    for (int i = 0; i < count; ++i)
        speakers[i].type = kSpeakerUndefined;
    return storage;
}

// The frame-rate index of our transport as the interface numbers its rates.
int32 SmpteFrameRate(int index)
{
    static constexpr int32 kRates[] = {0, 0, 1, 2, 4, 3, 5, 10, 11, 12, 13};
    // An index outside the table gives 0, the same as index 0; index 5, for example, gives 3.
    return index >= 0 && index < static_cast<int>(std::size(kRates)) ? kRates[index] : 0;
}

int32 ToInt32(double value)
{
    // Converting a double that does not fit an int32 is undefined, so NaN and infinities become 0
    // and the rest saturates: 3e9 gives 2147483647.
    if (!std::isfinite(value))
        return 0;
    return static_cast<int32>(std::clamp(value, -2147483648.0, 2147483647.0));
}

double FiniteOrZero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

// length samples of a stream from offset on, into destination: silence where the stream has no
// samples or ends; a stride of 0 repeats its one value.
void CopyFromStream(const DSP::IAudioStream* stream, int offset, int length, float* destination)
{
    const float* samples = stream ? stream->GetSamples() : nullptr;
    const int stride = stream ? stream->GetStride() : 0;
    const int available = stream ? stream->GetLength() : 0;
    if (!samples || stride < 0) {
        std::fill(destination, destination + length, 0.0f);
        return;
    }
    // With offset 256, length 128 and a stream of 300 samples, 44 samples are copied and the other
    // 84 are zero.
    for (int i = 0; i < length; ++i) {
        const int index = offset + i;
        destination[i] = index < available ? samples[static_cast<std::ptrdiff_t>(index) * stride] : 0.0f;
    }
}

// Whether the plug-in may work in the stream's own buffer: its samples must be adjacent and reach
// up to end, the frame after the slice's last.
bool IsDirectStream(const DSP::IAudioStream* stream, const float* samples, int end)
{
    return stream && samples && stream->GetStride() == 1 && stream->GetLength() >= end;
}

// Goes by the array's byte offset, so more pointers can be reached than the record declares.
VstEvent** EventPointers(VstEvents* block)
{
    return reinterpret_cast<VstEvent**>(reinterpret_cast<char*>(block) + offsetof(VstEvents, events));
}

VstEvent* const* EventPointers(const VstEvents* block)
{
    return reinterpret_cast<VstEvent* const*>(reinterpret_cast<const char*>(block) + offsetof(VstEvents, events));
}

} // namespace

float CVST2AudioProcessor::SDelayLine::Push(float input, int delay)
{
    const std::size_t size = samples.size();
    // A line without storage, as made for zero latency, hands its input straight back.
    if (size <= 1)
        return input;
    samples[position] = input;
    // The delay must lie between 0 and size - 1; callers clamp it to the capacity, which is size -
    // 1. With size 4, position 1 and delay 2 this reads slot 3, written two pushes earlier. Since
    // the input is stored first, a delay of 0 returns it.
    const float output = samples[(position + size - static_cast<std::size_t>(delay)) % size];
    position = (position + 1) % size;
    return output;
}

// m_processInfo takes the sizes and data of both pin vectors, so the class must declare those
// ahead of it, and m_ioConfiguration after it.
CVST2AudioProcessor::CVST2AudioProcessor(AEffect* effect, audioMasterCallback hostCallback)
    : m_parameters(effect, hostCallback), m_effect(effect),
      m_inputPins(PinInfos<DSP::CInputInfo>(effect, effect->numInputs, effGetInputProperties, "In")),
      m_outputPins(PinInfos<DSP::COutputInfo>(effect, effect->numOutputs, effGetOutputProperties, "Out")),
      m_processInfo(static_cast<int>(m_inputPins.size()), static_cast<int>(m_outputPins.size()), m_inputPins.data(),
                    m_outputPins.data()),
      m_ioConfiguration(static_cast<const DSP::IIOConfiguration*>(&m_processInfo)), m_midiQueue(kMaxEvents)
{
    char bypass[] = "bypass";
    // Answers other than 1, negative ones included, count as no bypass of its own, and the host
    // then does it with delay lines.
    m_pluginBypass = effect->dispatcher(effect, effCanDo, 0, 0, bypass, 0.0f) == 1;

    // One block serves each slice: the header is followed by kMaxEvents pointers, set here once to
    // the matching records. m_eventRecords must therefore not be resized later, or the pointers
    // would dangle.
    m_eventBlockStorage.assign((offsetof(VstEvents, events) + sizeof(VstEvent*) * kMaxEvents + 7) / 8, 0);
    m_eventBlock = reinterpret_cast<VstEvents*>(m_eventBlockStorage.data());
    m_eventRecords.assign(kMaxEvents, VstMidiEvent{});
    VstEvent** pointers = EventPointers(m_eventBlock);
    for (int i = 0; i < kMaxEvents; ++i)
        pointers[i] = reinterpret_cast<VstEvent*>(&m_eventRecords[static_cast<std::size_t>(i)]);

    AllocateChannels();
}

CVST2AudioProcessor::~CVST2AudioProcessor() = default;

// --- set-up, on threads other than the audio thread ---

bool CVST2AudioProcessor::AcquireForSetUp()
{
    // Waits out a running block or another set-up. It is not recursive: a thread that already
    // holds the state, or is inside a block, would spin here for good. That is why the methods
    // ending in Held exist, for callers that have it already.
    for (;;) {
        int expected = kFree;
        // The weak exchange may fail although the state was free; the loop simply tries again.
        if (m_state.compare_exchange_weak(expected, kHeldBySetUp, std::memory_order_acquire))
            return true;
        if (expected == kDetached)
            return false;
        // A block is running: it ends within one block's time.
        std::this_thread::yield();
    }
}

// Call after a successful AcquireForSetUp only. The release order shows the next holder all that
// was written under the hold.
void CVST2AudioProcessor::ReleaseSetUp()
{
    m_state.store(kFree, std::memory_order_release);
}

void CVST2AudioProcessor::Detach()
{
    // Once this returns no block is running, and the state is not given back: later blocks pass
    // through, and Init, StartProcessing and StopProcessing return early. A second call finds
    // kDetached and does nothing.
    if (AcquireForSetUp())
        m_state.store(kDetached, std::memory_order_release);
}

void CVST2AudioProcessor::AllocateChannels()
{
    // These counts are kept as the size of the buffers; Process compares them with the effect's
    // current ones before each block.
    m_inputCount = ChannelCount(m_effect->numInputs);
    m_outputCount = ChannelCount(m_effect->numOutputs);
    const auto slice = static_cast<std::size_t>(m_sliceLength);
    m_inputPointers.assign(static_cast<std::size_t>(m_inputCount), nullptr);
    m_outputPointers.assign(static_cast<std::size_t>(m_outputCount), nullptr);
    m_inputScratch.assign(static_cast<std::size_t>(m_inputCount), std::vector<float>(slice, 0.0f));
    m_outputScratch.assign(static_cast<std::size_t>(m_outputCount), std::vector<float>(slice, 0.0f));
    m_outputCopyBack.assign(static_cast<std::size_t>(m_outputCount), false);
    m_delayCapacity = std::clamp(GetLatency(), 0, kMaxLatency);
    // Inputs and outputs both index the lines, hence the larger count.
    m_delayLines.assign(static_cast<std::size_t>(std::max(m_inputCount, m_outputCount)), SDelayLine{});
    // One slot more than the longest delay, as Push stores before it reads: a latency of 480 needs
    // 481.
    for (SDelayLine& line : m_delayLines)
        line.samples.assign(m_delayCapacity > 0 ? static_cast<std::size_t>(m_delayCapacity) + 1 : 0, 0.0f);
}

void CVST2AudioProcessor::Init(double sampleRate, const DSP::FilterInitSettings& settings)
{
    if (!AcquireForSetUp())
        return;
    // The plug-in is switched off while its rate, block size and speakers change, and on again
    // once they are set.
    StopProcessingHeld();

    // The plug-in hears the rate as a float and the callback answers it as an integer.
    const double rate = std::isfinite(sampleRate) && sampleRate > 0 && sampleRate <= kMaxSampleRate ? sampleRate : 44100.0;
    m_sampleRate.store(rate, std::memory_order_release);
    m_effect->dispatcher(m_effect, effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));

    const int blockSize = settings.maxBlockSize;
    // Zero records that no usable size was given; GetMaxBlockSize turns it into the default.
    m_maxBlockSize.store(blockSize < 1 ? 0 : blockSize, std::memory_order_release);
    m_effect->dispatcher(m_effect, effSetBlockSize, 0, blockSize < 1 ? kDefaultBlockSize : blockSize, nullptr, 0.0f);
    // The plug-in is told the full block size, but longer blocks reach it in slices of at most
    // kMaxSliceLength, which bounds the scratch buffers.
    m_sliceLength = blockSize < 1 ? kDefaultBlockSize : std::min(blockSize, kMaxSliceLength);

    const int inputs = ChannelCount(m_effect->numInputs);
    const int outputs = ChannelCount(m_effect->numOutputs);
    // A negative setting means all channels: for a plug-in with 6 inputs, -1 gives 6, 2 gives 2
    // and 8 gives 6.
    const int usedInputs = settings.inputChannelsCount < 0 ? inputs : std::min(inputs, settings.inputChannelsCount);
    const int usedOutputs =
        settings.outputChannelsCount < 0 ? outputs : std::min(outputs, settings.outputChannelsCount);
    // Both records must live until the dispatcher returns, as it gets their addresses, the input
    // one as an integer.
    std::vector<std::uint64_t> inputArrangement = MakeSpeakerArrangement(usedInputs);
    std::vector<std::uint64_t> outputArrangement = MakeSpeakerArrangement(usedOutputs);
    const intptr accepted = m_effect->dispatcher(m_effect, effSetSpeakerArrangement, 0,
                                                 reinterpret_cast<intptr>(inputArrangement.data()),
                                                 outputArrangement.data(), 0.0f);
    // A refused arrangement leaves the plug-in's full set of pins as the configuration.
    if (accepted != 0)
        m_ioConfiguration = DSP::CIOConfiguration(usedInputs, usedOutputs, nullptr, m_inputPins.data(),
                                                  m_outputPins.data());
    else
        m_ioConfiguration = DSP::CIOConfiguration(static_cast<const DSP::IIOConfiguration*>(&m_processInfo));

    StartProcessingHeld();
    // Comes after the switch-on, so the channel counts and latency are those of the configured
    // plug-in.
    AllocateChannels();
    ReleaseSetUp();
}

// The caller holds the set-up state, which also guards m_processing. The flag keeps the plug-in
// from being switched on twice in a row.
void CVST2AudioProcessor::StartProcessingHeld()
{
    if (m_processing)
        return;
    m_processing = true;
    m_effect->dispatcher(m_effect, effMainsChanged, 0, 1, nullptr, 0.0f);
}

void CVST2AudioProcessor::StopProcessingHeld()
{
    if (!m_processing)
        return;
    m_processing = false;
    m_effect->dispatcher(m_effect, effMainsChanged, 0, 0, nullptr, 0.0f);
}

void CVST2AudioProcessor::StartProcessing()
{
    if (!AcquireForSetUp())
        return;
    StartProcessingHeld();
    ReleaseSetUp();
}

void CVST2AudioProcessor::StopProcessing()
{
    if (!AcquireForSetUp())
        return;
    StopProcessingHeld();
    ReleaseSetUp();
}

// --- answers ---

int CVST2AudioProcessor::GetTailSize() const
{
    // VST2 answers 0 when it has nothing to say about the tail and 1 when there is none; here
    // these become -1 and 0. Other answers are kept, within the range of int.
    const intptr answer = m_effect->dispatcher(m_effect, effGetTailSize, 0, 0, nullptr, 0.0f);
    if (answer == 0)
        return -1;
    if (answer == 1)
        return 0;
    return static_cast<int>(std::clamp<intptr>(answer, -1, 0x7fffffff));
}

int CVST2AudioProcessor::GetLatency() const
{
    // Returned as the plug-in left it, possibly negative or larger than the delay lines, so the
    // users here clamp it.
    return std::atomic_ref<int32>(m_effect->initialDelay).load(std::memory_order_relaxed);
}

void CVST2AudioProcessor::SetBypass(bool bypassed)
{
    // Its own bypass is told on each call, changed or not.
    if (m_pluginBypass && m_state.load(std::memory_order_acquire) != kDetached)
        m_effect->dispatcher(m_effect, effSetBypass, 0, bypassed ? 1 : 0, nullptr, 0.0f);
    // The exchange returns the former value, so setting the same state twice notifies once.
    if (m_bypassed.exchange(bypassed, std::memory_order_acq_rel) != bypassed)
        m_bypassChanged.Notify();
}

Core::IEventProvider* CVST2AudioProcessor::GetBypassChangedEventProvider()
{
    // Null tells the caller that the plug-in handles bypass itself and that there is no host-side
    // event to follow.
    return m_pluginBypass ? nullptr : &m_bypassChanged;
}

void CVST2AudioProcessor::SetParameter(int index, double value)
{
    // NaN is turned away here because clamp would let it through; infinities end up as 0 or 1.
    if (index < 0 || index >= m_parameters.GetCount() || !m_effect->setParameter || std::isnan(value))
        return;
    m_effect->setParameter(m_effect, index, static_cast<float>(std::clamp(value, 0.0, 1.0)));
}

int CVST2AudioProcessor::GetMaxBlockSize() const
{
    const int blockSize = m_maxBlockSize.load(std::memory_order_acquire);
    return blockSize > 0 ? blockSize : kDefaultBlockSize;
}

int CVST2AudioProcessor::GetSampleRateForPlugin() const
{
    // Goes through float to match what Init sent: 47999.9999 becomes 48000 that way, where a
    // direct cast would give 47999.
    return static_cast<int>(static_cast<float>(m_sampleRate.load(std::memory_order_acquire)));
}

VstTimeInfo* CVST2AudioProcessor::GetTimeInfo()
{
    // The first request turns on the filling in ProcessSlice; until then no slice spends time on
    // it. Asked outside a block, the record is returned as it stands and is filled with the next
    // slice.
    const bool wanted = m_timeInfoWanted.exchange(true, std::memory_order_acq_rel);
    // Asked for the first time inside a block: the block's time, not an empty record.
    if (!wanted && m_processingThread.load(std::memory_order_acquire) == std::this_thread::get_id())
        FillTimeInfo(m_blockTransport, m_sliceOffset);
    return &m_timeInfo;
}

bool CVST2AudioProcessor::ReceiveEvents(const VstEvents* events)
{
    if (!events || events->numEvents < 1)
        return false;
    const bool inBlock = m_processingThread.load(std::memory_order_acquire) == std::this_thread::get_id();
    // Inside a block events go straight to its MIDI output. From another thread, or without an
    // output, they are queued, and ProcessHeld hands them on at the start of a later block that
    // has one.
    MIDI::IMIDITarget* target = inBlock ? m_midiOutput : nullptr;
    const int count = std::min<int32>(events->numEvents, kVST2MaxEventsFromPlugin);
    VstEvent* const* pointers = EventPointers(events);
    bool allTaken = true;
    for (int i = 0; i < count; ++i) {
        const VstEvent* event = pointers[i];
        // Other event types are skipped and do not make the answer false.
        if (!event || event->type != kVstMidiType)
            continue;
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        unsigned char data[4];
        std::memcpy(data, midi->midiData, 4);
        if (target) {
            // The send stands left of the && so that one refused event does not keep the following
            // ones from being sent.
            MIDI::CMIDIEvent record;
            std::memcpy(record.GetData(), data, 4);
            record.SetSize(3);
            record.SetTimeStamp(midi->deltaFrames);
            allTaken = target->SendEvent(record) && allTaken;
        } else {
            allTaken = m_midiQueue.TryPush(data, midi->deltaFrames) && allTaken;
        }
    }
    return allTaken;
}

// --- the audio thread ---

void CVST2AudioProcessor::Process(const DSP::FilterProcessData& data)
{
    if (data.samplesCount <= 0)
        return;
    int expected = kFree;
    // One attempt, no waiting: the audio thread must not block on a set-up. The strong form does
    // not fail by chance, which would bypass a block for no reason.
    if (!m_state.compare_exchange_strong(expected, kInBlock, std::memory_order_acquire)) {
        PassThrough(data);
        m_passedThrough.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Channels the plug-in added since the set-up have no buffers yet: the next Init makes them.
    if (m_effect->numInputs > m_inputCount || m_effect->numOutputs > m_outputCount) {
        PassThrough(data);
        m_passedThrough.fetch_add(1, std::memory_order_relaxed);
    } else {
        ProcessHeld(data);
    }
    m_state.store(kFree, std::memory_order_release);
}

void CVST2AudioProcessor::ProcessHeld(const DSP::FilterProcessData& data)
{
    const std::thread::id self = std::this_thread::get_id();
    // Set before the plug-in can call back: GetTimeInfo and ReceiveEvents compare it with their
    // own thread.
    m_processingThread.store(self, std::memory_order_release);
    m_parameters.SetProcessingThread(self);
    m_midiOutput = data.midiOutput;
    // Queued events go out before the plug-in adds this block's, so they keep their place ahead of
    // them.
    if (m_midiOutput && !m_midiQueue.IsEmpty())
        m_midiQueue.DrainTo(*m_midiOutput);

    if (IsBypassed() && !m_pluginBypass) {
        ProcessBypassed(data);
    } else {
        // Feeding goes on while the plug-in is active, so that bypass starts with the latest input
        // already in the lines and not with a gap. It has to precede the slices, whose outputs may
        // overwrite the input buffers.
        if (!m_pluginBypass)
            FeedDelayLines(data);
        // The limit of kMaxEvents holds for the block, not for each slice.
        m_eventsInBlock = 0;
        // A block of 1000 samples with slices of 512 runs as 512 and then 488.
        for (int offset = 0; offset < data.samplesCount; offset += m_sliceLength) {
            const int length = std::min(m_sliceLength, data.samplesCount - offset);
            ProcessSlice(data, offset, length);
        }
        // Outputs the plug-in does not have are silent.
        const int streams = data.outputs ? data.outputs->GetCount() : 0;
        for (int k = m_outputCount; k < streams; ++k)
            if (DSP::IAudioStream* stream = data.outputs->GetItem(k))
                stream->SetSilent(true);
    }

    // These point into the caller's block data and must not be used after it; clearing the thread
    // id sends later events to the queue.
    m_midiOutput = nullptr;
    m_blockTransport = nullptr;
    m_parameters.SetProcessingThread(std::thread::id());
    m_processingThread.store(std::thread::id(), std::memory_order_release);
}

void CVST2AudioProcessor::ProcessSlice(const DSP::FilterProcessData& data, int offset, int length)
{
    // Set before the first call into the plug-in, since GetTimeInfo may be called from within it
    // and reads both.
    m_blockTransport = data.transport;
    m_sliceOffset = offset;
    if (m_timeInfoWanted.load(std::memory_order_acquire))
        FillTimeInfo(data.transport, offset);
    SendMidiInput(data, offset, length, offset + length >= data.samplesCount);

    const int end = offset + length;
    const int inputStreams = data.inputs ? data.inputs->GetCount() : 0;
    for (int j = 0; j < m_inputCount; ++j) {
        const auto index = static_cast<std::size_t>(j);
        const DSP::IAudioStream* stream = nullptr;
        if (j < inputStreams)
            stream = data.inputs->GetItem(j);
        else if (inputStreams == 1)
            stream = data.inputs->GetItem(0); // a mono input feeds every input
        const float* samples = stream ? stream->GetSamples() : nullptr;
        // A mono stream shared by further inputs is copied for each of them, so those do not get
        // the same buffer as the first.
        if (j < inputStreams && IsDirectStream(stream, samples, end)) {
            // The interface takes non-const pointers even for inputs.
            m_inputPointers[index] = const_cast<float*>(samples) + offset;
        } else {
            CopyFromStream(stream, offset, length, m_inputScratch[index].data());
            m_inputPointers[index] = m_inputScratch[index].data();
        }
    }

    const int outputStreams = data.outputs ? data.outputs->GetCount() : 0;
    for (int k = 0; k < m_outputCount; ++k) {
        const auto index = static_cast<std::size_t>(k);
        DSP::IAudioStream* stream = k < outputStreams ? data.outputs->GetItem(k) : nullptr;
        float* samples = stream ? stream->GetSamples() : nullptr;
        bool direct = IsDirectStream(stream, samples, end);
        // Plug-ins may not expect an output to share its buffer with an input.
        for (int j = 0; direct && j < m_inputCount; ++j)
            direct = m_inputPointers[static_cast<std::size_t>(j)] != samples + offset;
        m_outputPointers[index] = direct ? samples + offset : m_outputScratch[index].data();
        // An output without a stream or samples still gets a scratch buffer, because the plug-in
        // writes to all its channels; the result is then dropped.
        m_outputCopyBack[index] = !direct && samples && stream->GetStride() >= 1;
    }

    if (m_effect->processReplacing) {
        // Preferred when present, as it overwrites its outputs and needs no clearing.
        m_effect->processReplacing(m_effect, m_inputPointers.data(), m_outputPointers.data(), length);
    } else if (m_effect->process) {
        // The old accumulating call adds to what the outputs hold.
        for (float* output : m_outputPointers)
            std::fill(output, output + length, 0.0f);
        m_effect->process(m_effect, m_inputPointers.data(), m_outputPointers.data(), length);
    }

    for (int k = 0; k < m_outputCount; ++k) {
        const auto index = static_cast<std::size_t>(k);
        if (!m_outputCopyBack[index])
            continue;
        DSP::IAudioStream* stream = data.outputs->GetItem(k);
        float* samples = stream->GetSamples();
        const int stride = stream->GetStride();
        // A stream shorter than the slice takes what fits: with offset 512, end 1000 and a length
        // of 600, 88 samples are written.
        const int available = std::min(stream->GetLength(), end);
        const float* source = m_outputScratch[index].data();
        for (int i = offset; i < available; ++i)
            samples[static_cast<std::ptrdiff_t>(i) * stride] = source[i - offset];
    }
}

void CVST2AudioProcessor::SendMidiInput(const DSP::FilterProcessData& data, int offset, int length, bool lastSlice)
{
    if (!data.midiInput)
        return;
    const int count = data.midiInput->GetCount();
    int recorded = 0;
    // All events are scanned for each slice, so their order in the list does not decide which
    // slice gets them.
    for (int i = 0; i < count && m_eventsInBlock < kMaxEvents; ++i) {
        const MIDI::IConstMIDIEvent* event = data.midiInput->GetItem(i);
        if (!event)
            continue;
        const double stamp = event->GetTimeStamp();
        // Stamps outside the block belong to its first or last frame.
        const int frame = std::isfinite(stamp) ? static_cast<int>(std::clamp(stamp, 0.0, data.samplesCount - 1.0)) : 0;
        if (frame < offset || (frame >= offset + length && !lastSlice))
            continue;
        VstMidiEvent& record = m_eventRecords[static_cast<std::size_t>(recorded)];
        // The record was used by earlier slices; clearing it leaves zeros behind a message shorter
        // than four bytes.
        record = VstMidiEvent{};
        record.type = kVstMidiType;
        record.byteSize = sizeof(VstMidiEvent);
        // The plug-in counts from the start of the slice: frame 700 in a slice starting at 512 is
        // sent as 188.
        record.deltaFrames = frame - offset;
        const int size = std::clamp(event->GetSize(), 0, 4);
        const unsigned char* bytes = event->GetData();
        for (int b = 0; bytes && b < size; ++b)
            record.midiData[b] = static_cast<char>(bytes[b]);
        ++recorded;
        ++m_eventsInBlock;
    }
    // Set even when nothing was recorded, so the block does not keep the count of an earlier
    // slice.
    m_eventBlock->numEvents = recorded;
    if (recorded > 0)
        m_effect->dispatcher(m_effect, effProcessEvents, 0, 0, m_eventBlock, 0.0f);
}

void CVST2AudioProcessor::FillTimeInfo(const DSP::ITransportInfo* transport, int offset)
{
    VstTimeInfo& info = m_timeInfo;
    // Cleared first, so that no flag or loop position survives from the slice before.
    info = VstTimeInfo{};
    info.sampleRate = m_sampleRate.load(std::memory_order_relaxed);
    if (transport) {
        info.tempo = FiniteOrZero(transport->GetBPM());
        info.samplePos = static_cast<double>(transport->GetPositionInSamples()) + offset;
        // The transport gives the block's start, so positions are moved on by the slice's offset.
        // At 120 BPM and 48000 Hz an offset of 512 samples adds about 0.0213 quarter notes.
        const double quartersPerSample = info.tempo / 60.0 / info.sampleRate;
        info.ppqPos = FiniteOrZero(transport->GetPositionInQuarterNotes()) + offset * quartersPerSample;
        info.barStartPos = FiniteOrZero(transport->GetCurrentMeasureDownBeat());
        info.timeSigNumerator = transport->GetTimeSigTop();
        info.timeSigDenominator = transport->GetTimeSigBottom();
        int bits = 0;
        if (transport->IsPlaying())
            bits |= kVstTransportPlaying;
        if (transport->IsRecording())
            bits |= kVstTransportRecording;
        info.flags |= bits;
        // Compared with the last fill that had a transport, so a start or stop is flagged in one
        // fill and not in the following ones.
        if (bits != m_lastTransportBits)
            info.flags |= kVstTransportChanged;
        m_lastTransportBits = bits;
        if (transport->IsLooping()) {
            info.cycleStartPos = FiniteOrZero(transport->GetLoopStart());
            info.cycleEndPos = FiniteOrZero(transport->GetLoopEnd());
            info.flags |= kVstTransportCycleActive | kVstCyclePosValid;
        }
        // An offset of 2.5 is sent as 200; a result that is not finite becomes 0.
        info.smpteOffset = ToInt32(transport->GetSMPTEOffset() * 80.0);
        const int rate = transport->GetSMPTEFrameRate();
        info.smpteFrameRate = SmpteFrameRate(rate);
        if (rate != 0)
            info.flags |= kVstSmpteValid;
    }
    info.nanoSeconds = Platform::GetMonotonicMilliseconds() * 1.0e6;
    info.flags |= kVstNanosValid;
    if (info.tempo == 0.0) {
        info.tempo = 100.0;
        info.flags &= ~kVstTempoValid;
    } else {
        info.flags |= kVstTempoValid;
    }
    // The position and bar flags are set in both cases. A signature with a zero in it is replaced
    // by 4/4, which keeps plug-ins from dividing by zero, and is not marked valid.
    if (info.timeSigNumerator != 0 && info.timeSigDenominator != 0) {
        info.flags |= kVstPpqPosValid | kVstBarsValid | kVstTimeSigValid;
    } else {
        info.flags &= ~kVstTimeSigValid;
        info.flags |= kVstPpqPosValid | kVstBarsValid;
        info.timeSigNumerator = 4;
        info.timeSigDenominator = 4;
    }
}

// --- bypass without the plug-in ---

void CVST2AudioProcessor::FeedDelayLines(const DSP::FilterProcessData& data)
{
    if (m_delayCapacity <= 0 || !data.inputs)
        return;
    // The latency may have grown since the lines were allocated; beyond the capacity Push would
    // read the wrong slot.
    const int delay = std::clamp(GetLatency(), 0, m_delayCapacity);
    const int streams = std::min(data.inputs->GetCount(), static_cast<int>(m_delayLines.size()));
    for (int c = 0; c < streams; ++c) {
        const DSP::IAudioStream* stream = data.inputs->GetItem(c);
        const float* samples = stream ? stream->GetSamples() : nullptr;
        const int stride = stream ? stream->GetStride() : 0;
        const int available = stream ? stream->GetLength() : 0;
        SDelayLine& line = m_delayLines[static_cast<std::size_t>(c)];
        // The results are dropped, as this is about filling the lines. Missing samples go in as
        // silence, so each line moves on by the full block and stays in time.
        for (int i = 0; i < data.samplesCount; ++i)
            line.Push(samples && i < available ? samples[static_cast<std::ptrdiff_t>(i) * stride] : 0.0f, delay);
    }
}

void CVST2AudioProcessor::ProcessBypassed(const DSP::FilterProcessData& data)
{
    if (!data.outputs)
        return;
    const int delay = std::clamp(GetLatency(), 0, m_delayCapacity);
    const int inputStreams = data.inputs ? data.inputs->GetCount() : 0;
    const int outputStreams = data.outputs->GetCount();
    const int lines = static_cast<int>(m_delayLines.size());
    for (int k = 0; k < outputStreams; ++k) {
        DSP::IAudioStream* output = data.outputs->GetItem(k);
        if (!output)
            continue;
        const bool hasInput = k < inputStreams && k < lines;
        // With no inputs at all the loop below goes on with silence, which lets what is still in
        // the line play out. An output that merely lacks its own input is silenced.
        if (!hasInput && (inputStreams > 0 || k >= lines)) {
            output->SetSilent(true);
            continue;
        }
        const DSP::IAudioStream* input = hasInput ? data.inputs->GetItem(k) : nullptr;
        const float* in = input ? input->GetSamples() : nullptr;
        const int inStride = input ? input->GetStride() : 0;
        const int inLength = input ? input->GetLength() : 0;
        float* out = output->GetSamples();
        const int outStride = output->GetStride();
        if (!out || outStride < 1)
            continue;
        const int length = std::min(output->GetLength(), data.samplesCount);
        SDelayLine& line = m_delayLines[static_cast<std::size_t>(k)];
        // Read every input sample before writing: the output may be the input itself.
        for (int i = 0; i < length; ++i) {
            const float x = in && i < inLength ? in[static_cast<std::ptrdiff_t>(i) * inStride] : 0.0f;
            // With a latency of 64, output sample i is input sample i - 64, as late as the
            // plug-in's own sound would be.
            out[static_cast<std::ptrdiff_t>(i) * outStride] = delay > 0 ? line.Push(x, delay) : x;
        }
    }
}

// Runs while another thread may hold the state, so it must touch neither the effect nor the delay
// lines or scratch buffers. The copy is therefore not delayed, and a mono input is not spread over
// further outputs.
void CVST2AudioProcessor::PassThrough(const DSP::FilterProcessData& data) const
{
    if (!data.outputs)
        return;
    const int inputStreams = data.inputs ? data.inputs->GetCount() : 0;
    const int outputStreams = data.outputs->GetCount();
    for (int k = 0; k < outputStreams; ++k) {
        DSP::IAudioStream* output = data.outputs->GetItem(k);
        if (!output)
            continue;
        const DSP::IAudioStream* input = k < inputStreams ? data.inputs->GetItem(k) : nullptr;
        const float* in = input ? input->GetSamples() : nullptr;
        if (!in) {
            output->SetSilent(true);
            continue;
        }
        float* out = output->GetSamples();
        const int outStride = output->GetStride();
        // An output that is its own input already holds the right samples.
        if (!out || outStride < 1 || out == in)
            continue;
        // The shortest of the three lengths keeps both buffers within bounds.
        const int length = std::min({output->GetLength(), input->GetLength(), data.samplesCount});
        const int inStride = input->GetStride();
        for (int i = 0; i < length; ++i)
            out[static_cast<std::ptrdiff_t>(i) * outStride] = in[static_cast<std::ptrdiff_t>(i) * inStride];
    }
}

} // namespace Corvel::Audio::VSTHost
