/*
 * Builds, draws and runs a message box window and turns its input into one answer. The constructor
 * lays out the content, creates the window and attaches the object to it as a property, through
 * which the static procedure finds the object again. Keys, clicks, the timer and the window's end
 * go through Answer, which keeps the first answer and calls Finish to undo what Open did to the
 * owner and the focus. m_open marks that span, so the owner is given back once. RunModal is Open
 * followed by a waiting loop, with the window destroyed at the end.
 */
#include "gui/dialogs/MessageBox.h"

#include "core/threads/ModalLoopLocks.h"
#include "gui/windows/WindowBase.h"
#include "platform/windowing/X11Input.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace Corvel::GUI {

namespace {

using BoxTheme = CMessageBoxTheme;

const char kMessageBoxClass[] = "Corvel::MessageBox";
const char kBoxProperty[] = "Corvel::MessageBox";
constexpr std::uintptr_t kMessageBoxTimeoutTimer = 1;
// Timer periods are unsigned milliseconds: a day is long enough for any box.
constexpr int kMaxMessageBoxTimeoutSeconds = 24 * 60 * 60;

const char* MessageBoxClass()
{
    // Registration runs on the first call and its result, failure included, is kept for later
    // calls. A class name that is already registered counts as success.
    static const bool registered = [] {
        Windows::CWindowClass windowClass;
        windowClass.name = kMessageBoxClass;
        windowClass.procedure = &Windows::DefaultWindowProcedure;
        return Windows::RegisterWindowClass(windowClass) || Windows::IsWindowClassRegistered(kMessageBoxClass);
    }();
    return registered ? kMessageBoxClass : nullptr;
}

void SetBoxColor(cairo_t* context, const CMessageBoxTheme::CColor& color)
{
    // cairo takes channels from 0 to 1. The divisor is floating point: 51 becomes 0.2, where an
    // integer division would give 0.
    cairo_set_source_rgb(context, color.red / 255.0, color.green / 255.0, color.blue / 255.0);
}

void FillBoxRectangle(cairo_t* context, const Core::C2DRectangle& rectangle, const CMessageBoxTheme::CColor& color)
{
    SetBoxColor(context, color);
    cairo_rectangle(context, rectangle.GetX(), rectangle.GetY(), rectangle.GetWidth(), rectangle.GetHeight());
    cairo_fill(context);
}

// Measures the pen advance rather than the inked width, so blanks at the ends of a label count
// when it is centred. The font must not be null; PaintButton returns before this call without one.
double LabelAdvance(cairo_scaled_font_t* font, const std::string& text)
{
    cairo_text_extents_t extents;
    cairo_scaled_font_text_extents(font, text.c_str(), &extents);
    return extents.x_advance;
}

bool BoxContains(const Core::C2DRectangle& rectangle, int x, int y)
{
    // The right and bottom edges are outside, so a point on the edge between two touching
    // rectangles belongs to one of them.
    return x >= rectangle.GetX() && x < rectangle.GetRight() && y >= rectangle.GetY() && y < rectangle.GetBottom();
}

} // namespace

