// The module's exported entry points on Linux. Everything else stays inside the module (hidden
// visibility and the linker version script exports.map).

#include "core/files/Module.h"
#include "vst3/ProductEntry.h"
#include "vst3/VST3FactoryCreation.h"
#include "vst3/VST3FactoryInfo.h"

#include <mutex>

#define CORVEL_VST3_EXPORT __attribute__((visibility("default")))

namespace {

using namespace CorvelExt::VST3Interfaces;
using CorvelExt::VST3Plugin::CVST3PluginFactory;

std::mutex g_moduleLock;
CVST3PluginFactory* g_factory = nullptr; // guarded by g_moduleLock; not a reference
int g_entryCount = 0; // guarded by g_moduleLock

// The package is read while the module loads, before any host call, so that host threads only read
// it. Here rather than in the player, whose tools must not look for a plug-in's data folder.
[[maybe_unused]] const bool g_playerStartedAtLoad = (CorvelExt::VST3Plugin::Product::EnsureStarted(), true);

// Forgets itself as the module's factory when the host lets go of its last reference.
class CModuleFactory : public CVST3PluginFactory {
public:
    using CVST3PluginFactory::CVST3PluginFactory;

protected:
    ~CModuleFactory() override
    {
        std::lock_guard<std::mutex> lock(g_moduleLock);
        if (g_factory == this)
            g_factory = nullptr;
    }
};

} // namespace

extern "C" {

CORVEL_VST3_EXPORT IPluginFactory* CORVEL_VST3_API GetPluginFactory()
{
    std::lock_guard<std::mutex> lock(g_moduleLock);
    // A factory whose last reference is going away is replaced, never revived.
    if (g_factory && g_factory->TryAddRef())
        return g_factory;

    // A broken package is still listed, under an identity of the module's own, and its instances
    // are refused.
    namespace Product = CorvelExt::VST3Plugin::Product;
    const auto& product = Product::GetProductInfo();
    auto* factory = new CModuleFactory(CorvelExt::VST3Plugin::MakeVST3FactoryInfo(product));
    if (Product::IsPackageLoaded()) {
        std::uint8_t guid[16];
        Product::GetClassID(guid);
        CorvelExt::VST3Plugin::RegisterVST3PlugClass(*factory, product, guid);
    } else {
        const Corvel::System::CModule module(nullptr);
        CorvelExt::VST3Plugin::RegisterDamagedVST3PlugClass(*factory, product, module.GetFileName());
    }
    g_factory = factory;
    return factory;
}

CORVEL_VST3_EXPORT bool CORVEL_VST3_API ModuleEntry(void*)
{
    std::lock_guard<std::mutex> lock(g_moduleLock);
    // The player's start-up ran while the library loaded; this only makes sure of it.
    if (g_entryCount++ == 0)
        CorvelExt::VST3Plugin::Product::EnsureStarted();
    return true;
}

CORVEL_VST3_EXPORT bool CORVEL_VST3_API ModuleExit()
{
    std::lock_guard<std::mutex> lock(g_moduleLock);
    if (g_entryCount == 0)
        return false; // no matching ModuleEntry
    --g_entryCount;
    return true;
}

} // extern "C"
