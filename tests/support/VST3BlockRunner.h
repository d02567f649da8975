#pragma once

// A built plug-in as a host runs it on its audio thread: loaded through its VST3 entry, started
// for stereo blocks of up to a maximum size, with buffers (a sine in), parameter changes, events
// and a transport of the host's; when asked, every automatable parameter changes twice in each
// block (the bypass stays off). Nothing here allocates while blocks run: what a count around
// ProcessPrepared sees is the plug-in's own. Needs the command-line host's library.

#include "vst3/interfaces/IAudioProcessor.h"
#include "vst3/interfaces/IEditController.h"
#include "vst3host/FactoryInfo.h"
#include "vst3host/ModuleLoader.h"
#include "vst3host/PluginInstance.h"
#include "vst3host/ProcessorDriver.h"
#include "support/VST3HostBlock.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport {

class CVST3BlockRunner {
public:
    static constexpr int kChannels = 2;

    bool Open(const std::string& bundle, int maxBlock, double rate, bool automated, std::string& error)
    {
        using namespace CorvelExt::VST3Interfaces;
        using namespace Corvel::Tools::VST3Host;
        if (!m_module.Load(bundle, error))
            return false;
        SFactoryDescription factory;
        if (!DescribeFactory(m_module.GetFactory(), factory, error))
            return false;
        const SClassDescription* cls = SelectClass(factory, "", error);
        if (!cls || !m_plugin.Create(m_module, cls->classId, error))
            return false;
        m_driver = std::make_unique<CProcessorDriver>(m_plugin);
        m_maxBlock = maxBlock;
        SProcessSettings settings;
        settings.blockSize = maxBlock;
        settings.sampleRate = rate;
        if (!m_driver->Start(settings, error))
            return false;
        m_block.emplace(kChannels, kChannels, maxBlock);
        for (int c = 0; c < kChannels; ++c)
            for (int i = 0; i < maxBlock; ++i)
                m_block->inputBus.channelBuffers32[c][i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 997.0 * i / rate + c));
        m_context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid | ProcessContext::kContTimeValid;
        m_context.sampleRate = rate;
        m_context.tempo = 120.0;
        m_block->data.processMode = kRealtime;
        m_block->data.symbolicSampleSize = kSample32;
        m_block->data.processContext = &m_context;
        m_processor = m_plugin.GetProcessor();
        if (IEditController* controller = automated ? m_plugin.GetController() : nullptr) {
            for (int32 i = 0; i < controller->getParameterCount(); ++i) {
                ParameterInfo info{};
                if (controller->getParameterInfo(i, info) == kResultOk && (info.flags & ParameterInfo::kCanAutomate))
                    m_automated.push_back(info);
            }
        }
        return true;
    }

    // A new set-up at another rate for the same instance (the blocks' buffers stay).
    bool Restart(double rate, std::string& error)
    {
        Corvel::Tools::VST3Host::SProcessSettings settings;
        settings.blockSize = m_maxBlock;
        settings.sampleRate = rate;
        m_context.sampleRate = rate;
        return m_driver->Start(settings, error);
    }

    void Close()
    {
        if (m_driver)
            m_driver->Stop();
        m_driver.reset();
        m_plugin.Terminate();
        m_module.Unload();
    }

    // The next block: samples long, its automation, the transport moved on.
    void Prepare(int samples)
    {
        m_block->data.numSamples = samples;
        Automate(samples);
        m_block->outputChanges->Clear();
        m_context.projectTimeSamples += samples;
        m_context.continousTimeSamples += samples;
    }
    bool ProcessPrepared() { return m_processor->process(m_block->data) == CorvelExt::VST3Interfaces::kResultOk; }

    const float* Input(int channel) const { return m_block->inputBus.channelBuffers32[channel]; }
    const float* Output(int channel) const { return m_block->outputBus.channelBuffers32[channel]; }
    std::size_t GetAutomatedCount() const { return m_automated.size(); }
    Corvel::Tools::VST3Host::CPluginInstance& GetPlugin() { return m_plugin; }

private:
    void Automate(int samples)
    {
        using namespace CorvelExt::VST3Interfaces;
        if (m_automated.empty())
            return;
        m_block->changes->Clear();
        ++m_automatedBlocks;
        for (std::size_t k = 0; k < m_automated.size(); ++k) {
            int32 index = 0;
            IParamValueQueue* queue = m_block->changes->addParameterData(m_automated[k].id, index);
            const bool bypass = (m_automated[k].flags & ParameterInfo::kIsBypass) != 0;
            for (int point = 0; queue && point < 2; ++point) {
                const double phase = 0.37 * static_cast<double>(m_automatedBlocks) + 1.3 * static_cast<double>(k) + point;
                queue->addPoint(point * samples / 2, bypass ? 0.0 : 0.5 + 0.45 * std::sin(phase), index);
            }
        }
    }

    Corvel::Tools::VST3Host::CVST3Module m_module;
    Corvel::Tools::VST3Host::CPluginInstance m_plugin;
    std::unique_ptr<Corvel::Tools::VST3Host::CProcessorDriver> m_driver;
    CorvelExt::VST3Interfaces::IAudioProcessor* m_processor = nullptr;
    std::vector<CorvelExt::VST3Interfaces::ParameterInfo> m_automated;
    long m_automatedBlocks = 0;
    int m_maxBlock = 0;
    std::optional<TestSupport::CVST3HostBlock> m_block;
    CorvelExt::VST3Interfaces::ProcessContext m_context{};
};

} // namespace TestSupport
