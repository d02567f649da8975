#pragma once

// The modal dialog in which the user routes the host's channels into and out of a hosted plug-in:
// how many of the plug-in's inputs and outputs are used ("Automatic" leaves it to the plug-in),
// which host channel feeds each plug-in input, which host channel each plug-in output goes to, and
// whether channels without a route are muted. Every choice changes the routing it was given at
// once; the caller decides from the answer at the close whether to use it. The dialog is modal to
// its owner without a loop of its own: Run returns at once and the host's run loop goes on. With a
// display the dialog is an X window of its own.
//
// GUI thread only.

#include "audio/dsp/ProcessorIOMap.h"
#include "audio/pluginhost/AudioPlugin.h"
#include "core/events/Command.h"
#include "datamodel/values/ValueWrappers.h"
#include "gui/controls/Buttons.h"
#include "gui/controls/DropDownList.h"
#include "gui/dialogs/DropDownDialog.h"
#include "gui/layout/LayoutGroup.h"
#include "gui/widgets/LightWidgetAdapter.h"
#include "gui/widgets/LightWidgets.h"
#include "gui/windows/Window.h"

#include <functional>
#include <memory>
#include <vector>

namespace Corvel::Audio::PluginHost {

class CAudioPluginIOWindow : public GUI::CWindow, public GUI::CWidgetEventsTarget {
public:
    using CMapValue = DataModel::TCaptureValueWrapper<DSP::CProcessorIOMap, DataModel::Objects::IConstParamInfo,
                                                      DataModel::Objects::CParamInfo, int, int>;
    using CMuteValue = DataModel::TCaptureValueWrapper<DSP::CProcessorIOMap, DataModel::Objects::IConstParamInfo,
                                                       DataModel::Objects::CParamInfo, bool, bool>;

    // Texts of the lists (printf formats where they take a number).
    static constexpr const char* kAutomatic = "Automatic";
    static constexpr const char* kAutomaticCount = "Automatic (%d)";
    static constexpr const char* kNone = "None";
    static constexpr const char* kChannel = "Channel %d";
    // Both lists of channel rows together stay this high at most; more rows wrap into columns.
    static constexpr int kMaxPaneHeight = 420;

    // All outlive the window. Host channel counts below 0 count as 0.
    CAudioPluginIOWindow(DSP::CProcessorIOMap& routing, Plugin::IAudioProcessor& processor, int hostInputs, int hostOutputs);
    ~CAudioPluginIOWindow() override;
    CAudioPluginIOWindow(const CAudioPluginIOWindow&) = delete;
    CAudioPluginIOWindow& operator=(const CAudioPluginIOWindow&) = delete;

    // Makes the window in the widget's window (null: a top-level window of no owner), centres it
    // and shows it modal, and returns at once: false, with onClosed never run, when it could not be
    // shown. Once it closed, onClosed runs from the thread's queue with whether "Ok" closed it; it
    // must not reach the window, which its owner may have deleted by then.
    bool Run(GUI::IWidget* parent, std::function<void(bool confirmed)> onClosed);
    bool IsConfirmed() const { return *m_confirmed; }

    int GetPluginInputsCount() const { return static_cast<int>(m_inputLists.size()); }
    int GetPluginOutputsCount() const { return static_cast<int>(m_outputLists.size()); }
    DataModel::GUIWidgets::CGUISysParamDropDownList& GetInputsCountList() { return *m_inputsCountList; }
    DataModel::GUIWidgets::CGUISysParamDropDownList& GetOutputsCountList() { return *m_outputsCountList; }
    GUI::Widgets::CDropDownList& GetInputList(int i) { return *m_inputLists[static_cast<std::size_t>(i)]->list; }
    GUI::Widgets::CDropDownList& GetOutputList(int j) { return *m_outputLists[static_cast<std::size_t>(j)]->list; }
    DataModel::GUIWidgets::CGUISysParamCheckBox& GetMuteBox() { return *m_muteBox; }
    GUI::Widgets::CButton& GetOkButton() { return m_okButton; }
    GUI::Widgets::CButton& GetCancelButton() { return m_cancelButton; }
    // Whether the pane of that side is laid out (false without a window).
    bool IsInputPaneDisplayed() const;
    bool IsOutputPaneDisplayed() const;

