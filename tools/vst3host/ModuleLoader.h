#pragma once

// A VST3 module loaded from a bundle folder or a shared-object path, with its entry points
// called in the order the Linux convention wants: ModuleEntry, GetPluginFactory, ModuleExit.

#include "audio/pluginhost/vst3/VST3ModuleTable.h"
#include "vst3/interfaces/IPluginFactory.h"
#include "vst3host/HostContext.h"

#include <string>

namespace Corvel::Tools::VST3Host {

class CVST3Module {
public:
    CVST3Module() = default;
    ~CVST3Module(); // unloads
    CVST3Module(const CVST3Module&) = delete;
    CVST3Module& operator=(const CVST3Module&) = delete;

    // "<Name>.vst3" folders resolve to Contents/x86_64-linux/<Name>.so; any other path is the
    // module itself. Empty when the path names nothing loadable (error says why).
    static std::string ResolveModulePath(const std::string& path, std::string& error)
    {
        return Audio::VST3Host::VST3Modules::ResolveModulePath(path, error);
    }

    // Loads the module, enters it and takes its factory. On failure nothing stays loaded.
    bool Load(const std::string& path, std::string& error);
    // Releases the factory, calls ModuleExit and closes the library. False when the module
    // reported a failure on exit (it still is unloaded).
    bool Unload();

    bool IsLoaded() const { return m_module.IsValid(); }
    const std::string& GetModulePath() const { return m_module.GetModulePath(); }
    // The factory; the module keeps it alive until Unload.
    CorvelExt::VST3Interfaces::IPluginFactory* GetFactory() const { return m_factory; }
    // The host context of every plug-in of the module; it outlives the module's code.
    CHostApplication* GetHostContext() const { return m_host; }

private:
    Audio::VST3Host::CVST3ModuleReference m_module;
    CorvelExt::VST3Interfaces::IPluginFactory* m_factory = nullptr;
    CHostApplication* m_host = nullptr;
};

} // namespace Corvel::Tools::VST3Host
