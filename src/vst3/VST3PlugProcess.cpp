// One audio block: host parameter changes become parameter values and MIDI events, the host's
// events join them in time order, the streams point at the host's buffers, and the block runs
// through the internals' bypass manager and the filter; outputs go back to the host.

#include "vst3/VST3Plug.h"
#include "vst3/VST3Exceptions.h"

#include "audio/dsp/ProcessInfoUtils.h"
#include "audio/dsp/MIDIMessageFields.h"
#include "vst3/VST3Controller.h"
#include "audio/pluginhost/vst3/VST3EventConversions.h"
#include "vst3/VST3MIDITarget.h"
#include "vst3/VST3TransportInfo.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace CorvelExt::VST3Plugin {

using namespace VST3Interfaces;
namespace DSP = Corvel::Audio::DSP;
namespace MIDI = Corvel::Audio::MIDI;
namespace PIU = Corvel::Audio::DSP::ProcessInfoUtils;

namespace {

// A linear amplitude of 1e-10 is 200 dB below full scale (20 * log10(1e-10) = -200), so only
// inputs that are silent for practical purposes fall under it.
constexpr float kSilenceThreshold = 1e-10f;

// Rounds to the nearest MIDI data value by adding a half and truncating: 0.5 gives trunc(63.5 +
// 0.5) = 64, and 1.0 gives trunc(127.5) = 127.
int SevenBits(double normalized)
{
    const double value = std::trunc(normalized * 127.0 + 0.5);
    // The negated comparison also catches NaN, which fails every ordered comparison; converting
    // NaN to int would be undefined.
    if (!(value > 0.0))
        return 0;
    return value > 127.0 ? 127 : static_cast<int>(value);
}

// Maps 0..1 to the signed 14-bit bend range around a centre of 0: 0.0 gives -8192 and 0.5 gives
// 8192 - 8192 = 0. 1.0 would give 8192, one past the top, and is held at 8191.
int PitchBendValue(double normalized)
{
    const double value = std::trunc(normalized * 16384.0) - 8192.0;
    // Written as a negation for the same reason as in SevenBits: NaN ends up at the lower limit
    // instead of reaching the cast.
    if (!(value > -8192.0))
        return -8192;
    return value > 8191.0 ? 8191 : static_cast<int>(value);
}

// The flags hold 64 bits, and shifting by 64 or more is undefined, so channels from 64 up count as
// not silent.
bool IsSilentBit(uint64 flags, int channel)
{
    return channel < 64 && ((flags >> channel) & 1u) != 0;
}

void SetHostChannel(DSP::CAudioStream& stream, float* samples, int count, bool silent)
{
    stream.samples = samples;
    stream.offset = 0;
    stream.length = count;
    stream.stride = 1;
    stream.silent = silent;
}

// Stands in for a channel without a host buffer. With a stride of 0 every sample index lands on
// the same float, so one value serves a block of whatever length and no spare buffer has to be
// sized.
void SetMissingChannel(DSP::CAudioStream& stream, float* value, int count, bool silent)
{
    stream.samples = value;
    stream.offset = 0;
    stream.length = count;
    stream.stride = 0;
    stream.silent = silent;
}

} // namespace

