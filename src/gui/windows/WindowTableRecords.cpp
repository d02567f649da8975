/*
 * Finds window records and thread queues in one process-wide table, and carries out the work that
 * spans a tree of windows: invalidation, hit testing and teardown. Lookups go through the table's
 * mutex, which is not recursive, so functions whose names end in Locked expect the caller to hold
 * it, while the others take it themselves and must be called without it. Window procedures are run
 * with neither the table's nor the queue's lock held, since they may call back into this code. A
 * message sent from another thread waits in the receiver's queue until ProcessSent runs it and
 * Complete wakes the sender.
 */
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

namespace Corvel::GUI::Windows::Detail {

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

// The table keeps ownership; the pointer is good only until the record is erased. Null means the
// handle is unknown.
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
    // The lock covers the lookup only, not later use of the record.
    std::lock_guard lock(Table().mutex);
    return FindLocked(window);
}

// The record of a window of the calling thread.
CRecord* FindOwn(WindowHandle window)
{
    CRecord* record = Find(window);
    // A window of another thread counts as not found, so Dispatch never runs a procedure outside
    // the window's own thread.
    return record != nullptr && record->thread == Platform::GetCurrentThreadId() ? record : nullptr;
}

CQueue::CQueue()
{
    // The wake descriptor joins the polled set at once, so a loop waiting on that set also returns
    // when another thread signals the queue.
    wakeOrWatched.Add(wake.GetFd());
}

std::shared_ptr<CQueue> QueueOf(Platform::ThreadId thread, bool create)
{
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    // Looking up a thread without a queue leaves an empty pointer in the map. Null therefore means
    // the same as no entry, and a later call with create set fills it.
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
        // The answer and the done flag change together under the sender's queue mutex, so a sender
        // that checks done under that mutex sees the whole answer.
        std::lock_guard lock(sender->mutex);
        wait.result = result;
        wait.delivered = delivered;
        wait.done = true;
    }
    sender->wake.Signal();
}

// Runs sent messages in order of arrival until the queue is empty, including those that arrive
// meanwhile, and returns how many it took. It must run on the thread that owns the target windows,
// or they count as gone.
int ProcessSent(CQueue& queue)
{
    int count = 0;
    for (;;) {
        CQueued item;
        {
            std::lock_guard lock(queue.mutex);
            if (queue.sent.empty())
                return count;
            // Taken off the queue before the lock is dropped, so a procedure that re-enters
            // ProcessSent goes on with the next message and does not repeat this one.
            item = std::move(queue.sent.front());
            queue.sent.pop_front();
        }
        // The window may have been erased while the message waited. The sender is still answered,
        // with 0 and delivered false, so that it does not wait on.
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
    // Clipping ends the recursion where the area misses a window, and keeps the update region
    // inside the client area.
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
        // Moves the area into the child's coordinates. With part at (10, 10) sized 50 x 50 and a
        // child at (30, 20) sized 40 x 40, the child gets (-20, -10) sized 50 x 50, which its own
        // clipping cuts to (0, 0) sized 30 x 40.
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
        // The thread is copied out because SignalOwner takes the table's mutex again through
        // QueueOf, and the record may be gone once the lock is released.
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

// A hidden window hides the pending updates of its whole subtree: they stay in their regions but
// do not count. Table lock held.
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

// Keeps the queue from naming a window that is about to be erased. No lock is taken, as these
// fields belong to the queue's own thread.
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

namespace {

// A handler that fails (no memory, say) must not stop its window from going: the window would stay
// with a procedure whose object is gone. The first failure is kept for the caller.
template <class F>
void KeepingFailure(std::exception_ptr& failure, F&& step)
{
    try {
        step();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
}

// The child at index of window, or null: read under the table's lock, without copying the list.
WindowHandle ChildAt(WindowHandle window, std::size_t index)
{
    std::lock_guard lock(Table().mutex);
    const CRecord* record = FindLocked(window);
    return record != nullptr && index < record->children.size() ? record->children[index] : nullptr;
}

WindowHandle LastChild(WindowHandle window)
{
    std::lock_guard lock(Table().mutex);
    const CRecord* record = FindLocked(window);
    return record != nullptr && !record->children.empty() ? record->children.back() : nullptr;
}

} // namespace

// Tells the parent before its children. The child list is read afresh at each index because
// handlers run between the steps and may change it.
void SendDestroy(WindowHandle window, std::exception_ptr& failure)
{
    KeepingFailure(failure, [window] { SendMessage(window, Messages::kDestroy, 0, 0); });
    for (std::size_t index = 0; WindowHandle child = ChildAt(window, index); ++index)
        SendDestroy(child, failure);
}

// Works from the leaves up: a window gets its last message only after its children are erased, and
// its own record still exists while that message is handled.
void SendNcDestroyAndErase(WindowHandle window, CQueue& queue, std::exception_ptr& failure)
{
    // Each child erases itself from this window's list; one that could not is taken off it here.
    for (WindowHandle child = LastChild(window); child != nullptr; child = LastChild(window)) {
        SendNcDestroyAndErase(child, queue, failure);
        std::lock_guard lock(Table().mutex);
        // Without this a child that stayed in the list would be returned by LastChild again and
        // the loop would not end.
        if (CRecord* record = FindLocked(window); record != nullptr && !record->children.empty() &&
                                                  record->children.back() == child)
            record->children.pop_back();
    }
    KeepingFailure(failure, [window] { SendMessage(window, Messages::kNcDestroy, 0, 0); });
    // Done after the last message, so focus or capture set by that handler is cleared too.
    ForgetInQueue(queue, window);
    // Declared outside the locked block, so the record, with its region and back buffer, is
    // destroyed after the mutex is released.
    std::unique_ptr<CRecord> erased;
    {
        std::lock_guard lock(Table().mutex);
        auto& records = Table().records;
        const auto found = records.find(Key(window));
        // A handler may already have caused the record to be erased.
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
    // Both bits are tested at once: visible must be set and disabled clear. Failing here also
    // rules out all the children.
    if (record == nullptr || (record->style & (Styles::kVisible | Styles::kDisabled)) != Styles::kVisible)
        return nullptr;
    const C2DPoint local = ScreenToClient(window, screen);
    // The right and bottom edges are outside: a width of 100 accepts x from 0 to 99.
    if (local.x < 0 || local.y < 0 || local.x >= record->rectangle.size.width || local.y >= record->rectangle.size.height)
        return nullptr;
    // A copy, because the hit-test messages sent during the recursion may change the list.
    const std::vector<WindowHandle> children = record->children;
    // The list runs from the bottom of the Z order up, so walking it backwards tries the topmost
    // child first.
    for (auto child = children.rbegin(); child != children.rend(); ++child)
        if (WindowHandle found = FindWindowAt(*child, screen))
            return found;
    // Asked only after the children, so a transparent window can still have a child hit. Null
    // sends the caller's loop on to the next sibling beneath.
    if (SendMessage(window, Messages::kNcHitTest, 0, Platform::MakePositionLParam(screen.x, screen.y)) == kHitTransparent)
        return nullptr;
    return window;
}

// Sums the origins up to, but not including, the top-level window: a child at (5, 6) in a panel at
// (10, 20) gives (15, 26).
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

} // namespace Corvel::GUI::Windows::Detail
