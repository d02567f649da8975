#pragma once

// The contract between a DSP processor and whatever drives it: the block record, the init
// record, transport and output pacing interfaces, and IFilter itself.

#include "audio/dsp/AudioStream.h"
#include "audio/dsp/MIDITarget.h"
#include "audio/dsp/ProcessInfo.h"
#include "audio/dsp/ProductInfo.h"
#include "core/events/Connect.h"
#include "core/containers/ValueVector.h"
#include "datamodel/descriptors/ParamInfo.h"
#include "datamodel/descriptors/ValueInfos.h"
#include "math/Function.h"
#include "serialization/DataStreams.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "audio/dsp/TransportInfo.h"

namespace Corvel::Audio::DSP {

class IConstFilterProperties;
class IConstFilterPropertiesVariations;

// Paces the publication of output values.
class IOutputDataSync {
public:
    virtual bool IsUpdateDue() const = 0;
    virtual void ResetCounter() = 0;
    virtual void SetRefreshRate(double rate) = 0;
    virtual double GetRefreshRate() const = 0;
    virtual ~IOutputDataSync() = default;
};

// One block. Callers that need to change a member copy the record.
struct FilterProcessData {
    const IConstAudioStreams* inputs = nullptr;
    // May be the same vector as inputs (in place).
    IAudioStreams* outputs = nullptr;
    std::int32_t samplesCount = 0;
    const IConstFilterPropertiesVariations* propertiesVariations = nullptr;
    const MIDI::IConstMIDIEvents* midiInput = nullptr;
    MIDI::IMIDITarget* midiOutput = nullptr;
    const ITransportInfo* transport = nullptr;
    // Handed through from the plug-in internals; the base filter does not read it.
    std::int32_t hostFlag = 0;
};

struct FilterInitSettings {
    bool applyDefaultProperties = false;
    std::int32_t maxBlockSize = 0;
    // For the caller's properties variations; the filter does not read it.
    std::int32_t variationsCapacity = 0;
    // -1: the process info's own configuration.
    std::int32_t ioConfigurationIndex = -1;
    // Negative: every channel of the configuration.
    std::int32_t inputChannelsCount = -1;
    std::int32_t outputChannelsCount = -1;
};

using IConstParamInfos = Containers::IConstVector<DataModel::Objects::IConstParamInfo>;
using IConstStringInfos = Containers::IConstVector<DataModel::Objects::IConstStringInfo>;
using IConstCurveInfos = Containers::IConstVector<DataModel::Objects::IConstCurveInfo>;
using IConstSurfaceInfos = Containers::IConstVector<DataModel::Objects::IConstSurfaceInfo>;
using IConstCustomPropertyInfos = Containers::IConstVector<DataModel::Objects::IConstCustomPropertyInfo>;
using IDirtyFlags = Containers::IVector<Core::IDirty>;
using IConstDirtyFlags = Containers::IConstVector<Core::IDirty>;

class IFilter {
public:
    virtual IFilter* Clone() const = 0;
    virtual const IConstFilterProductInfo& GetProductInfo() const = 0;
    virtual void Init(double sampleRate, const FilterInitSettings& settings) = 0;
    virtual const IConstParamInfos& GetInputParamsInfo() const = 0;
    virtual const IConstStringInfos& GetInputStringsInfo() const = 0;
    virtual const IConstCurveInfos& GetInputCurvesInfo() const = 0;
    virtual const IConstSurfaceInfos& GetInputSurfacesInfo() const = 0;
    virtual const IConstCustomPropertyInfos& GetInputCustomPropertiesInfo() const = 0;
    virtual void SetProperties(const IConstFilterProperties& properties) = 0;
    // Never null.
    virtual IProcessInfo* GetProcessInfo() const = 0;
    virtual IIOConfiguration* GetIOConfiguration() const = 0;
    // Negative: endless.
    virtual std::int32_t GetTailSize() const = 0;
    virtual std::int32_t GetLatency() const = 0;
    virtual bool NeedsProcessing(const FilterProcessData& data) const = 0;
    virtual void Process(const FilterProcessData& data) = 0;
    // True when the filter ran.
    virtual bool ProcessSilence(const FilterProcessData& data) = 0;
    virtual void Reset() = 0;
    virtual bool HandlesBypass(const FilterProcessData& data) const = 0;
    virtual void SetBypass(bool bypassed) = 0;
    virtual bool AddsOutputToDry() const = 0;
    // Null when the filter has no internal state to save.
    virtual Serialization::ISerializable* GetInternalDSPState() = 0;
    // Null: the caller paces with its own sync.
    virtual IOutputDataSync* GetOutputDataSync() = 0;
    // Off the audio thread and while no block runs, or on the audio thread after a block.
    virtual void UpdateOutputData() = 0;
    // Off the audio thread, also while blocks run: the output strings, curves, surfaces and
    // custom properties and their dirty flags change only here, so that their reader on the same
    // thread needs no lock against blocks.
    virtual void UpdateOutputStrings() = 0;
    virtual const IConstParamInfos& GetOutputParamsInfo() const = 0;
    virtual const Containers::IConstValueVector<double>& GetOutputParamsValues() const = 0;
    virtual const IConstParamInfos& GetPrivateOutputParamsInfo() const = 0;
    virtual const Containers::IConstValueVector<double>& GetPrivateOutputParamsValues() const = 0;
    virtual const IConstStringInfos& GetOutputStringsInfo() const = 0;
    virtual const Containers::IConstValueVector<const char*>& GetOutputStringsValues() const = 0;
    virtual IDirtyFlags& GetOutputStringsDirtyFlags() = 0;
    virtual const IConstCurveInfos& GetOutputCurvesInfo() const = 0;
    virtual const Containers::IConstValueVector<const Math::IFunction&>& GetOutputCurvesValues() const = 0;
    virtual IDirtyFlags& GetOutputCurvesDirtyFlags() = 0;
    virtual const IConstSurfaceInfos& GetOutputSurfacesInfo() const = 0;
    virtual const Containers::IConstValueVector<const Math::IBinaryFunction&>& GetOutputSurfacesValues() const = 0;
    virtual IDirtyFlags& GetOutputSurfacesDirtyFlags() = 0;
    virtual const IConstCustomPropertyInfos& GetOutputCustomPropertiesInfo() const = 0;
    virtual const Containers::IConstValueVector<const DataModel::Objects::IDynamicPropertyValue&>&
    GetOutputCustomPropertiesValues() const = 0;
    virtual IDirtyFlags& GetOutputCustomPropertiesDirtyFlags() = 0;
    // True while the filter loads what it runs (a script): its outputs do not answer its inputs
    // yet. Any thread.
    virtual bool IsLoading() const { return false; }
    virtual ~IFilter() = default;
};

// A change flag that can live in growable collections (copies take the state).
class CDirtyFlag : public Core::IDirty {
public:
    explicit CDirtyFlag(bool dirty = false) : m_dirty(dirty) {}
    CDirtyFlag(const CDirtyFlag& other) : Core::IDirty(), m_dirty(other.IsDirty()) {}
    CDirtyFlag& operator=(const CDirtyFlag& other)
    {
        m_dirty.store(other.IsDirty(), std::memory_order_release);
        return *this;
    }

