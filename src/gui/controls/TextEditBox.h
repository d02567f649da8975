#pragma once

// A single-line edit box of the control kit bound to a text value: it shows the value's text,
// writes the typed text back on Enter, when it loses the focus, or at every change when change
// on type is on, and brackets the editing in a capture of the value (begin on focus, end on
// focus loss; Enter ends one and begins the next). Its colours and font are its own.

#include "core/events/Capture.h"
#include "graphics/Font.h"
#include "core/events/Connect.h"
#include "datamodel/bindings/ParamTextViewer.h"
#include "datamodel/bindings/StringControl.h"
#include "gui/controls/ControlTheme.h"
#include "gui/widgets/NativeWidget.h"

#include <memory>
#include <string>

namespace Corvel::GUI::Widgets {

class CTextEditBoxBase : public CWidget {
public:
    explicit CTextEditBoxBase(Core::TICaptureValue<const char*>& value);
    ~CTextEditBoxBase() override;

    // The control's text, valid until the next call; "" without a window.
    const char* GetText();
    void SetText(const char* text);
    void SelectAll();
    Core::TICaptureValue<const char*>& GetValue() { return m_value; }
    // Notified when the user presses Enter, after the text was committed.
    Core::IEventProvider& GetEnterEventProvider() { return m_enter; }
    void SetTextColor(const ControlTheme::CColor& color);
    void SetTextBackgroundColor(const ControlTheme::CColor& color);
    void SetBackgroundColor(const ControlTheme::CColor& color);
    void SetFont(const Graphics::IFont& font);
    void SetChangeOnType(bool changeOnType) { m_changeOnType = changeOnType; }
    // Takes effect at the next creation.
    void SetShowEdges(bool showEdges) { m_showEdges = showEdges; }
    bool IsModified() const { return m_modified; }

    bool CreateInWidgetImpl(IWidget& parent) override;
    void OnNativeEvent(const INativeEvent& event) override;
    // Repaints and, unless already doing so, replaces the control's text by the value's when they differ.
    void InvalidateAll() override;

private:
    void Commit();
    void OnCharacter(const INativeEvent& event);

    Core::TICaptureValue<const char*>& m_value;
    Core::ICommand* m_valueListener;
    std::string m_textBuffer;
    bool m_refreshing = false;
    bool m_changeOnType = true;
    bool m_modified = false;
    Core::CEventProvider m_enter;
    ControlTheme::CColor m_textColor = ControlTheme::kText;
    ControlTheme::CColor m_backgroundColor = ControlTheme::kFieldBackground;
    ControlTheme::CColor m_textBackgroundColor = ControlTheme::kFieldBackground;
    std::unique_ptr<Graphics::IFont> m_font;
    bool m_showEdges = true;
};

} // namespace Corvel::GUI::Widgets

namespace Corvel::DataModel::GUIWidgets {

using Controls::CParamTextControl;
using Controls::CStringControl;
using Objects::ICaptureParam;
using Objects::ICaptureString;

// An edit box over a string object (null: connected later through the control); commits at
// every change of the text.
class CGUISysStringEditBox : private Core::THolder<CStringControl>, public GUI::Widgets::CTextEditBoxBase {
public:
    explicit CGUISysStringEditBox(ICaptureString* string);
    CStringControl& GetControl() { return GetHeld(); }
};

// An edit box over a parameter as text (null: connected later); commits on Enter and when the
// focus leaves, and then shows the parameter's value formatted again.
class CGUISysParamTextEditBox : private Core::THolder<CParamTextControl>, public GUI::Widgets::CTextEditBoxBase {
public:
    explicit CGUISysParamTextEditBox(ICaptureParam* param);
    CParamTextControl& GetControl() { return GetHeld(); }
};

} // namespace Corvel::DataModel::GUIWidgets
