#pragma once

// The plug-in's skin GUI: the commands it offers to menus, skins and MIDI triggers as named model
// actions, the values it shows to skins, and the build of a skin into its skin widget with
// everything the skin refers to published first.

#include "audio/plugin/PluginGUIConnections.h"
#include "audio/plugin/gui/ActionWrappers.h"
#include "audio/plugin/gui/PluginObjectsExposure.h"
#include "audio/plugin/gui/PluginSkinWidget.h"
#include "audio/plugin/model/MIDICCMessageTimerProxy.h"
#include "core/CriticalSection.h"
#include "core/NamedAttributes.h"
#include "core/StringFunctions.h"

#include <memory>
#include <string>
#include <vector>

namespace Corvel::Audio::Plugin {

class IMIDISetupMenu;

class CAudioPluginSkinGUI {
public:
    using CAsyncAction = DataModel::Objects::TConstAsyncActionWrapper<CAudioPluginSkinGUI>;
    using CAction = DataModel::Objects::TActionWrapper<CAudioPluginSkinGUI>;
    using CHistoryAction = DataModel::Objects::TConstAsyncActionWrapper<Serialization::IHistoryManager>;

    // The skin widget must outlive the GUI.
    explicit CAudioPluginSkinGUI(IPluginSkinWidget& skinWidget);
    virtual ~CAudioPluginSkinGUI();
    CAudioPluginSkinGUI(const CAudioPluginSkinGUI&) = delete;
    CAudioPluginSkinGUI& operator=(const CAudioPluginSkinGUI&) = delete;

    // Copies the record (null disconnects) and makes what depends on it: the Undo and Redo actions
    // with a history manager, the last-message proxy with a MIDI controller. Takes effect for skins
    // built from then on.
    void SetConnections(const IPluginGUIConnections* connections);
    const CGUIConnections& GetConnections() const { return m_connections; }
    // Added to the skin's defines at the next build.
    void SetDefine(const char* name, const char* value);
    void SetSkinFilePath(const char* path) { m_skinFilePath = Core::OrEmpty(path); }
    const std::string& GetSkinFilePath() const { return m_skinFilePath; }
    // The skin of the skin file path, shown in the parent window; false when it could not be loaded
    // (the previous skin is then unloaded).
    bool BuildSkin(Platform::WindowHandle parent);
    // Set by a hosted plug-in's editor: the DSP parameter objects poll their source.
    void SetDSPExposure(bool alwaysPoll) { m_dspExposure = alwaysPoll; }

    double GetSkinZoomPercent() const { return m_skinZoom * 100; }
    // Outside 70..200 (or NaN) is refused.
    void SetSkinZoomPercent(double percent);
    double GetEffectiveScale() const { return m_skinZoom * m_hostScale; }
    void SetScaleFactor(double scale);

    Core::IEventProvider& GetSizeChangedEventProvider() { return m_sizeChanged; }
    bool IsReady() const { return m_ready; }
    // Shows a control's MIDI menu; null: the setup actions do nothing.
    void SetMIDISetupMenu(IMIDISetupMenu* menu) { m_midiSetupMenu = menu; }

    // The actions skins and menus trigger.
    CAsyncAction& GetOpenMenuAction() { return m_openMenu; }
    CAsyncAction& GetOpenPresetsMenuAction() { return m_openPresetsMenu; }
    CAsyncAction& GetLoadPresetAction() { return m_loadPreset; }
    CAsyncAction& GetNextPresetAction() { return m_nextPreset; }
    CAsyncAction& GetPreviousPresetAction() { return m_previousPreset; }
    CAsyncAction& GetDisplayAboutAction() { return m_displayAbout; }
    CAsyncAction& GetRevertCurrentPresetAction() { return m_revertCurrentPreset; }
    CAction& GetSaveCurrentPresetAction() { return m_saveCurrentPreset; }
    CAction& GetSavePresetAction() { return m_savePreset; }
    CAction& GetSaveAsDefaultPresetAction() { return m_saveAsDefaultPreset; }
    CAction& GetClearUserDefaultAction() { return m_clearUserDefault; }
    CAction& GetOpenManualAction() { return m_openManual; }
    CAction& GetOpenWebsiteAction() { return m_openWebsite; }
    CAction& GetResetPresetMIDISettingsAction() { return m_resetPresetMIDISettings; }
    CAction& GetLegalInformationAction() { return m_legalInformation; }
    CAction& GetCopyPresetAction() { return m_copyPreset; }
    CAction& GetPastePresetAction() { return m_pastePreset; }
    CAction& GetOpenPresetSettingsAction() { return m_openPresetSettings; }
    CAction& GetOpenGlobalSettingsAction() { return m_openGlobalSettings; }
    CHistoryAction* GetUndoAction() const { return m_undo.get(); }
    CHistoryAction* GetRedoAction() const { return m_redo.get(); }
    std::size_t GetControlSetupActionsCount() const { return m_controlSetupActions.size(); }

