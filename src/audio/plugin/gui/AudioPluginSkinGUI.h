#pragma once

// The plug-in's skin GUI: the commands it offers to menus, skins and MIDI triggers as named model
// actions, the values it shows to skins, and the build of a skin into its skin widget with
// everything the skin refers to published first. It is the plug-in's IPluginGUI: an editor opens
// it in a host window; it chooses and loads the skin (falling back to the global, then the
// factory default skin), keeps its part of the plug-in state, and loads and saves preset files.

#include "audio/plugin/PluginGUI.h"
#include "audio/plugin/PluginGUIConnections.h"
#include "audio/plugin/gui/ActionWrappers.h"
#include "audio/plugin/gui/PluginObjectsExposure.h"
#include "audio/plugin/gui/PluginSkinWidget.h"
#include "audio/plugin/gui/SkinFileTree.h"
#include "audio/plugin/midi/InputCCSettings.h"
#include "audio/plugin/model/MIDICCMessageTimerProxy.h"
#include "core/threads/CriticalSection.h"
#include "core/containers/NamedAttributes.h"
#include "core/text/StringFunctions.h"
#include "serialization/XmlDataObject.h"

#include <functional>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace Corvel::AppEngine {
class CGUISkinAboutDialog;
} // namespace Corvel::AppEngine

namespace Corvel::GUI {
class IMenu;
class CPopupMenu;
} // namespace Corvel::GUI

namespace Corvel::Audio::Plugin {

class IMIDISetupMenu;
class CMIDISetupMenus;
class IPluginMenuPresenter;
class CPluginMenuBuilder;
class IPreset;
class CLoadPresetActionFactory;
class CPluginSettingsDialog;

// What asks the user: error messages and the choice of a file. Without one (a run without a
// display) messages are only logged and every choice counts as cancelled, so nothing blocks.
class ISkinGUIDialogs {
public:
    virtual void ShowError(const char* caption, const char* message) = 0;
    // pattern: "*.xml", "*.preset"; proposal may be empty. Returns at once; onChosen runs with the
    // chosen path once the user answered, empty when cancelled.
    virtual void ChooseFile(const char* title, const char* filterName, const char* pattern, const char* proposal, bool save,
                            std::function<void(const std::string& chosen)> onChosen) = 0;
    virtual ~ISkinGUIDialogs() = default;
};

class CAudioPluginSkinGUI : public virtual IPluginGUI {
public:
    using CAsyncAction = DataModel::Objects::TConstAsyncActionWrapper<CAudioPluginSkinGUI>;
    using CAction = DataModel::Objects::TActionWrapper<CAudioPluginSkinGUI>;
    using CHistoryAction = DataModel::Objects::TConstAsyncActionWrapper<Serialization::IHistoryManager>;

    // The skin widget must outlive the GUI.
    explicit CAudioPluginSkinGUI(IPluginSkinWidget& skinWidget);
    // Owns a skin widget of its own; messages go to the log given with SetMessageLog.
    CAudioPluginSkinGUI();
    ~CAudioPluginSkinGUI() override;
    CAudioPluginSkinGUI(const CAudioPluginSkinGUI&) = delete;
    CAudioPluginSkinGUI& operator=(const CAudioPluginSkinGUI&) = delete;

    // Copies the record (null disconnects) and makes what depends on it: the Undo and Redo actions
    // with a history manager, the last-message proxy with a MIDI controller. Takes effect for skins
    // built from then on.
    void SetConnections(const IPluginGUIConnections* connections) override;
    const CGUIConnections& GetConnections() const { return m_connections; }

