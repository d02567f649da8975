/*
 * Implements windows as records in one table for the whole process, reached through handles. Calls
 * that change a window look it up with FindOwn and so work only on the window's own thread, while
 * many of the queries answer any thread. The table's mutex guards the records and the lists that
 * link them, and it is released before a message is sent, because handlers call back into these
 * functions. A handler may also destroy the window it serves, so creation and moving look the
 * handle up again afterwards.
 */
#include "gui/windows/WindowTable.h"

#include "gui/windows/WindowTableRecords.h"

#include "platform/events/WakeupFd.h"
#include "platform/windowing/X11Input.h"

#include <cairo.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>

namespace Corvel::GUI::Windows {

using namespace Detail;

namespace {

// The thread's presenter hears of a top-level window that became visible.
void PresentTopLevel(WindowHandle window)
{
    // A presenter is optional: on a thread without one the window is still marked visible, and
    // nobody is told.
    if (ITopLevelPresenter* presenter = OwnQueue()->presenter)
        presenter->OnTopLevelShown(window);
}

} // namespace

bool RegisterWindowClass(const CWindowClass& windowClass)
{
    if (windowClass.name.empty() || windowClass.procedure == nullptr)
        return false;
    std::lock_guard lock(Table().mutex);
    // emplace keeps what is there: a second registration under the same name returns false and the
    // first class stays in force.
    return Table().classes.emplace(windowClass.name, windowClass).second;
}

bool UnregisterWindowClass(const char* name, const void* instance)
{
    if (name == nullptr)
        return false;
    std::lock_guard lock(Table().mutex);
    auto& classes = Table().classes;
    const auto found = classes.find(name);
    // The instance must match as well as the name, so one module cannot remove a class another has
    // registered. Windows already created keep working, since each record has its own copy of the
    // procedure and class style.
    if (found == classes.end() || found->second.instance != instance)
        return false;
    classes.erase(found);
    return true;
}

bool IsWindowClassRegistered(const char* name)
{
    if (name == nullptr)
        return false;
    std::lock_guard lock(Table().mutex);
    return Table().classes.count(name) != 0;
}

WindowHandle CreateWindow(const char* className, unsigned style, const C2DRectangle& rectangle, WindowHandle parent,
                          void* createParam, unsigned exStyle)
{
    if (className == nullptr)
        return nullptr;
    const Platform::ThreadId thread = Platform::GetCurrentThreadId();
    // Only a child needs a parent here. For a top-level window the same argument becomes the owner
    // and may be null.
    if ((style & Styles::kChild) != 0 && FindOwn(parent) == nullptr) {
        std::fprintf(stderr, "Corvel: a child window needs a parent window of the same thread\n");
        return nullptr;
    }
    OwnQueue();
    WindowHandle handle = nullptr;
    {
        auto& table = Table();
        std::lock_guard lock(table.mutex);
        const auto windowClass = table.classes.find(className);
        if (windowClass == table.classes.end())
            return nullptr;
        auto record = std::make_unique<CRecord>();
        // The handle is a running number cast to the handle type, not the address of the record,
        // so it must not be dereferenced.
        handle = reinterpret_cast<WindowHandle>(table.nextId++);
        record->handle = handle;
        record->thread = thread;
        record->procedure = windowClass->second.procedure;
        record->style = style;
        record->exStyle = exStyle;
        record->className = className;
        record->classStyle = windowClass->second.style;
        // A negative width or height is stored as 0, while the parameters of the create message
        // below carry the size as it was asked for.
        record->rectangle = C2DRectangle(rectangle.origin, C2DSize(std::max(0, rectangle.size.width), std::max(0, rectangle.size.height)));
        const bool child = record->IsChild();
        if (child) {
            record->parent = parent;
        } else {
            record->owner = parent;
            // Only top-level windows have a back buffer, and none is made for an empty size;
            // MoveWindow creates one when the window first gets an area.
            if (record->rectangle.size.width > 0 && record->rectangle.size.height > 0)
                record->backBuffer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, record->rectangle.size.width,
                                                                record->rectangle.size.height);
        }
        // In the table before its parent lists it: a child listed but not in the table could never go.
        const auto inserted = table.records.emplace(Key(handle), std::move(record)).first;
        if (child) {
            // Growing the list may throw; the record is then taken out again, so the table keeps
            // no child that its parent does not list.
            try {
                FindLocked(parent)->children.push_back(handle);
            } catch (...) {
                table.records.erase(inserted);
                throw;
            }
        }
    }
    CCreateParams params;
    params.x = rectangle.origin.x;
    params.y = rectangle.origin.y;
    params.width = rectangle.size.width;
    params.height = rectangle.size.height;
    params.style = style;
    params.parent = parent;
    params.createParam = createParam;
    // The value that means refusal: a handler that answers the create message with -1 has the
    // window destroyed, and the caller gets null.
    MessageResult created = -1;
    try {
        created = SendMessage(handle, Platform::Messages::kCreate, 0, reinterpret_cast<MessageLParam>(&params));
    } catch (...) {
        // Its creator never gets the handle: the window goes here.
        DestroyWindow(handle);
        throw;
    }
    if (created == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    // The create handler may have destroyed its own window and still answered something other than
    // -1, so the handle is checked before each further step and before it is returned.
    if (IsWindow(handle))
        InvalidateTree(handle, C2DRectangle(0, 0, rectangle.size.width, rectangle.size.height));
    // Masking both flags and comparing with kVisible alone picks visible top-level windows; a
    // visible child has both bits set and is passed over.
    if (IsWindow(handle) && (style & (Styles::kChild | Styles::kVisible)) == Styles::kVisible)
        PresentTopLevel(handle);
    return IsWindow(handle) ? handle : nullptr;
}

namespace {

// A top-level window of this thread owned by window, not already going; null when none is left.
// Looked up afresh for each: the list may change while one goes.
WindowHandle FirstOwnedBy(WindowHandle window)
{
    const Platform::ThreadId thread = Platform::GetCurrentThreadId();
    std::lock_guard lock(Table().mutex);
    // Windows of other threads are left out because DestroyWindow would refuse them, and those
    // already going because their own destruction is under way further up the call stack.
    for (auto& [key, other] : Table().records)
        if (!other->IsChild() && other->owner == window && !other->destroying && other->thread == thread)
            return other->handle;
    return nullptr;
}

} // namespace

bool DestroyWindow(WindowHandle window)
{
    CRecord* record = FindOwn(window);
    if (record == nullptr || record->destroying)
        return false;
    // Set before any handler runs: a handler that asks for the same window to be destroyed again
    // gets false instead of starting a second round.
    record->destroying = true;
    // Windows it owns go first, as they would with any window system.
    for (WindowHandle ownedWindow = FirstOwnedBy(window); ownedWindow != nullptr; ownedWindow = FirstOwnedBy(window)) {
        // Without the break, a window that cannot be destroyed would be found again by
        // FirstOwnedBy for ever.
        if (!DestroyWindow(ownedWindow))
            break;
    }
    // A failure is kept here rather than thrown, so that the steps below still run and the record
    // leaves the table.
    std::exception_ptr failure;
    if ((record->style & Styles::kVisible) != 0) {
        try {
            InvalidateInParent(*record);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    SendDestroy(window, failure);
    SendNcDestroyAndErase(window, *OwnQueue(), failure);
    // The window is gone whatever its handlers did; one that failed is told, not thrown: windows
    // are destroyed from destructors.
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "Corvel: a window's handler failed while it was destroyed: %s\n", error.what());
        } catch (...) {
            std::fprintf(stderr, "Corvel: a window's handler failed while it was destroyed\n");
        }
    }
    return true;
}

