#pragma once

// The skin's handle on one hosted plug-in slot. The plug-in itself lives in the value of a DSP custom
// property; the action follows that property (it never loads a module itself) and keeps the skin's
// objects in step with the plug-in it holds: name, error and loaded flags, bypass, editor window and
// position, mapping slots, MIDI routing and undo tracking. Executing it pops the plug-in menu up.
//
// Threads: everything runs on the application model's thread (the thread of the model's invoker),
// except the hosted plug-in's edit, value and bypass notifications, which may come on any thread.
// Those touch only the edit counters under the edit lock and hand all further work to the model
// thread through RunOnModelThread, whose posted commands are dropped once the action disconnects.
//
// The class is implemented in one source per concern, named in the section comments below.

#include "appengine/actions/CustomActions.h"
#include "appengine/ui/actions/DirectoryMenuBuilder.h"
#include "appengine/ui/actions/ObjectFileActions.h"
#include "audio/pluginhost/AudioPlugin.h"
#include "audio/pluginhost/AudioPluginPropertyValue.h"
#include "audio/pluginhost/SkinPluginEditor.h"
#include "audio/pluginhost/capture/CapturePluginAsImpulseAction.h"
#include "audio/pluginhost/mapping/ParamsMappingTable.h"
#include "audio/pluginhost/windows/AudioPluginIOWindow.h"
#include "audio/pluginhost/windows/PluginEditorWindow.h"
#include "core/events/Command.h"
#include "core/objects/RefCount.h"
#include "core/text/CharString.h"
#include "core/threads/CriticalSection.h"
#include "core/threads/ThreadInvoker.h"
#include "datamodel/objects/Action.h"
#include "datamodel/values/CaptureObjects.h"
#include "gui/dialogs/StringFineEditDialog.h"
#include "gui/menus/Menu.h"
#include "gui/widgets/Widget.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Corvel::Audio::Plugin {
class IAudioPluginDefaultSettings;
class IPluginMenuPresenter;
}

namespace Corvel::Audio::PluginHost {

class CMappedParameter;
class CParamLearner;
class CParameterListener;

// Deletes the mapping helpers, whose classes only the mapping source sees.
struct CMappingObjectDeleter {
    void operator()(CMappedParameter* parameter) const;
    void operator()(CParamLearner* learner) const;
};
using MappedParameterPtr = std::unique_ptr<CMappedParameter, CMappingObjectDeleter>;
using ParamLearnerPtr = std::unique_ptr<CParamLearner, CMappingObjectDeleter>;

// A MIDI input route of the plug-in menu: an input port (-1: every port) and a channel (0: every
// channel, else 1 to 16).
struct MIDIInSpec {
    int port = -1;
    int channel = 0;
};

// The "Select" folder menu that actions whose load and save attributes list the same folders share,
// with its builder (destroyed first, as it refers to the menu).
struct CSharedDirectoryMenu {
    GUI::CMenu menu{"Select"};
    AppEngine::CDirectoryMenuBuilder builder{menu};
};
using DirectoryMenuItem = Core::IRefCountItem<CSharedDirectoryMenu*>;

class CLoadAudioPluginAction : public virtual Core::ICommand, public virtual AppEngine::ICustomAction {
public:
    // Mark of a position parameter that holds no position.
    static constexpr double kNoEditorPosition = 9999999.0;

    // --- Core: attributes, connection, life cycle and name (LoadAudioPluginAction.cpp) ---
public:
    CLoadAudioPluginAction(Core::ILock* appLock, Core::ICommand* stateChangedCommand);
    // Does not disconnect: the owner disconnects a connected action before destroying it.
    ~CLoadAudioPluginAction() override;
    CLoadAudioPluginAction(const CLoadAudioPluginAction&) = delete;
    CLoadAudioPluginAction& operator=(const CLoadAudioPluginAction&) = delete;

    // Stores the attributes; with "load_save_object_id", builds the load and save sub-actions and
    // takes a reference on the shared folder menu. factoryLog: the factory's log, for the sub-actions.
    void Configure(const Containers::IConstNamedAttributes& attributes, Core::IMessageLog* factoryLog);

    // Where the folders the user picks plug-ins from are remembered for later sessions (not owned;
    // may be null).
    void SetUserSettings(Plugin::IAudioPluginDefaultSettings* settings) { m_userSettings = settings; }

    Core::IMessageLog* SetMessageLog(Core::IMessageLog* log) override;
    // True when the plug-in property, the sample rate and "alive" were found and the sub-actions
    // connected. Disconnects first.
    bool Connect(AppEngine::IAppModelConnect& model) override;
    void Disconnect() override;

