// The player's start-up, run on first use (the plug-in module makes that first use while it loads,
// before any host call): the global project is built, the package description is loaded into it,
// and the default skin is looked for. The results never change afterwards, so readers need no lock.

#include "player/PlayerEntry.h"

namespace PluginsFilters {

namespace {

struct CPlayerStartUp {
    CPlayerStartUp() : packageLoaded(project.LoadPackage()), defaultSkin(HasDefaultSkin()) {}

    CTavPlayerProject project;
    bool packageLoaded;
    bool defaultSkin;
};

// Made on first use, so that no other static initialiser sees it unbuilt; destroyed at unload.
const CPlayerStartUp& StartUp()
{
    static const CPlayerStartUp startUp;
    return startUp;
}

} // namespace

const CTavPlayerProject& GetPlayerProject()
{
    return StartUp().project;
}

bool IsPlayerPackageLoaded()
{
    return StartUp().packageLoaded;
}

bool IsPlayerDefaultSkinPresent()
{
    return StartUp().defaultSkin;
}

} // namespace PluginsFilters