bool IsWindow(WindowHandle window) { return Find(window) != nullptr; }

Platform::ThreadId GetWindowThreadId(WindowHandle window)
{
    if (window == nullptr)
        return 0;
    // Read under the table's lock: any thread asks, while the window's own may be destroying it.
    std::lock_guard lock(Table().mutex);
    const CRecord* record = FindLocked(window);
    return record != nullptr ? record->thread : 0;
}

WindowProcedure SetWindowProcedure(WindowHandle window, WindowProcedure procedure)
{
    CRecord* record = FindOwn(window);
    if (record == nullptr)
        return nullptr;
    // The old procedure is returned so that a subclassing caller can pass messages on to it and
    // put it back later.
    return std::exchange(record->procedure, procedure);
}

WindowProcedure GetWindowProcedure(WindowHandle window)
{
    const CRecord* record = FindOwn(window);
    return record != nullptr ? record->procedure : nullptr;
}

MessageResult CallWindowProcedure(WindowProcedure procedure, WindowHandle window, unsigned message, MessageParam wParam,
                                  MessageLParam lParam)
{
    // A null procedure means default processing, so a caller can pass on the result of
    // SetWindowProcedure without checking it.
    return (procedure != nullptr ? procedure : &DefaultWindowProcedure)(window, message, wParam, lParam);
}

