// The module's exported entry points on Linux. Everything else stays inside the module (hidden
// visibility and the linker version script exports.map).
//
// The host's process runs this code: nothing leaves these functions as an exception, and nothing
// that can fail runs while the library loads. The package is read by the first GetPluginFactory,
// under the module's lock; when memory runs out meanwhile, the host gets no factory, a line says
// why, and nothing is kept, so that its next call reads the package again. A package that was read
// and found damaged stays so for the module's life (the class is listed as damaged).

#include "core/files/Module.h"
#include "gui/dialogs/FileDialogs.h"
#include "platform/processes/CommandKeeper.h"
#include "platform/threads/OwnThreads.h"
#include "vst3/ProductEntry.h"
#include "vst3/VST3Exceptions.h"
#include "vst3/VST3FactoryCreation.h"
#include "vst3/VST3FactoryInfo.h"

#include <exception>
#include <mutex>
#include <new>

#define CORVEL_VST3_EXPORT __attribute__((visibility("default")))

namespace {

using namespace CorvelExt::VST3Interfaces;
using CorvelExt::VST3Plugin::CVST3PluginFactory;

std::mutex g_moduleLock;
CVST3PluginFactory* g_factory = nullptr; // guarded by g_moduleLock; not a reference
int g_entryCount = 0; // guarded by g_moduleLock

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

// Under the module's lock. The new factory with its class; made stays the factory while its
// classes are registered, so that one that failed part way is released once the lock is let go
// (its destructor takes the lock).
CVST3PluginFactory* MakeFactory(CVST3PluginFactory*& made)
{
    namespace Product = CorvelExt::VST3Plugin::Product;
    // Reads the package the first time (throws when memory ran out, keeping nothing).
    Product::Start();
    const auto& product = Product::GetProductInfo();
    made = new CModuleFactory(CorvelExt::VST3Plugin::MakeVST3FactoryInfo(product));
    // A broken package is still listed, under an identity of the module's own, and its instances
    // are refused.
    if (Product::IsPackageLoaded()) {
        std::uint8_t guid[16];
        Product::GetClassID(guid);
        CorvelExt::VST3Plugin::RegisterVST3PlugClass(*made, product, guid);
    } else {
        const Corvel::System::CModule module(nullptr);
        CorvelExt::VST3Plugin::RegisterDamagedVST3PlugClass(*made, product, module.GetFileName());
    }
    return std::exchange(made, nullptr);
}

void ReportFactoryFailure() noexcept
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        CorvelExt::VST3Plugin::LogWrapperError(
            "GetPluginFactory: out of memory while the package was read or the factory made; no factory is "
            "given, and the next call tries again");
    } catch (...) {
        CorvelExt::VST3Plugin::ReportEntryException("GetPluginFactory");
    }
}

} // namespace

extern "C" {

CORVEL_VST3_EXPORT IPluginFactory* CORVEL_VST3_API GetPluginFactory()
{
    CVST3PluginFactory* unfinished = nullptr;
    CVST3PluginFactory* factory = nullptr;
    try {
        std::lock_guard<std::mutex> lock(g_moduleLock);
        // A factory whose last reference is going away is replaced, never revived.
        if (g_factory && g_factory->TryAddRef())
            return g_factory;
        factory = MakeFactory(unfinished);
        g_factory = factory;
    } catch (...) {
        ReportFactoryFailure();
    }
    if (unfinished)
        unfinished->release();
    return factory;
}

CORVEL_VST3_EXPORT bool CORVEL_VST3_API ModuleEntry(void*)
{
    try {
        std::lock_guard<std::mutex> lock(g_moduleLock);
        ++g_entryCount;
        return true;
    } catch (...) {
        CorvelExt::VST3Plugin::ReportEntryException("ModuleEntry");
        return false;
    }
}

CORVEL_VST3_EXPORT bool CORVEL_VST3_API ModuleExit()
{
    try {
        {
            std::lock_guard<std::mutex> lock(g_moduleLock);
            if (g_entryCount == 0)
                return false; // no matching ModuleEntry
            if (--g_entryCount > 0)
                return true;
        }
        // The host is done with the module, which it may keep loaded all the same: the threads
        // kept idle for compiles end (the unload would end them too), and so do the dialog
        // programs still running on this thread and the scripts' commands with all they started.
        Corvel::Platform::EndIdleOwnThreads();
        Corvel::GUI::Dialogs::EndDialogPrograms();
        Corvel::Platform::EndKeptCommands();
        return true;
    } catch (...) {
        CorvelExt::VST3Plugin::ReportEntryException("ModuleExit");
        return false;
    }
}

} // extern "C"
