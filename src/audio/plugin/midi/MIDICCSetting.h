#pragma once

// How one plug-in parameter is driven by MIDI and by host automation: the MIDI message that maps
// onto it, whether automation is on, and the response curve and range (in parameter values) over
// which a control value is spread. The conversion itself is in ControlValue.h.

#include "core/events/Events.h"
#include "core/events/MTEventProvider.h"
#include "serialization/DataStreams.h"

#include <atomic>

namespace Corvel::Audio::Plugin {

// Response curve codes, those of DataModel::GetResponseCurveFunctions: 0 "Log3" ... 6 "Linear"
// ... 12 "Exp3".
using EParamValueCurve = int;

inline constexpr int kParamValueCurveCount = 13;
inline constexpr EParamValueCurve kParamValueCurveLinear = 6;

// Message types of a MIDI CC setting; only kMIDICCTypeCC settings react to control changes.
inline constexpr int kMIDICCTypeCC = 0;
inline constexpr int kMIDICCTypeNoteOnOff = 1;
inline constexpr int kMIDICCTypeNote = 2;
inline constexpr int kMIDICCTypeCount = 3;

// The stored names ("Log3" ... "Exp3"; "CC", "NoteOnOff", "Note"); null outside the lists.
const char* GetParamValueCurveName(int curve);
const char* GetMIDICCTypeName(int type);
// Exact byte comparison; -1 for a null or unknown name.
int FindParamValueCurve(const char* name);
int FindMIDICCType(const char* name);

class IMIDICCSetting {
public:
    virtual void SetMIDIEnabled(bool enabled) = 0;
    virtual bool IsMIDIEnabled() const = 0;
    virtual int GetType() const = 0;
    virtual void SetType(int type) = 0;
    virtual int GetChannel() const = 0;
    virtual void SetChannel(int channel) = 0;
    virtual int GetControlNumber() const = 0;
    virtual void SetControlNumber(int number) = 0;
    virtual void SetAutomationEnabled(bool enabled) = 0;
    virtual bool IsAutomationEnabled() const = 0;
    virtual EParamValueCurve GetCurve() const = 0;
    virtual void SetCurve(EParamValueCurve curve) = 0;
    virtual double GetMin() const = 0;
    virtual void SetMin(double min) = 0;
    virtual double GetMax() const = 0;
    virtual void SetMax(double max) = 0;
    // Notified once after every change of value, on the changing thread.
    virtual Core::IEventProvider& GetChangedEventProvider() = 0;
    virtual ~IMIDICCSetting() = default;
};

// Setters accept any value and notify only on change. Values are atomic so that the audio thread
// may read a setting while the GUI writes it; each value is read whole, not the set.
// Reading a stored setting refuses channels outside 0..16, control numbers outside 0..127 and
// non-finite ranges (the entry counts as unreadable and the value is kept).
class CMIDICCSetting : public virtual IMIDICCSetting, public virtual Serialization::ISerializable {
public:
    static constexpr int kVersion = 3;

    // defaultAutomationEnabled: the automation flag at construction and the one that stored
    // settings older than version 3 (which have none) get.
    explicit CMIDICCSetting(bool defaultAutomationEnabled = false);
    CMIDICCSetting(const CMIDICCSetting& other);
    explicit CMIDICCSetting(const IMIDICCSetting& other);
    // Copies the values and the default automation flag; listeners stay, nobody is notified.
    CMIDICCSetting& operator=(const CMIDICCSetting& other);
    ~CMIDICCSetting() override = default;

    void SetMIDIEnabled(bool enabled) override;
    bool IsMIDIEnabled() const override { return m_midiEnabled.load(std::memory_order_relaxed); }
    int GetType() const override { return m_type.load(std::memory_order_relaxed); }
    void SetType(int type) override;
    int GetChannel() const override { return m_channel.load(std::memory_order_relaxed); }
    void SetChannel(int channel) override;
    int GetControlNumber() const override { return m_controlNumber.load(std::memory_order_relaxed); }
    void SetControlNumber(int number) override;
    void SetAutomationEnabled(bool enabled) override;
    bool IsAutomationEnabled() const override { return m_automationEnabled.load(std::memory_order_relaxed); }
    EParamValueCurve GetCurve() const override { return m_curve.load(std::memory_order_relaxed); }
    void SetCurve(EParamValueCurve curve) override;
    double GetMin() const override { return m_min.load(std::memory_order_relaxed); }
    void SetMin(double min) override;
    double GetMax() const override { return m_max.load(std::memory_order_relaxed); }
    void SetMax(double max) override;
    Core::IEventProvider& GetChangedEventProvider() override { return m_changed; }

    bool IsDefaultAutomationEnabled() const { return m_defaultAutomationEnabled; }

    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;

private:
    struct CValues {
        int channel;
        int controlNumber;
        bool midiEnabled;
        bool automationEnabled;
        double min;
        double max;
        EParamValueCurve curve;
        int type;
        bool operator==(const CValues& other) const;
    };
    CValues GetValues() const;
    // Stores the values without notifying; true when any differed.
    bool StoreValues(const CValues& values);

    template <class T, class V>
    void SetField(std::atomic<T>& field, V value);

    std::atomic<int> m_channel{0};
    std::atomic<int> m_controlNumber{0};
    std::atomic<bool> m_midiEnabled{false};
    std::atomic<bool> m_automationEnabled{false};
    bool m_defaultAutomationEnabled = false;
    std::atomic<double> m_min{0.0};
    std::atomic<double> m_max{0.0};
    std::atomic<EParamValueCurve> m_curve{kParamValueCurveLinear};
    std::atomic<int> m_type{kMIDICCTypeCC};
    System::CMTEventProvider m_changed;
};

} // namespace Corvel::Audio::Plugin
