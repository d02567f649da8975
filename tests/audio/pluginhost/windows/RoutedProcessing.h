#pragma once

// The two sides of routed processing in the tests: a plug-in whose processor passes each input
// channel to the output channel of the same number (as many as Init allows), and a host with
// channels of its own that routes a block through a processor IO map, as a host of plug-ins does:
// host channels feed the plug-in's inputs through the map's input view, the plug-in's outputs
// reach host channels through its output view.

#include "../FakeAudioPlugin.h"

#include "audio/dsp/ProcessorIOMap.h"

#include <vector>

namespace RoutingTesting {

using namespace Corvel;

class CPassThroughProcessor : public PluginHostTesting::CFakeProcessor {
public:
    CPassThroughProcessor(int inputs, int outputs) : CFakeProcessor(inputs, outputs, 0) {}

    void Init(double sampleRate, const Audio::DSP::FilterInitSettings& settings) override
    {
        inits.push_back(settings);
        rate = sampleRate;
    }
    void Process(const Audio::DSP::FilterProcessData& data) override
    {
        if (data.inputs == nullptr || data.outputs == nullptr)
            return;
        const Audio::DSP::FilterInitSettings* settings = inits.empty() ? nullptr : &inits.back();
        const int inputs = settings != nullptr && settings->inputChannelsCount >= 0 ? settings->inputChannelsCount
                                                                                    : GetProcessInfo().GetInputs().GetCount();
        const int outputs = settings != nullptr && settings->outputChannelsCount >= 0 ? settings->outputChannelsCount
                                                                                      : GetProcessInfo().GetOutputs().GetCount();
        for (int k = 0; k < data.outputs->GetCount() && k < outputs; ++k) {
            Audio::DSP::IAudioStream* out = data.outputs->GetItem(k);
            const Audio::DSP::IAudioStream* in = k < inputs && k < data.inputs->GetCount() ? data.inputs->GetItem(k) : nullptr;
            if (out == nullptr || out->GetStride() == 0)
                continue;
            for (int s = 0; s < data.samplesCount; ++s)
                out->GetSamples()[s * out->GetStride()] = in != nullptr ? in->GetSamples()[s * in->GetStride()] : 0.0f;
        }
    }

    std::vector<Audio::DSP::FilterInitSettings> inits;
    double rate = 0.0;
};

class CPassThroughPlugin : public PluginHostTesting::CFakeAudioPlugin {
public:
    CPassThroughPlugin(int inputs, int outputs) : CFakeAudioPlugin("Pass", inputs, outputs, 0), processor(inputs, outputs) {}
    Audio::Plugin::IAudioProcessor& GetAudioProcessor() override { return processor; }

    CPassThroughProcessor processor;
};

// A host with channelsCount inputs and outputs of blockSize samples each.
class CRoutingHost {
public:
    CRoutingHost(int channelsCount, int blockSize) : m_blockSize(blockSize)
    {
        m_inputs.Resize(channelsCount);
        m_outputs.Resize(channelsCount);
        for (int k = 0; k < channelsCount; ++k) {
            m_inputs[k].SetLength(blockSize);
            m_inputs[k].Clear();
            m_outputs[k].SetLength(blockSize);
        }
    }

    float* Input(int channel) { return m_inputs[channel].GetSamples(); }
    const float* Output(int channel) { return m_outputs[channel].GetSamples(); }

    // One block through processor, routed by map (an automatic side takes the host's channels as
    // they are); host outputs that no plug-in output reaches are silent. A plug-in channel routed
    // nowhere, or to a channel beyond the host's, is absent (null) in the block.
    void Process(Audio::Plugin::IAudioProcessor& processor, Audio::DSP::CProcessorIOMap& map)
    {
        for (int k = 0; k < m_outputs.GetCount(); ++k)
            m_outputs[k].Clear();
        auto& inputView = map.GetInputView();
        for (int i = 0; i < inputView.GetCount(); ++i)
            Route(inputView, i, m_inputs, map.GetInputMap(i));
        auto& outputView = map.GetOutputView();
        for (int j = 0; j < outputView.GetCount(); ++j)
            Route(outputView, j, m_outputs, map.GetOutputMap(j));
        Audio::DSP::FilterProcessData data;
        if (map.GetInputsCount() >= 0)
            data.inputs = &inputView;
        else
            data.inputs = &m_inputs;
        if (map.GetOutputsCount() >= 0)
            data.outputs = &outputView;
        else
            data.outputs = &m_outputs;
        data.samplesCount = m_blockSize;
        processor.Process(data);
    }

private:
    static void Route(Audio::DSP::CProcessorIOMap::CStreamView& view, int item, Audio::DSP::CDynamicAudioStreams& host, int channel)
    {
        if (channel >= 0 && channel < host.GetCount())
            view.Map(item, &host, channel);
        else
            view.Unmap(item);
    }

    int m_blockSize;
    Audio::DSP::CDynamicAudioStreams m_inputs;
    Audio::DSP::CDynamicAudioStreams m_outputs;
};

} // namespace RoutingTesting
