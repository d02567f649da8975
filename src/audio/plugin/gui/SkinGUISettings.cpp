#include "audio/plugin/gui/AudioPluginSkinGUI.h"

#include "audio/plugin/dialogs/PluginSettingsDialog.h"
#include "audio/plugin/gui/menus/PluginMenus.h"
#include "core/events/Capture.h"
#include "core/events/Values.h"
#include "gui/widgets/NativeWidget.h"

namespace Corvel::Audio::Plugin {

namespace {

using DataModel::Objects::ICaptureParam;
using DataModel::Objects::IConstCaptureParam;

// The plug-in's parameters as the dialog's panes read them; no parameters without the vector.
class CConstParamsView : public Containers::IConstVector<IConstCaptureParam> {
public:
    explicit CConstParamsView(const Containers::IVector<ICaptureParam>* params) : m_params(params) {}
    int GetCount() const override { return m_params ? m_params->GetCount() : 0; }
    const IConstCaptureParam* GetItem(int index) const override { return m_params->GetItem(index); }

private:
    const Containers::IVector<ICaptureParam>* m_params;
};

class CRunDialogHook : public Core::ICommand {
public:
    CRunDialogHook(const std::function<void(CPluginSettingsDialog&)>& hook, CPluginSettingsDialog& dialog)
        : m_hook(hook), m_dialog(dialog)
    {
    }
    void Execute() override { m_hook(m_dialog); }

private:
    std::function<void(CPluginSettingsDialog&)> m_hook;
    CPluginSettingsDialog& m_dialog;
};

std::string SettingsTitle(const DSP::IConstFilterProductInfo* product, const char* window)
{
    std::string title = product ? Core::OrEmpty(product->GetName()) + std::string(" ") : std::string();
    return title + window;
}

} // namespace

void CAudioPluginSkinGUI::OpenPresetSettings() { ShowPresetSettings(-1); }
void CAudioPluginSkinGUI::ShowControlInputSettings() { ShowPresetSettings(1); }
void CAudioPluginSkinGUI::ShowControlOutputSettings() { ShowPresetSettings(2); }
void CAudioPluginSkinGUI::OpenGlobalSettings() { ShowGlobalSettings(); }

void CAudioPluginSkinGUI::CopyMIDICCSettings(CMIDICCSettings& destination, const Containers::IConstVector<IMIDICCSetting>& source)
{
    destination.Resize(source.GetCount());
    Plugin::CopyMIDICCSettings(source, destination);
}

void CAudioPluginSkinGUI::ApplyMIDICCSettings(const Containers::IConstVector<IMIDICCSetting>& source,
                                              Containers::IVector<IMIDICCSetting>& destination)
{
    Plugin::CopyMIDICCSettings(source, destination);
}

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
    CMIDICCSettings inputs;
    CopyMIDICCSettings(inputs, controller->GetInputSettings());
    CMIDICCSettings outputs;
    CopyMIDICCSettings(outputs, controller->GetOutputSettings());
    Core::TIValue<bool>* inputDefault = m_connections.GetMIDIInputDefault();
    Core::TIValue<bool>* outputDefault = m_connections.GetMIDIOutputDefault();
    Core::TValue<bool> useInputDefaults(inputDefault && inputDefault->GetValue());
    Core::TValue<bool> useOutputDefaults(outputDefault && outputDefault->GetValue());
    Core::TValue<bool> useGlobalSkin(m_useGlobalSkin);
    DataModel::CCaptureText skinFile(m_skinFilePath.c_str());
    const CConstParamsView inputParams(m_connections.GetInputParams());
    const CConstParamsView outputParams(m_connections.GetOutputParams());

