#pragma once

// A headless skin model for the load-plug-in action: the objects a skin gives it (a plug-in property,
// "dsp.sample_rate", "dsp.max_block_size", "alive", the bus and connection counts, the name, custom
// name, error, loaded, bypass and editor parameters, mapping slots, the mapping and MIDI routing
// properties), a model thread whose posted commands wait until the test runs them, and ways to point
// the plug-in property at a fake plug-in, a plug-in whose module is missing, or a Debian plug-in.
// Header-only: the ThreadSanitizer build compiles only the test files that hold a concurrency suite.

#include "appengine/ui/widget/GUISkinWidget.h"
#include "audio/dsp/MIDIRoutingTable.h"
#include "audio/pluginhost/AudioPluginPropertyValue.h"
#include "audio/pluginhost/FakeAudioPlugin.h"
#include "audio/pluginhost/capture/CaptureTestSupport.h"
#include "audio/pluginhost/mapping/ParamsMappingTable.h"
#include "audio/pluginhost/skinaction/LoadAudioPluginAction.h"
#include "audio/pluginhost/skinaction/LoadAudioPluginActionFactory.h"
#include "audio/pluginhost/vst2/DebianVST2Plugins.h"
#include "audio/pluginhost/vst2/VST2PluginPropertyValue.h"
#include "core/containers/NamedAttributes.h"
#include "core/objects/DynamicObject.h"
#include "core/objects/TypedObjectLookup.h"
#include "core/threads/ThreadInvoker.h"
#include "datamodel/values/CaptureObjects.h"
#include "serialization/DataStreams.h"
#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace LoadPluginActionTesting {

using namespace Corvel;
namespace Objects = Corvel::DataModel::Objects;
namespace PluginHost = Corvel::Audio::PluginHost;
namespace Plugin = Corvel::Audio::Plugin;

inline constexpr char kCFakeHostedValue[] = "{2F7C5E1A-94B3-4D26-8A0E-6B1D3C5F7A92}";

// A hosted-plug-in value of the tests' own: a fake plug-in with a name and some parameters, or a
// reference whose plug-in is missing. Its clones share the plug-in (the same handle), as the formats'
// values do.
class CFakeHostedValue : public PluginHost::CAudioPluginPropertyValue {
public:
    // loaded: holds a new fake plug-in; else the plug-in is missing. deleted, when given, turns true
    // when that plug-in is deleted.
    explicit CFakeHostedValue(const char* name = "Fake", bool loaded = true, int params = 3,
                              std::atomic<bool>* deleted = nullptr)
        : m_name(name)
    {
        if (loaded)
            SetPluginInstance(new PluginHostTesting::CFakeAudioPlugin(name, 2, 2, params, deleted));
    }
    CFakeHostedValue(const CFakeHostedValue& other) = default;

    const void* GetInterface(const char* id) const override
    {
        return const_cast<CFakeHostedValue*>(this)->GetInterface(id);
    }
    void* GetInterface(const char* id) override
    {
        if (Runtime::Detail::SameGuid(id, kCFakeHostedValue))
            return this;
        return CAudioPluginPropertyValue::GetInterface(id);
    }
    const char* GetTypeID() const override { return kCFakeHostedValue; }
    Objects::IDynamicPropertyValue* Clone() const override { return new CFakeHostedValue(*this); }
    bool IsEqual(const Objects::IDynamicPropertyValue& other) const override
    {
        const auto* fake = static_cast<const CFakeHostedValue*>(
            const_cast<Objects::IDynamicPropertyValue&>(other).GetInterface(kCFakeHostedValue));
        return fake && fake->m_name == m_name && CAudioPluginPropertyValue::IsEqual(other);
    }
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override
    {
        return stream.WriteString("name", m_name.c_str());
    }
    bool DeSerializeFrom(const Serialization::IReadDataStream&) override { return true; }
    Core::CCharString GetName() const override { return Core::CCharString(m_name.c_str()); }
    // A copy under another name holds the same plug-in but is not equal to this value.
    void Rename(const char* name) { m_name = name; }