// Each queue may feed a parameter, a MIDI controller or both, as its id is tested for the two
// separately. Returns true when MIDI events were appended: they come queue by queue, not by time,
// so process must then sort the list.
bool CVST3Plug::ReadParameterChanges(IParameterChanges& changes, bool& bypassChanged, double& bypassValue)
{
    const int32 queues = changes.getParameterCount();
    if (queues <= 0)
        return false;
    // A null pointer means that the parameter did not change in this block, so the last block's
    // entries must go first. The early return above leaves them in place, which is harmless
    // because process hands over no table when there are no queues.
    std::fill(m_paramValuePointers.begin(), m_paramValuePointers.end(), nullptr);
    const int inputCount = m_controller->GetInputParamCount();
    const auto stale = [this] { return m_internals.IsStateRestoredInBlock(); };
    bool appended = false;
    for (int32 q = 0; q < queues; ++q) {
        IParamValueQueue* queue = changes.getParameterData(q);
        if (!queue)
            continue;
        const ParamID id = queue->getParameterId();
        const int32 points = queue->getPointCount();
        int32 offset = 0;
        ParamValue value = 0.0;
        // Only the last point of a queue reaches a parameter.
        if (points > 0 && queue->getPoint(points - 1, offset, value) == kResultOk && id < m_paramValues.size() &&
            id < static_cast<ParamID>(inputCount)) {
            CVST3ParamAdapter* adapter = m_controller->GetInputAdapter(static_cast<int>(id));
            const double plain = adapter->ToPlain(value);
            // The adapter follows the host, so that later blocks without changes keep the value;
            // a value sent before a state the host loads meanwhile is dropped.
            if (adapter->TakeBlockValue(plain, stale)) {
                // The pointer table refers into m_paramValues itself, so that vector must keep its
                // storage until the block has run.
                m_paramValues[id] = plain;
                m_paramValuePointers[id] = &m_paramValues[id];
                // Parameter 0 is the bypass. Its value also goes back to process separately, and
                // only if the adapter took it, so a dropped value does not switch the bypass.
                if (id == 0) {
                    bypassChanged = true;
                    bypassValue = plain;
                }
            }
        }
        int channel = 0;
        int number = 0;
        const bool controller = m_controller->DecodeMIDIControllerParam(id, channel, number);
        const bool programChange = !controller && m_controller->DecodeProgramChangeParam(id, channel);
        if (!controller && !programChange)
            continue;
        // Unlike a parameter, a controller keeps its whole curve: a queue with three readable
        // points becomes three MIDI events, each at its own sample offset.
        for (int32 p = 0; p < points; ++p) {
            if (queue->getPoint(p, offset, value) != kResultOk)
                continue;
            // The scratch event is reused for each point, so size, status and both data bytes are
            // set afresh; otherwise a message with one data byte, such as a program change, would
            // carry the second byte of the event before it.
            MIDI::CMIDIEvent& event = m_scratchEvent;
            event.SetTimeStamp(offset);
            event.SetSize(3);
            unsigned char* data = event.GetData();
            data[1] = 0;
            data[2] = 0;
            // The channel goes into the low four bits of the status byte: a control change (0xB0)
            // on channel index 2 becomes 0xB2. This relies on the decoded channel being 0 to 15.
            const auto status = [channel](unsigned char kind) { return static_cast<unsigned char>(kind | channel); };
            if (programChange) {
                data[0] = status(0xC0);
                data[1] = static_cast<unsigned char>(SevenBits(value));
            } else if (number == 128) {
                // Numbers 128 and 129 lie past the 128 real MIDI controllers and select channel
                // pressure and pitch bend, which have status bytes of their own.
                data[0] = status(0xD0);
                data[1] = static_cast<unsigned char>(SevenBits(value));
            } else if (number == 129) {
                data[0] = status(0xE0);
                MIDI::SetPitchBend(event, PitchBendValue(value));
            } else if (number >= 0 && number < 128) {
                data[0] = status(0xB0);
                data[1] = static_cast<unsigned char>(number);
                data[2] = static_cast<unsigned char>(SevenBits(value));
            } else {
                // A number outside 0 to 129 has no MIDI message here; the point is skipped before
                // the append, so the half-filled scratch event never joins the list.
                continue;
            }
            m_midiEvents.Append(event);
            appended = true;
        }
    }
    return appended;
}

// Appends behind whatever ReadParameterChanges has put in the list, without sorting. Events that
// cannot be read or have no MIDI counterpart are left out.
void CVST3Plug::ReadInputEvents(IEventList& events)
{
    const int32 count = events.getEventCount();
    for (int32 i = 0; i < count; ++i) {
        Event event{};
        if (events.getEvent(i, event) != kResultOk)
            continue;
        MIDI::CMIDIEvent converted;
        if (Corvel::Audio::VST3Host::ConvertVST3EventToMIDIEvent(event, converted))
            m_midiEvents.Append(converted);
    }
}

