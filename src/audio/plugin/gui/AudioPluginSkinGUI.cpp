/*
 * Connects a skin, the plug-in's objects and the host's preset and MIDI services. SetConnections
 * drops whatever refers to the old connections and makes actions, factories and timers for the new
 * ones; BuildSkin then parses the skin, offers the objects it asks for, loads it and opens the
 * window. m_stateLock guards connections, zoom and loading, and must be free again before the
 * presets' lock is taken. The skin holds plain pointers to actions and values kept here, so it is
 * unloaded before any of them is deleted. Setters announce changes through event providers, which
 * the skin's values listen to.
 */
#include "audio/plugin/gui/AudioPluginSkinGUI.h"

#include "audio/plugin/gui/SkinActionTypes.h"
#include "audio/plugin/gui/SkinGUISettingsSession.h"
#include "appengine/ui/widget/GUISkinAboutDialog.h"

#include "audio/plugin/settings/DefaultSettings.h"
#include "audio/plugin/settings/DefaultSettingsPaths.h"
#include "audio/plugin/presets/PresetsManager.h"
#include "audio/plugin/SkinDefines.h"
#include "audio/plugin/gui/GUIPluginSkinWidget.h"
#include "audio/plugin/gui/LoadPresetAction.h"
#include "audio/plugin/gui/MIDIControlSetupCommands.h"
#include "audio/plugin/gui/menus/MIDISetupMenus.h"
#include "audio/plugin/gui/menus/PluginMenus.h"
#include "core/files/Module.h"
#include "datamodel/descriptors/ParamInfo.h"
#include "datamodel/descriptors/ValueInfos.h"
#include "datamodel/descriptors/ValueToText.h"
#include "datamodel/values/ValueWrappers.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

