/*
 * Keeps the state common to filters and splits each public call into a fixed outer part and a
 * protected operation to override. A concrete filter fills the descriptor lists and sets the tail
 * and latency, while Init sets the sample rate, channel counts and block size. Process and
 * ProcessSilence then lead to PreProcessBlock and ProcessBlock, with parameters arriving through
 * UpdateInputParams. The output value getters return shared empty vectors until a filter overrides
 * them.
 */
#pragma once

// The base of every filter: descriptor lists, the setup chosen at Init, the decision whether a
// silent block must run, and the protected operations a concrete filter overrides.

#include "audio/dsp/Filter.h"

#include <cstdint>

namespace Corvel::Audio::DSP {

using CParamInfos = CoreUtilities::TDynamicCollection<DataModel::Objects::CParamInfo,
                                                      DataModel::Objects::IConstParamInfo, IConstParamInfos>;
using CStringInfos = CoreUtilities::TDynamicCollection<DataModel::Objects::CStringInfo,
                                                       DataModel::Objects::IConstStringInfo, IConstStringInfos>;
using CCurveInfos = CoreUtilities::TDynamicCollection<DataModel::Objects::CCurveInfo,
                                                      DataModel::Objects::IConstCurveInfo, IConstCurveInfos>;
using CSurfaceInfos = CoreUtilities::TDynamicCollection<DataModel::Objects::CSurfaceInfo,
                                                        DataModel::Objects::IConstSurfaceInfo, IConstSurfaceInfos>;
using CCustomPropertyInfos =
    CoreUtilities::TDynamicCollection<DataModel::Objects::CCustomPropertyInfo,
                                      DataModel::Objects::IConstCustomPropertyInfo, IConstCustomPropertyInfos>;

// Holds no lock; the per-block path allocates nothing.
class CBaseCoreDSPFilter : public virtual IFilter {
public:
    CBaseCoreDSPFilter() = default;
    // Copies member by member, the silence count and processed flag included, so a copy carries on
    // from the source's state until its own Init.
    CBaseCoreDSPFilter(const CBaseCoreDSPFilter& other) = default;
    CBaseCoreDSPFilter& operator=(const CBaseCoreDSPFilter&) = delete;
    ~CBaseCoreDSPFilter() override = default;

    void Init(double sampleRate, const FilterInitSettings& settings) override;
    // This and the other descriptor getters return references into the filter, valid no longer
    // than the filter itself.
    const IConstParamInfos& GetInputParamsInfo() const override { return m_inputParams; }
    const IConstStringInfos& GetInputStringsInfo() const override { return m_inputStrings; }
    const IConstCurveInfos& GetInputCurvesInfo() const override { return m_inputCurves; }
    const IConstSurfaceInfos& GetInputSurfacesInfo() const override { return m_inputSurfaces; }
    const IConstCustomPropertyInfos& GetInputCustomPropertiesInfo() const override { return m_inputCustomProperties; }
    void SetProperties(const IConstFilterProperties& properties) override;
    IIOConfiguration* GetIOConfiguration() const override;
    // With the default of 0 the first silent block after audio is already skipped, since a count
    // of 0 is not below 0. A filter that rings on must set m_tailSize, negative for an endless
    // tail.
    std::int32_t GetTailSize() const override { return m_tailSize; }
    std::int32_t GetLatency() const override { return m_latency; }
    bool NeedsProcessing(const FilterProcessData& data) const override;
    void Process(const FilterProcessData& data) override;
    bool ProcessSilence(const FilterProcessData& data) override;
    // Leaves the silence count and the processed flag as they are; Init is what sets them back.
    void Reset() override { OnReset(); }
    // False leaves the bypassed signal to the caller. SetBypass merely stores the flag, and the
    // block functions of this class do not consult it.
    bool HandlesBypass(const FilterProcessData&) const override { return false; }
    void SetBypass(bool bypassed) override { m_bypass = bypassed; }
    bool AddsOutputToDry() const override { return false; }
    Serialization::ISerializable* GetInternalDSPState() override { return nullptr; }
    IOutputDataSync* GetOutputDataSync() override { return nullptr; }
    void UpdateOutputData() override;
    // Nothing to publish by default, in keeping with the empty strings, curves, surfaces and
    // custom properties returned below.
    void UpdateOutputStrings() override {}
    const IConstParamInfos& GetOutputParamsInfo() const override { return m_outputParams; }
    const Containers::IConstValueVector<double>& GetOutputParamsValues() const override;
    const IConstParamInfos& GetPrivateOutputParamsInfo() const override { return m_privateOutputParams; }
    const Containers::IConstValueVector<double>& GetPrivateOutputParamsValues() const override;
    const IConstStringInfos& GetOutputStringsInfo() const override { return m_outputStrings; }
    const Containers::IConstValueVector<const char*>& GetOutputStringsValues() const override;
    IDirtyFlags& GetOutputStringsDirtyFlags() override;
    const IConstCurveInfos& GetOutputCurvesInfo() const override { return m_outputCurves; }
    const Containers::IConstValueVector<const Math::IFunction&>& GetOutputCurvesValues() const override;
    IDirtyFlags& GetOutputCurvesDirtyFlags() override;
    const IConstSurfaceInfos& GetOutputSurfacesInfo() const override { return m_outputSurfaces; }
    const Containers::IConstValueVector<const Math::IBinaryFunction&>& GetOutputSurfacesValues() const override;
    IDirtyFlags& GetOutputSurfacesDirtyFlags() override;
    const IConstCustomPropertyInfos& GetOutputCustomPropertiesInfo() const override { return m_outputCustomProperties; }
    const Containers::IConstValueVector<const DataModel::Objects::IDynamicPropertyValue&>&
    GetOutputCustomPropertiesValues() const override;
    IDirtyFlags& GetOutputCustomPropertiesDirtyFlags() override;

