// Kept apart from the default settings: the folders come from the player's data-folder module.

#include "audio/plugin/settings/PluginDataFolders.h"

namespace Corvel::Audio::Plugin {

const IAudioPluginDataPath& GetAudioPluginDataPaths(const IPackageInfo* packageInfo)
{
    return GetPluginDataPaths(packageInfo);
}

} // namespace Corvel::Audio::Plugin