namespace Corvel::Audio::Plugin {

using AppEngine::ISkinModelExposure;
using DataModel::Objects::CParamInfo;
using DataModel::Objects::CStringInfo;
using DataModel::Objects::IConstParamInfo;
using DataModel::Objects::IConstStringInfo;
using Gui = CAudioPluginSkinGUI;

namespace {

// Both the limit SetSkinZoomPercent enforces and the range ExposeZoom declares to the skin, so
// that a control bound to the zoom can't offer a value that is refused.
constexpr double kMinZoomPercent = 70;
constexpr double kMaxZoomPercent = 200;

void ForEachDefine(const Containers::IConstNamedAttributes& defines, IPluginSkinWidget& target)
{
    // The iterator is handed over by the call and freed here; without one there is nothing to
    // copy.
    std::unique_ptr<Containers::IConstValueIterator<const char*>> names{defines.CreateNamesIterator()};
    if (!names)
        return;
    for (names->First(); !names->IsDone(); names->Next())
        target.SetDefine(names->GetValue(), defines.GetAttribute(names->GetValue()));
}

// The status the filter publishes as dsp.private_output0 while its script is stopped by an error.
constexpr double kStatusError = 2;
// How the status (dsp.output_string0) of a failed load begins, before the script's first error.
constexpr std::string_view kFailedLoadStatus = "Error: failed to initialize script";

// Why the DSP has none of a script's objects: its script failed to load, the status says, and
// names the first error; empty when it did not fail.
std::string DSPLoadFailure(const IPluginGUIConnections& connections)
{
    const IPrivateOutputParams* privateOutputs = connections.GetPrivateOutputParams();
    const COutputStringFactories* strings = connections.GetOutputStrings();
    const DataModel::Objects::ICaptureParam* status = privateOutputs ? privateOutputs->GetItem(0) : nullptr;
    const auto* statusText = strings ? strings->GetItem(0) : nullptr;
    // A missing output list, status, or text source counts as "did not fail", so callers may ask
    // with incomplete connections.
    if (!status || status->GetValue() != kStatusError || !statusText)
        return {};
    // CreateValue returns a new character array that this function has to free; null is read as
    // empty text.
    const std::unique_ptr<char[]> text(statusText->CreateValue());
    std::string_view detail = text ? text.get() : "";
    if (detail.substr(0, kFailedLoadStatus.size()) == kFailedLoadStatus)
        detail.remove_prefix(kFailedLoadStatus.size());
    else if (detail.substr(0, 7) == "Error: ")
        detail.remove_prefix(7);
    if (detail.substr(0, 2) == ": ")
        detail.remove_prefix(2);
    // With no detail left the sentence ends without a colon; it is never empty here, which is what
    // tells the caller of a failure.
    return "the DSP script failed to load" + (detail.empty() ? std::string() : ": " + std::string(detail));
}

} // namespace

CAudioPluginSkinGUI::CAudioPluginSkinGUI(IPluginSkinWidget& skinWidget) : CAudioPluginSkinGUI(&skinWidget) {}

CAudioPluginSkinGUI::CAudioPluginSkinGUI() : CAudioPluginSkinGUI(nullptr) {}

// Works on the caller's widget or, if given null, on one it makes and owns. Members are
// initialized in the order the class declares them, not in the order of this list, so the log, the
// owned widget and m_skinWidget must be declared ahead of the actions that take the invoker and
// capture from the widget. The actions up to m_revertCurrentPreset are posted to the widget's
// thread; those from m_saveCurrentPreset on run at once on the caller's thread.
CAudioPluginSkinGUI::CAudioPluginSkinGUI(IPluginSkinWidget* skinWidget)
    : m_ownedSkinWidget(skinWidget ? nullptr : std::make_unique<CGUIPluginSkinWidget>(m_log)),
      m_skinWidget(skinWidget ? *skinWidget : *m_ownedSkinWidget),
      m_openMenu(m_skinWidget.GetThreadInvoker(), this, &Gui::OpenMenu, nullptr, nullptr, &m_skinWidget.GetCapture()),
      m_openPresetsMenu(m_skinWidget.GetThreadInvoker(), this, &Gui::OpenPresetsMenu, nullptr, nullptr, &m_skinWidget.GetCapture()),
      m_loadPreset(m_skinWidget.GetThreadInvoker(), this, &Gui::LoadPreset, nullptr, nullptr, &m_skinWidget.GetCapture()),
      m_nextPreset(m_skinWidget.GetThreadInvoker(), this, &Gui::NextPreset, nullptr, nullptr, &m_skinWidget.GetCapture()),
      m_previousPreset(m_skinWidget.GetThreadInvoker(), this, &Gui::PreviousPreset, nullptr, nullptr, &m_skinWidget.GetCapture()),
      m_displayAbout(m_skinWidget.GetThreadInvoker(), this, &Gui::DisplayAbout, nullptr, nullptr, &m_skinWidget.GetCapture()),
      m_revertCurrentPreset(m_skinWidget.GetThreadInvoker(), this, &Gui::RevertCurrentPreset, &Gui::CanRevert,
                            &Gui::GetRevertEnabledChangedEventProvider, &m_skinWidget.GetCapture()),
      m_saveCurrentPreset(this, &Gui::SaveCurrentPreset), m_savePreset(this, &Gui::SavePreset),
      m_saveAsDefaultPreset(this, &Gui::SaveAsDefaultPreset), m_clearUserDefault(this, &Gui::ClearUserDefault),
      m_openManual(this, &Gui::OpenManual), m_openWebsite(this, &Gui::OpenWebsite),
      m_resetPresetMIDISettings(this, &Gui::ResetPresetMIDISettings), m_legalInformation(this, &Gui::OpenLegalInformation),
      m_copyPreset(this, &Gui::CopyPreset), m_pastePreset(this, &Gui::PastePreset, &Gui::CanPastePreset),
      m_openPresetSettings(this, &Gui::OpenPresetSettings), m_openGlobalSettings(this, &Gui::OpenGlobalSettings)
{
    // The texts belong to the actions themselves, so whatever shows an action's name finds the
    // same one. m_openMenu gets none.
    const std::pair<DataModel::Objects::CActionInfo*, const char*> names[] = {
        {&m_openPresetsMenu.GetActionInfo(), "Presets"},
        {&m_loadPreset.GetActionInfo(), "Load..."},
        {&m_saveCurrentPreset.GetActionInfo(), "Save"},
        {&m_revertCurrentPreset.GetActionInfo(), "Revert"},
        {&m_savePreset.GetActionInfo(), "Save As..."},
        {&m_copyPreset.GetActionInfo(), "Copy"},
        {&m_pastePreset.GetActionInfo(), "Paste"},
        {&m_saveAsDefaultPreset.GetActionInfo(), "Save As User Default"},
        {&m_clearUserDefault.GetActionInfo(), "Clear User Default"},
        {&m_nextPreset.GetActionInfo(), "Next Preset"},
        {&m_previousPreset.GetActionInfo(), "Previous Preset"},
        {&m_openPresetSettings.GetActionInfo(), "Preset Settings..."},
        {&m_openGlobalSettings.GetActionInfo(), "Global Settings..."},
        {&m_openManual.GetActionInfo(), "User Manual"},
        {&m_openWebsite.GetActionInfo(), "Check for Updates"},
        {&m_legalInformation.GetActionInfo(), "Legal Information"},
        {&m_displayAbout.GetActionInfo(), "About"},
    };
    for (const auto& [info, name] : names)
        info->SetName(name);

    // The folder arrives as a new[] array that is freed here once copied; a null result becomes an
    // empty path.
    char* folder = nullptr;
    System::GetModuleDataFolder(folder);
    m_moduleDataFolder = Core::OrEmpty(folder);
    delete[] folder;
    // These four listeners stay for the whole life of the object, whatever the connections are;
    // the destructor removes each of them.
    m_skinWidget.GetModelChangedEventProvider().AddListener(&m_modelChangedCommand);
    m_skinWidget.GetWidgetChangedEventProvider().AddListener(&m_widgetChangedCommand);
    m_skinWidget.GetCreateEventProvider().AddListener(&m_windowCreatedCommand);
    m_skinWidget.GetDestroyEventProvider().AddListener(&m_windowDestroyedCommand);
    // A right click on the skin's root opens the main menu unless the skin has an action of its own.
    m_skinWidget.SetDefaultRightClickAction(&m_openMenu);
}

IMIDISetupMenu* CAudioPluginSkinGUI::GetMIDISetupMenu()
{
    // A menu supplied from elsewhere wins. Otherwise one is made at first need and kept, so the
    // pointers given to the setup commands stay the same from then on.
    if (m_midiSetupMenu)
        return m_midiSetupMenu;
    if (!m_ownMIDISetupMenu)
        m_ownMIDISetupMenu = std::make_unique<CMIDISetupMenus>(m_menuPresenter);
    return m_ownMIDISetupMenu.get();
}

void CAudioPluginSkinGUI::SetMenuPresenter(IPluginMenuPresenter* presenter)
{
    m_menuPresenter = presenter;
    // Only a menu that already exists has to be told; one made later takes m_menuPresenter when it
    // is constructed.
    if (m_ownMIDISetupMenu)
        m_ownMIDISetupMenu->SetPresenter(presenter);
}

CAudioPluginSkinGUI::~CAudioPluginSkinGUI()
{
    *m_self = nullptr;
    // An open menu closes; what its items would run goes with it.
    m_shownMenu.reset();
    // The shown menu goes before the builder that made its contents; ConnectUnderStateLock keeps
    // the same order.
    m_shownMenuBuilder.reset();
    // A borrowed widget lives on after this object and must not keep a pointer to m_openMenu or to
    // the commands below.
    m_skinWidget.SetDefaultRightClickAction(nullptr);
    m_skinWidget.GetModelChangedEventProvider().RemoveListener(&m_modelChangedCommand);
    m_skinWidget.GetWidgetChangedEventProvider().RemoveListener(&m_widgetChangedCommand);
    m_skinWidget.GetCreateEventProvider().RemoveListener(&m_windowCreatedCommand);
    m_skinWidget.GetDestroyEventProvider().RemoveListener(&m_windowDestroyedCommand);
    // Unlike the four listeners above, this one is not added by the constructor, so a flag tells
    // whether there is anything to remove.
    if (m_sizeListening)
        m_skinWidget.GetSizeChangedEventProvider().RemoveListener(&m_sizeChangedCommand);
    // The skin refers to the actions and values of this object.
    m_skinWidget.UnloadSkin();
    // Takes this object off the host's model, presets manager and idle command, which outlive it,
    // and deletes the actions made for them.
    SetConnections(nullptr);
    // SetConnections leaves this timer running even when the connections go, so it has to be
    // stopped here, before the command it calls is destroyed.
    if (m_presetTimerRunning)
        m_skinWidget.GetTimerProvider().RemoveTimer(&m_presetCheckCommand, false);
    // Work posted to the widget's thread must not outlive this object: the owned widget goes
    // after it and drops what is pending; a borrowed one belongs to the caller.
    DestroyWindowUnlocked();
}

void CAudioPluginSkinGUI::SetConnections(const IPluginGUIConnections* connections)
{
    // A loaded skin refers to the objects of the old connections and to the actions made for them.
    DestroyWindowUnlocked();
    // The presets' lock comes before the state lock (a preset load holds it while the GUI reads its
    // part): the current preset is read once the state lock is let go.
    if (ConnectUnderStateLock(connections))
        RefreshCurrentPresetInfo();
}

bool CAudioPluginSkinGUI::ConnectUnderStateLock(const IPluginGUIConnections* connections)
{
    // First undoes everything tied to the old connections, then copies the new ones and builds on
    // them. The first half must read the old m_connections, so nothing before CopyFrom may look at
    // the argument.
    bool hasPresets = false;
    System::CScopedLock lock(m_stateLock);
    // Taken off while the old manager can still be reached; after the copy there would be no way
    // to find it.
    if (IPresetsManager* presets = m_connections.GetPresetsManager())
        presets->GetPresetChangedEventProvider().RemoveListener(&m_presetChangedCommand);
    // A change of the plug-in model's values is the skin's too (its state is part of the preset).
    if (IAudioPluginModel* model = m_connections.GetModel()) {
        // The same two commands are added to the new model further down; each added listener needs
        // its removal here.
        model->GetChangedEventProvider().RemoveListener(&m_skinWidget.GetChangeNotifier());
        model->GetStateChangedEventProvider().RemoveListener(&m_skinWidget.GetChangeCounter());
    }
    // Comes before the actions, proxies and factories below are deleted, since a loaded skin may
    // still be bound to them.
    m_skinWidget.UnloadSkin();
    // A menu still open (the host lets the plug-in go meanwhile) closes before the actions its
    // items follow (undo, redo) go.
    m_shownMenu.reset();
    m_shownMenuBuilder.reset();
    // These commands hold m_midiMessage and settings of the old controller, so they go before the
    // message proxy does.
    ClearControlSetupActions();
    m_redo.reset();
    m_undo.reset();
    m_midiMessage.reset();
    // The widget keeps only a pointer to a factory, so each is unregistered by name before its
    // object is deleted.
    m_skinWidget.SetCustomActionFactory("LoadPresetFile", nullptr);
    m_loadPresetFactory.reset();
    for (const auto& [name, factory] : m_skinActionFactories)
        m_skinWidget.SetCustomActionFactory(name.c_str(), nullptr);
    m_skinActionFactories.clear();
    // The old idle command belongs to the old connections and must stop being called before they
    // are replaced.
    if (Core::ICommand* idle = m_connections.GetIdleCommand())
        m_skinWidget.GetTimerProvider().RemoveTimer(idle, false);
    m_connections.CopyFrom(connections);
    m_skinWidget.SetHistoryManager(m_connections.GetHistoryManager());
    m_skinWidget.SetPropertyInitializer(m_connections.GetCustomPropertyInitFactory());
    // Undo and redo exist only with a history manager. BuildSkin passes their null pointers on to
    // its helper, which leaves them out.
    if (Serialization::IHistoryManager* history = m_connections.GetHistoryManager()) {
        using H = Serialization::IHistoryManager;
        m_undo = std::make_unique<CHistoryAction>(m_skinWidget.GetThreadInvoker(), history, &H::Undo, &H::CanUndo,
                                                  &H::GetUndoStateChangedEventProvider);
        m_redo = std::make_unique<CHistoryAction>(m_skinWidget.GetThreadInvoker(), history, &H::Redo, &H::CanRedo,
                                                  &H::GetRedoStateChangedEventProvider);
        m_undo->GetActionInfo().SetName("Undo");
        m_redo->GetActionInfo().SetName("Redo");
    }
    // The proxy goes through the widget's timer, and ExposeControlSetupActions offers nothing
    // without it.
    if (IMIDIController* controller = m_connections.GetMIDIController())
        m_midiMessage = std::make_unique<CConstMIDICCMessageTimerProxy>(controller->GetLastMessage(), m_skinWidget.GetTimerProvider());
    if (connections) {
        if (IAudioPluginModel* model = m_connections.GetModel()) {
            model->GetChangedEventProvider().AddListener(&m_skinWidget.GetChangeNotifier());
            model->GetStateChangedEventProvider().AddListener(&m_skinWidget.GetChangeCounter());
        }
        if (IPresetsManager* presets = m_connections.GetPresetsManager()) {
            presets->GetPresetChangedEventProvider().AddListener(&m_presetChangedCommand);
            // Only noted here: reading the current preset would take the presets' lock inside the
            // state lock, the wrong way round.
            hasPresets = true;
            m_loadPresetFactory = std::make_unique<CLoadPresetActionFactory>(*this);
            m_skinWidget.SetCustomActionFactory("LoadPresetFile", m_loadPresetFactory.get());
        }
        for (const auto& [name, maker] : GetSkinActionTypes()) {
            // The lock, settings-change command and default settings are passed along because
            // these actions change state that this object guards and announces. A maker may return
            // null, and its action type is then not offered.
            std::unique_ptr<AppEngine::ICustomActionFactory> factory(maker(&m_stateLock, &m_settingsChange, m_connections.GetDefaultSettings()));
            if (!factory)
                continue;
            m_skinWidget.SetCustomActionFactory(name.c_str(), factory.get());
            // Registered by pointer first and then moved into the list. The move doesn't change
            // the factory's address, and the list owns it until the next change of connections.
            m_skinActionFactories.emplace_back(name, std::move(factory));
        }
        SetActionsEnabledFromOptions();
        if (Core::ICommand* idle = m_connections.GetIdleCommand())
            m_skinWidget.GetTimerProvider().AddTimer(100, idle);
        const IAudioPluginDataPath* paths = m_connections.GetDataPath();
        std::error_code error;
        // Enabled only if the path is non-empty and names an existing regular file. With the error
        // code passed in, a path that can't be examined gives false instead of an exception.
        m_openManual.SetEnabled(paths && *Core::OrEmpty(paths->GetManualFile()) &&
                                std::filesystem::is_regular_file(paths->GetManualFile(), error));
        // Started once and kept across later connections; a second AddTimer would register the
        // same command twice.
        if (!m_presetTimerRunning) {
            m_presetCheckPacer.Reset();
            m_skinWidget.GetTimerProvider().AddTimer(kPresetCheckMs, &m_presetCheckCommand);
            m_presetTimerRunning = true;
        }
    }
    // Without connections the path stays as it was (a release must not allocate).
    if (connections)
        m_skinFilePath = GetGlobalSkinPath();
    // Tells SetConnections whether a current preset has to be read after the lock is released.
    return hasPresets;
}

void CAudioPluginSkinGUI::SetActionsEnabledFromOptions()
{
    // One option gates all three ways of saving. Plain Save also needs a file it may overwrite, so
    // this has to run again when m_writablePresetPath becomes empty or stops being so.
    const bool canSave = m_connections.GetPluginOptions().guiOption1;
    m_savePreset.SetEnabled(canSave);
    m_saveCurrentPreset.SetEnabled(canSave && !m_writablePresetPath.empty());
    m_saveAsDefaultPreset.SetEnabled(canSave);
}

void CAudioPluginSkinGUI::CRelayLog::LogMessage(int type, const char* text, int level)
{
    // Errors are counted whether or not there is a target; warnings are not. The counter is atomic
    // because messages may come from several threads.
    if (type == kError)
        errors.fetch_add(1, std::memory_order_acq_rel);
    // Without a log of the host's, refusals of what a state or preset held are still told.
    if (target)
        target->LogMessage(type, text, level);
    else if (type == kError || type == kWarning)
        std::fprintf(stderr, "skin: %s\n", Core::OrEmpty(text));
}

void CAudioPluginSkinGUI::ReportError(const char* caption, const char* message)
{
    // Goes through the relay, so the message is also counted as an error. The dialog comes on top
    // and only if there are dialogs to show it.
    m_log.LogMessage(Core::IMessageLog::kError, message, 0);
    if (m_dialogs)
        m_dialogs->ShowError(caption, message);
}

void CAudioPluginSkinGUI::SetDefine(const char* name, const char* value)
{
    // A null or empty name is ignored, while a null value is kept as an empty one. The defines are
    // read when BuildSkin loads a skin, so one set later has no effect on the skin already loaded.
    if (name && *name)
        m_extraDefines.SetAttribute(name, Core::OrEmpty(value));
}

void CAudioPluginSkinGUI::SetSkinZoomPercent(double percent)
{
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    // Values outside 70 to 200 are dropped, not moved to the nearest limit.
    if (!(percent >= kMinZoomPercent && percent <= kMaxZoomPercent))
        return;
    {
        // The lock covers only the comparison and the write; its block ends before the reload and
        // the undo step are requested.
        System::CScopedLock lock(m_stateLock);
        // Kept as a factor: 150 percent is stored as 1.5. Setting the same value again returns
        // early and so causes neither a reload nor an undo step.
        const double zoom = percent / 100;
        if (zoom == m_skinZoom)
            return;
        m_skinZoom = zoom;
    }
    RequestSkinReload();
    PostUndoStep();
}

void CAudioPluginSkinGUI::SetCurrentPresetName(const char* name)
{
    // Announced even if the name is the same as before, unlike the modified flag below; listeners
    // must be able to take a repeated name.
    m_currentPresetName = Core::OrEmpty(name);
    m_currentPresetNameChanged.Notify();
}

void CAudioPluginSkinGUI::SetChangedSincePresetLoaded(bool changed)
{
    // Only a real change is announced, so this may be called on each edit without flooding the
    // listeners.
    if (changed == m_changedSincePresetLoaded)
        return;
    m_changedSincePresetLoaded = changed;
    m_changedSincePresetLoadedChanged.Notify();
}


void CAudioPluginSkinGUI::OnSettingsChanged()
{
    // The same two commands that a change of the plug-in model runs, so an edited setting counts
    // as a change just as a moved parameter does.
    m_skinWidget.GetChangeNotifier().Execute();
    m_skinWidget.GetChangeCounter().Execute();
}

void CAudioPluginSkinGUI::ClearMIDIInputDefault()
{
    // The value may be missing, and then there is nothing to clear. BuildSkin hands the commands
    // for this method and its output twin to ExposePluginObjects.
    if (Core::TIValue<bool>* value = m_connections.GetMIDIInputDefault())
        value->SetValue(false);
}

void CAudioPluginSkinGUI::ClearMIDIOutputDefault()
{
    if (Core::TIValue<bool>* value = m_connections.GetMIDIOutputDefault())
        value->SetValue(false);
}

void CAudioPluginSkinGUI::ClearControlSetupActions()
{
    // A loaded skin may be bound to these actions; both callers unload the skin first, and a new
    // caller has to do the same.
    m_controlSetupActions.clear();
}

bool CAudioPluginSkinGUI::FinishBuild(bool result)
{
    // BuildSkin leaves through here on success and on failure alike; otherwise m_ready would stay
    // false and size changes would be held back until the next build. The result is passed through
    // unchanged.
    m_ready = true;
    DeliverSizeChange();
    return result;
}

void CAudioPluginSkinGUI::DeliverSizeChange()
{
    // During a build the size passes through several values: the editor hears of the last one.
    if (!m_sizePending || !m_skinWidget.HasWindow() || !m_ready)
        return;
    // Cleared before the listeners run, so that a mark set again while they run is not wiped out.
    m_sizePending = false;
    m_sizeChanged.Notify();
}

bool CAudioPluginSkinGUI::BuildSkin(Platform::WindowHandle parent)
{
    // Held for the whole build, so connections, paths and zoom can't change between parsing and
    // loading.
    System::CScopedLock lock(m_stateLock);
    m_ready = false;
    const double scale = GetEffectiveScale();
    // A pinned file takes precedence over the path chosen by the settings.
    const std::string& path = m_pinnedSkinFile.empty() ? m_skinFilePath : m_pinnedSkinFile;
    // With the same file loaded at the same scale all of this is skipped, and only the window is
    // opened if needed. Closing and reopening the editor therefore doesn't parse the skin again.
    if (!m_skinWidget.IsSkinLoaded(path.c_str(), scale)) {
        m_skinWidget.UnloadSkin();
        ClearControlSetupActions();
        Containers::CNamedAttributes pluginDefines;
        // The defines have to reach the widget before it parses the skin. Those of SetDefine are
        // sent after the plug-in's own.
        AddSkinDefines(m_connections, pluginDefines);
        ForEachDefine(pluginDefines, m_skinWidget);
        ForEachDefine(m_extraDefines, m_skinWidget);
        // The first pass only finds out which ids the skin asks for; the exposure it returns
        // decides what gets created below. Null means that the file could not be used.
        ISkinModelExposure* exposure = m_skinWidget.PreParseSkin(path.c_str());
        if (!exposure)
            return FinishBuild(false);

        SkinModels models;
        if (IAudioPluginModel* model = m_connections.GetModel()) {
            // Any of the three models may be absent; the others keep this order.
            for (AppEngine::ISkinModel* sub : {model->GetPluginModel(), model->GetSharedModel(), model->GetGlobalModel()})
                if (sub)
                    models.push_back(sub);
        }
        NamedActions actions;
        const auto add = [&](const char* id, DataModel::Objects::IConstAction* action) {
            // Null covers undo and redo without a history. An id the skin doesn't name is left
            // out, so the list holds only what will be bound.
            if (action && exposure->IsExposed(id))
                actions.emplace_back(id, action);
        };
        add("OpenMenu", &m_openMenu);
        add("OpenPresetsMenu", &m_openPresetsMenu);
        add("DisplayAbout", &m_displayAbout);
        add("OpenManual", &m_openManual);
        add("OpenWebsite", &m_openWebsite);
        add("OpenPresetSettings", &m_openPresetSettings);
        add("OpenGlobalSettings", &m_openGlobalSettings);
        add("Undo", m_undo.get());
        add("Redo", m_redo.get());
        // Without a presets manager these ids stay unbound, as there is nothing their actions
        // could work on.
        if (m_connections.GetPresetsManager()) {
            add("LoadPreset", &m_loadPreset);
            add("SavePreset", &m_savePreset);
            add("SaveCurrentPreset", &m_saveCurrentPreset);
            add("RevertCurrentPreset", &m_revertCurrentPreset);
            add("SaveAsDefaultPreset", &m_saveAsDefaultPreset);
            add("NextPreset", &m_nextPreset);
            add("PreviousPreset", &m_previousPreset);
            ExposePresetValues(*exposure);
        }
        add("ResetPresetMIDISettings", &m_resetPresetMIDISettings);
        // Adds to the same list as the helper above, so it has to run before ExposePluginObjects
        // takes that list.
        ExposeControlSetupActions(*exposure, actions);
        ExposeZoom(*exposure);

        // Each object the plug-in could make is asked for: a script of the skin that reads one that
        // is not there is told what there is.
        auto catalog = std::make_shared<AppEngine::CSkinObjectsCatalog>("the plug-in");
        // Wraps the real exposure so that ids the skin never names are noted in the catalog as
        // well.
        AppEngine::CCatalogingExposure cataloging(*exposure, *catalog);
        ExposePluginObjects(m_skinWidget.GetSkinModel(), m_connections, &cataloging, models, actions,
                            &m_skinWidget.GetChangeNotifier(), &m_skinWidget.GetChangeCounter(), &m_clearMIDIInputDefault,
                            &m_clearMIDIOutputDefault, m_dspExposure);
        // A DSP without parameters (a script that failed to load has none) leaves every control
        // of them unbound: that is one fact to tell, not one error per control.
        const IInputParams* inputs = m_connections.GetInputParams();
        const IOutputParams* outputs = m_connections.GetOutputParams();
        // Up to one input together with no output counts as having none: inputs 1, outputs 0 is
        // true, while inputs 2 or outputs 1 is false. A missing list counts as empty.
        const bool noParameters = (!inputs || inputs->GetCount() <= 1) && (!outputs || outputs->GetCount() == 0);
        // Passing null when there are parameters replaces a prefix set by an earlier build of the
        // same widget.
        m_skinWidget.SetAbsentObjects(noParameters ? "dsp." : nullptr,
                                      "The plug-in's DSP has no parameters (its script failed to load or declares none)");
        // A script of the skin that reads what a failed DSP script would have made is told that
        // failure, in place of the messages that follow from it.
        if (const std::string failure = noParameters ? DSPLoadFailure(m_connections) : std::string(); !failure.empty())
            catalog->SetMissing("dsp.", failure);
        // Given to the model before loading, because scripts may read objects while the skin
        // loads. The catalog is complete by now and is moved away, so nothing below may use it.
        m_skinWidget.GetSkinModel().SetObjectsCatalog(std::move(catalog));
        // The second pass, which binds what was added above. On failure the method ends before a
        // window is opened.
        if (!m_skinWidget.LoadSkin(path.c_str(), scale))
            return FinishBuild(false);
    }
    bool result = true;
    // An existing window is kept and the result is then true; parent matters only when a new one
    // has to be opened.
    if (!m_skinWidget.HasWindow())
        result = m_skinWidget.OpenInWindow(parent);
    m_windowOpen = m_skinWidget.HasWindow();
    return FinishBuild(result);
}

void CAudioPluginSkinGUI::ExposePresetValues(ISkinModelExposure& exposure)
{
    AppEngine::ISkinModel& model = m_skinWidget.GetSkinModel();
    if (exposure.IsExposed("current_preset.name")) {
        // The name and the modified flag use the const wrapper, so a skin can show them but not
        // set them; the two paths below can be written too.
        CStringInfo info("Preset Name", nullptr, "No Name");
        auto* value = DataModel::CreateConstCaptureValueWrapper(this, static_cast<const IConstStringInfo&>(info),
                                                                &Gui::GetCurrentPresetName, &m_currentPresetNameChanged);
        model.AddObject("current_preset.name", value, &exposure, 1);
    }
    const std::pair<const char*, const char* (Gui::*)() const> paths[] = {
        {"current_preset.absolute_path", &Gui::GetCurrentPresetAbsolutePath},
        {"current_preset.path", &Gui::GetCurrentPresetPath},
    };
    // Both paths share one loop and one change event; they differ only in their getter and the
    // setter that belongs to it.
    for (const auto& [id, getter] : paths) {
        if (!exposure.IsExposed(id))
            continue;
        CStringInfo info("Preset Path", nullptr, "");
        // Worked out once and captured by value, since the setter lambda outlives this loop: a
        // write to "current_preset.absolute_path" goes to the absolute setter, one to
        // "current_preset.path" to the other.
        const bool absolute = getter == &Gui::GetCurrentPresetAbsolutePath;
        auto* value = DataModel::CreateCaptureValueWrapper(
            this, static_cast<const IConstStringInfo&>(info), getter,
            [absolute](Gui* gui, const char* path) {
                if (absolute)
                    gui->SetCurrentPresetAbsolutePath(path);
                else
                    gui->SetCurrentPresetPath(path);
            },
            &m_currentPresetPathChanged);
        model.AddObject(id, value, &exposure, 1);
    }
    if (exposure.IsExposed("current_preset.modified")) {
        // Constructed as a real parameter and given the boolean type afterwards.
        CParamInfo info(DataModel::kParamTypeReal, 0, 0, 0);
        info.SetName("Preset Modified");
        info.SetType(kBooleanParamType);
        info.SetDefaultValue(0);
        auto* value = DataModel::CreateConstCaptureValueWrapper(this, static_cast<const IConstParamInfo&>(info),
                                                                &Gui::IsChangedSincePresetLoaded, &m_changedSincePresetLoadedChanged);
        model.AddObject("current_preset.modified", value, &exposure, 1);
    }
}

void CAudioPluginSkinGUI::ExposeControlSetupActions(ISkinModelExposure& exposure, NamedActions& actions)
{
    IMIDIController* controller = m_connections.GetMIDIController();
    // The commands below need both the controller's settings and the last message, so without
    // either no setup id is offered.
    if (!controller || !m_midiMessage)
        return;
    const auto keep = [&](const std::string& id, Core::ICommand* command) {
        auto action = std::make_unique<DataModel::Objects::CAction>(command, true);
        actions.emplace_back(id, action.get());
        // The list for the skin holds plain pointers, so the action itself is kept here until
        // ClearControlSetupActions. Moving the unique_ptr doesn't move the action, and the pointer
        // already in the list stays good.
        m_controlSetupActions.push_back(std::move(action));
    };
    // Inputs first, then outputs: the same loop with the other settings, parameters, default value
    // and settings command.
    for (bool output : {false, true}) {
        Containers::IVector<IMIDICCSetting>& settings = output ? controller->GetOutputSettings() : controller->GetInputSettings();
        Containers::IVector<DataModel::Objects::ICaptureParam>* params =
            output ? m_connections.GetOutputParams() : m_connections.GetInputParams();
        for (int i = 0; i < settings.GetCount(); ++i) {
            // The id comes from direction and position: item 3 of the outputs is
            // "Show_dsp.output3_ControlSetup". The position must match the parameter's index,
            // since the parameter is looked up with the same number.
            const std::string id = std::string("Show_dsp.") + (output ? "output" : "input") + std::to_string(i) + "_ControlSetup";
            IMIDICCSetting* setting = settings.GetItem(i);
            if (!setting || !exposure.IsExposed(id.c_str()))
                continue;
            // There can be more settings than parameters. With 10 settings and 8 parameters, items
            // 8 and 9 still get a command, but with null in place of the parameter's info.
            const DataModel::Objects::ICaptureParam* param = params && i < params->GetCount() ? params->GetItem(i) : nullptr;
            keep(id, new CMIDIAutomSetupCommand(m_skinWidget.GetWidget(), *setting, m_midiMessage.get(),
                                                param ? &param->GetInfo() : nullptr, m_skinWidget.GetCapture(), m_settingsChange,
                                                output ? m_connections.GetMIDIOutputDefault() : m_connections.GetMIDIInputDefault(),
                                                output ? &m_showControlOutputSettings : &m_showControlInputSettings, output,
                                                GetMIDISetupMenu()));
        }
    }
    // Preset steps are triggers, not values, so they get the trigger command, with a fixed name
    // where the others pass a parameter's info.
    const std::tuple<const char*, IMIDIActionTriggerSetting*, const char*> triggers[] = {
        {"Show_NextPreset_ControlSetup", &controller->GetNextPresetTrigger(), "Next Preset"},
        {"Show_PreviousPreset_ControlSetup", &controller->GetPreviousPresetTrigger(), "Previous Preset"},
    };
    for (const auto& [id, trigger, name] : triggers) {
        if (exposure.IsExposed(id))
            keep(id, new CMIDITriggerSetupCommand(m_skinWidget.GetWidget(), *trigger, m_midiMessage.get(), name,
                                                  m_skinWidget.GetCapture(), m_settingsChange, GetMIDISetupMenu()));
    }
}

void CAudioPluginSkinGUI::ExposeZoom(ISkinModelExposure& exposure)
{
    if (!exposure.IsExposed("gui.zoom"))
        return;
    // The skin sees percent, 100 by default, while m_skinZoom holds the factor; SetSkinZoomPercent
    // divides by 100 on the way in.
    CParamInfo info(DataModel::kParamTypeReal, kMinZoomPercent, kMaxZoomPercent, 100, "Zoom", "%");
    // Shown without decimals, so 99.6 reads as 100 although the value itself is not rounded.
    info.SetValueToText(new DataModel::Objects::CParamValueToText("%.0f", false, "{value}"), true);
    // No change event is passed here, unlike for the preset values. A write goes through
    // SetSkinZoomPercent and so brings its range check, reload request and undo step.
    auto* value = DataModel::CreateCaptureValueWrapper(this, static_cast<const IConstParamInfo&>(info), &Gui::GetSkinZoomPercent,
                                                       &Gui::SetSkinZoomPercent);
    m_skinWidget.GetSkinModel().AddObject("gui.zoom", value, &exposure, 1);
}

} // namespace Corvel::Audio::Plugin
