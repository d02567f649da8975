/*
 * Holds one MIDI mapping as separate atomics and moves it to and from data streams. The field
 * setters go through SetField, which stores and then notifies. Copying, assignment and reading a
 * stream instead collect a whole CValues set and hand it to StoreValues, which reports a
 * difference but tells no listener; of these, DeSerializeFrom alone notifies afterwards. Curves
 * and message types are ints in memory and names in the stream, and the two tables below translate
 * in both directions.
 */
#include "audio/plugin/midi/MIDICCSetting.h"

#include <cmath>
#include <cstring>

namespace Corvel::Audio::Plugin {

namespace {

// The position is the curve code, so "Linear" must stay at index 6 to agree with
// kParamValueCurveLinear. The strings are what SerializeTo writes, so renaming one makes settings
// stored under the old name unreadable.
constexpr const char* kCurveNames[kParamValueCurveCount] = {"Log3", "Log2", "Log1",  "Log0", "Square Root",
                                                             "Log",  "Linear", "Exp", "Square", "Exp0",
                                                             "Exp1", "Exp2", "Exp3"};
// Indexed by the kMIDICCType constants: 0, 1 and 2 in this order.
constexpr const char* kTypeNames[kMIDICCTypeCount] = {"CC", "NoteOnOff", "Note"};

int FindName(const char* const* names, int count, const char* name)
{
    if (!name)
        return -1;
    for (int i = 0; i < count; ++i)
        if (std::strcmp(names[i], name) == 0)
            return i;
    return -1;
}

// Reads a named string and looks it up; true only for a known name.
bool ReadName(const Serialization::IReadDataStream& stream, const char* entry, const char* const* names, int count,
              int& index)
{
    // A successful ReadString leaves an array that this function must delete. The lookup comes
    // first because it compares the text itself; index is untouched unless the name is known, so a
    // caller's preset fallback survives.
    char* text = nullptr;
    if (!stream.ReadString(entry, text))
        return false;
    const int found = FindName(names, count, text);
    delete[] text;
    if (found < 0)
        return false;
    index = found;
    return true;
}

// Both bounds are inclusive. The entry is read into a local first, so a missing or out-of-range
// one leaves value as the caller set it.
bool ReadRangedInt(const Serialization::IReadDataStream& stream, const char* entry, int min, int max, int& value)
{
    int read = 0;
    if (!stream.ReadInt(entry, read) || read < min || read > max)
        return false;
    value = read;
    return true;
}

// NaN and the infinities count as a failed read and leave value unchanged.
bool ReadFiniteDouble(const Serialization::IReadDataStream& stream, const char* entry, double& value)
{
    double read = 0.0;
    if (!stream.ReadDouble(entry, read) || !std::isfinite(read))
        return false;
    value = read;
    return true;
}

} // namespace

const char* GetParamValueCurveName(int curve)
{
    return curve >= 0 && curve < kParamValueCurveCount ? kCurveNames[curve] : nullptr;
}

const char* GetMIDICCTypeName(int type)
{
    return type >= 0 && type < kMIDICCTypeCount ? kTypeNames[type] : nullptr;
}

int FindParamValueCurve(const char* name)
{
    return FindName(kCurveNames, kParamValueCurveCount, name);
}

int FindMIDICCType(const char* name)
{
    return FindName(kTypeNames, kMIDICCTypeCount, name);
}

bool CMIDICCSetting::CValues::operator==(const CValues& other) const
{
    return channel == other.channel && controlNumber == other.controlNumber && midiEnabled == other.midiEnabled &&
           automationEnabled == other.automationEnabled && min == other.min && max == other.max &&
           curve == other.curve && type == other.type;
}

CMIDICCSetting::CMIDICCSetting(bool defaultAutomationEnabled)
    : m_automationEnabled(defaultAutomationEnabled), m_defaultAutomationEnabled(defaultAutomationEnabled)
{
}

// Atomics cannot be copied, so the fields first take their initialisers and StoreValues then fills
// them one by one. m_changed starts out fresh: the copy does not take over the listeners of the
// source.
CMIDICCSetting::CMIDICCSetting(const CMIDICCSetting& other)
    : IMIDICCSetting(), ISerialize(), IDeSerialize(), ISerializable(), m_defaultAutomationEnabled(other.m_defaultAutomationEnabled)
{
    StoreValues(other.GetValues());
}

// The interface does not expose the default automation flag, so it stays false here even when the
// source has automation enabled.
CMIDICCSetting::CMIDICCSetting(const IMIDICCSetting& other)
{
    StoreValues(CValues{other.GetChannel(), other.GetControlNumber(), other.IsMIDIEnabled(), other.IsAutomationEnabled(),
                        other.GetMin(), other.GetMax(), other.GetCurve(), other.GetType()});
}

CMIDICCSetting& CMIDICCSetting::operator=(const CMIDICCSetting& other)
{
    if (this != &other) {
        m_defaultAutomationEnabled = other.m_defaultAutomationEnabled;
        StoreValues(other.GetValues());
    }
    return *this;
}

// Eight separate loads: a writer on another thread can slip in between, so the set may mix old and
// new fields.
CMIDICCSetting::CValues CMIDICCSetting::GetValues() const
{
    return CValues{GetChannel(), GetControlNumber(), IsMIDIEnabled(), IsAutomationEnabled(),
                   GetMin(),     GetMax(),           GetCurve(),      GetType()};
}

bool CMIDICCSetting::StoreValues(const CValues& values)
{
    // The comparison has to come before the stores, otherwise it would compare the new values with
    // themselves.
    const bool changed = !(GetValues() == values);
    m_channel.store(values.channel, std::memory_order_relaxed);
    m_controlNumber.store(values.controlNumber, std::memory_order_relaxed);
    m_midiEnabled.store(values.midiEnabled, std::memory_order_relaxed);
    m_automationEnabled.store(values.automationEnabled, std::memory_order_relaxed);
    m_min.store(values.min, std::memory_order_relaxed);
    m_max.store(values.max, std::memory_order_relaxed);
    m_curve.store(values.curve, std::memory_order_relaxed);
    m_type.store(values.type, std::memory_order_relaxed);
    return changed;
}

// The store precedes Notify so that a listener reading the setting back sees the new value. The
// load and the store are two steps, not one atomic exchange.
template <class T, class V>
void CMIDICCSetting::SetField(std::atomic<T>& field, V value)
{
    if (field.load(std::memory_order_relaxed) == value)
        return;
    field.store(value, std::memory_order_relaxed);
    m_changed.Notify();
}

void CMIDICCSetting::SetMIDIEnabled(bool enabled)
{
    SetField(m_midiEnabled, enabled);
}

void CMIDICCSetting::SetType(int type)
{
    SetField(m_type, type);
}

void CMIDICCSetting::SetChannel(int channel)
{
    SetField(m_channel, channel);
}

void CMIDICCSetting::SetControlNumber(int number)
{
    SetField(m_controlNumber, number);
}

void CMIDICCSetting::SetAutomationEnabled(bool enabled)
{
    SetField(m_automationEnabled, enabled);
}

void CMIDICCSetting::SetCurve(EParamValueCurve curve)
{
    SetField(m_curve, curve);
}

void CMIDICCSetting::SetMin(double min)
{
    SetField(m_min, min);
}

void CMIDICCSetting::SetMax(double max)
{
    SetField(m_max, max);
}

bool CMIDICCSetting::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    const CValues values = GetValues();
    // Here and below the write stands to the left of "&& ok", so a failed entry does not stop the
    // later ones from being written.
    bool ok = stream.WriteInt("channel", values.channel);
    ok = stream.WriteInt("version", kVersion) && ok;
    ok = stream.WriteInt("number", values.controlNumber) && ok;
    ok = stream.WriteBool("midiEnabled", values.midiEnabled) && ok;
    ok = stream.WriteBool("automationEnabled", values.automationEnabled) && ok;
    // A code outside the table has no name: its entry is left out and the result becomes false.
    const char* curve = GetParamValueCurveName(values.curve);
    ok = (curve && stream.WriteString("curve", curve)) && ok;
    ok = stream.WriteDouble("min", values.min) && ok;
    ok = stream.WriteDouble("max", values.max) && ok;
    const char* type = GetMIDICCTypeName(values.type);
    ok = (type && stream.WriteString("type", type)) && ok;
    return ok;
}

