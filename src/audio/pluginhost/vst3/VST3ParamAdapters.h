#pragma once

// A hosted VST3 plug-in's parameters as the framework's observable parameter values. Values are
// the plug-in's plain values; its normalised values (0 to 1) go to the processor through the
// processing core's hand-over and to the controller through setParamNormalized.
//
// Exposed are the parameters from index 0 to the last one the plug-in lets a host automate: one
// before it is exposed even when it cannot be automated itself, those after it are not.
//
// Every answer of the controller is checked: counts are bounded, a failing parameter record
// leaves an inert parameter (no identifier, value 0), texts are read up to their buffer's end
// when the plug-in left out the terminator, and values outside 0 to 1 or not numbers are refused
// or clamped. Controller calls run on the caller's thread (the GUI thread for the controller's
// sake); no lock is taken; the three events of a parameter are thread-safe providers.

#include "audio/pluginhost/vst3/VST3ProcessingCore.h"
#include "core/events/MTEventProvider.h"
#include "core/text/CharString.h"
#include "datamodel/values/CaptureObjects.h"
#include "vst3/interfaces/IEditController.h"

#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Corvel::Audio::VST3Host {

class CVST3HostParamAdapter : public DataModel::Objects::ICaptureParam {
public:
    // What the plug-in said of the parameter; its identifier kNoParamId when it said nothing.
    struct SDescription {
        CorvelExt::VST3Interfaces::ParamID id = CorvelExt::VST3Interfaces::kNoParamId;
        Core::CCharString title;
        Core::CCharString shortTitle;
        Core::CCharString units;
        int stepCount = 0;
        double defaultNormalized = 0;
        CorvelExt::VST3Interfaces::int32 flags = 0;
    };

    // controller and core are not owned and may be null; coreIndex is the parameter's index in
    // the core (-1: none).
    CVST3HostParamAdapter(CorvelExt::VST3Interfaces::IEditController* controller, CVST3ProcessingCore* core,
                          int index, int coreIndex, SDescription description);
    CVST3HostParamAdapter(const CVST3HostParamAdapter&) = delete;
    CVST3HostParamAdapter& operator=(const CVST3HostParamAdapter&) = delete;
    ~CVST3HostParamAdapter() override;

    // The plug-in's plain value; 0 without a controller.
    double GetValue() const override;
    // Sends the value to the processor and the controller and notifies, unless it is the
    // current one, the parameter is read-only or the plug-in maps it to no number.
    void SetValue(double value) override;
    Core::IEventProvider& GetValueChangedEventProvider() const override { return m_valueChanged; }

    Core::IEventProvider& GetBeginCaptureEventProvider() const override { return m_beginCapture; }
    Core::IEventProvider& GetEndCaptureEventProvider() const override { return m_endCapture; }
    bool IsCapturing() const override { return m_capturing.load(std::memory_order_acquire) != 0; }
    // Capture gestures are the host side's own: the plug-in is not told.
    void BeginCapture() override;
    void EndCapture() override;

    const DataModel::Objects::IConstParamInfo& GetInfo() const override { return m_info; }
    const DataModel::Objects::IConstParamInfo& GetInfo() override { return m_info; }

    // Sends the value without comparing and without notifying (the processor's bare setter).
    void SetValueSilently(double value);
    // The plug-in's own editor moved the parameter: notifies, unless the host side is itself
    // writing it to the controller right now (the plug-in echoes such writes).
    void NotifyEditedByPlugin();
    // From now on every value reads as 0 and every change does nothing.
    void Detach();

    int GetIndex() const { return m_index; }
    const SDescription& GetDescription() const { return m_description; }
    bool IsReadOnly() const { return HasFlag(CorvelExt::VST3Interfaces::ParameterInfo::kIsReadOnly); }
    bool IsHidden() const { return HasFlag(CorvelExt::VST3Interfaces::ParameterInfo::kIsHidden); }
    bool IsBypass() const { return HasFlag(CorvelExt::VST3Interfaces::ParameterInfo::kIsBypass); }
    bool IsProgramChange() const { return HasFlag(CorvelExt::VST3Interfaces::ParameterInfo::kIsProgramChange); }

    // The plug-in's mapping, guarded: a plain value outside the number line keeps the normalised one.
    double NormalizedToPlain(double normalized) const;
    // Clamped to 0 to 1; NaN when there is no controller or the plug-in answers no number.
    double PlainToNormalized(double plain) const;

private:
    class CPositionMapper : public DataModel::Objects::IParamPositionMapper {
    public:
        explicit CPositionMapper(const CVST3HostParamAdapter& owner) : m_owner(owner) {}
        double ValueToPosition(double value) const override;
        double PositionToValue(double position) const override;
        IParamPositionMapper* Clone() const override { return new CPositionMapper(m_owner); }

    private:
        const CVST3HostParamAdapter& m_owner;
    };

