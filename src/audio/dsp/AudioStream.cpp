/*
 * Stores audio streams and copies, mixes, fades, clears and compares them. A stream is a run of
 * floats a stride apart; with stride 0 one float stands for the whole length. A silent mark says
 * that the samples are zero: SetSilent(true) clears them, and asking for writable samples drops
 * the mark, so code that only reads should go through a const reference. CopyStream, MixStream and
 * CrossfadeStreams do not limit count to the stream lengths, so the caller must.
 */
#include "audio/dsp/AudioStream.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace Corvel::Audio::DSP {

namespace {

// Null or a count below 1 does nothing. With stride 2 and count 3 it clears p[0], p[2] and p[4]
// and leaves the floats between, which may belong to another channel.
void ZeroStrided(float* p, int count, int stride)
{
    if (!p || count < 1)
        return;
    if (stride == 0) {
        p[0] = 0.0f;
    } else if (stride == 1) {
        std::memset(p, 0, sizeof(float) * static_cast<size_t>(count));
    } else {
        for (int i = 0; i < count; ++i)
            p[static_cast<std::ptrdiff_t>(i) * stride] = 0.0f;
    }
}

// Stands in for missing source samples: read with stride 0, every index lands on this one float.
const float kZero = 0.0f;

} // namespace

// CAudioStream

CAudioStream::CAudioStream(float* samples, int length, int offset, int stride, bool ownsSamples)
    : samples(samples), offset(offset), length(length), stride(stride), ownsSamples(ownsSamples)
{
}

CAudioStream::CAudioStream(const CAudioStream& other) : IAudioStream()
{
    CopyFields(other);
}

CAudioStream& CAudioStream::operator=(const CAudioStream& other)
{
    // Without this test, assigning an owning stream to itself would free its samples before they
    // are copied.
    if (this != &other) {
        Release();
        CopyFields(other);
    }
    return *this;
}

CAudioStream::~CAudioStream()
{
    Release();
}

void CAudioStream::Release()
{
    if (ownsSamples)
        delete[] samples;
    samples = nullptr;
    offset = 0;
    length = 0;
    stride = 1;
    ownsSamples = false;
    silent = false;
    pendingClear = false;
    reserved = false;
}

void CAudioStream::CopyFields(const CAudioStream& other)
{
    samples = other.samples;
    offset = other.offset;
    length = other.length;
    stride = other.stride;
    ownsSamples = other.ownsSamples;
    silent = other.silent;
    pendingClear = other.pendingClear;
    reserved = other.reserved;
    // Owned samples are duplicated so that each owner frees its own array; otherwise both streams
    // share the pointer. The size includes the offset: offset 1, stride 2 and length 4 give 9
    // floats, with the last sample at index 7.
    if (other.ownsSamples && other.GetSamples()) {
        const long long n = static_cast<long long>(other.stride) * other.length + other.offset;
        samples = n > 0 ? new float[static_cast<size_t>(n)] : nullptr;
        if (samples)
            std::memcpy(samples, other.samples, sizeof(float) * static_cast<size_t>(n));
    }
}

float* CAudioStream::GetSamples()
{
    // The caller may write through this pointer, so the samples can no longer be taken as zero.
    silent = false;
    return samples ? samples + offset : nullptr;
}

const float* CAudioStream::GetSamples() const
{
    return samples ? samples + offset : nullptr;
}

void CAudioStream::SetSilent(bool value)
{
    if (value == silent)
        return;
    silent = value;
    if (value) {
        pendingClear = true;
        ZeroStrided(samples ? samples + offset : nullptr, length, stride);
        pendingClear = false;
    }
}

// CDynamicAudioStream

float* CDynamicAudioStream::GetSamples()
{
    silent = false;
    return samples.GetData();
}

void CDynamicAudioStream::SetSilent(bool value)
{
    if (value == silent)
        return;
    silent = value;
    pendingClear = true;
    Clear();
    pendingClear = false;
}

void CDynamicAudioStream::SetLength(int newLength, bool allowShrink)
{
    // The mark is dropped when the stream grows, as the samples Resize adds are not cleared here
    // and a silent stream must hold zeros.
    if (newLength > samples.GetSize())
        SetSilent(false);
    samples.Resize(newLength, allowShrink);
}

void CDynamicAudioStream::Clear()
{
    ZeroStrided(samples.GetData(), samples.GetSize(), 1);
}

// CEmptyStream

void CEmptyStream::SetSilent(bool silent)
{
    if (silent)
        m_value = 0.0f;
}

// Operations

