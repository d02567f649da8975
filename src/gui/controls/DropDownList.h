#pragma once

// The kit's drop-down list as a child widget, reporting the list's selection notifications to a
// handler its subclass supplies, and its binding to a parameter: item i of n stands for the
// position i / (n - 1) (a single item for position 0); choosing an item sets the position inside
// one gesture, and the selection follows the parameter. With automatic items the list holds one
// item per step of the parameter, each the text of the value at that step.

#include "graphics/Font.h"
#include "datamodel/bindings/ParamTextViewer.h"
#include "datamodel/bindings/ParamViewer.h"
#include "gui/widgets/NativeWidget.h"

#include <memory>

namespace Corvel::GUI {

class IDropDownListEventsHandler {
public:
    virtual void OnSelectionEndOk() = 0;
    virtual void OnSelectionChanged(int index) = 0;
    virtual void OnSelectionEndCancel() = 0;
    virtual ~IDropDownListEventsHandler() = default;
};

} // namespace Corvel::GUI

namespace Corvel::GUI::Widgets {

class CDropDownListWidgetBase : public CWidget {
public:
    CDropDownListWidgetBase();
    ~CDropDownListWidgetBase() override;

    virtual IDropDownListEventsHandler& GetEventsHandler() = 0;

    // Each answers 0 (and does nothing) before the window exists.
    int AddItem(const char* text);
    int GetCount() const;
    // -1 when nothing is selected.
    int GetSelectedIndex() const;
    void SetSelectedIndex(int index);
    void InitStorage(int count, int bytes);
    void RemoveAllItems();
    void SetFont(const Graphics::IFont& font);

    void Show(bool shown) override;
    bool CreateInWidgetImpl(IWidget& parent) override;
    void OnNativeEvent(const INativeEvent& event) override;

private:
    std::unique_ptr<Graphics::IFont> m_font;
};

} // namespace Corvel::GUI::Widgets

namespace Corvel::DataModel::GUIWidgets {

using Controls::CParamControl;
using Controls::CParamTextViewer;
using Objects::ICaptureParam;

class CGUISysParamDropDownList : public GUI::Widgets::CDropDownListWidgetBase {
public:
    CGUISysParamDropDownList(ICaptureParam* param, bool automaticItems);
    ~CGUISysParamDropDownList() override;

    CParamControl& GetControl() { return m_control; }
    // The formatter of the item texts; it follows the control's parameter.
    CParamTextViewer& GetTextViewer() { return m_textViewer; }
    // Fills the list from the parameter's steps (automatic items and a window only).
    void RebuildItems();
    GUI::IDropDownListEventsHandler& GetEventsHandler() override { return m_handler; }
    // Selects the item of the parameter's position.
    void InvalidateAll() override;
    bool CreateInWidgetImpl(GUI::IWidget& parent) override;

private:
    std::unique_ptr<char[]> ItemText(double value) const;

    class CHandler : public GUI::IDropDownListEventsHandler {
    public:
        explicit CHandler(CGUISysParamDropDownList& owner) : m_owner(owner) {}
        void OnSelectionEndOk() override;
        void OnSelectionChanged(int index) override;
        void OnSelectionEndCancel() override;

        bool enabled = true;

    private:
        CGUISysParamDropDownList& m_owner;
    };

    // Connects the text viewer with the control, so that the item texts follow the parameter
    // the control is connected to later (and never outlive it).
    class CControl : public CParamControl {
    public:
        CControl(ICaptureParam* param, CParamTextViewer& textViewer) : CParamControl(param), m_textViewer(textViewer) {}
        void Connect(ICaptureParam* param) override
        {
            CParamControl::Connect(param);
            m_textViewer.SetParam(param);
        }

    private:
        CParamTextViewer& m_textViewer;
    };

    CParamTextViewer m_textViewer;
    CControl m_control;
    Core::TCommand<CGUISysParamDropDownList> m_rebuild;
    Core::TCommand<CGUISysParamDropDownList> m_positionListener;
    CHandler m_handler;
    bool m_automaticItems;
};

} // namespace Corvel::DataModel::GUIWidgets