    // The fake plug-in, or null when missing.
    PluginHostTesting::CFakeAudioPlugin* GetFake() const
    {
        return static_cast<PluginHostTesting::CFakeAudioPlugin*>(GetPluginInstance());
    }

private:
    std::string m_name;
};

// The model thread of the tests: a command posted from any thread waits until RunPending runs it
// on the thread that made the invoker; commands still queued at the end are dropped.
using CPostingInvoker = CaptureTesting::CQueueInvoker;

// Timers are only recorded: tests fire them by hand.
class CRecordingTimers : public System::ITimerProvider {
public:
    void AddTimer(int periodMs, Core::ICommand* command) override { timers[command] = periodMs; }
    void RemoveTimer(Core::ICommand* command, bool destroyCommand) override
    {
        timers.erase(command);
        if (destroyCommand)
            delete command;
    }
    std::map<Core::ICommand*, int> timers;
};

// The skin's objects by identifier, each answering both its read-only and its writable interface.
class CHeadlessModel : public AppEngine::IAppModelConnect {
public:
    // Wide enough for any count, rate or screen position the tests use.
    Objects::CCaptureParam& AddParam(const std::string& id, double value = 0.0)
    {
        auto& param = m_params[id];
        param.GetWritableInfo().SetMin(-1e9);
        param.GetWritableInfo().SetMax(1e9);
        param.SetStoredValue(value);
        Runtime::CDynamicObject& object = Reset(id);
        object.AddInterface<Objects::ICaptureParam>(&param, false);
        object.AddInterface<Objects::IConstCaptureParam>(&param, false);
        return param;
    }
    Objects::CCaptureString& AddString(const std::string& id, const char* text = "")
    {
        auto& string = m_strings[id];
        string.SetStoredValue(text);
        Runtime::CDynamicObject& object = Reset(id);
        object.AddInterface<Objects::ICaptureString>(&string, false);
        object.AddInterface<Objects::IConstCaptureString>(&string, false);
        return string;
    }
    Objects::CCaptureCustomProperty& AddProperty(const std::string& id)
    {
        auto& property = m_properties[id];
        Runtime::CDynamicObject& object = Reset(id);
        object.AddInterface<Objects::ICaptureCustomProperty>(&property, false);
        object.AddInterface<Objects::IConstCaptureCustomProperty>(&property, false);
        return property;
    }
    void Remove(const std::string& id) { m_objects.erase(id); }
    // The skin's native widget ("corvelUI.widget"), as the skin widget publishes it; not owned.
    void AddWidget(GUI::IWidget& widget)
    {
        Reset("corvelUI.widget").AddInterface<GUI::IWidget>(&widget, false, AppEngine::kIWidgetId);
    }

    Objects::CCaptureParam& Param(const std::string& id) { return m_params.at(id); }
    Objects::CCaptureString& String(const std::string& id) { return m_strings.at(id); }
    Objects::CCaptureCustomProperty& Property(const std::string& id) { return m_properties.at(id); }
    std::string Text(const std::string& id) { return Core::OrEmpty(String(id).GetValue()); }

    Runtime::IDynamicObject* GetObject(const char* id) override
    {
        auto found = m_objects.find(id ? id : "");
        return found == m_objects.end() ? nullptr : found->second.get();
    }
    System::IThreadInvoker* GetThreadInvoker() override { return modelThread ? modelThread : &invoker; }
    System::ITimerProvider* GetTimerProvider() override { return &timers; }

    CPostingInvoker invoker;
    // When set (a real message loop, say), the model thread in place of invoker.
    System::IThreadInvoker* modelThread = nullptr;
    CRecordingTimers timers;

private:
    Runtime::CDynamicObject& Reset(const std::string& id)
    {
        auto& slot = m_objects[id];
        slot = std::make_unique<Runtime::CDynamicObject>();
        return *slot;
    }

    std::map<std::string, Objects::CCaptureParam> m_params;
    std::map<std::string, Objects::CCaptureString> m_strings;
    std::map<std::string, Objects::CCaptureCustomProperty> m_properties;
    std::map<std::string, std::unique_ptr<Runtime::CDynamicObject>> m_objects;
};

