#pragma once

// X input events as the window system hands them to the translator, for tests without a display.

#include "platform/windowing/X11Input.h"

#include <cstdint>

namespace CorvelTest {

inline Corvel::Platform::CX11InputEvent X11Key(Corvel::Platform::CX11InputEvent::EKind kind, std::uint32_t keysym,
                                               unsigned state = 0, char32_t codePoint = 0)
{
    Corvel::Platform::CX11InputEvent event;
    event.kind = kind;
    event.keysym = keysym;
    event.state = state;
    event.codePoint = codePoint;
    return event;
}

inline Corvel::Platform::CX11InputEvent X11Button(Corvel::Platform::CX11InputEvent::EKind kind, unsigned button, int x,
                                                  int y, std::uint64_t timeMs = 0, unsigned state = 0)
{
    Corvel::Platform::CX11InputEvent event;
    event.kind = kind;
    event.button = button;
    event.x = x;
    event.y = y;
    event.timeMs = timeMs;
    event.state = state;
    return event;
}

} // namespace CorvelTest
