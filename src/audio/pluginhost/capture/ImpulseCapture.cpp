/*
 * Records how a hosted processor answers a unit impulse, driving it block by block on the calling
 * thread. CaptureImpulseResponse checks the rate, derives the block counts and allocates the whole
 * result before it starts the processor; warm-up blocks, the impulse's block and silent blocks
 * then follow in that order. CCaptureRun holds the stream buffers that every block reuses and the
 * write position in the result. A cancelled run passes the same stop as a finished one, but only a
 * finished one is trimmed.
 */
#include "audio/pluginhost/capture/ImpulseCapture.h"

#include "audio/pluginhost/AudioPlugin.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>

namespace Corvel::Audio::PluginHost {

namespace {

// A plug-in that reports an absurd latency must not make the capture buffers absurd.
constexpr double kMaxLatencySeconds = 10.0;
// Larger blocks gain nothing and the processors slice them anyway.
constexpr int kMaxCaptureBlockSize = 1 << 20;

// Borrows the processor, the result and the monitor, which must outlive it. AllocateResult has to
// succeed before the first AppendOutputs, which writes straight into those buffers.
class CCaptureRun {
public:
    CCaptureRun(Plugin::IAudioProcessor& processor, int blockSize, CAudioData& result, CImpulseCaptureMonitor* monitor)
        : m_processor(processor), m_blockSize(blockSize), m_result(result), m_monitor(monitor)
    {
        const DSP::IIOConfiguration& io = processor.GetIOConfiguration();
        m_inputs.Resize(io.GetInputs().GetCount());
        for (int i = 0; i < m_inputs.GetCount(); ++i) {
            m_inputs[i].SetLength(blockSize);
            m_inputs[i].SetSilent(true);
        }
        m_outputs.Resize(io.GetOutputs().GetCount());
        for (int i = 0; i < m_outputs.GetCount(); ++i)
            m_outputs[i].SetLength(blockSize);
        // The block points at this object's own members, so a copied run would go on using the
        // original's streams.
        m_block.inputs = &m_inputs;
        m_block.outputs = &m_outputs;
        m_block.samplesCount = blockSize;
        m_block.hostFlag = -1;
    }

    // One owned, zeroed buffer of length samples per output, all marked silent until written.
    bool AllocateResult(int length)
    {
        Core::Array<DSP::CAudioStream>& channels = m_result.GetStreamArray();
        channels.Resize(m_outputs.GetCount());
        for (int c = 0; c < channels.GetSize(); ++c) {
            // The non-throwing new turns a lack of memory into a false return, and the parentheses
            // zero the buffer, which AppendOutputs relies on when it skips a silent block.
            float* samples = new (std::nothrow) float[static_cast<std::size_t>(length)]();
            if (!samples) {
                channels.Resize(0);
                return false;
            }
            DSP::CAudioStream& channel = channels[c];
            channel.samples = samples;
            channel.ownsSamples = true;
            channel.length = length;
            channel.silent = true;
        }
        return true;
    }

    void SetExpectedBlocks(long long blocks) { m_expectedBlocks = std::max(1LL, blocks); }

    // False once cancelled.
    bool ProcessBlock()
    {
        // Asked only before a block: a cancel that arrives during the last one goes unseen and the
        // capture still succeeds.
        if (m_monitor && m_monitor->IsCancelled())
            return false;
        m_processor.Process(m_block);
        ++m_processedBlocks;
        if (m_monitor)
            m_monitor->SetProgress(static_cast<float>(std::min(1.0, double(m_processedBlocks) / double(m_expectedBlocks))));
        return true;
    }

    void SetImpulse()
    {
        for (int i = 0; i < m_inputs.GetCount(); ++i)
            m_inputs[i].GetSamples()[0] = 1.0f;
    }

    void SilenceInputs()
    {
        for (int i = 0; i < m_inputs.GetCount(); ++i)
            m_inputs[i].SetSilent(true);
    }

    void AppendOutputs()
    {
        Core::Array<DSP::CAudioStream>& channels = m_result.GetStreamArray();
        for (int c = 0; c < channels.GetSize(); ++c) {
            const DSP::CDynamicAudioStream& output = m_outputs[c];
            const float* source = output.GetSamples();
            if (output.IsSilent() || !source)
                continue; // the result's samples are zero already
            const int stride = output.GetStride();
            // An output shorter than the block leaves zeros behind it, as the position still moves
            // on by a whole block.
            const int count = std::min(m_blockSize, output.GetLength());
            float* destination = channels[c].samples + m_position;
            for (int i = 0; i < count; ++i)
                destination[i] = source[static_cast<std::ptrdiff_t>(i) * stride];
            channels[c].silent = false;
        }
        m_position += m_blockSize;
    }