    void UpdatePluginName();
    void CenterEditor();
    // Adds item to menu, in submenus of at most pageSize items when pageSize > 0 (currentPage is the
    // submenu being filled, null to start a new one). owned is passed on to IMenu::AddActionItem.
    static void AddItemWithOverflow(GUI::IMenu& menu, DataModel::Objects::IConstAction& item, bool owned,
                                    GUI::CMenu*& currentPage, int pageSize);

    // Runs command on the model thread: at once when already there, else posted without ownership.
    // A posted command that has not run when the action disconnects (or dies) is dropped.
    void RunOnModelThread(Core::ICommand& command);

    // What tests and the other concerns read.
    int GetInputPropertyIndex() const { return m_inputPropertyIndex; }
    bool IsCopyPasteEnabled() const { return m_enableCopyPaste; }
    const Core::CCharString& GetNoPluginString() const { return m_noPluginString; }
    const Core::CCharString& GetSampleRateParamId() const { return m_sampleRateParamId; }
    size_t GetMappingSlotCount() const { return m_mappingParametersIds.size(); }
    const std::vector<Core::CCharString>& GetMIDIInputPorts() const { return m_midiInputPorts; }
    const std::vector<Core::CCharString>& GetMIDIOutputPorts() const { return m_midiOutputPorts; }
    DirectoryMenuItem* GetDirectoryMenu() const { return m_directoryMenu; }
    // The loaded plug-in, or null.
    Plugin::IAudioPlugin* GetLoadedPlugin() const;
    bool IsPluginLoaded() const { return GetLoadedPlugin() != nullptr; }

private:
    class CPostedCommand;
    // Resolves the objects of step 5 to 6 of Connect.
    void ResolveObjects(AppEngine::IAppModelConnect& model);
    void InstallListeners();
    void RemoveListeners();
    void ReleaseDirectoryMenu();

    // --- Loading, locating and load errors (LoadAudioPluginActionLoading.cpp) ---
public:
    // Follows the plug-in the property holds (a reference read aside is loaded first, here on the
    // model's thread: GetLoadedPluginValue).
    void OnPluginChanged();
    void UnloadPlugin();
    // kind: "VST" or "VST3"; bundles: the format's plug-ins are folders (VST3), picked as such.
    void LoadPluginFile(const char* initialFolder, const char* pattern, const char* kind, bool bundles);
    void LoadVSTPlugin();
    void LoadVST3Plugin();
    void LocateVSTPlugin();
    void LocateVST3Plugin();
    void SetEditorShownOrReport(bool show, bool updateParam);
    AudioInitSettings GetAudioInitConfig() const;
    // A value made here gets what the player hands its custom properties (the set-up of the skin's
    // dsp.* objects among them), so that the plug-in it holds is initialised before it is shown:
    // without a set-up, edits in its editor would never reach its processor nor its state.
    void ConnectNewValue(DataModel::Objects::IDynamicPropertyValue& value) const;
    // What follows the file dialog of LoadPluginFile: the file's loader (by extension, else
    // "ANY_file_loader", from the property's descriptor) makes a value that replaces the property's
    // when it differs. True when it did, or when the loader waits for the user's choice of a
    // plug-in of the module (nothing waits for that: the value replaces the property's when it comes).
    bool LoadChosenFile(const char* path);
    // The plug-in a file dialog's answer names: a path inside a ".vst3" bundle names the bundle.
    static std::string GetPickedModulePath(const std::string& picked);
    // The load error box of a plug-in that is chosen but not loaded.
    static std::string MakeLoadErrorCaption(const IAudioPluginPropertyValue& value);
    static std::string MakeLoadErrorReport(const IAudioPluginPropertyValue& value);

private:
    // Asks for a module until relocate accepts one (then relocated is written to the property) or
    // the user cancels; each refusal is reported. Returns at once: each answer comes from the queue.
    void RelocateWithDialog(const std::string& displayName, const std::string& folder, const char* kind,
                            const char* pattern, bool bundles, std::function<bool(const std::string&)> relocate,
                            std::shared_ptr<const DataModel::Objects::IDynamicPropertyValue> relocated);
    // The value of the read-only plug-in property as a hosted plug-in value (loaded when it waited
    // to be), or null.
    const IAudioPluginPropertyValue* GetPluginPropertyValue() const;
    // The folder of a module the user picked in a dialog: accepted for stored references from now
    // on and remembered in the user's settings.
    void RememberPickedFolder(const std::string& modulePath);
    void AddPluginListeners();
    void RemovePluginListeners();

