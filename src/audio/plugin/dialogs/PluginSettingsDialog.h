#pragma once

// The modal settings dialog of the plug-in: up to three pages ("General", "Control Input",
// "Control Output") over copies and values its opener hands in, and "Ok" and "Cancel". The dialog
// never touches the live settings: the opener shows it modal (ShowModal) and applies its copies
// when it closed with Ok (GetResult). It
// remembers which page was last shown ("v" and "tab" of its stored state).

#include "audio/plugin/dialogs/GeneralSettingsPane.h"
#include "audio/plugin/dialogs/MIDICCSettingsPane.h"
#include "gui/controls/TabWidget.h"
#include "gui/windows/Window.h"
#include "serialization/DataStreams.h"

#include <memory>

namespace Corvel::Audio::Plugin {

class CPluginSettingsDialog : public GUI::CWindow, public GUI::CWidgetEventsTarget, public virtual Serialization::ISerializable {
public:
    static Core::C2DSize GetPageSize() { return Core::C2DSize(695, 510); }
    static Core::C2DSize GetTabSize() { return Core::C2DSize(710, 540); }

    // All must outlive the dialog. refreshRate (global settings) and the use-global values
    // (preset settings) may be null.
    CPluginSettingsDialog(const IConstMIDICCMessage& lastMessage, Core::TICaptureValue<const char*>& skinPath,
                          const CMIDICCSettingsPane::CParams& inputParams, Containers::IVector<IMIDICCSetting>& inputSettings,
                          const CMIDICCSettingsPane::CParams& outputParams, Containers::IVector<IMIDICCSetting>& outputSettings,
                          Core::TIValue<double>* refreshRate, Core::TIValue<bool>* useGlobalSkin, Core::TIValue<bool>* useGlobalInput,
                          Core::TIValue<bool>* useGlobalOutput);
    ~CPluginSettingsDialog() override;

    // Before the window is created: whether the skin file row (and for it the General page) shows.
    void ShowSkinSettings(bool shown) { m_generalPane.SetSkinSettingsShown(shown); }
    // 0 General, 1 Control Input, 2 Control Output, lowered by one without a General page;
    // negative does nothing.
    void SelectTab(int index);
    // Whether the dialog was closed with Ok.
    bool GetResult() const { return m_result; }

    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;

    GUI::Widgets::CTabWidget& GetTabWidget() { return m_tabs; }
    CGeneralSettingsPane& GetGeneralPane() { return m_generalPane; }
    CMIDICCSettingsPane& GetInputPane() { return m_inputPane; }
    CMIDICCSettingsPane& GetOutputPane() { return m_outputPane; }
    GUI::Widgets::CButton& GetOkButton() { return m_okButton; }
    GUI::Widgets::CButton& GetCancelButton() { return m_cancelButton; }
    // The titles of the pages present, in order.
    std::vector<const char*> GetTabTitles() const { return m_titles; }

    bool CreateNativeWindow(GUI::WindowHandle owner) override { return CreateDialogWindow(owner, 0); }
    GUI::IWidgetEventsTarget& GetEventsTarget() override { return *this; }
    bool OnCreate(const GUI::IWindowCreateEvent& event) override;
    void OnDestroy(const GUI::IEvent& event) override;
    void OnNativeEvent(const GUI::INativeEvent& event) override;

private:
    void OnOk();
    void OnCancel();

    // Asking the control for its selection is no change of the dialog.
    mutable GUI::Widgets::CTabWidget m_tabs;
    CGeneralSettingsPane m_generalPane;
    CMIDICCSettingsPane m_inputPane;
    CMIDICCSettingsPane m_outputPane;
    GUI::Widgets::CButton m_okButton;
    GUI::Widgets::CButton m_cancelButton;
    std::unique_ptr<Core::TCommand<CPluginSettingsDialog>> m_okCommand;
    std::unique_ptr<Core::TCommand<CPluginSettingsDialog>> m_cancelCommand;
    std::vector<const char*> m_titles;
    bool m_result = false;
};

} // namespace Corvel::Audio::Plugin
