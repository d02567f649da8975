#pragma once

// The host's process context of one block, seen through the framework's transport interface.

#include "audio/dsp/TransportInfo.h"
#include "vst3/interfaces/IAudioProcessor.h"

namespace CorvelExt::VST3Plugin {

// The context fields the reader below uses, as the host is asked for them.
inline constexpr VST3Interfaces::uint32 kTransportContextRequirements =
    VST3Interfaces::IProcessContextRequirements::kNeedProjectTimeMusic |
    VST3Interfaces::IProcessContextRequirements::kNeedBarPositionMusic |
    VST3Interfaces::IProcessContextRequirements::kNeedCycleMusic | VST3Interfaces::IProcessContextRequirements::kNeedTempo |
    VST3Interfaces::IProcessContextRequirements::kNeedTimeSignature |
    VST3Interfaces::IProcessContextRequirements::kNeedFrameRate |
    VST3Interfaces::IProcessContextRequirements::kNeedTransportState;

// Reads the context on every call and caches nothing; a null context answers 0 / false. The
// context is the host's and only valid for the block.
class CVST3TransportInfo : public virtual Corvel::Audio::DSP::ITransportInfo {
public:
    explicit CVST3TransportInfo(const VST3Interfaces::ProcessContext* context) : m_context(context) {}

    double GetBPM() const override;
    std::int32_t GetTimeSigTop() const override;
    std::int32_t GetTimeSigBottom() const override;
    bool IsPlaying() const override;
    bool IsLooping() const override;
    bool IsRecording() const override;
    std::int64_t GetPositionInSamples() const override;
    double GetPositionInSeconds() const override;
    double GetPositionInQuarterNotes() const override;
    double GetCurrentMeasureDownBeat() const override;
    double GetLoopStart() const override;
    double GetLoopEnd() const override;
    // 1 for 24, 2 for 25, 5 for 30 (6 with drop frames), 10 for 60 frames per second, else 0.
    std::int32_t GetSMPTEFrameRate() const override;
    // In frames: a sub-frame is 1/80 of a frame.
    double GetSMPTEOffset() const override;

private:
    bool Has(VST3Interfaces::uint32 flag) const { return m_context && (m_context->state & flag) != 0; }

    const VST3Interfaces::ProcessContext* m_context;
};

} // namespace CorvelExt::VST3Plugin