    double GetSampleRate() const { return m_sampleRate; }
    bool IsBypassed() const { return m_bypass; }
    // The count after Init has limited it to the configuration, which can be lower than the one
    // requested.
    std::int32_t GetInputChannelsCount() const { return m_inputChannelsCount; }
    std::int32_t GetOutputChannelsCount() const { return m_outputChannelsCount; }
    std::int32_t GetMaxBlockSize() const { return m_maxBlockSize; }
    std::int64_t GetSilentSamples() const { return m_silentSamples; }
    bool HasProcessedAudio() const { return m_hasProcessedAudio; }

protected:
    // Receives the complete vector, not just the changed values, and is called when at least one
    // parameter flag is dirty.
    virtual void UpdateInputParams(const Containers::IConstValueVector<double>& values);
    // Called in place of ProcessBlock when a silent block is skipped, so that time-dependent state
    // such as an oscillator phase can be advanced by count samples.
    virtual void SkipSamples(std::int32_t count);
    virtual void OnUpdateOutputData() {}
    virtual void OnOutputDataUpdated() {}
    // An override decides which configuration GetIOConfiguration returns. Init already calls it
    // before OnSetup, so it must not depend on anything prepared there.
    virtual std::int32_t GetIOConfigurationIndex() const { return m_ioConfigurationIndex; }
    // Reached through OnSetup. The flag is false when the rate, configuration index, channel
    // counts and block size all match the previous Init, so buffers that depend on those alone can
    // be kept.
    virtual void OnInit(const FilterInitSettings& settings, bool changed);
    // An override that does not call this version also cuts off OnInit.
    virtual void OnSetup(const FilterInitSettings& settings, bool changed) { OnInit(settings, changed); }
    virtual void OnReset() {}
    virtual void ProcessBlock(const FilterProcessData& data);
    // True makes each silent block with outputs run, whatever the tail; meant for filters that
    // sound without input.
    virtual bool WantsSilence() const { return false; }
    // Must be true for MIDI events to wake a filter whose tail has ended.
    virtual bool AcceptsMIDIEvents() const { return false; }
    virtual void PreProcessBlock(const IConstAudioStreams* inputs, IAudioStreams* outputs, std::int32_t count,
                                 const IConstFilterPropertiesVariations* variations);

    // Zero until Init, so the first Init with a real rate reports a change.
    double m_sampleRate = 0.0;
    std::int32_t m_tailSize = 0;
    std::int32_t m_latency = 0;
    bool m_bypass = false;
    std::int32_t m_inputChannelsCount = 0;
    std::int32_t m_outputChannelsCount = 0;
    CParamInfos m_inputParams;
    CStringInfos m_inputStrings;
    CCurveInfos m_inputCurves;
    CSurfaceInfos m_inputSurfaces;
    CCustomPropertyInfos m_inputCustomProperties;
    // Descriptors only; the matching values come from the virtual getters, and a filter has to
    // keep both in step.
    CParamInfos m_outputParams;
    CParamInfos m_privateOutputParams;
    CStringInfos m_outputStrings;
    CCurveInfos m_outputCurves;
    CSurfaceInfos m_outputSurfaces;
    CCustomPropertyInfos m_outputCustomProperties;
    // Samples since the last block given to Process. 64 bits wide because 32 would run out after
    // about 12 hours at 48000 samples a second.
    std::int64_t m_silentSamples = 0;
    // Stays true from the first non-empty Process until Init, so a fresh filter does not run
    // merely for its tail.
    bool m_hasProcessedAudio = false;
    std::int32_t m_ioConfigurationIndex = -1;
    // Stored for concrete filters to size their buffers by; Process does not check a block against
    // it.
    std::int32_t m_maxBlockSize = 0;
};

} // namespace Corvel::Audio::DSP
