#pragma once

// Windowless texts of a string object: the viewer only shows it; the editable viewer also opens a
// small editor popup where it is clicked, and the right button puts the string back to its
// default. Both are connected to their string object once the skin is read.

#include "datamodel/bindings/StringControl.h"
#include "gui/widgets/LightWidget.h"
#include "gui/dialogs/StringFineEditDialog.h"
#include "gui/widgets/TextDrawer.h"

#include <memory>

namespace Corvel::DataModel::GUIWidgets {

// The element handler connects the binding and sets the drawer's font, colours, format and sizing.
class CGUIStringViewer : public GUI::CLightWidget {
public:
    explicit CGUIStringViewer(Objects::IConstCaptureString* string = nullptr, bool transparent = true,
                              bool autoSize = false);
    ~CGUIStringViewer() override;

    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_drawer; }

    Controls::CStringViewer& GetBinding() { return m_binding; }
    Graphics::CTextDrawer& GetTextDrawer() { return m_drawer; }

private:
    Controls::CStringViewer m_binding;
    Graphics::CTextDrawer m_drawer;
};

class CGUIStringEditableViewer : public GUI::CLightWidget {
public:
    explicit CGUIStringEditableViewer(Objects::ICaptureString* string = nullptr, bool transparent = true,
                                      bool autoSize = false);
    ~CGUIStringEditableViewer() override;

    // Every mouse call reaches the viewer's own handling before the widget's mouse events.
    GUI::IMouseTarget& GetMouseTarget() override { return m_mouseEvents; }
    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_drawer; }

    Controls::CStringControl& GetBinding() { return m_binding; }
    Graphics::CTextDrawer& GetTextDrawer() { return m_drawer; }
    // The editor opened last (null: none); it may have closed itself since.
    CGUISysStringFineEditDialog* GetEditor() const { return m_mouseEvents.GetEditor(); }

    class CMouseEvents : public GUI::CMouseTarget {
    public:
        CMouseEvents(GUI::IMouseTarget& next, CGUIStringEditableViewer& owner);
        // Deletes the open editor, which ends its gesture.
        ~CMouseEvents() override;

        // Opens the editor at the click, replacing one still open.
        void OnLeftClick(const GUI::IMouseEvent& event) override;
        // Resets the string; the press goes no further, so the widget raises no event for it.
        void OnRightButtonDown(const GUI::IMouseEvent& event) override;

        CGUISysStringFineEditDialog* GetEditor() const { return m_editor.get(); }

    private:
        CGUIStringEditableViewer& m_owner;
        std::unique_ptr<CGUISysStringFineEditDialog> m_editor;
    };

private:
    Controls::CStringControl m_binding;
    Graphics::CTextDrawer m_drawer;
    CMouseEvents m_mouseEvents;
};

} // namespace Corvel::DataModel::GUIWidgets