// Identifiers of the standard slot; the attribute names of the action are the keys of Attributes.
namespace Ids {
inline constexpr char kPlugin[] = "dsp.input_property1";
inline constexpr char kName[] = "plugin.name";
inline constexpr char kCustomName[] = "plugin.custom_name";
inline constexpr char kError[] = "plugin.error";
inline constexpr char kLoaded[] = "plugin.loaded";
inline constexpr char kBypass[] = "plugin.bypass";
inline constexpr char kShowEditor[] = "plugin.show_editor";
inline constexpr char kEditorX[] = "plugin.editor_x";
inline constexpr char kEditorY[] = "plugin.editor_y";
inline constexpr char kTrackUndo[] = "plugin.track_undo";
inline constexpr char kAlwaysOnTop[] = "plugin.always_on_top";
inline constexpr char kVSTPath[] = "plugin.vst_path";
inline constexpr char kMessage[] = "plugin.message";
inline constexpr char kMapping[] = "plugin.mapping";
inline constexpr char kMIDIRouting[] = "plugin.midi_routing";
} // namespace Ids

// One hosted plug-in slot on a headless model, with the action made by its factory.
class CLoadPluginActionFixture : public ::testing::Test {
public:
    static constexpr int kSlots = 2;

    CLoadPluginActionFixture()
    {
        model.AddProperty(Ids::kPlugin);
        model.AddParam("dsp.sample_rate", 44100.0);
        model.AddParam("dsp.max_block_size", 512.0);
        model.AddParam("dsp.connected_inputs_count", 2.0);
        model.AddParam("dsp.connected_outputs_count", 2.0);
        model.AddParam("dsp.input_busses_count", 1.0);
        model.AddParam("dsp.output_busses_count", 1.0);
        model.AddParam("alive", 1.0);
        model.AddString(Ids::kName);
        model.AddString(Ids::kCustomName);
        model.AddParam(Ids::kError);
        model.AddParam(Ids::kLoaded);
        model.AddParam(Ids::kBypass);
        model.AddParam(Ids::kShowEditor);
        model.AddParam(Ids::kEditorX, PluginHost::CLoadAudioPluginAction::kNoEditorPosition);
        model.AddParam(Ids::kEditorY, PluginHost::CLoadAudioPluginAction::kNoEditorPosition);
        model.AddParam(Ids::kTrackUndo, 1.0);
        model.AddParam(Ids::kAlwaysOnTop);
        model.AddString(Ids::kVSTPath);
        model.AddString(Ids::kMessage);
        model.AddProperty(Ids::kMapping).SetValue(PluginHost::CParamsMappingTable());
        model.AddProperty(Ids::kMIDIRouting).SetValue(Audio::MIDI::CMIDIRoutingTable());
        for (int i = 0; i < kSlots; ++i) {
            model.AddParam(SlotId("slot", i));
            model.AddString(SlotId("slot_name", i));
            model.AddParam(SlotId("slot_enabled", i));
        }
    }
    ~CLoadPluginActionFixture() override { Destroy(); }

    static std::string SlotId(const char* stem, int index) { return std::string(stem) + std::to_string(index); }

