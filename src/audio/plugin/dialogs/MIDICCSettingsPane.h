#pragma once

// The "Control Input" and "Control Output" pages of the plug-in settings: one row per parameter
// with its MIDI CC setting (MIDI and, for outputs, automation on or off, channel, controller
// number, learning, response curve and the range the control covers), a row "All Parameters "
// whose controls set a column for every parameter, and an optional "Use global setting" box that
// greys the table out. Every edit goes at once into the settings given.

#include "audio/dsp/MIDICCMessage.h"
#include "audio/plugin/dialogs/MIDISettingControls.h"
#include "audio/plugin/dialogs/SettingsPaneSupport.h"
#include "core/containers/Containers.h"
#include "datamodel/links/CaptureLinks.h"
#include "datamodel/links/MultipleLinks.h"
#include "gui/layout/LayoutTable.h"
#include "gui/layout/ScrollablePane.h"

#include <memory>
#include <vector>

namespace Corvel::Audio::Plugin {

class CMIDICCSettingsPane : public GUI::Widgets::CScrollablePane, public GUI::CWidgetEventsTarget {
public:
    using CParams = Containers::IConstVector<IConstCaptureParam>;

    // All given must outlive the pane; useGlobal may be null (no "Use global setting" row).
    CMIDICCSettingsPane(const IConstMIDICCMessage& message, const CParams& params, Containers::IVector<IMIDICCSetting>& settings,
                        Core::TIValue<bool>* useGlobal);
    ~CMIDICCSettingsPane() override;
    CMIDICCSettingsPane(const CMIDICCSettingsPane&) = delete;
    CMIDICCSettingsPane& operator=(const CMIDICCSettingsPane&) = delete;

    // Before the window is created: the output page has the automation column and channels 1-16.
    void SetOutput(bool output) { m_output = output; }
    bool IsOutput() const { return m_output; }
    // The smaller of the two counts.
    int GetRowCount() const;
    int GetSettingsCount() const { return m_settings.GetCount(); }

    // While the window exists: the controls of parameter i, and those of "All Parameters " (only
    // automation, midi, channel and response).
    const CMIDISettingControls& GetRow(int index) const { return m_rows[static_cast<std::size_t>(index)]; }
    const CMIDISettingControls& GetMasters() const { return m_masters; }
    DataModel::GUIWidgets::CGUISysParamCheckBox* GetUseGlobalBox() const { return m_useGlobalBox.get(); }
    const CDialogLabels& GetLabels() const { return m_labels; }

    GUI::IWidgetEventsTarget& GetEventsTarget() override { return *this; }
    bool OnCreate(const GUI::IWindowCreateEvent& event) override;
    void OnDestroy(const GUI::IEvent& event) override;

private:
    void DestroyContent();
    // Owned by the pane until the content goes.
    ICaptureParam* Keep(ICaptureParam* value);
    DataModel::Objects::CMultipleCaptureParamLink* NewMultiLink();
    DataModel::Objects::CCaptureParam* NewMaster(double min, double max, double start);
    // The control is enabled while "use global setting" is off.
    void BindToGlobalSetting(Core::IEnable& control);
    void BuildRow(int index, GUI::Layout::CTableLayoutCell& table, const CDialogFonts& fonts,
                  const std::vector<DataModel::Objects::CMultipleCaptureParamLink*>& columns,
                  DataModel::Objects::CMultipleCaptureParamLink& learnExclusion, IConstCaptureParam& messageChannel,
                  IConstCaptureParam& messageNumber);

    const IConstMIDICCMessage& m_message;
    const CParams& m_params;
    Containers::IVector<IMIDICCSetting>& m_settings;
    Core::TIValue<bool>* m_useGlobal;
    bool m_output = false;
    GUI::CLightWidgetAdapter m_content;
    CDialogLabels m_labels;
    std::vector<std::unique_ptr<GUI::IWidget>> m_controls;
    std::vector<std::unique_ptr<IConstCaptureParam>> m_values;
    std::vector<std::unique_ptr<DataModel::Objects::CCaptureParamLink>> m_learnLinks;
    std::vector<std::unique_ptr<DataModel::Objects::CMultipleCaptureParamLink>> m_multiLinks;
    DataModel::Objects::CMultipleCaptureParamLink* m_globalLink = nullptr;
    std::unique_ptr<DataModel::GUIWidgets::CGUISysParamCheckBox> m_useGlobalBox;
    CMIDISettingControls m_masters;
    std::vector<CMIDISettingControls> m_rows;
};

} // namespace Corvel::Audio::Plugin
