#pragma once

// Desktop services for the rest of the framework, without naming the windowing system: message
// boxes (which never wait for the user: they return at once and tell the answer later), cursors, key and mouse-button state, window geometry, parenting, opacity and screen
// fitting. The free functions forward to the installed back end; until the GUI layer installs
// its own, a headless one answers (message boxes go to stderr and return their default answer).
// Windows and cursors are opaque native handles; texts are UTF-8.

#include "core/Geometry.h"

#include <functional>

namespace Corvel::System {

enum EMessageBoxIcon { kMessageBoxNoIcon = 0, kMessageBoxInfo = 1, kMessageBoxError = 2, kMessageBoxWarning = 3 };

// The answer of a plain message box closed with its OK button.
inline constexpr int kMessageBoxOK = 1;

// A message box with up to four labelled buttons.
struct MessageBoxInfo {
    void* owner = nullptr;         // null: the active window's last active pop-up
    const char* message = nullptr; // null shows as empty
    const char* title = nullptr;
    const char* buttonLabels[4] = {nullptr, nullptr, nullptr, nullptr};
    int buttonCount = 0; // above 4 counts as 4; 0 shows the standard OK button
    int timeout = -1;    // seconds, used when positive
    int style = kMessageBoxInfo;
};

struct CSystemColor {
    unsigned char red = 0;
    unsigned char green = 0;
    unsigned char blue = 0;
};

// The desktop's one light theme, whatever the back end: black text on white windows.
inline constexpr CSystemColor kThemeWindowTextColor{0, 0, 0};
inline constexpr CSystemColor kThemeWindowColor{255, 255, 255};

// What the platform provides. Arguments arrive checked by the free functions below.
class IDesktopServices {
public:
    // A plain box with an OK button, modal to its parent's window; returns at once (OK).
    virtual int ShowMessage(void* parent, const char* text, const char* caption, int icon) = 0;
    // Labels are single-line and at most 4. Returns at once; onAnswer (may be empty) hears the
    // index of the pressed button or -1 once the box closes, on the calling thread.
    virtual void ShowMessageBox(const MessageBoxInfo& info, std::function<void(int answer)> onAnswer) = 0;
    virtual void* GetDialogParentWindow() = 0;

    virtual void* GetCurrentCursor() = 0;
    virtual void SetCursor(void* cursor) = 0;
    virtual Core::C2DPoint GetCursorPosition() = 0;
    // Kinds 0 to 13 (see System::GetSystemCursor); null for others.
    virtual void* GetSystemCursor(int kind) = 0;
    virtual void* LoadCursorFile(const char* path) = 0;
    // Kind 0 the window-text colour, 1 the window background.
    virtual CSystemColor GetSystemColor(int kind) = 0;

    virtual bool IsKeyDown(int key) = 0;
    virtual bool IsMouseButtonDown(int button) = 0;

    virtual void* GetParentWindow(void* window) = 0;
    virtual void SetParentWindow(void* window, void* parent) = 0;
    virtual Core::C2DSize GetWindowSize(void* window) = 0;
    virtual Core::C2DPoint GetWindowPosition(void* window) = 0;
    virtual Core::C2DSize GetWindowOuterSize(void* window) = 0;
    virtual bool IsWindowVisible(void* window) = 0;
    virtual bool IsWindowOpaque(void* window) = 0;
    // opacity in [0, 1].
    virtual void SetWindowOpacity(void* window, float opacity) = 0;
    virtual void ClientToScreen(void* window, Core::C2DPoint& point) = 0;
    // The area covered by all monitors.
    virtual Core::C2DRectangle GetVirtualScreen() = 0;

    virtual ~IDesktopServices() = default;
};

// Installs the platform's back end (not owned) and returns the previous one; null puts the
// headless back end back. Installed on the GUI thread before any window opens.
IDesktopServices* SetDesktopServices(IDesktopServices* services);
IDesktopServices& GetDesktopServices();

// False while no desktop services are installed: message boxes then only go to stderr.
bool HasDesktopServices();

// Boxes with the error, warning and information icons, modal to the parent's window: each returns
// at once (OK), so that no caller (a host's call among them) waits for the user.
int ShowErrorMessage(void* parent, const char* text, const char* caption);
int ShowWarningMessage(void* parent, const char* text, const char* caption);
int ShowInfoMessage(void* parent, const char* text, const char* caption);
// Line breaks in labels become spaces and the labels together are cut at 259 characters. Returns
// at once; onAnswer hears the index of the pressed button (0 to 3, the plain OK button counting as
// 0) or -1 when the box closes, on the calling thread (at once without a window system).
void ShowMessageBox(const MessageBoxInfo& info, std::function<void(int index)> onAnswer);
void* GetDialogParentWindow();

void* GetCurrentCursor();
// Makes cursor current unless it already is.
void SetCursor(void* cursor);
Core::C2DPoint& GetCursorPosition(Core::C2DPoint& point, void* window = nullptr);
// 0 arrow, 1 hand, 2 cross, 3 wait, 4 up arrow, 5 size all, 6 size west-east, 7 size
// north-south, 8 size north-west to south-east, 9 size north-east to south-west, 10 no,
// 11 working in background, 12 text beam, 13 open hand; null for any other kind.
void* GetSystemCursor(int kind);
void* LoadCursorFile(const char* path);
// Kind 0 the window-text colour, 1 to 3 the window background, others black.
CSystemColor& GetSystemColor(CSystemColor& color, int kind);

// A modifier key in the message being handled: 0 Alt, 1 Shift, 2 Cmd (never down here), 3 Ctrl.
bool IsKeyDown(int key);
// 0 primary, 1 secondary, 2 middle, 3 and 4 the extra buttons; others false.
bool IsMouseButtonDown(int button);

void* GetParentWindow(void* window);
void SetParentWindow(void* window, void* parent);
Core::C2DSize& GetWindowSize(Core::C2DSize& size, void* window);
Core::C2DPoint& GetWindowPosition(Core::C2DPoint& point, void* window);
Core::C2DSize& GetWindowOuterSize(Core::C2DSize& size, void* window);
bool IsWindowVisible(void* window);
bool IsWindowOpaque(void* window);
// opacity from 0 to 1; out of range values are clamped and NaN counts as opaque.
void SetWindowOpacity(void* window, float opacity);
void ClientToScreen(void* window, Core::C2DPoint& point);
// The top-left position at which rect lies inside the virtual screen: moved left or up when it
// overflows, and never left of or above the screen's origin.
Core::C2DPoint& FitToScreen(Core::C2DPoint& point, const Core::C2DRectangle& rect);

} // namespace Corvel::System
