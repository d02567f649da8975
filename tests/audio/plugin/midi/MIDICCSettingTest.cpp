/*
 * Checks one MIDI mapping setting, with its channel, control number, flags, curve, range and type,
 * for how it reports changes, copies itself and passes through XML, then checks how whole
 * collections are copied. SetSample and ExpectSample work as a pair around a copy or a round trip:
 * one fills a setting, the other confirms what arrived. CListened counts change events, which
 * shows whether an operation sends one event or several. The XML tests feed in documents with and
 * without a version, an undo difference and faulty entries, and look at both the returned flag and
 * the values left behind.
 */
#include "audio/plugin/midi/InputCCSettings.h"
#include "audio/plugin/midi/MIDICCSetting.h"
#include "audio/plugin/MIDICCTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace Corvel::Audio::Plugin {
namespace {

using Testing::CCounter;
using Testing::ParseXml;

// Keeps a counter listening to a setting for the length of a scope. The counter is a member, so it
// exists before the constructor body adds it and is removed before it is destroyed. The setting is
// held by reference and has to outlive this object, so declare it first.
struct CListened {
    explicit CListened(IMIDICCSetting& setting) : setting(setting) { setting.GetChangedEventProvider().AddListener(counter); }
    ~CListened() { setting.GetChangedEventProvider().RemoveListener(&counter); }
    IMIDICCSetting& setting;
    CCounter counter;
};

// Apart from the automation flag, which a CMIDICCSetting has off from the start, the values differ
// from the construction defaults, so a value that gets lost shows up in ExpectSample.
void SetSample(IMIDICCSetting& setting)
{
    setting.SetChannel(5);
    setting.SetControlNumber(74);
    setting.SetMIDIEnabled(true);
    setting.SetAutomationEnabled(false);
    setting.SetCurve(2);
    setting.SetMin(-12.5);
    setting.SetMax(0.1);
    setting.SetType(kMIDICCTypeNoteOnOff);
}

// Compares the doubles exactly. -12.5 has an exact binary form but 0.1 has not, so after a trip
// through text this passes only if enough digits were written.
void ExpectSample(const IMIDICCSetting& setting)
{
    EXPECT_EQ(setting.GetChannel(), 5);
    EXPECT_EQ(setting.GetControlNumber(), 74);
    EXPECT_TRUE(setting.IsMIDIEnabled());
    EXPECT_FALSE(setting.IsAutomationEnabled());
    EXPECT_EQ(setting.GetCurve(), 2);
    EXPECT_EQ(setting.GetMin(), -12.5);
    EXPECT_EQ(setting.GetMax(), 0.1);
    EXPECT_EQ(setting.GetType(), kMIDICCTypeNoteOnOff);
}

TEST(MIDICCSetting, ConstructionDefaults)
{
    CMIDICCSetting output;
    CInputMIDICCSetting input;
    // The casts give both pointers one type, which a braced list needs before a range-based for
    // can deduce it. The checks then run through the base class for both objects.
    for (const CMIDICCSetting* setting : {static_cast<const CMIDICCSetting*>(&output), static_cast<const CMIDICCSetting*>(&input)}) {
        EXPECT_EQ(setting->GetChannel(), 0);
        EXPECT_EQ(setting->GetControlNumber(), 0);
        EXPECT_FALSE(setting->IsMIDIEnabled());
        EXPECT_EQ(setting->GetMin(), 0.0);
        EXPECT_EQ(setting->GetMax(), 0.0);
        EXPECT_EQ(setting->GetCurve(), kParamValueCurveLinear);
        EXPECT_EQ(setting->GetType(), kMIDICCTypeCC);
    }
    // The automation flag is the one default in which the two classes differ. An input setting
    // starts with it on, and a version 2 document falls back on the same default.
    EXPECT_FALSE(output.IsAutomationEnabled());
    EXPECT_TRUE(input.IsAutomationEnabled());
    EXPECT_TRUE(input.IsDefaultAutomationEnabled());
}

TEST(MIDICCSetting, EverySetterNotifiesOnlyOnChange)
{
    // The int stands in for every argument type: flags test it against zero, and the limits
    // convert it to double. The value 1 differs from what a new setting holds, so the first call
    // is a real change for each entry.
    const std::function<void(IMIDICCSetting&, int)> setters[] = {
        [](IMIDICCSetting& s, int v) { s.SetMIDIEnabled(v != 0); },
        [](IMIDICCSetting& s, int v) { s.SetType(v); },
        [](IMIDICCSetting& s, int v) { s.SetChannel(v); },
        [](IMIDICCSetting& s, int v) { s.SetControlNumber(v); },
        [](IMIDICCSetting& s, int v) { s.SetAutomationEnabled(v != 0); },
        [](IMIDICCSetting& s, int v) { s.SetCurve(v); },
        [](IMIDICCSetting& s, int v) { s.SetMin(v); },
        [](IMIDICCSetting& s, int v) { s.SetMax(v); },
    };
    for (std::size_t i = 0; i < std::size(setters); ++i) {
        SCOPED_TRACE(i);
        // A new setting for each setter keeps the counts apart: the first call with 1 gives one
        // event, and the repeated call leaves the count at 1.
        CMIDICCSetting setting;
        CListened listened(setting);
        setters[i](setting, 1);
        EXPECT_EQ(listened.counter.count, 1);
        setters[i](setting, 1);
        EXPECT_EQ(listened.counter.count, 1);
    }
}

TEST(MIDICCSetting, CopiesNeitherNotifyNorTakeListeners)
{
    CInputMIDICCSetting source;
    SetSample(source);
    CCounter sourceCounter;
    source.GetChangedEventProvider().AddListener(sourceCounter);

    // The static type of the copy is the base class, yet it takes over the input setting's default
    // automation flag along with the values.
    CMIDICCSetting copy(source);
    ExpectSample(copy);
    EXPECT_TRUE(copy.IsDefaultAutomationEnabled());
    // If the copy had taken the source's listeners, this change would raise sourceCounter to 1.
    copy.SetChannel(9);
    EXPECT_EQ(sourceCounter.count, 0);

    CMIDICCSetting assigned;
    CListened listened(assigned);
    // The listener is attached before the assignment, so a count of 0 means that assigning
    // replaces the values silently. Code that needs to hear of the change has to be told some
    // other way.
    assigned = source;
    ExpectSample(assigned);
    EXPECT_EQ(listened.counter.count, 0);

    // The cast selects construction from the interface instead of the copy constructor. The eight
    // values arrive, but the default automation flag does not and stays off.
    CMIDICCSetting throughInterface(static_cast<const IMIDICCSetting&>(source));
    ExpectSample(throughInterface);
    EXPECT_FALSE(throughInterface.IsDefaultAutomationEnabled());
    // sourceCounter was declared after source and is destroyed before it, so it has to leave the
    // provider here.
    source.GetChangedEventProvider().RemoveListener(&sourceCounter);
}

TEST(MIDICCSetting, XmlRoundTripKeepsEveryValue)
{
    CMIDICCSetting written;
    SetSample(written);
    Serialization::CXmlDataObject document("setting");
    ASSERT_TRUE(written.SerializeTo(document));
    const std::string text = Testing::PrintXml(document);
    // Curve and type are stored as names, not as numbers: curve 2 is written as "Log1". Reordering
    // the name tables therefore changes the number a stored name is read back as.
    EXPECT_NE(text.find("curve=\"Log1\""), std::string::npos) << text;
    EXPECT_NE(text.find("type=\"NoteOnOff\""), std::string::npos) << text;
    EXPECT_NE(text.find("version=\"3\""), std::string::npos) << text;

    auto parsed = ParseXml(text);
    ASSERT_TRUE(parsed);
    CMIDICCSetting read;
    CListened listened(read);
    // Seven values differ from those of a new setting, yet the read sends a single event.
    // Listeners so hear of the document as a whole and not of each entry.
    EXPECT_TRUE(read.DeSerializeFrom(*parsed));
    ExpectSample(read);
    EXPECT_EQ(listened.counter.count, 1);

    // Reading the same values again changes nothing.
    EXPECT_TRUE(read.DeSerializeFrom(*parsed));
    EXPECT_EQ(listened.counter.count, 1);
}

TEST(MIDICCSetting, WritingACurveOrTypeOutsideTheListsFails)
{
    CMIDICCSetting badCurve;
    // The last curve name, "Exp3", has index 12, so 13 is the first number without a name. The
    // setter takes it without complaint, and the failure appears only when there is no name to
    // write. A type of -1 behaves the same way.
    badCurve.SetCurve(13);
    Serialization::CXmlDataObject document("setting");
    EXPECT_FALSE(badCurve.SerializeTo(document));
    CMIDICCSetting badType;
    badType.SetType(-1);
    Serialization::CXmlDataObject other("setting");
    EXPECT_FALSE(badType.SerializeTo(other));
}

TEST(MIDICCSetting, Version2DocumentTakesTheDefaultAutomationFlag)
{
    // Version 2 has one "enabled" entry, which becomes the MIDI flag, and no entry for automation.
    const char* text = R"(<s channel="3" version="2" number="7" enabled="1" curve="Exp" min="0" max="1" type="Note"/>)";
    auto document = ParseXml(text);
    ASSERT_TRUE(document);
    CInputMIDICCSetting input;
    // Both settings start with the opposite of their class default. The flags expected below, on
    // for the input and off for the output, can therefore only come from the read itself.
    input.SetAutomationEnabled(false);
    CMIDICCSetting output;
    output.SetAutomationEnabled(true);
    EXPECT_TRUE(input.DeSerializeFrom(*document));
    EXPECT_TRUE(output.DeSerializeFrom(*document));
    EXPECT_TRUE(input.IsAutomationEnabled());
    EXPECT_FALSE(output.IsAutomationEnabled());
    EXPECT_TRUE(input.IsMIDIEnabled());
    EXPECT_EQ(input.GetType(), kMIDICCTypeNote);
    EXPECT_EQ(input.GetCurve(), 7);
}

TEST(MIDICCSetting, OldDocumentsKeepTheType)
{
    // Both texts say "Note" while the setting starts as NoteOnOff, so a type that was read by
    // mistake would show. Version 1 reads successfully but leaves the type alone. Without a
    // version the result is false, though the control number 2 is still applied.
    struct Case {
        const char* text;
        bool result;
    } cases[] = {
        {R"(<s channel="1" version="1" number="2" enabled="1" curve="Linear" min="0" max="1" type="Note"/>)", true},
        {R"(<s channel="1" number="2" enabled="1" curve="Linear" min="0" max="1" type="Note"/>)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto document = ParseXml(c.text);
        ASSERT_TRUE(document);
        CMIDICCSetting setting;
        setting.SetType(kMIDICCTypeNoteOnOff);
        EXPECT_EQ(setting.DeSerializeFrom(*document), c.result);
        EXPECT_EQ(setting.GetType(), kMIDICCTypeNoteOnOff);
        EXPECT_EQ(setting.GetControlNumber(), 2);
    }
}

TEST(MIDICCSetting, IncrementalStreamUsesCurrentKeysWhateverTheVersion)
{
    // In a full version 1 document the type would be ignored. In an undo difference the version
    // does not matter: the "midiEnabled", "automationEnabled" and "type" entries are all taken.
    auto document = ParseXml(R"(<s version="1" midiEnabled="1" automationEnabled="0" type="Note"/>)", true);
    ASSERT_TRUE(document);
    CInputMIDICCSetting setting;
    setting.SetChannel(4);
    setting.SetCurve(9);
    setting.DeSerializeFrom(*document);
    EXPECT_TRUE(setting.IsMIDIEnabled());
    EXPECT_FALSE(setting.IsAutomationEnabled());
    EXPECT_EQ(setting.GetType(), kMIDICCTypeNote);
    // Entries left out of an undo difference did not change.
    EXPECT_EQ(setting.GetChannel(), 4);
    EXPECT_EQ(setting.GetCurve(), 9);
}

TEST(MIDICCSetting, UnknownNamesFailButOtherEntriesApply)
{
    auto document = ParseXml(
        R"(<s channel="2" version="3" number="9" midiEnabled="1" automationEnabled="1" curve="Wobbly" min="1" max="2" type="Pitch"/>)");
    ASSERT_TRUE(document);
    CMIDICCSetting setting;
    // Curve and type both start away from their defaults to show that unknown names are treated
    // differently: "Wobbly" sets the curve to linear, while "Pitch" leaves the type at Note. The
    // other entries still apply, and the whole read sends one event.
    setting.SetCurve(0);
    setting.SetType(kMIDICCTypeNote);
    CListened listened(setting);
    EXPECT_FALSE(setting.DeSerializeFrom(*document));
    EXPECT_EQ(setting.GetCurve(), kParamValueCurveLinear);
    EXPECT_EQ(setting.GetType(), kMIDICCTypeNote);
    EXPECT_EQ(setting.GetChannel(), 2);
    EXPECT_EQ(setting.GetControlNumber(), 9);
    EXPECT_EQ(setting.GetMax(), 2.0);
    EXPECT_EQ(listened.counter.count, 1);
}

TEST(MIDICCSetting, OutOfRangeStoredNumbersAreRefused)
{
    // Each row has one bad entry: a channel just outside 0 to 16, a control number above 127, a
    // limit that is not finite, or a channel too large for a 32-bit int.
    struct Case {
        const char* attributes;
    } cases[] = {
        {R"(channel="17" number="9" min="0" max="1")"},
        {R"(channel="-1" number="9" min="0" max="1")"},
        {R"(channel="2" number="128" min="0" max="1")"},
        {R"(channel="2" number="9" min="nan" max="1")"},
        {R"(channel="2" number="9" min="0" max="inf")"},
        {R"(channel="99999999999" number="9" min="0" max="1")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        const std::string text = std::string("<s version=\"3\" midiEnabled=\"1\" automationEnabled=\"1\" curve=\"Linear\" "
                                             "type=\"CC\" ") + c.attributes + "/>";
        auto document = ParseXml(text);
        ASSERT_TRUE(document);
        CMIDICCSetting setting;
        // The setting starts with valid numbers. The checks below ask that the result stays in
        // range, without fixing which value takes the place of a refused one.
        setting.SetChannel(1);
        setting.SetControlNumber(3);
        setting.SetMin(0.0);
        setting.SetMax(1.0);
        EXPECT_FALSE(setting.DeSerializeFrom(*document));
        EXPECT_TRUE(setting.GetChannel() >= 0 && setting.GetChannel() <= 16);
        EXPECT_TRUE(setting.GetControlNumber() >= 0 && setting.GetControlNumber() <= 127);
        EXPECT_TRUE(std::isfinite(setting.GetMin()) && std::isfinite(setting.GetMax()));
        EXPECT_TRUE(setting.IsMIDIEnabled()); // the valid entries still apply
    }
}

TEST(MIDICCSetting, NamesTables)
{
    // The curve indices run from 0 to 12 and the type indices from 0 to 2; one past the end gives
    // null. Lookup by name is case-sensitive, so "linear" is not found, and a null name gives -1
    // like an unknown one.
    EXPECT_STREQ(GetParamValueCurveName(0), "Log3");
    EXPECT_STREQ(GetParamValueCurveName(4), "Square Root");
    EXPECT_STREQ(GetParamValueCurveName(12), "Exp3");
    EXPECT_EQ(GetParamValueCurveName(13), nullptr);
    EXPECT_EQ(FindParamValueCurve("Exp0"), 9);
    EXPECT_EQ(FindParamValueCurve("linear"), -1);
    EXPECT_EQ(FindParamValueCurve(nullptr), -1);
    EXPECT_EQ(FindMIDICCType("NoteOnOff"), kMIDICCTypeNoteOnOff);
    EXPECT_EQ(GetMIDICCTypeName(3), nullptr);
}

TEST(MIDICCSettings, CopyWorksOverTheSmallerCountWithoutResizing)
{
    CInputMIDICCSettings source(3);
    for (int i = 0; i < 3; ++i)
        source[i].SetControlNumber(10 + i);
    CMIDICCSettings target(2);
    // With 3 source entries and 2 target entries, 2 are copied: entry 1 receives 11, and the
    // source's 12 has no place to go.
    CopyMIDICCSettings(source, target);
    EXPECT_EQ(target.GetCount(), 2);
    EXPECT_EQ(target[1].GetControlNumber(), 11);
    EXPECT_TRUE(target[1].IsAutomationEnabled());

    CMIDICCSettings longer(5);
    longer[4].SetControlNumber(99);
    // The other way round, 2 entries go into 5. Entries past the shorter count are left alone, so
    // entry 4 keeps its 99.
    CopyMIDICCSettings(target, longer);
    EXPECT_EQ(longer[0].GetControlNumber(), 10);
    EXPECT_EQ(longer[4].GetControlNumber(), 99);
}

} // namespace
} // namespace Corvel::Audio::Plugin
