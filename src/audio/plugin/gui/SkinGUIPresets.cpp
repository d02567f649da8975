// Preset files from the GUI: loading, saving, reverting and stepping through presets, the current
// preset's name and paths as skins see them, and whether the preset was modified since it was
// loaded.

#include "audio/plugin/gui/AudioPluginSkinGUI.h"

#include "audio/plugin/settings/DefaultSettingsPaths.h"
#include "audio/plugin/presets/PresetsManager.h"
#include "serialization/UndoHistory.h"

#include <filesystem>

namespace Corvel::Audio::Plugin {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPresetFilter = "Presets Files (*.preset)";

// The path below folder, or empty when it is not below it.
std::string PresetBelow(const std::string& path, const char* folder)
{
    // A plain text comparison: with the folder "/p/User/" the path "/p/User/Bass/A.preset" gives
    // "Bass/A.preset". With the folder "/p/User" the result keeps its leading slash. A path equal
    // to the folder gives an empty result.
    const std::string base = Core::OrEmpty(folder);
    if (base.empty() || path.size() <= base.size() || path.compare(0, base.size(), base) != 0)
        return {};
    return path.substr(base.size());
}

} // namespace

// Runs the operation at once, between BeginCapture and EndCapture. With notifyModel,
// m_settingsChange executes inside the same capture, after the values are in place.
void CAudioPluginSkinGUI::RunAsPresetGesture(bool notifyModel, const std::function<void()>& operation)
{
    // One gesture, so that the host and the history see one change; the values the load sets are
    // no modification of the preset.
    m_applyingPreset = true;
    Core::ICapture& capture = m_skinWidget.GetCapture();
    capture.BeginCapture();
    operation();
    if (notifyModel)
        m_settingsChange.Execute();
    // The capture ends while m_applyingPreset is still set, so that a change reported by its end
    // is not taken for an edit by the user.
    capture.EndCapture();
    m_applyingPreset = false;
}

bool CAudioPluginSkinGUI::LoadPresetFile(const char* path, const char* context)
{
    IPresetsManager* presets = m_connections.GetPresetsManager();
    if (!presets || !path || !*path)
        return false;
    SetChangedSincePresetLoaded(false);
    bool loaded = false;
    // The operation has finished when RunAsPresetGesture returns, so the local can be captured by
    // reference and returned.
    RunAsPresetGesture(true, [&] { loaded = presets->LoadPresetFile(path, context); });
    return loaded;
}

void CAudioPluginSkinGUI::LoadPreset()
{
    if (!m_connections.GetPresetsManager() || !m_dialogs)
        return;
    // The writable path is empty for a factory preset; the dialog then starts in the user presets
    // folder with a placeholder name.
    std::string proposal = m_writablePresetPath;
    if (proposal.empty())
        if (const IAudioPluginDataPath* paths = m_connections.GetDataPath())
            proposal = (fs::path(Core::OrEmpty(paths->GetUserPresetsFolder())) / "Preset File").string();
    m_dialogs->ChooseFile("Load Preset", kPresetFilter, "*.preset", proposal.c_str(), false,
                          WhileAlive(std::function<void(const std::string&)>([this](const std::string& chosen) {
                              // An empty choice means the user cancelled, which is no error.
                              if (!chosen.empty() && !LoadPresetFile(chosen.c_str(), nullptr))
                                  ReportError("Load Preset Error", "Could not load preset file. Invalid preset file.");
                          })));
}

void CAudioPluginSkinGUI::RevertCurrentPreset()
{
    IPresetsManager* presets = m_connections.GetPresetsManager();
    if (!presets || m_currentPresetAbsolutePath.empty())
        return;
    SetChangedSincePresetLoaded(false);
    bool loaded = false;
    // The copy keeps the path valid during the load, even if RefreshCurrentPresetInfo rewrites the
    // member meanwhile.
    const std::string path = m_currentPresetAbsolutePath;
    RunAsPresetGesture(false, [&] { loaded = presets->LoadPresetFile(path.c_str(), nullptr); });
    if (!loaded)
        ReportError("Load Preset Error", "Could not load preset file.");
}

void CAudioPluginSkinGUI::SaveCurrentPreset()
{
    IPresetsManager* presets = m_connections.GetPresetsManager();
    // RefreshCurrentPresetInfo leaves the writable path empty for a preset below the factory
    // folder, so such a preset is not saved over here.
    if (!presets || m_writablePresetPath.empty())
        return;
    SetChangedSincePresetLoaded(false);
    if (!presets->SavePresetFile(m_writablePresetPath.c_str(), nullptr))
        ReportError("Save Preset Error", "Could not save preset file.");
}