    // The current preset as skins see it.
    const char* GetCurrentPresetName() const { return m_currentPresetName.c_str(); }
    const char* GetCurrentPresetAbsolutePath() const { return m_currentPresetAbsolutePath.c_str(); }
    const char* GetCurrentPresetPath() const { return m_currentPresetPath.c_str(); }
    bool IsChangedSincePresetLoaded() const { return m_changedSincePresetLoaded; }
    void SetCurrentPresetName(const char* name);
    void SetChangedSincePresetLoaded(bool changed);
    // A skin's write of the preset path; the preset files behind them come with the presets menu.
    virtual void SetCurrentPresetAbsolutePath(const char* path);
    virtual void SetCurrentPresetPath(const char* path);

    // The commands behind the actions. The menus, dialogs and preset files they open come with
    // the editor; here they do nothing.
    virtual void OpenMenu() {}
    virtual void OpenPresetsMenu() {}
    virtual void DisplayAbout() {}
    virtual void OpenWebsite() {}
    virtual void OpenManual() {}
    virtual void OpenLegalInformation() {}
    virtual void LoadPreset() {}
    virtual void SavePreset() {}
    virtual void SaveCurrentPreset() {}
    virtual void RevertCurrentPreset() {}
    virtual void SaveAsDefaultPreset() {}
    virtual void ClearUserDefault() {}
    virtual void NextPreset() {}
    virtual void PreviousPreset() {}
    virtual void CopyPreset() {}
    virtual void PastePreset() {}
    virtual bool CanPastePreset() const { return false; }
    virtual void OpenPresetSettings() {}
    virtual void OpenGlobalSettings() {}
    virtual void ResetPresetMIDISettings() {}
    virtual void ShowControlInputSettings() {}
    virtual void ShowControlOutputSettings() {}

protected:
    // The new size reaches the editor once the build is over.
    virtual void DeliverSizeChange() { m_sizeChanged.Notify(); }

private:
    void OnSettingsChanged();
    void ClearMIDIInputDefault();
    void ClearMIDIOutputDefault();
    void ClearControlSetupActions();
    // The preset actions and values, while a presets manager is connected.
    void ExposePresetValues(AppEngine::ISkinModelExposure& exposure);
    void ExposeControlSetupActions(AppEngine::ISkinModelExposure& exposure, NamedActions& actions);
    void ExposeZoom(AppEngine::ISkinModelExposure& exposure);
    bool FinishBuild(bool result);

    IPluginSkinWidget& m_skinWidget;
    Core::TCommand<CAudioPluginSkinGUI> m_settingsChange{this, &CAudioPluginSkinGUI::OnSettingsChanged};
    std::string m_skinFilePath;
    double m_skinZoom = 1.0;
    double m_hostScale = 1.0;
    Core::CEventProvider m_sizeChanged;
    bool m_ready = true;
    CGUIConnections m_connections;
    CAsyncAction m_openMenu;
    CAsyncAction m_openPresetsMenu;
    CAsyncAction m_loadPreset;
    CAsyncAction m_nextPreset;
    CAsyncAction m_previousPreset;
    CAsyncAction m_displayAbout;
    CAsyncAction m_revertCurrentPreset;
    CAction m_saveCurrentPreset;
    CAction m_savePreset;
    CAction m_saveAsDefaultPreset;
    CAction m_clearUserDefault;
    CAction m_openManual;
    CAction m_openWebsite;
    CAction m_resetPresetMIDISettings;
    CAction m_legalInformation;
    CAction m_copyPreset;
    CAction m_pastePreset;
    CAction m_openPresetSettings;
    CAction m_openGlobalSettings;
    Core::TCommand<CAudioPluginSkinGUI> m_showControlInputSettings{this, &CAudioPluginSkinGUI::ShowControlInputSettings};
    Core::TCommand<CAudioPluginSkinGUI> m_showControlOutputSettings{this, &CAudioPluginSkinGUI::ShowControlOutputSettings};
    Core::TCommand<CAudioPluginSkinGUI> m_clearMIDIInputDefault{this, &CAudioPluginSkinGUI::ClearMIDIInputDefault};
    Core::TCommand<CAudioPluginSkinGUI> m_clearMIDIOutputDefault{this, &CAudioPluginSkinGUI::ClearMIDIOutputDefault};
    std::unique_ptr<CHistoryAction> m_undo;
    std::unique_ptr<CHistoryAction> m_redo;
    System::CCriticalSection m_stateLock;
    std::vector<std::unique_ptr<DataModel::Objects::CAction>> m_controlSetupActions;
    std::unique_ptr<CConstMIDICCMessageTimerProxy> m_midiMessage;
    IMIDISetupMenu* m_midiSetupMenu = nullptr;
    Core::CEventProvider m_currentPresetNameChanged;
    Core::CEventProvider m_currentPresetPathChanged;
    std::string m_currentPresetName;
    std::string m_currentPresetAbsolutePath;
    std::string m_currentPresetPath;
    bool m_changedSincePresetLoaded = false;
    Core::CEventProvider m_changedSincePresetLoadedChanged;
    Containers::CNamedAttributes m_extraDefines;
    bool m_dspExposure = false;
};

} // namespace Corvel::Audio::Plugin
