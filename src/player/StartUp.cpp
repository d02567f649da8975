// The player's start-up, run on first use (the plug-in module's first GetPluginFactory): the global
// project is built, the package description is loaded into it, and the default skin is looked for.
// The results never change afterwards, so readers need no lock. A start-up that runs out of memory
// throws std::bad_alloc and leaves nothing made: the next use starts again (a shortage is no
// damaged package).

#include "player/PlayerEntry.h"

namespace PluginsFilters {

namespace {

struct CPlayerStartUp {
    CPlayerStartUp() : packageLoaded(project.LoadPackage()), defaultSkin(HasDefaultSkin()) {}

    CTavPlayerProject project;
    bool packageLoaded;
    bool defaultSkin;
};

// Made on first use, never while the module loads; destroyed at unload.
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
