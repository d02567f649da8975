#include "audio/pluginhost/vst3/ZamPlugins.h"

#include "audio/pluginhost/vst3/VST3ModuleTable.h"
#include "audio/pluginhost/vst3/VST3PluginLoader.h"

#include <algorithm>
#include <dlfcn.h>
#include <filesystem>

namespace CorvelTest::ZamPlugins {

using namespace CorvelExt::VST3Interfaces;

namespace {

// Some of the plug-ins leak a little of their own memory. Kept mapped until the process ends, their
// modules keep their names, so that the leak check can tell their leaks (suppressed by the test
// program) from ours. Our module table still enters and exits them.
void KeepMapped(const std::string& bundle)
{
    std::string error;
    const std::string module = Corvel::Audio::VST3Host::VST3Modules::ResolveModulePath(bundle, error);
    if (!module.empty())
        dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

} // namespace

std::vector<std::string> InstalledBundles()
{
    std::vector<std::string> bundles;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(kFolder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("Za", 0) == 0 && entry.path().extension() == ".vst3")
            bundles.push_back(entry.path().string());
    }
    for (const std::string& bundle : bundles)
        KeepMapped(bundle);
    std::sort(bundles.begin(), bundles.end());
    return bundles;
}

std::string Bundle(const char* name)
{
    const std::string path = std::string(kFolder) + "/" + name + ".vst3";
    std::error_code error;
    if (!std::filesystem::is_directory(path, error))
        return {};
    KeepMapped(path);
    return path;
}

CUniqueID FirstAudioClass(const std::string& bundle)
{
    Corvel::Audio::VST3Host::CVST3ModuleReference module;
    std::string error;
    if (!module.Acquire(bundle, error))
        return {};
    auto factory = TInterfacePtr<IPluginFactory>::Adopt(module.CreateFactory());
    if (!factory)
        return {};
    for (int32 i = 0; i < factory->countClasses(); ++i) {
        PClassInfo record{};
        if (factory->getClassInfo(i, &record) == kResultOk &&
            Corvel::Audio::VST3Host::VST3FieldText(record.category, sizeof(record.category)) == kVstAudioEffectClass)
            return CUniqueID::FromTUID(record.cid);
    }
    return {};
}

} // namespace CorvelTest::ZamPlugins
