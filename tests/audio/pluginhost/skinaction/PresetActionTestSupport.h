#pragma once

// What the tests of the hosted plug-in's preset actions host: a plug-in with a presets manager that
// records its loads and whose current preset the test changes, a plug-in property value of the
// tests' own that holds any plug-in, and a skin model with the objects the actions look up.
// Header-only: the ThreadSanitizer build compiles only the test files that hold a concurrency suite.

#include "audio/pluginhost/AudioPluginPropertyValue.h"
#include "audio/pluginhost/FakeAudioPlugin.h"
#include "audio/pluginhost/capture/CaptureTestSupport.h"
#include "core/containers/NamedAttributes.h"
#include "core/diagnostics/MessageLog.h"
#include "core/files/Folder.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace PresetActionTesting {

using namespace Corvel;
namespace Plugin = Corvel::Audio::Plugin;
using PluginHostTesting::CFakeAudioPlugin;
using PluginHostTesting::CFakePresets;

// Records the loads asked of it; the test sets the current preset and notifies from any thread.
class CRecordingPresetsManager : public Plugin::IPresetsManager {
public:
    Plugin::IPresets& GetFactoryPresets() override { return m_presets; }
    Plugin::IPresetsFolder& GetFactoryPresetsFolder() override { return m_folder; }
    Plugin::IPresets& GetUserPresets() override { return m_presets; }
    Plugin::IPresetsFolder& GetUserPresetsFolder() override { return m_folder; }
    void RescanUserPresets() override {}
    Core::CCharString GetCurrentPresetName() const override { return Core::CCharString("Default Settings"); }
    Core::CCharString GetCurrentPresetPath() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return Core::CCharString(m_currentPath.c_str());
    }
    int GetCurrentPresetIndex() const override { return -1; }
    void SelectPreviousPreset() override {}
    void SelectNextPreset() override {}
    Core::IEventProvider& GetPresetChangedEventProvider() override { return m_changed; }
    void SetCurrentPresetPath(const char* path) override { SetCurrent(path ? path : ""); }
    bool SavePresetFile(const char*, const char*) override { return false; }
    bool LoadPresetFile(const char* path, const char* context) override
    {
        loads.emplace_back(path ? path : "<null>", context ? context : "<null>");
        return true;
    }
    bool SaveDefaultPreset() override { return false; }
    bool LoadInitPreset() override { return true; }
    void DeleteDefaultPreset() override {}

    // Makes path current and notifies, on the caller's thread, as a manager does after a load.
    void ChangeCurrent(const std::string& path)
    {
        SetCurrent(path);
        m_changed.Notify();
    }
    int ListenerCount() const { return m_changed.GetListenersCount(); }

    // Path and context of every load, in order.
    std::vector<std::pair<std::string, std::string>> loads;

private:
    void SetCurrent(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_currentPath = path;
    }

    mutable std::mutex m_mutex;
    std::string m_currentPath;
    CFakePresets m_presets;
    Containers::Folder<int> m_folder;
    Core::CEventProvider m_changed;
};

class CManagedPlugin : public CFakeAudioPlugin {
public:
    explicit CManagedPlugin(std::atomic<bool>* deleted = nullptr) : CFakeAudioPlugin("Managed", 2, 2, 3, deleted) {}
    Plugin::IPresetsManager* GetPresetsManager() override { return &manager; }

    CRecordingPresetsManager manager;
};

// A plug-in property value that holds whatever plug-in the test installs; its copies share it.
class CHeldPluginValue : public Audio::PluginHost::CAudioPluginPropertyValue {
public:
    explicit CHeldPluginValue(Plugin::IAudioPlugin* plugin = nullptr) { SetPluginInstance(plugin); }
    CHeldPluginValue(const CHeldPluginValue& other) = default;

    Core::CCharString GetName() const override { return Core::CCharString("held"); }
    const char* GetTypeID() const override { return Guids::kCAudioPluginPropertyValue; }
    IDynamicPropertyValue* Clone() const override { return new CHeldPluginValue(*this); }
    bool SerializeTo(Serialization::IWriteDataStream&) const override { return true; }
    bool DeSerializeFrom(const Serialization::IReadDataStream&) override { return true; }
};

// The skin model of a preset action: "plugin" (the plug-in property), "path" (a writable string)
// and "number" (a parameter, for lookups of the wrong kind).
class CPresetActionModel : public CaptureTesting::CFakeModel {
public:
    CPresetActionModel()
    {
        m_path.AddInterface<DataModel::Objects::ICaptureString>(&path, false);
        AddParam("number", 1.0);
    }
    Runtime::IDynamicObject* GetObject(const char* id) override
    {
        if (std::string(id) == "path")
            return &m_path;
        return CFakeModel::GetObject(id);
    }

    DataModel::Objects::CCaptureString path;

private:
    Runtime::CDynamicObject m_path;
};

inline Containers::CNamedAttributes MakeAttributes(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    Containers::CNamedAttributes attributes;
    for (const auto& [name, value] : pairs)
        attributes.SetAttribute(name, value);
    return attributes;
}

inline std::string LoggedText(const CoreUtilities::CMemMessageLog& log)
{
    std::string text;
    for (const auto& message : log.GetMessages())
        text += std::string(message.text.GetString()) + "\n";
    return text;
}

} // namespace PresetActionTesting
