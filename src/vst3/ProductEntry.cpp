#include "vst3/ProductEntry.h"

#include "player/PlayerEntry.h"

namespace CorvelExt::VST3Plugin::Product {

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
    params.pluginGUI = nullptr; // no editor in this build
    params.modelCallback = nullptr;
    // Last: the internals take the filter over, also when they fail.
    params.filter = PluginsFilters::CreatePlayerFilter();
}

} // namespace CorvelExt::VST3Plugin::Product