    // IPluginGUI: the editor's side.
    bool Open(WindowHandle parent) override;
    void Close() override;
    bool SetScaleFactor(double scale) override;
    void Show(bool show) override;
    void SetBounds(const Core::C2DRectangle& bounds) override;
    Core::C2DSize GetSize() const override;
    const char* GetName() const override { return ""; }
    WindowHandle GetWindowHandle() const override;
    Core::IEventProvider& GetSizeChangedEventProvider() override { return m_sizeChanged; }
    Core::IEventProvider& GetModifiedEventProvider() override { return m_modified; }
    double GetWindowOpacity() const override;
    bool GetBackgroundColor(std::uint8_t rgb[3]) const override;
    Core::IEventProvider& GetWindowOpacityChangedEventProvider() override;
    void RefreshSkinValues() override;
    // The errors of its own log; a GUI made over a skin widget that logs elsewhere (the
    // product's) adds those of that log.
    int GetLoggedErrorCount() const override { return m_log.errors.load(std::memory_order_acquire); }
    // Any thread; the skin model is only touched on the GUI thread, in the order of the calls.
    void SuspendSkin() override;
    void ResumeSkin() override;
    // The GUI's part of the plug-in state; any thread.
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;

    // Where load messages go (not owned; null: standard error for errors only).
    void SetMessageLog(Core::IMessageLog* log) { m_log.target = log; }
    // Opened in a window, the GUI asks through its own desktop dialogs unless given others here.
    void SetDialogs(ISkinGUIDialogs* dialogs) { m_dialogs = dialogs; }
    IPluginSkinWidget& GetSkinWidget() { return m_skinWidget; }
    bool IsUsingGlobalSkin() const { return m_useGlobalSkin; }

    // Skin choice. LoadSkin shows the skin file path, falling back as described above; loaded is
    // false when not even the factory default skin loads. When the path fails it asks the user
    // for another file and goes on once answered (no loop waits): onDone runs then. What a host's
    // call starts uses LoadSkinWithoutAsking, which only logs and falls back.
    void LoadSkin(std::function<void(bool loaded)> onDone = nullptr);
    bool LoadSkinWithoutAsking();
    std::string GetGlobalSkinPath() const;
    std::string GetFactoryDefaultSkinPath() const;
    void SelectSkinFile(const char* path);
    // Gives the current preset a skin of its own, shown at the next load.
    void SetPresetSkinFile(const char* path);
    void UseGlobalSkin();
    void SaveAsGlobalSkin();
    void ChooseSkinForPreset();
    // One reload on the GUI thread, however many requests come before it runs.
    void RequestSkinReload();
    // Fills node with the ".xml" files of a folder, named without their extension and with a
    // capital first letter, in name order; with recurse, a sub-folder of two or more skins becomes
    // a sub-folder of node, one of a single skin an item named after the folder. Returns the
    // number of skins found.
    static int ScanSkinFolder(const char* folder, CSkinFolder& node, bool recurse);

    // Presets: a file applied as one gesture that leaves the preset unmodified; false when no
    // presets manager exists or the load failed.
    bool LoadPresetFile(const char* path, const char* context);
    // "Preset_" and the plug-in's identifier.
    std::string GetPresetClipboardTypeName() const;
    // Reads the current preset's name and paths again and sets what depends on them.
    void RefreshCurrentPresetInfo();
    const std::string& GetWritablePresetPath() const { return m_writablePresetPath; }
    bool CanRevert() const;
    Core::IEventProvider& GetRevertEnabledChangedEventProvider() { return m_revertEnabledChanged; }
    // Added to the skin's defines at the next build.
    void SetDefine(const char* name, const char* value);
    void SetSkinFilePath(const char* path) { m_skinFilePath = Core::OrEmpty(path); }
    // A preview of one skin file: path is what the window shows from now on, whatever the state,
    // a preset or a choice of skin says (the skin choice they make is kept for the state all the
    // same), and a skin that fails is not replaced by another. Empty: the skin choice shows again.
    void PinSkinFile(const char* path) { m_pinnedSkinFile = Core::OrEmpty(path); }
    // The skin of an editor that stands for a hosted plug-in: a path other than the current one
    // (compared normalised) is shown instead of the global skin, at once when the window is open.
    void SetSkinFile(const char* path);
    const std::string& GetSkinFilePath() const { return m_skinFilePath; }
    // The skin of the skin file path, shown in the parent window; false when it could not be loaded
    // (the previous skin is then unloaded).
    bool BuildSkin(Platform::WindowHandle parent);
    // The skin widget's state and the skin choice, without the zoom when the stream's context is
    // "Preset".
    virtual bool SerializeSkinState(Serialization::IWriteDataStream& stream) const;
    virtual bool DeSerializeSkinState(const Serialization::IReadDataStream& stream);
    // Set by a hosted plug-in's editor: the DSP parameter objects poll their source.
    void SetDSPExposure(bool alwaysPoll) { m_dspExposure = alwaysPoll; }

