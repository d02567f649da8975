#pragma once

// Debian's zam-plugins as hosted plug-ins: where their bundles are, and the first audio class of
// a module. Tests skip with a message when the package is missing. Header-only: the
// ThreadSanitizer build compiles only the test files that hold a concurrency suite.

#include "audio/pluginhost/vst3/VST3MemoryStream.h"
#include "audio/pluginhost/vst3/VST3ModuleTable.h"
#include "audio/pluginhost/vst3/VST3PluginLoader.h"
#include "audio/pluginhost/vst3/VST3ProcessingCore.h"
#include "vst3/interfaces/VST3Types.h"

#include <algorithm>
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace CorvelTest::ZamPlugins {

inline constexpr const char* kFolder = "/usr/lib/vst3";

inline constexpr const char* kMissingMessage =
    "zam-plugins is not installed (scripts/install-deps.sh installs it): no hosted VST3 plug-ins to test";

namespace Detail {

// Some of the plug-ins leak a little of their own memory. Kept mapped until the process ends, their
// modules keep their names, so that the leak check can tell their leaks (suppressed by the test
// program) from ours. Our module table still enters and exits them.
inline void KeepMapped(const std::string& bundle)
{
    std::string error;
    const std::string module = Corvel::Audio::VST3Host::VST3Modules::ResolveModulePath(bundle, error);
    if (!module.empty())
        dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

} // namespace Detail

// The Zam bundles installed, sorted; empty without the package.
inline std::vector<std::string> InstalledBundles()
{
    std::vector<std::string> bundles;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(kFolder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("Za", 0) == 0 && entry.path().extension() == ".vst3")
            bundles.push_back(entry.path().string());
    }
    for (const std::string& bundle : bundles)
        Detail::KeepMapped(bundle);
    std::sort(bundles.begin(), bundles.end());
    return bundles;
}

// The bundle of a plug-in by name ("ZamDelay"); empty when it is not installed.
inline std::string Bundle(const char* name)
{
    const std::string path = std::string(kFolder) + "/" + name + ".vst3";
    std::error_code error;
    if (!std::filesystem::is_directory(path, error))
        return {};
    Detail::KeepMapped(path);
    return path;
}

// The first class of category "Audio Module Class"; invalid when none.
inline CorvelExt::VST3Interfaces::CUniqueID FirstAudioClass(const std::string& bundle)
{
    Corvel::Audio::VST3Host::CVST3ModuleReference module;
    std::string error;
    if (!module.Acquire(bundle, error))
        return {};
    using namespace CorvelExt::VST3Interfaces;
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

// A Zam plug-in loaded and set up with a processing core of its own.
struct SHostedZam {
    std::unique_ptr<Corvel::Audio::VST3Host::CVST3PluginParts> parts;
    std::unique_ptr<Corvel::Audio::VST3Host::CVST3ProcessingCore> core;

    void Unload()
    {
        core.reset(); // detaches before the plug-in goes
        parts.reset();
    }
    ~SHostedZam() { Unload(); }
};

// Loads the bundle's first audio class and sets it up; fails the test when it cannot.
inline bool LoadZam(const std::string& bundle, SHostedZam& hosted, double rate, int blockSize)
{
    std::string error;
    hosted.parts = Corvel::Audio::VST3Host::LoadVST3PluginParts(bundle, FirstAudioClass(bundle), error);
    EXPECT_TRUE(hosted.parts) << bundle << ": " << error;
    if (!hosted.parts)
        return false;
    hosted.core = std::make_unique<Corvel::Audio::VST3Host::CVST3ProcessingCore>(
        hosted.parts->component.Get(), hosted.parts->processor.Get(), hosted.parts->controller.Get());
    hosted.core->SetUp(rate, blockSize);
    return true;
}

// Runs a mono signal through every input channel in blocks and gives the first output channel.
inline std::vector<float> RunMono(Corvel::Audio::VST3Host::CVST3ProcessingCore& core, const std::vector<float>& input,
                                  int blockFrames)
{
    const int channels = std::max(core.GetOutputChannelCount(), 1);
    std::vector<std::vector<float>> outputs(static_cast<std::size_t>(channels), std::vector<float>(input.size()));
    std::vector<float*> outputPointers;
    for (auto& output : outputs)
        outputPointers.push_back(output.data());
    for (std::size_t start = 0; start < input.size(); start += static_cast<std::size_t>(blockFrames)) {
        const int frames = static_cast<int>(std::min<std::size_t>(blockFrames, input.size() - start));
        const float* in[] = {input.data() + start};
        std::vector<float*> out;
        for (float* pointer : outputPointers)
            out.push_back(pointer + start);
        core.Process(in, 1, out.data(), channels, frames);
    }
    return outputs[0];
}

// What a loaded plug-in's component stores as its state.
inline std::vector<unsigned char> ComponentState(CorvelExt::VST3Interfaces::IComponent* component)
{
    using namespace CorvelExt::VST3Interfaces;
    auto stream = TInterfacePtr<Corvel::Audio::VST3Host::CMemoryStream>::Adopt(
        Corvel::Audio::VST3Host::CMemoryStream::Create());
    EXPECT_EQ(component->getState(stream.Get()), kResultOk);
    return stream->GetData();
}

} // namespace CorvelTest::ZamPlugins
