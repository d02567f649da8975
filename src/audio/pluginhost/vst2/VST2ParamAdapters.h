#pragma once

// A hosted VST2 plug-in's parameters as the framework's observable parameter values (0 to 1, the
// plug-in's own range). Every change is announced through the host callback, whichever side made
// it: a write from the skin goes to the plug-in and then through audioMasterAutomate, the path
// the plug-in takes for its own changes, so listeners hear each change once and read it back from
// the plug-in.
//
// A plug-in may automate from inside processReplacing. Notifying there would lock on the audio
// thread (the events are thread-safe providers), so changes reported on the processing thread are
// marked in a bit set and announced by NotifyPendingChanges, which the owner calls from its GUI
// timer. Changes from any other thread are announced at once.

#include "audio/pluginhost/vst2/VST2Interface.h"
#include "core/events/MTEventProvider.h"
#include "core/text/CharString.h"
#include "datamodel/descriptors/ValueToText.h"
#include "datamodel/values/CaptureObjects.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace Corvel::Audio::VSTHost {

class CVST2HostParamAdapter : public DataModel::Objects::ICaptureParam {
public:
    // Reads the parameter's name and unit once. hostCallback null: writes announce nothing.
    CVST2HostParamAdapter(CorvelExt::VST2Interface::AEffect* effect, int index,
                          CorvelExt::VST2Interface::audioMasterCallback hostCallback);
    CVST2HostParamAdapter(const CVST2HostParamAdapter&) = delete;
    CVST2HostParamAdapter& operator=(const CVST2HostParamAdapter&) = delete;
    ~CVST2HostParamAdapter() override;

    // The plug-in's value (getParameter); 0 for a value that is no number.
    double GetValue() const override;
    // Sends the value (as float) unless the plug-in holds it already, then announces it.
    void SetValue(double value) override;
    Core::IEventProvider& GetValueChangedEventProvider() const override { return m_valueChanged; }

    Core::IEventProvider& GetBeginCaptureEventProvider() const override { return m_beginCapture; }
    Core::IEventProvider& GetEndCaptureEventProvider() const override { return m_endCapture; }
    bool IsCapturing() const override { return m_capturing.load(std::memory_order_acquire); }
    // Through audioMasterBeginEdit / audioMasterEndEdit, as the plug-in's own gestures come.
    void BeginCapture() override;
    void EndCapture() override;

    const DataModel::Objects::IConstParamInfo& GetInfo() const override { return m_info; }
    const DataModel::Objects::IConstParamInfo& GetInfo() override { return m_info; }

    int GetIndex() const { return m_index; }

    // The host callback's side.
    void NotifyValueChanged() { m_valueChanged.Notify(); }
    void OnBeginEdit();
    void OnEndEdit();

private:
    class CParamInfoAdapter : public virtual DataModel::Objects::IConstParamInfo,
                              public DataModel::Objects::IParamValueToText {
    public:
        // Reads the name, then the unit. effect null: a converter only (a clone), with empty texts.
        CParamInfoAdapter(const CVST2HostParamAdapter* owner, CorvelExt::VST2Interface::AEffect* effect, int index);
        const char* GetName() const override { return m_name.GetString(); }
        const char* GetComment() const override { return ""; }
        const Runtime::IClonableNamedObjectsFactory* GetNamedObjectsFactory() const override { return nullptr; }
        Core::IEventProvider& GetInfoChangedEventProvider() const override { return m_infoChanged; }

        DataModel::EParamType GetType() const override { return DataModel::kParamTypeReal; }
        const char* GetUnit() const override { return m_unit.GetString(); }
        const IParamValueToText* GetValueToText() const override { return this; }
        const DataModel::Objects::IParamPositionMapper* GetPositionMapper() const override { return &m_mapper; }
        double GetMin() const override { return 0.0; }
        double GetDefaultValue() const override { return 0.0; }
        double GetMax() const override { return 1.0; }

        // The plug-in's own text, only for the value it holds now; "%.2f" otherwise.
        void ValueToText(double value, char** text) const override;
        bool TextToValue(const char* text, double* value) const override;
        IParamValueToText* Clone() const override;

    private:
        const CVST2HostParamAdapter* m_owner;
        Core::CCharString m_name;
        Core::CCharString m_unit;
        DataModel::Objects::CLinearPositionMapper m_mapper;
        mutable Core::CEventProvider m_infoChanged; // texts are read once: never notified
    };

    CorvelExt::VST2Interface::AEffect* m_effect;
    const int m_index;
    CorvelExt::VST2Interface::audioMasterCallback m_hostCallback;
    mutable System::CMTEventProvider m_valueChanged;
    mutable System::CMTEventProvider m_beginCapture;
    mutable System::CMTEventProvider m_endCapture;
    std::atomic<bool> m_capturing{false};
    CParamInfoAdapter m_info;
};

// The parameters of one plug-in, built once with AEffect::numParams elements.
class CVST2HostParamsAdapter : public Containers::IVector<DataModel::Objects::ICaptureParam> {
public:
    // More parameters than this are a broken plug-in, not a big one.
    static constexpr int kMaxParameters = 1 << 16;

    CVST2HostParamsAdapter(CorvelExt::VST2Interface::AEffect* effect,
                           CorvelExt::VST2Interface::audioMasterCallback hostCallback);
    CVST2HostParamsAdapter(const CVST2HostParamsAdapter&) = delete;
    CVST2HostParamsAdapter& operator=(const CVST2HostParamsAdapter&) = delete;
    ~CVST2HostParamsAdapter() override;

    int GetCount() const override { return static_cast<int>(m_parameters.size()); }
    // Null outside 0 to GetCount() - 1.
    const DataModel::Objects::ICaptureParam* GetItem(int index) const override { return GetAdapter(index); }
    DataModel::Objects::ICaptureParam* GetItem(int index) override { return GetAdapter(index); }
    CVST2HostParamAdapter* GetAdapter(int index) const;

    // The host callback's requests; an index outside the collection is ignored.
    void OnAutomate(int index);
    void OnBeginEdit(int index);
    void OnEndEdit(int index);

    // The thread processReplacing runs on while a block is processed (the processor sets and
    // clears it); automation reported there waits for NotifyPendingChanges.
    void SetProcessingThread(std::thread::id thread) { m_processingThread.store(thread, std::memory_order_release); }
    // Announces the changes reported on the processing thread since the last call (GUI thread).
    // The number of parameters announced.
    int NotifyPendingChanges();

private:
    std::vector<std::unique_ptr<CVST2HostParamAdapter>> m_parameters;
    std::unique_ptr<std::atomic<std::uint64_t>[]> m_pending; // one bit per parameter
    std::size_t m_pendingWords = 0;
    std::atomic<std::thread::id> m_processingThread{};
};

} // namespace Corvel::Audio::VSTHost
