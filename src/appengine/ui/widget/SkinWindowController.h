#pragma once

// Ties a top-level window of a skin to the skin's model: whether it is shown, whether it is
// modal and where it was last placed, and the open list of the widgets inside it, which runs
// when the window first shows and again after its native window was destroyed.

#include "appengine/ui/SkinUIContext.h"
#include "core/events/Connect.h"
#include "gui/windows/WindowRoot.h"

namespace Corvel::AppEngine {

class CWindowController : public Core::IDisconnect {
public:
    // A coordinate not remembered (2 to the power 53).
    static constexpr double kUnset = 9007199254740992.0;

    explicit CWindowController(GUI::IWindow& window);
    ~CWindowController() override;
    CWindowController(const CWindowController&) = delete;
    CWindowController& operator=(const CWindowController&) = delete;

    void SetVisible(bool show);
    bool IsVisible() const { return m_window && m_window->IsShown(); }
    void SetModal(bool modal);
    bool IsModal() const { return m_modal; }
    void SetHPosition(double x) { SetPosition(x, m_hPosition, m_hPositionChanged); }
    void SetVPosition(double y) { SetPosition(y, m_vPosition, m_vPositionChanged); }
    double GetHPosition() const { return m_hPosition; }
    double GetVPosition() const { return m_vPosition; }
    void SetResetPositionOnClose(bool reset) { m_resetPositionOnClose = reset; }
    bool IsResetPositionOnClose() const { return m_resetPositionOnClose; }
    // Forgets the remembered position, telling whoever follows it.
    void ResetPosition();

    Core::IEventProvider& GetVisibleChangedEventProvider() { return m_visibleChanged; }
    Core::IEventProvider& GetHPositionChangedEventProvider() { return m_hPositionChanged; }
    Core::IEventProvider& GetVPositionChangedEventProvider() { return m_vPositionChanged; }
    CWidgetOpenList& GetOpenList() { return m_openList; }
    // Run by the open list of the skin around the window: shows the window when it should be
    // shown; true once the native window exists.
    bool Open();
    GUI::IWindow* GetWindow() const { return m_window; }

    void Disconnect() override;

private:
    void SetPosition(double value, double& stored, Core::CEventProvider& changed);
    void ApplyPosition();
    bool IsNativeWindowCreated() const { return m_window && m_window->GetHandle() != nullptr; }
    void OnDestroyed();
    void OnVisibilityChanged();
    void OnMoved();

    CWidgetOpenList m_openList;
    bool m_resetPositionOnClose = false;
    Core::CEventProvider m_hPositionChanged, m_vPositionChanged, m_visibleChanged;
    bool m_modal = false;
    GUI::IWindow* m_window;
    Core::TCommand<CWindowController> m_destroyed{this, &CWindowController::OnDestroyed};
    Core::TCommand<CWindowController> m_visibilityChanged{this, &CWindowController::OnVisibilityChanged};
    Core::TCommand<CWindowController> m_moved{this, &CWindowController::OnMoved};
    bool m_opened = false;
    double m_hPosition = kUnset;
    double m_vPosition = kUnset;
    bool m_trackPosition = false;
    bool m_notifyVisible = true;
};

} // namespace Corvel::AppEngine
