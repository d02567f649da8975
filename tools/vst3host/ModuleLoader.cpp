#include "vst3host/ModuleLoader.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <cstring>

namespace Corvel::Tools::VST3Host {

using namespace CorvelExt::VST3Interfaces;

namespace {

bool EndsWith(const std::string& text, const char* suffix)
{
    const std::size_t length = std::strlen(suffix);
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

// A symbol the library itself defines; dlsym would also answer one of its dependencies.
void* FindOwnSymbol(void* library, const char* name)
{
    void* symbol = dlsym(library, name);
    if (!symbol)
        return nullptr;
    link_map* map = nullptr;
    Dl_info info{};
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map || dladdr(symbol, &info) == 0)
        return nullptr;
    return info.dli_fbase == reinterpret_cast<void*>(map->l_addr) ||
                   (info.dli_fname && map->l_name && std::strcmp(info.dli_fname, map->l_name) == 0)
               ? symbol
               : nullptr;
}

} // namespace

CVST3Module::~CVST3Module()
{
    Unload();
}

std::string CVST3Module::ResolveModulePath(const std::string& path, std::string& error)
{
    struct stat status{};
    if (path.empty() || stat(path.c_str(), &status) != 0) {
        error = "no such file or folder: \"" + path + "\"";
        return {};
    }
    if (!S_ISDIR(status.st_mode))
        return path;

    std::string bundle = path;
    while (bundle.size() > 1 && bundle.back() == '/')
        bundle.pop_back();
    if (!EndsWith(bundle, ".vst3")) {
        error = "\"" + path + "\" is a folder but not a \".vst3\" bundle";
        return {};
    }
    const std::size_t slash = bundle.find_last_of('/');
    const std::string fileName = slash == std::string::npos ? bundle : bundle.substr(slash + 1);
    const std::string name = fileName.substr(0, fileName.size() - 5);
    std::string module = bundle + "/Contents/x86_64-linux/" + name + ".so";
    if (stat(module.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) {
        error = "the bundle has no module \"" + module + "\"";
        return {};
    }
    return module;
}

bool CVST3Module::Load(const std::string& path, std::string& error)
{
    Unload();
    const std::string modulePath = ResolveModulePath(path, error);
    if (modulePath.empty())
        return false;

    // A path without a slash would be looked up in the library search path instead.
    const std::string openPath = modulePath.find('/') == std::string::npos ? "./" + modulePath : modulePath;
    void* library = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* message = dlerror();
        error = "cannot load \"" + modulePath + "\": " + (message ? message : "unknown error");
        return false;
    }

    auto entry = reinterpret_cast<ModuleEntryFunc>(FindOwnSymbol(library, kModuleEntryName));
    auto exit = reinterpret_cast<ModuleExitFunc>(FindOwnSymbol(library, kModuleExitName));
    auto getFactory = reinterpret_cast<GetFactoryProc>(FindOwnSymbol(library, kGetPluginFactoryName));
    const char* missing = !entry ? kModuleEntryName : !exit ? kModuleExitName : !getFactory ? kGetPluginFactoryName : nullptr;
    if (missing) {
        error = "\"" + modulePath + "\" is not a VST3 module: it exports no " + missing;
        dlclose(library);
        return false;
    }
    if (!entry(library)) {
        error = "\"" + modulePath + "\": ModuleEntry failed";
        dlclose(library);
        return false;
    }
    IPluginFactory* factory = getFactory();
    if (!factory) {
        error = "\"" + modulePath + "\": GetPluginFactory returned no factory";
        exit();
        dlclose(library);
        return false;
    }

    m_library = library;
    m_exit = exit;
    m_factory = factory;
    m_modulePath = modulePath;
    m_host = CHostApplication::Create();
    if (auto factory3 = TInterfacePtr<IPluginFactory3>::Query(factory))
        factory3->setHostContext(m_host);
    return true;
}

bool CVST3Module::Unload()
{
    if (!m_library)
        return true;
    if (m_factory)
        m_factory->release();
    m_factory = nullptr;
    const bool exited = m_exit();
    dlclose(m_library);
    m_library = nullptr;
    m_exit = nullptr;
    m_modulePath.clear();
    // Last: a module may have kept the context without a reference.
    if (m_host)
        m_host->release();
    m_host = nullptr;
    return exited;
}

} // namespace Corvel::Tools::VST3Host
