#include "player/ScriptBackend.h"

#include "audio/dsp/AudioStream.h"
#include "audio/dsp/FilterProperties.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace PluginsFilters::ScriptBackend {

bool TransportCache::Update(const Corvel::Audio::DSP::ITransportInfo* host)
{
    if (!host) {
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
    const bool changed = m_handle == nullptr || bpm != m_bpm || top != m_timeSigTop || bottom != m_timeSigBottom ||
                         playing != m_playing || looping != m_looping || recording != m_recording;
    m_bpm = bpm;
    m_timeSigTop = top;
    m_timeSigBottom = bottom;
    m_playing = playing;
    m_looping = looping;
    m_recording = recording;
    m_host = host;
    m_handle = this;
    return changed;
}

ScriptContext::ScriptContext()
{
    inputParameters.reserve(kMaxInputParameters);
    outputParameters.reserve(kMaxOutputParameters);
    inputStringNames.reserve(kMaxInputStrings);
    outputStringNames.reserve(kMaxOutputStrings);
}

const char* ScriptContext::GetInputString(int k) const
{
    if (k < 0 || k >= kMaxInputStrings || !inputStrings[k])
        return "";
    const char* text = inputStrings[k].Get();
    return text ? text : "";
}

CScriptDSPValues ScriptContext::GetScriptValues()
{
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
    return info.min + (info.max - info.min) * hostValue * kPercentFactor;
}

double ToScriptRowValue(double hostValue, const ScriptParamInfo& info, bool useCustomParameters, bool increment)
{
    if (useCustomParameters && info.customRange)
        return hostValue;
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
            const int host = context.reservedCount + static_cast<int>(i);
            const ScriptParamInfo& info = context.inputParameters[i];
            const double b = host < startValues.GetCount() ? startValues.GetValue(host) : 0.0;
            const double e = host < endValues.GetCount() ? endValues.GetValue(host) : 0.0;
            begin[i] = ToScriptUnits(b, info, context.useCustomParameters);
            end[i] = ToScriptUnits(e, info, context.useCustomParameters);
        }
    } else if (current) {
        const std::size_t count = std::min(length, currentCount);
        for (std::size_t i = 0; i < count; ++i)
            begin[i] = end[i] = current[i];
    }
}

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

void ReadChannel(const Corvel::Audio::DSP::IAudioStream& stream, int count, double* target)
{
    int stride = 1;
    const float* source = ReadableSamples(stream, stride);
    if (stride == 1) {
        for (int s = 0; s < count; ++s)
            target[s] = static_cast<double>(source[s]);
        return;
    }
    for (int s = 0; s < count; ++s)
        target[s] = static_cast<double>(source[static_cast<std::ptrdiff_t>(s) * stride]);
}

namespace {

template <float (*Flush)(double)>
void WriteFlushed(const double* source, int count, float* target, int stride)
{
    if (stride == 0) {
        if (count > 0)
            target[0] = Flush(source[count - 1]);
        return;
    }
    if (stride == 1) {
        for (int s = 0; s < count; ++s)
            target[s] = Flush(source[s]);
        return;
    }
    for (int s = 0; s < count; ++s)
        target[static_cast<std::ptrdiff_t>(s) * stride] = Flush(source[s]);
}

} // namespace

void WriteChannel(const double* source, int count, Corvel::Audio::DSP::IAudioStream& stream, SampleFlush flush)
{
    float* target = stream.GetSamples();
    if (!target)
        return;
    const int stride = stream.GetStride();
    if (flush == SampleFlush::kScript)
        WriteFlushed<FlushScriptSample>(source, count, target, stride);
    else
        WriteFlushed<FlushNativeSample>(source, count, target, stride);
}

} // namespace PluginsFilters::ScriptBackend