    double GetSkinZoomPercent() const override { return m_skinZoom.load() * 100; }
    // Outside 70..200 (or NaN) is refused; a change reloads the skin.
    void SetSkinZoomPercent(double percent) override;
    double GetEffectiveScale() const { return m_skinZoom.load() * m_hostScale; }

    bool IsReady() const { return m_ready; }
    // Shows a control's MIDI menu; null: the GUI's own MIDI menus. Takes effect for skins built
    // from then on.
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

    // Where the menus pop up; null: the framework's popup menu at the mouse position.
    void SetMenuPresenter(IPluginMenuPresenter* presenter);
    // The maker's pages, opened by the desktop's opener; the endings name the page's subject.
    static constexpr const char* kMakerWebsite = "https://www.ostrel-audio.example";

    // The commands behind the actions. The preset commands load and save files through the
    // presets manager; the documents open with the desktop's opener.
    // The menus open at the mouse and return at once; the chosen item runs when the menu closes.
    virtual void OpenMenu();
    virtual void OpenPresetsMenu();
    // The About skin of the data folder in a modal window; without one (or when it fails to show),
    // the About text in a message box. Returns with the window up: no loop waits for it.
    virtual void DisplayAbout();
    // Runs once the About window shows (tests play the user there).
    void SetAboutDialogHook(std::function<void(AppEngine::CGUISkinAboutDialog&)> hook) { m_aboutDialogHook = std::move(hook); }
    // The About window with the data folder's About skin, created hidden over the editor with the
    // defines the skin reads (the product's, the editor's skin's); null without an About skin or
    // when it does not load.
    std::unique_ptr<AppEngine::CGUISkinAboutDialog> MakeAboutDialog();
    // The About box's text and caption when no About skin shows them.
    std::string MakeAboutText() const;
    std::string MakeAboutCaption() const;
    virtual void OpenWebsite();
    virtual void OpenSkinsWebPage();
    virtual void OpenManual();
    virtual void OpenLegalInformation();
    // The command of a preset item of the presets menu; null does nothing.
    void ApplyPreset(IPreset* preset);
    // -1 disabled, 0 all channels, 1 to 16 one channel; a stand-alone application keeps the choice
    // in the global settings, a plug-in instance in its own state.
    void SetProgramChangeChannel(int channel);
    virtual void LoadPreset();
    virtual void SavePreset();
    virtual void SaveCurrentPreset();
    virtual void RevertCurrentPreset();
    virtual void SaveAsDefaultPreset();
    virtual void ClearUserDefault();
    virtual void NextPreset();
    virtual void PreviousPreset();
    virtual void CopyPreset();
    virtual void PastePreset();
    virtual bool CanPastePreset() const;
    virtual void OpenPresetSettings();
    virtual void OpenGlobalSettings();
    virtual void ResetPresetMIDISettings();
    virtual void ShowControlInputSettings();
    virtual void ShowControlOutputSettings();
    // The settings dialog over copies of the current preset's MIDI and skin settings, on a page
    // (0 General, 1 Control Input, 2 Control Output; -1 the page it showed when last closed); Ok
    // applies the copies and records an undo step. Nothing happens without a MIDI controller.
    // The dialog is modal over the editor without a loop of its own: this returns with it up, and
    // the copies are applied when it closes. One settings window is up at a time.
    void ShowPresetSettings(int page);
    // The settings dialog over copies of the global defaults; Ok sets and saves them and reloads
    // the skin when the preset shows the global one.
    void ShowGlobalSettings();
    // Runs once a settings dialog shows (tests play the user there).
    void SetSettingsDialogHook(std::function<void(CPluginSettingsDialog&)> hook) { m_settingsDialogHook = std::move(hook); }
    // Resizes the destination to the source's count, then copies every setting.
    static void CopyMIDICCSettings(CMIDICCSettings& destination, const Containers::IConstVector<IMIDICCSetting>& source);
    // Writes the source's values into the destination over the smaller count; neither is resized.
    static void ApplyMIDICCSettings(const Containers::IConstVector<IMIDICCSetting>& source,
                                    Containers::IVector<IMIDICCSetting>& destination);

protected:
    // The new size reaches the editor once the build is over.
    virtual void DeliverSizeChange();

private:
    void ShowMenu(void (CPluginMenuBuilder::*build)(GUI::IMenu&));
    struct CTempState;
    class CRelayLog : public Core::IMessageLog {
    public:
        void LogMessage(int type, const char* text, int level) override;
        Core::IMessageLog* target = nullptr;
        std::atomic<int> errors{0};
    };
    // Commands of this object posted to the GUI thread, owned by the invoker.
    void Post(void (CAudioPluginSkinGUI::*method)());
    // True when the window exists and the caller runs on another thread than the window's.
    bool MustPostToGUIThread() const;
    void DestroyWindowUnlocked();
    // SetConnections' part under the state lock; true when there are presets to read from.
    bool ConnectUnderStateLock(const IPluginGUIConnections* connections);
    void SuspendSkinNow();
    void ResumeSkinNow();
    void RunPendingReload();
    void OnSkinSizeChanged();
    void OnSkinModelChanged();
    void OnWidgetChanged();
    void OnWindowCreated();
    void OnWindowDestroyed();
    void OnPresetChanged() { m_presetInfoStale = true; }
    void CheckPresetInfo();
    void ReportError(const char* caption, const char* message);
    // Asks for a skin file until one loads or the user cancels; onDone(loaded) once answered.
    void ChooseSkinFile(std::function<void(bool loaded)> onDone);
    // The configured skin; failed names it when it did not load.
    bool LoadConfiguredSkin(std::string& failed);
    // The global, then the factory skin after the one that failed, unless loaded already.
    bool FallBack(bool loaded, const std::string& failed, bool mayAsk);
    // f, unless this GUI went before it runs (an answer of the user comes late).
    template <class... A>
    std::function<void(A...)> WhileAlive(std::function<void(A...)> f) const
    {
        return [self = std::weak_ptr<CAudioPluginSkinGUI*>(m_self), f = std::move(f)](A... a) {
            if (const auto gui = self.lock(); gui && *gui && f)
                f(a...);
        };
    }
    bool BuildSkinLocked();
    // Opens the window on a skin whose load failed; false when there is no window to show.
    // errorView: true when the editor shows why the skin failed rather than what it built.
    bool ShowWhatWasBuilt(bool& errorView);
    void StoreGlobalSkinPath(const std::string& path);
    // Reads every entry but "skin"; true when the shown skin must be loaded again.
    bool ReadSkinSettings(const Serialization::IReadDataStream& stream);
    void ApplyTempState(CTempState* state);
    // The skin's part of the state for when the widget cannot take part: no window serves it and
    // the caller is not its thread (a host saving or restoring a project with the editor closed).
    bool CanReachSkinWidget() const;
    bool WriteKeptSkinState(Serialization::IWriteDataStream& stream) const;
    bool ReadKeptSkinState(const Serialization::IReadDataStream& stream);
    // On the GUI thread: the widget's state becomes the kept one, or takes the kept one when a
    // restore is still to reach it.
    void KeepSkinState();
    void HandPendingSkinStateToWidget();
    std::string MakePortable(const std::string& path) const;
    std::string ResolvePortable(const std::string& stored) const;
    // Inside the factory or user skins folder (links resolved), or picked by the user.
    bool IsAllowedStoredSkin(const std::string& path) const;
    void RememberChosenSkin(const std::string& path);
    void SetRevertEnabled(bool enabled);
    void AddUndoStep();
    void PostUndoStep();
    void RunAsPresetGesture(bool notifyModel, const std::function<void()>& operation);
    void SetActionsEnabledFromOptions();
    // False when there is no About skin or its window could not be shown.
    bool ShowAboutSkin();
    class CSettingsSession;
    // Creates the session's dialog in owner, titled and centred, on the page it showed when last
    // closed (or on page, see ShowPresetSettings), and shows it modal; it is applied when it closes.
    void OpenSettingsSession(std::unique_ptr<CSettingsSession> session, WindowHandle owner, int page);
    void FinishSettingsSession();
    // The About and settings windows go without applying anything (the editor closes).
    void CloseOpenDialogs();

