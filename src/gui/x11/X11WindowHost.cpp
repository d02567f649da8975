#include "gui/x11/X11WindowHost.h"

#include "gui/widgets/NativeWidget.h"

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

namespace Corvel::GUI {

namespace {

bool IsMouseMessage(unsigned message)
{
    return message >= Platform::Messages::kMouseMove && message <= Platform::Messages::kXButtonDblClk;
}

bool HasPendingUpdate(Windows::WindowHandle window)
{
    if (cairo_region_t* update = Windows::GetUpdateRegion(window)) {
        cairo_region_destroy(update);
        return true;
    }
    for (Windows::WindowHandle child : Windows::GetChildren(window))
        if (HasPendingUpdate(child))
            return true;
    return false;
}

thread_local CX11WindowHost* t_threadHost = nullptr;

} // namespace

CX11WindowHost* CX11WindowHost::GetThreadHost() { return t_threadHost; }

CX11WindowHost::CX11WindowHost(Platform::CX11Display& display)
    : m_display(display), m_drops(display), m_dragsOut(display, [this](Windows::WindowHandle window) { return GetXWindow(window); })
{
    if (m_display.IsOpen()) {
        SetForeignDropTargets(&m_dragsOut);
        Windows::SetThreadEventSource(m_display.GetFd(), [this] { return Pump(); }, [this] { return m_display.WaitForEvents(0); });
        m_eventSource = true;
        t_threadHost = this;
        Windows::SetCursorHandler([this](Windows::WindowHandle topLevel, Platform::NativeCursor cursor) { ShowCursor(topLevel, cursor); });
        m_previousPresenter = Windows::SetTopLevelPresenter(this);
    }
}

CX11WindowHost::~CX11WindowHost()
{
    if (GetForeignDropTargets() == &m_dragsOut)
        SetForeignDropTargets(nullptr);
    if (t_threadHost == this)
        t_threadHost = nullptr;
    if (m_eventSource) {
        Windows::SetThreadEventSource(-1, nullptr);
        Windows::SetCursorHandler(nullptr);
        Windows::SetTopLevelPresenter(m_previousPresenter);
    }
    while (!m_bindings.empty())
        Detach(m_bindings.begin()->first);
}

Platform::CX11WindowHints CX11WindowHost::HintsOf(Windows::WindowHandle window)
{
    Platform::CX11WindowHints hints;
    const unsigned exStyle = Windows::GetExStyle(window);
    hints.toolWindow = (exStyle & Windows::ExStyles::kToolWindow) != 0;
    hints.topMost = (exStyle & Windows::ExStyles::kTopMost) != 0;
    hints.noClose = (Windows::GetClassStyle(window) & Windows::ClassStyles::kNoClose) != 0;
    return hints;
}

bool CX11WindowHost::Attach(Windows::WindowHandle window, Platform::X11Window foreignParent)
{
    if (!m_display.IsOpen() || Windows::GetWindowThreadId(window) != Platform::GetCurrentThreadId() ||
        (Windows::GetStyle(window) & Windows::Styles::kChild) != 0)
        return false;
    // Shown before, the window has its own X window already: that is kept, or replaced by one in
    // the foreign parent.
    if (const auto found = m_bindings.find(window); found != m_bindings.end()) {
        if (foreignParent == 0 && !found->second.embedded)
            return true;
        if (foreignParent != 0 && found->second.embedded && m_display.GetParent(found->second.xWindow) == foreignParent)
            return true;
        Detach(window);
    }
    const Core::C2DRectangle rectangle = Windows::GetWindowRectangle(window);
    const Platform::X11Window xWindow = m_display.CreateWindow(foreignParent, rectangle.origin.x, rectangle.origin.y,
                                                               rectangle.size.width, rectangle.size.height);
    if (xWindow == 0)
        return false;
    CBinding& binding = m_bindings[window];
    binding.xWindow = xWindow;
    binding.embedded = foreignParent != 0;
    // A window that appears between two presses (a menu the first one opened) makes the second
    // one a press of its own, never the second half of a double click.
    m_translator.ForgetLastPress();
    binding.size = rectangle.size;
    SyncToX(window, binding);
    m_display.Flush();
    // An embedded window is where the host's window puts it, not where the table had it.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    if (binding.embedded && m_display.GetGeometry(xWindow, x, y, width, height))
        Windows::MoveWindow(window, Core::C2DRectangle(Core::C2DPoint(x, y), rectangle.size));
    // The host may show and hide its window around the editor whenever it likes: the windows the
    // editor owns follow it.
    if (binding.embedded) {
        m_display.WatchAncestors(xWindow);
        m_bindings[window].hostShown = m_display.IsMappedToScreen(foreignParent);
    }
    return true;
}

bool CX11WindowHost::AttachPopup(Windows::WindowHandle window)
{
    if (!Attach(window))
        return false;
    m_bindings[window].popup = true;
    return true;
}

void CX11WindowHost::Detach(Windows::WindowHandle window)
{
    std::erase(m_shown, window);
    const auto found = m_bindings.find(window);
    if (found == m_bindings.end())
        return;
    m_display.DestroyWindow(found->second.xWindow);
    m_bindings.erase(found);
}

Platform::X11Window CX11WindowHost::GetXWindow(Windows::WindowHandle window) const
{
    const auto found = m_bindings.find(window);
    return found != m_bindings.end() ? found->second.xWindow : 0;
}

Windows::WindowHandle CX11WindowHost::FindWindow(Platform::X11Window xWindow) const
{
    for (const auto& [window, binding] : m_bindings)
        if (binding.xWindow == xWindow)
            return window;
    return nullptr;
}

bool CX11WindowHost::IsEmbedded(Windows::WindowHandle window) const
{
    const auto found = m_bindings.find(window);
    return found != m_bindings.end() && found->second.embedded;
}

std::vector<Platform::X11Window> CX11WindowHost::GetXWindows() const
{
    std::vector<Platform::X11Window> windows;
    for (const auto& [window, binding] : m_bindings)
        windows.push_back(binding.xWindow);
    return windows;
}

void CX11WindowHost::OnTopLevelShown(Windows::WindowHandle window)
{
    if (m_bindings.count(window) != 0 || WindowLinks::IsNullWindow(window) ||
        Windows::GetWindowThreadId(window) != Platform::GetCurrentThreadId())
        return;
    if (std::find(m_shown.begin(), m_shown.end(), window) == m_shown.end())
        m_shown.push_back(window);
}

bool CX11WindowHost::Present(Windows::WindowHandle window)
{
    if (const auto found = m_bindings.find(window); found != m_bindings.end())
        return found->second.xWindow != 0;
    return std::find(m_shown.begin(), m_shown.end(), window) != m_shown.end() && AttachShown(window);
}

bool CX11WindowHost::AttachShown(Windows::WindowHandle window)
{
    std::erase(m_shown, window);
    if (!Windows::IsWindow(window) || !Windows::IsWindowVisible(window) || m_bindings.count(window) != 0)
        return m_bindings.count(window) != 0;
    KeepOnScreen(window);
    // Attach maps and flushes: what showed the window (a click) sees it at once.
    if (Attach(window))
        return true;
    std::fprintf(stderr, "Corvel: the window \"%s\" got no X window\n", Windows::GetWindowText(window).c_str());
    return false;
}

Platform::X11Window CX11WindowHost::TransientOwnerOf(Windows::WindowHandle owner)
{
    const Windows::WindowHandle topLevel = owner != nullptr ? Windows::GetTopLevelWindow(owner) : nullptr;
    const auto found = m_bindings.find(topLevel);
    if (found == m_bindings.end())
        return 0;
    if (!found->second.embedded)
        return found->second.xWindow;
    const Platform::X11Window host = m_display.GetClientTopLevel(found->second.xWindow);
    return host != found->second.xWindow ? host : 0;
}

void CX11WindowHost::KeepOnScreen(Windows::WindowHandle window)
{
    const std::vector<Platform::CX11Rectangle> monitors = m_display.GetMonitors();
    if (monitors.empty())
        return;
    Core::C2DRectangle rectangle = Windows::GetWindowRectangle(window);
    const auto overlap = [&](const Platform::CX11Rectangle& monitor) {
        const long width = std::min<long>(rectangle.GetRight(), monitor.x + monitor.width) - std::max<long>(rectangle.GetX(), monitor.x);
        const long height = std::min<long>(rectangle.GetBottom(), monitor.y + monitor.height) - std::max<long>(rectangle.GetY(), monitor.y);
        return width > 0 && height > 0 ? width * height : 0L;
    };
    const Platform::CX11Rectangle* best = &monitors.front();
    for (const Platform::CX11Rectangle& monitor : monitors)
        if (overlap(monitor) > overlap(*best))
            best = &monitor;
    const auto place = [](int position, int extent, int start, int room) {
        return std::max(start, std::min(position, start + room - extent));
    };
    const Core::C2DPoint origin(place(rectangle.GetX(), rectangle.GetWidth(), best->x, best->width),
                                place(rectangle.GetY(), rectangle.GetHeight(), best->y, best->height));
    if (!(origin == rectangle.origin)) {
        rectangle.origin = origin;
        Windows::MoveWindow(window, rectangle);
    }
}

void CX11WindowHost::SyncToX(Windows::WindowHandle window, CBinding& binding)
{
    // Window-manager state of our own top-level windows only, set before the window is mapped.
    if (!binding.embedded) {
        // An owned window stays above its owner (the editor, wherever a host shows it) and out of
        // the task bar.
        if (const Windows::WindowHandle owner = Windows::GetOwner(window); owner != binding.owner) {
            binding.owner = owner;
            if (const Platform::X11Window xOwner = TransientOwnerOf(owner); xOwner != 0)
                m_display.SetTransientFor(binding.xWindow, xOwner);
        }
        if (const Platform::CX11WindowHints hints = HintsOf(window); !binding.hintsSet || !(hints == binding.hints)) {
            binding.hints = hints;
            binding.hintsSet = true;
            Platform::ApplyX11WindowHints(m_display, binding.xWindow, hints);
        }
        if (std::string title = Windows::GetWindowText(window); title != binding.title) {
            binding.title = std::move(title);
            m_display.SetTitle(binding.xWindow, binding.title.c_str());
        }
        const int alpha = (Windows::GetExStyle(window) & Windows::ExStyles::kLayered) != 0 ? Windows::GetLayeredAlpha(window) : 255;
        if (alpha != binding.alpha) {
            binding.alpha = alpha;
            m_display.SetOpacity(binding.xWindow, static_cast<float>(alpha) / 255.0f);
        }
    }
    const bool ownWindow = !binding.embedded && !binding.popup;
    const bool tableVisible = Windows::IsWindowVisible(window);
    const bool withdrawn = tableVisible && ownWindow && IsEditorHidden(window);
    const bool visible = tableVisible && !withdrawn;
    if (visible != binding.shown) {
        binding.shown = visible;
        m_display.Show(binding.xWindow, visible);
        if (!visible) {
            binding.focusPending = false;
        } else if (binding.withdrawn) {
            // Back with its editor, above the host's window that was mapped again over it; a
            // modal window among them takes the focus (BringModalToFront).
            m_display.Raise(binding.xWindow);
        } else if (ownWindow) {
            // Every window we open takes the keyboard focus as it shows, so that its keys
            // (Escape) reach it wherever the focus was.
            binding.focusPending = true;
            binding.showOrder = ++m_showCount;
        }
    }
    binding.withdrawn = withdrawn;
    // A window the table activates (a modal window shown over the editor, a window clicked into)
    // takes the keyboard focus too. An embedded editor activated again (the window over it that
    // took the focus, a file dialog's or About, ended) has it through the host's window: the
    // window manager knows only that one, and would give the focus to any other of the host's.
    if (!binding.popup) {
        const bool active = Windows::GetActiveWindow() == window;
        if (active && !binding.active)
            binding.focusPending = true;
        binding.active = active;
        if (binding.focusPending && binding.shown &&
            (binding.embedded ? Platform::FocusX11HostWindow(m_display, binding.xWindow)
                              : Platform::FocusX11Window(m_display, binding.xWindow)))
            binding.focusPending = false;
    }
    const Core::C2DRectangle rectangle = Windows::GetWindowRectangle(window);
    // The window manager may refuse a size the content asks for again and again (its size limits
    // against fitting to the content): a size refused once is not asked for again until the
    // window manager or the user change the size on their own.
    if (!(rectangle.size == binding.size) && !(rectangle.size == binding.refusedSize)) {
        binding.size = rectangle.size;
        binding.requestedSize = rectangle.size;
        binding.requested = true;
        m_display.SetGeometry(binding.xWindow, rectangle.origin.x, rectangle.origin.y, rectangle.size.width,
                              rectangle.size.height);
    }
}

void CX11WindowHost::ShowCursor(Windows::WindowHandle topLevel, Platform::NativeCursor cursor)
{
    // X keeps a cursor per window: the one the pointer is over shows the table's current cursor.
    const Platform::X11Window xWindow = GetXWindow(topLevel);
    if (xWindow == 0)
        return;
    m_display.DefineCursor(xWindow, Platform::GetX11Cursor(cursor, m_display.GetNativeDisplay()));
    m_display.Flush();
}

void CX11WindowHost::HandleConfigure(Windows::WindowHandle window, CBinding& binding, const Platform::CX11Event& event)
{
    const Core::C2DSize size(event.width, event.height);
    if (binding.requested && !(size == binding.requestedSize))
        binding.refusedSize = binding.requestedSize;
    else if (!binding.requested)
        binding.refusedSize = Core::C2DSize(); // a change of the user's or the window manager's own
    binding.requested = false;
    binding.size = size;
    if (m_configuring)
        return;
    m_configuring = true;
    // Where X shows the window, embedded or not: the table's screen is X's.
    Windows::MoveWindow(window, Core::C2DRectangle(Core::C2DPoint(event.x, event.y), size));
    m_configuring = false;
    // The window's procedure may have detached it meanwhile.
    if (const auto found = m_bindings.find(window); found != m_bindings.end())
        found->second.damaged = true;
}

void CX11WindowHost::FollowScreenPosition(Windows::WindowHandle window, const Platform::CX11InputEvent& input)
{
    // A window embedded in a host's window learns of no move of the host's window, nor does a
    // framed one always: the table would keep an old place for it, while the pointer's position
    // (where menus open) is X's. Keys are left out, as toolkits forward them with no position.
    if (input.kind == Platform::CX11InputEvent::kKeyPress || input.kind == Platform::CX11InputEvent::kKeyRelease)
        return;
    const Core::C2DRectangle current = Windows::GetWindowRectangle(window);
    const Core::C2DPoint origin(input.rootX - input.x, input.rootY - input.y);
    if (!(origin == current.origin))
        Windows::MoveWindow(window, Core::C2DRectangle(origin, current.size));
}

bool CX11WindowHost::IsKeyOfWindow(Windows::WindowHandle window, const Platform::CX11InputEvent& input)
{
    // Modifiers go everywhere: the modifier state follows each of them.
    switch (Platform::VirtualKeyFromKeysym(input.keysym)) {
    case Platform::VirtualKeys::kShift:
    case Platform::VirtualKeys::kControl:
    case Platform::VirtualKeys::kMenu:
    case Platform::VirtualKeys::kLWin:
    case Platform::VirtualKeys::kRWin:
        return true;
    default:
        break;
    }
    const auto pressedIn = m_keyPressedIn.find(input.keysym);
    const bool own = pressedIn != m_keyPressedIn.end() && pressedIn->second == window;
    if (input.kind == Platform::CX11InputEvent::kKeyRelease) {
        m_releasedKey = input.keysym;
        m_releaseTime = input.timeMs;
        return own;
    }
    // A window that closed on a key's press leaves the key's release, and the repeats of a key
    // still held, to whichever window is under it: they were never that window's, and a repeated
    // Escape would close the next menu as it opens.
    const bool repeat = input.keysym == m_releasedKey && input.timeMs == m_releaseTime;
    m_releasedKey = 0;
    if (repeat)
        return own;
    m_keyPressedIn[input.keysym] = window;
    return true;
}

void CX11WindowHost::FollowHostKeyboard(Windows::WindowHandle window, CBinding& binding, const Platform::CX11InputEvent& input)
{
    // An embedded editor hears of no focus change while the host's window holds the focus, yet has
    // the keys while the pointer is in it: it is then the active window, as a child window is in
    // its top-level window's, so that a control under the pointer takes the keys. Asked as the
    // pointer comes in; a key that comes says so by itself. Marked as known, so that it asks
    // the host for no focus.
    bool keys = false;
    if (input.kind == Platform::CX11InputEvent::kEnter)
        keys = Platform::ReceivesX11Keys(m_display, binding.xWindow);
    else if (input.kind == Platform::CX11InputEvent::kKeyPress)
        keys = true;
    else
        return;
    if (keys) {
        Windows::SetActiveWindow(window);
        binding.active = true;
    } else if (Windows::GetActiveWindow() == window) {
        Windows::SetActiveWindow(nullptr);
        binding.active = false;
    }
}

void CX11WindowHost::HandleInput(Windows::WindowHandle window, const Platform::CX11InputEvent& input)
{
    FollowScreenPosition(window, input);
    const bool key = input.kind == Platform::CX11InputEvent::kKeyPress || input.kind == Platform::CX11InputEvent::kKeyRelease;
    if (key && !IsKeyOfWindow(window, input))
        return;
    // A window that a modal window of its own disables takes no keys (the mouse finds no enabled
    // window there anyway); a press on it shows the user the window it waits for.
    if (!Windows::IsWindowEnabled(window)) {
        if (input.kind == Platform::CX11InputEvent::kButtonPress)
            BringModalToFront(window);
        if (key)
            return;
    }
    Platform::CNativeMessage messages[Platform::CX11InputTranslator::kMaxMessages];
    const int count = m_translator.Translate(input, messages);
    for (int i = 0; i < count; ++i) {
        const Platform::CNativeMessage& message = messages[i];
        if (IsMouseMessage(message.message)) {
            const auto x = static_cast<std::int16_t>(message.lParam & 0xFFFF);
            const auto y = static_cast<std::int16_t>((message.lParam >> 16) & 0xFFFF);
            if (message.message == Platform::Messages::kMouseWheel) {
                Windows::InjectMouse(window, message.message, Core::C2DPoint(x, y),
                                     static_cast<unsigned>(message.wParam & 0xFFFF),
                                     static_cast<std::int16_t>((message.wParam >> 16) & 0xFFFF));
            } else {
                Windows::InjectMouse(window, message.message, Core::C2DPoint(x, y),
                                     static_cast<unsigned>(message.wParam));
            }
        } else if (message.message == Platform::Messages::kMouseLeave) {
            Windows::InjectMouseExit(window);
        } else {
            // X gave the key to this window: the focus is in it (a window the pointer gives the
            // focus to, as without a window manager, hears of no focus change of its own).
            const Windows::WindowHandle focus = Windows::GetFocus();
            if (focus == nullptr || Windows::GetTopLevelWindow(focus) != window)
                Windows::SetFocus(window);
            Windows::InjectKey(message.message, static_cast<unsigned>(message.wParam), message.lParam);
        }
    }
}

void CX11WindowHost::FollowHostWindows(const Platform::CX11Event& event)
{
    for (auto& [window, binding] : m_bindings) {
        if (!binding.embedded)
            continue;
        // Only the editor in the window raised or focused: another editor's modal window would
        // take the focus from a click into this one.
        const bool around = m_display.IsWatchedAncestorOf(event.window, binding.xWindow);
        // A window manager that frames the host's window anew changes the chain.
        m_display.WatchAncestors(binding.xWindow);
        const bool shown = m_display.IsMappedToScreen(m_display.GetParent(binding.xWindow));
        const bool returned = shown && !binding.hostShown;
        binding.hostShown = shown;
        // Shown again, raised over its modal window or activated by the host, the editor would
        // wait for a window the user cannot see, or that has not the keys.
        const bool front = returned || (around && shown && (event.restacked || event.focused));
        if (front && !Windows::IsWindowEnabled(window) &&
            std::find(m_frontPending.begin(), m_frontPending.end(), window) == m_frontPending.end())
            m_frontPending.push_back(window);
    }
}

bool CX11WindowHost::IsEditorHidden(Windows::WindowHandle window) const
{
    // Through owners that own further windows (a message box over a settings window), bounded.
    for (int depth = 0; depth < 16; ++depth) {
        const Windows::WindowHandle owner = Windows::GetOwner(window);
        if (owner == nullptr)
            return false;
        window = Windows::GetTopLevelWindow(owner);
        if (const auto found = m_bindings.find(window); found != m_bindings.end() && found->second.embedded)
            return !found->second.hostShown;
    }
    return false;
}

void CX11WindowHost::BringModalToFront(Windows::WindowHandle topLevel)
{
    // The window that holds a disabled window is the newest shown window it owns; that one may be
    // held by another in turn.
    for (int depth = 0; depth < 16 && !Windows::IsWindowEnabled(topLevel); ++depth) {
        Windows::WindowHandle newest = nullptr;
        unsigned order = 0;
        for (const auto& [window, binding] : m_bindings) {
            if (binding.embedded || binding.popup || !binding.shown || binding.showOrder < order)
                continue;
            const Windows::WindowHandle owner = Windows::GetOwner(window);
            if (owner != nullptr && Windows::GetTopLevelWindow(owner) == topLevel) {
                newest = window;
                order = binding.showOrder;
            }
        }
        if (newest == nullptr)
            return;
        topLevel = newest;
    }
    const auto found = m_bindings.find(topLevel);
    if (found == m_bindings.end() || found->second.embedded || found->second.popup)
        return;
    m_display.Raise(found->second.xWindow);
    found->second.focusPending = !Platform::FocusX11Window(m_display, found->second.xWindow);
}

void CX11WindowHost::HandleEvent(const Platform::CX11Event& event)
{
    if (event.kind == Platform::CX11Event::kAncestorChanged) {
        FollowHostWindows(event);
        return;
    }
    Windows::WindowHandle window = FindWindow(event.window);
    if (window == nullptr)
        return;
    CBinding& binding = m_bindings[window];
    switch (event.kind) {
    case Platform::CX11Event::kExpose: {
        const Core::C2DRectangle area(Core::C2DPoint(event.x, event.y), Core::C2DSize(event.width, event.height));
        Windows::InvalidateRectangle(window, &area);
        binding.damaged = true;
        break;
    }
    case Platform::CX11Event::kConfigure:
        HandleConfigure(window, binding, event);
        break;
    case Platform::CX11Event::kInput:
        if (binding.embedded)
            FollowHostKeyboard(window, binding, event.input);
        HandleInput(window, event.input);
        break;
    case Platform::CX11Event::kClose:
        // As the title bar's close button: the close system command, which by default closes. A
        // window without close has no such button; a window manager that ignored the hint is too.
        if ((Windows::GetClassStyle(window) & Windows::ClassStyles::kNoClose) != 0)
            break;
        Windows::SendMessage(window, Windows::Messages::kSysCommand, Windows::kSysCommandClose, 0);
        break;
    case Platform::CX11Event::kFocusIn:
        // Hosts' toolkits and window managers pass the focus around a press; only a change of
        // our window's own focus counts, never the pointer's share of it nor a grab.
        if (!event.IsFocusChangeOfWindow())
            break;
        Windows::SetActiveWindow(window);
        if (Windows::GetFocus() == nullptr || Windows::GetTopLevelWindow(Windows::GetFocus()) != window)
            Windows::SetFocus(window);
        break;
    case Platform::CX11Event::kFocusOut:
        if (event.IsFocusChangeOfWindow() && Windows::GetFocus() != nullptr && Windows::GetTopLevelWindow(Windows::GetFocus()) == window)
            Windows::SetFocus(nullptr);
        break;
    case Platform::CX11Event::kDestroyed:
        // The foreign parent went and took our window along: the table's window follows.
        m_bindings.erase(window);
        Windows::DestroyWindow(window);
        break;
    case Platform::CX11Event::kDragEnter:
    case Platform::CX11Event::kDragPosition:
    case Platform::CX11Event::kDragLeave:
    case Platform::CX11Event::kDragDrop:
        m_drops.Handle(window, binding.xWindow, event);
        break;
    case Platform::CX11Event::kAncestorChanged: // handled above
    case Platform::CX11Event::kNone:
        break;
    }
}

int CX11WindowHost::Pump(bool readConnection)
{
    int count = 0;
    while (!m_shown.empty())
        AttachShown(m_shown.front());
    Platform::CX11Event event;
    while (m_display.NextEvent(event, readConnection)) {
        HandleEvent(event);
        ++count;
    }
    // Windows with pending updates are painted by the queue; the whole window is then copied, as
    // the table does not say which parts changed.
    for (auto& [window, binding] : m_bindings)
        if (HasPendingUpdate(window))
            binding.damaged = true;
    count += Windows::ProcessMessages();
    while (!m_shown.empty())
        AttachShown(m_shown.front());
    std::vector<Windows::WindowHandle> gone;
    for (auto& [window, binding] : m_bindings) {
        if (!Windows::IsWindow(window)) {
            gone.push_back(window);
            continue;
        }
        SyncToX(window, binding);
        // Painted while the queue ran (by work it ran, not only by what was pending before).
        if (const unsigned paints = Windows::GetPaintCount(window); paints != binding.paints) {
            binding.paints = paints;
            binding.damaged = true;
        }
        if (binding.damaged && binding.shown) {
            binding.damaged = false;
            if (cairo_surface_t* buffer = Windows::GetBackBuffer(window))
                m_display.Present(binding.xWindow, buffer, 0, 0, binding.size.width, binding.size.height);
        }
    }
    for (Windows::WindowHandle window : gone)
        Detach(window);
    for (Windows::WindowHandle editor : std::exchange(m_frontPending, {}))
        if (m_bindings.count(editor) != 0)
            BringModalToFront(editor);
    m_display.Flush();
    return count;
}

bool CX11WindowHost::RunUntil(const std::function<bool()>& done, int timeoutMs)
{
    // The host is its thread's event source, so the table's own loop serves X as well as the queue.
    return Windows::RunMessagesUntil(done, timeoutMs);
}

} // namespace Corvel::GUI
