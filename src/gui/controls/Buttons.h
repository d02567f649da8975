#pragma once

// The kit's check box and push button as child widgets, and their bindings: a check box over a
// parameter (marked means position 1) and a button that runs an action.

#include "core/events/Connect.h"
#include "graphics/Font.h"
#include "datamodel/bindings/ActionControl.h"
#include "datamodel/bindings/ParamViewer.h"
#include "gui/controls/DefaultButtonManager.h"
#include "gui/widgets/NativeWidget.h"

#include <memory>
#include <string>

namespace Corvel::GUI {

class IButtonEventsHandler {
public:
    virtual void OnClicked() = 0;
    virtual ~IButtonEventsHandler() = default;
};

} // namespace Corvel::GUI

namespace Corvel::GUI::Widgets {

// An automatic check box (the control toggles its mark on each click), optionally drawn like a
// push button. Each click goes to the subclass's handler, then to the clicked event.
class CCheckBoxBase : public CWidget {
public:
    CCheckBoxBase();

    virtual IButtonEventsHandler& GetEventsHandler() = 0;

    void SetText(const char* text);
    const char* GetCaption() const { return m_caption.c_str(); }
    // False without a window.
    bool GetCheck() const;
    void SetCheck(bool checked);
    void SetButtonStyle(bool pushLike);
    Core::IEventProvider& GetClickedEventProvider() { return m_clicked; }

    bool CreateInWidgetImpl(IWidget& parent) override;
    void OnNativeEvent(const INativeEvent& event) override;

private:
    Core::CEventProvider m_clicked;
    std::string m_caption;
    bool m_pushLike = false;
};

// A push button with a caption; the default button of its window while it has the focus or a
// window makes it so, and then clicked by Enter.
class CButton : public CWidget, public virtual IButton {
public:
    CButton();
    ~CButton() override;

    // Called at each click before the clicked event.
    virtual void OnClicked() {}

    void SetText(const char* text);
    const char* GetCaption() const { return m_caption.c_str(); }
    void SetFont(const Graphics::IFont& font);
    Core::IEventProvider& GetClickedEventProvider() { return m_clicked; }
    void SetDefault(bool on) override;
    bool IsDefault() const { return m_default; }
    // Clicks as the user would (the control reports the click back).
    void Click() override;

    bool CreateInWidgetImpl(IWidget& parent) override;
    void OnNativeEvent(const INativeEvent& event) override;

private:
    Core::CEventProvider m_clicked;
    std::string m_caption;
    bool m_default = false;
    std::unique_ptr<Graphics::IFont> m_font;
};

} // namespace Corvel::GUI::Widgets

namespace Corvel::DataModel::GUIWidgets {

using Controls::CActionControl;
using Controls::CParamControl;
using Objects::IConstAction;
using Objects::ICaptureParam;

// A check box over a parameter: the mark shows a position above 0.5, and each click sets the
// position to 1 or 0 inside one capture.
class CGUISysParamCheckBox : public GUI::Widgets::CCheckBoxBase {
public:
    explicit CGUISysParamCheckBox(ICaptureParam* param);
    ~CGUISysParamCheckBox() override;

    CParamControl& GetControl() { return m_control; }
    GUI::IButtonEventsHandler& GetEventsHandler() override { return m_handler; }
    void InvalidateAll() override;

private:
    class CHandler : public GUI::IButtonEventsHandler {
    public:
        explicit CHandler(CGUISysParamCheckBox& owner) : m_owner(owner) {}
        void OnClicked() override;

    private:
        CGUISysParamCheckBox& m_owner;
    };

    CParamControl m_control;
    Core::TCommand<CGUISysParamCheckBox> m_positionListener;
    CHandler m_handler;
};

// A button that runs an action: its caption is the action's name, it is enabled while the action
// is, and a click runs the action.
class CGUISysActionButton : public GUI::Widgets::CButton {
public:
    explicit CGUISysActionButton(IConstAction* action);
    ~CGUISysActionButton() override;

    CActionControl& GetControl() { return m_control; }
    void OnClicked() override;

private:
    void OnEnabledChanged() { SetEnabled(m_control.IsEnabled()); }
    void OnInfoChanged();

    CActionControl m_control;
    Core::TCommand<CGUISysActionButton> m_enabledListener;
    Core::TCommand<CGUISysActionButton> m_captionListener;
};

} // namespace Corvel::DataModel::GUIWidgets
