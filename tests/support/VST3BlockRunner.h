#pragma once

// A built plug-in as a host runs it on its audio thread: loaded through its VST3 entry, started
// for stereo blocks of up to a maximum size, with buffers (a sine in), parameter changes, events
// and a transport of the host's; when asked, every automatable parameter changes twice in each
// block (the bypass stays off). Nothing here allocates while blocks run: what a count around
// ProcessPrepared sees is the plug-in's own. Needs the command-line host's library.

#include "vst3/interfaces/IAudioProcessor.h"
#include "vst3/interfaces/IEditController.h"
#include "vst3host/EventList.h"
#include "vst3host/FactoryInfo.h"
#include "vst3host/ModuleLoader.h"
#include "vst3host/ParameterChanges.h"
#include "vst3host/PluginInstance.h"
#include "vst3host/ProcessorDriver.h"

#include <cmath>
#include <memory>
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
        SProcessSettings settings;
        settings.blockSize = maxBlock;
        settings.sampleRate = rate;
        if (!m_driver->Start(settings, error))
            return false;
        for (int c = 0; c < kChannels; ++c) {
            m_in[c].resize(static_cast<std::size_t>(maxBlock));
            m_out[c].resize(static_cast<std::size_t>(maxBlock));
            for (int i = 0; i < maxBlock; ++i)
                m_in[c][static_cast<std::size_t>(i)] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 997.0 * i / rate + c));
            m_inPointers[c] = m_in[c].data();
            m_outPointers[c] = m_out[c].data();
        }
        m_inputBus = AudioBusBuffers{kChannels, 0, {m_inPointers}};
        m_outputBus = AudioBusBuffers{kChannels, 0, {m_outPointers}};
        m_inputChanges.reset(CParameterChanges::Create(64, 16));
        m_outputChanges.reset(CParameterChanges::Create(64, 16));
        m_inputEvents.reset(CEventList::Create(16));
        m_outputEvents.reset(CEventList::Create(64));
        m_context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid | ProcessContext::kContTimeValid;
        m_context.sampleRate = rate;
        m_context.tempo = 120.0;
        m_data.processMode = kRealtime;
        m_data.symbolicSampleSize = kSample32;
        m_data.numInputs = 1;
        m_data.numOutputs = 1;
        m_data.inputs = &m_inputBus;
        m_data.outputs = &m_outputBus;
        m_data.inputParameterChanges = m_inputChanges.get();
        m_data.outputParameterChanges = m_outputChanges.get();
        m_data.inputEvents = m_inputEvents.get();
        m_data.outputEvents = m_outputEvents.get();
        m_data.processContext = &m_context;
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
        m_data.numSamples = samples;
        Automate(samples);
        m_outputChanges->Clear();
        m_context.projectTimeSamples += samples;
        m_context.continousTimeSamples += samples;
    }
    bool ProcessPrepared() { return m_processor->process(m_data) == CorvelExt::VST3Interfaces::kResultOk; }

    const float* Input(int channel) const { return m_in[channel].data(); }
    const float* Output(int channel) const { return m_out[channel].data(); }
    std::size_t GetAutomatedCount() const { return m_automated.size(); }

private:
    struct SRelease {
        template <class T>
        void operator()(T* object) const
        {
            object->release();
        }
    };

    void Automate(int samples)
    {
        using namespace CorvelExt::VST3Interfaces;
        if (m_automated.empty())
            return;
        m_inputChanges->Clear();
        ++m_automatedBlocks;
        for (std::size_t k = 0; k < m_automated.size(); ++k) {
            int32 index = 0;
            IParamValueQueue* queue = m_inputChanges->addParameterData(m_automated[k].id, index);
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
    std::vector<float> m_in[kChannels];
    std::vector<float> m_out[kChannels];
    float* m_inPointers[kChannels] = {};
    float* m_outPointers[kChannels] = {};
    CorvelExt::VST3Interfaces::AudioBusBuffers m_inputBus{};
    CorvelExt::VST3Interfaces::AudioBusBuffers m_outputBus{};
    std::unique_ptr<Corvel::Tools::VST3Host::CParameterChanges, SRelease> m_inputChanges;
    std::unique_ptr<Corvel::Tools::VST3Host::CParameterChanges, SRelease> m_outputChanges;
    std::unique_ptr<Corvel::Tools::VST3Host::CEventList, SRelease> m_inputEvents;
    std::unique_ptr<Corvel::Tools::VST3Host::CEventList, SRelease> m_outputEvents;
    CorvelExt::VST3Interfaces::ProcessContext m_context{};
    CorvelExt::VST3Interfaces::ProcessData m_data{};
};

} // namespace TestSupport