MessageResult DefaultWindowProcedure(WindowHandle window, unsigned message, MessageParam wParam, MessageLParam lParam)
{
    switch (message) {
    case Messages::kSetCursor: {
        // The parent may set a cursor for all its children; the arrow is every class's own.
        const CRecord* record = FindOwn(window);
        // A parent that leaves this message to default processing asks its own parent in turn, so
        // the question climbs to the top-level window. The first nonzero answer ends it, and the
        // arrow is not set below that level.
        if (record != nullptr && record->IsChild() && SendMessage(record->parent, Messages::kSetCursor, wParam, lParam) != 0)
            return 1;
        if ((lParam & 0xFFFF) == kHitClient)
            SetCurrentCursor(Platform::GetSystemCursor(Platform::kCursorArrow));
        return 0;
    }
    case Messages::kSysCommand:
        // The low four bits of wParam are masked off and take no part in choosing the command.
        if ((wParam & 0xFFF0) == kSysCommandClose)
            SendMessage(window, Messages::kClose, 0, 0);
        return 0;
    case Messages::kClose:
        DestroyWindow(window);
        return 0;
    case Messages::kPaint: {
        CPaintContext paint;
        BeginPaint(window, paint);
        EndPaint(window, paint);
        return 0;
    }
    case Messages::kNcHitTest:
        return kHitClient;
    default:
        return 0;
    }
}

WindowHandle GetParent(WindowHandle window)
{
    const CRecord* record = Find(window);
    if (record == nullptr)
        return nullptr;
    // One call answers for both relations: a child gives its parent, a top-level window its owner.
    // GetOwner tells them apart by giving null for a child.
    return record->IsChild() ? record->parent : record->owner;
}

bool SetParent(WindowHandle window, WindowHandle parent)
{
    CRecord* record = FindOwn(window);
    if (record == nullptr || !record->IsChild() || FindOwn(parent) == nullptr || parent == window)
        return false;
    const bool visible = (record->style & Styles::kVisible) != 0;
    // The area is invalidated in the old parent now and in the new one after the change, since
    // both have to repaint it.
    if (visible)
        InvalidateInParent(*record);
    {
        std::lock_guard lock(Table().mutex);
        // Walks up from the new parent through its ancestors. With A holding B and B holding C,
        // moving A into C visits C, B, then A itself, and is refused before any list has changed.
        for (CRecord* up = FindLocked(parent); up != nullptr; up = up->IsChild() ? FindLocked(up->parent) : nullptr)
            if (up == record)
                return false; // a window cannot go inside itself
        std::erase(FindLocked(record->parent)->children, window);
        record->parent = parent;
        // Appending makes the window the topmost child of its new parent, as the list runs from
        // bottom to top.
        FindLocked(parent)->children.push_back(window);
    }
    if (visible)
        InvalidateInParent(*record);
    return true;
}

std::vector<WindowHandle> GetChildren(WindowHandle window)
{
    std::lock_guard lock(Table().mutex);
    const CRecord* record = FindLocked(window);
    // The caller gets a copy, so it can go through the list while children are created or
    // destroyed; a handle in it may be out of date by then.
    return record != nullptr ? record->children : std::vector<WindowHandle>();
}

WindowHandle GetTopLevelWindow(WindowHandle window)
{
    std::lock_guard lock(Table().mutex);
    CRecord* record = FindLocked(window);
    while (record != nullptr && record->IsChild())
        record = FindLocked(record->parent);
    return record != nullptr ? record->handle : nullptr;
}

unsigned GetStyle(WindowHandle window)
{
    const CRecord* record = Find(window);
    return record != nullptr ? record->style : 0;
}

