#pragma once

// Helpers for tests on the window table: a top-level window of a plain class, and a loop that
// serves the calling thread's queue until a condition holds.

#include "core/ThreadTestSupport.h"
#include "gui/windows/WindowTable.h"
#include "support/HangLimit.h"

#include <functional>
#include <string>

namespace CorvelTest {

inline const char* PlainWindowClass()
{
    static const bool registered = [] {
        Corvel::GUI::Windows::CWindowClass windowClass;
        windowClass.name = "CorvelTest::PlainWindow";
        windowClass.procedure = &Corvel::GUI::Windows::DefaultWindowProcedure;
        return Corvel::GUI::Windows::RegisterWindowClass(windowClass);
    }();
    (void)registered;
    return "CorvelTest::PlainWindow";
}

inline Corvel::Platform::WindowHandle NewTopLevelWindow(int width, int height)
{
    return Corvel::GUI::Windows::CreateWindow(PlainWindowClass(), Corvel::GUI::Windows::Styles::kVisible,
                                              Corvel::Core::C2DRectangle(0, 0, width, height), nullptr, nullptr);
}

// A window class of that name and procedure, registered on first use; returns the name.
inline const char* TestWindowClass(const char* name, Corvel::GUI::Windows::WindowProcedure procedure)
{
    if (!Corvel::GUI::Windows::IsWindowClassRegistered(name)) {
        Corvel::GUI::Windows::CWindowClass windowClass;
        windowClass.name = name;
        windowClass.procedure = procedure;
        Corvel::GUI::Windows::RegisterWindowClass(windowClass);
    }
    return name;
}

// Serves the queue until done() or the time-out; answers done().
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = TestSupport::kHangLimitMs)
{
    return Corvel::GUI::Windows::RunMessagesUntil(done, timeoutMs);
}

} // namespace CorvelTest
