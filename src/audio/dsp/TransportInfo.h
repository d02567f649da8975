#pragma once

#include <cstdint>

namespace Corvel::Audio::DSP {

// Host tempo and positions for the current block; 0 / false for what the host did not supply.
class ITransportInfo {
public:
    virtual double GetBPM() const = 0;
    virtual std::int32_t GetTimeSigTop() const = 0;
    virtual std::int32_t GetTimeSigBottom() const = 0;
    virtual bool IsPlaying() const = 0;
    virtual bool IsLooping() const = 0;
    virtual bool IsRecording() const = 0;
    virtual std::int64_t GetPositionInSamples() const = 0;
    virtual double GetPositionInSeconds() const = 0;
    virtual double GetPositionInQuarterNotes() const = 0;
    virtual double GetCurrentMeasureDownBeat() const = 0;
    virtual double GetLoopStart() const = 0;
    virtual double GetLoopEnd() const = 0;
    virtual std::int32_t GetSMPTEFrameRate() const = 0;
    virtual double GetSMPTEOffset() const = 0;
    virtual ~ITransportInfo() = default;
};

} // namespace Corvel::Audio::DSP