// An icon number outside 1 to 3 becomes 0, which the painting code takes as no icon. When the
// class or the window cannot be had, m_window stays null with the layout already made; Open then
// returns false and RunModal 0.
CMessageBox::CMessageBox(const CMessageBoxRequest& request, const Core::C2DSize& screen)
    : m_title(request.title), m_icon(request.icon >= 1 && request.icon <= 3 ? request.icon : 0),
      m_custom(!request.buttons.empty()), m_font(CreateMessageBoxFont())
{
    // Labels past the fourth are dropped. m_custom was set from the request, not from this list,
    // so the OK label added below still answers kOK.
    std::vector<std::string> labels(request.buttons.begin(),
                                    request.buttons.begin() + std::min<std::size_t>(request.buttons.size(), kMaxMessageBoxButtons));
    if (labels.empty())
        labels.emplace_back("OK");
    m_layout = LayOutMessageBox(m_font, request.message, m_icon != 0, labels, screen);

    m_owner = request.owner != nullptr ? Windows::GetTopLevelWindow(request.owner) : nullptr;
    const char* className = MessageBoxClass();
    if (className == nullptr)
        return;
    m_window = Windows::CreateWindow(className, Windows::Styles::kVisible, Core::C2DRectangle(Core::C2DPoint(), m_layout.clientSize),
                                     m_owner, nullptr);
    if (m_window == nullptr)
        return;
    // Centred on the owner, or on the screen without one.
    if (m_owner != nullptr)
        CentreOn(Core::C2DRectangle(Windows::GetScreenPosition(m_owner), Windows::GetWindowRectangle(m_owner).size), screen);
    else
        CentreOn(Core::C2DRectangle(Core::C2DPoint(), screen), screen);
    // The property is set before the procedure, so Procedure finds the object from its first
    // message on. It holds the raw address of this object, which must therefore stay in place
    // while the property is set.
    Windows::SetProperty(m_window, kBoxProperty, this);
    Windows::SetWindowProcedure(m_window, &CMessageBox::Procedure);
    // The time-out counts from construction, not from Open. The limit is applied before the
    // multiplication: a day gives 86,400,000 ms, which fits 32 unsigned bits, while a much larger
    // request would wrap round to some other period.
    if (request.timeoutSeconds > 0)
        Windows::SetTimer(m_window, kMessageBoxTimeoutTimer,
                          static_cast<unsigned>(std::min(request.timeoutSeconds, kMaxMessageBoxTimeoutSeconds)) * 1000u);
    Windows::InvalidateRectangle(m_window, nullptr);
}

CMessageBox::~CMessageBox()
{
    // Deleted while open: the owner comes back, and nobody is told.
    m_onAnswer = nullptr;
    // Undoes just the owner's part of Finish; the focus and the active window are left alone. A
    // box never opened, or already answered, has nothing to undo.
    if (std::exchange(m_open, false))
        EnableOwnerAfterModal(m_owner);
    if (m_window != nullptr && Windows::IsWindow(m_window)) {
        // With the property gone, messages that arrive during the destruction go to the default
        // procedure instead of to an object that is being torn down.
        Windows::RemoveProperty(m_window, kBoxProperty);
        Windows::DestroyWindow(m_window);
    }
    if (m_font != nullptr)
        cairo_scaled_font_destroy(m_font);
}

void CMessageBox::CentreOn(const Core::C2DRectangle& area, const Core::C2DSize& screen)
{
    if (m_window == nullptr)
        return;
    const Core::C2DSize size = m_layout.clientSize;
    // Centres along one axis, then keeps the box on the screen. With a start of 1800, an extent of
    // 400, a box of 300 and a screen of 1920, the position 1850 is pulled back to 1620. A box
    // larger than the screen gets 0, so its top left corner stays visible. The 64-bit sums cannot
    // overflow on int coordinates.
    const auto place = [](std::int64_t start, std::int64_t extent, std::int64_t boxExtent, std::int64_t screenExtent) {
        const std::int64_t position = start + (extent - boxExtent) / 2;
        return static_cast<int>(std::max<std::int64_t>(0, std::min(position, screenExtent - boxExtent)));
    };
    Windows::MoveWindow(m_window, Core::C2DRectangle(place(area.GetX(), area.GetWidth(), size.width, screen.width),
                                                     place(area.GetY(), area.GetHeight(), size.height, screen.height),
                                                     size.width, size.height));
}

