#pragma once

// The framework's own message box: a top-level window of the window table, owned by the owner's
// top-level window, drawn with cairo in the light theme: an icon drawn as a symbol, the wrapped
// message and up to four buttons. The first button is the default; Enter or Space press the
// focused button, Tab and the arrow keys move the focus, Escape and the window's close button
// close the box, a positive time-out closes it by itself. Opened, it is modal to its owner without
// a loop of its own (whatever serves the thread, such as a host's run loop, goes on) and tells its
// answer when it closes; run modally, it serves the window table's queue (through the loop it is
// given) until it is answered.

#include "gui/dialogs/MessageBoxLayout.h"
#include "gui/windows/WindowTable.h"

#include <functional>
#include <string>
#include <vector>

namespace Corvel::GUI {

// What a box answers; 0 while it is open.
namespace MessageBoxAnswers {
inline constexpr int kOK = 1;           // the standard OK button
inline constexpr int kClosed = 2;       // Escape, the close button, or the window went
inline constexpr int kFirstCustom = 23; // the custom buttons answer 23 to 26
inline constexpr int kTimedOut = 32000;
} // namespace MessageBoxAnswers

inline constexpr int kMaxMessageBoxButtons = 4;

struct CMessageBoxRequest {
    Windows::WindowHandle owner = nullptr; // any window of the owner; null: none
    std::string message;
    std::string title;
    int icon = 0;                     // 1 information, 2 error, 3 warning, others none
    std::vector<std::string> buttons; // custom buttons (the first four); none: the standard OK button
    int timeoutSeconds = -1;          // closes the box when positive
};

class CMessageBox {
public:
    // Creates the box's window, shown, centred on its owner or on the screen. screen: the area
    // the box must fit in (the virtual screen).
    CMessageBox(const CMessageBoxRequest& request, const Core::C2DSize& screen);
    ~CMessageBox();
    CMessageBox(const CMessageBox&) = delete;
    CMessageBox& operator=(const CMessageBox&) = delete;

    // Null when the window could not be made.
    Windows::WindowHandle GetWindow() const { return m_window; }
    const std::string& GetTitle() const { return m_title; }
    const CMessageBoxLayout& GetLayout() const { return m_layout; }
    int GetFocusedButton() const { return m_focus; }
    // The owner's top-level window, null without one.
    Windows::WindowHandle GetOwner() const { return m_owner; }
    // Moves the box to the middle of area (screen coordinates), kept inside the screen.
    void CentreOn(const Core::C2DRectangle& area, const Core::C2DSize& screen);
    int GetAnswer() const { return m_answer; }
    bool IsAnswered() const { return m_answer != 0; }

    // The loop that serves the queue: runs until done() holds or the time-out (negative: none)
    // passed, and answers done(), as Windows::RunMessagesUntil does.
    using ModalLoop = std::function<bool(const std::function<bool()>& done, int timeoutMs)>;
    // Runs the box modally: the owner is disabled and the box has the focus until it is answered;
    // then the owner is enabled again, the box's window destroyed and the focus given back. The
    // loop is the window table's own unless another is given (the X back end's serves X as well).
    int RunModal(const ModalLoop& loop = &Windows::RunMessagesUntil);
    // Opens the box modal to its owner and returns at once: the owner takes no input until the box
    // is answered (a button, Escape, the close button, the time-out, or its window going); then the
    // box hides, the owner takes input again and onAnswer runs from the thread's queue with the
    // answer (the box may be deleted there). False when the box is on no screen: onAnswer never
    // runs then.
    bool Open(std::function<void(int answer)> onAnswer);

private:
    static Platform::MessageResult Procedure(Windows::WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                             Platform::MessageLParam lParam);
    bool HandleMessage(unsigned message, Platform::MessageParam wParam, Platform::MessageLParam lParam);
    void Paint();
    void PaintIcon(cairo_t* context) const;
    void PaintButton(cairo_t* context, int index) const;
    int ButtonAt(int x, int y) const;
    void Answer(int answer);
    // The end of an opened box's showing.
    void Finish();
    void PressButton(int index);
    void MoveFocus(int step);

    std::string m_title;
    int m_icon = 0;
    bool m_custom = false; // custom buttons rather than the standard OK button
    cairo_scaled_font_t* m_font = nullptr;
    CMessageBoxLayout m_layout;
    Windows::WindowHandle m_window = nullptr;
    Windows::WindowHandle m_owner = nullptr; // the owner's top-level window
    int m_focus = 0;
    int m_pressed = -1;        // the button the mouse went down on
    bool m_pressedInside = false;
    int m_answer = 0;
    bool m_open = false;
    std::function<void(int)> m_onAnswer;
    Windows::WindowHandle m_previousFocus = nullptr;
    Windows::WindowHandle m_previousActive = nullptr;
};

// The kit's answer as a button index of System::ShowMessageBox: the standard OK button and the
// first custom button 0, the others 1 to 3; anything else (closed, timed out) -1.
int ButtonIndexOfAnswer(int answer);

} // namespace Corvel::GUI