    void OnSettingsChanged();
    void ClearMIDIInputDefault();
    void ClearMIDIOutputDefault();
    void ClearControlSetupActions();
    IMIDISetupMenu* GetMIDISetupMenu();
    // The preset actions and values, while a presets manager is connected.
    void ExposePresetValues(AppEngine::ISkinModelExposure& exposure);
    void ExposeControlSetupActions(AppEngine::ISkinModelExposure& exposure, NamedActions& actions);
    void ExposeZoom(AppEngine::ISkinModelExposure& exposure);
    bool FinishBuild(bool result);

    explicit CAudioPluginSkinGUI(IPluginSkinWidget* skinWidget);

    mutable CRelayLog m_log;
    // What work posted to the GUI thread checks first: null once this object is gone.
    std::shared_ptr<CAudioPluginSkinGUI*> m_self = std::make_shared<CAudioPluginSkinGUI*>(this);
    std::unique_ptr<IPluginSkinWidget> m_ownedSkinWidget; // before the reference to it
    IPluginSkinWidget& m_skinWidget;
    ISkinGUIDialogs* m_dialogs = nullptr;
    std::unique_ptr<ISkinGUIDialogs> m_desktopDialogs;
    bool m_useGlobalSkin = true;
    std::string m_moduleDataFolder;
    WindowHandle m_parent = nullptr;
    // Whether the skin widget's window exists, for other threads (the handle is the GUI thread's).
    std::atomic<bool> m_windowOpen{false};
    bool m_sizePending = false;
    std::atomic<bool> m_reloadPending{false};
    Core::CEventProvider m_modified;
    Core::TCommand<CAudioPluginSkinGUI> m_sizeChangedCommand{this, &CAudioPluginSkinGUI::OnSkinSizeChanged};
    Core::TCommand<CAudioPluginSkinGUI> m_modelChangedCommand{this, &CAudioPluginSkinGUI::OnSkinModelChanged};
    Core::TCommand<CAudioPluginSkinGUI> m_widgetChangedCommand{this, &CAudioPluginSkinGUI::OnWidgetChanged};
    Core::TCommand<CAudioPluginSkinGUI> m_windowCreatedCommand{this, &CAudioPluginSkinGUI::OnWindowCreated};
    Core::TCommand<CAudioPluginSkinGUI> m_windowDestroyedCommand{this, &CAudioPluginSkinGUI::OnWindowDestroyed};
    Core::TCommand<CAudioPluginSkinGUI> m_presetChangedCommand{this, &CAudioPluginSkinGUI::OnPresetChanged};
    Core::TCommand<CAudioPluginSkinGUI> m_presetCheckCommand{this, &CAudioPluginSkinGUI::CheckPresetInfo};
    bool m_sizeListening = false;
    bool m_presetTimerRunning = false;
    static constexpr int kPresetCheckMs = 50;
    DataModel::Detail::CRefreshPacer m_presetCheckPacer;
    // Set from any thread when the presets manager tells of a change; the GUI thread's timer then
    // reads the preset information once, instead of polling files every tick.
    std::atomic<bool> m_presetInfoStale{true};
    std::string m_writablePresetPath;
    bool m_revertEnabled = false;
    bool m_currentPresetFileExists = false;
    Core::CEventProvider m_revertEnabledChanged;
    bool m_applyingPreset = false;
    Core::TCommand<CAudioPluginSkinGUI> m_settingsChange{this, &CAudioPluginSkinGUI::OnSettingsChanged};
    std::string m_skinFilePath;
    std::string m_pinnedSkinFile;
    // Skins the user picked in the file dialog, normalised: a state naming one of them (an undo
    // step, a chunk saved since) loads it wherever it lies.
    std::set<std::string> m_chosenSkins;
    // Written under the state lock (the host's state thread, the GUI), read without it by the GUI
    // thread (the view fitting a size): atomic, so that each read sees one whole value.
    std::atomic<double> m_skinZoom{1.0};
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
    mutable System::CCriticalSection m_stateLock;
    // Under the state lock: the skin's state as last restored or seen as the editor closed, and
    // whether a restore is still to reach the widget. Null until there is one.
    std::unique_ptr<DataModel::Persistence::CModelState> m_keptSkinState;
    bool m_keptSkinStatePending = false;
    // The widget's own thread while it has no window (it was made on this one).
    std::thread::id m_skinWidgetThread = std::this_thread::get_id();
    std::vector<std::unique_ptr<DataModel::Objects::CAction>> m_controlSetupActions;
    std::unique_ptr<CConstMIDICCMessageTimerProxy> m_midiMessage;
    std::unique_ptr<CLoadPresetActionFactory> m_loadPresetFactory; // "LoadPresetFile", with a presets manager
    // The action types other modules registered (SkinActionTypes.h), made while connected.
    std::vector<std::pair<std::string, std::unique_ptr<AppEngine::ICustomActionFactory>>> m_skinActionFactories;
    IMIDISetupMenu* m_midiSetupMenu = nullptr;
    IPluginMenuPresenter* m_menuPresenter = nullptr;
    std::unique_ptr<CMIDISetupMenus> m_ownMIDISetupMenu;
    Core::CEventProvider m_currentPresetNameChanged;
    Core::CEventProvider m_currentPresetPathChanged;
    std::string m_currentPresetName;
    std::string m_currentPresetAbsolutePath;
    std::string m_currentPresetPath;
    bool m_changedSincePresetLoaded = false;
    Core::CEventProvider m_changedSincePresetLoadedChanged;
    Containers::CNamedAttributes m_extraDefines;
    bool m_dspExposure = false;
    // The settings dialogs' remembered pages, "v" and "tab", for the life of the GUI.
    std::unique_ptr<Serialization::CXmlDataObject> m_presetSettingsState;
    std::unique_ptr<Serialization::CXmlDataObject> m_globalSettingsState;
    std::function<void(CPluginSettingsDialog&)> m_settingsDialogHook;
    std::function<void(AppEngine::CGUISkinAboutDialog&)> m_aboutDialogHook;
    // The windows up, modal over the editor.
    std::unique_ptr<AppEngine::CGUISkinAboutDialog> m_aboutDialog;
    std::unique_ptr<CSettingsSession> m_settingsSession;
    // The popup menu up, and the builder whose skin trees its items name.
    std::unique_ptr<CPluginMenuBuilder> m_shownMenuBuilder;
    std::unique_ptr<GUI::CPopupMenu> m_shownMenu;
};

} // namespace Corvel::Audio::Plugin