void CAudioPluginSkinGUI::SavePreset()
{
    IPresetsManager* presets = m_connections.GetPresetsManager();
    if (!presets || !m_dialogs)
        return;
    std::string proposal = m_writablePresetPath;
    if (proposal.empty())
        if (const IAudioPluginDataPath* paths = m_connections.GetDataPath())
            proposal = (fs::path(Core::OrEmpty(paths->GetUserPresetsFolder())) / m_currentPresetName).string();
    m_dialogs->ChooseFile("Save Preset As", kPresetFilter, "*.preset", proposal.c_str(), true,
                          WhileAlive(std::function<void(const std::string&)>([this](const std::string& answer) {
                              // Asked for again when the answer arrives, instead of keeping the
                              // pointer checked before the dialog opened.
                              IPresetsManager* manager = m_connections.GetPresetsManager();
                              if (answer.empty() || !manager)
                                  return;
                              std::string chosen = answer;
                              // The suffix is appended, not exchanged: "Lead" becomes
                              // "Lead.preset" and "Lead.v2" becomes "Lead.v2.preset". The
                              // comparison is case-sensitive, so "Lead.PRESET" becomes
                              // "Lead.PRESET.preset".
                              if (fs::path(chosen).extension() != ".preset")
                                  chosen += ".preset";
                              SetChangedSincePresetLoaded(false);
                              if (!manager->SavePresetFile(chosen.c_str(), nullptr))
                                  ReportError("Save Preset Error", "Could not save preset file.");
                              PostUndoStep();
                          })));
}

void CAudioPluginSkinGUI::SaveAsDefaultPreset()
{
    IPresetsManager* presets = m_connections.GetPresetsManager();
    if (!presets)
        return;
    SetChangedSincePresetLoaded(false);
    presets->SaveDefaultPreset();
    PostUndoStep();
}

// Touches neither the changed flag nor the undo history, unlike SaveAsDefaultPreset.
void CAudioPluginSkinGUI::ClearUserDefault()
{
    if (IPresetsManager* presets = m_connections.GetPresetsManager())
        presets->DeleteDefaultPreset();
}

void CAudioPluginSkinGUI::NextPreset()
{
    if (IPresetsManager* presets = m_connections.GetPresetsManager()) {
        SetChangedSincePresetLoaded(false);
        RunAsPresetGesture(true, [presets] { presets->SelectNextPreset(); });
    }
}

void CAudioPluginSkinGUI::PreviousPreset()
{
    if (IPresetsManager* presets = m_connections.GetPresetsManager()) {
        SetChangedSincePresetLoaded(false);
        RunAsPresetGesture(true, [presets] { presets->SelectPreviousPreset(); });
    }
}

std::string CAudioPluginSkinGUI::GetPresetClipboardTypeName() const
{
    // Copying, the paste check and pasting must agree on this name. An identifier "Abc" gives
    // "Preset_Abc"; without data paths the name is just "Preset_".
    const IAudioPluginDataPath* paths = m_connections.GetDataPath();
    return std::string("Preset_") + (paths ? Core::OrEmpty(paths->GetPluginIdentifier()) : "");
}

void CAudioPluginSkinGUI::CheckPresetInfo()
{
    // The timer's tick costs one atomic read; files are looked at only after the presets manager
    // told of a change.
    const bool stale = m_presetInfoStale.exchange(false);
    if (stale)
        RefreshCurrentPresetInfo();
    // The pacer picks the next interval from whether this tick found a change.
    DataModel::Detail::RepaceTimer(m_skinWidget.GetTimerProvider(), &m_presetCheckCommand,
                                   m_presetCheckPacer.AfterTick(stale, kPresetCheckMs));
}

