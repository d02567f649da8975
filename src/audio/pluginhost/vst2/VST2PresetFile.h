#pragma once

// The preset files of a hosted VST2 plug-in as the skin's preset commands reach them: programs
// (".fxp") and banks (".fxb", the extension written exactly so). A refused file is logged with
// its reason and leaves the plug-in as it was; saves replace the file atomically, and a save that
// cannot be written fails.

#include "audio/pluginhost/AudioPlugin.h"
#include "audio/pluginhost/vst2/VST2PresetFormat.h"
#include "core/diagnostics/MessageLog.h"

#include <string>

namespace Corvel::Audio::VSTHost {

class CVST2PresetFile : public Plugin::IPresetFileLoader, public Plugin::IPresetFileSaver {
public:
    // Neither is owned. Without a log, refusals go to the standard error stream.
    explicit CVST2PresetFile(IVST2PresetPlugin* plugin, Core::IMessageLog* log = nullptr);

    const char* GetFileTypes() const override { return "*.fxp;*.fxb"; }
    // The user's documents folder (made when missing); the folder above it when it cannot be.
    Core::CCharString GetDefaultFolder() const override { return Core::CCharString(m_defaultFolder.c_str()); }

    // False leaves the reason in GetLastError and in the log.
    bool LoadFile(const char* path) override { return Load(path ? path : "", m_lastError); }
    bool SaveFile(const char* path) override { return Save(path ? path : "", m_lastError); }
    const std::string& GetLastError() const { return m_lastError; }

    bool Load(const std::string& path, std::string& error);
    bool Save(const std::string& path, std::string& error);
    // Forgets the plug-in (before it is closed): later loads and saves fail.
    void Detach() { m_plugin = nullptr; }

private:
    bool Fail(const std::string& path, const std::string& reason, std::string& error);

    IVST2PresetPlugin* m_plugin;
    Core::IMessageLog* m_log;
    std::string m_defaultFolder;
    std::string m_lastError;
};

} // namespace Corvel::Audio::VSTHost
