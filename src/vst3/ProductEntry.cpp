#include "vst3/ProductEntry.h"

#include "audio/plugin/gui/AudioPluginSkinGUI.h"
#include "player/PlayerEntry.h"

#include <memory>

namespace CorvelExt::VST3Plugin::Product {

namespace {

// The player's skin GUI, when the package has a default skin: the skins see the player's defines.
// (The GUI lives in the plug-in layer above the player, so the wrapper's product entry, which
// knows both, puts them together.)
std::unique_ptr<Corvel::Audio::Plugin::IPluginGUI> CreatePluginGUI()
{
    if (!PluginsFilters::IsPlayerDefaultSkinPresent())
        return nullptr;
    auto gui = std::make_unique<Corvel::Audio::Plugin::CAudioPluginSkinGUI>();
    for (const auto& [name, value] : PluginsFilters::GetPlayerSkinDefines(PluginsFilters::GetPlayerProject()))
        gui->SetDefine(name.c_str(), value.c_str());
    return gui;
}

} // namespace

void EnsureStarted()
{
    (void)PluginsFilters::GetPlayerProject();
}

bool IsPackageLoaded()
{
    return PluginsFilters::IsPlayerPackageLoaded();
}

bool CheckPackageForInstance()
{
    // Shows the message through the desktop front end (the log when there is no GUI).
    return PluginsFilters::CheckPluginPackage();
}

const Corvel::Audio::DSP::IConstFilterProductInfo& GetProductInfo()
{
    return PluginsFilters::GetPlayerProductInfo();
}

void GetClassID(std::uint8_t (&classId)[16])
{
    PluginsFilters::GetPlayerClassID(classId);
}

void FillCreateParams(Corvel::Audio::Plugin::CAudioPluginCreateParams& params)
{
    params.productInfo = &PluginsFilters::GetPlayerProductInfo();
    params.packageInfo = &PluginsFilters::GetPlayerPackageInfo();
    params.defaultOutputDataRate = PluginsFilters::GetDefaultOutputDataRate();
    PluginsFilters::GetPlayerPluginOptions(params.options);
    params.modelCallback = nullptr;
    std::unique_ptr<Corvel::Audio::Plugin::IPluginGUI> gui = CreatePluginGUI();
    // Last: the internals take the filter and the GUI over, also when they fail.
    params.filter = PluginsFilters::CreatePlayerFilter();
    params.pluginGUI = gui.release();
}

} // namespace CorvelExt::VST3Plugin::Product
