// The process-wide static settings of each package: the default settings over its data folders.

#include "audio/plugin/AudioPluginInternals.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Corvel::Audio::Plugin {

// AudioPluginDataPaths.cpp: the module's data folders for a package identity.
const IAudioPluginDataPath& GetAudioPluginDataPaths(const IPackageInfo* packageInfo);

namespace {

class CAudioPluginConfig : public CAudioPluginInternalsBase::IStaticSettings {
public:
    explicit CAudioPluginConfig(const IAudioPluginDataPath& paths) : m_paths(paths), m_defaults(paths) {}

    void Init(const DSP::IConstParamInfos& inputParams, const DSP::IConstParamInfos& outputParams) override
    {
        // Only the first call does anything.
        m_defaults.Init(inputParams, outputParams);
    }
    CAudioPluginDefaultSettings& GetDefaultSettings() override { return m_defaults; }
    const IAudioPluginDataPath& GetDataPath() const override { return m_paths; }

private:
    const IAudioPluginDataPath& m_paths;
    CAudioPluginDefaultSettings m_defaults;
};

} // namespace

CAudioPluginInternalsBase::IStaticSettings& GetAudioPluginStaticSettings(const IPackageInfo* packageInfo)
{
    // The settings (CC ranges among them) belong to the package: instances of one package share
    // them, another package loaded into the same process has its own.
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<CAudioPluginConfig>> configs;
    const std::string key = PackageIdentityKey(packageInfo);
    const std::lock_guard<std::mutex> guard(lock);
    std::unique_ptr<CAudioPluginConfig>& config = configs[key];
    if (!config)
        config = std::make_unique<CAudioPluginConfig>(GetAudioPluginDataPaths(packageInfo));
    return *config;
}

} // namespace Corvel::Audio::Plugin
