/*
 * Routes desktop requests through one atomic pointer to the installed back end, or to a headless
 * object while that pointer is null. The free functions first settle null windows, unknown kinds
 * and out-of-range values, then forward what is left. The pointer is read anew at each call, so a
 * newly installed back end answers from the next call on. The message-box path does the most work:
 * it joins, cuts and splits the labels, then wraps the callback to filter the answer. The headless
 * object remembers just the cursor and reads pointer and key state from the calling thread's
 * window table.
 */
#include "core/desktop/Desktop.h"

#include "core/text/StringFunctions.h"
#include "platform/windowing/WindowMessages.h"
#include "platform/windowing/X11Input.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace Corvel::System {

namespace {

constexpr int kSystemCursorCount = 14;
constexpr std::size_t kMaxJoinedLabelsLength = 259;

// No window system: boxes are reported on stderr and answered at once, windows have no geometry.
class CHeadlessDesktopServices : public IDesktopServices {
public:
    int ShowMessage(void*, const char* text, const char* caption, int) override
    {
        // Prints both texts with %s, which must not get null; ShowErrorMessage and its siblings
        // replace null texts before they call.
        std::fprintf(stderr, "%s: %s\n", caption, text);
        return kMessageBoxOK;
    }

    void ShowMessageBox(const MessageBoxInfo& info, std::function<void(int)> onAnswer) override
    {
        std::fprintf(stderr, "%s: %s\n", info.title ? info.title : "", info.message ? info.message : "");
        // The callback runs before this function returns, so a caller must have its state ready
        // before it asks. The answer 0 is the first button, or the plain OK button when there are
        // no labels.
        if (onAnswer)
            onAnswer(0);
    }

    void* GetDialogParentWindow() override { return nullptr; }

    void* GetCurrentCursor() override { return m_cursor.load(); }
    // Nothing is displayed; the handle is kept so that GetCurrentCursor can give it back.
    void SetCursor(void* cursor) override { m_cursor.store(cursor); }
    // The pointer and the keys as the thread's last input messages left them (the window table
    // records what tests and tools inject).
    Core::C2DPoint GetCursorPosition() override
    {
        const Platform::CPointerState pointer = Platform::GetThreadPointerState();
        return Core::C2DPoint(pointer.x, pointer.y);
    }
    void* GetSystemCursor(int kind) override
    {
        // Distinct stand-ins, so callers can tell the kinds apart and compare them.
        static char cursors[kSystemCursorCount];
        // The address serves as the handle and the byte behind it is never read. Being static, the
        // array gives the same kind the same handle for the life of the process.
        return kind >= 0 && kind < kSystemCursorCount ? &cursors[kind] : nullptr;
    }
    void* LoadCursorFile(const char*) override { return nullptr; }
    CSystemColor GetSystemColor(int kind) override
    {
        return kind == 1 ? kThemeWindowColor : kThemeWindowTextColor;
    }

    bool IsKeyDown(int key) override
    {
        // Indexed by key number. The entry for key 2 is 0, so testing it against the modifiers
        // gives false.
        static constexpr unsigned kModifiers[] = {Platform::Modifiers::kAlt, Platform::Modifiers::kShift, 0,
                                                  Platform::Modifiers::kControl};
        return key >= 0 && key < 4 && (Platform::GetThreadModifiers() & kModifiers[key]) != 0;
    }
    bool IsMouseButtonDown(int button) override
    {
        namespace Flags = Platform::MouseFlags;
        // Indexed by button number, so the order must stay primary, secondary, middle, then the
        // two extra buttons.
        static constexpr unsigned kButtons[] = {Flags::kLeftButton, Flags::kRightButton, Flags::kMiddleButton,
                                                Flags::kExtraButton1, Flags::kExtraButton2};
        return button >= 0 && button < 5 && (Platform::GetThreadPointerState().buttons & kButtons[button]) != 0;
    }

    void* GetParentWindow(void*) override { return nullptr; }
    void SetParentWindow(void*, void*) override {}
    Core::C2DSize GetWindowSize(void*) override { return {}; }
    Core::C2DPoint GetWindowPosition(void*) override { return {}; }
    Core::C2DSize GetWindowOuterSize(void*) override { return {}; }
    bool IsWindowVisible(void*) override { return false; }
    bool IsWindowOpaque(void*) override { return true; }
    void SetWindowOpacity(void*, float) override {}
    void ClientToScreen(void*, Core::C2DPoint&) override {}
    // A fixed, non-empty area, so that FitToScreen has something to fit into without a display.
    Core::C2DRectangle GetVirtualScreen() override { return {0, 0, 1920, 1080}; }

private:
    std::atomic<void*> m_cursor{nullptr};
};

CHeadlessDesktopServices& GetHeadless()
{
    static CHeadlessDesktopServices headless;
    return headless;
}

std::atomic<IDesktopServices*>& InstalledServices()
{
    static std::atomic<IDesktopServices*> services{nullptr};
    return services;
}

} // namespace

