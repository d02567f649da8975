#pragma once

// A new plug-in from a built one: the bundle copied under a new name, with a package identity and a
// class identifier of its own, so that a host tells the two apart.

#include <string>

namespace PluginsFilters::Packager {

struct CNewPluginJob {
    // The new plug-in's name: the bundle "<name>.vst3", its module and data folder, the package.
    std::string name;
    // The built bundle to copy.
    std::string fromBundle;
    // Where "<name>.vst3" goes; empty: beside fromBundle.
    std::string outputFolder;
    // The source's presets and skins are its own: copied only when asked.
    bool copyPresets = false;
    bool copySkins = false;
    // 32 hexadecimal digits: the key plugin.dat is encrypted with.
    std::string packageKey;
};

struct CNewPlugin {
    std::string bundlePath;
    // The new class identifier: 32 hexadecimal digits.
    std::string classId;
    // The plain description of the new package in its data folder, for the author to edit and package.
    std::string descriptionPath;
};

// Whether name can name the new plug-in's bundle, module and folders; error says why not.
bool CheckNewPluginName(const std::string& name, std::string& error);

// Writes the new bundle and tells where it is and what it is called by hosts. Everything is checked, and the bundle built
// under a temporary name, before it appears: on failure nothing is left behind and error tells why.
bool CopyBundleAsNewPlugin(const CNewPluginJob& job, CNewPlugin& made, std::string& error);

} // namespace PluginsFilters::Packager
