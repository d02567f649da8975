#include "player/ScriptBackend.h"

#include "audio/dsp/AudioStream.h"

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

namespace {

// Narrowing a finite double beyond the float range is undefined: it becomes an infinity here.
float Narrow(double value)
{
    constexpr double kOverflow = 0x1.ffffffp+127; // halfway above the largest float
    if (std::isfinite(value) && std::fabs(value) >= kOverflow)
        return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

} // namespace

float FlushScriptSample(double value)
{
    const float sample = Narrow(value);
    return std::isnormal(sample) ? sample : 0.0f;
}

float FlushNativeSample(double value)
{
    const float sample = Narrow(value);
    std::uint32_t bits;
    std::memcpy(&bits, &sample, sizeof bits);
    return (bits & 0x7f800000u) == 0 ? 0.0f : sample;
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

} // namespace PluginsFilters::ScriptBackend
