#pragma once

// The player's side of the plug-in factory: the module-wide package state made at start-up, and
// what one plug-in instance is built from (its filter, the identity published to the host, the
// package check that refuses instances of a damaged package).

#include "audio/dsp/Filter.h"
#include "audio/dsp/ProductInfo.h"
#include "player/Package.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace PluginsFilters {

class CQuenvoPlayer;

// Module-wide state, built at its first use (StartUp.cpp) and never changed. The first use throws
// std::bad_alloc when memory ran out (nothing is kept: the next use builds it again).
const CTavPlayerProject& GetPlayerProject();
bool IsPlayerPackageLoaded();
bool IsPlayerDefaultSkinPresent();

// A new player filter on the module's project.
CQuenvoPlayer* CreatePlayerFilter();

// True when the package loaded; otherwise tells the user (a message box where a GUI is
// available, the log otherwise) and returns false: no instance is to be created.
bool CheckPluginPackage();
inline constexpr const char* kCorruptedPackageMessage = "Failed to load plug-in: detected corrupted plug-in data.";
inline constexpr const char* kCorruptedPackageTitle = "Load Plugin Error";

// Whether "Skins/default.xml" exists in the module's data folder.
bool HasDefaultSkin();
// The same for a given data folder.
bool HasDefaultSkin(const std::string& dataFolder);

const Corvel::Audio::DSP::IConstFilterProductInfo& GetPlayerProductInfo();
const Corvel::Audio::Plugin::IPackageInfo& GetPlayerPackageInfo();
// The class identifier's 16 bytes in the Windows GUID layout (data1, data2, data3 in this
// machine's byte order, then data4); returns classId.
std::uint8_t* GetPlayerClassID(std::uint8_t (&classId)[16]);
double GetDefaultOutputDataRate();
// Fills options with the player's switches (no script editing, CPU meter on) and returns it.
Corvel::Audio::Plugin::CPluginOptions& GetPlayerPluginOptions(Corvel::Audio::Plugin::CPluginOptions& options);

// The defines a player gives the skins it loads: "SCRIPT_EDIT_MODE", the four script counts
// (measured on a temporary player) and "SCRIPT_DATA_PATH".
std::vector<std::pair<std::string, std::string>> GetPlayerSkinDefines(const CTavPlayerProject& project);
// The same with the counts of player, the instance's own filter: its script is not loaded again
// for them.
std::vector<std::pair<std::string, std::string>> GetPlayerSkinDefines(const CTavPlayerProject& project,
                                                                      const CQuenvoPlayer& player);

} // namespace PluginsFilters
