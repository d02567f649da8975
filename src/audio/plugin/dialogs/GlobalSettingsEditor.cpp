/*
 * Runs the settings dialog over local copies of the plug-in's defaults. Run loads the copies,
 * restores the dialog state of the last run, blocks in the modal loop, and writes the copies back
 * only when the dialog was accepted. The one thing that lasts between runs is the serialized
 * dialog state.
 */
#include "audio/plugin/dialogs/GlobalSettingsEditor.h"

#include "audio/plugin/midi/InputCCSettings.h"
#include "gui/widgets/NativeWidget.h"

namespace Corvel::Audio::Plugin {

namespace {

// Holds its own copy of the function but only a reference to the dialog, so it has to run while
// the dialog still exists.
class CRunOnce : public Core::ICommand {
public:
    CRunOnce(const std::function<void(CPluginSettingsDialog&)>& body, CPluginSettingsDialog& dialog) : m_body(body), m_dialog(dialog) {}
    void Execute() override { m_body(m_dialog); }

private:
    std::function<void(CPluginSettingsDialog&)> m_body;
    CPluginSettingsDialog& m_dialog;
};

} // namespace

CGlobalSettingsEditor::CGlobalSettingsEditor(IAudioPluginDefaultSettings& defaults, const IConstMIDICCMessage& lastMessage,
                                             const CMIDICCSettingsPane::CParams& inputParams,
                                             const CMIDICCSettingsPane::CParams& outputParams)
    : m_defaults(defaults), m_lastMessage(lastMessage), m_inputParams(inputParams), m_outputParams(outputParams)
{
}

bool CGlobalSettingsEditor::Run(GUI::WindowHandle owner, const char* productName, bool skinChoice, bool& saved,
                                const std::function<void(CPluginSettingsDialog&)>& whileOpen)
{
    saved = false;
    // Sized by the parameter count, so that setting i belongs to parameter i.
    CInputMIDICCSettings inputs(m_inputParams.GetCount());
    m_defaults.GetInputCCSettings(inputs);
    CMIDICCSettings outputs(m_outputParams.GetCount());
    m_defaults.GetOutputCCSettings(outputs);
    char* skinFile = nullptr;
    m_defaults.GetSkinFile(skinFile);
    DataModel::CCaptureText skinPath(skinFile);
    // The buffer from GetSkinFile belongs to the caller. If none was set, the pointer is still
    // null and delete[] does nothing.
    delete[] skinFile;
    Core::TValue<double> refreshRate(m_defaults.GetOutputRefreshRate());

    CPluginSettingsDialog dialog(m_lastMessage, skinPath, m_inputParams, inputs, m_outputParams, outputs, &refreshRate, nullptr,
                                 nullptr, nullptr);
    dialog.ShowSkinSettings(skinChoice);
    // Hidden while the title, position and restored state are applied, and shown again once they
    // are.
    dialog.GetTabWidget().Show(false);
    // On failure the defaults and the remembered state stay as they were, and saved is already
    // false.
    if (!dialog.Create(owner))
        return false;
    // A product named "Echo" gives "Echo Global Settings"; a null or empty name gives "Global
    // Settings" without a leading space.
    std::string title = productName != nullptr && *productName != '\0' ? std::string(productName) + " " : std::string();
    dialog.SetTitle((title + "Global Settings").c_str());
    GUI::CenterWindow(dialog);
    if (m_state)
        dialog.DeSerializeFrom(*m_state);
    dialog.GetTabWidget().Show(true);
    // Must be queued before RunModal, which does not return until the dialog ends.
    if (whileOpen)
        dialog.GetThreadInvoker().InvokeAsync(new CRunOnce(whileOpen, dialog), true);
    const bool accepted = dialog.RunModal();
    // The result tells only that the user accepted; a failed Save still returns true, with saved
    // false.
    if (accepted) {
        m_defaults.SetSkinFile(skinPath.GetValue());
        m_defaults.SetOutputRefreshRate(refreshRate.GetValue());
        m_defaults.SetInputCCSettings(inputs);
        m_defaults.SetOutputCCSettings(outputs);
        saved = m_defaults.Save();
    }
    m_state = std::make_unique<Serialization::CXmlDataObject>("SettingsDialog");
    dialog.SerializeTo(*m_state);
    return accepted;
}

} // namespace Corvel::Audio::Plugin