void CopyStream(const IAudioStream& source, IAudioStream& destination, int count)
{
    // The const reference picks the GetSamples that leaves the silent mark alone, so a needless
    // copy does not drop it.
    const IAudioStream& constDestination = destination;
    if (&source == &constDestination)
        return;
    if (source.GetSamples() == constDestination.GetSamples() && source.GetStride() == constDestination.GetStride())
        return;
    // The mark covers the whole destination, so it replaces the copy only when count fills it
    // exactly: 64 silent samples mark a stream of 64, but are copied into one of 128.
    if (count <= source.GetLength() && count == constDestination.GetLength() && source.IsSilent()) {
        destination.SetSilent(true);
        return;
    }
    const float* s = source.GetSamples();
    int ss = source.GetStride();
    float* d = destination.GetSamples();
    const int ds = destination.GetStride();
    // A destination with stride 0 has room for one value, so it takes just the first source
    // sample.
    if (ds == 0 && count > 0)
        count = 1;
    if (!d || (d == s && ds == ss))
        return;
    if (!s) {
        s = &kZero;
        ss = 0;
    }
    if (ss == 1 && ds == 1) {
        // Uses memmove because the two ranges may overlap in one buffer.
        if (count > 0)
            std::memmove(d, s, sizeof(float) * static_cast<size_t>(count));
        return;
    }
    for (int i = 0; i < count; ++i)
        d[static_cast<std::ptrdiff_t>(i) * ds] = s[static_cast<std::ptrdiff_t>(i) * ss];
}

void CopyStreams(const IConstAudioStreams& source, IAudioStreams& destination, int count)
{
    const int m = std::min(source.GetCount(), destination.GetCount());
    for (int i = 0; i < m; ++i)
        CopyStream(*source.GetItem(i), *destination.GetItem(i), count);
    // Channels the source lacks become silent; when count is not the full length, only the first
    // count samples are cleared.
    for (int i = m; i < destination.GetCount(); ++i) {
        IAudioStream& stream = *destination.GetItem(i);
        if (count == stream.GetLength()) {
            stream.SetSilent(true);
        } else {
            const int stride = stream.GetStride();
            ZeroStrided(stream.GetSamples(), count, stride);
        }
    }
}

// Destination channels beyond the source repeat the last one copied: 2 channels into 4 gives 0, 1,
// 1, 1. With no source channel the destination stays as it was.
void CopyStreamsRepeatLast(const IConstAudioStreams& source, IAudioStreams& destination, int count)
{
    const int m = std::min(source.GetCount(), destination.GetCount());
    if (m < 1)
        return;
    for (int i = 0; i < m; ++i)
        CopyStream(*source.GetItem(i), *destination.GetItem(i), count);
    const IAudioStream& last = *source.GetItem(m - 1);
    for (int i = m; i < destination.GetCount(); ++i)
        CopyStream(last, *destination.GetItem(i), count);
}

void MixStream(const IAudioStream& source, IAudioStream& destination, int count)
{
    // Adding silence changes nothing, and returning here keeps the destination's own silent mark,
    // which GetSamples below would drop.
    if (source.IsSilent() || count < 1)
        return;
    const float* s = source.GetSamples();
    const int ss = source.GetStride();
    float* d = destination.GetSamples();
    const int ds = destination.GetStride();
    if (!s || !d)
        return;
    for (int i = 0; i < count; ++i)
        d[static_cast<std::ptrdiff_t>(i) * ds] += s[static_cast<std::ptrdiff_t>(i) * ss];
}

void MixStreamsRepeatLast(const IConstAudioStreams& source, IAudioStreams& destination, int count)
{
    const int m = std::min(source.GetCount(), destination.GetCount());
    if (count < 1 || m < 1)
        return;
    for (int i = 0; i < m; ++i)
        MixStream(*source.GetItem(i), *destination.GetItem(i), count);
    const IAudioStream& last = *source.GetItem(m - 1);
    for (int i = m; i < destination.GetCount(); ++i)
        MixStream(last, *destination.GetItem(i), count);
}

