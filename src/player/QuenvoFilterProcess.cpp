// The audio path of the scripting filter: metering, parameter rows, the transport cache and the
// dispatch of a block to the script, whole or frame by frame.

#include "player/QuenvoFilter.h"

#include "core/diagnostics/Check.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <typeinfo>

using namespace Corvel;
using Audio::DSP::FilterProcessData;
using Audio::DSP::CAudioStream;
using Audio::DSP::IAudioStream;

namespace PluginsFilters {

namespace {

// The common case of a host's plain buffers, read from the stream records instead of through
// their virtual calls; anything else goes the general way. A type that merely looks different
// (another copy of the type information) only loses the shortcut.
bool IsPlainStream(const IAudioStream& stream)
{
    // Compares the addresses of the two type records, which takes no name comparison. A class
    // derived from CAudioStream fails the test too, so the casts in CopyBlockStream only meet
    // objects of exactly that type.
    return &typeid(stream) == &typeid(CAudioStream);
}

void CopyBlockStream(const IAudioStream& source, IAudioStream& destination, int count)
{
    if (count > 0 && IsPlainStream(source) && IsPlainStream(destination) && &source != &destination) {
        const auto& from = static_cast<const CAudioStream&>(source);
        auto& to = static_cast<CAudioStream&>(destination);
        // The shortcut moves raw samples only. A silent source, a missing buffer or a stride other
        // than 1 needs CopyStream, which works through the stream interface.
        if (from.samples && to.samples && from.stride == 1 && to.stride == 1 && !from.silent) {
            const float* s = from.samples + from.offset;
            float* d = to.samples + to.offset;
            if (s == d)
                return;
            to.silent = false;
            // memmove, not memcpy: with in-place buffers the two ranges may overlap without
            // starting at the same sample.
            std::memmove(d, s, sizeof(float) * static_cast<std::size_t>(count));
            return;
        }
    }
    Audio::DSP::CopyStream(source, destination, count);
}

// CopyStreamsRepeatLast with the shortcut above.
void CopyBlockStreamsRepeatLast(const Audio::DSP::IConstAudioStreams& source, Audio::DSP::IAudioStreams& destination,
                                int count)
{
    const int outputs = destination.GetCount();
    // With one input and two outputs m is 1: the first loop fills output 0 and the second fills
    // output 1, both from input 0. Without inputs m is 0 and the outputs stay untouched.
    const int m = std::min(source.GetCount(), outputs);
    if (m < 1)
        return;
    for (int i = 0; i < m; ++i)
        CopyBlockStream(*source.GetItem(i), *destination.GetItem(i), count);
    const IAudioStream& last = *source.GetItem(m - 1);
    for (int i = m; i < outputs; ++i)
        CopyBlockStream(last, *destination.GetItem(i), count);
}

} // namespace

// The audio thread, inside Process or ProcessSilence: the script is this thread's for the block
// unless another thread had it (a load): the block then passes the audio through.
void CQuenvoFilter::ProcessBlock(const FilterProcessData& data)
{
    // CAudioHold has tried to take the script before the block gets here, so this only reads the
    // outcome. Without ownership, rows stays 0 and the script is not called below.
    const bool owned = OwnsScript();
    // Read once, so that both meters follow one setting for the whole block. ApplyProperties below
    // may change the flag, which then counts from the next block.
    const bool metersOn = m_metersOn.load(std::memory_order_acquire);
    // The input is metered before anything writes the outputs, since the host may use the same
    // buffers for both. The copy drops the property variations and the MIDI output, so the meter
    // can neither act on parameter changes nor send events.
    if (metersOn && m_inputMeter && m_inputMeter->WantsBlock(data.hostFlag)) {
        FilterProcessData copy = data;
        copy.propertiesVariations = nullptr;
        copy.midiOutput = nullptr;
        m_inputMeter->Process(copy);
    }
    // Published for ApplyProperties and PrepareScript, which read the transport from this member.
    // The pointer belongs to the host's block, hence the reset to null at the end.
    m_hostTransport.store(data.transport, std::memory_order_release);

    int rows = 0;
    if (data.propertiesVariations) {
        // The start values go in before the increments: applying them can rewrite row 0, from
        // which rows 1 and 2 then step during the block.
        ApplyProperties(data.propertiesVariations->GetStartProperties());
        const auto& variations = data.propertiesVariations->GetVariations(Audio::DSP::kFilterValueParams);
        // The filter keeps increment rows for two orders.
        if (owned) {
            rows = std::min(variations.GetCount(), 2);
            for (int k = 1; k <= rows; ++k)
                SetParameterRow(*variations.GetItem(k - 1), k);
        }
    }
    bool runScript = false;
    if (owned && HasScript() && m_running.load(std::memory_order_acquire)) {
        if (m_context.transport.Update(data.transport))
            m_transportChanged.store(true, std::memory_order_release);
        // PrepareOwned may call the script to hand it its inputs, so the running state and the
        // script are checked again afterwards. It returns false while a load is running, and the
        // block is then passed through.
        runScript = PrepareOwned(data.transport) && m_running.load(std::memory_order_acquire) && HasScript();
    }
    if (runScript) {
        m_blockRows = rows;
        try {
            ProcessScriptBlock(data);
        } catch (...) {
            // Clearing the flag keeps later blocks away from the script that threw. This block is
            // silenced as a whole, because the outputs may be partly written.
            m_running.store(false, std::memory_order_release);
            LogScriptException();
            if (data.outputs)
                Audio::DSP::SilenceStreams(*data.outputs, std::max(data.samplesCount, 0));
        }
    } else {
        PassThrough(data, true);
    }

    // The outputs stand in as the meter's inputs, so it measures what this block really produced,
    // whether by the script, by pass-through or as silence.
    if (metersOn && m_outputMeter && data.outputs && m_outputMeter->WantsBlock(data.hostFlag)) {
        FilterProcessData copy = data;
        copy.inputs = data.outputs;
        copy.propertiesVariations = nullptr;
        copy.midiOutput = nullptr;
        m_outputMeter->Process(copy);
    }
    // Applied only after the script has run, so the end values don't disturb the ramps of this
    // block.
    if (data.propertiesVariations)
        ApplyProperties(data.propertiesVariations->GetEndProperties());
    m_hostTransport.store(nullptr, std::memory_order_release);
}

void CQuenvoFilter::LogScriptException() noexcept
{
    try {
        std::string text = "Error: script failed: ";
        try {
            // Rethrows the exception being handled to find its type, so this method may only be
            // called from within a catch block; with no exception in flight, the rethrow would end
            // the process.
            throw;
        } catch (const std::exception& exception) {
            text += exception.what();
        } catch (...) {
            text += "unknown exception";
        }
        m_log.LogMessage(Core::IMessageLog::kError, text.c_str(), 0);
    } catch (...) {
        // Out of memory even for the message: the failed state tells the rest.
    }
}

void CQuenvoFilter::PassThrough(const FilterProcessData& data, bool repeatLastInput)
{
    if (data.inputs && data.outputs) {
        if (repeatLastInput)
            CopyBlockStreamsRepeatLast(*data.inputs, *data.outputs, data.samplesCount);
        else
            Audio::DSP::CopyStreams(*data.inputs, *data.outputs, data.samplesCount);
    }
    if (data.midiInput && data.midiOutput && data.midiInput->GetCount() > 0)
        data.midiOutput->SendEvents(*data.midiInput);
}

void CQuenvoFilter::ProcessScriptBlock(const FilterProcessData& data)
{
    IDSPScriptImpl* script = m_script.load(std::memory_order_acquire);
    const int n = std::max(data.samplesCount, 0);
    if (!script || !m_running.load(std::memory_order_acquire)) {
        if (data.outputs)
            Audio::DSP::SilenceStreams(*data.outputs, n);
        return;
    }
    TouchScript();
    // The exchange comes before UsesTransport, so the flag is consumed even when the script has no
    // interest in the transport.
    bool ok = true;
    // A plain load first: the locked exchange only when the flag is up.
    if (m_transportChanged.load(std::memory_order_acquire) &&
        m_transportChanged.exchange(false, std::memory_order_acq_rel) && script->UsesTransport())
        ok = script->UpdateInputParametersForBlock() && ok;
    if (ok) {
        // A per-sample entry takes precedence when the script has both kinds.
        if (script->HasProcessSample()) {
            ProcessScriptSamples(data, n, m_blockRows);
            // ProcessScriptSamples returns nothing and reports a failure by clearing m_running.
            ok = m_running.load(std::memory_order_acquire);
        } else if (script->HasProcessBlock()) {
            ok = script->ProcessBlock(data);
            // A failed block leaves the host's buffers unwritten: they may hold anything. A script
            // that ran out of memory leaves the audio as it came.
            if (!ok && script->RanOutOfRealTimeMemory())
                PassThrough(data, false);
            else if (!ok && data.outputs)
                Audio::DSP::SilenceStreams(*data.outputs, n);
        } else {
            PassThrough(data, false);
        }
    } else if (data.outputs) {
        Audio::DSP::SilenceStreams(*data.outputs, n);
    }
    if (!ok) {
        m_running.store(false, std::memory_order_release);
        m_log.LogMessage(Core::IMessageLog::kError, "Error: processing script failed", 0);
    }
}

void CQuenvoFilter::ProcessScriptSamples(const FilterProcessData& data, int count, int rows)
{
    IDSPScriptImpl& script = *m_script.load(std::memory_order_acquire);
    bool running = script.UpdateInputParametersCount();

    static const float kSilence = 0.0f;
    const int inputs = data.inputs ? std::min(data.inputs->GetCount(), static_cast<int>(m_inputPointers.size())) : 0;
    for (int c = 0; c < inputs; ++c) {
        const IAudioStream& stream = *data.inputs->GetItem(c);
        const float* samples = stream.GetSamples();
        const bool silent = !samples || stream.IsSilent();
        // A silent or missing input points at a single zero with stride 0, so its position never
        // moves and each frame reads that same zero.
        m_inputPointers[static_cast<std::size_t>(c)] = silent ? &kSilence : samples;
        m_inputStrides[static_cast<std::size_t>(c)] = silent ? 0 : stream.GetStride();
        m_inputPositions[static_cast<std::size_t>(c)] = 0;
    }
    const int outputs =
        data.outputs ? std::min(data.outputs->GetCount(), static_cast<int>(m_outputPointers.size())) : 0;
    for (int c = 0; c < outputs; ++c) {
        IAudioStream& stream = *data.outputs->GetItem(c);
        float* samples = stream.GetSamples();
        // Writes to an output without a buffer all land in one scratch sample, again with stride
        // 0.
        m_outputPointers[static_cast<std::size_t>(c)] = samples ? samples : &m_scratchSample;
        m_outputStrides[static_cast<std::size_t>(c)] = samples ? stream.GetStride() : 0;
        m_outputPositions[static_cast<std::size_t>(c)] = 0;
    }
    SampleFrame frame;
    frame.inputs = m_inputPointers.data();
    frame.inputCount = inputs;
    frame.inputStrides = m_inputStrides.data();
    frame.inputPositions = m_inputPositions.data();
    frame.outputs = m_outputPointers.data();
    frame.outputCount = outputs;
    frame.outputStrides = m_outputStrides.data();
    frame.outputPositions = m_outputPositions.data();

    running = script.ClearSampleIO() && running;
    if (!running) {
        m_running.store(false, std::memory_order_release);
        return;
    }
    const int used = std::clamp(m_context.inputParameterCountInUse, 0, static_cast<int>(m_rows[0].size()));
    for (int s = 0; s < count; ++s) {
        if (running) {
            running = script.ProcessSample(frame);
        }
        if (!running) {
            // After a failure the script is not run again: the rest of the block is silent.
            for (int c = 0; c < outputs; ++c)
                frame.Output(c) = 0.0f;
        }
        for (int c = 0; c < inputs; ++c)
            m_inputPositions[static_cast<std::size_t>(c)] += m_inputStrides[static_cast<std::size_t>(c)];
        for (int c = 0; c < outputs; ++c)
            m_outputPositions[static_cast<std::size_t>(c)] += m_outputStrides[static_cast<std::size_t>(c)];
        if (rows > 0 && running) {
            // Highest order first, so row 0 moves by the increment already updated. With two
            // increment rows and values 10, 2 and 0.5, the first step gives row 1 = 2.5 and row 0
            // = 12.5, the next 3 and 15.5.
            for (int k = rows - 1; k >= 0; --k) {
                double* target = m_rows[k].data();
                const double* increment = m_rows[k + 1].data();
                for (int i = 0; i < used; ++i)
                    target[i] += increment[i];
            }
            // Hands the stepped row 0 to the script before its next frame.
            running = script.UpdateInputParameters() && running;
        }
    }
    if (!running)
        m_running.store(false, std::memory_order_release);
}

void CQuenvoFilter::SetParameterRow(const Containers::IConstValueVector<double>& values, int row)
{
    CORVEL_CHECK_OR_RETURN(row >= 0 && row <= 2);
    std::vector<double>& target = m_rows[row];
    const int reserved = m_context.reservedCount;
    const int count = std::min(static_cast<int>(m_context.inputParameters.size()), static_cast<int>(target.size()));
    for (int i = 0; i < count; ++i) {
        // The host's vector starts with the reserved parameters, which the script's rows leave
        // out: with two reserved, row entry 0 comes from value 2.
        const int index = reserved + i;
        if (index >= values.GetCount())
            break;
        const double v = values.GetValue(index);
        // The last argument tells the conversion whether it gets an increment (rows 1 and 2) or a
        // plain value (row 0).
        target[static_cast<std::size_t>(i)] = ScriptBackend::ToScriptRowValue(
            v, m_context.inputParameters[static_cast<std::size_t>(i)], m_context.useCustomParameters, row > 0);
    }
}

} // namespace PluginsFilters