IDesktopServices* SetDesktopServices(IDesktopServices* services)
{
    // Swapped in one atomic step, so two installers cannot both receive the same previous back
    // end. The result is never null: the headless object stands for an empty slot.
    IDesktopServices* previous = InstalledServices().exchange(services);
    return previous ? previous : &GetHeadless();
}

IDesktopServices& GetDesktopServices()
{
    // Loaded once into a local, so the null test and the use see the same pointer even if another
    // thread installs a back end in between.
    IDesktopServices* services = InstalledServices().load();
    return services ? *services : GetHeadless();
}

bool HasDesktopServices() { return InstalledServices().load() != nullptr; }

int ShowErrorMessage(void* parent, const char* text, const char* caption)
{
    return GetDesktopServices().ShowMessage(parent, Core::OrEmpty(text), Core::OrEmpty(caption), kMessageBoxError);
}

int ShowWarningMessage(void* parent, const char* text, const char* caption)
{
    return GetDesktopServices().ShowMessage(parent, Core::OrEmpty(text), Core::OrEmpty(caption), kMessageBoxWarning);
}

int ShowInfoMessage(void* parent, const char* text, const char* caption)
{
    return GetDesktopServices().ShowMessage(parent, Core::OrEmpty(text), Core::OrEmpty(caption), kMessageBoxInfo);
}