// Writes a + (b - a) * g, where the gain g moves by step and is held within 0 and 1, so 0 is all a
// and 1 is all b. From position 0 with step 0.25 and count 4 the gains are 0, 0.25, 0.5 and 0.75;
// position ends at 1 and the result is false, as the fade has arrived. A channel missing on one
// side counts as zeros, and a negative maxChannels sets no limit.
bool CrossfadeStreams(const IConstAudioStreams& a, const IConstAudioStreams& b, IAudioStreams& out, int count,
                      float& position, float step, int maxChannels)
{
    int n = out.GetCount();
    if (maxChannels >= 0)
        n = std::min(n, maxChannels);
    float g = position;
    for (int c = 0; c < n; ++c) {
        // Each channel starts from the same gain, which is why position is written back only after
        // the loop.
        g = position;
        const float* pa = c < a.GetCount() ? a.GetItem(c)->GetSamples() : nullptr;
        const int sa = pa ? a.GetItem(c)->GetStride() : 0;
        const float* pb = c < b.GetCount() ? b.GetItem(c)->GetSamples() : nullptr;
        const int sb = pb ? b.GetItem(c)->GetStride() : 0;
        if (!pa)
            pa = &kZero;
        if (!pb)
            pb = &kZero;
        IAudioStream& target = *out.GetItem(c);
        float* po = target.GetSamples();
        const int so = target.GetStride();
        if (!po)
            continue;
        for (int i = 0; i < count; ++i) {
            const float xa = pa[static_cast<std::ptrdiff_t>(i) * sa];
            const float xb = pb[static_cast<std::ptrdiff_t>(i) * sb];
            po[static_cast<std::ptrdiff_t>(i) * so] = FlushDenormal(xa + (xb - xa) * g);
            g = std::max(std::min(g + step, 1.0f), 0.0f);
        }
    }
    if (n > 0 && count > 0)
        position = g;
    return position != 0.0f && position != 1.0f;
}

void ClearStream(IAudioStream& stream)
{
    const int length = stream.GetLength();
    const int stride = stream.GetStride();
    ZeroStrided(stream.GetSamples(), length, stride);
    // Marked after the clearing, since taking the writable samples drops the mark.
    stream.SetSilent(true);
}

void ClearStreams(IAudioStreams& streams)
{
    for (int i = 0; i < streams.GetCount(); ++i)
        ClearStream(*streams.GetItem(i));
}

void SilenceStream(IAudioStream& stream, int count)
{
    if (count == stream.GetLength()) {
        stream.SetSilent(true);
        return;
    }
    const int stride = stream.GetStride();
    ZeroStrided(stream.GetSamples(), count, stride);
}

void SilenceStreams(IAudioStreams& streams, int count)
{
    for (int i = 0; i < streams.GetCount(); ++i)
        SilenceStream(*streams.GetItem(i), count);
}

bool AreStreamsBelow(const IConstAudioStreams& streams, float threshold)
{
    for (int c = 0; c < streams.GetCount(); ++c) {
        const IAudioStream& stream = *streams.GetItem(c);
        if (stream.IsSilent())
            continue;
        const float* p = stream.GetSamples();
        const int length = stream.GetLength();
        if (!p || length < 1)
            continue;
        const int stride = stream.GetStride();
        // One value stands for the whole length, so a single test decides for the channel.
        if (stride == 0) {
            if (!(std::fabs(p[0]) < threshold))
                return false;
            continue;
        }
        for (int i = 0; i < length; ++i) {
            if (std::fabs(p[static_cast<std::ptrdiff_t>(i) * stride]) > threshold)
                return false;
        }
    }
    return true;
}

bool StreamsEqual(const IAudioStream& a, const IAudioStream& b, int length)
{
    const int la = a.GetLength();
    const int lb = b.GetLength();
    // A negative length means that of the longer stream; the loop below still stops at the shorter
    // one.
    if (length < 0)
        length = std::max(la, lb);
    if ((la > length) != (lb > length))
        return false;
    const float* pa = a.GetSamples();
    const float* pb = b.GetSamples();
    const int sa = a.GetStride();
    const int sb = b.GetStride();
    if (pa == pb && sa == sb)
        return true;
    const int n = std::min(length, std::min(la, lb));
    if (!pa || !pb || n <= 0)
        return true;
    for (int i = 0; i < n; ++i) {
        if (pa[static_cast<std::ptrdiff_t>(i) * sa] != pb[static_cast<std::ptrdiff_t>(i) * sb])
            return false;
    }
    return true;
}

// Scans each channel from its end for the last sample above the threshold and returns the longest
// reach: a last loud sample at index 5 gives 6. Silent and empty channels add nothing.
int GetAudibleLength(const IConstAudioStreams& streams, float threshold)
{
    int result = 0;
    for (int c = 0; c < streams.GetCount(); ++c) {
        const IAudioStream& stream = *streams.GetItem(c);
        const int length = stream.GetLength();
        const float* p = stream.GetSamples();
        if (stream.IsSilent() || length <= 0 || !p)
            continue;
        const int stride = stream.GetStride();
        int audible = 0;
        if (stride == 0) {
            audible = std::fabs(p[0]) >= threshold ? length : 0;
        } else {
            for (int i = length - 1; i >= 0; --i) {
                if (std::fabs(p[static_cast<std::ptrdiff_t>(i) * stride]) > threshold) {
                    audible = i + 1;
                    break;
                }
            }
        }
        result = std::max(result, audible);
    }
    return result;
}

} // namespace Corvel::Audio::DSP