    bool CreateNativeWindow(GUI::WindowHandle owner) override { return CreateDialogWindow(owner, 0); }
    GUI::IWidgetEventsTarget& GetEventsTarget() override { return *this; }
    bool OnCreate(const GUI::IWindowCreateEvent& event) override;
    void OnDestroy(const GUI::IEvent& event) override;

private:
    // One plug-in channel's list of host channels, with its row of the layout.
    struct CChannelRow {
        std::unique_ptr<GUI::Widgets::CDropDownList> list;
        std::unique_ptr<Core::TArgCommandWrapper<Core::TArgCommand<CAudioPluginIOWindow, int>>> selected;
        GUI::LightWidgets::CTextLightWidget label{true, true};
        GUI::Layout::CGroupLayoutCell* cell = nullptr;
    };
    using CRows = std::vector<std::unique_ptr<CChannelRow>>;

    void MakeRows(CRows& rows, int count, void (CAudioPluginIOWindow::*selected)(int));
    // The counts' lists: Automatic (with the current configuration's count while automatic), then
    // one entry per count from 0.
    void FillCountList(DataModel::GUIWidgets::CGUISysParamDropDownList& list, int processorChannels, int currentChannels,
                       bool automatic, const char* format);
    GUI::Layout::CGroupLayoutCell* MakeCountRow(GUI::LightWidgets::CTextLightWidget& label, const char* text,
                                                DataModel::GUIWidgets::CGUISysParamDropDownList& list);
    GUI::Layout::CGroupLayoutCell* MakePane(GUI::LightWidgets::CTextLightWidget& heading, const char* text, CRows& rows);
    void AddLabel(GUI::LightWidgets::CTextLightWidget& label, const char* text);
    void OnCountChanged();
    void UpdateChannelPanes();
    void FillChannelLists();
    void FillRows(CRows& rows, int hostChannels, int (DSP::CProcessorIOMap::*routed)(int) const);
    void OnInputSelected(int i);
    void OnOutputSelected(int j);
    void Relayout();
    void OnOkClicked();
    void OnCancelClicked();
    void Confirm();
    void Cancel();
    void DetachFromDisplay();

    DSP::CProcessorIOMap& m_routing;
    Plugin::IAudioProcessor& m_processor;
    int m_hostInputs;
    int m_hostOutputs;
    CMapValue m_inputsCount;
    CMapValue m_outputsCount;
    CMuteValue m_mute;
    Core::TCommand<CAudioPluginIOWindow> m_inputsCountChanged;
    Core::TCommand<CAudioPluginIOWindow> m_outputsCountChanged;
    std::unique_ptr<DataModel::GUIWidgets::CGUISysParamDropDownList> m_inputsCountList;
    std::unique_ptr<DataModel::GUIWidgets::CGUISysParamDropDownList> m_outputsCountList;
    std::unique_ptr<DataModel::GUIWidgets::CGUISysParamCheckBox> m_muteBox;
    CRows m_inputLists;
    CRows m_outputLists;
    GUI::Widgets::CButton m_okButton;
    GUI::Widgets::CButton m_cancelButton;
    Core::TCommand<CAudioPluginIOWindow> m_okClicked;
    Core::TCommand<CAudioPluginIOWindow> m_cancelClicked;
    Core::TCommand<CAudioPluginIOWindow> m_confirm;
    Core::TCommand<CAudioPluginIOWindow> m_cancel;
    // Shared with the close's answer, which may outlive the window.
    std::shared_ptr<bool> m_confirmed = std::make_shared<bool>(false);
    bool m_refilling = false;

    // The content: a background that holds the texts, with the controls on it, and its layout.
    GUI::CLightWidgetAdapter m_content;
    GUI::LightWidgets::CTextLightWidget m_inputsLabel{true, true};
    GUI::LightWidgets::CTextLightWidget m_outputsLabel{true, true};
    GUI::LightWidgets::CTextLightWidget m_inputsHeading{true, true};
    GUI::LightWidgets::CTextLightWidget m_outputsHeading{true, true};
    GUI::LightWidgets::CTextLightWidget m_muteLabel{true, true};
    std::unique_ptr<GUI::Layout::CGroupLayoutCell> m_root;
    GUI::Layout::CGroupLayoutCell* m_panes = nullptr;
    GUI::Layout::CGroupLayoutCell* m_inputPane = nullptr;
    GUI::Layout::CGroupLayoutCell* m_outputPane = nullptr;
};

} // namespace Corvel::Audio::PluginHost
