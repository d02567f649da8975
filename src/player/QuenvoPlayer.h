#pragma once

// The filter of the player edition: the scripting filter built from the package description
// instead of user settings. It always runs the script packaged beside the module, and reads its
// package again before every script load.

#include "player/Package.h"
#include "player/QuenvoFilter.h"

#include <cstdint>
#include <string>

namespace PluginsFilters {

inline constexpr const char* kCorruptedPluginError = "Error: failed to initialize script - plug-in is corrupted";

class CQuenvoPlayer : public CQuenvoFilter {
public:
    explicit CQuenvoPlayer(const CTavPlayerProject& project);
    CQuenvoPlayer(const CQuenvoPlayer& other);
    ~CQuenvoPlayer() override;
    CQuenvoPlayer& operator=(const CQuenvoPlayer&) = delete;

    Corvel::Audio::DSP::IFilter* Clone() const override;
    // The same object for every player.
    const Corvel::Audio::DSP::IConstFilterProductInfo& GetProductInfo() const override;
    // Runs on the command thread: reloads the package, then loads the script.
    void LoadScript() override;

    using CQuenvoFilter::GetScriptFilePath;
    // The packaged script this player runs.
    const std::string& GetScriptFilePath() const { return m_scriptFilePath; }
    const CTavPlayerProject& GetProject() const { return m_project; }

    // The counts the filter was built with, for the skin defines.
    std::int32_t GetScriptParamsCount() const;
    std::int32_t GetScriptOutParamsCount() const;
    std::int32_t GetScriptStringsCount() const;
    std::int32_t GetScriptOutStringsCount() const;

protected:
    // The packaged script, whatever "Script File" says.
    std::string GetScriptFileToLoad() const override;

private:
    std::string m_scriptFilePath;
    CTavPlayerProject m_project;
};

// The scripting filter's set-up from a package description.
CQuenvoFilter::FilterSetup MakePlayerFilterSetup(const CTavPlayerProject& project);

} // namespace PluginsFilters
