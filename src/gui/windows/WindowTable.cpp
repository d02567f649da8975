#include "gui/windows/WindowTable.h"

#include "platform/WakeupFd.h"
#include "platform/X11Input.h"

#include <cairo.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>

namespace Corvel::GUI::Windows {

namespace {

using Clock = std::chrono::steady_clock;

struct CTimer {
    std::uintptr_t id;
    unsigned period;
    Clock::time_point due;
};

struct CRecord {
    WindowHandle handle = nullptr;
    Platform::ThreadId thread = 0;
    WindowProcedure procedure = nullptr;
    unsigned style = 0;
    unsigned exStyle = 0;
    std::string className;
    unsigned classStyle = 0;
    std::string text;
    int alpha = 255;
    WindowHandle parent = nullptr; // child windows
    WindowHandle owner = nullptr;  // top-level windows
    std::vector<WindowHandle> children; // bottom of the Z order first
    C2DRectangle rectangle;
    std::map<std::string, void*> properties;
    cairo_region_t* update = nullptr; // guarded by the table lock
    std::vector<CTimer> timers;
    cairo_surface_t* backBuffer = nullptr;
    bool destroying = false;

    ~CRecord()
    {
        if (update != nullptr)
            cairo_region_destroy(update);
        if (backBuffer != nullptr)
            cairo_surface_destroy(backBuffer);
    }
    bool IsChild() const { return (style & Styles::kChild) != 0; }
};

struct CQueue;

struct CSendWait {
    bool done = false;
    bool delivered = false;
    MessageResult result = 0;
    std::shared_ptr<CQueue> sender;
};

struct CQueued {
    WindowHandle window;
    unsigned message;
    MessageParam wParam;
    MessageLParam lParam;
    std::shared_ptr<CSendWait> wait;
};

struct CQueue {
    std::mutex mutex;
    std::deque<CQueued> posted;
    std::deque<CQueued> sent;
    Platform::CWakeupFd wake;
    bool served = false; // guarded by mutex
    // Owning thread only.
    WindowHandle focus = nullptr;
    WindowHandle capture = nullptr;
    WindowHandle active = nullptr;
    WindowHandle mouseLeave = nullptr;
    // Hover tracking: the window, when its message is due, and where the pointer rests (screen).
    WindowHandle hover = nullptr;
    unsigned hoverTime = 0;
    Clock::time_point hoverDue;
    C2DPoint hoverAnchor;
    unsigned mouseKeys = 0; // flags of the last mouse message
    WindowHandle mouseTopLevel = nullptr; // the top-level window of the last mouse message
    Platform::NativeCursor cursor = nullptr;
    WindowHandle cursorTopLevel = nullptr; // where the cursor was last shown
    std::function<void(WindowHandle, Platform::NativeCursor)> cursorHandler;
    int sourceFd = -1;
    std::function<int()> sourcePump;
    std::function<bool()> sourcePending;
};

struct CTable {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, std::unique_ptr<CRecord>> records;
    std::map<std::string, CWindowClass> classes;
    std::unordered_map<Platform::ThreadId, std::shared_ptr<CQueue>> queues;
    std::uintptr_t nextId = 0x1000;
    C2DPoint cursor;
};

CTable& Table()
{
    // Freed when the module unloads (a plug-in's module may be loaded many times). A static
    // destructor that runs later (a class registry unregistering) gets an empty table in static
    // storage, never destroyed.
    struct CHolder {
        CTable* table = new CTable;
        ~CHolder() { delete std::exchange(table, nullptr); }
    };
    static CHolder holder;
    if (holder.table == nullptr) {
        alignas(CTable) static unsigned char late[sizeof(CTable)];
        holder.table = new (late) CTable;
    }
    return *holder.table;
}

std::uintptr_t Key(WindowHandle window) { return reinterpret_cast<std::uintptr_t>(window); }

CRecord* FindLocked(WindowHandle window)
{
    auto& table = Table();
    const auto found = table.records.find(Key(window));
    return found != table.records.end() ? found->second.get() : nullptr;
}

CRecord* Find(WindowHandle window)
{
    if (window == nullptr)
        return nullptr;
    std::lock_guard lock(Table().mutex);
    return FindLocked(window);
}

// The record of a window of the calling thread.
CRecord* FindOwn(WindowHandle window)
{
    CRecord* record = Find(window);
    return record != nullptr && record->thread == Platform::GetCurrentThreadId() ? record : nullptr;
}

std::shared_ptr<CQueue> QueueOf(Platform::ThreadId thread, bool create)
{
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    auto& queue = table.queues[thread];
    if (!queue && create)
        queue = std::make_shared<CQueue>();
    return queue;
}

std::shared_ptr<CQueue> OwnQueue() { return QueueOf(Platform::GetCurrentThreadId(), true); }

MessageResult Dispatch(WindowHandle window, unsigned message, MessageParam wParam, MessageLParam lParam)
{
    CRecord* record = FindOwn(window);
    if (record == nullptr)
        return 0;
    return CallWindowProcedure(record->procedure, window, message, wParam, lParam);
}

void Complete(CSendWait& wait, MessageResult result, bool delivered)
{
    // Taken before the answer is published: from then on the waiting sender may drop the wait.
    const std::shared_ptr<CQueue> sender = wait.sender;
    {
        std::lock_guard lock(sender->mutex);
        wait.result = result;
        wait.delivered = delivered;
        wait.done = true;
    }
    sender->wake.Signal();
}

int ProcessSent(CQueue& queue)
{
    int count = 0;
    for (;;) {
        CQueued item;
        {
            std::lock_guard lock(queue.mutex);
            if (queue.sent.empty())
                return count;
            item = std::move(queue.sent.front());
            queue.sent.pop_front();
        }
        const bool alive = FindOwn(item.window) != nullptr;
        const MessageResult result = alive ? Dispatch(item.window, item.message, item.wParam, item.lParam) : 0;
        Complete(*item.wait, result, alive);
        ++count;
    }
}

C2DRectangle ClientRectangle(const CRecord& record) { return C2DRectangle(0, 0, record.rectangle.size.width, record.rectangle.size.height); }

cairo_rectangle_int_t ToCairo(const C2DRectangle& r) { return cairo_rectangle_int_t{r.origin.x, r.origin.y, r.size.width, r.size.height}; }

// Adds a rectangle (client coordinates) to the window's update region and to its visible
// descendants under it. Table lock held.
void InvalidateTreeLocked(CRecord& record, const C2DRectangle& area)
{
    const C2DRectangle part = C2DRectangle::Intersection(area, ClientRectangle(record));
    if (part.size.width <= 0 || part.size.height <= 0)
        return;
    if (record.update == nullptr)
        record.update = cairo_region_create();
    const cairo_rectangle_int_t rectangle = ToCairo(part);
    cairo_region_union_rectangle(record.update, &rectangle);
    for (WindowHandle child : record.children) {
        CRecord* childRecord = FindLocked(child);
        if (childRecord == nullptr || (childRecord->style & Styles::kVisible) == 0)
            continue;
        const C2DPoint origin = childRecord->rectangle.origin;
        InvalidateTreeLocked(*childRecord, C2DRectangle(part.origin.x - origin.x, part.origin.y - origin.y,
                                                        part.size.width, part.size.height));
    }
}

void SignalOwner(Platform::ThreadId thread)
{
    if (auto queue = QueueOf(thread, false))
        queue->wake.Signal();
}

void InvalidateTree(WindowHandle window, const C2DRectangle& area)
{
    Platform::ThreadId thread = 0;
    {
        std::lock_guard lock(Table().mutex);
        CRecord* record = FindLocked(window);
        if (record == nullptr)
            return;
        InvalidateTreeLocked(*record, area);
        thread = record->thread;
    }
    SignalOwner(thread);
}

// The area a child covers, repainted in its parent (and what lies there).
void InvalidateInParent(const CRecord& record)
{
    if (record.IsChild())
        InvalidateTree(record.parent, record.rectangle);
}

bool HasPendingUpdateLocked(const CRecord& record)
{
    if ((record.style & Styles::kVisible) == 0)
        return false;
    if (record.update != nullptr && !cairo_region_is_empty(record.update))
        return true;
    for (WindowHandle child : record.children)
        if (const CRecord* childRecord = FindLocked(child); childRecord != nullptr && HasPendingUpdateLocked(*childRecord))
            return true;
    return false;
}

void ForgetInQueue(CQueue& queue, WindowHandle window)
{
    if (queue.focus == window)
        queue.focus = nullptr;
    if (queue.capture == window)
        queue.capture = nullptr;
    if (queue.active == window)
        queue.active = nullptr;
    if (queue.mouseLeave == window)
        queue.mouseLeave = nullptr;
    if (queue.hover == window)
        queue.hover = nullptr;
    if (queue.mouseTopLevel == window)
        queue.mouseTopLevel = nullptr;
    if (queue.cursorTopLevel == window)
        queue.cursorTopLevel = nullptr;
}

void SendDestroy(WindowHandle window)
{
    SendMessage(window, Messages::kDestroy, 0, 0);
    for (WindowHandle child : GetChildren(window))
        SendDestroy(child);
}

void SendNcDestroyAndErase(WindowHandle window, CQueue& queue)
{
    for (WindowHandle child : GetChildren(window))
        SendNcDestroyAndErase(child, queue);
    SendMessage(window, Messages::kNcDestroy, 0, 0);
    ForgetInQueue(queue, window);
    std::unique_ptr<CRecord> erased;
    {
        std::lock_guard lock(Table().mutex);
        auto& records = Table().records;
        const auto found = records.find(Key(window));
        if (found == records.end())
            return;
        erased = std::move(found->second);
        records.erase(found);
        if (CRecord* parent = erased->IsChild() ? FindLocked(erased->parent) : nullptr)
            std::erase(parent->children, window);
    }
}

// The deepest visible, enabled window at a screen point below window (window included).
WindowHandle FindWindowAt(WindowHandle window, const C2DPoint& screen)
{
    CRecord* record = FindOwn(window);
    if (record == nullptr || (record->style & (Styles::kVisible | Styles::kDisabled)) != Styles::kVisible)
        return nullptr;
    const C2DPoint local = ScreenToClient(window, screen);
    if (local.x < 0 || local.y < 0 || local.x >= record->rectangle.size.width || local.y >= record->rectangle.size.height)
        return nullptr;
    const std::vector<WindowHandle> children = record->children;
    for (auto child = children.rbegin(); child != children.rend(); ++child)
        if (WindowHandle found = FindWindowAt(*child, screen))
            return found;
    if (SendMessage(window, Messages::kNcHitTest, 0, Platform::MakePositionLParam(screen.x, screen.y)) == kHitTransparent)
        return nullptr;
    return window;
}

C2DPoint OffsetInTopLevel(WindowHandle window)
{
    C2DPoint offset;
    std::lock_guard lock(Table().mutex);
    for (CRecord* record = FindLocked(window); record != nullptr && record->IsChild(); record = FindLocked(record->parent)) {
        offset.x += record->rectangle.origin.x;
        offset.y += record->rectangle.origin.y;
    }
    return offset;
}

void SubtractRectangle(cairo_region_t* region, const C2DRectangle& r)
{
    const cairo_rectangle_int_t rectangle = ToCairo(r);
    cairo_region_subtract_rectangle(region, &rectangle);
}

void IntersectRectangle(cairo_region_t* region, const C2DRectangle& r)
{
    const cairo_rectangle_int_t rectangle = ToCairo(r);
    cairo_region_intersect_rectangle(region, &rectangle);
}

} // namespace

bool RegisterWindowClass(const CWindowClass& windowClass)
{
    if (windowClass.name.empty() || windowClass.procedure == nullptr)
        return false;
    std::lock_guard lock(Table().mutex);
    return Table().classes.emplace(windowClass.name, windowClass).second;
}

bool UnregisterWindowClass(const char* name, const void* instance)
{
    if (name == nullptr)
        return false;
    std::lock_guard lock(Table().mutex);
    auto& classes = Table().classes;
    const auto found = classes.find(name);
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
        handle = reinterpret_cast<WindowHandle>(table.nextId++);
        record->handle = handle;
        record->thread = thread;
        record->procedure = windowClass->second.procedure;
        record->style = style;
        record->exStyle = exStyle;
        record->className = className;
        record->classStyle = windowClass->second.style;
        record->rectangle = C2DRectangle(rectangle.origin, C2DSize(std::max(0, rectangle.size.width), std::max(0, rectangle.size.height)));
        if (record->IsChild()) {
            record->parent = parent;
            FindLocked(parent)->children.push_back(handle);
        } else {
            record->owner = parent;
            if (record->rectangle.size.width > 0 && record->rectangle.size.height > 0)
                record->backBuffer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, record->rectangle.size.width,
                                                                record->rectangle.size.height);
        }
        table.records.emplace(Key(handle), std::move(record));
    }
    CCreateParams params;
    params.x = rectangle.origin.x;
    params.y = rectangle.origin.y;
    params.width = rectangle.size.width;
    params.height = rectangle.size.height;
    params.style = style;
    params.parent = parent;
    params.createParam = createParam;
    if (SendMessage(handle, Platform::Messages::kCreate, 0, reinterpret_cast<MessageLParam>(&params)) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    if (IsWindow(handle))
        InvalidateTree(handle, C2DRectangle(0, 0, rectangle.size.width, rectangle.size.height));
    return IsWindow(handle) ? handle : nullptr;
}

