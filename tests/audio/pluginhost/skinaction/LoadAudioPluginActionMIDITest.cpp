// The load-plug-in action's MIDI routing: routes into and out of this plug-in are added and removed
// in the shared routing table, one channel replacing all channels and back, routes of other
// plug-ins are left alone, and the property is written once per change and never without one.

#include "audio/pluginhost/support/LoadPluginActionFixture.h"

#include "support/EventWatch.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

namespace {

using namespace LoadPluginActionTesting;
using PluginHost::MIDIInSpec;
using Routes = std::vector<std::array<int, 5>>;

// Routes as (source kind, source, destination kind, destination, channel); kind 0 is a port of
// ours, kind 1 a hosted plug-in. The action's plug-in is number 1.
class LoadAudioPluginActionMIDI : public CLoadPluginActionFixture {
protected:
    // Port names are separated by semicolons and numbered from 0, so "In A;In B;In C" gives the
    // input ports 0 to 2. Another property id gives an action whose plug-in has no number.
    void CreateWithPorts(const char* inputs, const char* outputs, const char* propertyId = Ids::kPlugin)
    {
        Containers::CNamedAttributes attributes = Attributes();
        attributes.SetAttribute("midi_input_ports", inputs);
        attributes.SetAttribute("midi_output_ports", outputs);
        // The conversion to std::string compares the text; two char pointers would compare
        // addresses.
        if (propertyId != std::string(Ids::kPlugin)) {
            model.AddProperty(propertyId);
            attributes.SetAttribute("plugin_property_id", propertyId);
        }
        Create(attributes);
        ASSERT_TRUE(Connect());
    }
    void SetRoutes(const Routes& routes)
    {
        // Starts from an empty table, so the given routes replace whatever the property held
        // before.
        Audio::MIDI::CMIDIRoutingTable table;
        for (const auto& r : routes)
            table.Connect({r[0], r[1], r[2], r[3], r[4]});
        model.Property(Ids::kMIDIRouting).SetValue(table);
    }
    Routes CurrentRoutes()
    {
        // The property must hold a routing table when this is called. The connections come back in
        // sorted order and not in the order they were added, so the expected lists in the tests
        // are sorted too.
        const auto& value = model.Property(Ids::kMIDIRouting).GetValue();
        const auto* table = static_cast<const Audio::MIDI::CMIDIRoutingTable*>(value.GetInterface(Guids::kCMIDIRoutingTable));
        Routes routes;
        for (const auto& c : table->GetConnections())
            routes.push_back({c.sourceType, c.sourceIndex, c.destinationType, c.destinationIndex, c.channel});
        return routes;
    }
    // The routes after one operation, and how often the property was written (each in a gesture).
    Routes After(const std::function<void()>& operation, int expectedWrites)
    {
        Objects::CCaptureCustomProperty& property = model.Property(Ids::kMIDIRouting);
        // Both watches start just before the operation, so the writes of SetRoutes are not
        // counted. Equal counts mean that each write had its own gesture, and the capture check
        // shows that none was left open.
        TestSupport::CWatch writes(property.GetValueChangedEventProvider());
        TestSupport::CWatch gestures(property.GetEndCaptureEventProvider());
        operation();
        EXPECT_EQ(writes.Count(), expectedWrites);
        EXPECT_EQ(gestures.Count(), expectedWrites);
        EXPECT_FALSE(property.IsCapturing());
        return CurrentRoutes();
    }
};

TEST_F(LoadAudioPluginActionMIDI, InputRoutesOnOneChannelAndOnAllReplaceEachOther)
{
    // A spec is a port and a channel: port -1 stands for every port, channel 0 for all channels.
    // With {2, 5}, the route {0, 2, 1, 1, 0} becomes {0, 2, 1, 1, 5}. Channel 17 is refused
    // without a write.
    CreateWithPorts("In A;In B;In C", "Out A");
    const struct {
        const char* what;
        Routes before;
        MIDIInSpec spec;
        Routes after;
        int writes;
    } cases[] = {
        {"one channel replaces all", {{0, 2, 1, 1, 0}}, {2, 5}, {{0, 2, 1, 1, 5}}, 1},
        {"all replaces each channel", {{0, 2, 1, 1, 5}, {0, 2, 1, 1, 7}}, {2, 0}, {{0, 2, 1, 1, 0}}, 1},
        {"every port, written once", {{0, 1, 1, 1, 0}}, {-1, 0}, {{0, 0, 1, 1, 0}, {0, 1, 1, 1, 0}, {0, 2, 1, 1, 0}}, 1},
        {"another plug-in's route stays", {{0, 2, 1, 3, 0}}, {2, 9}, {{0, 2, 1, 1, 9}, {0, 2, 1, 3, 0}}, 1},
        {"already there: not written", {{0, 0, 1, 1, 4}}, {0, 4}, {{0, 0, 1, 1, 4}}, 0},
        {"no such channel", {}, {0, 17}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetRoutes(c.before);
        EXPECT_EQ(After([&] { action->ConnectMIDIInput(c.spec); }, c.writes), c.after);
    }
}

TEST_F(LoadAudioPluginActionMIDI, DisconnectingInputsRemovesOnlyThisPluginsRoutes)
{
    CreateWithPorts("In A;In B", "Out A");
    // Three routes lead into plug-in 1, one leads into plug-in 2 and one comes out of plug-in 1.
    // The last two have to survive each case, the outgoing one because only inputs are
    // disconnected.
    const Routes mixed{{0, 0, 1, 1, 0}, {0, 1, 1, 1, 3}, {0, 1, 1, 1, 5}, {0, 1, 1, 2, 0}, {1, 1, 0, 0, 0}};
    const struct {
        const char* what;
        // Channel 0 matches whatever channel a route has: {1, 0} removes the routes on channels 3
        // and 5 of port 1, while {1, 5} removes the second of them and leaves channel 3.
        MIDIInSpec spec;
        Routes after;
        int writes;
    } cases[] = {
        {"every port and channel", {-1, 0}, {{0, 1, 1, 2, 0}, {1, 1, 0, 0, 0}}, 1},
        {"one port, every channel", {1, 0}, {{0, 0, 1, 1, 0}, {0, 1, 1, 2, 0}, {1, 1, 0, 0, 0}}, 1},
        {"one channel", {1, 5}, {{0, 0, 1, 1, 0}, {0, 1, 1, 1, 3}, {0, 1, 1, 2, 0}, {1, 1, 0, 0, 0}}, 1},
        {"nothing matches: not written", {1, 9}, mixed, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetRoutes(mixed);
        EXPECT_EQ(After([&] { action->DisconnectMIDIInput(c.spec); }, c.writes), c.after);
    }
}

TEST_F(LoadAudioPluginActionMIDI, OutputRoutesGoToOnePortOrEvery)
{
    CreateWithPorts("In A", "Out A;Out B");
    // A route of plug-in 2, which has to stay throughout. The steps build on each other:
    // connecting port 1 writes nothing because the step before has already connected every port.
    SetRoutes({{1, 2, 0, 0, 0}});
    EXPECT_EQ(After([&] { action->ConnectMIDIOutput(-1); }, 1), (Routes{{1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {1, 2, 0, 0, 0}}));
    EXPECT_EQ(After([&] { action->ConnectMIDIOutput(1); }, 0), (Routes{{1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {1, 2, 0, 0, 0}}));
    EXPECT_EQ(After([&] { action->DisconnectMIDIOutput(0); }, 1), (Routes{{1, 1, 0, 1, 0}, {1, 2, 0, 0, 0}}));
    EXPECT_EQ(After([&] { action->DisconnectMIDIOutput(-1); }, 1), (Routes{{1, 2, 0, 0, 0}}));

    // Without output ports, "every port" is none.
    CreateWithPorts("In A", "");
    EXPECT_EQ(After([&] { action->ConnectMIDIOutput(-1); }, 0), (Routes{{1, 2, 0, 0, 0}}));
}

TEST_F(LoadAudioPluginActionMIDI, NothingIsRoutedWithoutAPluginIndexOrARoutingTable)
{
    CreateWithPorts("In A;In B", "Out A", "dsp.plugin");
    ASSERT_EQ(action->GetInputPropertyIndex(), -1);
    // The route leads to plug-in 0, so an action that took its missing index for 0 would remove it
    // when disconnecting.
    SetRoutes({{0, 0, 1, 0, 0}});
    const Routes before = CurrentRoutes();
    // The four calls share one count of writes, so a write by any of them fails the check, even if
    // a later call undid it.
    EXPECT_EQ(After([&] {
        action->ConnectMIDIInput({-1, 0});
        action->DisconnectMIDIInput({-1, 0});
        action->ConnectMIDIOutput(-1);
        action->DisconnectMIDIOutput(-1);
    }, 0), before);

    // The routing property holds something else: nothing is written either.
    CreateWithPorts("In A;In B", "Out A");
    model.Property(Ids::kMIDIRouting).SetValue(PluginHost::CParamsMappingTable());
    // Watched directly, because After would end by reading the property as a routing table, which
    // it does not hold here.
    TestSupport::CWatch writes(model.Property(Ids::kMIDIRouting).GetValueChangedEventProvider());
    action->ConnectMIDIInput({-1, 0});
    action->ConnectMIDIOutput(-1);
    EXPECT_EQ(writes.Count(), 0);
}

} // namespace