// Lays the channels of all busses out as one flat row of streams. Each bus takes up its configured
// channel count even if the host passes fewer: with busses of 2 and 2 and only one channel given
// in the first, stream 1 becomes a missing channel and the second bus still starts at stream 2.
void CVST3Plug::DescribeInputStreams(const ProcessData& data)
{
    const int streams = m_inputStreams.GetSize();
    const int count = data.numSamples;
    int next = 0;
    // A null bus array counts as no busses, whatever number the host states with it.
    const int busses = std::min(data.inputs ? data.numInputs : 0, static_cast<int>(m_inputBusChannels.size()));
    for (int b = 0; b < busses && next < streams; ++b) {
        const AudioBusBuffers& bus = data.inputs[b];
        const int configured = m_inputBusChannels[static_cast<std::size_t>(b)];
        int l = 0;
        // An inactive bus is treated as missing even if it comes with buffers, but it still uses
        // up its streams, so the busses after it keep their places.
        const bool active = b < static_cast<int>(m_inputBuses.size()) && m_inputBuses[static_cast<std::size_t>(b)].active;
        if (active && bus.channelBuffers32 && bus.numChannels > 0) {
            for (; l < std::min(configured, bus.numChannels) && next < streams; ++l, ++next) {
                float* samples = bus.channelBuffers32[l];
                if (samples)
                    SetHostChannel(m_inputStreams[next], samples, count, IsSilentBit(bus.silenceFlags, l));
                else
                    SetMissingChannel(m_inputStreams[next], &m_missingInput, count, true);
            }
        }
        // Goes on from the channel where the loop above stopped: 0 for an inactive or empty bus,
        // otherwise the first channel the host did not pass.
        for (; l < configured && next < streams; ++l, ++next)
            SetMissingChannel(m_inputStreams[next], &m_missingInput, count, true);
    }
    // Covers busses the host left out altogether, so that no stream keeps a pointer into an
    // earlier block's buffers.
    for (; next < streams; ++next)
        SetMissingChannel(m_inputStreams[next], &m_missingInput, count, true);
}

// Uses the same flat layout as the inputs, without the check for active busses. Missing channels
// all write to the one m_missingOutput float, where samples overwrite each other and are lost, and
// they are not marked silent.
void CVST3Plug::DescribeOutputStreams(const ProcessData& data)
{
    const int streams = m_outputStreams.GetSize();
    const int count = data.numSamples;
    int next = 0;
    const int busses = std::min(data.outputs ? data.numOutputs : 0, static_cast<int>(m_outputBusChannels.size()));
    // Kept for SilenceUnprovidedOutputs, which runs at the end of the same block and indexes both
    // the host's busses and m_outputBusChannels by it.
    m_describedOutputBusses = busses;
    for (int b = 0; b < busses && next < streams; ++b) {
        const AudioBusBuffers& bus = data.outputs[b];
        const int configured = m_outputBusChannels[static_cast<std::size_t>(b)];
        int l = 0;
        if (bus.channelBuffers32 && bus.numChannels > 0) {
            for (; l < std::min(configured, bus.numChannels) && next < streams; ++l, ++next) {
                float* samples = bus.channelBuffers32[l];
                if (samples)
                    SetHostChannel(m_outputStreams[next], samples, count, IsSilentBit(bus.silenceFlags, l));
                else
                    SetMissingChannel(m_outputStreams[next], &m_missingOutput, count, false);
            }
        }
        for (; l < configured && next < streams; ++l, ++next)
            SetMissingChannel(m_outputStreams[next], &m_missingOutput, count, false);
    }
    for (; next < streams; ++next)
        SetMissingChannel(m_outputStreams[next], &m_missingOutput, count, false);
}

// Hands the filter's output values to the adapters, the host and the MIDI output. It has to run
// after ProcessBlock to see the values this block produced.
void CVST3Plug::ReportOutputParameters(const ProcessData& data, MIDI::IMIDITarget* midiTarget)
{
    // The internals pace the updates and publish the other outputs once the step ends.
    if (m_internals.BeginOutputStep(data.numSamples)) {
        const DSP::IFilter* filter = m_internals.GetFilter();
        const Corvel::Containers::IConstValueVector<double>& values = filter->GetOutputParamsValues();
        // The smallest of the three counts keeps the index valid for the filter's values, the
        // adapters and the reported values alike.
        const int count = std::min({values.GetCount(), m_controller->GetOutputParamCount(),
                                    static_cast<int>(m_reportedOutputs.size())});
        for (int i = 0; i < count; ++i) {
            CVST3ParamAdapter* adapter = m_controller->GetOutputAdapter(i);
            const double value = values.GetValue(i);
            adapter->TakePlainValue(value);
            // Outputs are read-only for the host: it learns them through its output changes.
            double& reported = m_reportedOutputs[static_cast<std::size_t>(i)];
            // Only changes are sent, to spare the host repeated values. The reported value moves
            // on only after addPoint succeeded, so a value the host refused is offered again at
            // the next step. NaN equals nothing and therefore counts as changed.
            if (data.outputParameterChanges && !(reported == value)) {
                int32 index = 0;
                if (IParamValueQueue* queue = data.outputParameterChanges->addParameterData(adapter->GetId(), index)) {
                    int32 pointIndex = 0;
                    // The comparison above uses plain values, while the host gets the normalized
                    // one. The point sits at offset 0, as there is one value for the block.
                    if (queue->addPoint(0, adapter->ToNormalized(value), pointIndex) == kResultOk)
                        reported = value;
                }
            }
            // Sent independently of the host's parameter changes: an unchanged value can still
            // yield a MIDI event if the internals supply one.
            if (midiTarget && m_internals.GetOutputParamMIDIEvent(i, m_scratchEvent))
                midiTarget->SendEvent(m_scratchEvent);
        }
    }
    // Called even when BeginOutputStep returned false, so the two calls stay paired in every block
    // that gets here.
    m_internals.EndOutputStep();
}