bool DestroyWindow(WindowHandle window)
{
    CRecord* record = FindOwn(window);
    if (record == nullptr || record->destroying)
        return false;
    record->destroying = true;
    // Windows it owns go first, as they would with any window system.
    std::vector<WindowHandle> owned;
    {
        std::lock_guard lock(Table().mutex);
        for (auto& [key, other] : Table().records)
            if (!other->IsChild() && other->owner == window)
                owned.push_back(other->handle);
    }
    for (WindowHandle ownedWindow : owned)
        DestroyWindow(ownedWindow);
    if ((record->style & Styles::kVisible) != 0)
        InvalidateInParent(*record);
    SendDestroy(window);
    SendNcDestroyAndErase(window, *OwnQueue());
    return true;
}

bool IsWindow(WindowHandle window) { return Find(window) != nullptr; }

Platform::ThreadId GetWindowThreadId(WindowHandle window)
{
    const CRecord* record = Find(window);
    return record != nullptr ? record->thread : 0;
}

WindowProcedure SetWindowProcedure(WindowHandle window, WindowProcedure procedure)
{
    CRecord* record = FindOwn(window);
    if (record == nullptr)
        return nullptr;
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
    return (procedure != nullptr ? procedure : &DefaultWindowProcedure)(window, message, wParam, lParam);
}

