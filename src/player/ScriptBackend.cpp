/*
 * Carries values between the host and a script back-end: transport state, parameters and audio
 * samples. Host percentages are scaled to script ranges, and float streams are widened to double
 * before the script runs, then narrowed and flushed afterwards. Contiguous samples go through a
 * vector routine that reports how many it handled, and a scalar loop finishes the rest; other
 * strides use the scalar path alone. Both paths must give the same results, since the split
 * between them depends on the processor and the block length.
 */
#include "player/ScriptBackend.h"

#include "audio/dsp/AudioStream.h"
#include "audio/dsp/FilterProperties.h"

#include <cmath>
#include <cstring>
#include <limits>

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
// Left undefined elsewhere, where the preprocessor reads it as 0 and the block conversions become
// stubs.
#define CORVEL_SAMPLES_X86 1
#endif

namespace PluginsFilters::ScriptBackend {

// Compares the host's state with the cache before overwriting it, so a change is reported once.
// The host pointer is kept, not owned: it must stay valid while positions may be asked of it.
bool TransportCache::Update(const Corvel::Audio::DSP::ITransportInfo* host)
{
    if (!host) {
        // The cached tempo and flags keep their last values; losing the host counts as a change
        // just the first time.
        const bool hadOne = m_handle != nullptr;
        m_handle = nullptr;
        m_host = nullptr;
        return hadOne;
    }
    const double bpm = host->GetBPM();
    const auto top = static_cast<std::uint32_t>(host->GetTimeSigTop());
    const auto bottom = static_cast<std::uint32_t>(host->GetTimeSigBottom());
    const bool playing = host->IsPlaying();
    const bool looping = host->IsLooping();
    const bool recording = host->IsRecording();
    // A null handle means the host has just appeared, which is a change even if its values equal
    // the cached ones.
    const bool changed = m_handle == nullptr || bpm != m_bpm || top != m_timeSigTop || bottom != m_timeSigBottom ||
                         playing != m_playing || looping != m_looping || recording != m_recording;
    m_bpm = bpm;
    m_timeSigTop = top;
    m_timeSigBottom = bottom;
    m_playing = playing;
    m_looping = looping;
    m_recording = recording;
    m_host = host;
    // Scripts get the cache, not the host object, so tempo and flags stay constant for them
    // between updates.
    m_handle = this;
    return changed;
}

ScriptContext::ScriptContext()
{
    // With room for the maximum, growing up to it neither reallocates nor moves entries.
    inputParameters.reserve(kMaxInputParameters);
    outputParameters.reserve(kMaxOutputParameters);
    inputStringNames.reserve(kMaxInputStrings);
    outputStringNames.reserve(kMaxOutputStrings);
}

const char* ScriptContext::GetInputString(int k) const
{
    // Both the link and the text behind it may be null; either way callers get a valid empty
    // string.
    if (k < 0 || k >= kMaxInputStrings || !inputStrings[k])
        return "";
    const char* text = inputStrings[k].Get();
    return text ? text : "";
}

CScriptDSPValues ScriptContext::GetScriptValues()
{
    // These are addresses of this context's own members, so the context must neither move nor die
    // while a script is bound to them.
    CScriptDSPValues values;
    values.audioInputsCount = &audioInputsCount;
    values.auxAudioInputsCount = &auxAudioInputsCount;
    values.audioOutputsCount = &audioOutputsCount;
    values.auxAudioOutputsCount = &auxAudioOutputsCount;
    values.maxBlockSize = &maxBlockSize;
    values.sampleRate = &sampleRate;
    values.scriptFilePath = &scriptFilePath;
    values.scriptDataPath = &scriptDataPath;
    values.userDocumentsPath = &userDocumentsPath;
    return values;
}

double ToScriptUnits(double hostValue, const ScriptParamInfo& info, bool useCustomParameters)
{
    if (useCustomParameters && info.customRange)
        return hostValue;
    // With a range of -60 to 12, a host value of 50 gives -60 + 72 x 50 x 0.01, about -24; the
    // factor is a widened float, so the result is not exact.
    return info.min + (info.max - info.min) * hostValue * kPercentFactor;
}

double ToScriptRowValue(double hostValue, const ScriptParamInfo& info, bool useCustomParameters, bool increment)
{
    if (useCustomParameters && info.customRange)
        return hostValue;
    // An increment is a difference between values, so min must not be added: 5 over a range of -60
    // to 12 is a step of about 3.6. Keep the grouping, as it decides the last bit.
    return (info.max - info.min) * (hostValue * kPercentFactor) + (increment ? 0.0 : info.min);
}

void FillBlockParameters(const Corvel::Audio::DSP::FilterProcessData& data, const ScriptContext& context,
                         const double* current, std::size_t currentCount, double* begin, double* end,
                         std::size_t length)
{
    if (data.propertiesVariations) {
        const auto& startValues = data.propertiesVariations->GetStartProperties().GetParamsValues();
        const auto& endValues = data.propertiesVariations->GetEndProperties().GetParamsValues();
        const std::size_t count = std::min(length, context.inputParameters.size());
        for (std::size_t i = 0; i < count; ++i) {
            // Reserved parameters come first on the host's side: with 2 of them, script parameter
            // 0 is host parameter 2.
            const int host = context.reservedCount + static_cast<int>(i);
            const ScriptParamInfo& info = context.inputParameters[i];
            // A parameter the host does not supply counts as 0 before conversion, so a percentage
            // parameter lands on its min.
            const double b = host < startValues.GetCount() ? startValues.GetValue(host) : 0.0;
            const double e = host < endValues.GetCount() ? endValues.GetValue(host) : 0.0;
            begin[i] = ToScriptUnits(b, info, context.useCustomParameters);
            end[i] = ToScriptUnits(e, info, context.useCustomParameters);
        }
    } else if (current) {
        // These values are already in script units, so they are copied without conversion.
        const std::size_t count = std::min(length, currentCount);
        for (std::size_t i = 0; i < count; ++i)
            begin[i] = end[i] = current[i];
    }
}

// Stride 0 makes any index land on the one static zero, so callers need no separate case for
// silence. A stream marked silent is not read even if it has a buffer.
const float* ReadableSamples(const Corvel::Audio::DSP::IAudioStream& stream, int& stride)
{
    static const float kSilence = 0.0f;
    const float* samples = stream.GetSamples();
    stride = stream.GetStride();
    if (!samples || stream.IsSilent()) {
        stride = 0;
        return &kSilence;
    }
    return samples;
}

namespace {

// The block conversions of contiguous samples, the widest the processor has. On x86 the
// conversion instruction rounds to nearest and overflows to infinity, exactly what NarrowSample
// spells out for the compiler; the flushes keep or clear whole samples by their exponent bits.
#if CORVEL_SAMPLES_X86

// Widths of the AVX versions; the SSE2 ones run where AVX is missing.
bool HasAVX()
{
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
}

// A sample's bits kept (all ones) or cleared (zero) by its exponent field.
template <SampleFlush kind>
inline __m128i KeepMask128(__m128i bits)
{
    const __m128i exponentMask = _mm_set1_epi32(0x7f800000);
    const __m128i exponent = _mm_and_si128(bits, exponentMask);
    // A zero exponent covers subnormals and both zeros, so -0.0 comes out as +0.0.
    __m128i clear = _mm_cmpeq_epi32(exponent, _mm_setzero_si128());
    if constexpr (kind == SampleFlush::kScript)
        clear = _mm_or_si128(clear, _mm_cmpeq_epi32(exponent, exponentMask));
    return _mm_andnot_si128(clear, bits);
}

// Returns how many samples were converted, a multiple of 4: for a count of 10 it returns 8 and the
// caller does the last 2.
int WidenSSE2(const float* source, double* target, int count)
{
    int s = 0;
    for (; s + 4 <= count; s += 4) {
        const __m128 f = _mm_loadu_ps(source + s);
        _mm_storeu_pd(target + s, _mm_cvtps_pd(f));
        // The conversion takes the two low floats, so the upper pair is moved down first.
        _mm_storeu_pd(target + s + 2, _mm_cvtps_pd(_mm_movehl_ps(f, f)));
    }
    return s;
}

template <SampleFlush kind>
int NarrowSSE2(const double* source, float* target, int count)
{
    int s = 0;
    for (; s + 4 <= count; s += 4) {
        const __m128 low = _mm_cvtpd_ps(_mm_loadu_pd(source + s));
        const __m128 high = _mm_cvtpd_ps(_mm_loadu_pd(source + s + 2));
        const __m128i bits = _mm_castps_si128(_mm_movelh_ps(low, high));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + s), KeepMask128<kind>(bits));
    }
    return s;
}

