#pragma once

// The "General" page of the plug-in settings: whether the preset follows the global skin, the
// skin file (typed or chosen with Browse) and the output data refresh rate. Each edit goes at once
// into the value given; the dialog's opener decides after Ok what becomes of them. With "use
// global skin" on, the skin path and Browse are disabled.

#include "audio/plugin/dialogs/SettingsPaneSupport.h"
#include "core/events/Command.h"
#include "datamodel/links/MultipleLinks.h"
#include "gui/controls/Buttons.h"
#include "gui/controls/TextEditBox.h"
#include "gui/layout/ScrollablePane.h"
#include "gui/widgets/LightWidgetAdapter.h"
#include "gui/widgets/LightWidgets.h"

#include <memory>
#include <vector>

namespace Corvel::Audio::Plugin {

class CGeneralSettingsPane : public GUI::Widgets::CScrollablePane, public GUI::CWidgetEventsTarget {
public:
    // The values must outlive the pane. useGlobalSkin (preset settings) and refreshRate (global
    // settings) may be null: their rows are then left out.
    CGeneralSettingsPane(Core::TICaptureValue<const char*>& skinPath, Core::TIValue<bool>* useGlobalSkin,
                         Core::TIValue<double>* refreshRate);
    ~CGeneralSettingsPane() override;
    CGeneralSettingsPane(const CGeneralSettingsPane&) = delete;
    CGeneralSettingsPane& operator=(const CGeneralSettingsPane&) = delete;

    // Before the window is created: whether the skin path row is built (true at construction).
    void SetSkinSettingsShown(bool shown) { m_skinSettingsShown = shown; }
    bool IsSkinSettingsShown() const { return m_skinSettingsShown; }
    bool HasRefreshRate() const { return m_rateBox != nullptr; }
    // Whether the page has anything to show.
    bool HasContent() const { return HasRefreshRate() || m_skinSettingsShown; }

    // Proposes the current skin file (when it exists) to the desktop's file dialog and takes the
    // chosen file; a cancel changes nothing.
    void Browse();

    GUI::Widgets::CTextEditBoxBase& GetSkinPathBox() { return m_skinPathBox; }
    GUI::Widgets::CButton& GetBrowseButton() { return m_browseButton; }
    DataModel::GUIWidgets::CGUISysParamCheckBox* GetUseGlobalSkinBox() const { return m_checkBox.get(); }
    DataModel::GUIWidgets::CGUISysParamTextEditBox* GetRateBox() const { return m_rateBox.get(); }
    GUI::CLightWidgetAdapter& GetContentWidget() { return m_content; }

    GUI::IWidgetEventsTarget& GetEventsTarget() override { return *this; }
    bool OnCreate(const GUI::IWindowCreateEvent& event) override;
    void OnDestroy(const GUI::IEvent& event) override;

private:
    void DestroyContent();
    // The control is enabled while "use global skin" is off.
    void BindToGlobalSkin(Core::IEnable& control);
    void AddLabel(GUI::LightWidgets::CTextLightWidget& label, const char* text);

    GUI::CLightWidgetAdapter m_content;
    GUI::Widgets::CTextEditBoxBase m_skinPathBox;
    GUI::LightWidgets::CTextLightWidget m_skinPathLabel;
    GUI::Widgets::CButton m_browseButton;
    Core::TCommand<CGeneralSettingsPane> m_browseCommand;
    GUI::LightWidgets::CTextLightWidget m_useGlobalSkinLabel;
    GUI::LightWidgets::CTextLightWidget m_rateLabel;
    GUI::LightWidgets::CTextLightWidget m_unitLabel;
    std::unique_ptr<TValueWrapper<bool>> m_boolWrapper;
    std::unique_ptr<TValueWrapper<double>> m_rateWrapper;
    std::unique_ptr<DataModel::Objects::CMultipleCaptureParamLink> m_globalSkinLink;
    std::unique_ptr<DataModel::GUIWidgets::CGUISysParamCheckBox> m_checkBox;
    std::unique_ptr<DataModel::GUIWidgets::CGUISysParamTextEditBox> m_rateBox;
    std::vector<std::unique_ptr<CEnableWrapper>> m_enabledStates;
    bool m_skinSettingsShown = true;
    // Expires with the pane, before its members: a file dialog's late answer finds it gone.
    std::shared_ptr<const void> m_alive = std::make_shared<int>(0);
};

} // namespace Corvel::Audio::Plugin
