#pragma once

// A small gain filter and a host shell that drives the plug-in internals block by block in the
// order a plug-in format wrapper does.

#include "audio/dsp/AudioStream.h"
#include "audio/plugin/HostParamObjects.h"
#include "audio/dsp/CoreDSPFilter.h"
#include "audio/plugin/AudioPluginInternals.h"
#include "datamodel/descriptors/SharedMetadata.h"
// Relative: the fuzz harnesses include this header with no include path to the tests.
#include "../../support/HangLimit.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace InternalsTesting {

using namespace Corvel;
using namespace Corvel::Audio;
using DataModel::Objects::CMTCaptureParam;
using DataModel::Objects::CParamInfo;
using DataModel::Objects::CStringInfo;

// out = in * gain + offset. Parameters: "gain" (0..2, 1), "offset" (0..100, 0) with an optional
// "max_slope"; input string "label"; output parameter "peak" of the last update period;
// private output "blocks"; output string "status" = "label:" + label, refreshed by
// UpdateOutputStrings from the label the blocks hand over.
class CGainFilter : public DSP::CBaseCoreDSPFilter {
public:
    explicit CGainFilter(double offsetMaxSlope = 0.0, int paramsCount = 2) : m_info(2, 2)
    {
        m_inputParams.Resize(paramsCount);
        if (paramsCount > 0)
            m_inputParams[0] = CParamInfo(DataModel::kParamTypeReal, 0.0, 2.0, 1.0, "gain");
        if (paramsCount > 1)
            m_inputParams[1] = CParamInfo(DataModel::kParamTypeReal, 0.0, 100.0, 0.0, "offset");
        for (int i = 2; i < paramsCount; ++i)
            m_inputParams[i] = CParamInfo(DataModel::kParamTypeReal, 0.0, 1.0, 0.0, "extra");
        if (offsetMaxSlope > 0.0 && paramsCount > 1) {
            DataModel::Objects::CMTSharedMetadata metadata;
            metadata.AddConstParam("max_slope", CParamInfo(DataModel::kParamTypeReal, 0.0, 1e9, offsetMaxSlope, "max_slope"));
            m_inputParams[1].SetNamedObjectsFactory(&metadata);
        }
        m_inputStrings.Resize(1);
        m_inputStrings[0] = CStringInfo("label", nullptr, "none");
        m_outputParams.Resize(1);
        m_outputParams[0] = CParamInfo(DataModel::kParamTypeReal, 0.0, 4.0, 0.0, "peak");
        m_privateOutputParams.Resize(1);
        m_privateOutputParams[0] = CParamInfo(DataModel::kParamTypeReal, 0.0, 1e9, 0.0, "blocks");
        m_outputStrings.Resize(1);
        m_outputStrings[0] = CStringInfo("status", nullptr, "");
        m_outputValues.Resize(1);
        m_privateValues.Resize(1);
        m_statusFlags.Resize(1);
        std::strcpy(m_status, "label:none");
    }
    CGainFilter(const CGainFilter& other)
        : DSP::CBaseCoreDSPFilter(other)
        , gain(other.gain)
        , offset(other.offset)
        , firstOffset(other.firstOffset)
        , blocks(other.blocks)
        , m_info(other.m_info)
        , m_outputValues(other.m_outputValues)
        , m_privateValues(other.m_privateValues)
        , m_statusFlags(other.m_statusFlags)
        , m_peak(other.m_peak)
    {
        std::memcpy(label, other.label, sizeof(label));
        std::memcpy(m_status, other.m_status, sizeof(m_status));
        std::memcpy(m_handedLabel, other.m_handedLabel, sizeof(m_handedLabel));
    }