// The attribute allows AVX instructions in this function alone; call it only after HasAVX has
// answered true.
__attribute__((target("avx"))) int WidenAVX(const float* source, double* target, int count)
{
    int s = 0;
    for (; s + 8 <= count; s += 8) {
        _mm256_storeu_pd(target + s, _mm256_cvtps_pd(_mm_loadu_ps(source + s)));
        _mm256_storeu_pd(target + s + 4, _mm256_cvtps_pd(_mm_loadu_ps(source + s + 4)));
    }
    return s;
}

template <SampleFlush kind>
__attribute__((target("avx"))) int NarrowAVX(const double* source, float* target, int count)
{
    // Without AVX2 the exponent test runs on floats: the exponent bits alone compare equal to
    // 0.0f only when they are all zero, and equal to infinity only when they are all ones.
    const __m256 exponentMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7f800000));
    int s = 0;
    for (; s + 8 <= count; s += 8) {
        const __m128 low = _mm256_cvtpd_ps(_mm256_loadu_pd(source + s));
        const __m128 high = _mm256_cvtpd_ps(_mm256_loadu_pd(source + s + 4));
        // The cast leaves the upper half undefined; the insert fills it with the second four
        // results.
        const __m256 samples = _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
        const __m256 exponent = _mm256_and_ps(samples, exponentMask);
        // An ordered comparison is enough: masking clears the mantissa, so a NaN sample has become
        // infinity by now.
        __m256 clear = _mm256_cmp_ps(exponent, _mm256_setzero_ps(), _CMP_EQ_OQ);
        if constexpr (kind == SampleFlush::kScript)
            clear = _mm256_or_ps(clear, _mm256_cmp_ps(exponent, exponentMask, _CMP_EQ_OQ));
        _mm256_storeu_ps(target + s, _mm256_andnot_ps(clear, samples));
    }
    return s;
}

