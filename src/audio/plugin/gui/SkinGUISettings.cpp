/*
 * Opens the settings dialogs for the preset and for the global defaults, and applies what was
 * edited in them. ShowPresetSettings and ShowGlobalSettings fill a session with copies of the
 * current values, build the dialog on them and pass the session to OpenSettingsSession, which
 * keeps it in m_settingsSession while the dialog is up. The closing callback leads to
 * FinishSettingsSession, which takes the session back and, if the dialog was accepted, writes the
 * copies to the stored defaults or to the preset's live settings.
 */
#include "audio/plugin/gui/AudioPluginSkinGUI.h"

#include "audio/plugin/gui/SkinGUISettingsSession.h"
#include "audio/plugin/gui/menus/PluginMenus.h"
#include "core/events/Capture.h"
#include "core/events/Values.h"
#include "gui/widgets/NativeWidget.h"

namespace Corvel::Audio::Plugin {

namespace {

std::string SettingsTitle(const DSP::IConstFilterProductInfo* product, const char* window)
{
    // A product "Foo" gives "Foo Global Settings"; without product information the window name
    // stands alone.
    std::string title = product ? Core::OrEmpty(product->GetName()) + std::string(" ") : std::string();
    return title + window;
}

} // namespace

// The number reaches SelectTab when a new dialog opens. If one is already up, it is just brought
// to the front and the number has no effect.
void CAudioPluginSkinGUI::OpenPresetSettings() { ShowPresetSettings(-1); }
void CAudioPluginSkinGUI::ShowControlInputSettings() { ShowPresetSettings(1); }
void CAudioPluginSkinGUI::ShowControlOutputSettings() { ShowPresetSettings(2); }
void CAudioPluginSkinGUI::OpenGlobalSettings() { ShowGlobalSettings(); }

void CAudioPluginSkinGUI::CopyMIDICCSettings(CMIDICCSettings& destination, const Containers::IConstVector<IMIDICCSetting>& source)
{
    // Sized first, so that the destination has an item for each one in the source.
    // ApplyMIDICCSettings works on a destination of existing size and does not resize it.
    destination.Resize(source.GetCount());
    Plugin::CopyMIDICCSettings(source, destination);
}

void CAudioPluginSkinGUI::ApplyMIDICCSettings(const Containers::IConstVector<IMIDICCSetting>& source,
                                              Containers::IVector<IMIDICCSetting>& destination)
{
    Plugin::CopyMIDICCSettings(source, destination);
}

// Brings the preset to the state that an accepted dialog with both default options chosen would
// leave: the stored settings in the controller and both flags true.
void CAudioPluginSkinGUI::ResetPresetMIDISettings()
{
    IMIDIController* controller = m_connections.GetMIDIController();
    IAudioPluginDefaultSettings* defaults = m_connections.GetDefaultSettings();
    if (controller && defaults) {
        defaults->GetInputCCSettings(controller->GetInputSettings());
        defaults->GetOutputCCSettings(controller->GetOutputSettings());
    }
    if (Core::TIValue<bool>* value = m_connections.GetMIDIInputDefault())
        value->SetValue(true);
    if (Core::TIValue<bool>* value = m_connections.GetMIDIOutputDefault())
        value->SetValue(true);
    AddUndoStep();
}

void CAudioPluginSkinGUI::ShowPresetSettings(int page)
{
    IMIDIController* controller = m_connections.GetMIDIController();
    if (!controller || !m_midiMessage)
        return;
    // The slot is shared with the global dialog, so whichever kind is open comes to the front.
    if (m_settingsSession) {
        m_settingsSession->dialog->BringToFront();
        return;
    }
    auto session = std::make_unique<CSettingsSession>(false, m_connections);
    CopyMIDICCSettings(session->inputs, controller->GetInputSettings());
    CopyMIDICCSettings(session->outputs, controller->GetOutputSettings());
    Core::TIValue<bool>* inputDefault = m_connections.GetMIDIInputDefault();
    Core::TIValue<bool>* outputDefault = m_connections.GetMIDIOutputDefault();
    // A connection without this value counts as not using the defaults.
    session->useInputDefaults.SetValue(inputDefault && inputDefault->GetValue());
    session->useOutputDefaults.SetValue(outputDefault && outputDefault->GetValue());
    session->useGlobalSkin.SetValue(m_useGlobalSkin);
    session->skinFile.SetValue(m_skinFilePath.c_str());
    // The session must be filled by now, since the dialog is built on its members. The null is the
    // refresh rate, which belongs to the global settings; the global dialog in turn passes null
    // for the three preset flags.
    session->dialog = std::make_unique<CPluginSettingsDialog>(*m_midiMessage, session->skinFile, session->inputParams, session->inputs,
                                                              session->outputParams, session->outputs, nullptr, &session->useGlobalSkin,
                                                              &session->useInputDefaults, &session->useOutputDefaults);
    OpenSettingsSession(std::move(session), m_skinWidget.GetWindowHandle(), page);
}

void CAudioPluginSkinGUI::ShowGlobalSettings()
{
    IAudioPluginDefaultSettings* defaults = m_connections.GetDefaultSettings();
    if (!defaults || !m_connections.GetMIDIController() || !m_midiMessage)
        return;
    if (m_settingsSession) {
        m_settingsSession->dialog->BringToFront();
        return;
    }
    auto session = std::make_unique<CSettingsSession>(true, m_connections);
    // Sized by the number of parameters before the defaults fill it, as there is no controller
    // vector here to take the count from.
    session->inputs.Resize(session->inputParams.GetCount());
    defaults->GetInputCCSettings(session->inputs);
    session->outputs.Resize(session->outputParams.GetCount());
    defaults->GetOutputCCSettings(session->outputs);
    session->refreshRate.SetValue(defaults->GetOutputRefreshRate());
    session->skinFile.SetValue(GetGlobalSkinPath().c_str());
    session->dialog = std::make_unique<CPluginSettingsDialog>(*m_midiMessage, session->skinFile, session->inputParams, session->inputs,
                                                              session->outputParams, session->outputs, &session->refreshRate, nullptr,
                                                              nullptr, nullptr);
    OpenSettingsSession(std::move(session), m_parent ? m_parent : m_skinWidget.GetWindowHandle(), -1);
}

void CAudioPluginSkinGUI::OpenSettingsSession(std::unique_ptr<CSettingsSession> session, WindowHandle owner, int page)
{
    CPluginSettingsDialog& dialog = *session->dialog;
    const bool global = session->global;
    dialog.ShowSkinSettings(CPluginMenuBuilder::IsSkinChoiceEnabled(*this));
    dialog.Show(false);
    if (!dialog.Create(owner)) {
        m_log.LogMessage(Core::IMessageLog::kError,
                         global ? "The global settings window could not be created." : "The preset settings window could not be created.", 0);
        // The session is still a local, so returning destroys it and leaves m_settingsSession
        // empty for another try.
        return;
    }
    dialog.SetTitle(SettingsTitle(m_connections.GetProductInfo(), global ? "Global Settings" : "Current Preset Settings").c_str());
    GUI::CenterWindow(dialog);
    // Restored after centring, so that a state kept from an earlier dialog of the same kind has
    // the last word; the requested tab is selected after that.
    if (const auto& state = global ? m_globalSettingsState : m_presetSettingsState)
        dialog.DeSerializeFrom(*state);
    dialog.SelectTab(page);
    // The member must hold the session before the dialog shows, because FinishSettingsSession
    // takes it from there. The dialog reference stays valid: the move passes on ownership and does
    // not relocate the session.
    m_settingsSession = std::move(session);
    // The callback holds a weak pointer, so closing the dialog after the GUI is gone calls
    // nothing.
    const std::weak_ptr<CAudioPluginSkinGUI*> self = m_self;
    if (!dialog.ShowModal([self] {
            if (const auto gui = self.lock(); gui && *gui)
                (*gui)->FinishSettingsSession();
        })) {
        m_log.LogMessage(Core::IMessageLog::kError, "The settings window could not be shown.", 0);
        m_settingsSession.reset();
        return;
    }
    if (m_settingsDialogHook)
        m_settingsDialogHook(dialog);
}

void CAudioPluginSkinGUI::FinishSettingsSession()
{
    // Emptying the member lets a new dialog open and makes a repeated call return at once. The
    // session with its dialog lives until this method returns.
    const std::unique_ptr<CSettingsSession> session = std::move(m_settingsSession);
    if (!session)
        return;
    // The dialog's own state is kept even after a cancel, separately for each kind, and is
    // restored when that kind opens again.
    auto state = std::make_unique<Serialization::CXmlDataObject>("SettingsDialog");
    session->dialog->SerializeTo(*state);
    (session->global ? m_globalSettingsState : m_presetSettingsState) = std::move(state);
    if (!session->dialog->GetResult())
        return;
    IMIDIController* controller = m_connections.GetMIDIController();
    IAudioPluginDefaultSettings* defaults = m_connections.GetDefaultSettings();
    if (session->global) {
        if (!defaults)
            return;
        defaults->SetInputCCSettings(session->inputs);
        defaults->SetOutputCCSettings(session->outputs);
        defaults->SetSkinFile(session->skinFile.GetValue());
        defaults->SetOutputRefreshRate(session->refreshRate.GetValue());
        defaults->Save();
        const std::string path = Core::OrEmpty(session->skinFile.GetValue());
        // The new global skin is stored in any case; the GUI reloads only if it follows the global
        // skin, the path differs and a window exists.
        if (m_useGlobalSkin && path != m_skinFilePath && m_skinWidget.GetWindowHandle() != nullptr) {
            m_skinFilePath = path;
            RequestSkinReload();
            SetChangedSincePresetLoaded(true);
            if (Serialization::IHistoryManager* history = m_connections.GetHistoryManager())
                history->TakeSnapshot();
        }
        return;
    }
    if (!controller)
        return;
    // With the defaults chosen, the controller receives the stored settings and the edited copy is
    // dropped. Inputs and outputs decide this independently.
    if (session->useInputDefaults.GetValue() && defaults)
        defaults->GetInputCCSettings(controller->GetInputSettings());
    else
        ApplyMIDICCSettings(session->inputs, controller->GetInputSettings());
    if (session->useOutputDefaults.GetValue() && defaults)
        defaults->GetOutputCCSettings(controller->GetOutputSettings());
    else
        ApplyMIDICCSettings(session->outputs, controller->GetOutputSettings());
    if (Core::TIValue<bool>* value = m_connections.GetMIDIInputDefault())
        value->SetValue(session->useInputDefaults.GetValue());
    if (Core::TIValue<bool>* value = m_connections.GetMIDIOutputDefault())
        value->SetValue(session->useOutputDefaults.GetValue());
    m_useGlobalSkin = session->useGlobalSkin.GetValue();
    // The flag decides first: while the global skin is in use, the file named in the dialog is
    // ignored.
    const std::string path = m_useGlobalSkin ? GetGlobalSkinPath() : std::string(Core::OrEmpty(session->skinFile.GetValue()));
    if (path != m_skinFilePath && m_skinWidget.GetWindowHandle() != nullptr) {
        m_skinFilePath = path;
        RequestSkinReload();
    }
    SetChangedSincePresetLoaded(true);
    AddUndoStep();
    m_modified.Notify();
}

} // namespace Corvel::Audio::Plugin
