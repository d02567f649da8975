#pragma once

// Turning a VST3 module into plug-in property values: the audio classes of one module as
// factories of values (for the user's choice among them), and the loader that makes a value of a
// ".vst3" bundle or file the user picked. The modules of the plug-in folders are listed without
// loading any of them.

#include "audio/pluginhost/AudioPluginPropertyValue.h"
#include "audio/pluginhost/vst3/VST3PluginAdapter.h"
#include "datamodel/values/CustomPropertyFile.h"

#include <string>
#include <vector>

namespace Corvel::Audio::VST3Host {

// One class of a module: CreatePropertyValue loads it into a new value.
class CVST3PluginPropertyValueFactory : public PluginHost::IAudioPluginPropertyValueFactory {
public:
    CVST3PluginPropertyValueFactory(std::string name, std::string modulePath, const CUniqueID& classId)
        : m_name(std::move(name)), m_modulePath(std::move(modulePath)), m_classId(classId)
    {
    }

    const char* GetName() const override { return m_name.c_str(); }
    PluginHost::IAudioPluginPropertyValue* CreatePropertyValue() const override;
    IAudioPluginPropertyValueFactory* Clone() const override { return new CVST3PluginPropertyValueFactory(*this); }

    void Set(const std::string& name, const CUniqueID& classId)
    {
        m_name = name;
        m_classId = classId;
    }

private:
    std::string m_name;
    std::string m_modulePath;
    CUniqueID m_classId;
};

// The audio classes of one module; the module stays loaded while the walk goes on and is given
// back by MoveToEnd or the destructor. GetValue's factory belongs to the iterator: keep a Clone.
class CVST3PluginIterator : public PluginHost::IAudioPluginPropertyValueFactoryIterator {
public:
    explicit CVST3PluginIterator(const std::string& modulePath)
        : m_factory(std::string(), modulePath, CUniqueID()), m_shell(modulePath)
    {
    }

    bool IsDone() const override { return m_shell.IsDone(); }
    void MoveToEnd() override { m_shell.MoveToEnd(); }
    void First() override { m_shell.First(); }
    void Next() override { m_shell.Next(); }
    const PluginHost::IAudioPluginPropertyValueFactory* GetValue() const override;

private:
    mutable CVST3PluginPropertyValueFactory m_factory;
    CVST3ShellIterator m_shell;
};

// Makes a value of a module the user picked (a dialog's choice, so any folder): the only audio
// class, or the one the user chooses among several. A module without a usable class is reported
// with the load error box; a cancelled choice gives null without a word.
class CVST3PluginPropertyLoader : public DataModel::Objects::IDynamicPropertyValueLoader {
public:
    DataModel::Objects::IDynamicPropertyValue* LoadValue(const char* path) override;
    void LoadValueLater(const char* path, std::function<void(DataModel::Objects::IDynamicPropertyValue*)> loaded) override;
};

// The modules (bundles and ".vst3" files) under the folders, depth first in listing order, each
// folder once, none loaded.
std::vector<std::string> ListVST3Modules(const std::vector<std::string>& folders);

} // namespace Corvel::Audio::VST3Host

CORVEL_DECLARE_GUID(Corvel::Guids::kCVST3PluginPropertyLoader, Corvel::Audio::VST3Host::CVST3PluginPropertyLoader);