// Derives from the manager's current path the path that skins show, the path that may be saved
// over and the states of the save and revert commands.
void CAudioPluginSkinGUI::RefreshCurrentPresetInfo()
{
    IPresetsManager* presets = m_connections.GetPresetsManager();
    if (!presets)
        return;
    // Cleared before the manager is read: a change reported during the refresh sets it again for
    // the next tick, whereas clearing it at the end would lose that change.
    m_presetInfoStale = false;
    m_writablePresetPath.clear();
    m_currentPresetAbsolutePath = presets->GetCurrentPresetPath().GetString();
    m_currentPresetPath.clear();
    if (!m_currentPresetAbsolutePath.empty()) {
        // Becomes 0 for a preset below the factory folder, 1 for one below the user folder, and
        // stays -1 for one elsewhere. The loop tries the factory folder first and stops at the
        // first match.
        int root = -1;
        if (const IAudioPluginDataPath* paths = m_connections.GetDataPath()) {
            const char* roots[] = {paths->GetFactoryPresetsFolder(), paths->GetUserPresetsFolder()};
            for (int i = 0; i < 2 && root < 0; ++i) {
                const std::string below = PresetBelow(m_currentPresetAbsolutePath, roots[i]);
                if (!below.empty()) {
                    m_currentPresetPath = below;
                    root = i;
                }
            }
        }
        if (root < 0)
            m_currentPresetPath = m_currentPresetAbsolutePath;
        // A preset outside both folders (-1) can be saved over just like one of the user's; the
        // factory ones (0) cannot.
        if (root != 0)
            m_writablePresetPath = m_currentPresetAbsolutePath;
    }
    // With an error code the file check answers false on failure instead of throwing.
    std::error_code error;
    m_currentPresetFileExists = !m_currentPresetAbsolutePath.empty() && fs::is_regular_file(m_currentPresetAbsolutePath, error);
    m_saveCurrentPreset.SetEnabled(m_connections.GetPluginOptions().guiOption1 && !m_writablePresetPath.empty());
    SetRevertEnabled(!m_currentPresetAbsolutePath.empty() && m_changedSincePresetLoaded && m_currentPresetFileExists);
    const std::string name = presets->GetCurrentPresetName().GetString();
    // Listeners to the name hear of real changes only, while the path notification below goes out
    // after each refresh.
    if (name != m_currentPresetName) {
        m_currentPresetName = name;
        m_currentPresetNameChanged.Notify();
    }
    m_currentPresetPathChanged.Notify();
}

bool CAudioPluginSkinGUI::CanRevert() const { return m_revertEnabled; }

void CAudioPluginSkinGUI::SetRevertEnabled(bool enabled)
{
    if (enabled == m_revertEnabled)
        return;
    m_revertEnabled = enabled;
    m_revertEnabledChanged.Notify();
}

// Points the GUI and the manager at a file without loading it.
void CAudioPluginSkinGUI::SetCurrentPresetAbsolutePath(const char* path)
{
    m_currentPresetAbsolutePath = fs::path(Core::OrEmpty(path)).lexically_normal().string();
    if (IPresetsManager* presets = m_connections.GetPresetsManager())
        presets->SetCurrentPresetPath(m_currentPresetAbsolutePath.c_str());
    // The values in use did not come from this file, so the preset counts as changed, and Revert
    // is enabled to load it.
    m_changedSincePresetLoaded = true;
    SetRevertEnabled(true);
}

void CAudioPluginSkinGUI::SetCurrentPresetPath(const char* path)
{
    const IAudioPluginDataPath* paths = m_connections.GetDataPath();
    if (!paths || !path || !*path)
        return;
    const fs::path relative = fs::path(path).lexically_normal();
    for (const char* root : {paths->GetFactoryPresetsFolder(), paths->GetUserPresetsFolder()}) {
        std::error_code error;
        // A relative path is tried below the factory folder first, so a file there wins over one
        // of the same name in the user folder. An absolute path ignores the root. If neither round
        // finds a file, the current preset stays.
        const fs::path candidate = relative.is_absolute() ? relative : fs::path(Core::OrEmpty(root)) / relative;
        if (fs::is_regular_file(candidate, error)) {
            SetCurrentPresetAbsolutePath(candidate.string().c_str());
            return;
        }
    }
}

void CAudioPluginSkinGUI::OnSkinModelChanged()
{
    Serialization::IHistoryManager* history = m_connections.GetHistoryManager();
    // A change marks the preset as modified only within a capture, and not while the history
    // restores or a preset load runs. Once the flag is set, further changes skip this block.
    // m_modified is notified in either case.
    if (m_skinWidget.GetCapture().IsCapturing() && !(history && history->IsRestoring()) && !m_applyingPreset &&
        !m_changedSincePresetLoaded) {
        SetChangedSincePresetLoaded(true);
        SetRevertEnabled(!m_currentPresetAbsolutePath.empty() && m_currentPresetFileExists);
    }
    m_modified.Notify();
}

// Needs no open capture, unlike OnSkinModelChanged, and does not notify m_modified.
void CAudioPluginSkinGUI::OnWidgetChanged()
{
    if (!m_applyingPreset && !m_changedSincePresetLoaded) {
        SetChangedSincePresetLoaded(true);
        SetRevertEnabled(!m_currentPresetAbsolutePath.empty() && m_currentPresetFileExists);
    }
}

} // namespace Corvel::Audio::Plugin