void SetStyle(WindowHandle window, unsigned style)
{
    // The child flag is fixed at creation: it decides where the window lives.
    if (CRecord* record = FindOwn(window))
        record->style = (style & ~Styles::kChild) | (record->style & Styles::kChild);
}

unsigned GetExStyle(WindowHandle window)
{
    const CRecord* record = Find(window);
    return record != nullptr ? record->exStyle : 0;
}

void SetExStyle(WindowHandle window, unsigned exStyle)
{
    if (CRecord* record = FindOwn(window))
        record->exStyle = exStyle;
}

std::string GetClassName(WindowHandle window)
{
    std::lock_guard lock(Table().mutex);
    const CRecord* record = FindLocked(window);
    return record != nullptr ? record->className : std::string();
}

unsigned GetClassStyle(WindowHandle window)
{
    const CRecord* record = Find(window);
    return record != nullptr ? record->classStyle : 0;
}

WindowHandle GetOwner(WindowHandle window)
{
    const CRecord* record = Find(window);
    return record != nullptr && !record->IsChild() ? record->owner : nullptr;
}

bool SetOwner(WindowHandle window, WindowHandle owner)
{
    CRecord* record = FindOwn(window);
    if (record == nullptr || record->IsChild())
        return false;
    std::lock_guard lock(Table().mutex);
    if (owner != nullptr) {
        // An owner chain must not come back to the window: owners are destroyed with what they own.
        for (WindowHandle up = owner; up != nullptr;) {
            // If A owns B, making B the owner of A starts at B, steps to A and is refused. A chain
            // that meets an unknown handle is refused too; a null owner needs no walk and simply
            // releases the window.
            if (up == window)
                return false;
            const CRecord* upRecord = FindLocked(up);
            if (upRecord == nullptr)
                return false;
            up = upRecord->IsChild() ? upRecord->parent : upRecord->owner;
        }
    }
    record->owner = owner;
    return true;
}

bool SetWindowText(WindowHandle window, const char* text)
{
    CRecord* record = FindOwn(window);
    if (record == nullptr)
        return false;
    // Locked even though the window belongs to this thread, because GetWindowText copies the text
    // under the same lock for any thread.
    std::lock_guard lock(Table().mutex);
    record->text = text != nullptr ? text : "";
    return true;
}

std::string GetWindowText(WindowHandle window)
{
    std::lock_guard lock(Table().mutex);
    const CRecord* record = FindLocked(window);
    return record != nullptr ? record->text : std::string();
}

bool SetLayeredAlpha(WindowHandle window, int alpha)
{
    CRecord* record = FindOwn(window);
    if (record == nullptr)
        return false;
    record->alpha = std::clamp(alpha, 0, 255);
    return true;
}

int GetLayeredAlpha(WindowHandle window)
{
    const CRecord* record = Find(window);
    // An unknown window reads as fully opaque.
    return record != nullptr ? record->alpha : 255;
}

// Windows here have no frame, so the outer rectangle equals the client rectangle whatever the
// styles.
C2DRectangle AdjustWindowRectangle(const C2DRectangle& client, unsigned, unsigned) { return client; }

bool SetZOrder(WindowHandle window, EZOrder where, WindowHandle sibling)
{
    CRecord* record = FindOwn(window);
    if (record == nullptr || !record->IsChild())
        return false;
    {
        std::lock_guard lock(Table().mutex);
        std::vector<WindowHandle>& children = FindLocked(record->parent)->children;
        // Checked before the window is taken out of the list, so a refused call leaves the order
        // as it was. The window as its own sibling would no longer be found after the erase, and
        // stepping past the end would be undefined.
        if ((where == EZOrder::kAbove || where == EZOrder::kBelow) &&
            (sibling == window || std::find(children.begin(), children.end(), sibling) == children.end()))
            return false;
        std::erase(children, window);
        switch (where) {
        case EZOrder::kTop:
            children.push_back(window);
            break;
        case EZOrder::kBottom:
            children.insert(children.begin(), window);
            break;
        case EZOrder::kAbove:
            // Later in the list is higher. From a, b, c, putting c above a gives a, c, b, and
            // putting c below a gives c, a, b.
            children.insert(std::find(children.begin(), children.end(), sibling) + 1, window);
            break;
        case EZOrder::kBelow:
            children.insert(std::find(children.begin(), children.end(), sibling), window);
            break;
        }
    }
    if ((record->style & Styles::kVisible) != 0)
        InvalidateInParent(*record);
    return true;
}