MessageResult DefaultWindowProcedure(WindowHandle window, unsigned message, MessageParam wParam, MessageLParam lParam)
{
    switch (message) {
    case Messages::kSetCursor: {
        // The parent may set a cursor for all its children; the arrow is every class's own.
        const CRecord* record = FindOwn(window);
        if (record != nullptr && record->IsChild() && SendMessage(record->parent, Messages::kSetCursor, wParam, lParam) != 0)
            return 1;
        if ((lParam & 0xFFFF) == kHitClient)
            SetCurrentCursor(Platform::GetSystemCursor(Platform::kCursorArrow));
        return 0;
    }
    case Messages::kSysCommand:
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

MessageResult SendMessage(WindowHandle window, unsigned message, MessageParam wParam, MessageLParam lParam)
{
    MessageResult result = 0;
    return SendMessageChecked(window, message, wParam, lParam, &result) ? result : 0;
}

bool SendMessageChecked(WindowHandle window, unsigned message, MessageParam wParam, MessageLParam lParam,
                        MessageResult* result)
{
    const Platform::ThreadId thread = GetWindowThreadId(window);
    if (thread == 0)
        return false;
    if (thread == Platform::GetCurrentThreadId()) {
        const MessageResult answer = Dispatch(window, message, wParam, lParam);
        if (result != nullptr)
            *result = answer;
        return true;
    }
    const std::shared_ptr<CQueue> target = QueueOf(thread, false);
    if (!target)
        return false;
    // A thread with windows answers sends while it waits; any other thread waits on a queue of
    // its own for this one call, so that passing threads leave nothing behind.
    std::shared_ptr<CQueue> own = QueueOf(Platform::GetCurrentThreadId(), false);
    if (!own)
        own = std::make_shared<CQueue>();
    auto wait = std::make_shared<CSendWait>();
    wait->sender = own;
    {
        std::lock_guard lock(target->mutex);
        if (!target->served)
            return false;
        target->sent.push_back(CQueued{window, message, wParam, lParam, wait});
    }
    target->wake.Signal();
    for (;;) {
        {
            std::lock_guard lock(own->mutex);
            if (wait->done)
                break;
        }
        ProcessSent(*own);
        own->wake.Wait(-1);
        own->wake.Drain();
    }
    {
        // What arrived meanwhile still needs the loop's attention.
        std::lock_guard lock(own->mutex);
        if (!own->posted.empty() || !own->sent.empty())
            own->wake.Signal();
    }
    if (result != nullptr)
        *result = wait->result;
    return wait->delivered;
}

bool PostMessage(WindowHandle window, unsigned message, MessageParam wParam, MessageLParam lParam)
{
    const Platform::ThreadId thread = GetWindowThreadId(window);
    if (thread == 0)
        return false;
    const std::shared_ptr<CQueue> queue = QueueOf(thread, true);
    {
        std::lock_guard lock(queue->mutex);
        queue->posted.push_back(CQueued{window, message, wParam, lParam, nullptr});
    }
    queue->wake.Signal();
    return true;
}

int GetQueueWakeupFd() { return OwnQueue()->wake.GetFd(); }

void SetQueueServed(bool served)
{
    const std::shared_ptr<CQueue> queue = OwnQueue();
    std::deque<CQueued> refused;
    {
        std::lock_guard lock(queue->mutex);
        queue->served = served;
        if (!served)
            refused.swap(queue->sent);
    }
    for (CQueued& item : refused)
        Complete(*item.wait, 0, false);
}

bool IsThreadQueueServed(Platform::ThreadId thread)
{
    const std::shared_ptr<CQueue> queue = QueueOf(thread, false);
    if (!queue)
        return false;
    std::lock_guard lock(queue->mutex);
    return queue->served;
}

int ProcessMessages()
{
    const Platform::ThreadId thread = Platform::GetCurrentThreadId();
    const std::shared_ptr<CQueue> queue = OwnQueue();
    queue->wake.Drain();
    int count = ProcessSent(*queue);
    std::deque<CQueued> posted;
    {
        std::lock_guard lock(queue->mutex);
        posted.swap(queue->posted);
    }
    for (CQueued& item : posted) {
        Dispatch(item.window, item.message, item.wParam, item.lParam);
        ++count;
        count += ProcessSent(*queue);
    }
    // Timers that are due, then the paint of every top-level window with pending updates.
    std::vector<std::pair<WindowHandle, std::uintptr_t>> due;
    std::vector<WindowHandle> topLevels;
    const Clock::time_point now = Clock::now();
    {
        std::lock_guard lock(Table().mutex);
        for (auto& [key, record] : Table().records) {
            if (record->thread != thread)
                continue;
            for (CTimer& timer : record->timers)
                if (timer.due <= now) {
                    due.emplace_back(record->handle, timer.id);
                    timer.due = now + std::chrono::milliseconds(timer.period);
                }
            if (!record->IsChild() && HasPendingUpdateLocked(*record))
                topLevels.push_back(record->handle);
        }
    }
    for (const auto& [window, id] : due) {
        if (CRecord* record = FindOwn(window);
            record != nullptr && std::any_of(record->timers.begin(), record->timers.end(), [timerId = id](const CTimer& t) { return t.id == timerId; })) {
            Dispatch(window, Messages::kTimer, id, 0);
            ++count;
        }
    }
    if (queue->hover != nullptr && queue->hoverDue <= Clock::now()) {
        // Once per request: the window asks again (on its next mouse move) for another one.
        const WindowHandle window = std::exchange(queue->hover, nullptr);
        const C2DPoint local = ScreenToClient(window, GetCursorPosition());
        SendMessage(window, Platform::Messages::kMouseHover, queue->mouseKeys, Platform::MakePositionLParam(local.x, local.y));
        ++count;
    }
    for (WindowHandle window : topLevels)
        UpdateWindow(window);
    {
        std::lock_guard lock(queue->mutex);
        if (!queue->posted.empty() || !queue->sent.empty())
            queue->wake.Signal();
    }
    return count;
}

bool WaitForMessages(int timeoutMs)
{
    const std::shared_ptr<CQueue> queue = OwnQueue();
    {
        std::lock_guard lock(queue->mutex);
        if (!queue->posted.empty() || !queue->sent.empty())
            return true;
    }
    if (!queue->sourcePump)
        return queue->wake.Wait(timeoutMs);
    if (queue->sourcePending && queue->sourcePending())
        return true;
    pollfd ready[2] = {{queue->wake.GetFd(), POLLIN, 0}, {queue->sourceFd, POLLIN, 0}};
    return poll(ready, 2, timeoutMs) > 0;
}

int GetNextTimerDelay()
{
    const Platform::ThreadId thread = Platform::GetCurrentThreadId();
    const Clock::time_point now = Clock::now();
    long long best = -1;
    if (const std::shared_ptr<CQueue> queue = OwnQueue(); queue->hover != nullptr)
        best = std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(queue->hoverDue - now).count());
    std::lock_guard lock(Table().mutex);
    for (auto& [key, record] : Table().records) {
        if (record->thread != thread)
            continue;
        for (const CTimer& timer : record->timers) {
            const long long delay =
                std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(timer.due - now).count());
            if (best < 0 || delay < best)
                best = delay;
        }
    }
    return static_cast<int>(best);
}