    CPluginSettingsDialog dialog(*m_midiMessage, skinFile, inputParams, inputs, outputParams, outputs, nullptr, &useGlobalSkin,
                                 &useInputDefaults, &useOutputDefaults);
    dialog.ShowSkinSettings(CPluginMenuBuilder::IsSkinChoiceEnabled(*this));
    if (!dialog.Create(m_skinWidget.GetWindowHandle())) {
        m_log.LogMessage(Core::IMessageLog::kError, "The preset settings window could not be created.", 0);
        return;
    }
    dialog.SetTitle(SettingsTitle(m_connections.GetProductInfo(), "Current Preset Settings").c_str());
    GUI::CenterWindow(dialog);
    if (m_presetSettingsState)
        dialog.DeSerializeFrom(*m_presetSettingsState);
    dialog.SelectTab(page);
    if (m_settingsDialogHook)
        dialog.GetThreadInvoker().InvokeAsync(new CRunDialogHook(m_settingsDialogHook, dialog), true);
    if (dialog.RunModal()) {
        IAudioPluginDefaultSettings* defaults = m_connections.GetDefaultSettings();
        if (useInputDefaults.GetValue() && defaults)
            defaults->GetInputCCSettings(controller->GetInputSettings());
        else
            ApplyMIDICCSettings(inputs, controller->GetInputSettings());
        if (useOutputDefaults.GetValue() && defaults)
            defaults->GetOutputCCSettings(controller->GetOutputSettings());
        else
            ApplyMIDICCSettings(outputs, controller->GetOutputSettings());
        if (inputDefault)
            inputDefault->SetValue(useInputDefaults.GetValue());
        if (outputDefault)
            outputDefault->SetValue(useOutputDefaults.GetValue());
        m_useGlobalSkin = useGlobalSkin.GetValue();
        const std::string path = m_useGlobalSkin ? GetGlobalSkinPath() : std::string(Core::OrEmpty(skinFile.GetValue()));
        if (path != m_skinFilePath && m_skinWidget.GetWindowHandle() != nullptr) {
            m_skinFilePath = path;
            RequestSkinReload();
        }
        SetChangedSincePresetLoaded(true);
        AddUndoStep();
        m_modified.Notify();
    }
    m_presetSettingsState = std::make_unique<Serialization::CXmlDataObject>("SettingsDialog");
    dialog.SerializeTo(*m_presetSettingsState);
}

void CAudioPluginSkinGUI::ShowGlobalSettings()
{
    IAudioPluginDefaultSettings* defaults = m_connections.GetDefaultSettings();
    if (!defaults || !m_connections.GetMIDIController() || !m_midiMessage)
        return;
    const CConstParamsView inputParams(m_connections.GetInputParams());
    const CConstParamsView outputParams(m_connections.GetOutputParams());
    CMIDICCSettings inputs(inputParams.GetCount());
    defaults->GetInputCCSettings(inputs);
    CMIDICCSettings outputs(outputParams.GetCount());
    defaults->GetOutputCCSettings(outputs);
    Core::TValue<double> refreshRate(defaults->GetOutputRefreshRate());
    DataModel::CCaptureText skinFile(GetGlobalSkinPath().c_str());

    CPluginSettingsDialog dialog(*m_midiMessage, skinFile, inputParams, inputs, outputParams, outputs, &refreshRate, nullptr,
                                 nullptr, nullptr);
    dialog.ShowSkinSettings(CPluginMenuBuilder::IsSkinChoiceEnabled(*this));
    const WindowHandle owner = m_parent ? m_parent : m_skinWidget.GetWindowHandle();
    if (!dialog.Create(owner)) {
        m_log.LogMessage(Core::IMessageLog::kError, "The global settings window could not be created.", 0);
        return;
    }
    dialog.SetTitle(SettingsTitle(m_connections.GetProductInfo(), "Global Settings").c_str());
    GUI::CenterWindow(dialog);
    if (m_globalSettingsState)
        dialog.DeSerializeFrom(*m_globalSettingsState);
    if (m_settingsDialogHook)
        dialog.GetThreadInvoker().InvokeAsync(new CRunDialogHook(m_settingsDialogHook, dialog), true);
    if (dialog.RunModal()) {
        defaults->SetInputCCSettings(inputs);
        defaults->SetOutputCCSettings(outputs);
        defaults->SetSkinFile(skinFile.GetValue());
        defaults->SetOutputRefreshRate(refreshRate.GetValue());
        defaults->Save();
        const std::string path = Core::OrEmpty(skinFile.GetValue());
        if (m_useGlobalSkin && path != m_skinFilePath && m_skinWidget.GetWindowHandle() != nullptr) {
            m_skinFilePath = path;
            RequestSkinReload();
            SetChangedSincePresetLoaded(true);
            if (Serialization::IHistoryManager* history = m_connections.GetHistoryManager())
                history->TakeSnapshot();
        }
    }
    m_globalSettingsState = std::make_unique<Serialization::CXmlDataObject>("SettingsDialog");
    dialog.SerializeTo(*m_globalSettingsState);
}

} // namespace Corvel::Audio::Plugin