// Copies inputs to outputs bus by bus for a plug-in configured without outputs. Output channels
// with no matching input are cleared, since the host's buffers may hold old samples.
void CVST3Plug::PassThrough(const ProcessData& data)
{
    const int count = data.numSamples;
    const int numInputs = data.inputs ? data.numInputs : 0;
    const int numOutputs = data.outputs ? data.numOutputs : 0;
    for (int b = 0; b < std::min(numInputs, numOutputs); ++b) {
        const AudioBusBuffers& out = data.outputs[b];
        if (!out.channelBuffers32)
            continue;
        const AudioBusBuffers& in = data.inputs[b];
        const int inputChannels = in.channelBuffers32 ? in.numChannels : 0;
        // Channels below n have an input counterpart: with 2 output channels and 1 input channel,
        // n is 1, so channel 0 is copied and channel 1 is zeroed. The lower bound of 0 covers a
        // negative channel count.
        const int n = std::max(0, std::min(out.numChannels, inputChannels));
        for (int l = 0; l < out.numChannels; ++l) {
            float* target = out.channelBuffers32[l];
            if (!target)
                continue;
            const float* source = l < n ? in.channelBuffers32[l] : nullptr;
            if (source)
                std::copy(source, source + count, target);
            else
                std::fill(target, target + count, 0.0f);
        }
    }
    // The first loop ended at the shorter of the two lists; output busses beyond the last input
    // bus have nothing to copy and are zeroed.
    for (int b = numInputs; b < numOutputs; ++b) {
        const AudioBusBuffers& out = data.outputs[b];
        if (!out.channelBuffers32 || out.numChannels <= 0)
            continue;
        for (int l = 0; l < out.numChannels; ++l)
            if (float* target = out.channelBuffers32[l])
                std::fill(target, target + count, 0.0f);
    }
}

// Clears every channel the host passed, whatever the configuration, and marks it silent. A channel
// without a buffer still gets its flag.
void CVST3Plug::SilenceAllOutputs(const ProcessData& data)
{
    for (int b = 0; b < (data.outputs ? data.numOutputs : 0); ++b) {
        AudioBusBuffers& bus = data.outputs[b];
        for (int l = 0; l < bus.numChannels; ++l) {
            if (bus.channelBuffers32 && bus.channelBuffers32[l])
                std::fill(bus.channelBuffers32[l], bus.channelBuffers32[l] + data.numSamples, 0.0f);
            // The 64-bit one matters: a plain int could not be shifted as far as bit 63. Channels
            // past 63 are cleared but have no flag to set.
            if (l < 64)
                bus.silenceFlags |= uint64(1) << l;
        }
    }
}

// Handles channels the host passed beyond the configured count. No output stream points at them,
// so the filter never writes there: with 2 configured and 4 passed, channels 2 and 3 are cleared
// and flagged.
void CVST3Plug::SilenceUnprovidedOutputs(const ProcessData& data)
{
    // The busses DescribeOutputStreams described for this block.
    const int busses = m_describedOutputBusses;
    for (int b = 0; b < busses; ++b) {
        AudioBusBuffers& bus = data.outputs[b];
        const int configured = m_outputBusChannels[static_cast<std::size_t>(b)];
        for (int l = std::max(configured, 0); l < bus.numChannels; ++l) {
            if (bus.channelBuffers32 && bus.channelBuffers32[l])
                std::fill(bus.channelBuffers32[l], bus.channelBuffers32[l] + data.numSamples, 0.0f);
            if (l < 64)
                bus.silenceFlags |= uint64(1) << l;
        }
    }
}