namespace {
// One round of the calling thread's loop: its event source when it has one (which runs the
// queue itself), else the queue.
int PumpOnce(CQueue& queue)
{
    if (queue.sourcePump) {
        const std::function<int()> pump = queue.sourcePump; // the pump may replace the source
        return pump();
    }
    return ProcessMessages();
}
} // namespace

bool RunMessagesUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::shared_ptr<CQueue> queue = OwnQueue();
    bool wasServed = false;
    {
        std::lock_guard lock(queue->mutex);
        wasServed = std::exchange(queue->served, true);
    }
    // Work that is already there runs first, without a wait.
    if (!done())
        PumpOnce(*queue);
    while (!done()) {
        int wait = GetNextTimerDelay();
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0)
                break;
            wait = wait < 0 ? static_cast<int>(left) : std::min(wait, static_cast<int>(left));
        }
        WaitForMessages(wait);
        PumpOnce(*queue);
    }
    if (!wasServed)
        SetQueueServed(false);
    return done();
}

bool PumpMessagesWhile(const bool& running, WindowHandle window)
{
    const bool watchWindow = window != nullptr;
    RunMessagesUntil([&] { return !running || (watchWindow && !IsWindow(window)); }, -1);
    return !watchWindow || IsWindow(window);
}

void SetThreadEventSource(int fd, std::function<int()> pump, std::function<bool()> hasPending)
{
    const std::shared_ptr<CQueue> queue = OwnQueue();
    queue->sourceFd = pump ? fd : -1;
    queue->sourcePending = pump ? std::move(hasPending) : nullptr;
    queue->sourcePump = std::move(pump);
}