bool CMIDICCSetting::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    const bool incremental = stream.IsIncremental();
    // Entries are read over a copy of the current values, so whatever cannot be read keeps its
    // present value, apart from the fallbacks below. A false result does not roll back: the
    // entries that were readable are still stored.
    CValues values = GetValues();
    bool ok = true;

    int version = 0; // missing: the oldest layout, and the result is false
    ok = stream.ReadInt("version", version) && ok;

    ok = ReadRangedInt(stream, "channel", 0, 16, values.channel) && ok;
    ok = ReadRangedInt(stream, "number", 0, 127, values.controlNumber) && ok;
    // A full version 2 stream has the single flag "enabled" and takes automation from the default.
    // An incremental stream may omit the version, leaving 0 here, so it is read by the current
    // entry names instead of being taken for an old layout.
    if (version < 3 && !incremental) {
        ok = stream.ReadBool("enabled", values.midiEnabled) && ok;
        values.automationEnabled = m_defaultAutomationEnabled;
    } else {
        ok = stream.ReadBool("midiEnabled", values.midiEnabled) && ok;
        ok = stream.ReadBool("automationEnabled", values.automationEnabled) && ok;
    }
    // A full stream without a known curve falls back on "Linear"; an incremental one that leaves
    // the curve out means that it did not change.
    if (!incremental)
        values.curve = kParamValueCurveLinear;
    ok = ReadName(stream, "curve", kCurveNames, kParamValueCurveCount, values.curve) && ok;
    ok = ReadFiniteDouble(stream, "min", values.min) && ok;
    ok = ReadFiniteDouble(stream, "max", values.max) && ok;
    // A full stream of version 0 or 1 is not asked for a type; the current one stays and the
    // result is not affected.
    if (version >= 2 || incremental)
        ok = ReadName(stream, "type", kTypeNames, kMIDICCTypeCount, values.type) && ok;

    // One notification covers the whole stream, however many fields differ, and it comes after all
    // of them are stored.
    if (StoreValues(values))
        m_changed.Notify();
    return ok;
}

} // namespace Corvel::Audio::Plugin
