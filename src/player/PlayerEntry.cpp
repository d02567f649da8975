/*
 * Supplies what one plug-in instance is built from: the filter, the identity for the host, the
 * option switches and the skin defines. The getters read the one project that GetPlayerProject
 * returns; the references they hand out point into it, so callers own nothing. CheckPluginPackage
 * belongs before CreatePlayerFilter, which does not test whether the package loaded.
 */
#include "player/PlayerEntry.h"

#include "core/desktop/Desktop.h"
#include "core/files/FilePath.h"
#include "core/files/FileSystem.h"
#include "core/files/Module.h"
#include "player/QuenvoPlayer.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cstring>
#include <memory>

namespace PluginsFilters {

namespace {

std::string DecimalText(std::int32_t value)
{
    // Sixteen characters hold any 32-bit value: the longest, -2147483648, takes 11. to_chars
    // writes no NUL, so the string is built up to its end pointer.
    char text[16];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

} // namespace

CQuenvoPlayer* CreatePlayerFilter()
{
    // The caller has to release the filter: it is handed over as a raw pointer.
    return new CQuenvoPlayer(GetPlayerProject());
}

bool CheckPluginPackage()
{
    if (IsPlayerPackageLoaded())
        return true;
    // Without a GUI layer the desktop front end writes the message to the log.
    Corvel::System::ShowInfoMessage(nullptr, kCorruptedPackageMessage, kCorruptedPackageTitle);
    return false;
}

bool HasDefaultSkin(const std::string& dataFolder)
{
    Corvel::System::CFilePath path(dataFolder.c_str());
    path.Append("Skins");
    path.Normalize();
    path.AddTrailingSeparator();
    path.Corvel::Core::CCharString::Append("default.xml");
    // Both tests are needed: a folder named "default.xml" must not pass for a skin.
    return Corvel::System::FileExists(path.GetString()) && !Corvel::System::IsFolder(path.GetString());
}

bool HasDefaultSkin()
{
    char* folder = nullptr;
    Corvel::System::GetModuleDataFolder(folder);
    const std::string dataFolder = folder ? folder : "";
    delete[] folder;
    return HasDefaultSkin(dataFolder);
}

const Corvel::Audio::DSP::IConstFilterProductInfo& GetPlayerProductInfo()
{
    return GetPlayerProject().metadata.productInfo;
}

const Corvel::Audio::Plugin::IPackageInfo& GetPlayerPackageInfo()
{
    return GetPlayerProject().metadata.packageInfo;
}

std::uint8_t* GetPlayerClassID(std::uint8_t (&classId)[16])
{
    const CTavGuid& guid = GetPlayerProject().metadata.identifiers.classId;
    // The struct is copied as it lies in memory, which works only without padding: 4 + 2 + 2 + 8 =
    // 16 bytes.
    static_assert(sizeof guid == 16, "a GUID is 16 bytes");
    std::memcpy(classId, &guid, sizeof classId);
    return classId;
}

double GetDefaultOutputDataRate()
{
    return GetPlayerProject().configuration.defaultOutputDataRate;
}

Corvel::Audio::Plugin::CPluginOptions& GetPlayerPluginOptions(Corvel::Audio::Plugin::CPluginOptions& options)
{
    options.historySize = 128;
    options.guiOption1 = false;
    options.defaultPresetMode = 2;
    options.cpuMeter = true;
    const bool guiOptions[5] = { true, true, true, false, false };
    std::copy(std::begin(guiOptions), std::end(guiOptions), std::begin(options.guiOptions));
    options.ownerThreadCustomProperties = false;
    options.idleAppliesPendingChanges = false;
    return options;
}

std::vector<std::pair<std::string, std::string>> GetPlayerSkinDefines(const CTavPlayerProject& project)
{
    // The player is needed only until its counts are taken: the defines hold texts of their own.
    const auto player = std::make_unique<CQuenvoPlayer>(project);
    return GetPlayerSkinDefines(project, *player);
}

std::vector<std::pair<std::string, std::string>> GetPlayerSkinDefines(const CTavPlayerProject& project,
                                                                      const CQuenvoPlayer& player)
{
    std::vector<std::pair<std::string, std::string>> defines;
    defines.emplace_back("SCRIPT_EDIT_MODE", "false");
    defines.emplace_back("SCRIPT_PARAMS_COUNT", DecimalText(player.GetScriptParamsCount()));
    defines.emplace_back("SCRIPT_OUT_PARAMS_COUNT", DecimalText(player.GetScriptOutParamsCount()));
    defines.emplace_back("SCRIPT_STRINGS_COUNT", DecimalText(player.GetScriptStringsCount()));
    defines.emplace_back("SCRIPT_OUT_STRINGS_COUNT", DecimalText(player.GetScriptOutStringsCount()));
    Corvel::System::CFilePath script(project.GetDefaultScriptPath().c_str());
    // A script ".../dsp-scripts/default.cxx" gives the data path ".../dsp-scripts/default-data".
    char* base = script.GetPathWithoutExtension();
    std::string dataPath = base ? base : "";
    delete[] base;
    defines.emplace_back("SCRIPT_DATA_PATH", dataPath + "-data");
    return defines;
}

} // namespace PluginsFilters
