/*
 * Implements the desktop interface with fixed replies and no state, so calls may come in any order
 * and a setter never changes what a getter returns. Most queries give null, false, 0 or a
 * value-initialized object; the opaque-window and virtual-screen replies differ.
 */
#pragma once

// Desktop services that show nothing and answer every question with nothing: a base for the fakes
// of tests, which override only what they watch (message boxes, windows ...).

#include "core/desktop/Desktop.h"

namespace CorvelTest {

class CNullDesktop : public Corvel::System::IDesktopServices {
public:
    int ShowMessage(void*, const char*, const char*, int) override { return 0; }
    void ShowMessageBox(const Corvel::System::MessageBoxInfo&, std::function<void(int)> onAnswer) override
    {
        // The answer 0 arrives before ShowMessageBox returns, on the caller's own stack. The test
        // is needed because calling an empty std::function throws.
        if (onAnswer)
            onAnswer(0);
    }
    void* GetDialogParentWindow() override { return nullptr; }
    void* GetCurrentCursor() override { return nullptr; }
    void SetCursor(void*) override {}
    Corvel::Core::C2DPoint GetCursorPosition() override { return {}; }
    void* GetSystemCursor(int) override { return nullptr; }
    void* LoadCursorFile(const char*) override { return nullptr; }
    Corvel::System::CSystemColor GetSystemColor(int) override { return {}; }
    bool IsKeyDown(int) override { return false; }
    bool IsMouseButtonDown(int) override { return false; }
    void* GetParentWindow(void*) override { return nullptr; }
    void SetParentWindow(void*, void*) override {}
    Corvel::Core::C2DSize GetWindowSize(void*) override { return {}; }
    Corvel::Core::C2DPoint GetWindowPosition(void*) override { return {}; }
    Corvel::Core::C2DSize GetWindowOuterSize(void*) override { return {}; }
    bool IsWindowVisible(void*) override { return false; }
    bool IsWindowOpaque(void*) override { return true; }
    void SetWindowOpacity(void*, float) override {}
    // Leaves the point as it came: 10, 20 in the client area is also 10, 20 on the screen.
    void ClientToScreen(void*, Corvel::Core::C2DPoint&) override {}
    // Not empty, unlike the window sizes, so code that fits or centres something on the screen has
    // an area of 1920 by 1080 to work with.
    Corvel::Core::C2DRectangle GetVirtualScreen() override { return {0, 0, 1920, 1080}; }
};

} // namespace CorvelTest