    // Every attribute of the action, naming the objects above.
    Containers::CNamedAttributes Attributes() const
    {
        Containers::CNamedAttributes attributes;
        attributes.SetAttribute("plugin_property_id", Ids::kPlugin);
        attributes.SetAttribute("plugin_name_string_id", Ids::kName);
        attributes.SetAttribute("plugin_custom_name_string_id", Ids::kCustomName);
        attributes.SetAttribute("plugin_error_param_id", Ids::kError);
        attributes.SetAttribute("plugin_bypass_param_id", Ids::kBypass);
        attributes.SetAttribute("plugin_loaded_param_id", Ids::kLoaded);
        attributes.SetAttribute("plugin_show_editor_param_id", Ids::kShowEditor);
        attributes.SetAttribute("plugin_editor_h_position_param_id", Ids::kEditorX);
        attributes.SetAttribute("plugin_editor_v_position_param_id", Ids::kEditorY);
        attributes.SetAttribute("track_plugin_undo_param_id", Ids::kTrackUndo);
        attributes.SetAttribute("always_on_top_param_id", Ids::kAlwaysOnTop);
        attributes.SetAttribute("vst_path_string_id", Ids::kVSTPath);
        attributes.SetAttribute("message_string_id", Ids::kMessage);
        attributes.SetAttribute("param_mapping_property_id", Ids::kMapping);
        attributes.SetAttribute("midi_routing_property_id", Ids::kMIDIRouting);
        attributes.SetAttribute("display_prefix", "Slot 1: ");
        attributes.SetAttribute("mapping_parameters_ids", "slot0;slot1");
        attributes.SetAttribute("mapping_parameters_names_strings_ids", "slot_name0;slot_name1");
        attributes.SetAttribute("mapping_enabled_param_ids", "slot_enabled0;slot_enabled1");
        attributes.SetAttribute("midi_input_ports", "In A;In B");
        attributes.SetAttribute("midi_output_ports", "Out A");
        return attributes;
    }

    // Makes the action through its factory (replacing one made before) and sets the log.
    PluginHost::CLoadAudioPluginAction& Create(const Containers::IConstNamedAttributes& attributes)
    {
        Destroy();
        AppEngine::ICustomAction* made = factory.CreateAction(attributes);
        action.reset(dynamic_cast<PluginHost::CLoadAudioPluginAction*>(made));
        action->SetMessageLog(&log);
        return *action;
    }
    PluginHost::CLoadAudioPluginAction& Create() { return Create(Attributes()); }
    bool Connect() { return action->Connect(model); }
    // Disconnects and deletes the action, as the skin engine does.
    void Destroy()
    {
        if (!action)
            return;
        action->Disconnect();
        action.reset();
    }

    Objects::CCaptureCustomProperty& PluginProperty() { return model.Property(Ids::kPlugin); }
    void PointAt(const Objects::IDynamicPropertyValue& value) { PluginProperty().SetValue(value); }
    // A fake plug-in with that name and parameter count.
    void PointAtFakePlugin(const char* name = "Fake", int params = 3, std::atomic<bool>* deleted = nullptr)
    {
        PointAt(CFakeHostedValue(name, true, params, deleted));
    }
    // A reference to a plug-in whose module is not there.
    void PointAtMissingPlugin(const char* name = "Gone") { PointAt(CFakeHostedValue(name, false)); }
    // A VST2 reference to a module path (loaded when it exists); false when nothing loaded.
    bool PointAtVST2Module(const std::string& path)
    {
        Audio::VSTHost::CVSTPluginPropertyValue value;
        const bool loaded = value.LoadPlugin(path, 0);
        PointAt(value);
        return loaded;
    }
    // The value the plug-in property holds now as the tests' fake, or null.
    CFakeHostedValue* CurrentFake()
    {
        const Objects::IDynamicPropertyValue& value = PluginProperty().GetValue();
        return static_cast<CFakeHostedValue*>(const_cast<Objects::IDynamicPropertyValue&>(value).GetInterface(kCFakeHostedValue));
    }

    std::string Messages() const { return TestSupport::AllMessages(log); }

    CHeadlessModel model;
    CoreUtilities::CMemMessageLog log;
    System::CCriticalSection appLock;
    int stateChanges = 0;
    Core::TCommand<CLoadPluginActionFixture> stateChangedCommand{this, &CLoadPluginActionFixture::CountStateChange};
    PluginHost::CLoadAudioPluginActionFactory factory{&appLock, &stateChangedCommand};
    std::unique_ptr<PluginHost::CLoadAudioPluginAction> action;

private:
    void CountStateChange() { ++stateChanges; }
};

} // namespace LoadPluginActionTesting

CORVEL_DECLARE_GUID(LoadPluginActionTesting::kCFakeHostedValue, LoadPluginActionTesting::CFakeHostedValue);
