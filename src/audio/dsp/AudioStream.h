#pragma once

// Audio streams: one channel of 32-bit float samples with a length, a stride and a silence flag,
// the multichannel audio-data object, and the stream operations shared by the audio thread.
// Nothing here locks; the operations never allocate.

#include "core/containers/Array.h"
#include "core/containers/DynamicVector.h"
#include "core/containers/ValueVector.h"

#include <bit>
#include <cstdint>

namespace Corvel::Audio::DSP {

// Zero or denormal (all exponent bits clear) becomes +0: denormals cost the CPU dearly in feedback.
inline float FlushDenormal(float y)
{
    return (std::bit_cast<std::uint32_t>(y) & 0x7f800000u) == 0 ? 0.0f : y;
}

class IAudioStream {
public:
    // The stream stops being silent: the caller is about to write.
    virtual float* GetSamples() = 0;
    // May be null.
    virtual const float* GetSamples() const = 0;
    virtual int GetLength() const = 0;
    // In floats; 0 means one value repeated for the whole length.
    virtual int GetStride() const = 0;
    // A silent stream holds zeros.
    virtual bool IsSilent() const = 0;
    virtual void SetSilent(bool silent) = 0;
    virtual ~IAudioStream() = default;
};

using IAudioStreams = Containers::IVector<IAudioStream>;
using IConstAudioStreams = Containers::IConstVector<IAudioStream>;

// A view onto samples it normally does not own (host buffers). An owning stream deletes its
// buffer (array new) and a copy of it duplicates the buffer.
struct CAudioStream : public IAudioStream {
    float* samples = nullptr;
    int offset = 0;
    int length = 0;
    int stride = 1;
    bool ownsSamples = false;
    bool silent = false;
    bool pendingClear = false;
    bool reserved = false;

    CAudioStream() = default;
    CAudioStream(float* samples, int length, int offset = 0, int stride = 1, bool ownsSamples = false);
    CAudioStream(const CAudioStream& other);
    CAudioStream& operator=(const CAudioStream& other);
    ~CAudioStream() override;

    float* GetSamples() override;
    const float* GetSamples() const override;
    int GetLength() const override { return length; }
    int GetStride() const override { return stride; }
    bool IsSilent() const override { return silent; }
    // True zeroes the samples; false only clears the flag.
    void SetSilent(bool silent) override;

private:
    void Release();
    void CopyFields(const CAudioStream& other);
};

// A stream owning a growable buffer of stride 1.
struct CDynamicAudioStream : public IAudioStream {
    bool reserved = false;
    Core::TDynamicVector<float, Core::CStepGrowthStrategy, Core::TMemoryCopier> samples;
    bool silent = false;
    bool pendingClear = false;

    float* GetSamples() override;
    const float* GetSamples() const override { return samples.GetData(); }
    int GetLength() const override { return samples.GetSize(); }
    int GetStride() const override { return 1; }
    bool IsSilent() const override { return silent; }
    // A change zeroes the buffer in both directions.
    void SetSilent(bool silent) override;

    // Growing makes the stream non-silent; the first samples are kept, added ones are not set.
    void SetLength(int length, bool allowShrink = false);
    // Zeroes the buffer, the silence flag stays.
    void Clear();
};

using CDynamicAudioStreams = CoreUtilities::TDynamicCollection<CDynamicAudioStream, IAudioStream>;

// One constant value (0 after construction) repeated over the length; stands in for a missing channel.
class CEmptyStream : public IAudioStream {
public:
    explicit CEmptyStream(int length = 0) : m_length(length) {}

    float* GetSamples() override { return &m_value; }
    const float* GetSamples() const override { return &m_value; }
    int GetLength() const override { return m_length; }
    int GetStride() const override { return 0; }
    bool IsSilent() const override { return m_value == 0.0f; }
    void SetSilent(bool silent) override;

    void SetLength(int length) { m_length = length; }

private:
    float m_value = 0.0f;
    int m_length;
};

// count channels of silence, all the same embedded stream.
class CEmptyStreams : public IAudioStreams {
public:
    CEmptyStreams(int count, int length) : m_count(count < 0 ? 0 : count), m_stream(length) {}

    int GetCount() const override { return m_count; }
    const IAudioStream* GetItem(int) const override { return &m_stream; }
    IAudioStream* GetItem(int) override { return &m_stream; }

    void SetLength(int length) { m_stream.SetLength(length); }

private:
    int m_count;
    CEmptyStream m_stream;
};

// A block of multichannel audio with its rate.
class IAudioData {
public:
    virtual double GetSampleRate() const = 0;
    // Samples per channel.
    virtual std::int64_t GetLength() const = 0;
    virtual const IConstAudioStreams& GetStreams() const = 0;
    virtual IAudioStreams& GetStreams() = 0;
    virtual ~IAudioData() = default;
};

// Operations on streams. count is in samples and never exceeds the length of a stream read or
// written (the caller sees to it). A destination of stride 0 receives one sample from the copy,
// clear and silence operations.
void CopyStream(const IAudioStream& source, IAudioStream& destination, int count);
void CopyStreams(const IConstAudioStreams& source, IAudioStreams& destination, int count);
// Extra destinations receive the last source; without a source nothing changes.
void CopyStreamsRepeatLast(const IConstAudioStreams& source, IAudioStreams& destination, int count);
void MixStream(const IAudioStream& source, IAudioStream& destination, int count);
void MixStreamsRepeatLast(const IConstAudioStreams& source, IAudioStreams& destination, int count);
// out = a + (b - a) * g, g moving by step from position and clamped to [0, 1]; every channel starts
// from position, which is stored back. maxChannels < 0: all of out. Answers whether still fading.
bool CrossfadeStreams(const IConstAudioStreams& a, const IConstAudioStreams& b, IAudioStreams& out, int count,
                      float& position, float step, int maxChannels = -1);
void ClearStream(IAudioStream& stream);
void ClearStreams(IAudioStreams& streams);
void SilenceStream(IAudioStream& stream, int count);
void SilenceStreams(IAudioStreams& streams, int count);
bool AreStreamsBelow(const IConstAudioStreams& streams, float threshold);
// length < 0: the longer of the two lengths.
bool StreamsEqual(const IAudioStream& a, const IAudioStream& b, int length = -1);
// One past the last sample above the threshold, the largest over the streams.
int GetAudibleLength(const IConstAudioStreams& streams, float threshold);

} // namespace Corvel::Audio::DSP

namespace Corvel::Audio {

class CAudioData : public DSP::IAudioData {
public:
    CAudioData() : m_streamsView(m_streams) {}
    CAudioData(const CAudioData&) = delete;
    CAudioData& operator=(const CAudioData&) = delete;

    double GetSampleRate() const override { return m_sampleRate; }
    std::int64_t GetLength() const override { return m_length; }
    const DSP::IConstAudioStreams& GetStreams() const override { return m_streamsView; }
    DSP::IAudioStreams& GetStreams() override { return m_streamsView; }

    void SetSampleRate(double sampleRate) { m_sampleRate = sampleRate; }
    void SetLength(std::int64_t length) { m_length = length; }
    Core::Array<DSP::CAudioStream>& GetStreamArray() { return m_streams; }
    const Core::Array<DSP::CAudioStream>& GetStreamArray() const { return m_streams; }

private:
    double m_sampleRate = 0.0;
    std::int64_t m_length = 0;
    Core::Array<DSP::CAudioStream> m_streams;
    Containers::TVectorAdapter<DSP::CAudioStream, DSP::IAudioStream> m_streamsView;
};

} // namespace Corvel::Audio