    IFilter* Clone() const override { return new CGainFilter(*this); }
    const DSP::IConstFilterProductInfo& GetProductInfo() const override { return m_product; }
    DSP::IProcessInfo* GetProcessInfo() const override { return &m_info; }
    void SetProperties(const DSP::IConstFilterProperties& properties) override
    {
        Apply(properties);
        m_gainStep = 0.0;
        m_offsetStep = 0.0;
    }
    void UpdateOutputData() override
    {
        m_outputValues.SetValue(0, m_peak);
        m_peak = 0.0;
    }
    void UpdateOutputStrings() override
    {
        std::lock_guard lock(m_labelLock);
        if (!m_labelChanged)
            return;
        m_labelChanged = false;
        std::snprintf(m_status, sizeof(m_status), "label:%s", m_handedLabel);
        m_statusFlags[0].SetDirty();
    }
    const Containers::IConstValueVector<double>& GetOutputParamsValues() const override { return m_outputValues; }
    const Containers::IConstValueVector<double>& GetPrivateOutputParamsValues() const override { return m_privateValues; }
    const Containers::IConstValueVector<const char*>& GetOutputStringsValues() const override { return m_statusVector; }
    DSP::IDirtyFlags& GetOutputStringsDirtyFlags() override { return m_statusFlags; }

    double gain = 1.0;
    double offset = 0.0;
    double firstOffset = 0.0; // offset at the first sample of the last block
    char label[64] = "none";
    int blocks = 0;

protected:
    void PreProcessBlock(const DSP::IConstAudioStreams*, DSP::IAudioStreams*, std::int32_t,
                         const DSP::IConstFilterPropertiesVariations* variations) override
    {
        m_gainStep = 0.0;
        m_offsetStep = 0.0;
        if (!variations) {
            if (m_labelPending)
                HandOverLabel();
            return;
        }
        const DSP::IConstFilterProperties& start = variations->GetStartProperties();
        if (start.GetParamsValues().GetCount() > 1) {
            gain = start.GetParamsValues().GetValue(0);
            offset = start.GetParamsValues().GetValue(1);
        }
        const auto& steps = variations->GetVariations(DSP::kFilterValueParams);
        if (steps.GetCount() > 0 && steps.GetItem(0)->GetCount() > 1) {
            m_gainStep = steps.GetItem(0)->GetValue(0);
            m_offsetStep = steps.GetItem(0)->GetValue(1);
        }
        // Changes committed at once carry their flags in the start set.
        if (m_labelPending)
            HandOverLabel();
        ApplyStrings(start);
        ApplyStrings(variations->GetEndProperties());
    }
    void ProcessBlock(const DSP::FilterProcessData& data) override
    {
        firstOffset = offset;
        for (int i = 0; i < data.samplesCount; ++i) {
            for (int c = 0; c < data.outputs->GetCount(); ++c) {
                const DSP::IAudioStream* in = data.inputs->GetItem(c);
                DSP::IAudioStream* out = data.outputs->GetItem(c);
                const float x = in->GetSamples()[i * in->GetStride()];
                const float y = static_cast<float>(x * gain + offset);
                out->GetSamples()[i * out->GetStride()] = y;
                m_peak = std::max(m_peak, static_cast<double>(std::fabs(y)));
            }
            gain += m_gainStep;
            offset += m_offsetStep;
        }
        m_privateValues.SetValue(0, ++blocks);
    }

private:
    void Apply(const DSP::IConstFilterProperties& properties)
    {
        if (properties.GetParamsValues().GetCount() > 1) {
            gain = properties.GetParamsValues().GetValue(0);
            offset = properties.GetParamsValues().GetValue(1);
        }
        ApplyStrings(properties);
    }
    void ApplyStrings(const DSP::IConstFilterProperties& properties)
    {
        const auto& flags = properties.GetDirtyFlags(DSP::kFilterValueStrings);
        if (flags.GetCount() < 1 || !flags.GetItem(0)->IsDirty())
            return;
        DSP::IStringItem* item = properties.GetStringsValues().GetValue(0);
        const char* text = item && item->Get() ? item->Get() : "";
        std::strncpy(label, text, sizeof(label) - 1);
        HandOverLabel();
    }
    // The audio thread only tries the lock; a busy one leaves the label to the next block.
    void HandOverLabel()
    {
        std::unique_lock lock(m_labelLock, std::try_to_lock);
        m_labelPending = !lock.owns_lock();
        if (lock.owns_lock()) {
            std::memcpy(m_handedLabel, label, sizeof(label));
            m_labelChanged = true;
        }
    }