bool CMessageBox::Open(std::function<void(int answer)> onAnswer)
{
    // A box opens once. It can have an answer before this call, as the window is visible and its
    // timer runs from construction; Answer then stores the value while Finish, finding m_open
    // false, does nothing.
    if (m_window == nullptr || m_open || IsAnswered())
        return false;
    if (!Windows::IsOnScreen(m_window)) {
        std::fprintf(stderr, "Corvel: the message box \"%s\" is on no screen\n", m_title.c_str());
        return false;
    }
    // Both are read before the owner is disabled and the box activated, since those steps can
    // change them and Finish needs the earlier values.
    m_previousFocus = Windows::GetFocus();
    m_previousActive = Windows::GetActiveWindow();
    DisableOwnerForModal(m_owner);
    m_open = true;
    m_onAnswer = std::move(onAnswer);
    Windows::SetActiveWindow(m_window);
    Windows::SetFocus(m_window);
    return true;
}

void CMessageBox::Finish()
{
    // Clearing the flag first makes the rest run once per opening: a kDestroy that follows an
    // answer comes back here through Answer and stops.
    if (!std::exchange(m_open, false))
        return;
    // The owner comes back before the box goes, so that it, not another window, is activated.
    EnableOwnerAfterModal(m_owner);
    if (Windows::IsWindow(m_window))
        Windows::ShowWindow(m_window, false);
    // Either window may have gone while the box was open, so each handle is tested before use. The
    // focus is set last, so that it ends where it was even if the activation moves it.
    if (Windows::IsWindow(m_previousActive))
        Windows::SetActiveWindow(m_previousActive);
    if (Windows::IsWindow(m_previousFocus))
        Windows::SetFocus(m_previousFocus);
    // The task holds the callback and a copy of the answer and does not touch the box, so the
    // callback may delete it. Without a callback, as when RunModal opens the box, nothing is
    // posted.
    if (std::function<void(int)> told = std::exchange(m_onAnswer, nullptr))
        Windows::PostTask([told = std::move(told), answer = m_answer] { told(answer); });
}

int CMessageBox::RunModal(const ModalLoop& loop)
{
    if (m_window == nullptr)
        return 0;
    // The user cannot answer a box that is on no screen, and the loop below gets no time limit.
    // kClosed is returned here without being stored, so IsAnswered stays false.
    if (!Windows::IsOnScreen(m_window)) {
        std::fprintf(stderr, "Corvel: the message box \"%s\" is on no screen: no modal loop waits for it\n", m_title.c_str());
        return MessageBoxAnswers::kClosed;
    }
    // Opened as any box (the owner kept as the stack of modal windows over it says), then waited for.
    Open(nullptr);
    {
        // The braces end this object's life as soon as the loop returns, before the answer is
        // settled and the window destroyed.
        const System::CModalLoopScope waitingForTheUser;
        // The second condition ends the wait when the window vanishes without an answer. The box's
        // own time-out needs no limit here: it arrives as a timer message and ends the loop as an
        // answer.
        loop([this] { return IsAnswered() || !Windows::IsWindow(m_window); }, -1);
    }
    // Keeps an answer given; ends the showing either way.
    Answer(MessageBoxAnswers::kClosed);
    if (Windows::IsWindow(m_window)) {
        Windows::RemoveProperty(m_window, kBoxProperty);
        Windows::DestroyWindow(m_window);
    }
    return m_answer;
}

Platform::MessageResult CMessageBox::Procedure(Windows::WindowHandle window, unsigned message,
                                               Platform::MessageParam wParam, Platform::MessageLParam lParam)
{
    // A window whose property was removed, by RunModal or the destructor, has no box and gets the
    // default handling.
    auto* box = static_cast<CMessageBox*>(Windows::GetProperty(window, kBoxProperty));
    if (box != nullptr && box->HandleMessage(message, wParam, lParam))
        return 0;
    return Windows::DefaultWindowProcedure(window, message, wParam, lParam);
}

