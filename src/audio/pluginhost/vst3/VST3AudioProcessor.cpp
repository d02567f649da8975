/*
 * Presents a hosted VST3 plug-in as a framework processor. Init picks a bus record, sets up the
 * core and sizes the buffers; Process then cuts each block into chunks, turns the framework's
 * streams into plain channel pointers and hands them to the core. Set-up, start, stop, detach,
 * blocks and timer flushes all take m_guard before they use the core's processing state, so one at
 * a time is inside it. Set-up calls wait for the guard, while blocks and flushes try once.
 * m_initialised opens the way to the core at the end of Init, and Detach closes it again.
 */
#include "audio/pluginhost/vst3/VST3AudioProcessor.h"

#include "audio/dsp/AudioStream.h"
#include "audio/dsp/ProcessInfoUtils.h"

#include <algorithm>
#include <thread>

namespace Corvel::Audio::VST3Host {

using namespace CorvelExt::VST3Interfaces;

CVST3AudioProcessor::CVST3AudioProcessor(IComponent* component, CorvelExt::VST3Interfaces::IAudioProcessor* processor,
                                         IEditController* controller)
    : m_component(component), m_processor(processor), m_controller(controller)
{
    // Build tries layouts on the plug-in itself, so it comes before the core and the timer exist.
    m_buses.Build(m_component.Get(), m_processor.Get());
    m_core = std::make_unique<CVST3ProcessingCore>(m_component.Get(), m_processor.Get(), m_controller.Get());
    // Keeps a raw pointer to the core. m_params is declared after m_core, so it is destroyed
    // first.
    m_params = std::make_unique<CVST3HostParamsAdapter>(m_controller.Get(), m_core.get());
    m_bypassIndex = m_params->FindParameterWithFlag(ParameterInfo::kIsBypass);
    if (m_bypassIndex >= 0) {
        UpdateBypassFromParameter();
        if (CVST3HostParamAdapter* bypass = m_params->GetAdapter(m_bypassIndex))
            bypass->GetValueChangedEventProvider().AddListener(m_bypassListener);
    }
    // Comes last because ticks arrive on another thread. Until Init sets m_initialised they return
    // at once.
    if (System::CMessageLoopThread* loop = m_loop.Acquire()) {
        loop->AddTimer(kFlushPeriodMs, &m_flushCommand);
        m_timerAdded = true;
    }
}

CVST3AudioProcessor::~CVST3AudioProcessor()
{
    // Does its timer part once only: after an earlier Detach, m_timerAdded is already false.
    // m_params outlives Detach, so the listener can still be removed below.
    Detach();
    if (CVST3HostParamAdapter* bypass = m_params->GetAdapter(m_bypassIndex))
        bypass->GetValueChangedEventProvider().RemoveListener(&m_bypassListener);
    m_loop.Release();
}

void CVST3AudioProcessor::Detach()
{
    if (m_timerAdded) {
        // Waits for a running tick: none comes after this.
        if (System::CMessageLoopThread* loop = m_loop.GetAcquired())
            loop->RemoveTimer(&m_flushCommand, false);
        m_timerAdded = false;
    }
    // Waits out a block that is already running. With m_initialised cleared under the guard, later
    // blocks take the pass-through branch before they reach the core.
    EnterSetUp();
    m_initialised.store(false, std::memory_order_release);
    m_params->DetachController();
    m_core->Detach();
    m_processing = false;
    LeaveSetUp();
    m_controller.Reset();
    m_processor.Reset();
    m_component.Reset();
}

// Spins until the guard goes from 0 to 2. The acquire here pairs with the release in LeaveSetUp,
// which makes the plain fields written by the previous holder visible. It is not re-entrant: a
// caller that already holds the guard would spin forever.
void CVST3AudioProcessor::EnterSetUp()
{
    int expected = 0;
    while (!m_guard.compare_exchange_weak(expected, 2, std::memory_order_acquire)) {
        // A failed exchange writes the value it saw into expected. Left at 1, the next try would
        // match a running block and take the guard from it.
        expected = 0;
        std::this_thread::yield(); // a block takes microseconds
    }
}

const DSP::IIOConfiguration& CVST3AudioProcessor::GetIOConfiguration() const
{
    const DSP::CProcessInfo& info = m_buses.GetProcessInfo();
    // After a set-up without a valid index this is -1, and the process info itself serves as the
    // configuration.
    if (m_currentConfiguration >= 0 && m_currentConfiguration < info.GetConfigurationList().GetCount())
        return info.GetConfigurationList()[m_currentConfiguration];
    return info;
}

int CVST3AudioProcessor::GetTailSize() const
{
    // The endless tail, all bits set, reads -1.
    return m_processor ? static_cast<int>(m_processor->getTailSamples()) : 0;
}

int CVST3AudioProcessor::GetLatency() const
{
    return m_processor ? m_core->GetLatency() : 0;
}

void CVST3AudioProcessor::Init(double sampleRate, const DSP::FilterInitSettings& settings)
{
    m_activity.store(true, std::memory_order_release);
    EnterSetUp();
    m_recentProcessing.store(true, std::memory_order_release);
    if (m_component && m_processor) {
        const int index = settings.ioConfigurationIndex;
        const SVST3BusRecord* record = nullptr;
        // The index is good for both lists, since m_buses keeps a record for each configuration at
        // the same position.
        if (index >= 0 && index < m_buses.GetCount()) {
            m_currentConfiguration = index;
            record = m_buses.GetRecord(index);
        } else {
            // The index stays -1 even when the search finds a match. The match only selects the
            // record, with record 0, the plug-in's own default layout, as the fallback.
            m_currentConfiguration = -1;
            const int found = DSP::ProcessInfoUtils::FindIOConfiguration(
                m_buses.GetProcessInfo(), -1, -1, m_buses.GetAudioInputBusCount(), m_buses.GetAudioOutputBusCount());
            record = m_buses.GetRecord(found >= 0 ? found : 0);
        }
        m_sampleRate = sampleRate;
        m_core->SetUp(sampleRate, settings.maxBlockSize, record, settings.inputChannelsCount,
                      settings.outputChannelsCount);
        // Read back from the core rather than from the settings, so that the buffers below fit the
        // sizes the core works with.
        m_blockSize = m_core->GetBlockSize();
        m_inputChannels = m_core->GetInputChannelCount();
        m_outputChannels = m_core->GetOutputChannelCount();
        const auto block = static_cast<std::size_t>(m_blockSize);
        // All buffers are allocated here so that Process need not. Channels lie one after another:
        // with 2 channels and a block of 512 there are 1024 floats, and channel 1 starts at 512.
        // At least one channel is kept so that the vectors are never empty for a positive block
        // size.
        m_inputScratch.assign(static_cast<std::size_t>(std::max(m_inputChannels, 1)) * block, 0.0f);
        m_outputScratch.assign(static_cast<std::size_t>(std::max(m_outputChannels, 1)) * block, 0.0f);
        m_inputPointers.assign(static_cast<std::size_t>(std::max(m_inputChannels, 1)), nullptr);
        m_outputPointers.assign(static_cast<std::size_t>(std::max(m_outputChannels, 1)), nullptr);
        const int latency = m_core->GetLatency();
        m_delayLines.Setup(latency, std::max(m_inputChannels, m_outputChannels));
        m_delayLines.SetDelay(latency);
        // Counts as started from here, so a StartProcessing that follows does nothing unless
        // StopProcessing cleared the flag in between.
        m_processing = true;
        m_initialised.store(true, std::memory_order_release);
    }
    LeaveSetUp();
    // Marked again because a tick during a long set-up may have cleared the first mark; the idle
    // count then starts from the end of the set-up.
    m_activity.store(true, std::memory_order_release);
}

void CVST3AudioProcessor::StartProcessing()
{
    EnterSetUp();
    if (!m_processing && m_processor && m_initialised.load(std::memory_order_acquire)) {
        m_processing = true;
        m_processor->setProcessing(kTBoolTrue);
    }
    LeaveSetUp();
}

void CVST3AudioProcessor::StopProcessing()
{
    // With the guard held, no block is inside the core when the plug-in is told to stop.
    EnterSetUp();
    if (m_processing && m_processor) {
        m_processing = false;
        m_processor->setProcessing(kTBoolFalse);
    }
    LeaveSetUp();
}

// Uses nothing but the block's own streams, which is why Process may call it without holding the
// guard. With no input the outputs are silenced rather than left as they were.
void CVST3AudioProcessor::PassThrough(const DSP::FilterProcessData& data) const
{
    if (!data.outputs)
        return;
    if (data.inputs && data.inputs->GetCount() > 0)
        DSP::CopyStreamsRepeatLast(*data.inputs, *data.outputs, data.samplesCount);
    else
        DSP::SilenceStreams(*data.outputs, data.samplesCount);
}

void CVST3AudioProcessor::Process(const DSP::FilterProcessData& data)
{
    m_activity.store(true, std::memory_order_release);
    int expected = 0;
    // The strong form matters with a single try: a weak one may fail for no reason and let a block
    // through unprocessed. OnFlushTimer takes the same value 1, so a flush and a block never
    // overlap.
    if (!m_guard.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
        // Init holds the plug-in: the block passes unprocessed rather than wait.
        PassThrough(data);
        return;
    }
    // Stops the timer's flushing, since blocks deliver the changes again. From here on every
    // return must call LeaveSetUp, or the next EnterSetUp would never end.
    m_recentProcessing.store(true, std::memory_order_release);
    const int frames = data.samplesCount;
    if (!m_initialised.load(std::memory_order_acquire) || !m_processing || frames <= 0) {
        if (frames > 0)
            PassThrough(data);
        LeaveSetUp();
        return;
    }
    if (m_bypassIndex < 0) {
        // A plug-in that cannot bypass itself is bypassed here, by its latency so that nothing jumps.
        m_delayLines.SetDelay(m_core->GetLatency());
        if (IsBypassed()) {
            m_delayLines.ProcessBypassed(data);
            // The core gets no block while bypassed, so waiting parameter changes are handed over
            // separately.
            m_core->FlushParameterChanges();
            LeaveSetUp();
            return;
        }
        // Recorded while not bypassed too, so that the delay already holds past input when a
        // bypass begins.
        m_delayLines.Record(data);
    }
    // With 1200 frames and a block size of 512 the chunks are 512, 512 and 176 frames, starting at
    // 0, 512 and 1024.
    for (int start = 0; start < frames; start += m_blockSize)
        ProcessChunk(data, start, std::min(m_blockSize, frames - start));
    SpreadExtraOutputs(data);
    LeaveSetUp();
}

void CVST3AudioProcessor::ProcessChunk(const DSP::FilterProcessData& data, int start, int frames)
{
    const auto block = static_cast<std::size_t>(m_blockSize);
    const int inputStreams = data.inputs ? data.inputs->GetCount() : 0;
    // One stream feeds every input channel (the core spreads it).
    const int inputCount = inputStreams == 1 ? 1 : std::min(inputStreams, m_inputChannels);
    for (int c = 0; c < inputCount; ++c) {
        const DSP::IAudioStream* stream = data.inputs->GetItem(c);
        const float* samples = stream ? stream->GetSamples() : nullptr;
        const int stride = stream ? stream->GetStride() : 0;
        const int length = stream ? stream->GetLength() : 0;
        // Contiguous samples that cover the whole chunk are used in place; anything else is
        // gathered into scratch.
        if (samples && stride == 1 && length >= start + frames) {
            m_inputPointers[static_cast<std::size_t>(c)] = samples + start;
            continue;
        }
        float* scratch = m_inputScratch.data() + static_cast<std::size_t>(c) * block;
        for (int i = 0; i < frames; ++i) {
            const int at = start + i;
            // With stride 2, start 512 and i 3 this reads samples[1030]. Frames past the stream's
            // end, or of a missing stream, become zero. The cast keeps the product from
            // overflowing an int.
            scratch[i] = samples && at < length ? samples[static_cast<std::ptrdiff_t>(at) * stride] : 0.0f;
        }
        m_inputPointers[static_cast<std::size_t>(c)] = scratch;
    }
    const int outputCount = data.outputs ? std::min(data.outputs->GetCount(), m_outputChannels) : 0;
    for (int c = 0; c < outputCount; ++c) {
        DSP::IAudioStream* stream = data.outputs->GetItem(c);
        float* samples = stream ? stream->GetSamples() : nullptr;
        // A missing stream also gets scratch, so the core has somewhere to write for every channel
        // counted.
        const bool direct = samples && stream->GetStride() == 1 && stream->GetLength() >= start + frames;
        m_outputPointers[static_cast<std::size_t>(c)] =
            direct ? samples + start : m_outputScratch.data() + static_cast<std::size_t>(c) * block;
    }
    const SVST3BlockEvents events{data.midiInput, data.midiOutput, data.transport, start, data.samplesCount};
    m_core->Process(m_inputPointers.data(), inputCount, m_outputPointers.data(), outputCount, frames, &events);
    for (int c = 0; c < outputCount; ++c) {
        DSP::IAudioStream* stream = data.outputs->GetItem(c);
        const float* scratch = m_outputScratch.data() + static_cast<std::size_t>(c) * block;
        // The pointer itself tells which channels went through scratch; the others already hold
        // their result.
        if (!stream || m_outputPointers[static_cast<std::size_t>(c)] != scratch)
            continue;
        float* samples = stream->GetSamples();
        const int stride = stream->GetStride();
        const int length = stream->GetLength();
        for (int i = 0; i < frames && samples && start + i < length; ++i)
            samples[static_cast<std::ptrdiff_t>(start + i) * stride] = scratch[i];
    }
}

void CVST3AudioProcessor::SpreadExtraOutputs(const DSP::FilterProcessData& data)
{
    if (!data.outputs)
        return;
    // Runs after the last chunk because it copies the full length of channel 0. With no plug-in
    // outputs the loop starts at 0 and silences everything.
    for (int m = m_outputChannels; m < data.outputs->GetCount(); ++m) {
        DSP::IAudioStream* stream = data.outputs->GetItem(m);
        if (!stream)
            continue;
        // A mono plug-in fills every channel; other channels beyond the plug-in's are silent.
        if (m_outputChannels == 1 && data.outputs->GetItem(0))
            DSP::CopyStream(*data.outputs->GetItem(0), *stream, data.samplesCount);
        else
            DSP::SilenceStream(*stream, data.samplesCount);
    }
}

void CVST3AudioProcessor::OnFlushTimer()
{
    if (!m_initialised.load(std::memory_order_acquire))
        return;
    // The first tick after a block clears the mark and the count, and the tenth one after that
    // turns flushing on. At 150 ms a tick, this is 1.5 to 1.65 seconds after the last block. That
    // same tick goes on to flush below.
    if (m_activity.exchange(false, std::memory_order_acq_rel)) {
        m_idleTicks.store(0, std::memory_order_relaxed);
    } else if (!m_recentProcessing.load(std::memory_order_acquire)) {
        m_idleTicks.store(0, std::memory_order_relaxed);
    } else if (m_idleTicks.fetch_add(1, std::memory_order_relaxed) + 1 >= kIdleTicksBeforeFlushing) {
        m_idleTicks.store(0, std::memory_order_relaxed);
        m_recentProcessing.store(false, std::memory_order_release);
    }
    if (!m_recentProcessing.load(std::memory_order_acquire)) {
        // Only tries: a block or a set-up that runs now delivers the changes itself.
        int expected = 0;
        if (m_guard.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
            m_core->FlushParameterChanges();
            LeaveSetUp();
        }
    }
}

void CVST3AudioProcessor::SetParameter(int index, double value)
{
    if (CVST3HostParamAdapter* parameter = m_params->GetAdapter(index))
        parameter->SetValueSilently(value);
}

void CVST3AudioProcessor::SetBypass(bool bypassed)
{
    // Stored before the parameter is written: when the bypass listener then reads the same state
    // back, it finds no change and the event is not sent twice.
    const bool previous = m_bypassed.exchange(bypassed, std::memory_order_acq_rel);
    if (m_bypassIndex >= 0 && m_controller) {
        if (CVST3HostParamAdapter* parameter = m_params->GetAdapter(m_bypassIndex)) {
            const auto& info = parameter->GetInfo();
            // The adapter takes values in its own range, unlike the normalized 0 and 1 used below.
            parameter->SetValue(bypassed ? info.GetMax() : info.GetMin());
        } else {
            // A bypass parameter beyond the exposed ones still reaches the plug-in.
            m_core->SetParameterNormalized(m_bypassIndex, bypassed ? 1.0 : 0.0);
            m_controller->setParamNormalized(m_params->GetParameterId(m_bypassIndex), bypassed ? 1.0 : 0.0);
        }
    }
    if (previous != bypassed)
        m_bypassChanged.Notify();
}

void CVST3AudioProcessor::UpdateBypassFromParameter()
{
    if (m_bypassIndex < 0)
        return;
    // Exactly 0.5 counts as not bypassed.
    const bool bypassed = m_core->GetParameterNormalized(m_bypassIndex) > 0.5;
    if (m_bypassed.exchange(bypassed, std::memory_order_acq_rel) != bypassed)
        m_bypassChanged.Notify();
}

} // namespace Corvel::Audio::VST3Host