    class CStatusVector : public Containers::IConstValueVector<const char*> {
    public:
        explicit CStatusVector(const CGainFilter* owner) : m_owner(owner) {}
        int GetCount() const override { return 1; }
        const char* GetValue(int) const override { return m_owner->m_status; }

    private:
        const CGainFilter* m_owner;
    };

    mutable DSP::CProcessInfo m_info;
    DSP::CFilterProductInfo m_product{"Maker", "Gain"};
    DSP::CDynamicParamsValues m_outputValues;
    DSP::CDynamicParamsValues m_privateValues;
    DSP::CDirtyFlags m_statusFlags;
    char m_status[96] = {};
    std::mutex m_labelLock;
    char m_handedLabel[64] = "none";
    bool m_labelChanged = false;
    bool m_labelPending = false;
    CStatusVector m_statusVector{this};
    double m_peak = 0.0;
    double m_gainStep = 0.0;
    double m_offsetStep = 0.0;
};

using CParamObjects = Plugin::CHostParamObjects;

class CCountingCommand : public Core::ICommand {
public:
    void Execute() override { count.fetch_add(1); }
    std::atomic<int> count{0};
};

// Stereo host buffers, parameter objects and the block sequence of a plug-in format wrapper.
class CTestHost {
public:
    static constexpr int kMaxBlock = 512;

    explicit CTestHost(Plugin::CAudioPluginInternalsBase& internals)
        : m_internals(internals)
        , inputParams(internals.GetInputParamsInfo())
        , outputParams(internals.GetOutputParamsInfo())
    {
        for (int c = 0; c < 2; ++c) {
            input[c].assign(kMaxBlock, 0.5f);
            output[c].assign(kMaxBlock, 0.0f);
        }
        outputEvents.reserve(64);
    }
    // As a plug-in format wrapper does: the internals let go of the parameter objects first.
    ~CTestHost() { m_internals.Disconnect(); }
    CTestHost(const CTestHost&) = delete;
    CTestHost& operator=(const CTestHost&) = delete;

    void Connect() { m_internals.SetHostConnections(&inputParams, &outputParams, &connectNotify, &outputRefresh); }

    void Setup(double sampleRate = 48000.0, int maxBlock = kMaxBlock, bool reset = true)
    {
        Plugin::CProcessSetup setup;
        setup.applyDefaultProperties = reset;
        setup.maxBlockSize = maxBlock;
        setup.variationsCapacity = 2;
        setup.ioConfigurationIndex = m_internals.GetFilter()->GetProcessInfo()->GetDefaultIOConfigurationIndex();
        m_internals.SetupProcessing(sampleRate, setup);
    }

    // False when the filter was busy (a set-up or an idle refresh had it) and the block gave silence.
    bool Block(int n, const MIDI::CMIDIEvent* events = nullptr, int eventsCount = 0)
    {
        Plugin::CAudioPluginInternalsBase& x = m_internals;
        const bool taken = x.BeginProcess();
        DSP::CAudioStream ins[2] = {{input[0].data(), n}, {input[1].data(), n}};
        DSP::CAudioStream outs[2] = {{output[0].data(), n}, {output[1].data(), n}};
        DSP::CAudioStreams inputs(2, ins);
        DSP::CAudioStreams outputs(2, outs);
        DSP::FilterProcessData data;
        data.inputs = &inputs;
        data.outputs = &outputs;
        data.samplesCount = n;
        x.ProcessBlock(data, inputParams[0].GetValue() >= 0.5, events, eventsCount, nullptr);
        if (x.BeginOutputStep(n)) {
            const auto& values = x.GetFilter()->GetOutputParamsValues();
            for (int i = 0; i < outputParams.GetCount() && i < values.GetCount(); ++i)
                outputParams[i].SetValue(values.GetValue(i));
            MIDI::CMIDIEvent event;
            for (int i = 0; i < outputParams.GetCount(); ++i)
                if (x.GetOutputParamMIDIEvent(i, event) && outputEvents.size() < outputEvents.capacity())
                    outputEvents.push_back(event);
        }
        x.EndOutputStep();
        x.EndProcess(n);
        return taken;
    }

