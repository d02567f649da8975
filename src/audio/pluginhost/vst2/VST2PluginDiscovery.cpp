/*
 * Makes plug-in values from a module path: the iterator walks the module's plug-ins, its factory
 * creates a value and has it load its plug-in, and the loader passes a chosen file to the shared
 * loading code.
 */
#include "audio/pluginhost/vst2/VST2PluginDiscovery.h"

#include "audio/pluginhost/vst2/VST2PluginPropertyValue.h"

#include <memory>

namespace Corvel::Audio::VSTHost {

PluginHost::IAudioPluginPropertyValue* CVSTPluginPropertyValueFactory::CreatePropertyValue() const
{
    if (m_pluginID < 0)
        return nullptr;
    auto value = std::make_unique<CVSTPluginPropertyValue>();
    // A value whose plug-in did not load is freed on return; a loaded one passes to the caller.
    if (!value->LoadPlugin(m_modulePath, m_pluginID))
        return nullptr;
    return value.release();
}

const PluginHost::IAudioPluginPropertyValueFactory* CVSTPluginIterator::GetValue() const
{
    if (m_shell.IsDone())
        return nullptr;
    // One factory serves the whole walk, so a pointer from an earlier GetValue names the current
    // plug-in from here on.
    m_factory.SetPlugin(m_shell.GetCurrentID(), m_shell.GetCurrentName());
    return &m_factory;
}

DataModel::Objects::IDynamicPropertyValue* CVSTPluginPropertyLoader::LoadValue(const char* path)
{
    return PluginHost::CAudioPluginPropertyValue::LoadNow(*this, path);
}

void CVSTPluginPropertyLoader::LoadValueLater(const char* path,
                                              std::function<void(DataModel::Objects::IDynamicPropertyValue*)> loaded)
{
    // A std::string cannot be built from null, so a null path becomes an empty one.
    const std::string modulePath = path ? path : "";
    CVSTPluginIterator plugins(modulePath);
    PluginHost::CAudioPluginPropertyValue::LoadChosenPlugin(plugins, VST2Modules::DefaultPluginName(modulePath), "VST",
                                                            std::move(loaded));
}

} // namespace Corvel::Audio::VSTHost

CORVEL_REGISTER_CLASS(Corvel::Audio::VSTHost::CVSTPluginPropertyLoader, Corvel::DataModel::Objects::IDynamicPropertyValueLoader);
