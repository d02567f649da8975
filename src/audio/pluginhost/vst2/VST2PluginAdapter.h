#pragma once

// One running VST2 plug-in as every user of hosted plug-ins sees it (IAudioPlugin): it owns the
// module and the effect, its processor, its editor (when it declares one), its programs as presets
// and its FXP/FXB preset file, describes the plug-in and saves and restores its state.
//
// The state is written as named entries: "version" (2), "bypassed", "uniqueID", then the bank
// chunk ("chunk") of a plug-in that keeps its programs as chunks, or one "p<index>" per
// parameter, then "programNumber" and "programName". A state of another plug-in is refused before
// anything of it is applied, its bypass included.

#include "audio/dsp/ProductInfo.h"
#include "audio/pluginhost/AudioPlugin.h"
#include "audio/pluginhost/vst2/VST2AudioProcessor.h"
#include "audio/pluginhost/vst2/VST2EditorAdapter.h"
#include "audio/pluginhost/vst2/VST2HostCallback.h"
#include "audio/pluginhost/vst2/VST2Module.h"
#include "audio/pluginhost/vst2/VST2PresetFile.h"

#include <memory>
#include <string>
#include <vector>

namespace Corvel::Audio::VSTHost {

// One program of the plug-in.
class CVST2Preset : public Plugin::IPreset {
public:
    CVST2Preset(CorvelExt::VST2Interface::AEffect* effect, int index) : m_effect(effect), m_index(index) {}
    // The plug-in's name of the program, asked anew each time.
    const char* GetName() const override;
    // Selects the program; an index beyond the plug-in's programs selects nothing.
    bool Load() override;

private:
    CorvelExt::VST2Interface::AEffect* m_effect;
    int m_index;
    mutable char m_name[96] = {};
};

class CVST2PluginAdapter : public Plugin::IAudioPlugin, private IVST2PresetPlugin, private Plugin::IPresets {
public:
    // Loads the module and opens its plug-in (shellId: a shell's sub-plug-in, 0 for the only or
    // first one). Null, with the reason in error, when the module or the plug-in cannot open.
    static std::unique_ptr<CVST2PluginAdapter> Load(const std::string& path, int shellId, std::string& error);

    // Opens the effect (effOpen) that the module's entry point created; owns both from here on.
    CVST2PluginAdapter(CVST2Module module, CorvelExt::VST2Interface::AEffect* effect, const std::string& defaultName);
    ~CVST2PluginAdapter() override;
    CVST2PluginAdapter(const CVST2PluginAdapter&) = delete;
    CVST2PluginAdapter& operator=(const CVST2PluginAdapter&) = delete;

    const DSP::IConstFilterProductInfo& GetProductInfo() const override { return m_productInfo; }
    Plugin::IAudioProcessor& GetAudioProcessor() override { return *m_processor; }
    Plugin::IPluginEditor* GetEditor() override { return m_editor.get(); }
    Plugin::IPresets& GetPresets() override { return *this; }
    Plugin::IPresetFileLoader& GetPresetFileLoader() override { return *m_presetFile; }
    Plugin::IPresetFileSaver& GetPresetFileSaver() override { return *m_presetFile; }
    Plugin::IPresetsManager* GetPresetsManager() override { return nullptr; }

    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;

    std::int32_t GetUniqueID() const override { return m_effect->uniqueID; }
    CorvelExt::VST2Interface::AEffect* GetEffect() const { return m_effect; }

private:
    CorvelExt::VST2Interface::intptr Dispatch(CorvelExt::VST2Interface::int32 opcode, CorvelExt::VST2Interface::int32 index = 0,
                                              CorvelExt::VST2Interface::intptr value = 0, void* ptr = nullptr) const;
    void Describe(const std::string& defaultName);
    std::string AskText(CorvelExt::VST2Interface::int32 opcode) const;

    // IPresets
    int GetCount() const override { return static_cast<int>(m_presets.size()); }
    const Plugin::IPreset* GetItem(int index) const override;
    Plugin::IPreset* GetItem(int index) override;

    // IVST2PresetPlugin, for the preset file
    std::int32_t GetPluginVersion() const override { return m_effect->version; }
    int GetParameterCount() const override { return m_effect->numParams; }
    int GetProgramCount() const override { return m_effect->numPrograms; }
    bool HasProgramChunks() const override;
    float GetParameter(int index) override;
    void SetParameter(int index, float value) override;
    int GetProgram() override;
    void SetProgram(int index) override;
    std::string GetProgramName() override;
    void SetProgramName(const char* name) override;
    std::int64_t GetChunk(bool program, const void*& data) override;
    void SetChunk(bool program, const void* data, std::int64_t size) override;

    CVST2HostContext m_context;
    CVST2Module m_module;
    CorvelExt::VST2Interface::AEffect* m_effect;
    DSP::CFilterProductInfo m_productInfo;
    std::unique_ptr<CVST2AudioProcessor> m_processor;
    std::unique_ptr<CVST2EditorAdapter> m_editor;
    int m_stateVersion = 2;
    std::vector<CVST2Preset> m_presets;
    std::unique_ptr<CVST2PresetFile> m_presetFile;
};

// The plug-ins of one module, listed without keeping them: a shell's sub-plug-ins with their
// identifiers, or an ordinary module's one plug-in with identifier 0. MoveToEnd closes the probe
// and frees the module.
class CVST2ShellIterator : public Plugin::IPluginShellIterator {
public:
    explicit CVST2ShellIterator(std::string modulePath) : m_path(std::move(modulePath)) {}
    ~CVST2ShellIterator() override { MoveToEnd(); }
    CVST2ShellIterator(const CVST2ShellIterator&) = delete;
    CVST2ShellIterator& operator=(const CVST2ShellIterator&) = delete;

    bool IsDone() const override { return m_currentID == -1; }
    void MoveToEnd() override;
    void First() override;
    void Next() override;
    int GetCurrentID() const override { return m_currentID; }
    const char* GetCurrentName() const override { return m_currentName.c_str(); }
    // Why the walk yielded nothing, when it did not.
    const std::string& GetLastError() const { return m_error; }

private:
    std::string m_path;
    CVST2Module m_module;
    CorvelExt::VST2Interface::AEffect* m_probe = nullptr;
    bool m_shell = false;
    int m_currentID = -1;
    std::string m_currentName;
    std::string m_error;
};

} // namespace Corvel::Audio::VSTHost
