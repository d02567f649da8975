/*
 * Carries visibility, modality and position between a skin's top-level window and the model. Until
 * Open has run, showing the window leaves its open list disabled. Once the native window exists,
 * the remembered position is applied to it and later moves are written back. When the native
 * window is destroyed, Open has to run again; Disconnect, which the destructor also calls, ends
 * the link to the window.
 */
#include "appengine/ui/widget/SkinWindowController.h"

#include "core/desktop/Desktop.h"
#include "gui/widgets/NativeWidget.h"

#include <cmath>

namespace Corvel::AppEngine {

namespace {

// Limits the value before the cast, which is undefined outside the int range: 3000000000.0 gives
// 2147483647, and 10.5 gives 11.
int RoundedCoordinate(double value)
{
    const double rounded = std::round(value);
    return rounded > 2147483647.0 ? 2147483647 : rounded < -2147483648.0 ? -2147483647 - 1 : static_cast<int>(rounded);
}

} // namespace

CWindowController::CWindowController(GUI::IWindow& window) : m_window(&window)
{
    m_openList.SetEnabled(false);
    window.GetDestroyEventProvider().AddListener(&m_destroyed);
    window.GetVisibilityChangedEventProvider().AddListener(&m_visibilityChanged);
    window.GetMovedEventProvider().AddListener(&m_moved);
}

CWindowController::~CWindowController() { Disconnect(); }

void CWindowController::Disconnect()
{
    if (!m_window)
        return;
    m_window->GetDestroyEventProvider().RemoveListener(&m_destroyed);
    m_window->GetVisibilityChangedEventProvider().RemoveListener(&m_visibilityChanged);
    m_window->GetMovedEventProvider().RemoveListener(&m_moved);
    m_window = nullptr;
}

bool CWindowController::Open()
{
    m_opened = true;
    // With the window gone there is nothing to wait for, so this reports done.
    if (!m_window)
        return true;
    // Applies the present state again now that m_opened is set, so a window already marked as
    // shown goes through the full opening.
    SetVisible(m_window->IsShown());
    return IsNativeWindowCreated();
}

void CWindowController::SetVisible(bool show)
{
    if (!m_window)
        return;
    if (show && m_opened) {
        if (!IsNativeWindowCreated()) {
            // Creating the window must not report a change the model did not ask for.
            m_notifyVisible = false;
            m_window->Show(false);
            m_notifyVisible = true;
        }
        m_openList.SetEnabled(true);
        m_openList.ExecuteNext(); // the first entry creates the native window
        if (IsNativeWindowCreated()) {
            m_openList.Execute();
            // Moves count only from here on, so a position the window took while it was created
            // does not replace the remembered one.
            m_trackPosition = true;
            ApplyPosition();
            const Core::C2DSize size = m_window->GetSize();
            Core::C2DPoint position = m_window->GetPosition();
            m_window->SetPosition(System::FitToScreen(position, Core::C2DRectangle(position, size)));
        }
    }
    // Modality holds only while the window is shown; hiding passes false, while m_modal keeps the
    // request for the next show.
    if (IsNativeWindowCreated())
        m_window->SetModal(show && m_modal);
    m_window->Show(show);
    if (!show && m_resetPositionOnClose)
        ResetPosition();
}

void CWindowController::SetModal(bool modal)
{
    if (modal == m_modal)
        return;
    m_modal = modal;
    if (IsNativeWindowCreated())
        m_window->SetModal(m_modal && m_window->IsShown());
}

void CWindowController::ResetPosition()
{
    for (auto [stored, changed] : {std::pair{&m_hPosition, &m_hPositionChanged}, std::pair{&m_vPosition, &m_vPositionChanged}})
        if (*stored != kUnset) {
            *stored = kUnset;
            changed->Notify();
        }
}

void CWindowController::SetPosition(double value, double& stored, Core::CEventProvider& changed)
{
    if (value == stored || std::isnan(value))
        return;
    stored = value;
    // An open, shown window is moved and the reporting is left to OnMoved; otherwise the event is
    // raised here.
    if (m_window && m_opened && m_window->IsShown() && IsNativeWindowCreated())
        ApplyPosition();
    else
        changed.Notify();
}

void CWindowController::ApplyPosition()
{
    // Centring first supplies whichever coordinate is unset: with only x stored, as 100, the
    // window ends at x 100 and the centred y.
    if (m_hPosition == kUnset || m_vPosition == kUnset)
        GUI::CenterWindow(*m_window);
    Core::C2DPoint position = m_window->GetPosition();
    if (m_hPosition != kUnset)
        position.x = RoundedCoordinate(m_hPosition);
    if (m_vPosition != kUnset)
        position.y = RoundedCoordinate(m_vPosition);
    m_window->SetPosition(position);
}

void CWindowController::OnDestroyed()
{
    m_openList.ResetOpened();
    m_openList.SetEnabled(false);
    m_opened = false;
    m_trackPosition = false;
}

void CWindowController::OnVisibilityChanged()
{
    if (m_window && !m_window->IsShown() && m_resetPositionOnClose)
        ResetPosition();
    if (m_notifyVisible)
        m_visibleChanged.Notify();
}

void CWindowController::OnMoved()
{
    if (!m_trackPosition || !m_window)
        return;
    const Core::C2DPoint position = m_window->GetPosition();
    if (position.x != m_hPosition) {
        m_hPosition = position.x;
        m_hPositionChanged.Notify();
    }
    if (position.y != m_vPosition) {
        m_vPosition = position.y;
        m_vPositionChanged.Notify();
    }
}

} // namespace Corvel::AppEngine
