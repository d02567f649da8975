#pragma once

// A plain drop-down list with a selection-changed event, and the small modal window that asks the
// user to pick one entry of a list: a question, the list and the buttons "Ok" and "Cancel".

#include "core/events/Command.h"
#include "gui/controls/Buttons.h"
#include "gui/controls/DropDownList.h"
#include "gui/widgets/LightWidgetAdapter.h"
#include "gui/widgets/LightWidgets.h"
#include "gui/windows/Window.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Corvel::GUI::Widgets {

// Notifies its selection-changed event at every change the user makes.
class CDropDownList : public CDropDownListWidgetBase {
public:
    CDropDownList() : m_handler(*this) {}

    IDropDownListEventsHandler& GetEventsHandler() override { return m_handler; }
    Core::IEventProvider& GetSelectionChangedEventProvider() { return m_selectionChanged; }

private:
    class CDropDownListEventsHandler : public IDropDownListEventsHandler {
    public:
        explicit CDropDownListEventsHandler(CDropDownList& owner) : m_owner(owner) {}
        void OnSelectionEndOk() override {}
        void OnSelectionChanged(int) override { m_owner.m_selectionChanged.Notify(); }
        void OnSelectionEndCancel() override {}

    private:
        CDropDownList& m_owner;
    };

    CDropDownListEventsHandler m_handler;
    Core::CEventProvider m_selectionChanged;
};

} // namespace Corvel::GUI::Widgets

namespace Corvel::GUI::Dialogs {

// Construct, set the title, the label text and the items, create the window, ShowModal; the answer
// comes when the window closes. Enter clicks the default button ("Ok"); Escape and the close box
// cancel.
class CDropDownDialog : public CWindow, public CWidgetEventsTarget {
public:
    CDropDownDialog();
    ~CDropDownDialog() override;

    // Before the window is created.
    void AddItem(const char* text);
    void SetLabelText(const char* text);
    // Shows the window modal to its owner without a loop of its own and returns at once: false,
    // with onClosed never run, when it cannot be shown. Once it closed, onClosed runs from the
    // thread's queue: accepted when "Ok" closed it; index the entry selected when a button closed
    // it, -1 after Escape or the close box (or with no entries). onClosed may delete the dialog.
    bool ShowModal(std::function<void(bool accepted, int index)> onClosed);

    bool CreateNativeWindow(WindowHandle owner) override { return CreateDialogWindow(owner, 0); }
    IWidgetEventsTarget& GetEventsTarget() override { return *this; }
    bool OnCreate(const IWindowCreateEvent& event) override;
    void OnNativeEvent(const INativeEvent& event) override;

    Widgets::CDropDownList& GetList() { return m_list; }
    Widgets::CButton& GetOkButton() { return m_okButton; }
    Widgets::CButton& GetCancelButton() { return m_cancelButton; }

private:
    void OnOk() { Close(true); }
    void OnCancel() { Close(false); }
    void Close(bool accepted);
    void Paint();
    // The list wide enough for its longest entry in the kit's font.
    int MeasureListWidth() const;

    std::unique_ptr<Core::TCommand<CDropDownDialog>> m_okCommand;
    std::unique_ptr<Core::TCommand<CDropDownDialog>> m_cancelCommand;
    LightWidgets::CTextLightWidget m_label;
    CLightWidgetAdapter m_labelHost;
    Widgets::CDropDownList m_list;
    Widgets::CButton m_okButton;
    Widgets::CButton m_cancelButton;
    // The answer, shared with the close's callback, which may outlive the window.
    struct SAnswer {
        bool accepted = false;
        int index = -1;
    };
    std::shared_ptr<SAnswer> m_answer = std::make_shared<SAnswer>();
    std::vector<std::string> m_items;
    int m_longestItem = 0;
};

} // namespace Corvel::GUI::Dialogs