    // --- Editor window, bypass and edit tracking (LoadAudioPluginActionEditor.cpp) ---
public:
    bool IsEditorShown() const;
    bool HasEditorPosition() const;
    void SetEditorShown(bool show, bool updateParam);
    void OpenEditorWindow();
    void RestoreEditorPosition();
    Plugin::IPluginEditor* GetGenericEditor(Plugin::IAudioPlugin& plugin);

private:
    void OnTrackUndoChanged();
    void OnAliveChanged();
    void OnBypassChanged();
    void OnPluginBypassChanged();
    void ReadPluginBypass();
    void OnShowEditorChanged();
    void OnEditorPositionChanged();
    void OnEditBegun();
    void OnParameterValueChanged();
    void OnEditEnded();
    void RunStateCommand();
    void ReportStateChange();
    void OnTopWindowChanged();
    void OnWidgetCreated();
    void OnWidgetDestroyed();
    void OnEditorWindowClosed();
    void OnEditorWindowMoved();

    // --- Mapped parameters and learning (LoadAudioPluginActionMapping.cpp) ---
public:
    // Maps (or with -1 unmaps all) one parameter of this plug-in in table.
    bool MapParameter(CParamsMappingTable& table, int paramIndex);
    bool MapParameterInTable(int paramIndex);
    void RebuildMappedParameters();
    void ResetMappingSlots();
    void StartLearning();
    void StopLearning();
    void ToggleLearnMode();
    bool IsLearnMode() const { return m_learnMode; }

private:
    // The parameters of the plug-in that the property holds, when it is also the one this action
    // holds (or the action holds none); null otherwise. Listeners are made only over a plug-in that
    // outlives them until the slots are reset.
    Plugin::IPluginParams* GetMappableParams() const;
    // A learner's learn step, on the model thread: maps the parameter under the application lock
    // and reports a failure in the message string. True when it is mapped.
    bool LearnParameter(int paramIndex);

    Core::TArgReturnCommand<CLoadAudioPluginAction, bool, int> m_learnCommand{this, &CLoadAudioPluginAction::LearnParameter};

    // --- MIDI routing (LoadAudioPluginActionMIDI.cpp) ---
public:
    void ConnectMIDIInput(MIDIInSpec spec);
    void DisconnectMIDIInput(MIDIInSpec spec);
    void ConnectMIDIOutput(int outputPort);
    void DisconnectMIDIOutput(int outputPort);

private:
    // --- Clipboard and parameter map (LoadAudioPluginActionClipboard.cpp) ---
public:
    void CopyPlugin();
    void CutPlugin();
    void PastePlugin();
    void PastePluginWithMap();
    void RemovePlugin();
    bool CanPasteParamsMap() const;

private:
    // --- Presets from skins (LoadAudioPluginActionPresets.cpp) ---
public:
    void OpenPresetFile();
    void SavePresetFileAs();

private:
    // What a preset file dialog answers with: use runs on the chosen file for the plug-in hosted
    // then, under the application lock, unless the dialog was cancelled or this action has gone.
    std::function<void(const std::string&)> OnPresetFileChosen(void (*use)(Plugin::IAudioPlugin& plugin, const char* path));
    // --- Plug-in menu (LoadAudioPluginActionMenu.cpp) ---
public:
    // Pops the plug-in menu up and returns at once; the chosen item runs when the menu closes.
    void Execute() override;
    void ToggleEditor();
    void ToggleBypass();
    void ToggleTrackUndo();
    void EditCustomName();
    void EditAudioIO();
    void MapAllParams();
    void ToggleParamAssignment(int paramIndex);
    // The audio I/O window that EditAudioIO showed, while it is up (null otherwise).
    CAudioPluginIOWindow* GetAudioIOWindow() const { return m_ioEdit ? m_ioEdit->window.get() : nullptr; }
    void OnPluginFileChosen();
    // Where the menu pops up (not owned); null: the framework's popup menu over the widget.
    void SetMenuPresenter(Plugin::IPluginMenuPresenter* presenter) { m_menuPresenter = presenter; }

private:
    // One run's menu: its items, built from what the action observes at the start of the run.
    class CPluginMenu;
    // The loaded value of a chosen module (owned) in place of the property's; true when it did.
    bool TakeChosenValue(const std::string& modulePath, DataModel::Objects::IDynamicPropertyValue* loaded);
    // The audio I/O window while it is up: the routing it edits and the value it started from.
    struct SAudioIOEdit {
        DSP::CProcessorIOMap routing;
        const IAudioPluginPropertyValue* value = nullptr;
        std::unique_ptr<CAudioPluginIOWindow> window;
    };
    // The user's answer in the audio I/O window: a confirmed change becomes a new value.
    void EndAudioIOEdit(const SAudioIOEdit* edit, bool confirmed);
    // The value of the plug-in property to set as a new value of its own class: connected as a
    // fresh value and read back from the current one's state, with the routing given.
    std::unique_ptr<IAudioPluginPropertyValue> MakeRoutedCopy(const IAudioPluginPropertyValue& value,
                                                              const DSP::CProcessorIOMap& routing);
    Plugin::IPluginMenuPresenter* m_menuPresenter = nullptr;
    // The menu up, until it closed and its item ran.
    std::shared_ptr<CPluginMenu> m_shownMenu;
    // Expires as this object goes: a file dialog's late answer finds it gone.
    std::shared_ptr<const void> m_aliveToken = std::make_shared<int>(0);

