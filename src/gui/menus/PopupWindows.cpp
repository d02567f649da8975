/*
 * Routes the showing and hiding of popup windows through a presenter kept per thread; the window
 * table alone does the work when none is set or the presenter refuses.
 */
#include "gui/menus/PopupWindows.h"

#include <utility>

namespace Corvel::GUI::PopupWindows {

namespace {
thread_local IPresenter* t_popupPresenter = nullptr;
} // namespace

IPresenter* SetPresenter(IPresenter* presenter) { return std::exchange(t_popupPresenter, presenter); }

IPresenter* GetPresenter() { return t_popupPresenter; }

void Show(Windows::WindowHandle window, EKind kind, EGrab grab)
{
    if (!Windows::IsWindow(window))
        return;
    if (t_popupPresenter == nullptr || !t_popupPresenter->Present(window, kind, grab))
        Windows::ShowWindow(window, true);
}

void Hide(Windows::WindowHandle window)
{
    // Comes before the IsWindow test, so the presenter hears of a handle that is no longer a
    // window.
    if (t_popupPresenter != nullptr)
        t_popupPresenter->Withdraw(window);
    if (Windows::IsWindow(window))
        Windows::ShowWindow(window, false);
}

} // namespace Corvel::GUI::PopupWindows
