#pragma once

// ".vstpreset" files of a hosted VST3 plug-in: the class identifier as 32 hexadecimal digits, the
// component's state ("Comp"), the controller's ("Cont") and the chunk list. A file of another
// class, or one whose header, list or chunks do not fit the file, is refused before the plug-in
// hears of it: nothing changes then. Saves replace the file atomically.

#include "audio/pluginhost/AudioPlugin.h"
#include "vst3/interfaces/IComponent.h"
#include "vst3/interfaces/IEditController.h"

#include <string>

namespace Corvel::Audio::VST3Host {

class CVST3PresetFile : public Plugin::IPresetFileLoader, public Plugin::IPresetFileSaver {
public:
    // Preset files larger than this are refused.
    static constexpr long long kMaxFileSize = 256ll << 20;

    // The interfaces are not owned; either may be null (then Load and Save fail).
    CVST3PresetFile(const CorvelExt::VST3Interfaces::CUniqueID& classId,
                    CorvelExt::VST3Interfaces::IComponent* component,
                    CorvelExt::VST3Interfaces::IEditController* controller);

    // The file-dialog filter.
    const char* GetFileTypes() const override { return "*.vstpreset"; }
    // "VST3 Presets" in the user's documents folder, else the documents folder itself.
    Core::CCharString GetDefaultFolder() const override { return Core::CCharString(m_defaultFolder.c_str()); }

    // The preset-file interfaces of the plug-in: false leaves the reason in GetLastError.
    bool LoadFile(const char* path) override { return Load(path ? path : "", m_lastError); }
    bool SaveFile(const char* path) override { return Save(path ? path : "", m_lastError); }
    const std::string& GetLastError() const { return m_lastError; }

    // False (with the reason in error) when the file cannot be read, is no preset of this class,
    // or the component refuses its state.
    bool Load(const std::string& path, std::string& error);
    bool Save(const std::string& path, std::string& error);
    // Load of a file's bytes.
    bool LoadBytes(const std::string& bytes, const std::string& path, std::string& error);
    // Forgets the plug-in (before it is terminated): later loads and saves fail.
    void Detach();

private:
    CorvelExt::VST3Interfaces::CUniqueID m_classId;
    CorvelExt::VST3Interfaces::IComponent* m_component;
    CorvelExt::VST3Interfaces::IEditController* m_controller;
    std::string m_defaultFolder;
    std::string m_lastError;
};

} // namespace Corvel::Audio::VST3Host
