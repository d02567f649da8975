#pragma once

// Helpers for menu tests: a script run while the next menu is open (posted before the menu opens,
// with a time-out that presses Escape so that a lost input never hangs a test), the test's own
// loop standing for the host's while a menu is open, and pointing at and clicking items of the
// open menus through the window table.

#include "gui/menus/Menu.h"
#include "gui/menus/MenuTracker.h"
#include "gui/WindowTestSupport.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

namespace CorvelTest {

inline std::function<void()> g_menuScript;
inline constexpr unsigned kMenuScriptMessage = Corvel::GUI::Windows::Messages::kApp + 77;
inline constexpr std::uintptr_t kMenuTimeoutTimer = 77;

inline Corvel::Platform::MessageResult MenuScriptProcedure(Corvel::Platform::WindowHandle window, unsigned message,
                                                           Corvel::Platform::MessageParam wParam, Corvel::Platform::MessageLParam lParam)
{
    namespace W = Corvel::GUI::Windows;
    if (message == kMenuScriptMessage && g_menuScript) {
        auto script = std::move(g_menuScript);
        g_menuScript = nullptr;
        script();
        return 0;
    }
    if (message == W::Messages::kTimer && wParam == kMenuTimeoutTimer) {
        W::KillTimer(window, kMenuTimeoutTimer);
        ADD_FAILURE() << "the menu was still open after the time-out";
        while (Corvel::GUI::Menus::MenuTracking::GetMenuWindow(0) != nullptr &&
               W::InjectKey(Corvel::Platform::Messages::kKeyDown, Corvel::Platform::VirtualKeys::kEscape) != nullptr) {
        }
        return 0;
    }
    return W::DefaultWindowProcedure(window, message, wParam, lParam);
}

class CMenuScript {
public:
    CMenuScript()
        : m_window(Corvel::GUI::Windows::CreateWindow(TestWindowClass("CorvelTest::MenuScript", &MenuScriptProcedure), 0,
                                                      Corvel::Core::C2DRectangle(0, 0, 10, 10), nullptr, nullptr))
    {
    }
    ~CMenuScript() { Corvel::GUI::Windows::DestroyWindow(m_window); }
    CMenuScript(const CMenuScript&) = delete;
    CMenuScript& operator=(const CMenuScript&) = delete;

    void Post(std::function<void()> script, unsigned timeoutMs = TestSupport::kHangLimitMs)
    {
        g_menuScript = std::move(script);
        Corvel::GUI::Windows::PostMessage(m_window, kMenuScriptMessage, 0, 0);
        Corvel::GUI::Windows::SetTimer(m_window, kMenuTimeoutTimer, timeoutMs);
    }
    Corvel::Platform::WindowHandle GetWindow() const { return m_window; }

private:
    Corvel::Platform::WindowHandle m_window;
};

// Opens the menu and serves the queue, as a host's loop would, until it answered; the chosen
// position, -2 when no answer came in time.
inline int OpenMenuAndWait(Corvel::GUI::CPopupMenu& menu, Corvel::Platform::WindowHandle owner, const Corvel::Core::C2DPoint& at,
                           int timeoutMs = TestSupport::kHangLimitMs)
{
    auto chosen = std::make_shared<std::optional<int>>();
    menu.Open(owner, at, [chosen](int position) { *chosen = position; });
    Corvel::GUI::Windows::RunMessagesUntil([&] { return chosen->has_value(); }, timeoutMs);
    return chosen->value_or(-2);
}

// Serves the queue until no menu is open and its answer went out.
inline bool WaitForMenuToClose(int timeoutMs = TestSupport::kHangLimitMs)
{
    return Corvel::GUI::Windows::RunMessagesUntil([] { return !Corvel::GUI::Menus::MenuTracking::IsTracking(); }, timeoutMs);
}

inline Corvel::Core::C2DPoint MenuItemCentre(Corvel::Platform::WindowHandle menuWindow, int item)
{
    const Corvel::Core::C2DRectangle r = Corvel::GUI::Menus::MenuTracking::GetItemRectangle(menuWindow, item);
    return Corvel::Core::C2DPoint(r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2);
}

inline void MenuPointAt(int depth, int item)
{
    namespace W = Corvel::GUI::Windows;
    const Corvel::Platform::WindowHandle window = Corvel::GUI::Menus::MenuTracking::GetMenuWindow(depth);
    ASSERT_NE(window, nullptr) << "no menu open at depth " << depth;
    W::InjectMouse(window, Corvel::Platform::Messages::kMouseMove, MenuItemCentre(window, item));
}

inline void MenuClickAt(int depth, int item)
{
    namespace W = Corvel::GUI::Windows;
    namespace M = Corvel::Platform::Messages;
    const Corvel::Platform::WindowHandle window = Corvel::GUI::Menus::MenuTracking::GetMenuWindow(depth);
    ASSERT_NE(window, nullptr) << "no menu open at depth " << depth;
    const Corvel::Core::C2DPoint at = MenuItemCentre(window, item);
    W::InjectMouse(window, M::kMouseMove, at);
    W::InjectMouse(window, M::kLButtonDown, at, Corvel::Platform::MouseFlags::kLeftButton);
    W::InjectMouse(window, M::kLButtonUp, at);
}

inline void MenuKeys(std::initializer_list<unsigned> keys)
{
    for (unsigned key : keys)
        Corvel::GUI::Windows::InjectKey(Corvel::Platform::Messages::kKeyDown, key);
}

} // namespace CorvelTest
