// The process-wide static settings: the default settings over the plug-in's data folders.

#include "audio/plugin/AudioPluginInternals.h"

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
    static CAudioPluginConfig config(GetAudioPluginDataPaths(packageInfo));
    return config;
}

} // namespace Corvel::Audio::Plugin
