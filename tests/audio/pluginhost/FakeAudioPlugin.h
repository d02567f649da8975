/*
 * Answers the plug-in interfaces without doing any audio work, so a test can watch who holds a
 * plug-in, what was set on it and when it went. The plug-in owns its processor, presets and preset
 * file as plain members and hands out references to them, which therefore end with the plug-in.
 * The processor in turn owns the process info and the parameters. Bypass and parameter values are
 * the state that calls can change; processing, state saving and preset files keep nothing.
 */
#pragma once

// A hosted plug-in of the tests' own: the smallest complete IAudioPlugin, with a process
// descriptor, parameters and a flag that tells when it was deleted.

#include "audio/pluginhost/AudioPlugin.h"

#include <atomic>
#include <memory>
#include <vector>

namespace PluginHostTesting {

using namespace Corvel;
namespace Plugin = Corvel::Audio::Plugin;

class CFakeParams : public Plugin::IPluginParams {
public:
    // Each parameter is default-constructed; a count of zero or less makes an empty list.
    explicit CFakeParams(int count)
    {
        for (int i = 0; i < count; ++i)
            m_params.push_back(std::make_unique<DataModel::Objects::CCaptureParam>());
    }
    int GetCount() const override { return static_cast<int>(m_params.size()); }
    const DataModel::Objects::ICaptureParam* GetItem(int index) const override { return Item(index); }
    DataModel::Objects::ICaptureParam* GetItem(int index) override { return Item(index); }

private:
    // Both GetItem overloads come here for the range check: with 3 parameters, index 2 is the
    // last, while -1 and 3 give null. It can be const and still return a mutable parameter because
    // a const unique_ptr does not make its target const.
    DataModel::Objects::CCaptureParam* Item(int index) const
    {
        return index >= 0 && index < GetCount() ? m_params[static_cast<std::size_t>(index)].get() : nullptr;
    }

    std::vector<std::unique_ptr<DataModel::Objects::CCaptureParam>> m_params;
};

class CFakeProcessor : public Plugin::IAudioProcessor {
public:
    CFakeProcessor(int inputs, int outputs, int params) : m_info(inputs, outputs), m_params(params) {}

    // The same m_info answers for the process info and the I/O configuration, so the two cannot
    // disagree.
    const Audio::DSP::IProcessInfo& GetProcessInfo() const override { return m_info; }
    const Audio::DSP::IIOConfiguration& GetIOConfiguration() const override { return m_info; }
    int GetTailSize() const override { return 0; }
    int GetLatency() const override { return 0; }
    void Init(double, const Audio::DSP::FilterInitSettings&) override {}
    void StartProcessing() override {}
    void Process(const Audio::DSP::FilterProcessData&) override {}
    void Reset() override {}
    void StopProcessing() override {}
    // The change is only stored. Nobody is told, as the event provider below is null.
    void SetBypass(bool bypassed) override { m_bypassed = bypassed; }
    bool IsBypassed() const override { return m_bypassed; }
    Core::IEventProvider* GetBypassChangedEventProvider() override { return nullptr; }
    Plugin::IPluginParams& GetParams() override { return m_params; }
    const Plugin::IPluginParams& GetParams() const override { return m_params; }
    void SetParameter(int index, double value) override
    {
        // An index out of range is ignored; the value goes to the parameter as given, with no
        // clamping here.
        if (auto* param = m_params.GetItem(index))
            param->SetValue(value);
    }

private:
    Audio::DSP::CProcessInfo m_info;
    CFakeParams m_params;
    bool m_bypassed = false;
};

class CFakePresets : public Plugin::IPresets {
public:
    int GetCount() const override { return 0; }
    const Plugin::IPreset* GetItem(int) const override { return nullptr; }
    Plugin::IPreset* GetItem(int) override { return nullptr; }
};

// One object serves as loader and saver, and both directions report failure.
class CFakePresetFile : public Plugin::IPresetFileLoader, public Plugin::IPresetFileSaver {
public:
    const char* GetFileTypes() const override { return "*.fake"; }
    Core::CCharString GetDefaultFolder() const override { return Core::CCharString(); }
    bool LoadFile(const char*) override { return false; }
    bool SaveFile(const char*) override { return false; }
};

class CFakeAudioPlugin : public Plugin::IAudioPlugin {
public:
    // deleted, when given, becomes true when the plug-in is deleted.
    explicit CFakeAudioPlugin(const char* name = "Fake", int inputs = 2, int outputs = 2, int params = 3,
                              std::atomic<bool>* deleted = nullptr)
        : m_product("Tests", name), m_processor(inputs, outputs, params), m_deleted(deleted)
    {
    }
    // The flag is set before the members are destroyed and must outlive the plug-in. Being atomic,
    // it may be read while another thread deletes the plug-in.
    ~CFakeAudioPlugin() override
    {
        if (m_deleted)
            *m_deleted = true;
    }

    // Reports success without writing anything, so a saved and reloaded plug-in does not get its
    // parameter values back.
    bool SerializeTo(Serialization::IWriteDataStream&) const override { return true; }
    bool DeSerializeFrom(const Serialization::IReadDataStream&) override { return true; }
    const Audio::DSP::IConstFilterProductInfo& GetProductInfo() const override { return m_product; }
    Plugin::IAudioProcessor& GetAudioProcessor() override { return m_processor; }
    Plugin::IPluginEditor* GetEditor() override { return nullptr; }
    Plugin::IPresets& GetPresets() override { return m_presets; }
    Plugin::IPresetFileLoader& GetPresetFileLoader() override { return m_presetFile; }
    Plugin::IPresetFileSaver& GetPresetFileSaver() override { return m_presetFile; }
    Plugin::IPresetsManager* GetPresetsManager() override { return nullptr; }

    // Gives tests the concrete processor without a cast.
    CFakeProcessor& GetFakeProcessor() { return m_processor; }

private:
    Audio::DSP::CFilterProductInfo m_product;
    CFakeProcessor m_processor;
    CFakePresets m_presets;
    CFakePresetFile m_presetFile;
    std::atomic<bool>* m_deleted;
};

} // namespace PluginHostTesting