int WidenBlock(const float* source, double* target, int count)
{
    return HasAVX() ? WidenAVX(source, target, count) : WidenSSE2(source, target, count);
}

template <SampleFlush kind>
int NarrowBlock(const double* source, float* target, int count)
{
    return HasAVX() ? NarrowAVX<kind>(source, target, count) : NarrowSSE2<kind>(source, target, count);
}

#else

int WidenBlock(const float*, double*, int)
{
    // Zero samples handled leaves the whole block to the caller's scalar loop.
    return 0;
}

template <SampleFlush>
int NarrowBlock(const double*, float*, int)
{
    return 0;
}

#endif

template <SampleFlush kind>
inline float Flush(double value)
{
    return kind == SampleFlush::kScript ? FlushScriptSample(value) : FlushNativeSample(value);
}

template <SampleFlush kind>
void WriteFlushed(const double* source, int count, float* target, int stride)
{
    // All results share one slot, so just the last is written, as a full loop would leave it. An
    // empty block leaves the slot alone.
    if (stride == 0) {
        if (count > 0)
            target[0] = Flush<kind>(source[count - 1]);
        return;
    }
    if (stride == 1) {
        // The vector part, then the samples it leaves.
        for (int s = NarrowBlock<kind>(source, target, count); s < count; ++s)
            target[s] = Flush<kind>(source[s]);
        return;
    }
    // The index is widened before the multiplication so that a large stride cannot overflow int.
    for (int s = 0; s < count; ++s)
        target[static_cast<std::ptrdiff_t>(s) * stride] = Flush<kind>(source[s]);
}

} // namespace

void ReadChannel(const Corvel::Audio::DSP::IAudioStream& stream, int count, double* target)
{
    int stride = 1;
    const float* source = ReadableSamples(stream, stride);
    // Silence arrives with stride 0 and so takes the general loop below, which fills the target
    // with zeros; the vector code would read past the single sample.
    if (stride == 1) {
        for (int s = WidenBlock(source, target, count); s < count; ++s)
            target[s] = static_cast<double>(source[s]);
        return;
    }
    for (int s = 0; s < count; ++s)
        target[s] = static_cast<double>(source[static_cast<std::ptrdiff_t>(s) * stride]);
}

void WriteChannel(const double* source, int count, Corvel::Audio::DSP::IAudioStream& stream, SampleFlush flush)
{
    float* target = stream.GetSamples();
    if (!target)
        return;
    const int stride = stream.GetStride();
    // The flush kind is chosen once per call and becomes a template argument, which keeps the test
    // out of the sample loops.
    if (flush == SampleFlush::kScript)
        WriteFlushed<SampleFlush::kScript>(source, count, target, stride);
    else
        WriteFlushed<SampleFlush::kNative>(source, count, target, stride);
}

} // namespace PluginsFilters::ScriptBackend
