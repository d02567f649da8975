/*
 * Runs a hosted plug-in's audio processing and carries parameter changes to it from other threads.
 * The constructor reads buses and parameters, SetUp configures and starts the plug-in, and Process
 * cuts each host block into slices no longer than the set-up size. m_state guards the plug-in: 0
 * is free, 1 is a block or a flush, 2 is SetUp, Stop or Detach. Process and FlushParameterChanges
 * never wait for it, whereas the others spin until it is free. Parameter setters do not take it at
 * all; they leave a value and a changed bit, which the next block or flush collects.
 */
#include "audio/pluginhost/vst3/VST3ProcessingCore.h"

#include "audio/dsp/MIDIEvent.h"
#include "audio/pluginhost/vst3/VST3EventConversions.h"
#include "audio/pluginhost/vst3/VST3ProcessContext.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <thread>

namespace Corvel::Audio::VST3Host {

using namespace CorvelExt::VST3Interfaces;

namespace {

// More parameters than this are a broken plug-in, not a big one.
constexpr int32 kMaxParameters = 1 << 20;
// Sets the layout of both bit levels: one bit per parameter in m_changed, and one bit per word of
// m_changed in m_changedWords. A single upper word thus covers 64 * 64 = 4096 parameters.
constexpr int kBitsPerWord = 64;
// Points one parameter may receive in one slice: its own change and what MIDI adds.
constexpr int32 kPointsPerSlice = 8;

// Counts come from the plug-in, so a negative one becomes 0 and a huge one is cut before anything
// is sized by it.
int32 Bounded(int32 count, int32 maximum)
{
    return count < 0 ? 0 : std::min(count, maximum);
}

} // namespace

// Either interface may be null. Without a component or processor there are no buses, and without a
// controller no parameters; the arrays and change lists are still made with at least one element.
CVST3ProcessingCore::CVST3ProcessingCore(IComponent* component, IAudioProcessor* processor,
                                         IEditController* controller)
    : m_component(component), m_processor(processor), m_controller(controller)
{
    if (m_component && m_processor) {
        ReadBuses(kInput, m_inputs, m_inputChannels);
        ReadBuses(kOutput, m_outputs, m_outputChannels);
        m_hasEventInput = m_component->getBusCount(kEvent, kInput) > 0;
    }
    if (controller) {
        const int32 count = Bounded(controller->getParameterCount(), kMaxParameters);
        m_parameterIds.reserve(static_cast<std::size_t>(count));
        for (int32 i = 0; i < count; ++i) {
            ParameterInfo info{};
            // A parameter that cannot be read still takes its place as kNoParamId, so that an
            // index here stays the controller's own index.
            m_parameterIds.push_back(controller->getParameterInfo(i, info) == kResultOk ? info.id : kNoParamId);
        }
    }
    const std::size_t parameters = m_parameterIds.size();
    m_values = std::make_unique<std::atomic<double>[]>(std::max<std::size_t>(parameters, 1));
    for (std::size_t i = 0; i < parameters; ++i) {
        const double value = m_parameterIds[i] == kNoParamId ? 0.0 : controller->getParamNormalized(m_parameterIds[i]);
        // The comparison also fails for NaN, so a stored value is always within 0 to 1.
        m_values[i].store(value >= 0.0 && value <= 1.0 ? value : 0.0, std::memory_order_relaxed);
    }
    // Both counts round up: 130 parameters need (130 + 63) / 64 = 3 words, and 3 words need 1
    // upper word. make_unique value-initialises the arrays, so no change is pending at the start.
    m_changedCount = (parameters + kBitsPerWord - 1) / kBitsPerWord;
    m_changedWordsCount = (m_changedCount + kBitsPerWord - 1) / kBitsPerWord;
    m_changed = std::make_unique<std::atomic<std::uint64_t>[]>(std::max<std::size_t>(m_changedCount, 1));
    m_changedWords = std::make_unique<std::atomic<std::uint64_t>[]>(std::max<std::size_t>(m_changedWordsCount, 1));

    // One queue per parameter, and room for the plug-in's own output changes.
    const int32 queues = static_cast<int32>(std::max<std::size_t>(parameters, 1));
    m_inputChanges = TInterfacePtr<CParameterChanges>::Adopt(CParameterChanges::Create(queues, kPointsPerSlice));
    m_outputChanges = TInterfacePtr<CParameterChanges>::Adopt(CParameterChanges::Create(queues, 64));
    m_inputEvents = TInterfacePtr<CEventList>::Adopt(CEventList::Create(kMaxEvents));
    m_outputEvents = TInterfacePtr<CEventList>::Adopt(CEventList::Create(kMaxEvents));
}

CVST3ProcessingCore::~CVST3ProcessingCore()
{
    Detach();
}

// Bounding the count by kMaxBuses is what lets Process and FlushParameterChanges use fixed arrays
// on the stack. A bus that gives no information stays in the list with 0 channels, so that list
// positions match the plug-in's bus numbers.
void CVST3ProcessingCore::ReadBuses(BusDirection direction, std::vector<SBus>& buses, int& channels)
{
    const int32 count = Bounded(m_component->getBusCount(kAudio, direction), kMaxBuses);
    buses.resize(static_cast<std::size_t>(count));
    channels = 0;
    for (int32 i = 0; i < count; ++i) {
        BusInfo info{};
        SBus& bus = buses[static_cast<std::size_t>(i)];
        bus.channels = m_component->getBusInfo(kAudio, direction, i, info) == kResultOk
                           ? Bounded(info.channelCount, kMaxChannelsPerBus)
                           : 0;
        bus.pointers.assign(static_cast<std::size_t>(bus.channels), nullptr);
        bus.buffers.numChannels = bus.channels;
        // Points into the bus's own pointer list, so it has to be set again whenever that list is
        // reassigned, as ApplyRecord does.
        bus.buffers.channelBuffers32 = bus.pointers.data();
        channels += bus.channels;
    }
}

// Waits until no block or flush is running, then keeps new ones out. It is not recursive: a second
// call before ReleaseHold would spin forever.
void CVST3ProcessingCore::Acquire()
{
    int expected = 0;
    while (!m_state.compare_exchange_weak(expected, 2, std::memory_order_acquire)) {
        // A failed exchange writes the state it found into expected. Without the reset, the next
        // try could turn a running block's 1 into 2 and enter beside it.
        expected = 0;
        std::this_thread::yield(); // a block takes microseconds
    }
}

void CVST3ProcessingCore::ReleaseHold()
{
    // The release pairs with the acquire in Process and FlushParameterChanges, so a block that
    // gets in sees everything changed under the hold.
    m_state.store(0, std::memory_order_release);
}

// Takes the channel counts from the record instead of the plug-in. The number of buses stays as
// ReadBuses found it, and surplus record entries are ignored. A negative maxChannels means no
// limit.
void CVST3ProcessingCore::ApplyRecord(BusDirection direction, const std::vector<SVST3BusEntry>& entries,
                                      int maxChannels, std::vector<SBus>& buses, int& channels)
{
    int before = 0;
    channels = 0;
    for (std::size_t i = 0; i < buses.size(); ++i) {
        SBus& bus = buses[i];
        const SVST3BusEntry entry = i < entries.size() ? entries[i] : SVST3BusEntry{};
        // A bus is active if it starts below the limit, even if it ends above it. With a limit of
        // 2 and two stereo buses, the first starts at 0 and is on, the second starts at 2 and is
        // off. Channels of inactive buses are counted as well, so the numbering of later buses
        // does not shift.
        const bool active = entry.active && (maxChannels < 0 || before < maxChannels);
        m_component->activateBus(kAudio, direction, static_cast<int32>(i), active ? kTBoolTrue : kTBoolFalse);
        bus.channels = std::min<int>(GetChannelCount(entry.arrangement), kMaxChannelsPerBus);
        bus.pointers.assign(static_cast<std::size_t>(bus.channels), nullptr);
        bus.buffers.numChannels = bus.channels;
        bus.buffers.channelBuffers32 = bus.pointers.data();
        before += bus.channels;
        channels += bus.channels;
    }
}

// May be called again while the plug-in runs: it is stopped, reconfigured and started anew under
// the hold. Without a record, every audio bus is activated with the channels read in the
// constructor.
void CVST3ProcessingCore::SetUp(double sampleRate, int maxBlockSize, const SVST3BusRecord* record,
                                int maxInputChannels, int maxOutputChannels)
{
    Acquire();
    if (m_processor && m_component) {
        // VST3 accepts a new processing set-up only while the component is inactive, and
        // processing has to end before deactivation.
        if (m_active) {
            m_processor->setProcessing(kTBoolFalse);
            m_component->setActive(kTBoolFalse);
        }
        m_sampleRate = sampleRate;
        m_blockSize = maxBlockSize > 0 ? maxBlockSize : kDefaultBlockSize;
        ProcessSetup setup{kRealtime, kSample32, m_blockSize, sampleRate};
        m_processor->setupProcessing(setup);
        if (record) {
            // One array holds both directions, inputs first. With 2 input entries the outputs
            // begin at element 2. The pointers are taken only after the last push_back, which
            // might move the array.
            std::vector<SpeakerArrangement> arrangements;
            for (const SVST3BusEntry& entry : record->inputs)
                arrangements.push_back(entry.arrangement);
            for (const SVST3BusEntry& entry : record->outputs)
                arrangements.push_back(entry.arrangement);
            const auto inputCount = static_cast<int32>(record->inputs.size());
            m_processor->setBusArrangements(arrangements.data(), inputCount, arrangements.data() + inputCount,
                                            static_cast<int32>(record->outputs.size()));
            ApplyRecord(kInput, record->inputs, maxInputChannels, m_inputs, m_inputChannels);
            ApplyRecord(kOutput, record->outputs, maxOutputChannels, m_outputs, m_outputChannels);
        } else {
            for (std::size_t i = 0; i < m_inputs.size(); ++i)
                m_component->activateBus(kAudio, kInput, static_cast<int32>(i), kTBoolTrue);
            for (std::size_t i = 0; i < m_outputs.size(); ++i)
                m_component->activateBus(kAudio, kOutput, static_cast<int32>(i), kTBoolTrue);
        }
        if (m_hasEventInput)
            m_component->activateBus(kEvent, kInput, 0, kTBoolTrue);
        if (m_component->getBusCount(kEvent, kOutput) > 0)
            m_component->activateBus(kEvent, kOutput, 0, kTBoolTrue);
        m_midiInput.Build(m_controller, m_hasEventInput);
        const std::size_t channels = static_cast<std::size_t>(std::max(m_inputChannels, m_outputChannels));
        // One stretch of m_blockSize samples per channel: with 512 samples, channel 1 starts at
        // 512. Plug-in outputs that the host has no buffer for are written here. The channel
        // totals must be final by now, so this follows ApplyRecord.
        m_scratch.assign(channels * static_cast<std::size_t>(m_blockSize), 0.0f);
        m_silence.assign(static_cast<std::size_t>(m_blockSize), 0.0f);
        m_context = ProcessContext{};
        m_context.sampleRate = sampleRate;
        // Starting reverses the stop: active first, then processing. Buses, buffers and MIDI
        // mapping are all in place by then.
        m_component->setActive(kTBoolTrue);
        m_processor->setProcessing(kTBoolTrue);
        const uint32 latency = m_processor->getLatencySamples();
        // Capped at 4194304 samples, which also keeps the unsigned value within an int.
        m_latency = static_cast<int>(std::min<uint32>(latency, 1u << 22));
        m_active = true;
        m_setUp = true;
    }
    ReleaseHold();
}

void CVST3ProcessingCore::Stop()
{
    Acquire();
    if (m_active && m_processor && m_component) {
        m_processor->setProcessing(kTBoolFalse);
        m_component->setActive(kTBoolFalse);
    }
    // Cleared even if the plug-in was not running. Later blocks then pass through, and parameter
    // changes stay pending until the next SetUp.
    m_active = false;
    m_setUp = false;
    ReleaseHold();
}

void CVST3ProcessingCore::Detach()
{
    // Stop takes and releases the hold itself, so it has to come before Acquire. A block that
    // slips in between finds m_setUp false and does not touch the plug-in. A second Detach, such
    // as the destructor's after an explicit one, finds null pointers and does nothing more.
    Stop();
    Acquire();
    m_processor = nullptr;
    m_component = nullptr;
    m_controller = nullptr;
    ReleaseHold();
}

ParamID CVST3ProcessingCore::GetParameterId(int index) const
{
    return index >= 0 && index < GetParameterCount() ? m_parameterIds[static_cast<std::size_t>(index)] : kNoParamId;
}

int CVST3ProcessingCore::FindParameterIndex(ParamID id) const
{
    const auto found = std::find(m_parameterIds.begin(), m_parameterIds.end(), id);
    // kNoParamId is refused even when found, since it marks unreadable parameters. If an id occurs
    // twice, the first index is returned.
    return found == m_parameterIds.end() || id == kNoParamId ? -1 : static_cast<int>(found - m_parameterIds.begin());
}

// Takes no hold and never waits, so it can run beside a block. Bad indices, NaN and values outside
// 0 to 1 are dropped without a message.
void CVST3ProcessingCore::SetParameterNormalized(int index, double value)
{
    if (index < 0 || index >= GetParameterCount() || !(value >= 0.0 && value <= 1.0))
        return;
    const auto word = static_cast<std::size_t>(index) / kBitsPerWord;
    m_values[static_cast<std::size_t>(index)].store(value, std::memory_order_relaxed);
    // The parameter's bit first, then its word's: the audio thread reads them the other way round.
    m_changed[word].fetch_or(std::uint64_t(1) << (index % kBitsPerWord), std::memory_order_release);
    // Parameter 130 sets bit 2 of word 2, then bit 2 of upper word 0. In the opposite order the
    // audio thread could clear the upper bit, find the word still empty and miss the change.
    m_changedWords[word / kBitsPerWord].fetch_or(std::uint64_t(1) << (word % kBitsPerWord), std::memory_order_release);
}

double CVST3ProcessingCore::GetParameterNormalized(int index) const
{
    return index >= 0 && index < GetParameterCount() ? m_values[static_cast<std::size_t>(index)].load(std::memory_order_relaxed)
                                                     : 0.0;
}

// Moves pending changes into m_inputChanges, one point at sample 0 for each parameter. Several
// sets since the last call collapse into the latest value. This consumes the bits, so call it only
// while holding m_state and when a process call follows.
bool CVST3ProcessingCore::CollectParameterChanges()
{
    m_inputChanges->Clear();
    bool any = false;
    for (std::size_t top = 0; top < m_changedWordsCount; ++top) {
        // Clearing before reading means that a change arriving meanwhile sets its bits again and
        // is found next time. At worst the same value is sent twice.
        std::uint64_t words = m_changedWords[top].exchange(0, std::memory_order_acquire);
        while (words) {
            const std::size_t word = top * kBitsPerWord + static_cast<std::size_t>(std::countr_zero(words));
            // Drops the lowest set bit, the one just located: from binary 1100, countr_zero gives
            // 2 and 1000 remains.
            words &= words - 1;
            std::uint64_t bits = m_changed[word].exchange(0, std::memory_order_acquire);
            while (bits) {
                const std::size_t index = word * kBitsPerWord + static_cast<std::size_t>(std::countr_zero(bits));
                bits &= bits - 1;
                const ParamID id = m_parameterIds[index];
                if (id == kNoParamId)
                    continue;
                int32 queueIndex = 0;
                int32 pointIndex = 0;
                if (IParamValueQueue* queue = m_inputChanges->addParameterData(id, queueIndex)) {
                    queue->addPoint(0, m_values[index].load(std::memory_order_relaxed), pointIndex);
                    any = true;
                }
            }
        }
    }
    return any;
}

// Copies input to output when the plug-in cannot run. Outputs beyond the inputs repeat the last
// one, so mono reaches both sides of a stereo output. With no input they are silenced, and a
// buffer shared by input and output is left as it is.
void CVST3ProcessingCore::PassThrough(const float* const* inputs, int inputCount, float* const* outputs,
                                      int outputCount, int frames) const
{
    for (int c = 0; c < outputCount; ++c) {
        if (!outputs || !outputs[c])
            continue;
        const float* source = inputCount > 0 && inputs ? inputs[std::min(c, inputCount - 1)] : nullptr;
        if (source && source != outputs[c])
            std::memcpy(outputs[c], source, sizeof(float) * static_cast<std::size_t>(frames));
        else if (!source)
            std::memset(outputs[c], 0, sizeof(float) * static_cast<std::size_t>(frames));
    }
}

void CVST3ProcessingCore::SendMIDIOutput(MIDI::IMIDITarget& target, int offset)
{
    const int32 count = m_outputEvents->getEventCount();
    for (int32 i = 0; i < count; ++i) {
        Event event{};
        MIDI::CMIDIEvent midi;
        if (m_outputEvents->getEvent(i, event) == kResultOk && ConvertVST3EventToMIDIEvent(event, midi)) {
            // Event offsets count from the start of the slice: an event at 10 in a slice starting
            // at 512 is stamped 522. Negative offsets count as 0.
            midi.SetTimeStamp(static_cast<double>(offset) + std::max<int32>(event.sampleOffset, 0));
            target.SendEvent(midi);
        }
    }
}

// Delivers pending changes without a host block. Returns false when the plug-in is held, not set
// up, or nothing is pending; in the first two cases the changes remain for later.
bool CVST3ProcessingCore::FlushParameterChanges()
{
    int expected = 0;
    if (!m_state.compare_exchange_strong(expected, 1, std::memory_order_acquire))
        return false;
    bool flushed = false;
    // The order matters: collecting clears the changed bits, so it comes last, once it is certain
    // that the plug-in can be called.
    if (m_setUp && m_processor && CollectParameterChanges()) {
        // A short block of silence rather than a call of 0 samples: some plug-ins (DPF's among
        // them) take parameter changes only with audio, and one that never gets a block (outside
        // the audio path, or a host that stopped) would store its old values with its state.
        const int frames = std::min(m_blockSize, kFlushFrames);
        AudioBusBuffers inputArray[kMaxBuses];
        AudioBusBuffers outputArray[kMaxBuses];
        for (std::size_t b = 0; b < m_inputs.size(); ++b) {
            SBus& bus = m_inputs[b];
            for (float*& pointer : bus.pointers)
                pointer = m_silence.data();
            bus.buffers.silenceFlags = 0;
            inputArray[b] = bus.buffers;
        }
        int channel = 0;
        for (std::size_t b = 0; b < m_outputs.size(); ++b) {
            SBus& bus = m_outputs[b];
            for (float*& pointer : bus.pointers)
                pointer = m_scratch.data() + static_cast<std::size_t>(channel++) * static_cast<std::size_t>(m_blockSize);
            bus.buffers.silenceFlags = 0;
            outputArray[b] = bus.buffers;
        }
        // A context of its own leaves m_context alone, so a flush does not shift the time that
        // playing blocks see.
        ProcessContext context{};
        FillVST3IdleProcessContext(context, m_sampleRate);
        m_inputEvents->Clear();
        ProcessData data{};
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = frames;
        data.numInputs = static_cast<int32>(m_inputs.size());
        data.numOutputs = static_cast<int32>(m_outputs.size());
        data.inputs = inputArray;
        data.outputs = outputArray;
        data.inputParameterChanges = m_inputChanges.Get();
        // Some plug-ins insist on somewhere to write their own changes, even in such a call.
        data.outputParameterChanges = m_outputChanges.Get();
        data.inputEvents = m_inputEvents.Get();
        data.processContext = &context;
        m_processor->process(data);
        m_outputChanges->Clear();
        m_flushed.fetch_add(1, std::memory_order_relaxed);
        flushed = true;
    }
    m_state.store(0, std::memory_order_release);
    return flushed;
}

// The frames may be only part of the host's block; events then tells where they lie in it. Output
// is produced on every path, also when the plug-in cannot be called.
void CVST3ProcessingCore::Process(const float* const* inputs, int inputCount, float* const* outputs,
                                  int outputCount, int frames, const SVST3BlockEvents* events)
{
    if (frames <= 0)
        return;
    // Tries once and never waits, since a set-up can take far longer than an audio block may.
    int expected = 0;
    if (!m_state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
        // The set-up holds the plug-in: the block is not lost, it passes unprocessed.
        m_passedThrough.fetch_add(1, std::memory_order_relaxed);
        PassThrough(inputs, inputCount, outputs, outputCount, frames);
        return;
    }
    if (!m_setUp || !m_processor) {
        m_passedThrough.fetch_add(1, std::memory_order_relaxed);
        PassThrough(inputs, inputCount, outputs, outputCount, frames);
        m_state.store(0, std::memory_order_release);
        return;
    }

    const int blockOffset = events ? std::max(events->offset, 0) : 0;
    // Without a given length, the block is taken to end with these frames: offset 64 and 128
    // frames make 192.
    const int blockLength = events && events->blockLength > 0 ? events->blockLength : blockOffset + frames;
    const MIDI::IConstMIDIEvents* midiInput = events ? events->midiInput : nullptr;
    MIDI::IMIDITarget* midiOutput = events ? events->midiOutput : nullptr;
    if (events && events->transport) {
        FillVST3ProcessContext(m_context, events->transport, m_sampleRate);
        // The transport describes the start of the host's block, so the context is moved on to
        // where these frames begin.
        AdvanceVST3ProcessContext(m_context, blockOffset);
    }

    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numInputs = static_cast<int32>(m_inputs.size());
    data.numOutputs = static_cast<int32>(m_outputs.size());
    // The buses' buffer records sit apart in their SBus; the plug-in wants them in one array.
    AudioBusBuffers inputArray[kMaxBuses];
    AudioBusBuffers outputArray[kMaxBuses];
    data.inputs = inputArray;
    data.outputs = outputArray;
    data.inputParameterChanges = CollectParameterChanges() ? m_inputChanges.Get() : nullptr;
    data.outputParameterChanges = m_outputChanges.Get();
    data.inputEvents = m_inputEvents.Get();
    data.outputEvents = m_outputEvents.Get();
    data.processContext = &m_context;

    // With 1000 frames and a set-up size of 512, the slices are 512 at offset 0 and 488 at offset
    // 512.
    for (int offset = 0; offset < frames; offset += m_blockSize) {
        const int length = std::min(m_blockSize, frames - offset);
        // Runs on across the buses, as the host's channels are one flat list: with two stereo
        // buses, the second bus reads channels 2 and 3. Inputs the host does not supply read
        // silence.
        int channel = 0;
        for (std::size_t b = 0; b < m_inputs.size(); ++b) {
            SBus& bus = m_inputs[b];
            for (int c = 0; c < bus.channels; ++c, ++channel) {
                const float* source = nullptr;
                if (inputs && channel < inputCount)
                    source = inputs[channel];
                else if (inputs && inputCount == 1)
                    source = inputs[0]; // a mono input feeds every channel
                bus.pointers[static_cast<std::size_t>(c)] =
                    source ? const_cast<float*>(source + offset) : m_silence.data();
            }
            bus.buffers.silenceFlags = 0;
            // Copied after the pointers are filled in; the copy refers to the bus's own pointer
            // list, so that list must stay untouched until process returns.
            inputArray[b] = bus.buffers;
        }
        channel = 0;
        for (std::size_t b = 0; b < m_outputs.size(); ++b) {
            SBus& bus = m_outputs[b];
            for (int c = 0; c < bus.channels; ++c, ++channel) {
                // Counts through the buses like the inputs. A channel without a host buffer still
                // gets a valid place to write, in scratch memory that nobody reads.
                float* target = outputs && channel < outputCount ? outputs[channel] : nullptr;
                bus.pointers[static_cast<std::size_t>(c)] =
                    target ? target + offset
                           : m_scratch.data() + static_cast<std::size_t>(channel) * static_cast<std::size_t>(m_blockSize);
            }
            bus.buffers.silenceFlags = 0;
            outputArray[b] = bus.buffers;
        }
        if (midiInput) {
            // If the list is not attached, it may still hold the first slice's points, which would
            // be sent again. If it is attached, it carries this block's collected changes, and the
            // MIDI ones are added to them.
            if (!data.inputParameterChanges)
                m_inputChanges->Clear();
            if (m_midiInput.AddSlice(*midiInput, blockOffset + offset, length, blockLength, *m_inputEvents.Get(),
                                     *m_inputChanges.Get()))
                data.inputParameterChanges = m_inputChanges.Get();
        }
        data.numSamples = length;
        m_processor->process(data);
        // Later slices carry no changes of their own; the plug-in's output changes are not kept.
        data.inputParameterChanges = nullptr;
        m_inputEvents->Clear();
        if (midiOutput)
            SendMIDIOutput(*midiOutput, blockOffset + offset);
        m_outputEvents->Clear();
        m_outputChanges->Clear();
        // Moves the context to the start of the next slice. Without a transport only the sample
        // counters run on, and they continue from one block to the next.
        if (events && events->transport)
            AdvanceVST3ProcessContext(m_context, length);
        else {
            m_context.projectTimeSamples += length;
            m_context.continousTimeSamples += length;
        }
    }
    // Host outputs beyond the plug-in's channels were not written by any slice and would otherwise
    // keep old samples.
    for (int c = m_outputChannels; c < outputCount; ++c) {
        if (outputs && outputs[c])
            std::memset(outputs[c], 0, sizeof(float) * static_cast<std::size_t>(frames));
    }
    m_state.store(0, std::memory_order_release);
}

} // namespace Corvel::Audio::VST3Host
