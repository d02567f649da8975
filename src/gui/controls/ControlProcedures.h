#pragma once

// What the kit's control procedures share: their per-window state kept in a window property,
// parent notifications and whole-character steps through UTF-8 text.

#include "gui/controls/ControlKit.h"
#include "platform/windowing/NativeFonts.h"

#include <string>

namespace Corvel::GUI::Controls::Detail {

Platform::MessageResult EditProcedure(Platform::WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                      Platform::MessageLParam lParam);
Platform::MessageResult ButtonProcedure(Platform::WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                        Platform::MessageLParam lParam);
Platform::MessageResult ComboProcedure(Platform::WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                       Platform::MessageLParam lParam);
Platform::MessageResult ComboListProcedure(Platform::WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                           Platform::MessageLParam lParam);
Platform::MessageResult TabProcedure(Platform::WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                     Platform::MessageLParam lParam);

const char* StatePropertyName();

// The state of a control: made at its create message, deleted at its last message.
template <class TState>
TState* GetState(Platform::WindowHandle window)
{
    return static_cast<TState*>(Windows::GetProperty(window, StatePropertyName()));
}

template <class TState>
Platform::MessageResult ManageState(Platform::WindowHandle window, unsigned message)
{
    if (message == Platform::Messages::kCreate) {
        Windows::SetProperty(window, StatePropertyName(), new TState);
    } else if (message == Windows::Messages::kNcDestroy) {
        delete static_cast<TState*>(Windows::RemoveProperty(window, StatePropertyName()));
    }
    return 0;
}

inline void Invalidate(Platform::WindowHandle window) { Windows::InvalidateRectangle(window, nullptr); }

// A command message with the code to the parent.
void NotifyParent(Platform::WindowHandle window, unsigned code);
// Offsets of the character boundaries around offset (clamped to the text).
std::size_t PreviousCharacter(const std::string& text, std::size_t offset);
std::size_t NextCharacter(const std::string& text, std::size_t offset);
// The offset at or before offset that starts a character.
std::size_t CharacterStart(const std::string& text, std::size_t offset);
void AppendUTF8(std::string& text, std::uint32_t codePoint);
// The get-text message: as much of text as the buffer holds with its NUL, whole characters only;
// answers the bytes copied.
Platform::MessageResult CopyText(const std::string& text, Platform::MessageParam bufferSize, Platform::MessageLParam buffer);

// Paints through the window's paint context; false when there was nothing to paint.
template <class TPaint>
void Paint(Platform::WindowHandle window, TPaint&& paint)
{
    Windows::CPaintContext context;
    if (Windows::BeginPaint(window, context))
        paint(context.context);
    Windows::EndPaint(window, context);
}

// The messages every control of the kit answers alike: its font's set (repainting when asked) and
// get, enable (it repaints in the new look), paint (through paint), and for a control with one
// text its length and get; any other goes to the default procedure. A procedure hands its
// unhandled messages here.
template <class TState, class TPaint>
Platform::MessageResult AnswerCommonMessage(Platform::WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                            Platform::MessageLParam lParam, TState& state, TPaint&& paint)
{
    if constexpr (requires { state.text.size(); }) {
        if (message == Messages::kGetTextLength)
            return static_cast<Platform::MessageResult>(state.text.size());
        if (message == Messages::kGetText)
            return CopyText(state.text, wParam, lParam);
    }
    switch (message) {
    case Messages::kSetFont:
        state.font = reinterpret_cast<Platform::NativeFont>(wParam);
        if (lParam != 0)
            Invalidate(window);
        return 0;
    case Messages::kGetFont:
        return reinterpret_cast<Platform::MessageResult>(state.font);
    case Platform::Messages::kEnable:
        Invalidate(window);
        return 0;
    case Windows::Messages::kPaint:
        Paint(window, paint);
        return 0;
    default:
        return Windows::DefaultWindowProcedure(window, message, wParam, lParam);
    }
}

} // namespace Corvel::GUI::Controls::Detail
