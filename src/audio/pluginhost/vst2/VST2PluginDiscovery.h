#pragma once

// What turns a VST2 module file into plug-in values: one factory per plug-in of the module (a
// shell's sub-plug-ins, or its one plug-in), the walk over them, and the loader that makes a value
// of a file the user chose.

#include "audio/pluginhost/AudioPluginPropertyValue.h"
#include "audio/pluginhost/vst2/VST2PluginAdapter.h"
#include "datamodel/values/CustomPropertyFile.h"

#include <string>

namespace Corvel::Audio::VSTHost {

class CVSTPluginPropertyValueFactory : public PluginHost::IAudioPluginPropertyValueFactory {
public:
    explicit CVSTPluginPropertyValueFactory(std::string modulePath, std::string name = {}, int pluginID = 0)
        : m_modulePath(std::move(modulePath)), m_name(std::move(name)), m_pluginID(pluginID)
    {
    }

    const char* GetName() const override { return m_name.c_str(); }
    // A new value with the plug-in loaded; null for a negative identifier (nothing is loaded then)
    // or when it fails to load.
    PluginHost::IAudioPluginPropertyValue* CreatePropertyValue() const override;
    IAudioPluginPropertyValueFactory* Clone() const override { return new CVSTPluginPropertyValueFactory(*this); }

    void SetPlugin(int pluginID, const char* name)
    {
        m_pluginID = pluginID;
        m_name = name ? name : "";
    }
    int GetPluginID() const { return m_pluginID; }

private:
    std::string m_modulePath;
    std::string m_name;
    int m_pluginID;
};

// The plug-ins of one module. The factory GetValue answers belongs to the iterator: callers keep
// a Clone. Ending the walk (MoveToEnd, or the destructor) closes the probe and frees the module.
class CVSTPluginIterator : public PluginHost::IAudioPluginPropertyValueFactoryIterator {
public:
    explicit CVSTPluginIterator(const std::string& modulePath) : m_shell(modulePath), m_factory(modulePath) {}

    bool IsDone() const override { return m_shell.IsDone(); }
    void MoveToEnd() override { m_shell.MoveToEnd(); }
    void First() override { m_shell.First(); }
    void Next() override { m_shell.Next(); }
    // Null when the walk is done.
    const PluginHost::IAudioPluginPropertyValueFactory* GetValue() const override;

private:
    CVST2ShellIterator m_shell;
    mutable CVSTPluginPropertyValueFactory m_factory;
};

// A value of a module file the user chose: its one plug-in, or the one the user picks of a shell.
// A file that holds no plug-in, or whose plug-in cannot be opened, is reported in the load error
// box; a cancelled choice is not.
class CVSTPluginPropertyLoader : public DataModel::Objects::IDynamicPropertyValueLoader {
public:
    DataModel::Objects::IDynamicPropertyValue* LoadValue(const char* path) override;
    void LoadValueLater(const char* path, std::function<void(DataModel::Objects::IDynamicPropertyValue*)> loaded) override;
};

} // namespace Corvel::Audio::VSTHost

CORVEL_DECLARE_GUID(Corvel::Guids::kCVSTPluginPropertyLoader, Corvel::Audio::VSTHost::CVSTPluginPropertyLoader);