void ShowMessageBox(const MessageBoxInfo& info, std::function<void(int index)> onAnswer)
{
    // The labels travel to the box as one "\n"-separated text of at most 259 bytes.
    const int count = std::clamp(info.buttonCount, 0, 4);
    // The labels are joined first because the length limit covers all of them and their separators
    // together.
    std::string joined;
    for (int i = 0; i < count; ++i) {
        std::string label = Core::OrEmpty(info.buttonLabels[i]);
        // A line break inside a label would be taken for a separator below and turn one button
        // into two.
        std::replace(label.begin(), label.end(), '\n', ' ');
        if (i > 0)
            joined += '\n';
        joined += label;
    }
    if (joined.size() > kMaxJoinedLabelsLength) {
        // The byte at cut is the first one dropped. If a two-byte character fills positions 258
        // and 259, position 259 holds a continuation byte, so cut steps back to 258 and the whole
        // character goes.
        std::size_t cut = kMaxJoinedLabelsLength;
        // Never split a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(joined[cut]) & 0xC0) == 0x80)
            --cut;
        joined.resize(cut);
    }

    std::string labels[4];
    int labelCount = 0;
    // Splitting an empty text would give one empty label, so a count of 0 skips the loop and stays
    // 0, which asks for the standard OK button.
    if (count > 0) {
        std::size_t start = 0;
        // The cut may have removed separators, so the labels are counted again here: two labels of
        // which the first has 300 bytes leave a single one.
        while (labelCount < 4) {
            const std::size_t end = joined.find('\n', start);
            labels[labelCount++] = joined.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }

    // The copy's label pointers lead into the local strings above, which end with this function. A
    // back end that keeps the box open after returning must copy the texts.
    MessageBoxInfo checked = info;
    checked.message = Core::OrEmpty(info.message);
    checked.title = Core::OrEmpty(info.title);
    checked.buttonCount = labelCount;
    for (int i = 0; i < 4; ++i)
        checked.buttonLabels[i] = i < labelCount ? labels[i].c_str() : nullptr;
    // A box without labels still has its OK button, so index 0 must count as a valid answer.
    const int buttons = std::max(labelCount, 1);
    // The callback is moved into the wrapper because it may run long after this function has
    // returned. With two labels, answers 0 and 1 pass unchanged, while 2 or any negative value
    // arrives as -1.
    GetDesktopServices().ShowMessageBox(checked, [buttons, onAnswer = std::move(onAnswer)](int answer) {
        if (onAnswer)
            onAnswer(answer >= 0 && answer < buttons ? answer : -1);
    });
}

void* GetDialogParentWindow()
{
    return GetDesktopServices().GetDialogParentWindow();
}

void* GetCurrentCursor()
{
    return GetDesktopServices().GetCurrentCursor();
}

void SetCursor(void* cursor)
{
    IDesktopServices& services = GetDesktopServices();
    if (services.GetCurrentCursor() != cursor)
        services.SetCursor(cursor);
}

// The position is the same whatever window is passed, as that argument is not used.
Core::C2DPoint& GetCursorPosition(Core::C2DPoint& point, void* /*window*/)
{
    point = GetDesktopServices().GetCursorPosition();
    return point;
}

void* GetSystemCursor(int kind)
{
    if (kind < 0 || kind >= kSystemCursorCount)
        return nullptr;
    return GetDesktopServices().GetSystemCursor(kind);
}

void* LoadCursorFile(const char* path)
{
    return path ? GetDesktopServices().LoadCursorFile(path) : nullptr;
}

CSystemColor& GetSystemColor(CSystemColor& color, int kind)
{
    // Back ends are asked for kinds 0 and 1 alone; 2 and 3 share the window background, and other
    // kinds get the default black without a call.
    if (kind == 0)
        color = GetDesktopServices().GetSystemColor(0);
    else if (kind >= 1 && kind <= 3)
        color = GetDesktopServices().GetSystemColor(1);
    else
        color = CSystemColor{};
    return color;
}

bool IsKeyDown(int key)
{
    // Cmd does not exist on this platform.
    return key != 2 && key >= 0 && key <= 3 && GetDesktopServices().IsKeyDown(key);
}

bool IsMouseButtonDown(int button)
{
    return button >= 0 && button <= 4 && GetDesktopServices().IsMouseButtonDown(button);
}

void* GetParentWindow(void* window)
{
    return window ? GetDesktopServices().GetParentWindow(window) : nullptr;
}

void SetParentWindow(void* window, void* parent)
{
    if (window)
        GetDesktopServices().SetParentWindow(window, parent);
}

Core::C2DSize& GetWindowSize(Core::C2DSize& size, void* window)
{
    // A null window gives a default-constructed size and the back end is not asked; the position
    // and outer-size functions do the same.
    size = window ? GetDesktopServices().GetWindowSize(window) : Core::C2DSize();
    return size;
}

Core::C2DPoint& GetWindowPosition(Core::C2DPoint& point, void* window)
{
    point = window ? GetDesktopServices().GetWindowPosition(window) : Core::C2DPoint();
    return point;
}

Core::C2DSize& GetWindowOuterSize(Core::C2DSize& size, void* window)
{
    size = window ? GetDesktopServices().GetWindowOuterSize(window) : Core::C2DSize();
    return size;
}

bool IsWindowVisible(void* window)
{
    return window && GetDesktopServices().IsWindowVisible(window);
}

bool IsWindowOpaque(void* window)
{
    return window && GetDesktopServices().IsWindowOpaque(window);
}

// NaN is tested before the clamp, because std::clamp would hand it back unchanged. For example,
// 1.5 becomes 1, -0.2 becomes 0 and NaN becomes 1.
void SetWindowOpacity(void* window, float opacity)
{
    if (!window)
        return;
    // The value may come from a skin: keep the back end's int(opacity x 255) defined.
    opacity = std::isnan(opacity) ? 1.0f : std::clamp(opacity, 0.0f, 1.0f);
    GetDesktopServices().SetWindowOpacity(window, opacity);
}

void ClientToScreen(void* window, Core::C2DPoint& point)
{
    // Without a window the point is left as the caller passed it.
    if (window)
        GetDesktopServices().ClientToScreen(window, point);
}

Core::C2DPoint& FitToScreen(Core::C2DPoint& point, const Core::C2DRectangle& rect)
{
    const Core::C2DRectangle screen = GetDesktopServices().GetVirtualScreen();
    // Works on one axis, in 64 bits so that adding a start and an extent cannot overflow. On a
    // screen from 0 to 1920, a rectangle at 1800 with width 300 may start at 1620 at the latest,
    // so it moves there; one at -50 moves to 0.
    auto fit = [](std::int64_t position, std::int64_t extent, std::int64_t screenStart, std::int64_t screenExtent) {
        // An extent larger than the screen counts as the screen's own, so last equals the screen's
        // start and the rectangle's left or top edge stays visible. The screen's extent must not
        // be negative, as std::clamp needs ordered bounds.
        const std::int64_t last = screenStart + screenExtent - std::clamp<std::int64_t>(extent, 0, screenExtent);
        if (position > last)
            position = last;
        if (position < screenStart)
            position = screenStart;
        return static_cast<std::int32_t>(position);
    };
    point.x = fit(rect.GetX(), rect.GetWidth(), screen.GetX(), screen.GetWidth());
    point.y = fit(rect.GetY(), rect.GetHeight(), screen.GetY(), screen.GetHeight());
    return point;
}

} // namespace Corvel::System
