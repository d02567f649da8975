#pragma once

// What the clipboard and preset tests of the load-plug-in action host: a skin model with two plug-in
// slots ("dsp.input_property1" and "2"), their custom names, one mapping property, the player's
// set-up; a plug-in value of the tests' own whose stored form makes a new plug-in when read back;
// a plug-in whose preset files are recorded; and a fake file dialog program.
// Header-only: the ThreadSanitizer build compiles only the test files that hold a concurrency suite.

#include "PresetActionTestSupport.h"
#include "audio/pluginhost/mapping/ParamsMappingTable.h"
#include "audio/pluginhost/skinaction/LoadAudioPluginAction.h"
#include "appengine/ui/widget/GUISkinWidget.h"
#include "audio/pluginhost/skinaction/LoadAudioPluginActionFactory.h"
#include "core/desktop/Clipboard.h"
#include "gui/WindowTestSupport.h"
#include "gui/widgets/NativeWidget.h"
#include "support/NullDesktop.h"
#include "serialization/ObjectClipboard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace SlotActionTesting {

using namespace Corvel;
namespace Plugin = Corvel::Audio::Plugin;
namespace PluginHost = Corvel::Audio::PluginHost;
using PluginHost::CLoadAudioPluginAction;
using PluginHost::CParamsMappingTable;
using PresetActionTesting::CHeldPluginValue;

// A fake plug-in of count parameters that range from 0 to 1 (the fake's own range is 0 alone).
inline PluginHostTesting::CFakeAudioPlugin* NewRangedFakePlugin(const char* name, int count)
{
    auto* plugin = new PluginHostTesting::CFakeAudioPlugin(name, 2, 2, count);
    Plugin::IPluginParams& params = plugin->GetAudioProcessor().GetParams();
    for (int i = 0; i < params.GetCount(); ++i)
        if (auto* param = dynamic_cast<DataModel::Objects::CCaptureParam*>(params.GetItem(i)))
            param->GetWritableInfo().SetMax(1.0);
    return plugin;
}

inline constexpr char kCStoredFakePluginValue[] = "{3F0B7A2E-61C4-4B8D-A5E9-0D2C7F1E9B43}";

// A plug-in of the tests whose stored form is its parameters' values: reading it back makes a new
// instance with those values, as a format does when it loads a module.
class CStoredFakePluginValue : public PluginHost::CAudioPluginPropertyValue {
public:
    CStoredFakePluginValue() = default;
    CStoredFakePluginValue(const CStoredFakePluginValue& other) = default;
    explicit CStoredFakePluginValue(Plugin::IAudioPlugin* plugin) { SetPluginInstance(plugin); }

    Core::CCharString GetName() const override { return Core::CCharString("Stored Fake"); }
    const char* GetTypeID() const override { return kCStoredFakePluginValue; }
    IDynamicPropertyValue* Clone() const override { return new CStoredFakePluginValue(*this); }
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override
    {
        Plugin::IAudioPlugin* plugin = GetPluginInstance();
        const int count = plugin ? plugin->GetAudioProcessor().GetParams().GetCount() : 0;
        bool ok = stream.WriteInt("paramCount", count);
        for (int i = 0; i < count; ++i)
            ok = stream.WriteDouble(("param" + std::to_string(i)).c_str(),
                                    plugin->GetAudioProcessor().GetParams().GetItem(i)->GetValue()) && ok;
        return ok;
    }
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override
    {
        int count = 0;
        if (!stream.ReadInt("paramCount", count) || count < 0 || count > 64)
            return false;
        auto* plugin = NewRangedFakePlugin("Stored Fake", count);
        for (int i = 0; i < count; ++i) {
            double value = 0.0;
            stream.ReadDouble(("param" + std::to_string(i)).c_str(), value);
            plugin->GetAudioProcessor().SetParameter(i, value);
        }
        SetPluginInstance(plugin);
        return true;
    }
    Plugin::IAudioPlugin* Instance() const { return GetPluginInstance(); }
};

// Makes the tests' value a class the clipboard can create for IAudioPluginPropertyValue.
class CStoredFakePluginValueFactory : public Runtime::IObjectFactory {
public:
    void* CreateInstance(const char* classId, const char* interfaceId) override
    {
        if (!Runtime::Detail::SameGuid(classId, kCStoredFakePluginValue) ||
            !Runtime::Detail::SameGuid(interfaceId, Guids::kIAudioPluginPropertyValue))
            return nullptr;
        return static_cast<PluginHost::IAudioPluginPropertyValue*>(new CStoredFakePluginValue);
    }
};

inline void RegisterStoredFakePluginValue()
{
    static CStoredFakePluginValueFactory factory;
    static const bool registered =
        Runtime::RegisterObjectFactory(kCStoredFakePluginValue, Guids::kIAudioPluginPropertyValue, &factory);
    (void)registered;
}