    // --- Data, in declaration order (destroyed in reverse; see the destructor) ---
    using ConstParam = const DataModel::Objects::IConstCaptureParam;
    using Param = DataModel::Objects::ICaptureParam;
    using String = DataModel::Objects::ICaptureString;
    using Property = DataModel::Objects::ICaptureCustomProperty;
    using ConstProperty = const DataModel::Objects::IConstCaptureCustomProperty;
    using Command = Core::TCommand<CLoadAudioPluginAction>;

    // Attributes.
    Core::CCharString m_pluginPropertyId;
    Core::CCharString m_sampleRateParamId;
    Core::CCharString m_maxBlockSizeParamId;
    Core::CCharString m_pluginNameStringId;
    Core::CCharString m_pluginCustomNameStringId;
    Core::CCharString m_pluginErrorParamId;
    Core::CCharString m_pluginBypassParamId;
    Core::CCharString m_pluginLoadedParamId;
    Core::CCharString m_pluginShowEditorParamId;
    Core::CCharString m_pluginEditorHPositionParamId;
    Core::CCharString m_pluginEditorVPositionParamId;
    Core::CCharString m_trackPluginUndoParamId;
    Core::CCharString m_alwaysOnTopParamId;
    Core::CCharString m_vstPathStringId;
    Core::CCharString m_paramMappingPropertyId;
    Core::CCharString m_midiRoutingPropertyId;
    Core::CCharString m_messageStringId;
    Core::CCharString m_noPluginString;
    std::vector<Core::CCharString> m_mappingParametersIds;
    std::vector<Core::CCharString> m_mappingParametersNamesStringsIds;
    std::vector<Core::CCharString> m_mappingEnabledParamIds;
    Core::CCharString m_genericEditorSkinPath;
    Core::CCharString m_displayPrefix;
    std::vector<Core::CCharString> m_midiInputPorts;
    std::vector<Core::CCharString> m_midiOutputPorts;
    bool m_enableCopyPaste = true;

    // Load and save support ("load_save_object_id").
    std::unique_ptr<AppEngine::ICustomAction> m_saveDialogAction;
    std::unique_ptr<AppEngine::GUIActions::CLoadObjectAction> m_loadObjectAction;
    DirectoryMenuItem* m_directoryMenu = nullptr;
    Core::CCharString m_directoryMenuKey;

    CCapturePluginAsImpulseAction m_impulseCaptureAction;

    // Event commands.
    Command m_pluginChangedCommand{this, &CLoadAudioPluginAction::OnPluginChanged};
    Command m_mappingChangedCommand{this, &CLoadAudioPluginAction::RebuildMappedParameters};
    Command m_nameChangedCommand{this, &CLoadAudioPluginAction::UpdatePluginName};
    Command m_trackUndoChangedCommand{this, &CLoadAudioPluginAction::OnTrackUndoChanged};
    Command m_aliveChangedCommand{this, &CLoadAudioPluginAction::OnAliveChanged};
    Command m_bypassChangedCommand{this, &CLoadAudioPluginAction::OnBypassChanged};
    Command m_pluginBypassChangedCommand{this, &CLoadAudioPluginAction::OnPluginBypassChanged};
    Command m_readPluginBypassCommand{this, &CLoadAudioPluginAction::ReadPluginBypass};
    Command m_showEditorChangedCommand{this, &CLoadAudioPluginAction::OnShowEditorChanged};
    Command m_editorPositionChangedCommand{this, &CLoadAudioPluginAction::OnEditorPositionChanged};
    Command m_editBegunCommand{this, &CLoadAudioPluginAction::OnEditBegun};
    Command m_parameterValueChangedCommand{this, &CLoadAudioPluginAction::OnParameterValueChanged};
    Command m_editEndedCommand{this, &CLoadAudioPluginAction::OnEditEnded};
    Command m_runStateCommand{this, &CLoadAudioPluginAction::RunStateCommand};
    Command m_reportStateChangeCommand{this, &CLoadAudioPluginAction::ReportStateChange};
    Command m_topWindowChangedCommand{this, &CLoadAudioPluginAction::OnTopWindowChanged};
    Command m_widgetCreatedCommand{this, &CLoadAudioPluginAction::OnWidgetCreated};
    Command m_widgetDestroyedCommand{this, &CLoadAudioPluginAction::OnWidgetDestroyed};
    Command m_filePickedCommand{this, &CLoadAudioPluginAction::OnPluginFileChosen};