// True means the message is dealt with and Procedure returns 0; false passes it on to the default
// procedure, even if it was acted on here, as kDestroy is.
bool CMessageBox::HandleMessage(unsigned message, Platform::MessageParam wParam, Platform::MessageLParam lParam)
{
    namespace Keys = Platform::VirtualKeys;
    // The halves of lParam are signed 16-bit values. While the mouse is captured it can be left of
    // or above the window: 0xFFFB must read as -5, not 65531, for the hit test to work.
    const int x = static_cast<std::int16_t>(lParam & 0xFFFF);
    const int y = static_cast<std::int16_t>((lParam >> 16) & 0xFFFF);
    switch (message) {
    case Windows::Messages::kPaint:
        Paint();
        return true;
    case Windows::Messages::kClose:
        // The box goes when its modal run ends, not here.
        Answer(MessageBoxAnswers::kClosed);
        return true;
    case Windows::Messages::kDestroy:
        // Gone with its owner: an opened box is answered as closed.
        Answer(MessageBoxAnswers::kClosed);
        return false;
    case Windows::Messages::kTimer:
        if (wParam != kMessageBoxTimeoutTimer)
            return false;
        // Stopped before answering, because a box shown by Open keeps its hidden window after the
        // answer and the timer could fire there again.
        Windows::KillTimer(m_window, kMessageBoxTimeoutTimer);
        Answer(MessageBoxAnswers::kTimedOut);
        return true;
    case Platform::Messages::kKeyDown:
        switch (wParam) {
        case Keys::kReturn:
        case Keys::kSpace:
            PressButton(m_focus);
            return true;
        case Keys::kEscape:
            Answer(MessageBoxAnswers::kClosed);
            return true;
        case Keys::kTab:
            MoveFocus((Platform::GetThreadModifiers() & Platform::Modifiers::kShift) != 0 ? -1 : 1);
            return true;
        case Keys::kLeft:
            MoveFocus(-1);
            return true;
        case Keys::kRight:
            MoveFocus(1);
            return true;
        default:
            return false;
        }
    case Platform::Messages::kLButtonDown:
        // A press starts on a button; elsewhere m_pressed becomes -1 and the moves and the release
        // that follow do nothing. The capture brings the release here even when the pointer has
        // left the window.
        m_pressed = ButtonAt(x, y);
        m_pressedInside = m_pressed >= 0;
        if (m_pressed >= 0) {
            m_focus = m_pressed;
            Windows::SetCapture(m_window);
            Windows::InvalidateRectangle(m_window, nullptr);
        }
        return true;
    case Platform::Messages::kMouseMove:
        // Holds just when the pointer crosses the edge of the pressed button, either way, so other
        // moves cause no repaint. Other buttons do not react during the press.
        if (m_pressed >= 0 && (ButtonAt(x, y) == m_pressed) != m_pressedInside) {
            m_pressedInside = !m_pressedInside;
            Windows::InvalidateRectangle(m_window, &m_layout.buttons[static_cast<std::size_t>(m_pressed)]);
        }
        return true;
    case Platform::Messages::kLButtonUp: {
        // The index is copied and m_pressed reset before the capture is released, so a
        // kCaptureChanged caused by the release finds no press to cancel. Letting go anywhere but
        // on the same button answers nothing.
        const int pressed = m_pressed;
        m_pressed = -1;
        if (pressed < 0)
            return true;
        Windows::ReleaseCapture();
        Windows::InvalidateRectangle(m_window, nullptr);
        if (ButtonAt(x, y) == pressed)
            PressButton(pressed);
        return true;
    }
    // The capture went elsewhere in mid-press: the press is dropped without an answer.
    case Windows::Messages::kCaptureChanged:
        if (m_pressed >= 0) {
            m_pressed = -1;
            Windows::InvalidateRectangle(m_window, nullptr);
        }
        return true;
    default:
        return false;
    }
}

int CMessageBox::ButtonAt(int x, int y) const
{
    for (std::size_t i = 0; i < m_layout.buttons.size(); ++i)
        if (BoxContains(m_layout.buttons[i], x, y))
            return static_cast<int>(i);
    return -1;
}