// A plug-in whose preset file loader and saver record what they were asked.
class CPresetFilesPlugin : public PluginHostTesting::CFakeAudioPlugin {
public:
    class CRecordingPresetFile : public Plugin::IPresetFileLoader, public Plugin::IPresetFileSaver {
    public:
        const char* GetFileTypes() const override { return pattern.c_str(); }
        Core::CCharString GetDefaultFolder() const override { return Core::CCharString(defaultFolder.c_str()); }
        bool LoadFile(const char* path) override
        {
            loaded.emplace_back(path);
            return false;
        }
        bool SaveFile(const char* path) override
        {
            saved.emplace_back(path);
            return false;
        }

        std::string pattern = "*.fxp;*.fxb";
        std::string defaultFolder = "/presets/default";
        std::vector<std::string> loaded;
        std::vector<std::string> saved;
    };

    Plugin::IPresetFileLoader& GetPresetFileLoader() override { return files; }
    Plugin::IPresetFileSaver& GetPresetFileSaver() override { return files; }

    CRecordingPresetFile files;
};

// The skin model of the slot actions.
class CSlotModel : public AppEngine::IAppModelConnect {
public:
    CSlotModel()
    {
        for (const char* id : {"dsp.input_property1", "dsp.input_property2", "plugin", "mapping"})
            AddProperty(id);
        AddConstParam("dsp.sample_rate", 48000.0);
        AddConstParam("dsp.max_block_size", 512.0);
        AddConstParam("alive", 1.0);
        for (const char* id : {"custom1", "custom2", "name1", "name2"})
            AddString(id);
        for (int i = 0; i < kKnobCount; ++i)
            AddParam("knob" + std::to_string(i));
    }

    // The mapping slots' controls: "knob0" to "knob5".
    static constexpr int kKnobCount = 6;

    ~CSlotModel() override
    {
        if (m_window)
            GUI::Windows::DestroyWindow(m_window);
    }

    // Gives the skin its widget ("corvelUI.widget"), over a top-level window of the tests.
    void AddWidget()
    {
        m_window = CorvelTest::NewTopLevelWindow(200, 100);
        m_objects["corvelUI.widget"].AddInterface<GUI::IWidget>(GUI::CWidgetAdapter::FromHandle(m_window), false,
                                                                 AppEngine::kIWidgetId);
    }

    Runtime::IDynamicObject* GetObject(const char* id) override
    {
        auto found = m_objects.find(id);
        return found == m_objects.end() ? nullptr : &found->second;
    }
    System::IThreadInvoker* GetThreadInvoker() override { return &invoker; }
    System::ITimerProvider* GetTimerProvider() override { return nullptr; }

    DataModel::Objects::CCaptureCustomProperty& Property(const std::string& id) { return *m_properties.at(id); }
    DataModel::Objects::CCaptureString& String(const std::string& id) { return *m_strings.at(id); }

    // The mapping table held by "mapping"; an empty table when it holds another value.
    CParamsMappingTable Mapping()
    {
        const auto* table = static_cast<const CParamsMappingTable*>(
            Property("mapping").GetValue().GetInterface(Guids::kCParamsMappingTable));
        return table ? *table : CParamsMappingTable();
    }

    CaptureTesting::CQueueInvoker invoker;

private:
    void AddProperty(const std::string& id)
    {
        auto& property = m_properties[id];
        property = std::make_unique<DataModel::Objects::CCaptureCustomProperty>();
        m_objects[id].AddInterface<DataModel::Objects::ICaptureCustomProperty>(property.get(), false);
        m_objects[id].AddInterface<DataModel::Objects::IConstCaptureCustomProperty>(property.get(), false);
    }
    void AddConstParam(const std::string& id, double value)
    {
        auto& param = m_params[id];
        param = std::make_unique<DataModel::Objects::CCaptureParam>();
        param->SetStoredValue(value);
        m_objects[id].AddInterface<DataModel::Objects::IConstCaptureParam>(param.get(), false);
    }
    void AddParam(const std::string& id)
    {
        auto& param = m_params[id];
        param = std::make_unique<DataModel::Objects::CCaptureParam>();
        param->GetWritableInfo().SetMax(1.0);
        m_objects[id].AddInterface<DataModel::Objects::ICaptureParam>(param.get(), false);
        m_objects[id].AddInterface<DataModel::Objects::IConstCaptureParam>(param.get(), false);
    }
    void AddString(const std::string& id)
    {
        auto& text = m_strings[id];
        text = std::make_unique<DataModel::Objects::CCaptureString>();
        m_objects[id].AddInterface<DataModel::Objects::ICaptureString>(text.get(), false);
        m_objects[id].AddInterface<DataModel::Objects::IConstCaptureString>(text.get(), false);
    }

    // Objects first, so that they go after the dictionary that names them.
    std::map<std::string, std::unique_ptr<DataModel::Objects::CCaptureCustomProperty>> m_properties;
    std::map<std::string, std::unique_ptr<DataModel::Objects::CCaptureParam>> m_params;
    std::map<std::string, std::unique_ptr<DataModel::Objects::CCaptureString>> m_strings;
    std::map<std::string, Runtime::CDynamicObject> m_objects;
    Platform::WindowHandle m_window = nullptr;
};