    static MIDI::CMIDIEvent Message(int status, int data1, int data2 = 0)
    {
        MIDI::CMIDIEvent event;
        event.GetData()[0] = static_cast<unsigned char>(status);
        event.GetData()[1] = static_cast<unsigned char>(data1);
        event.GetData()[2] = static_cast<unsigned char>(data2);
        event.SetSize((status & 0xF0) == 0xC0 ? 2 : 3);
        return event;
    }

    Plugin::CAudioPluginInternalsBase& m_internals;
    CParamObjects inputParams;
    CParamObjects outputParams;
    CCountingCommand connectNotify;
    CCountingCommand outputRefresh;
    std::vector<float> input[2];
    std::vector<float> output[2];
    std::vector<MIDI::CMIDIEvent> outputEvents;
};

// Factory and user presets folders (with the trailing separator of the real data folders) and the
// global preferences file; an empty path gives no folder or file.
class CTestDataPaths : public Corvel::Audio::Plugin::IAudioPluginDataPath {
public:
    CTestDataPaths(const std::filesystem::path& factory, const std::filesystem::path& user,
                   const std::filesystem::path& preferences = {})
        : m_factory(factory.empty() ? "" : factory.string() + "/"), m_user(user.empty() ? "" : user.string() + "/"),
          m_preferences(preferences.string())
    {
    }
    const char* GetModelFile() const override { return ""; }
    const char* GetSharedModelFile() const override { return ""; }
    const char* GetGlobalModelFile() const override { return ""; }
    const char* GetManualFile() const override { return ""; }
    const char* GetAboutFile() const override { return ""; }
    const char* GetDefaultSkinFile() const override { return ""; }
    const char* GetDataFolder() const override { return ""; }
    const char* GetFactoryPresetsFolder() const override { return m_factory.c_str(); }
    const char* GetSkinsFolder() const override { return ""; }
    const char* GetLegalFolder() const override { return ""; }
    const char* GetGlobalPreferencesFile() const override { return m_preferences.c_str(); }
    const char* GetUserPreferencesFolder() const override { return ""; }
    const char* GetUserDataFolder() const override { return ""; }
    const char* GetUserPresetsFolder() const override { return m_user.c_str(); }
    const char* GetUserSkinsFolder() const override { return ""; }
    const char* GetPluginIdentifier() const override { return "Maker_Gain_Gain"; }

private:
    std::string m_factory;
    std::string m_user;
    std::string m_preferences;
};

class CTestStaticSettings : public Plugin::CAudioPluginInternalsBase::IStaticSettings {
public:
    CTestStaticSettings(const std::filesystem::path& factory, const std::filesystem::path& user) : m_paths(factory, user), m_defaults(m_paths) {}
    void Init(const DSP::IConstParamInfos& inputParams, const DSP::IConstParamInfos& outputParams) override
    {
        m_defaults.Init(inputParams, outputParams);
    }
    Corvel::Audio::Plugin::CAudioPluginDefaultSettings& GetDefaultSettings() override { return m_defaults; }
    const Corvel::Audio::Plugin::IAudioPluginDataPath& GetDataPath() const override { return m_paths; }

private:
    CTestDataPaths m_paths;
    Corvel::Audio::Plugin::CAudioPluginDefaultSettings m_defaults;
};

using TestSupport::WaitFor;

} // namespace InternalsTesting
