#pragma once

// The host parameters of the plug-in as the framework's parameter objects: each adapter holds the
// plain value of one VST3 parameter, converts between plain and normalized values through the
// parameter's MIDI CC setting (its response curve and range), and turns gestures and changes made
// on the plug-in side into beginEdit, performEdit and endEdit for the host.

#include "audio/plugin/midi/MIDICCSetting.h"
#include "core/events/Events.h"
#include "core/events/MTEventProvider.h"
#include "datamodel/values/CaptureObjects.h"
#include "datamodel/descriptors/ParamInfo.h"
#include "vst3/VST3HostNotifier.h"

#include <atomic>
#include <memory>
#include <vector>

namespace CorvelExt::VST3Plugin {

class CVST3ParamAdapter : public virtual Corvel::DataModel::Objects::ICaptureParam {
public:
    // notifier: where edits go; null for parameters the host only reads (outputs). setting may be
    // null: the descriptor's range is then mapped linearly.
    CVST3ParamAdapter(VST3Interfaces::ParamID id, const Corvel::DataModel::Objects::IConstParamInfo& info,
                      const Corvel::Audio::Plugin::IMIDICCSetting* setting, CVST3HostNotifier* notifier);
    CVST3ParamAdapter(const CVST3ParamAdapter&) = delete;
    CVST3ParamAdapter& operator=(const CVST3ParamAdapter&) = delete;

    VST3Interfaces::ParamID GetId() const { return m_id; }

    // The plug-in side (GUI, MIDI controllers, state): SetValue tells the host with performEdit
    // (also for an unchanged value) and notifies listeners of a change.
    double GetValue() const override { return m_value.load(std::memory_order_acquire); }
    void SetValue(double value) override;
    Corvel::Core::IEventProvider& GetValueChangedEventProvider() const override { return m_valueChanged; }
    Corvel::Core::IEventProvider& GetBeginCaptureEventProvider() const override { return m_beginCapture; }
    Corvel::Core::IEventProvider& GetEndCaptureEventProvider() const override { return m_endCapture; }
    bool IsCapturing() const override { return m_capturing.load(std::memory_order_acquire) != 0; }
    // Each gesture's beginEdit and endEdit are sent once, from whichever thread.
    void BeginCapture() override;
    void EndCapture() override;
    const Corvel::DataModel::Objects::IConstParamInfo& GetInfo() const override { return m_description; }
    const Corvel::DataModel::Objects::IConstParamInfo& GetInfo() override { return m_description; }

    // The host side: nothing goes back to the host; listeners hear of real changes only.
    void TakeHostValue(double normalized);
    void TakePlainValue(double plain);
    // A value from the host's block (audio thread), taken unless stale() tells that a state
    // restore began since the block began: the state is final, and a value it wrote meanwhile
    // stays. True when taken.
    template <class Stale>
    bool TakeBlockValue(double plain, Stale stale)
    {
        double old = m_value.load(std::memory_order_seq_cst);
        if (stale() || !m_value.compare_exchange_strong(old, plain, std::memory_order_seq_cst))
            return false;
        if (stale()) {
            // The restore may have written the value the block replaced, which the exchange
            // cannot tell: the block's value goes again.
            double taken = plain;
            m_value.compare_exchange_strong(taken, old, std::memory_order_seq_cst);
            return false;
        }
        if (old != plain)
            m_valueChanged.Notify();
        return true;
    }

    double ToPlain(double normalized) const;
    double ToNormalized(double plain) const;
    // The steps a host sees: 1 for on/off and trigger parameters, the whole range of an integer
    // one, 0 (continuous) for the others.
    int GetStepCount() const { return m_stepCount; }
    // The setting's owner goes away: the descriptor's range maps linearly from now on.
    void ForgetSetting() { m_setting = nullptr; }

private:
    VST3Interfaces::ParamID m_id;
    CVST3HostNotifier* m_notifier;
    Corvel::DataModel::Objects::CParamInfo m_description;
    const Corvel::Audio::Plugin::IMIDICCSetting* m_setting;
    int m_stepCount;
    // The audio thread (host changes) and the UI thread (state, edits) notify at once.
    mutable Corvel::System::CNonBlockingEventProvider m_valueChanged;
    mutable Corvel::System::CNonBlockingEventProvider m_beginCapture;
    mutable Corvel::System::CNonBlockingEventProvider m_endCapture;
    std::atomic<int> m_capturing{0};
    std::atomic<double> m_value;
};

// The adapters of one direction, in host order, seen as the internals' parameter collection.
class CVST3ParamsAdapter : public Corvel::Containers::IVector<Corvel::DataModel::Objects::ICaptureParam> {
public:
    // One adapter per descriptor, identifiers from firstId on, each with the setting of its index.
    CVST3ParamsAdapter(const Corvel::Containers::IConstVector<Corvel::DataModel::Objects::IConstParamInfo>& infos,
                       const Corvel::Containers::IConstVector<Corvel::Audio::Plugin::IMIDICCSetting>& settings,
                       VST3Interfaces::ParamID firstId, CVST3HostNotifier* notifier);

    int GetCount() const override { return static_cast<int>(m_adapters.size()); }
    const Corvel::DataModel::Objects::ICaptureParam* GetItem(int index) const override { return Get(index); }
    Corvel::DataModel::Objects::ICaptureParam* GetItem(int index) override { return Get(index); }
    // Null out of range.
    CVST3ParamAdapter* Get(int index) const
    {
        return index >= 0 && index < GetCount() ? m_adapters[static_cast<std::size_t>(index)].get() : nullptr;
    }

private:
    std::vector<std::unique_ptr<CVST3ParamAdapter>> m_adapters;
};

} // namespace CorvelExt::VST3Plugin