void CMessageBox::Answer(int answer)
{
    // The first answer stays. A box that timed out and is destroyed later gets kClosed from
    // kDestroy, but still reports kTimedOut.
    if (m_answer == 0)
        m_answer = answer;
    Finish();
}

void CMessageBox::PressButton(int index)
{
    if (index < 0 || index >= static_cast<int>(m_layout.buttons.size()))
        return;
    // The third custom button, index 2, answers 23 + 2 = 25.
    Answer(m_custom ? MessageBoxAnswers::kFirstCustom + index : MessageBoxAnswers::kOK);
}

void CMessageBox::MoveFocus(int step)
{
    const int count = static_cast<int>(m_layout.buttons.size());
    if (count == 0)
        return;
    // In C++ the remainder of a negative number is negative, hence the added count: from button 0
    // of 3, a step of -1 gives -1, then 2, the last button.
    m_focus = ((m_focus + step) % count + count) % count;
    Windows::InvalidateRectangle(m_window, nullptr);
}

void CMessageBox::Paint()
{
    Windows::CPaintContext paint;
    // EndPaint is called only after a BeginPaint that succeeded, so no return may be added between
    // the two.
    if (!Windows::BeginPaint(m_window, paint))
        return;
    cairo_t* context = paint.context;
    const Core::C2DSize size = m_layout.clientSize;
    FillBoxRectangle(context, Core::C2DRectangle(0, 0, size.width, m_layout.buttonBandTop), BoxTheme::kBackground);
    FillBoxRectangle(context, Core::C2DRectangle(0, m_layout.buttonBandTop, size.width, size.height - m_layout.buttonBandTop),
                  BoxTheme::kButtonBand);
    PaintIcon(context);
    if (m_font != nullptr) {
        cairo_set_scaled_font(context, m_font);
        SetBoxColor(context, BoxTheme::kText);
        for (std::size_t i = 0; i < m_layout.lines.size(); ++i) {
            // cairo places text by its baseline, so the ascent is added to the top of the line.
            // With a text top of 12, a line height of 16 and an ascent of 13, the first baselines
            // are at 25 and 41.
            cairo_move_to(context, m_layout.text.GetX(),
                          m_layout.text.GetY() + static_cast<int>(i) * m_layout.lineHeight + m_layout.ascent);
            cairo_show_text(context, m_layout.lines[i].c_str());
        }
    }
    for (int i = 0; i < static_cast<int>(m_layout.buttons.size()); ++i)
        PaintButton(context, i);
    Windows::EndPaint(m_window, paint);
}

