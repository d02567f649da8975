/*
 * Ties a string binding to a text drawer and hands the drawer to the widget as its graphics. In
 * the editable viewer a mouse target placed ahead of the widget's own writes to that same binding,
 * through a popup or directly.
 */
#include "skincontrols/text/StringViewers.h"

namespace Corvel::DataModel::GUIWidgets {

CGUIStringViewer::CGUIStringViewer(Objects::IConstCaptureString* string, bool transparent, bool autoSize)
    : m_binding(string), m_drawer(m_binding, autoSize)
{
    m_drawer.SetTransparent(transparent);
    AttachGraphics();
}

CGUIStringViewer::~CGUIStringViewer()
{
    // Runs while m_drawer still exists, since members are destroyed only after this body.
    DetachGraphics();
}

// The qualified GetMouseTarget() yields the base's target; the override would return m_mouseEvents
// itself, making it its own successor.
CGUIStringEditableViewer::CGUIStringEditableViewer(Objects::ICaptureString* string, bool transparent, bool autoSize)
    : m_binding(string), m_drawer(m_binding, autoSize), m_mouseEvents(CLightWidget::GetMouseTarget(), *this)
{
    m_drawer.SetTransparent(transparent);
    SetMouseSensitive(true);
    AttachGraphics();
}

CGUIStringEditableViewer::~CGUIStringEditableViewer()
{
    DetachGraphics();
}

CGUIStringEditableViewer::CMouseEvents::CMouseEvents(GUI::IMouseTarget& next, CGUIStringEditableViewer& owner)
    : GUI::CMouseTarget(&next), m_owner(owner)
{
}

CGUIStringEditableViewer::CMouseEvents::~CMouseEvents() = default;

void CGUIStringEditableViewer::CMouseEvents::OnLeftClick(const GUI::IMouseEvent& event)
{
    // Assignment alone would construct the new editor before deleting the old.
    m_editor.reset(); // closes the one still open, which ends its gesture
    m_editor = std::make_unique<CGUISysStringFineEditDialog>(&m_owner.m_binding);
    m_editor->Show(false);
    m_editor->Create(m_owner.GetParentWindowHandle());
    const Core::C2DPoint origin = m_owner.GetScreenPosition();
    const Core::C2DPoint click = event.GetPosition();
    // The click is relative to the widget: origin (300, 200) and click (12, 5) give (312, 205).
    m_editor->SetPosition(Core::C2DPoint(origin.x + click.x, origin.y + click.y));
    m_editor->SetTopMost();
    m_editor->Show(true);
    CMouseTarget::OnLeftClick(event);
}

void CGUIStringEditableViewer::CMouseEvents::OnRightButtonDown(const GUI::IMouseEvent&)
{
    Controls::CStringControl& binding = m_owner.m_binding;
    binding.BeginCapture();
    binding.SetValue(binding.GetInfo().GetDefaultValue());
    binding.EndCapture();
}

} // namespace Corvel::DataModel::GUIWidgets