    // The descriptor; also the converter between values and the plug-in's texts. A clone serves
    // as long as the parameter lives.
    class CParamInfoAdapter : public virtual DataModel::Objects::IConstParamInfo,
                              public DataModel::Objects::IParamValueToText {
    public:
        explicit CParamInfoAdapter(const CVST3HostParamAdapter& owner) : m_owner(owner), m_mapper(owner) {}
        const char* GetName() const override { return m_owner.m_description.title.GetString(); }
        const char* GetComment() const override { return m_owner.m_description.title.GetString(); }
        const Runtime::IClonableNamedObjectsFactory* GetNamedObjectsFactory() const override { return nullptr; }
        Core::IEventProvider& GetInfoChangedEventProvider() const override { return m_infoChanged; }

        DataModel::EParamType GetType() const override;
        const char* GetUnit() const override { return m_owner.m_description.units.GetString(); }
        const IParamValueToText* GetValueToText() const override { return this; }
        const DataModel::Objects::IParamPositionMapper* GetPositionMapper() const override { return &m_mapper; }
        double GetMin() const override;
        double GetDefaultValue() const override;
        double GetMax() const override;

        // The plug-in's text for the value; without one, the number ("%.2f" when continuous).
        void ValueToText(double value, char** text) const override;
        bool TextToValue(const char* text, double* value) const override;
        IParamValueToText* Clone() const override { return new CParamInfoAdapter(m_owner); }

    private:
        const CVST3HostParamAdapter& m_owner;
        CPositionMapper m_mapper;
        mutable Core::CEventProvider m_infoChanged; // the texts are read once: never notified
    };

    bool HasFlag(CorvelExt::VST3Interfaces::int32 flag) const { return (m_description.flags & flag) != 0; }
    // The controller, or null when detached or the parameter has no identifier.
    CorvelExt::VST3Interfaces::IEditController* Controller() const;
    void Send(double normalized);
    void NotifyUnlessReentered();

    std::atomic<CorvelExt::VST3Interfaces::IEditController*> m_controller;
    std::atomic<CVST3ProcessingCore*> m_core;
    const int m_index;
    const int m_coreIndex;
    const SDescription m_description;
    mutable System::CMTEventProvider m_valueChanged;
    mutable System::CMTEventProvider m_beginCapture;
    mutable System::CMTEventProvider m_endCapture;
    std::atomic<int> m_capturing{0};
    // Raised while the host side writes to the controller or notifies.
    std::atomic<int> m_reentrancy{0};
    CParamInfoAdapter m_info;
};

// The exposed parameters of one hosted plug-in, built once from its controller.
class CVST3HostParamsAdapter : public Containers::IVector<DataModel::Objects::ICaptureParam> {
public:
    // More parameters than this are a broken plug-in, not a big one (as the core counts).
    static constexpr int kMaxParameters = 1 << 20;

    // Holds a reference on the controller; without one the collection is empty. core (not owned,
    // may be null) receives the values set. DetachController (or the destructor) must run before
    // the core goes and before the plug-in's module is unloaded: it gives the reference back.
    CVST3HostParamsAdapter(CorvelExt::VST3Interfaces::IEditController* controller, CVST3ProcessingCore* core);
    CVST3HostParamsAdapter(const CVST3HostParamsAdapter&) = delete;
    CVST3HostParamsAdapter& operator=(const CVST3HostParamsAdapter&) = delete;
    ~CVST3HostParamsAdapter() override;

    int GetCount() const override { return static_cast<int>(m_exposed.size()); }
    // Null outside 0 to GetCount() - 1.
    const DataModel::Objects::ICaptureParam* GetItem(int index) const override { return GetAdapter(index); }
    DataModel::Objects::ICaptureParam* GetItem(int index) override { return GetAdapter(index); }
    CVST3HostParamAdapter* GetAdapter(int index) const;

    // Of every parameter of the controller, exposed or not.
    int GetParameterCount() const { return static_cast<int>(m_ids.size()); }
    // kNoParamId for a bad index or a parameter the plug-in did not describe.
    CorvelExt::VST3Interfaces::ParamID GetParameterId(int index) const;
    // The exposed index of an automatable parameter; -1 when none.
    int FindAutomatableIndex(CorvelExt::VST3Interfaces::ParamID id) const;
    // The first parameter (of all) carrying the flag (kIsBypass, kIsProgramChange); -1 when none.
    int FindParameterWithFlag(CorvelExt::VST3Interfaces::int32 flag) const;

    // The plug-in's own editor moved a parameter (from the component handler): the processor
    // gets the value, the skin's listeners hear of it once.
    void OnPerformEdit(CorvelExt::VST3Interfaces::ParamID id, double normalized);
    // Forgets the controller and the core (the plug-in is going); the parameters stay, inert.
    void DetachController();

private:
    CorvelExt::VST3Interfaces::TInterfacePtr<CorvelExt::VST3Interfaces::IEditController> m_controller;
    std::atomic<CVST3ProcessingCore*> m_core{nullptr};
    std::vector<CorvelExt::VST3Interfaces::ParamID> m_ids;
    std::vector<CorvelExt::VST3Interfaces::int32> m_flags;
    std::vector<int> m_coreIndices;
    std::unordered_map<CorvelExt::VST3Interfaces::ParamID, int> m_automatable;
    std::unordered_map<CorvelExt::VST3Interfaces::ParamID, int> m_all;
    std::vector<std::unique_ptr<CVST3HostParamAdapter>> m_exposed;
};

} // namespace Corvel::Audio::VST3Host