void CMessageBox::PaintIcon(cairo_t* context) const
{
    if (m_icon == 0 || m_layout.icon.IsEmpty())
        return;
    const double left = m_layout.icon.GetX();
    const double top = m_layout.icon.GetY();
    const double size = m_layout.icon.GetWidth();
    const double middle = left + size / 2;
    // The save and restore pair keeps the round caps, line widths and colours set here from
    // reaching the text and buttons drawn afterwards.
    cairo_save(context);
    cairo_set_line_cap(context, CAIRO_LINE_CAP_ROUND);
    if (m_icon == 3) {
        // Warning: an exclamation mark on a yellow triangle.
        SetBoxColor(context, BoxTheme::kWarningIcon);
        cairo_move_to(context, middle, top + 1);
        cairo_line_to(context, left + size - 1, top + size - 2);
        cairo_line_to(context, left + 1, top + size - 2);
        cairo_close_path(context);
        cairo_fill(context);
        SetBoxColor(context, BoxTheme::kText);
        cairo_set_line_width(context, 3.5);
        cairo_move_to(context, middle, top + size * 0.36);
        cairo_line_to(context, middle, top + size * 0.66);
        cairo_stroke(context);
        // The stroke above cleared the path, so the arc starts a new one and no line joins the dot
        // to the bar.
        cairo_arc(context, middle, top + size * 0.8, 2.0, 0, 2 * M_PI);
        cairo_fill(context);
    } else {
        SetBoxColor(context, m_icon == 2 ? BoxTheme::kErrorIcon : BoxTheme::kInfoIcon);
        // The radius is one pixel short of half the icon, 15 for a size of 32, which keeps the
        // disc's smoothed edge inside the icon's square.
        cairo_arc(context, middle, top + size / 2, size / 2 - 1, 0, 2 * M_PI);
        cairo_fill(context);
        SetBoxColor(context, BoxTheme::kBackground);
        cairo_set_line_width(context, 3.5);
        if (m_icon == 2) {
            // Error: a white cross on a red disc.
            const double arm = size * 0.2;
            cairo_move_to(context, middle - arm, top + size / 2 - arm);
            cairo_line_to(context, middle + arm, top + size / 2 + arm);
            cairo_move_to(context, middle + arm, top + size / 2 - arm);
            cairo_line_to(context, middle - arm, top + size / 2 + arm);
            cairo_stroke(context);
        } else {
            // Information: a white "i" on a blue disc.
            cairo_arc(context, middle, top + size * 0.27, 2.2, 0, 2 * M_PI);
            cairo_fill(context);
            cairo_move_to(context, middle, top + size * 0.43);
            cairo_line_to(context, middle, top + size * 0.76);
            cairo_stroke(context);
        }
    }
    cairo_restore(context);
}

void CMessageBox::PaintButton(cairo_t* context, int index) const
{
    const Core::C2DRectangle& rectangle = m_layout.buttons[static_cast<std::size_t>(index)];
    const bool pressed = index == m_pressed && m_pressedInside;
    FillBoxRectangle(context, rectangle, pressed ? BoxTheme::kButtonPressed : BoxTheme::kButtonFace);
    // The focused button, the default one until the focus moves, has the accent border.
    const bool focused = index == m_focus;
    SetBoxColor(context, focused ? BoxTheme::kDefaultButtonBorder : BoxTheme::kButtonBorder);
    const double width = focused ? 2.0 : 1.0;
    cairo_set_line_width(context, width);
    // A stroke is centred on its path, so the path is moved in by half the line width. The whole
    // border then lies inside the button and covers full pixels: a 1 pixel line runs at an offset
    // of 0.5, a 2 pixel line at 1.
    cairo_rectangle(context, rectangle.GetX() + width / 2, rectangle.GetY() + width / 2, rectangle.GetWidth() - width,
                    rectangle.GetHeight() - width);
    cairo_stroke(context);
    if (m_font == nullptr)
        return;
    const std::string& label = m_layout.buttonLabels[static_cast<std::size_t>(index)];
    cairo_set_scaled_font(context, m_font);
    SetBoxColor(context, BoxTheme::kText);
    const double advance = LabelAdvance(m_font, label);
    // The start is rounded down to a whole pixel for even glyph edges. Vertically the line is
    // centred and the ascent added: a height of 26 and a line of 16 leave 5 above the line.
    cairo_move_to(context, std::floor(rectangle.GetX() + (rectangle.GetWidth() - advance) / 2),
                  rectangle.GetY() + (rectangle.GetHeight() - m_layout.lineHeight) / 2 + m_layout.ascent);
    cairo_show_text(context, label.c_str());
}

// The reverse of PressButton's mapping: 1 gives 0, and 23 to 26 give 0 to 3. An unanswered box's 0
// gives -1, like kClosed and kTimedOut.
int ButtonIndexOfAnswer(int answer)
{
    if (answer == MessageBoxAnswers::kOK)
        return 0;
    if (answer >= MessageBoxAnswers::kFirstCustom && answer < MessageBoxAnswers::kFirstCustom + kMaxMessageBoxButtons)
        return answer - MessageBoxAnswers::kFirstCustom;
    return -1;
}

} // namespace Corvel::GUI
