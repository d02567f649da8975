#pragma once

// One hosted VST3 plug-in as the rest of the system sees it (IAudioPlugin): its processor, its
// programs, its .vstpreset files and its state, over the parts the loader made. It keeps the
// module loaded while it lives; deleting it detaches the processor and the preset file, then
// disconnects, terminates and releases the plug-in before the module is given back.
//
// The state is four named entries: "version" (1), "bypassed", "chunk" (the component's state) and
// "controllerChunk" (the controller's, when it has one). All calls run on the GUI thread, the
// state's where the player's state is written and read.

#include "audio/pluginhost/AudioPlugin.h"
#include "audio/pluginhost/vst3/VST3AudioProcessor.h"
#include "audio/pluginhost/vst3/VST3ComponentHandler.h"
#include "audio/pluginhost/vst3/VST3EditorAdapter.h"
#include "audio/pluginhost/vst3/VST3PluginLoader.h"
#include "audio/pluginhost/vst3/VST3PresetFile.h"
#include "core/containers/DynamicVector.h"

#include <memory>
#include <string>

namespace Corvel::Audio::VST3Host {

// One program of the plug-in's root unit: selecting it sets the program-change parameter.
class CVST3Preset : public Plugin::IPreset {
public:
    CVST3Preset() = default;
    CVST3Preset(const CVST3Preset& other) = default;
    CVST3Preset& operator=(const CVST3Preset& other) = default;

    const char* GetName() const override { return m_name.GetString(); }
    // The controller's value, then the processor and the parameter's listeners, as when the
    // plug-in's own editor chooses it; false without a program-change parameter.
    bool Load() override;

    CorvelExt::VST3Interfaces::ParamID m_parameterId = CorvelExt::VST3Interfaces::kNoParamId;
    double m_value = 0;
    CorvelExt::VST3Interfaces::IEditController* m_controller = nullptr;
    CVST3HostParamsAdapter* m_params = nullptr;
    Core::CCharString m_name;
};

using CVST3Presets = CoreUtilities::TDynamicCollection<CVST3Preset, Plugin::IPreset>;

class CVST3PluginAdapter : public Plugin::IAudioPlugin {
public:
    // Takes the loaded parts over (never null).
    explicit CVST3PluginAdapter(std::unique_ptr<CVST3PluginParts> parts);
    ~CVST3PluginAdapter() override;
    CVST3PluginAdapter(const CVST3PluginAdapter&) = delete;
    CVST3PluginAdapter& operator=(const CVST3PluginAdapter&) = delete;

    // Loads the class of the module at path; null with the reason in error.
    static std::unique_ptr<CVST3PluginAdapter> Load(const std::string& path, const CUniqueID& classId,
                                                    std::string& error);

    const DSP::IConstFilterProductInfo& GetProductInfo() const override { return m_parts->productInfo; }
    Plugin::IAudioProcessor& GetAudioProcessor() override { return *m_processor; }
    // The plug-in's own editor (made on first call, on the GUI thread); null when it has none.
    Plugin::IPluginEditor* GetEditor() override;
    Plugin::IPresets& GetPresets() override { return m_programs; }
    Plugin::IPresetFileLoader& GetPresetFileLoader() override { return m_presetFile; }
    Plugin::IPresetFileSaver& GetPresetFileSaver() override { return m_presetFile; }
    Plugin::IPresetsManager* GetPresetsManager() override { return nullptr; }

    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    // Reads every entry before the plug-in hears of any: a stream that is not incremental and
    // lacks "version", "bypassed" or "chunk" changes nothing.
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;

    const CUniqueID& GetClassId() const { return m_parts->classId; }
    CVST3AudioProcessor& GetVST3Processor() { return *m_processor; }
    CVST3PresetFile& GetPresetFile() { return m_presetFile; }

private:
    void BuildPrograms();

    std::unique_ptr<CVST3PluginParts> m_parts;
    std::unique_ptr<CVST3AudioProcessor> m_processor;
    CVST3PresetFile m_presetFile;
    CVST3Presets m_programs;
    // Edits and restarts of the plug-in's own editor; held by the controller until cleared.
    CorvelExt::VST3Interfaces::TInterfacePtr<CVST3ComponentHandler> m_componentHandler;
    CorvelExt::VST3Interfaces::TInterfacePtr<CVST3EditorAdapter> m_editor;
    bool m_editorAsked = false;
};

// The audio classes of one module, for discovery: First loads the module when needed; the
// current identifier is the class's index in the module's factory.
class CVST3ShellIterator : public Plugin::IPluginShellIterator {
public:
    explicit CVST3ShellIterator(std::string modulePath) : m_path(std::move(modulePath)) {}
    ~CVST3ShellIterator() override { MoveToEnd(); }
    CVST3ShellIterator(const CVST3ShellIterator&) = delete;
    CVST3ShellIterator& operator=(const CVST3ShellIterator&) = delete;

    bool IsDone() const override { return m_index < 0; }
    void MoveToEnd() override;
    void First() override;
    void Next() override;
    int GetCurrentID() const override { return m_index; }
    const char* GetCurrentName() const override { return m_index < 0 ? "" : m_name.c_str(); }
    // The current class's identifier; invalid when done.
    CUniqueID GetCurrentClassId() const { return m_index < 0 ? CUniqueID() : m_classId; }

private:
    std::string m_path;
    CVST3ModuleReference m_module;
    CorvelExt::VST3Interfaces::TInterfacePtr<CorvelExt::VST3Interfaces::IPluginFactory> m_factory;
    int m_index = -1;
    std::string m_name;
    CUniqueID m_classId;
};

} // namespace Corvel::Audio::VST3Host