// Records the message boxes shown while it lives, as "caption: text".
class CSlotMessageBoxes : public CorvelTest::CNullDesktop {
public:
    CSlotMessageBoxes() : m_previous(System::SetDesktopServices(this)) {}
    ~CSlotMessageBoxes() override { System::SetDesktopServices(m_previous); }
    CSlotMessageBoxes(const CSlotMessageBoxes&) = delete;
    CSlotMessageBoxes& operator=(const CSlotMessageBoxes&) = delete;

    int ShowMessage(void*, const char* text, const char* caption, int) override
    {
        boxes.push_back(std::string(caption) + ": " + text);
        return System::kMessageBoxOK;
    }
    int Count(const std::string& box) const { return static_cast<int>(std::count(boxes.begin(), boxes.end(), box)); }

    std::vector<std::string> boxes;

private:
    System::IDesktopServices* m_previous;
};

// A connected action of slot n (1 or 2) with its custom name "custom<n>", its name "name<n>" and the
// mapping property "mapping" whose slots are the first mappingSlots knobs. Disconnected when it goes.
class CConnectedSlot {
public:
    CConnectedSlot(CSlotModel& model, const std::string& propertyId, const std::string& suffix, int mappingSlots = 0)
    {
        std::string knobs;
        for (int i = 0; i < mappingSlots; ++i)
            knobs += (i ? ";knob" : "knob") + std::to_string(i);
        PluginHost::CLoadAudioPluginActionFactory factory(nullptr, nullptr);
        const Containers::CNamedAttributes attributes = PresetActionTesting::MakeAttributes(
            {{"plugin_property_id", propertyId.c_str()},
             {"plugin_custom_name_string_id", ("custom" + suffix).c_str()},
             {"plugin_name_string_id", ("name" + suffix).c_str()},
             {"param_mapping_property_id", "mapping"},
             {"mapping_parameters_ids", knobs.c_str()}});
        m_action.reset(dynamic_cast<CLoadAudioPluginAction*>(factory.CreateAction(attributes)));
        m_action->SetMessageLog(&log);
        m_action->Connect(model);
    }
    ~CConnectedSlot() { m_action->Disconnect(); }
    CLoadAudioPluginAction* operator->() const { return m_action.get(); }
    CLoadAudioPluginAction& operator*() const { return *m_action; }

    CoreUtilities::CMemMessageLog log;

private:
    std::unique_ptr<CLoadAudioPluginAction> m_action;
};

// The clipboard of the process emptied before and after a test.
class CClearedClipboard {
public:
    CClearedClipboard() { System::GetClipboard().Clear(); }
    ~CClearedClipboard() { System::GetClipboard().Clear(); }
};

// The clipboard's formats, in its order.
inline std::vector<std::string> ClipboardFormats()
{
    std::vector<std::string> formats;
    const std::unique_ptr<Containers::IConstValueIterator<const char*>> names(System::GetClipboard().CreateFormatsIterator());
    for (names->First(); !names->IsDone(); names->Next())
        formats.emplace_back(names->GetValue());
    return formats;
}

// A stored form, for comparing two values.
inline std::string StoredForm(const DataModel::Objects::IDynamicPropertyValue& value)
{
    System::CInProcessClipboard scratch;
    Serialization::CObjectClipboard text(scratch);
    text.CopyTypedObject(value, "stored", nullptr);
    const std::unique_ptr<Core::IConstBuffer> block(scratch.GetData("_OstrelAudio_-[]-stored"));
    return block ? std::string(static_cast<const char*>(block->GetData())) : std::string();
}

// A fake "zenity" alone in PATH while it lives: it logs its arguments one a line and answers a path
// (status 0) or cancels (status 1).
class CFakeZenity {
public:
    CFakeZenity()
    {
        char pattern[] = "/tmp/corvel-zenity-XXXXXX";
        m_folder = ::mkdtemp(pattern);
        const char* path = std::getenv("PATH");
        m_savedPath = path ? path : "";
        ::setenv("PATH", m_folder.c_str(), 1);
        Answer("", 1);
    }
    ~CFakeZenity()
    {
        ::setenv("PATH", m_savedPath.c_str(), 1);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    CFakeZenity(const CFakeZenity&) = delete;
    CFakeZenity& operator=(const CFakeZenity&) = delete;

    void Answer(const std::string& answer, int status)
    {
        const std::string program = m_folder + "/zenity";
        std::ofstream script(program);
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.log\"\nprintf '%s\\n' '" << answer
               << "'\nexit " << status << "\n";
        script.close();
        ::chmod(program.c_str(), 0755);
        std::filesystem::remove(m_folder + "/zenity.log");
    }
    // The last run's arguments; empty when the dialog did not run.
    std::vector<std::string> Arguments() const
    {
        std::ifstream in(m_folder + "/zenity.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    const std::string& Folder() const { return m_folder; }

private:
    std::string m_folder;
    std::string m_savedPath;
};

} // namespace SlotActionTesting

CORVEL_DECLARE_GUID(SlotActionTesting::kCStoredFakePluginValue, SlotActionTesting::CStoredFakePluginValue);