// The host's entry point for a block. The try covers the whole body, so an exception becomes a
// result code instead of unwinding into the host.
tresult CVST3Plug::process(ProcessData& data)
try {
    CORVEL_AUDIO_THREAD_CHECK(m_audioThread, "CVST3Plug::process");
    const CVST3HostNotifier::CAudioThread audioThread;
    // Rejected before BeginProcess, so no EndProcess is owed. A block of zero samples goes on, and
    // its parameter changes are still read.
    if (data.numSamples < 0)
        return kInvalidArgument;
    const bool runs = m_internals.BeginProcess();

    bool queuesGiven = false;
    bool bypassChanged = false;
    double bypassValue = 0.0;
    bool needsSorting = false;
    if (data.inputParameterChanges) {
        // The same test as the early return in ReadParameterChanges: only when it holds has the
        // pointer table been filled for this block.
        queuesGiven = data.inputParameterChanges->getParameterCount() > 0;
        needsSorting = ReadParameterChanges(*data.inputParameterChanges, bypassChanged, bypassValue);
    }
    if (!runs) {
        // A set-up or an idle refresh has the filter: silence. The parameter changes stay in
        // their adapters for the next block.
        m_midiEvents.Resize(0);
        SilenceAllOutputs(data);
        m_internals.EndProcess(data.numSamples);
        return kResultOk;
    }
    // A bypass change in this block counts at once, for the whole block. Otherwise the adapter's
    // value applies, which holds the last value it took.
    const double bypass = queuesGiven && bypassChanged ? bypassValue : m_controller->GetInputAdapter(0)->GetValue();

    if (data.inputEvents)
        ReadInputEvents(*data.inputEvents);
    // Controller events were appended first, so one at offset 100 may stand before a note at
    // offset 10. Without controller events the host's own order is kept and the sort is saved.
    if (needsSorting)
        MIDI::SortEventsByTime(m_midiEvents.GetItems(), m_midiEvents.GetSize());

    // The bus layout the set-up read: set-ups change it, never while a block runs.
    DescribeInputStreams(data);
    DescribeOutputStreams(data);
    DSP::CAudioStreams inputs(m_inputStreams.GetSize(), m_inputStreams.GetItems());
    DSP::CAudioStreams outputs(m_outputStreams.GetSize(), m_outputStreams.GetItems());
    // A plug-in without inputs, such as an instrument, must not count as having silent ones, hence
    // the check of the count.
    const bool silentInputs = inputs.GetCount() > 0 && DSP::AreStreamsBelow(inputs, kSilenceThreshold);

    // Lives on the stack, so a block with a process context needs no heap memory for the wrapper
    // itself; without a context the filter gets a null transport.
    std::optional<CVST3TransportInfo> transport;
    if (data.processContext)
        transport.emplace(data.processContext);
    // One target takes both the filter's MIDI output and the events ReportOutputParameters sends
    // after the block, so it must outlive both calls.
    CVST3MIDITarget midiTarget(data.outputEvents);
    MIDI::CConstMIDIEventsView events(m_midiEvents);
    DSP::FilterProcessData block;
    block.inputs = &inputs;
    block.outputs = &outputs;
    block.samplesCount = data.numSamples;
    block.midiInput = &events;
    block.midiOutput = &midiTarget;
    block.transport = transport ? &*transport : nullptr;
    block.hostFlag = m_internals.IsGUIConnected() ? 1 : 0;

    m_internals.ProcessBlock(block, bypass > 0.5, m_midiEvents.GetItems(), m_midiEvents.GetSize(),
                             queuesGiven ? m_paramValuePointers.data() : nullptr, silentInputs);
    // Both readers only append, so the list has to be empty before the next block. It can be
    // emptied only here, once ProcessBlock has finished with the events.
    m_midiEvents.Resize(0);

    ReportOutputParameters(data, &midiTarget);
    if (m_configuredOutputs == 0)
        PassThrough(data);

    DSP::IFilter* filter = m_internals.GetFilter();
    // Read again after each block, so a tail length that changes with the parameters is picked up;
    // the atomic lets other threads read it without a lock.
    m_tail.store(filter->GetTailSize(), std::memory_order_release);
    PublishLatency(m_internals.GetBypassManager().GetLatency());
    SilenceUnprovidedOutputs(data);
    m_internals.EndProcess(data.numSamples);
    return kResultOk;
} catch (...) {
    // Called inside the handler, while the exception is still current, and its return value
    // becomes the host's result.
    return ReportEntryException("process");
}

} // namespace CorvelExt::VST3Plugin
