#pragma once

// Menu buttons: an action button whose action pops up a menu of every position of a parameter
// (each item the parameter's value there as text, the current one checked); choosing an item
// moves the parameter there. The wheel, a few keys and a right click change the parameter
// directly.

#include "core/events/Enable.h"
#include "datamodel/objects/Action.h"
#include "datamodel/values/CaptureObjects.h"
#include "datamodel/bindings/ParamTextViewer.h"
#include "datamodel/bindings/ParamViewer.h"
#include "gui/menus/Menu.h"
#include "skincontrols/buttons/ActionButtons.h"
#include "skincontrols/knobs/ImageParamKnob.h"

#include <memory>

namespace Corvel::DataModel::GUIWidgets {

// The menu as an action; it runs while the menu is open, and the parameter moves when it closes.
class CDropDownListButtonAction : public virtual Objects::IConstAction, public Core::CEnable {
public:
    explicit CDropDownListButtonAction(GUI::ILightWidget* widget = nullptr, Objects::ICaptureParam* param = nullptr);
    ~CDropDownListButtonAction() override;

    void Execute() override;
    bool IsRunning() const override { return m_runningCount != 0; }
    Core::IEventProvider& GetRunningChangedEventProvider() const override { return m_runningChanged; }
    const Objects::IConstActionInfo& GetInfo() const override { return m_info; }

    void SetWidget(GUI::ILightWidget* widget) { m_widget = widget; }
    // One item per position, each the parameter's value there as text, the current one checked;
    // the count of positions (not positive: nothing added).
    int FillMenu(GUI::IMenu& menu);
    Controls::CParamControl& GetParamControl() { return m_paramControl; }
    // Formats the items' texts.
    Controls::CParamTextViewer& GetTextViewer() { return m_textViewer; }

private:
    // The position of item index of count items; one item stands at 0.
    static double ItemPosition(int index, int count)
    {
        return count > 1 ? static_cast<double>(index) / (count - 1) : 0.0;
    }
    void SetRunning(int change);

    Objects::CActionInfo m_info;
    Objects::CCaptureParam m_textParam;
    int m_runningCount = 0;
    mutable Core::CEventProvider m_runningChanged;
    GUI::ILightWidget* m_widget;
    Controls::CParamControl m_paramControl;
    Controls::CParamTextViewer m_textViewer;
    // The open menu; it goes first, so that its answer never reaches the members above.
    std::unique_ptr<GUI::CPopupMenu> m_menu;
};

// The wheel, '+', '-', the arrows, 'd' and the right click of a menu button; the rest goes on
// to the action button's control.
class CSkinParamDropDownUserControl : public GUI::CMouseTarget, public GUI::CKeyboardTarget {
public:
    CSkinParamDropDownUserControl(GUI::IMouseTarget& nextMouse, GUI::IKeyboardTarget& nextKeyboard,
                                  Controls::CParamControl& control);
    ~CSkinParamDropDownUserControl() override;

    void OnRightClick(const GUI::IMouseEvent& event) override;
    void OnMouseWheel(const GUI::IMouseWheelEvent& event) override;
    void OnKeyDown(const GUI::IKeyEvent& event) override;
    void OnKeyUp(const GUI::IKeyEvent& event) override;
    bool AcceptsKey(const GUI::IKeyEvent& event) override;
    void OnFocusLost(const GUI::IEvent& event) override;

    void SetReverseMouseWheel(bool reverse) { m_reverseMouseWheel = reverse; }
    // Begins the keys' gesture and moves count positions; fewer than two positions move nothing.
    void StepPositions(int count);
    Core::CEnable& GetDefaultKeys() { return m_defaultKeys; }

private:
    bool IsOwnKey(const GUI::IKeyEvent& event) const;

    Core::CEnable m_defaultKeys{true};
    Controls::CParamControl& m_control;
    bool m_reverseMouseWheel = false;
    bool m_keyGesture = false;
};

// Holds the menu action, so that it exists before the button that runs it.
struct CDropDownListActionHolder {
    CDropDownListButtonAction menuAction;
};

template <class TGraphics>
class TParamDropDownList : private CDropDownListActionHolder, public TActionButton<TGraphics> {
public:
    explicit TParamDropDownList(Objects::ICaptureParam* param);
    ~TParamDropDownList() override = default;

    GUI::IKeyboardTarget& GetWidgetKeyboardTarget() override { return m_dropDownControl; }
    GUI::IMouseTarget& GetWidgetMouseTarget() override { return m_dropDownControl; }

    CDropDownListButtonAction& GetMenuAction() { return menuAction; }
    Controls::CParamControl& GetBinding() { return menuAction.GetParamControl(); }
    CSkinParamDropDownUserControl& GetDropDownControl() { return m_dropDownControl; }

private:
    CSkinParamDropDownUserControl m_dropDownControl;
};

class CGUIImageParamDropDownList : public TParamDropDownList<CPushableImageWidgetGraphics> {
public:
    explicit CGUIImageParamDropDownList(Objects::ICaptureParam* param = nullptr) : TParamDropDownList(param) {}
};

class CGUIInvisibleParamDropDownList : public TParamDropDownList<CInvisibleButtonGraphics> {
public:
    explicit CGUIInvisibleParamDropDownList(Objects::ICaptureParam* param = nullptr) : TParamDropDownList(param) {}
};

extern template class TParamDropDownList<CPushableImageWidgetGraphics>;
extern template class TParamDropDownList<CInvisibleButtonGraphics>;

} // namespace Corvel::DataModel::GUIWidgets