C2DRectangle GetWindowRectangle(WindowHandle window)
{
    const CRecord* record = Find(window);
    return record != nullptr ? record->rectangle : C2DRectangle();
}

C2DPoint GetScreenPosition(WindowHandle window)
{
    C2DPoint position;
    std::lock_guard lock(Table().mutex);
    // Origins are relative to the parent and are summed up to the top-level window, whose origin
    // is on the screen: a child at (10, 20) in a window at (100, 50) is at (110, 70). Owners add
    // nothing, and an unknown window gives (0, 0).
    for (CRecord* record = FindLocked(window); record != nullptr; record = record->IsChild() ? FindLocked(record->parent) : nullptr) {
        position.x += record->rectangle.origin.x;
        position.y += record->rectangle.origin.y;
    }
    return position;
}

C2DPoint ClientToScreen(WindowHandle window, const C2DPoint& point)
{
    const C2DPoint origin = GetScreenPosition(window);
    return C2DPoint(point.x + origin.x, point.y + origin.y);
}

C2DPoint ScreenToClient(WindowHandle window, const C2DPoint& point)
{
    const C2DPoint origin = GetScreenPosition(window);
    return C2DPoint(point.x - origin.x, point.y - origin.y);
}

bool MoveWindow(WindowHandle window, const C2DRectangle& rectangle)
{
    CRecord* record = FindOwn(window);
    if (record == nullptr)
        return false;
    const C2DRectangle wanted(rectangle.origin, C2DSize(std::max(0, rectangle.size.width), std::max(0, rectangle.size.height)));
    // A copy, since the record is overwritten below and the old values decide which messages are
    // sent.
    const C2DRectangle old = record->rectangle;
    if (wanted.origin == old.origin && wanted.size == old.size)
        return true;
    const bool visible = (record->style & Styles::kVisible) != 0;
    // Marks the area being left while the record still holds the old rectangle; the new area
    // follows after the messages.
    if (visible)
        InvalidateInParent(*record);
    {
        std::lock_guard lock(Table().mutex);
        record->rectangle = wanted;
        // Comes after the new rectangle is stored, so that the pending update region is cut to the
        // new client area and not the old one.
        if (record->update != nullptr)
            IntersectRectangle(record->update, ClientRectangle(*record));
        if (!record->IsChild() && !(wanted.size == old.size)) {
            cairo_surface_t* buffer = nullptr;
            if (wanted.size.width > 0 && wanted.size.height > 0) {
                buffer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, wanted.size.width, wanted.size.height);
                if (record->backBuffer != nullptr) {
                    // The old picture is kept at the top left until the window repaints. Growing
                    // from 200 to 300 wide keeps the 200 columns, and the 100 new ones start out
                    // transparent; shrinking cuts off the rest.
                    cairo_t* copy = cairo_create(buffer);
                    cairo_set_source_surface(copy, record->backBuffer, 0, 0);
                    cairo_paint(copy);
                    cairo_destroy(copy);
                }
            }
            if (record->backBuffer != nullptr)
                cairo_surface_destroy(record->backBuffer);
            record->backBuffer = buffer;
        }
    }
    // Both messages go out after the lock is released and the record is complete, the move before
    // the size, and each only when its part changed.
    if (!(wanted.origin == old.origin))
        SendMessage(window, Platform::Messages::kMove, 0, Platform::MakePositionLParam(wanted.origin.x, wanted.origin.y));
    if (!(wanted.size == old.size))
        SendMessage(window, Platform::Messages::kSize, 0, Platform::MakePositionLParam(wanted.size.width, wanted.size.height));
    // The handlers may have destroyed the window, so the earlier record pointer must not be used
    // any more.
    if (CRecord* moved = FindOwn(window); moved != nullptr && visible) {
        InvalidateInParent(*moved);
        InvalidateTree(window, ClientRectangle(*moved));
    }
    return true;
}