    Core::IMessageLog* m_messageLog = nullptr;
    System::IThreadInvoker* m_threadInvoker = nullptr;

    // Resolved model objects (not owned; null until Connect and after Disconnect).
    Property* m_pluginProperty = nullptr;
    ConstProperty* m_constPluginProperty = nullptr;
    ConstParam* m_sampleRate = nullptr;
    ConstParam* m_maxBlockSize = nullptr;
    ConstParam* m_connectedInputsCount = nullptr;
    ConstParam* m_connectedOutputsCount = nullptr;
    ConstParam* m_inputBussesCount = nullptr;
    ConstParam* m_outputBussesCount = nullptr;
    String* m_pluginName = nullptr;
    String* m_pluginCustomName = nullptr;
    Param* m_pluginError = nullptr;
    Param* m_pluginLoaded = nullptr;
    Param* m_pluginBypass = nullptr;
    Param* m_showEditor = nullptr;
    Param* m_editorHPosition = nullptr;
    Param* m_editorVPosition = nullptr;
    Param* m_trackPluginUndo = nullptr;
    ConstParam* m_alwaysOnTop = nullptr;
    String* m_vstPath = nullptr;
    ConstParam* m_alive = nullptr;
    Property* m_paramMappingProperty = nullptr;
    Property* m_midiRoutingProperty = nullptr;

    std::vector<Param*> m_slotControls;
    std::vector<Param*> m_slotEnabledParams;
    std::vector<String*> m_slotNames;
    String* m_messageString = nullptr;

    std::vector<MappedParameterPtr> m_mappedParameters;
    std::vector<ParamLearnerPtr> m_learners;

    DataModel::Objects::CCaptureString m_pickedFilePath;

    std::unique_ptr<CPluginEditorWindow> m_editorWindow;
    Command m_editorWindowClosedCommand{this, &CLoadAudioPluginAction::OnEditorWindowClosed};
    Command m_editorWindowMovedCommand{this, &CLoadAudioPluginAction::OnEditorWindowMoved};

    Core::IRefCountItem<Plugin::IAudioPlugin*>* m_pluginHolder = nullptr;
    std::unique_ptr<Plugin::CSkinPluginEditor> m_genericEditor;
    GUI::IWidget* m_widget = nullptr;
    Core::ILock* m_appLock = nullptr;
    Core::ICommand* m_stateChangedCommand = nullptr;
    int m_editNesting = 0;
    bool m_stateChangedDuringEdit = false;
    Runtime::INamedObjectsFactory* m_globalFactory = nullptr;
    Plugin::IAudioPluginDefaultSettings* m_userSettings = nullptr;
    std::atomic<bool> m_trackUndo{true};
    System::CCriticalSection m_editLock;
    bool m_followShowEditor = true;
    int m_inputPropertyIndex = -1;
    bool m_learnMode = false;
    std::unique_ptr<DataModel::GUIWidgets::CGUISysStringFineEditDialog> m_nameEditDialog;
    GUI::C2DPoint m_nameEditDialogPosition{0, 0};
    std::unique_ptr<SAudioIOEdit> m_ioEdit;
    Core::CCharString m_lastPresetPath;
    Core::ICommand* m_bypassPollTimer = nullptr;

    // Commands posted through RunOnModelThread hold this; Disconnect and the destructor clear it.
    std::shared_ptr<CLoadAudioPluginAction*> m_postTarget;
    // Answers of windows that outlive a call (posted to the thread's queue) hold this; it goes
    // first, before the windows.
    std::shared_ptr<CLoadAudioPluginAction*> m_self = std::make_shared<CLoadAudioPluginAction*>(this);
};

} // namespace Corvel::Audio::PluginHost
