/*
 * Turns pending parameter values and a sorted note schedule into the blocks a plug-in processes.
 * Start settles format, buses and lists and switches the processor on; Render then fills one
 * reused set of buffers and lists for each block, and Stop switches off only what Start got
 * switched on. m_position runs on from one Render call to the next, and the transport, the event
 * offsets and the error text are all taken from it. The plug-in instance is borrowed, so it must
 * stay initialized until Stop or the destructor has run.
 */
#include "vst3host/ProcessorDriver.h"

#include "support/WaitBound.h"

#include <algorithm>
#include <cmath>

namespace Corvel::Tools::VST3Host {

using namespace CorvelExt::VST3Interfaces;

namespace {

constexpr int kMaxBlockSize = 1 << 16;
// Silence flags are one 64-bit mask with a bit for each channel, so a bus cannot be wider than 64
// here without breaking the shift in Render.
constexpr int32 kMaxBusChannels = 64;
constexpr int32 kMaxOutputChanges = 1024;
constexpr int32 kPointsPerQueue = 64;
constexpr int32 kMaxOutputEvents = 4096;

// A plug-in may have redirected channel pointers in the previous block.
void RestorePointers(std::vector<CProcessorDriver::SBusBuffers>& buffers, std::vector<AudioBusBuffers>& audio)
{
    // The plug-in sees both the pointer array and channelBuffers32 and can change either, so both
    // are rebuilt from the owned samples. Needs one audio entry for each buffers entry, which
    // AllocateBuses ensures.
    for (std::size_t bus = 0; bus < buffers.size(); ++bus) {
        auto& owned = buffers[bus];
        for (std::size_t c = 0; c < owned.channels.size(); ++c)
            owned.pointers[c] = owned.channels[c].data();
        audio[bus].channelBuffers32 = owned.pointers.empty() ? nullptr : owned.pointers.data();
    }
}

} // namespace

CProcessorDriver::~CProcessorDriver()
{
    Stop();
}

void CProcessorDriver::AllocateBuses(BusDirection direction, std::vector<SBusBuffers>& buffers,
                                     std::vector<AudioBusBuffers>& audio)
{
    IComponent* component = m_plugin.GetComponent();
    // A negative count becomes 0 and a count above 256 is cut, the same limit the bus activation
    // in Start uses.
    const int32 count = std::clamp(component->getBusCount(kAudio, direction), 0, 256);
    buffers.assign(static_cast<std::size_t>(count), SBusBuffers());
    audio.assign(static_cast<std::size_t>(count), AudioBusBuffers{});
    for (int32 index = 0; index < count; ++index) {
        BusInfo info{};
        int32 channels = 0;
        // A bus whose description fails keeps its place with 0 channels, so that the later buses
        // still stand at the plug-in's own indices.
        if (component->getBusInfo(kAudio, direction, index, info) == kResultOk)
            channels = std::clamp(info.channelCount, 0, kMaxBusChannels);
        SBusBuffers& bus = buffers[static_cast<std::size_t>(index)];
        // Each channel holds one full block. The pointers taken below stay good because the
        // vectors are not resized until the next Start.
        bus.channels.assign(static_cast<std::size_t>(channels),
                            std::vector<float>(static_cast<std::size_t>(m_settings.blockSize), 0.0f));
        for (auto& channel : bus.channels)
            bus.pointers.push_back(channel.data());
        AudioBusBuffers& buffer = audio[static_cast<std::size_t>(index)];
        buffer.numChannels = channels;
        buffer.silenceFlags = 0;
        buffer.channelBuffers32 = bus.pointers.empty() ? nullptr : bus.pointers.data();
    }
}

bool CProcessorDriver::Start(const SProcessSettings& settings, std::string& error)
{
    // The set-up may only be changed while the plug-in is inactive, so a running one is stopped
    // even when the new settings are then refused.
    Stop();
    IComponent* component = m_plugin.GetComponent();
    IAudioProcessor* processor = m_plugin.GetProcessor();
    if (!component || !processor) {
        error = "the plug-in is no audio processor";
        return false;
    }
    // The negated comparison refuses NaN as well, which a test for a rate of 0 or less would let
    // through.
    if (settings.blockSize < 1 || settings.blockSize > kMaxBlockSize || !(settings.sampleRate > 0)) {
        error = "unusable block size or sample rate";
        return false;
    }
    if (!(settings.tempo > 0 && std::isfinite(settings.tempo)) || settings.timeSigNumerator < 1 ||
        settings.timeSigDenominator < 1) {
        error = "unusable tempo or time signature";
        return false;
    }
    // Kept only once checked; AllocateBuses and Render read the block size, rate and tempo from
    // here.
    m_settings = settings;

    tresult result = processor->canProcessSampleSize(kSample32);
    if (result != kResultOk) {
        error = "the plug-in cannot process 32-bit samples: " + ResultText(result);
        return false;
    }
    ProcessSetup setup{settings.processMode, kSample32, settings.blockSize, settings.sampleRate};
    result = processor->setupProcessing(setup);
    if (result != kResultOk) {
        error = "the plug-in refused the processing set-up: " + ResultText(result);
        return false;
    }
    // Each call of the set-up may load the plug-in's script again (a change of the channels, say):
    // each load has the whole bound.
    CorvelTools::CWaitBound::Progressed();

    // Main buses on; auxiliary ones keep their default.
    for (MediaType type : {kAudio, kEvent}) {
        for (BusDirection direction : {kInput, kOutput}) {
            const int32 count = component->getBusCount(type, direction);
            for (int32 index = 0; index < count && index < 256; ++index) {
                BusInfo info{};
                if (component->getBusInfo(type, direction, index, info) == kResultOk && info.busType == kMain)
                    component->activateBus(type, direction, index, kTBoolTrue);
            }
        }
    }

    // Allocated after the set-up calls, with the counts the plug-in reports by then, and before
    // activation, so Render needs no new audio memory.
    AllocateBuses(kInput, m_inputBuffers, m_inputs);
    AllocateBuses(kOutput, m_outputBuffers, m_outputs);
    const int32 parameterCount = m_plugin.GetController() ? m_plugin.GetController()->getParameterCount() : 0;
    // Room for at least 64 and at most 1024 parameters: 10 parameters give 64, 300 give 300, and
    // 5000 give 1024.
    const int32 changeCapacity = std::clamp(parameterCount, 64, kMaxOutputChanges);
    m_inputChanges = TInterfacePtr<CParameterChanges>::Adopt(CParameterChanges::Create(changeCapacity, kPointsPerQueue));
    m_outputChanges = TInterfacePtr<CParameterChanges>::Adopt(CParameterChanges::Create(changeCapacity, kPointsPerQueue));
    // A list made by SetNotes before Start is kept, because it is sized for its schedule: 20 notes
    // make 40 events, which a new list of 16 was not made for.
    if (!m_inputEvents)
        m_inputEvents = TInterfacePtr<CEventList>::Adopt(CEventList::Create(16));
    m_outputEvents = TInterfacePtr<CEventList>::Adopt(CEventList::Create(kMaxOutputEvents));

    result = component->setActive(kTBoolTrue);
    if (result != kResultOk) {
        error = "the plug-in failed to activate: " + ResultText(result);
        return false;
    }
    // Set before setProcessing is tried, so that Stop deactivates the plug-in again when that call
    // fails.
    m_active = true;
    CorvelTools::CWaitBound::Progressed();
    // Some processors answer "not implemented" here and process all the same.
    result = processor->setProcessing(kTBoolTrue);
    if (result != kResultOk && result != kNotImplemented) {
        error = "the plug-in failed to start processing: " + ResultText(result);
        Stop();
        return false;
    }
    m_started = true;
    // Time starts again at 0 and so does the schedule, which is kept: notes given before Start are
    // played. Pending parameter values stay too and go out with the first block.
    m_position = 0;
    m_nextEvent = 0;
    return true;
}

void CProcessorDriver::Stop()
{
    // Each flag guards its own call, so a second Stop does nothing and a half-finished Start is
    // undone only as far as it came.
    if (m_started)
        m_plugin.GetProcessor()->setProcessing(kTBoolFalse);
    m_started = false;
    if (m_active)
        m_plugin.GetComponent()->setActive(kTBoolFalse);
    m_active = false;
}

int CProcessorDriver::GetMainInputChannels() const
{
    // Bus 0 counts as the main one. The buses are known only from Start on; before it the answer
    // is 0.
    return m_inputs.empty() ? 0 : m_inputs[0].numChannels;
}

int CProcessorDriver::GetMainOutputChannels() const
{
    return m_outputs.empty() ? 0 : m_outputs[0].numChannels;
}

void CProcessorDriver::SetParameters(const std::vector<SParameterValue>& values)
{
    // Added to what is still waiting, so several calls before one block all take part. The
    // processor gets the values with the next block of Render, the controller in the loop below.
    m_pendingParameters.insert(m_pendingParameters.end(), values.begin(), values.end());
    if (IEditController* controller = m_plugin.GetController()) {
        for (const SParameterValue& value : values)
            controller->setParamNormalized(value.id, value.normalized);
    }
}

void CProcessorDriver::SetNotes(const std::vector<SNote>& notes)
{
    m_schedule.clear();
    int32 noteId = 0;
    for (const SNote& note : notes) {
        SScheduledEvent on{};
        on.time = note.start;
        on.event.type = Event::kNoteOnEvent;
        on.event.noteOn.channel = static_cast<int16>(note.channel);
        on.event.noteOn.pitch = static_cast<int16>(note.pitch);
        on.event.noteOn.velocity = note.velocity;
        on.event.noteOn.length = static_cast<int32>(std::min<std::int64_t>(note.length, 0x7FFFFFFF));
        // On and off share an id, so that overlapping notes of the same key can be told apart.
        on.event.noteOn.noteId = noteId;
        SScheduledEvent off{};
        off.time = note.start + note.length;
        off.event.type = Event::kNoteOffEvent;
        off.event.noteOff.channel = static_cast<int16>(note.channel);
        off.event.noteOff.pitch = static_cast<int16>(note.pitch);
        off.event.noteOff.velocity = 0.0f;
        off.event.noteOff.noteId = noteId;
        ++noteId;
        m_schedule.push_back(on);
        m_schedule.push_back(off);
    }
    // A note ending where another of the same key starts must end first.
    std::stable_sort(m_schedule.begin(), m_schedule.end(), [](const SScheduledEvent& a, const SScheduledEvent& b) {
        // Example: notes of one key at 0 and at 100, each 100 long, give on at 0, off at 100, on
        // at 100, off at 200. The other order at 100 could let the first note's end cut the
        // second.
        if (a.time != b.time)
            return a.time < b.time;
        return a.event.type == Event::kNoteOffEvent && b.event.type != Event::kNoteOffEvent;
    });
    m_nextEvent = 0;
    // Room for every event in one block.
    m_inputEvents = TInterfacePtr<CEventList>::Adopt(CEventList::Create(std::max(static_cast<int32>(m_schedule.size()), 16)));
}

void CProcessorDriver::FillEvents(std::int64_t blockStart, int frames)
{
    m_inputEvents->Clear();
    // The block's end is exclusive: with 512 frames from 0, an event at 511 belongs to this block
    // and one at 512 opens the next with offset 0.
    while (m_nextEvent < m_schedule.size() && m_schedule[m_nextEvent].time < blockStart + frames) {
        SScheduledEvent& scheduled = m_schedule[m_nextEvent++];
        // SetNotes sets m_nextEvent back to 0, so notes given after some blocks may lie in the
        // past; they are passed over, not played late.
        if (scheduled.time < blockStart)
            continue; // before the rendering started
        scheduled.event.sampleOffset = static_cast<int32>(scheduled.time - blockStart);
        scheduled.event.ppqPosition = QuarterNotesAt(scheduled.time);
        m_inputEvents->addEvent(scheduled.event);
    }
}

double CProcessorDriver::QuarterNotesAt(std::int64_t sample) const
{
    // Samples to seconds to beats: 44100 samples at 44100 Hz and tempo 120 are 1 s, which is 2
    // quarter notes.
    return static_cast<double>(sample) / m_settings.sampleRate * m_settings.tempo / 60.0;
}

bool CProcessorDriver::Render(std::int64_t frames, IAudioSource* source, IAudioSink* sink, std::string& error,
                              const std::function<void()>& afterBlock)
{
    if (!m_started) {
        error = "processing has not started";
        return false;
    }
    IAudioProcessor* processor = m_plugin.GetProcessor();
    ProcessContext context{};
    ProcessData data{};
    data.processMode = m_settings.processMode;
    data.symbolicSampleSize = kSample32;
    data.numInputs = static_cast<int32>(m_inputs.size());
    data.numOutputs = static_cast<int32>(m_outputs.size());
    // These pointers are taken once for the whole call. Start and SetNotes replace the objects
    // behind them, so afterBlock must call neither.
    data.inputs = m_inputs.empty() ? nullptr : m_inputs.data();
    data.outputs = m_outputs.empty() ? nullptr : m_outputs.data();
    data.inputParameterChanges = m_inputChanges.Get();
    data.outputParameterChanges = m_outputChanges.Get();
    data.inputEvents = m_inputEvents.Get();
    data.outputEvents = m_outputEvents.Get();
    data.processContext = &context;

    for (std::int64_t done = 0; done < frames;) {
        // The last block may be shorter: 1000 frames in blocks of 512 are 512 and then 488.
        const int count = static_cast<int>(std::min<std::int64_t>(m_settings.blockSize, frames - done));

        RestorePointers(m_inputBuffers, m_inputs);
        RestorePointers(m_outputBuffers, m_outputs);
        for (std::size_t bus = 0; bus < m_inputs.size(); ++bus) {
            AudioBusBuffers& buffers = m_inputs[bus];
            // Only the first input bus hears the source; further buses, and all of them without a
            // source, get zeros.
            const bool fromSource = bus == 0 && source && buffers.numChannels > 0;
            if (fromSource)
                source->Read(buffers.channelBuffers32, buffers.numChannels, count);
            else
                for (int32 c = 0; c < buffers.numChannels; ++c)
                    std::fill(buffers.channelBuffers32[c], buffers.channelBuffers32[c] + count, 0.0f);
            // One bit for each silent channel: 2 channels shift by 62 and leave 3, 64 channels
            // shift by 0 and leave all bits. A bus without channels is kept out, since a shift by
            // 64 is undefined.
            buffers.silenceFlags = fromSource || buffers.numChannels == 0 ? 0 : (~uint64(0) >> (64 - buffers.numChannels));
        }
        for (AudioBusBuffers& buffers : m_outputs) {
            // Cleared first, so a channel the plug-in leaves untouched is written as silence and
            // not as the previous block.
            buffers.silenceFlags = 0;
            for (int32 c = 0; c < buffers.numChannels; ++c)
                std::fill(buffers.channelBuffers32[c], buffers.channelBuffers32[c] + count, 0.0f);
        }

        m_inputChanges->Clear();
        for (const SParameterValue& value : m_pendingParameters) {
            int32 index = 0;
            if (IParamValueQueue* queue = m_inputChanges->addParameterData(value.id, index))
                queue->addPoint(0, value.normalized, index);
        }
        // Each value is sent once; the following blocks carry none unless SetParameters is called
        // again.
        m_pendingParameters.clear();
        m_outputChanges->Clear();
        FillEvents(m_position, count);
        m_outputEvents->Clear();

        context.state = (m_settings.playing ? ProcessContext::kPlaying : 0) | ProcessContext::kTempoValid |
                        ProcessContext::kTimeSigValid | ProcessContext::kContTimeValid |
                        ProcessContext::kProjectTimeMusicValid | ProcessContext::kBarPositionValid;
        context.sampleRate = m_settings.sampleRate;
        // The system's time runs on while the song's stands.
        const std::int64_t songPosition = m_settings.playing ? m_position : 0;
        context.projectTimeSamples = songPosition;
        context.continousTimeSamples = m_position;
        context.tempo = m_settings.tempo;
        context.projectTimeMusic = QuarterNotesAt(songPosition);
        // The first bar starts at 0 and the signature never changes: bars are whole multiples.
        const double bar = m_settings.timeSigNumerator * 4.0 / m_settings.timeSigDenominator;
        // In 6/8 a bar is 6 * 4 / 8 = 3 quarter notes, so at position 7.5 the current bar began at
        // floor(2.5) * 3 = 6.
        context.barPositionMusic = std::floor(context.projectTimeMusic / bar) * bar;
        context.timeSigNumerator = m_settings.timeSigNumerator;
        context.timeSigDenominator = m_settings.timeSigDenominator;

        data.numSamples = count;
        const tresult result = processor->process(data);
        if (result != kResultOk) {
            // m_position has not moved yet, so it names the first sample of the block that failed.
            error = "the plug-in failed to process the block at sample " + std::to_string(m_position) + ": " +
                    ResultText(result);
            return false;
        }
        if (sink && !m_outputs.empty() && !sink->Write(m_outputs[0].channelBuffers32, m_outputs[0].numChannels, count)) {
            error = "cannot write the rendered audio";
            return false;
        }
        done += count;
        m_position += count;
        if (afterBlock)
            afterBlock();
    }
    return true;
}

} // namespace Corvel::Tools::VST3Host