    bool OutputsSilent() const { return DSP::AreStreamsBelow(m_outputs, kCaptureSilenceThreshold); }

private:
    Plugin::IAudioProcessor& m_processor;
    const int m_blockSize;
    CAudioData& m_result;
    CImpulseCaptureMonitor* m_monitor;
    DSP::CDynamicAudioStreams m_inputs;
    DSP::CDynamicAudioStreams m_outputs;
    DSP::FilterProcessData m_block;
    int m_position = 0;
    long long m_processedBlocks = 0;
    long long m_expectedBlocks = 1;
};

// Trailing silence goes; a result without two different channels keeps only its first.
void TrimAndFold(CAudioData& result)
{
    Core::Array<DSP::CAudioStream>& channels = result.GetStreamArray();
    const int length = DSP::GetAudibleLength(result.GetStreams(), kCaptureSilenceThreshold);
    for (int c = 0; c < channels.GetSize(); ++c)
        channels[c].length = length;
    result.SetLength(length);
    // Neighbours are compared up to the first difference, so channels fold all together or not at
    // all: A, A, B stays three channels.
    bool identical = true;
    for (int c = 1; c < channels.GetSize() && identical; ++c)
        identical = DSP::StreamsEqual(channels[c - 1], channels[c], length);
    // For a processor without outputs this resize adds the one empty channel the caller is
    // promised.
    if (channels.GetSize() < 2 || identical)
        channels.Resize(1);
}

} // namespace

EImpulseCaptureResult CaptureImpulseResponse(Plugin::IAudioProcessor& processor, double sampleRate, int maxBlockSize,
                                             CAudioData& result, CImpulseCaptureMonitor* monitor)
{
    result.GetStreamArray().Resize(0);
    result.SetLength(0);
    result.SetSampleRate(sampleRate);
    // Written as a negated range so that a NaN rate, which fails every comparison, is refused too.
    if (!(sampleRate > 0.0 && sampleRate <= kMaxCaptureSampleRate))
        return EImpulseCaptureResult::kFailed;
    const int blockSize = maxBlockSize > 0 ? std::min(maxBlockSize, kMaxCaptureBlockSize) : kDefaultCaptureBlockSize;
    // One second in whole blocks, rounded to the nearest: 48000 / 4096 + 0.5 is 12.2, so 12
    // blocks.
    const long long warmUpBlocks = static_cast<long long>(sampleRate / blockSize + 0.5);
    // Counted in samples, it extends the thirty seconds: 48000 Hz, blocks of 4096 and no latency
    // give 1440000 / 4096 + 0.5, so 352 blocks or 1441792 samples.
    const double latency = std::clamp(static_cast<double>(processor.GetLatency()), 0.0, sampleRate * kMaxLatencySeconds);
    // The impulse's own block always has room.
    const long long blocks = std::max(1LL, static_cast<long long>((sampleRate * 30.0 + latency) / blockSize + 0.5));
    if (blocks * blockSize > std::numeric_limits<int>::max())
        return EImpulseCaptureResult::kFailed;

    CCaptureRun run(processor, blockSize, result, monitor);
    if (!run.AllocateResult(static_cast<int>(blocks * blockSize)))
        return EImpulseCaptureResult::kFailed;
    run.SetExpectedBlocks(warmUpBlocks + blocks);

    processor.StartProcessing();
    bool going = true;
    for (long long i = 0; i < warmUpBlocks && going; ++i)
        going = run.ProcessBlock();
    if (going) {
        run.SetImpulse();
        going = run.ProcessBlock();
        if (going)
            run.AppendOutputs();
        // The same input buffers serve every block, so the impulse must be gone before the next
        // one.
        run.SilenceInputs();
    }
    // Silent blocks in a row; an audible one sets it back to 0. The capture ends early once it
    // reaches the warm-up's count, so a shorter pause between echoes does not cut the response.
    long long silentRun = 0;
    for (long long block = 1; going && warmUpBlocks > 0 && block < blocks && silentRun < warmUpBlocks; ++block) {
        going = run.ProcessBlock();
        if (!going)
            break;
        run.AppendOutputs();
        silentRun = run.OutputsSilent() ? silentRun + 1 : 0;
    }
    processor.StopProcessing();
    if (!going) {
        result.GetStreamArray().Resize(0);
        return EImpulseCaptureResult::kCancelled;
    }
    TrimAndFold(result);
    // A capture that ended early on silence has not reached its expected block count, so the
    // progress is completed here.
    if (monitor)
        monitor->SetProgress(1.0f);
    return EImpulseCaptureResult::kCaptured;
}

} // namespace Corvel::Audio::PluginHost
