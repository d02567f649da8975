/*
 * Turns a module path into property values and lists modules by file name alone. The loader walks
 * a module's classes with the iterator, whose factory carries the module path and the current
 * class id, and the factory loads that class into a new value. The value class is registered under
 * two interfaces, so it can be created through either.
 */
#include "audio/pluginhost/vst3/discovery/VST3PluginDiscovery.h"

#include "audio/pluginhost/vst3/discovery/VST3PluginPropertyValue.h"
#include "audio/pluginhost/vst3/discovery/VST3PluginRelocation.h"
#include "core/files/FilePath.h"

#include <memory>

namespace Corvel::Audio::VST3Host {

namespace {

// Accepts nothing, and keeps every module the search meets.
class CVST3ModuleCollector : public System::IFindFileCheck {
public:
    bool Check(const char* folder, const char* fileName) override
    {
        System::CFilePath path(folder);
        path.Append(fileName);
        std::unique_ptr<char[]> extension(path.GetExtension());
        // The extension comes with its dot, which is skipped for the comparison; case matters.
        if (extension && extension.get()[0] == '.' && std::string(extension.get() + 1) == kVST3Extension)
            modules.emplace_back(path.GetString());
        return false;
    }

    std::vector<std::string> modules;
};

} // namespace

PluginHost::IAudioPluginPropertyValue* CVST3PluginPropertyValueFactory::CreatePropertyValue() const
{
    auto value = std::make_unique<CVST3PluginPropertyValue>();
    // A failed load destroys the half-made value here; on success the caller owns it.
    if (!value->LoadPlugin(m_modulePath, m_classId))
        return nullptr;
    return value.release();
}

const PluginHost::IAudioPluginPropertyValueFactory* CVST3PluginIterator::GetValue() const
{
    if (m_shell.IsDone())
        return nullptr;
    // One factory is set anew on each call, so the next GetValue overwrites what an earlier
    // pointer shows.
    m_factory.Set(m_shell.GetCurrentName(), m_shell.GetCurrentClassId());
    return &m_factory;
}

DataModel::Objects::IDynamicPropertyValue* CVST3PluginPropertyLoader::LoadValue(const char* path)
{
    return PluginHost::CAudioPluginPropertyValue::LoadNow(*this, path);
}

void CVST3PluginPropertyLoader::LoadValueLater(const char* path,
                                               std::function<void(DataModel::Objects::IDynamicPropertyValue*)> loaded)
{
    // The callback is still called, with null, so a caller waiting for it gets its answer.
    if (path == nullptr || *path == '\0') {
        loaded(nullptr);
        return;
    }
    System::CFilePath file(path);
    // A bundle is a folder, so its path may end in a separator, as in "/a/Synth.vst3/"; without
    // this the base name would be taken after it.
    file.RemoveTrailingSeparators();
    std::unique_ptr<char[]> name(file.GetBaseName());
    CVST3PluginIterator plugins(path);
    PluginHost::CAudioPluginPropertyValue::LoadChosenPlugin(plugins, name ? name.get() : path, "VST3", std::move(loaded));
}

std::vector<std::string> ListVST3Modules(const std::vector<std::string>& folders)
{
    CVST3ModuleCollector collector;
    // The search result is ignored: the collector turns every candidate down, so the search runs
    // through all folders and the modules gather on the way.
    FindVST3Module(folders, "", &collector);
    return collector.modules;
}

} // namespace Corvel::Audio::VST3Host

CORVEL_REGISTER_CLASS(Corvel::Audio::VST3Host::CVST3PluginPropertyLoader,
                      Corvel::DataModel::Objects::IDynamicPropertyValueLoader);
CORVEL_REGISTER_CLASS(Corvel::Audio::VST3Host::CVST3PluginPropertyValue,
                      Corvel::Audio::PluginHost::IAudioPluginPropertyValue);
CORVEL_REGISTER_CLASS(Corvel::Audio::VST3Host::CVST3PluginPropertyValue,
                      Corvel::DataModel::Objects::IDynamicPropertyValue);