bool ShowWindow(WindowHandle window, bool show)
{
    CRecord* record = FindOwn(window);
    if (record == nullptr)
        return false;
    const bool was = (record->style & Styles::kVisible) != 0;
    // The result is the earlier visibility, not success: false also comes back for a window that
    // was hidden or is not this thread's.
    if (was == show)
        return was;
    // In both directions the parent is invalidated while the visible flag is set: before it is
    // cleared on hiding, after it is set on showing.
    if (was)
        InvalidateInParent(*record);
    record->style = show ? (record->style | Styles::kVisible) : (record->style & ~Styles::kVisible);
    if (show) {
        InvalidateInParent(*record);
        InvalidateTree(window, ClientRectangle(*record));
        if (!record->IsChild())
            PresentTopLevel(window);
    }
    return was;
}

ITopLevelPresenter* SetTopLevelPresenter(ITopLevelPresenter* presenter)
{
    // The presenter belongs to the calling thread; the previous one is returned so that it can be
    // put back.
    return std::exchange(OwnQueue()->presenter, presenter);
}

bool IsOnScreen(WindowHandle window)
{
    const WindowHandle topLevel = GetTopLevelWindow(window);
    if (FindOwn(topLevel) == nullptr || !IsWindowVisible(window))
        return false;
    ITopLevelPresenter* presenter = OwnQueue()->presenter;
    // Without a presenter, visibility alone decides; otherwise the presenter has the last word on
    // whether the top-level window is really shown.
    return presenter == nullptr || presenter->Present(topLevel);
}

bool IsWindowVisible(WindowHandle window)
{
    std::lock_guard lock(Table().mutex);
    const CRecord* record = FindLocked(window);
    if (record == nullptr)
        return false;
    // Every window up to the top-level one must have the flag, so a child of a hidden parent is
    // not visible even with its own flag set. Owners are not looked at.
    for (; record != nullptr; record = record->IsChild() ? FindLocked(record->parent) : nullptr)
        if ((record->style & Styles::kVisible) == 0)
            return false;
    return true;
}

bool EnableWindow(WindowHandle window, bool enable)
{
    CRecord* record = FindOwn(window);
    if (record == nullptr)
        return false;
    const bool was = (record->style & Styles::kDisabled) == 0;
    if (was != enable) {
        // The flag changes before the message, so the handler already sees the new state. The
        // record is not touched afterwards, as the handler may have destroyed the window.
        record->style = enable ? (record->style & ~Styles::kDisabled) : (record->style | Styles::kDisabled);
        SendMessage(window, Platform::Messages::kEnable, enable ? 1 : 0, 0);
    }
    return was;
}

bool IsWindowEnabled(WindowHandle window)
{
    const CRecord* record = Find(window);
    // Only the window's own flag counts: a child of a disabled window still reads as enabled.
    return record != nullptr && (record->style & Styles::kDisabled) == 0;
}

bool SetProperty(WindowHandle window, const char* name, void* value)
{
    CRecord* record = FindOwn(window);
    if (record == nullptr || name == nullptr)
        return false;
    // An existing value under the name is replaced. The table stores just the pointer, so what it
    // points to stays the caller's to manage.
    record->properties[name] = value;
    return true;
}

void* GetProperty(WindowHandle window, const char* name)
{
    const CRecord* record = FindOwn(window);
    if (record == nullptr || name == nullptr)
        return nullptr;
    const auto found = record->properties.find(name);
    // Null stands for a missing property as well as for one stored as null.
    return found != record->properties.end() ? found->second : nullptr;
}

void* RemoveProperty(WindowHandle window, const char* name)
{
    CRecord* record = FindOwn(window);
    if (record == nullptr || name == nullptr)
        return nullptr;
    const auto found = record->properties.find(name);
    if (found == record->properties.end())
        return nullptr;
    void* value = found->second;
    record->properties.erase(found);
    return value;
}

namespace {
// Used until SetScreenSize is called, and guarded by the table's mutex like the records.
C2DSize g_screenSize(1920, 1080);
}

C2DSize GetScreenSize()
{
    std::lock_guard lock(Table().mutex);
    return g_screenSize;
}

void SetScreenSize(const C2DSize& size)
{
    std::lock_guard lock(Table().mutex);
    g_screenSize = size;
}

std::size_t CountWindows()
{
    std::lock_guard lock(Table().mutex);
    // Counts the windows of all threads, children included; one being destroyed counts until its
    // record is erased.
    return Table().records.size();
}

} // namespace Corvel::GUI::Windows