WindowHandle GetParent(WindowHandle window)
{
    const CRecord* record = Find(window);
    if (record == nullptr)
        return nullptr;
    return record->IsChild() ? record->parent : record->owner;
}

bool SetParent(WindowHandle window, WindowHandle parent)
{
    CRecord* record = FindOwn(window);
    if (record == nullptr || !record->IsChild() || FindOwn(parent) == nullptr || parent == window)
        return false;
    const bool visible = (record->style & Styles::kVisible) != 0;
    if (visible)
        InvalidateInParent(*record);
    {
        std::lock_guard lock(Table().mutex);
        for (CRecord* up = FindLocked(parent); up != nullptr; up = up->IsChild() ? FindLocked(up->parent) : nullptr)
            if (up == record)
                return false; // a window cannot go inside itself
        std::erase(FindLocked(record->parent)->children, window);
        record->parent = parent;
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
    return record != nullptr ? record->alpha : 255;
}

C2DRectangle AdjustWindowRectangle(const C2DRectangle& client, unsigned, unsigned) { return client; }

bool SetZOrder(WindowHandle window, EZOrder where, WindowHandle sibling)
{
    CRecord* record = FindOwn(window);
    if (record == nullptr || !record->IsChild())
        return false;
    {
        std::lock_guard lock(Table().mutex);
        std::vector<WindowHandle>& children = FindLocked(record->parent)->children;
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
    const C2DRectangle old = record->rectangle;
    if (wanted.origin == old.origin && wanted.size == old.size)
        return true;
    const bool visible = (record->style & Styles::kVisible) != 0;
    if (visible)
        InvalidateInParent(*record);
    {
        std::lock_guard lock(Table().mutex);
        record->rectangle = wanted;
        if (record->update != nullptr)
            IntersectRectangle(record->update, ClientRectangle(*record));
        if (!record->IsChild() && !(wanted.size == old.size)) {
            cairo_surface_t* buffer = nullptr;
            if (wanted.size.width > 0 && wanted.size.height > 0) {
                buffer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, wanted.size.width, wanted.size.height);
                if (record->backBuffer != nullptr) {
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
    if (!(wanted.origin == old.origin))
        SendMessage(window, Platform::Messages::kMove, 0, Platform::MakePositionLParam(wanted.origin.x, wanted.origin.y));
    if (!(wanted.size == old.size))
        SendMessage(window, Platform::Messages::kSize, 0, Platform::MakePositionLParam(wanted.size.width, wanted.size.height));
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
    if (was == show)
        return was;
    if (was)
        InvalidateInParent(*record);
    record->style = show ? (record->style | Styles::kVisible) : (record->style & ~Styles::kVisible);
    if (show) {
        InvalidateInParent(*record);
        InvalidateTree(window, ClientRectangle(*record));
    }
    return was;
}

bool IsWindowVisible(WindowHandle window)
{
    std::lock_guard lock(Table().mutex);
    const CRecord* record = FindLocked(window);
    if (record == nullptr)
        return false;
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
        record->style = enable ? (record->style & ~Styles::kDisabled) : (record->style | Styles::kDisabled);
        SendMessage(window, Platform::Messages::kEnable, enable ? 1 : 0, 0);
    }
    return was;
}

bool IsWindowEnabled(WindowHandle window)
{
    const CRecord* record = Find(window);
    return record != nullptr && (record->style & Styles::kDisabled) == 0;
}

bool SetProperty(WindowHandle window, const char* name, void* value)
{
    CRecord* record = FindOwn(window);
    if (record == nullptr || name == nullptr)
        return false;
    record->properties[name] = value;
    return true;
}

void* GetProperty(WindowHandle window, const char* name)
{
    const CRecord* record = FindOwn(window);
    if (record == nullptr || name == nullptr)
        return nullptr;
    const auto found = record->properties.find(name);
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

void InvalidateRectangle(WindowHandle window, const C2DRectangle* rectangle)
{
    Platform::ThreadId thread = 0;
    {
        std::lock_guard lock(Table().mutex);
        CRecord* record = FindLocked(window);
        if (record == nullptr)
            return;
        C2DRectangle area = ClientRectangle(*record);
        if (rectangle != nullptr && rectangle->size.width > 0 && rectangle->size.height > 0)
            area = C2DRectangle::Intersection(*rectangle, area);
        if (area.size.width <= 0 || area.size.height <= 0)
            return;
        if (record->update == nullptr)
            record->update = cairo_region_create();
        const cairo_rectangle_int_t part = ToCairo(area);
        cairo_region_union_rectangle(record->update, &part);
        thread = record->thread;
    }
    SignalOwner(thread);
}

cairo_region_t* GetUpdateRegion(WindowHandle window)
{
    std::lock_guard lock(Table().mutex);
    const CRecord* record = FindLocked(window);
    return record != nullptr && record->update != nullptr ? cairo_region_copy(record->update) : nullptr;
}

void ValidateWindow(WindowHandle window)
{
    std::lock_guard lock(Table().mutex);
    if (CRecord* record = FindLocked(window); record != nullptr && record->update != nullptr) {
        cairo_region_destroy(record->update);
        record->update = nullptr;
    }
}

void UpdateWindow(WindowHandle window)
{
    bool paint = false;
    {
        std::lock_guard lock(Table().mutex);
        const CRecord* record = FindLocked(window);
        if (record == nullptr || record->thread != Platform::GetCurrentThreadId() || (record->style & Styles::kVisible) == 0)
            return;
        paint = record->update != nullptr && !cairo_region_is_empty(record->update);
    }
    if (paint)
        SendMessage(window, Messages::kPaint, 0, 0);
    for (WindowHandle child : GetChildren(window))
        UpdateWindow(child);
}

namespace {
// The paint context of BeginPaint, made under the table lock (no message is sent meanwhile).
bool PreparePaint(WindowHandle window, CPaintContext& paint)
{
    paint = CPaintContext();
    const C2DPoint offset = OffsetInTopLevel(window);
    std::lock_guard lock(Table().mutex);
    CRecord* record = FindLocked(window);
    if (record == nullptr)
        return false;
    cairo_region_t* region = std::exchange(record->update, nullptr);
    if (region == nullptr)
        return false;
    IntersectRectangle(region, ClientRectangle(*record));
    // What lies over the window: its visible children, and at every level up the visible siblings
    // above; what lies outside: the client areas of the parents.
    for (WindowHandle child : record->children)
        if (const CRecord* c = FindLocked(child); c != nullptr && (c->style & Styles::kVisible) != 0)
            SubtractRectangle(region, c->rectangle);
    C2DPoint levelOffset; // the window's client origin in the coordinates of the level's parent
    bool visible = (record->style & Styles::kVisible) != 0;
    CRecord* backBufferOwner = record;
    for (CRecord* level = record; level->IsChild();) {
        CRecord* parent = FindLocked(level->parent);
        levelOffset.x += level->rectangle.origin.x;
        levelOffset.y += level->rectangle.origin.y;
        const auto self = std::find(parent->children.begin(), parent->children.end(), level->handle);
        for (auto above = self + 1; above < parent->children.end(); ++above)
            if (const CRecord* s = FindLocked(*above); s != nullptr && (s->style & Styles::kVisible) != 0)
                SubtractRectangle(region, C2DRectangle(s->rectangle.origin.x - levelOffset.x, s->rectangle.origin.y - levelOffset.y,
                                                       s->rectangle.size.width, s->rectangle.size.height));
        IntersectRectangle(region, C2DRectangle(-levelOffset.x, -levelOffset.y, parent->rectangle.size.width,
                                                parent->rectangle.size.height));
        visible = visible && (parent->style & Styles::kVisible) != 0;
        level = parent;
        backBufferOwner = parent;
    }
    if (!visible || backBufferOwner->backBuffer == nullptr || cairo_region_is_empty(region)) {
        cairo_region_destroy(region);
        return false;
    }
    cairo_t* context = cairo_create(backBufferOwner->backBuffer);
    cairo_translate(context, offset.x, offset.y);
    for (int i = 0; i < cairo_region_num_rectangles(region); ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(region, i, &r);
        cairo_rectangle(context, r.x, r.y, r.width, r.height);
    }
    cairo_clip(context);
    cairo_rectangle_int_t extents;
    cairo_region_get_extents(region, &extents);
    paint.context = context;
    paint.region = region;
    paint.bounds = C2DRectangle(extents.x, extents.y, extents.width, extents.height);
    return true;
}
} // namespace

bool BeginPaint(WindowHandle window, CPaintContext& paint)
{
    if (!PreparePaint(window, paint))
        return false;
    // The handler may draw into the context; it gets it back as it gave it.
    cairo_save(paint.context);
    SendMessage(window, Messages::kEraseBackground, reinterpret_cast<MessageParam>(paint.context), 0);
    cairo_restore(paint.context);
    return true;
}

bool DrawParentBackground(WindowHandle window, cairo_t* context)
{
    const CRecord* record = FindOwn(window);
    if (record == nullptr || !record->IsChild() || context == nullptr)
        return false;
    const WindowHandle parent = record->parent;
    const C2DRectangle area = record->rectangle;
    cairo_save(context);
    cairo_rectangle(context, 0, 0, area.size.width, area.size.height);
    cairo_clip(context);
    cairo_translate(context, -area.origin.x, -area.origin.y);
    cairo_save(context);
    const MessageResult erased = SendMessage(parent, Messages::kEraseBackground, reinterpret_cast<MessageParam>(context), 0);
    cairo_restore(context);
    // A parent that erased has drawn what it wanted there; printing again would lay it twice.
    if (erased == 0)
        SendMessage(parent, Messages::kPrintClient, reinterpret_cast<MessageParam>(context), kPrintClientArea);
    cairo_restore(context);
    return true;
}

void EndPaint(WindowHandle, CPaintContext& paint)
{
    if (paint.context != nullptr) {
        cairo_surface_flush(cairo_get_target(paint.context));
        cairo_destroy(paint.context);
    }
    if (paint.region != nullptr)
        cairo_region_destroy(paint.region);
    paint = CPaintContext();
}

cairo_surface_t* GetBackBuffer(WindowHandle window)
{
    const WindowHandle top = GetTopLevelWindow(window);
    const CRecord* record = Find(top);
    return record != nullptr ? record->backBuffer : nullptr;
}

bool WriteSnapshot(WindowHandle window, const char* path)
{
    cairo_surface_t* buffer = GetBackBuffer(window);
    const CRecord* record = Find(window);
    if (buffer == nullptr || record == nullptr || path == nullptr || record->rectangle.size.width <= 0 ||
        record->rectangle.size.height <= 0)
        return false;
    const C2DPoint offset = OffsetInTopLevel(window);
    cairo_surface_t* image =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, record->rectangle.size.width, record->rectangle.size.height);
    cairo_t* context = cairo_create(image);
    cairo_set_source_surface(context, buffer, -offset.x, -offset.y);
    cairo_set_operator(context, CAIRO_OPERATOR_SOURCE);
    cairo_paint(context);
    cairo_destroy(context);
    const bool written = cairo_surface_write_to_png(image, path) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(image);
    return written;
}

bool SetTimer(WindowHandle window, std::uintptr_t id, unsigned periodMs)
{
    CRecord* record = FindOwn(window);
    if (record == nullptr)
        return false;
    const Clock::time_point due = Clock::now() + std::chrono::milliseconds(periodMs);
    {
        std::lock_guard lock(Table().mutex);
        auto found = std::find_if(record->timers.begin(), record->timers.end(), [id](const CTimer& t) { return t.id == id; });
        if (found != record->timers.end())
            *found = CTimer{id, periodMs, due};
        else
            record->timers.push_back(CTimer{id, periodMs, due});
    }
    OwnQueue()->wake.Signal(); // a loop waiting for the next timer must look again
    return true;
}

bool KillTimer(WindowHandle window, std::uintptr_t id)
{
    CRecord* record = FindOwn(window);
    if (record == nullptr)
        return false;
    std::lock_guard lock(Table().mutex);
    return std::erase_if(record->timers, [id](const CTimer& t) { return t.id == id; }) != 0;
}

WindowHandle SetFocus(WindowHandle window)
{
    const std::shared_ptr<CQueue> queue = OwnQueue();
    if (window != nullptr && FindOwn(window) == nullptr)
        return nullptr;
    const WindowHandle old = queue->focus;
    if (old == window)
        return old;
    queue->focus = window;
    if (old != nullptr)
        SendMessage(old, Messages::kKillFocus, reinterpret_cast<MessageParam>(window), 0);
    if (window != nullptr && queue->focus == window)
        SendMessage(window, Messages::kSetFocus, reinterpret_cast<MessageParam>(old), 0);
    return old;
}

WindowHandle GetFocus() { return OwnQueue()->focus; }

WindowHandle SetCapture(WindowHandle window)
{
    const std::shared_ptr<CQueue> queue = OwnQueue();
    if (FindOwn(window) == nullptr)
        return nullptr;
    const WindowHandle old = std::exchange(queue->capture, window);
    if (old != nullptr && old != window)
        SendMessage(old, Messages::kCaptureChanged, 0, reinterpret_cast<MessageLParam>(window));
    return old;
}

bool ReleaseCapture()
{
    const std::shared_ptr<CQueue> queue = OwnQueue();
    const WindowHandle old = std::exchange(queue->capture, nullptr);
    if (old != nullptr)
        SendMessage(old, Messages::kCaptureChanged, 0, 0);
    return true;
}

WindowHandle GetCapture() { return OwnQueue()->capture; }

void SetActiveWindow(WindowHandle window) { OwnQueue()->active = GetTopLevelWindow(window); }

WindowHandle GetActiveWindow() { return OwnQueue()->active; }

namespace {
unsigned g_hoverTime = 400; // guarded by the table lock

bool IsMouseInputMessage(unsigned message)
{
    return message >= Platform::Messages::kMouseMove && message <= Platform::Messages::kXButtonDblClk &&
           message != Platform::Messages::kMouseWheel;
}

// The pointer is now over `under` (null: none of the thread's windows) at a screen point.
void FollowPointer(CQueue& queue, WindowHandle under, const C2DPoint& screen)
{
    if (queue.hover != nullptr &&
        (queue.hover != under || std::abs(screen.x - queue.hoverAnchor.x) > kHoverDistance ||
         std::abs(screen.y - queue.hoverAnchor.y) > kHoverDistance)) {
        if (queue.hover != under) {
            queue.hover = nullptr;
        } else {
            queue.hoverAnchor = screen;
            queue.hoverDue = Clock::now() + std::chrono::milliseconds(queue.hoverTime);
        }
    }
    if (queue.mouseLeave != nullptr && queue.mouseLeave != under)
        SendMessage(std::exchange(queue.mouseLeave, nullptr), Platform::Messages::kMouseLeave, 0, 0);
}
} // namespace

bool TrackMouseEvent(WindowHandle window, unsigned flags, unsigned hoverTimeMs)
{
    if (FindOwn(window) == nullptr)
        return false;
    const std::shared_ptr<CQueue> queue = OwnQueue();
    if ((flags & TrackFlags::kCancel) != 0) {
        if ((flags & TrackFlags::kHover) != 0 && queue->hover == window)
            queue->hover = nullptr;
        if ((flags & TrackFlags::kLeave) != 0 && queue->mouseLeave == window)
            queue->mouseLeave = nullptr;
        return true;
    }
    if ((flags & TrackFlags::kLeave) != 0)
        queue->mouseLeave = window;
    if ((flags & TrackFlags::kHover) != 0 && queue->hover != window) {
        queue->hover = window;
        queue->hoverTime = hoverTimeMs == kHoverDefault ? GetHoverTime() : hoverTimeMs;
        queue->hoverAnchor = GetCursorPosition();
        queue->hoverDue = Clock::now() + std::chrono::milliseconds(queue->hoverTime);
        queue->wake.Signal(); // a loop waiting for its next timer must look again
    }
    return true;
}

void TrackMouseLeave(WindowHandle window) { TrackMouseEvent(window, TrackFlags::kLeave); }

unsigned GetHoverTime()
{
    std::lock_guard lock(Table().mutex);
    return g_hoverTime;
}

void SetHoverTime(unsigned milliseconds)
{
    std::lock_guard lock(Table().mutex);
    g_hoverTime = milliseconds;
}

void SetCurrentCursor(Platform::NativeCursor cursor)
{
    const std::shared_ptr<CQueue> queue = OwnQueue();
    if (cursor == queue->cursor && queue->mouseTopLevel == queue->cursorTopLevel)
        return;
    queue->cursor = cursor;
    queue->cursorTopLevel = queue->mouseTopLevel;
    if (queue->cursorHandler) {
        const auto handler = queue->cursorHandler; // the handler may replace itself
        handler(queue->cursorTopLevel, cursor);
    }
}

Platform::NativeCursor GetCurrentCursor() { return OwnQueue()->cursor; }

void SetCursorHandler(std::function<void(WindowHandle topLevel, Platform::NativeCursor cursor)> handler)
{
    OwnQueue()->cursorHandler = std::move(handler);
}

C2DPoint GetCursorPosition()
{
    std::lock_guard lock(Table().mutex);
    return Table().cursor;
}

WindowHandle InjectMouse(WindowHandle topLevel, unsigned message, const C2DPoint& position, unsigned keyState, int wheelDelta)
{
    if (FindOwn(topLevel) == nullptr)
        return nullptr;
    const std::shared_ptr<CQueue> queue = OwnQueue();
    const C2DPoint screen = ClientToScreen(topLevel, position);
    {
        std::lock_guard lock(Table().mutex);
        Table().cursor = screen;
    }
    const WindowHandle under = FindWindowAt(topLevel, screen);
    queue->mouseTopLevel = topLevel;
    queue->mouseKeys = keyState;
    FollowPointer(*queue, under, screen);
    // The window under the pointer (and, by default, its parents) chooses the cursor; a capture
    // keeps the cursor as it is.
    if (queue->capture == nullptr && under != nullptr && IsMouseInputMessage(message))
        SendMessage(under, Messages::kSetCursor, reinterpret_cast<MessageParam>(under),
                    static_cast<MessageLParam>((kHitClient & 0xFFFF) | (static_cast<MessageLParam>(message) << 16)));
    const WindowHandle target = queue->capture != nullptr ? queue->capture : under;
    if (target == nullptr || FindOwn(target) == nullptr)
        return nullptr;
    MessageParam wParam = keyState;
    MessageLParam lParam = 0;
    if (message == Platform::Messages::kMouseWheel) {
        wParam |= static_cast<MessageParam>(static_cast<std::uint16_t>(static_cast<std::int16_t>(wheelDelta))) << 16;
        lParam = Platform::MakePositionLParam(screen.x, screen.y);
    } else {
        const C2DPoint local = ScreenToClient(target, screen);
        lParam = Platform::MakePositionLParam(local.x, local.y);
    }
    SendMessage(target, message, wParam, lParam);
    return target;
}

WindowHandle WindowFromPoint(const C2DPoint& screen)
{
    std::vector<std::uintptr_t> topLevels;
    {
        std::lock_guard lock(Table().mutex);
        for (auto& [key, record] : Table().records)
            if (record->thread == Platform::GetCurrentThreadId() && !record->IsChild())
                topLevels.push_back(key);
    }
    std::sort(topLevels.rbegin(), topLevels.rend());
    for (std::uintptr_t key : topLevels)
        if (WindowHandle found = FindWindowAt(reinterpret_cast<WindowHandle>(key), screen))
            return found;
    return nullptr;
}

void InjectMouseExit(WindowHandle topLevel)
{
    if (FindOwn(topLevel) == nullptr)
        return;
    const std::shared_ptr<CQueue> queue = OwnQueue();
    const auto inside = [&](WindowHandle window) { return window != nullptr && GetTopLevelWindow(window) == topLevel; };
    if (inside(queue->hover))
        queue->hover = nullptr;
    if (inside(queue->mouseLeave))
        SendMessage(std::exchange(queue->mouseLeave, nullptr), Platform::Messages::kMouseLeave, 0, 0);
}

WindowHandle InjectKey(unsigned message, unsigned virtualKey, MessageLParam lParam)
{
    const WindowHandle focus = OwnQueue()->focus;
    if (focus == nullptr)
        return nullptr;
    SendMessage(focus, message, virtualKey, lParam);
    return focus;
}

WindowHandle InjectKeyPress(unsigned virtualKey, MessageLParam lParam)
{
    const unsigned modifiers = Platform::GetThreadModifiers();
    const bool system = (modifiers & Platform::Modifiers::kAlt) != 0;
    const WindowHandle focus = InjectKey(system ? Platform::Messages::kSysKeyDown : Platform::Messages::kKeyDown, virtualKey, lParam);
    if (focus == nullptr || system)
        return focus;
    // The character goes where the key went, even when the key moved the focus.
    if (const char32_t character = Platform::CharacterOfVirtualKey(virtualKey, modifiers); character != 0)
        SendMessage(focus, Platform::Messages::kChar, character, lParam);
    return focus;
}

namespace {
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
    return Table().records.size();
}

} // namespace Corvel::GUI::Windows