    bool IsDirty() const override { return m_dirty.load(std::memory_order_acquire); }
    void ClearDirty() override { m_dirty.store(false, std::memory_order_release); }
    void SetDirty() override { m_dirty.store(true, std::memory_order_release); }

private:
    std::atomic<bool> m_dirty;
};

using CDirtyFlags = CoreUtilities::TDynamicCollection<CDirtyFlag, Core::IDirty>;

// A value vector that holds nothing.
template <class T>
class TEmptyValueVector : public Containers::IValueVector<T> {
public:
    int GetCount() const override { return 0; }
    T GetValue(int) const override
    {
        if constexpr (std::is_reference_v<T>)
            std::abort(); // there is no item to refer to
        else
            return T();
    }
    void SetValue(int, T) override {}
};

// A vector of no items.
template <class T>
class TEmptyVector : public Containers::IVector<T> {
public:
    int GetCount() const override { return 0; }
    const T* GetItem(int) const override { return nullptr; }
    T* GetItem(int) override { return nullptr; }
};

// The shared empty vectors; created once, never changed.
const Containers::IConstValueVector<double>& GetEmptyParamsValues();
const Containers::IConstValueVector<double>& GetEmptyPrivateParamsValues();
const Containers::IConstValueVector<const char*>& GetEmptyStringsValues();
const Containers::IConstValueVector<const Math::IFunction&>& GetEmptyCurvesValues();
const Containers::IConstValueVector<const Math::IBinaryFunction&>& GetEmptySurfacesValues();
const Containers::IConstValueVector<const DataModel::Objects::IDynamicPropertyValue&>&
GetEmptyCustomPropertiesValues();
// kind: 0 strings, 1 curves, 2 surfaces, 3 custom properties.
IDirtyFlags& GetEmptyDirtyFlags(int kind);

} // namespace Corvel::Audio::DSP
