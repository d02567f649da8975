/*
 * Delivers messages to windows and runs the loop that serves them. A send to a window of the
 * calling thread is a direct call; a send to another thread waits in that thread's queue until it
 * is answered or refused, and a post returns at once. ProcessMessages is one round of that work,
 * and RunMessagesUntilPolled repeats rounds with waits between them. The posted and sent lists are
 * shared between threads under the queue's mutex, while focus, capture, tasks and pointer tracking
 * are reached through OwnQueue by their own thread without a lock. Messages are dispatched with
 * neither the queue mutex nor the table lock held.
 */
#include "gui/windows/WindowTable.h"

#include "gui/windows/WindowTableRecords.h"

#include "core/threads/ModalLoopLocks.h"
#include "core/threads/TimerGrid.h"
#include "platform/events/WakeupFd.h"
#include "platform/windowing/X11Input.h"

#include <cairo.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>

namespace Corvel::GUI::Windows {

using namespace Detail;

namespace {
Clock::duration PeriodOf(const CTimer& timer)
{
    // Converted to the clock's own unit, so that count() can be combined with the counts of the
    // due times.
    return std::chrono::milliseconds(timer.period);
}
} // namespace

MessageResult SendMessage(WindowHandle window, unsigned message, MessageParam wParam, MessageLParam lParam)
{
    MessageResult result = 0;
    // A refused send and a handler that answers 0 look the same here; SendMessageChecked tells
    // them apart.
    return SendMessageChecked(window, message, wParam, lParam, &result) ? result : 0;
}

bool SendMessageChecked(WindowHandle window, unsigned message, MessageParam wParam, MessageLParam lParam,
                        MessageResult* result)
{
    const Platform::ThreadId thread = GetWindowThreadId(window);
    if (thread == 0)
        return false;
    // On the window's own thread the handler runs right here, ahead of whatever is posted or sent
    // and still queued.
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
    // Shared by this call and the queued entry, so it lives until both have let go of it.
    auto wait = std::make_shared<CSendWait>();
    wait->sender = own;
    {
        // The check of `served` and the push share one lock. SetQueueServed clears the flag under
        // the same lock before it empties the list, so a send is either refused here or found
        // there; otherwise the sender could wait forever.
        std::lock_guard lock(target->mutex);
        if (!target->served)
            return false;
        target->sent.push_back(CQueued{window, message, wParam, lParam, wait});
    }
    target->wake.Signal();
    for (;;) {
        {
            // Checked before each sleep, since the answer may already be there.
            std::lock_guard lock(own->mutex);
            if (wait->done)
                break;
        }
        // Answering the sends to this thread before sleeping keeps two threads that send to each
        // other from blocking one another.
        ProcessSent(*own);
        own->wake.Wait(-1);
        // Drained before the condition is looked at again: a signal that comes after this line
        // stays raised and ends the next wait.
        own->wake.Drain();
    }
    {
        // What arrived meanwhile still needs the loop's attention.
        std::lock_guard lock(own->mutex);
        if (!own->posted.empty() || !own->sent.empty())
            own->wake.Signal();
    }
    // Written even when the return value is false at this point; the early refusals above leave it
    // untouched.
    if (result != nullptr)
        *result = wait->result;
    return wait->delivered;
}

bool PostMessage(WindowHandle window, unsigned message, MessageParam wParam, MessageLParam lParam)
{
    const Platform::ThreadId thread = GetWindowThreadId(window);
    if (thread == 0)
        return false;
    // Unlike a send, a post does not ask whether the queue is served: the message stays there
    // until a round takes it. Its null wait pointer means that nobody waits for an answer.
    const std::shared_ptr<CQueue> queue = QueueOf(thread, true);
    {
        std::lock_guard lock(queue->mutex);
        queue->posted.push_back(CQueued{window, message, wParam, lParam, nullptr});
    }
    queue->wake.Signal();
    return true;
}

namespace {
// What a loop serving the queue polls: the wake descriptor with the watched ones, or the wake
// descriptor alone when the system gave no set.
int WakeFdOf(CQueue& queue)
{
    return queue.wakeOrWatched.GetFd() >= 0 ? queue.wakeOrWatched.GetFd() : queue.wake.GetFd();
}

// Calls the handlers of the watched descriptors that are readable; how many ran.
int ServeWatched(CQueue& queue)
{
    if (queue.watched.empty())
        return 0;
    int count = 0;
    // One more than the watched descriptors, because the wake descriptor is in the same set: with
    // three watched there is room for four.
    for (int fd : queue.wakeOrWatched.CollectReady(static_cast<int>(queue.watched.size()) + 1)) {
        // A handler may unwatch any descriptor, its own included: each is looked up again.
        const auto found = queue.watched.find(fd);
        if (found == queue.watched.end())
            continue;
        // A copy, because a handler that unwatches its own descriptor erases the map entry, and
        // with it the function that is still running.
        const std::function<void()> handler = found->second;
        handler();
        ++count;
    }
    return count;
}

bool WaitOnFd(int fd, int timeoutMs)
{
    pollfd ready{fd, POLLIN, 0};
    // A negative timeout waits without limit and 0 only looks. A failed poll, such as one
    // interrupted by a signal, gives false just like a timeout.
    return poll(&ready, 1, timeoutMs) > 0;
}
} // namespace

int GetQueueWakeupFd() { return WakeFdOf(*OwnQueue()); }

bool MayQueueHaveWork()
{
    const std::shared_ptr<CQueue> queue = OwnQueue();
    // Watched descriptors are not polled here, so having one is enough for a yes; the answer may
    // be true with nothing to do.
    return queue->wake.IsSignaled() || !queue->watched.empty();
}

bool WatchDescriptor(int fd, std::function<void()> onReady)
{
    const std::shared_ptr<CQueue> queue = OwnQueue();
    // A descriptor has one handler at a time: to replace it, unwatch first. The queue's own wake
    // descriptor is refused because ProcessMessages drains it itself.
    if (fd < 0 || !onReady || fd == queue->wake.GetFd() || queue->watched.count(fd) != 0)
        return false;
    // Added to the set before the map, so that a failure leaves no handler behind.
    if (!queue->wakeOrWatched.Add(fd))
        return false;
    queue->watched.emplace(fd, std::move(onReady));
    return true;
}

void UnwatchDescriptor(int fd)
{
    const std::shared_ptr<CQueue> queue = OwnQueue();
    // The set is touched only for descriptors that were in the map, so an unknown one does
    // nothing.
    if (queue->watched.erase(fd) != 0)
        queue->wakeOrWatched.Remove(fd);
}

std::size_t CountWatchedDescriptors() { return OwnQueue()->watched.size(); }

void SetQueueServed(bool served)
{
    const std::shared_ptr<CQueue> queue = OwnQueue();
    {
        // The flag goes first: once it is false no new send can join the list, so the loop below
        // comes to an end.
        std::lock_guard lock(queue->mutex);
        queue->served = served;
    }
    // The sends that wait on a queue no longer served are refused one by one, outside the lock and
    // without a list of their own (an empty one allocates): editors close while memory is short.
    while (!served) {
        CQueued item;
        {
            std::lock_guard lock(queue->mutex);
            if (queue->sent.empty())
                break;
            item = std::move(queue->sent.front());
            queue->sent.pop_front();
        }
        // Entries in `sent` carry the wait of a blocked sender, so each must be completed, here
        // with 0 and as not delivered.
        Complete(*item.wait, 0, false);
    }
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
    // Drained before the lists are read, not after: work that arrives during the round raises the
    // signal again and is not slept over.
    queue->wake.Drain();
    int count = ServeWatched(*queue);
    count += ProcessSent(*queue);
    std::deque<CQueued> posted;
    {
        std::lock_guard lock(queue->mutex);
        // Takes the whole batch at once. A handler that posts to itself adds to the next round and
        // cannot keep this one running forever.
        posted.swap(queue->posted);
    }
    for (CQueued& item : posted) {
        Dispatch(item.window, item.message, item.wParam, item.lParam);
        ++count;
        // Senders on other threads are blocked, so they are served after each posted message and
        // do not wait for the whole batch.
        count += ProcessSent(*queue);
    }
    // Tasks posted by what runs now wait for the next round.
    std::deque<std::function<void()>> tasks;
    // No lock is needed: PostTask adds only to the calling thread's own queue.
    tasks.swap(queue->tasks);
    for (std::function<void()>& task : tasks) {
        task();
        ++count;
        count += ProcessSent(*queue);
    }
    // Timers that are due, then the paint of every top-level window with pending updates.
    std::vector<std::pair<WindowHandle, std::uintptr_t>> due;
    // Only handles and ids are collected under the lock; the handlers run after it is released.
    std::vector<WindowHandle> topLevels;
    const Clock::time_point now = Clock::now();
    {
        std::lock_guard lock(Table().mutex);
        for (auto& [key, record] : Table().records) {
            if (record->thread != thread)
                continue;
            for (CTimer& timer : record->timers)
                if (timer.due <= now) {
                    // A timer that is late by several periods is listed once. Its next deadline is
                    // set before the handler runs, so a SetTimer call in the handler is not
                    // overwritten.
                    due.emplace_back(record->handle, timer.id);
                    // Keeps the timer's phase, so that a loop woken for it finds it due again
                    // one period later, and timers that run together stay together.
                    timer.due = Clock::time_point(Clock::duration(System::NextTimerDeadline(
                        timer.due.time_since_epoch().count(), now.time_since_epoch().count(), PeriodOf(timer).count())));
                }
            if (!record->IsChild() && HasPendingUpdateLocked(*record))
                topLevels.push_back(record->handle);
        }
    }
    for (const auto& [window, id] : due) {
        // An earlier handler in this round may have destroyed the window or killed the timer, so
        // both are looked up again.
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
    // UpdateWindow looks each window up again, so one destroyed by the handlers above is skipped.
    // A top-level window that was not yet in the list when it was built waits for a later round.
    for (WindowHandle window : topLevels)
        UpdateWindow(window);
    {
        // Raised again for what came in during the round, so that a loop which polls only the
        // descriptor wakes for it.
        std::lock_guard lock(queue->mutex);
        if (!queue->posted.empty() || !queue->sent.empty() || !queue->tasks.empty())
            queue->wake.Signal();
    }
    // Counts handlers, tasks and messages run; paints are not included.
    return count;
}

void PostTask(std::function<void()> task)
{
    // An empty function would throw when ProcessMessages calls it.
    if (!task)
        return;
    const std::shared_ptr<CQueue> queue = OwnQueue();
    queue->tasks.push_back(std::move(task));
    queue->wake.Signal();
}

bool WaitForMessages(int timeoutMs)
{
    const std::shared_ptr<CQueue> queue = OwnQueue();
    {
        // The lists are asked before the descriptor, whose signal may already have been drained.
        std::lock_guard lock(queue->mutex);
        if (!queue->posted.empty() || !queue->sent.empty() || !queue->tasks.empty())
            return true;
    }
    if (!queue->sourcePump)
        return WaitOnFd(WakeFdOf(*queue), timeoutMs);
    // The source may hold events it has already read from its descriptor; poll cannot see those
    // and would sleep.
    if (queue->sourcePending && queue->sourcePending())
        return true;
    pollfd ready[2] = {{WakeFdOf(*queue), POLLIN, 0}, {queue->sourceFd, POLLIN, 0}};
    return poll(ready, 2, timeoutMs) > 0;
}

namespace {
// Milliseconds to the hover or the next of the calling thread's timers that ticks every tickMs
// (none when negative) do not serve, -1 without one.
int NextTimerDelay(long long tickMs)
{
    const Platform::ThreadId thread = Platform::GetCurrentThreadId();
    const Clock::time_point now = Clock::now();
    long long best = -1;
    // The hover counts as one more timer; an overdue one gives 0, not a negative delay that would
    // read as "none".
    if (const std::shared_ptr<CQueue> queue = OwnQueue(); queue->hover != nullptr)
        best = std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(queue->hoverDue - now).count());
    std::lock_guard lock(Table().mutex);
    for (auto& [key, record] : Table().records) {
        if (record->thread != thread)
            continue;
        for (const CTimer& timer : record->timers) {
            // A negative tickMs skips no timer. With ticks every 10 ms, a 5 ms timer still counts,
            // because the ticks are too far apart to serve it.
            if (tickMs >= 0 && timer.period >= tickMs && System::IsGridTimerPeriod(timer.period))
                continue;
            // Rounded up: a wait that ends before the timer is due wakes for nothing.
            const long long delay =
                std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(timer.due - now).count());
            // The smallest delay wins: with 2.3 ms and 7 ms left the delays are 3 and 7, and the
            // result is 3.
            if (best < 0 || delay < best)
                best = delay;
        }
    }
    return static_cast<int>(best);
}
} // namespace

int GetNextTimerDelay()
{
    return NextTimerDelay(-1);
}

int GetNextTimerDelayBetweenTicks(int tickMs)
{
    // A negative tick is taken as 0, since below zero it would mean that there are no ticks at
    // all.
    return NextTimerDelay(std::max(tickMs, 0));
}

int GetShortestTimerPeriod()
{
    const Platform::ThreadId thread = Platform::GetCurrentThreadId();
    long long best = -1;
    std::lock_guard lock(Table().mutex);
    for (auto& [key, record] : Table().records) {
        if (record->thread != thread)
            continue;
        for (const CTimer& timer : record->timers)
            if (best < 0 || timer.period < best)
                best = timer.period;
    }
    // -1 without a timer. Periods beyond the range of int are cut: 3000000000 is returned as
    // 2147483647.
    return static_cast<int>(std::min<long long>(best, std::numeric_limits<int>::max()));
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
    return RunMessagesUntilPolled(done, timeoutMs, -1);
}

bool RunMessagesUntilPolled(const std::function<bool()>& done, int timeoutMs, int checkEveryMs)
{
    // Has a meaning only when timeoutMs is not negative; otherwise it is not looked at.
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::shared_ptr<CQueue> queue = OwnQueue();
    bool wasServed = false;
    {
        // Sends from other threads are accepted while the loop runs. The former value is kept so
        // that a nested loop does not stop the service of the one around it.
        std::lock_guard lock(queue->mutex);
        wasServed = std::exchange(queue->served, true);
    }
    // Work that is already there runs first, without a wait.
    if (!done())
        PumpOnce(*queue);
    while (!done()) {
        // The wait is the shortest of the next timer, the time left and the check interval, where
        // a negative value sets no limit. With a timer in 40 ms, 25 ms left and a check every 10
        // ms it is 10.
        int wait = GetNextTimerDelay();
        if (timeoutMs >= 0) {
            // Cut to whole milliseconds, so less than one millisecond left already counts as the
            // end.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0)
                break;
            wait = wait < 0 ? static_cast<int>(left) : std::min(wait, static_cast<int>(left));
        }
        if (checkEveryMs >= 0)
            wait = wait < 0 ? checkEveryMs : std::min(wait, checkEveryMs);
        // The result does not matter: a wait that timed out may have ended for a timer, which the
        // round below serves.
        WaitForMessages(wait);
        PumpOnce(*queue);
    }
    // Also refuses the sends that are still queued, whose senders would otherwise stay blocked.
    if (!wasServed)
        SetQueueServed(false);
    // The condition is asked again here and several times above, so it must bear repeated calls.
    return done();
}

bool PumpMessagesWhile(const bool& running, WindowHandle window)
{
    const System::CModalLoopScope waitingForTheUser;
    const bool watchWindow = window != nullptr;
    // `running` is a reference that a handler run by this loop is expected to clear; it is looked
    // at again after each round. Without a window it is the only way out.
    RunMessagesUntil([&] { return !running || (watchWindow && !IsWindow(window)); }, -1);
    return !watchWindow || IsWindow(window);
}

void SetThreadEventSource(int fd, std::function<int()> pump, std::function<bool()> hasPending)
{
    const std::shared_ptr<CQueue> queue = OwnQueue();
    queue->sourceFd = pump ? fd : -1;
    queue->sourcePending = pump ? std::move(hasPending) : nullptr;
    // Moved last, because the two lines above still test it. An empty pump removes the source and
    // makes the thread serve its queue directly again.
    queue->sourcePump = std::move(pump);
}

bool SetTimer(WindowHandle window, std::uintptr_t id, unsigned periodMs)
{
    CRecord* record = FindOwn(window);
    if (record == nullptr)
        return false;
    const Clock::duration period = std::chrono::milliseconds(periodMs);
    // The period is limited to 1073741824 for this argument only, because larger values may not
    // fit an int; the stored period stays as given.
    const Clock::time_point due = Clock::time_point(Clock::duration(System::FirstTimerDeadline(
        Clock::now().time_since_epoch().count(), period.count(), static_cast<int>(std::min(periodMs, 1u << 30)))));
    {
        std::lock_guard lock(Table().mutex);
        // Setting an id that exists replaces the timer and starts its time anew, so a window has
        // one timer per id.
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
    // False when there was no such timer. One already listed as due in the current round is not
    // delivered either, as ProcessMessages looks for the id again.
    return std::erase_if(record->timers, [id](const CTimer& t) { return t.id == id; }) != 0;
}

WindowHandle SetFocus(WindowHandle window)
{
    const std::shared_ptr<CQueue> queue = OwnQueue();
    // Null is allowed and takes the focus away. A window that is not the thread's own changes
    // nothing, and the null returned then looks like "no former focus".
    if (window != nullptr && FindOwn(window) == nullptr)
        return nullptr;
    const WindowHandle old = queue->focus;
    if (old == window)
        return old;
    // Stored before the messages go out, so a handler that asks for the focus already sees the new
    // window.
    queue->focus = window;
    if (old != nullptr)
        SendMessage(old, Messages::kKillFocus, reinterpret_cast<MessageParam>(window), 0);
    // The kill-focus handler may have moved the focus elsewhere. That inner call has told its own
    // window, and this one must not hear of a focus it no longer has.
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
    // Changed before the message, so the old window's handler sees the new capture. Capturing the
    // same window again sends nothing.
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

// Any window may be given: what is stored is its top-level window. No message is sent.
void SetActiveWindow(WindowHandle window) { OwnQueue()->active = GetTopLevelWindow(window); }

WindowHandle GetActiveWindow() { return OwnQueue()->active; }

namespace {
unsigned g_hoverTime = 400; // guarded by the table lock

bool IsMouseInputMessage(unsigned message)
{
    // The wheel lies within the range but is left out, so that turning it does not make
    // InjectMouse ask for a cursor.
    return message >= Platform::Messages::kMouseMove && message <= Platform::Messages::kXButtonDblClk &&
           message != Platform::Messages::kMouseWheel;
}

// The input's double click is a candidate only: the window gets it when its class asks for double
// clicks and the first press went to it too; otherwise the second press is a press like the first.
unsigned PressOrDoubleClick(CQueue& queue, WindowHandle target, unsigned message)
{
    namespace M = Platform::Messages;
    unsigned press = 0;
    switch (message) {
    case M::kLButtonDown:
    case M::kRButtonDown:
    case M::kMButtonDown:
    case M::kXButtonDown:
        queue.lastPress = target;
        return message;
    case M::kLButtonDblClk:
        press = M::kLButtonDown;
        break;
    case M::kRButtonDblClk:
        press = M::kRButtonDown;
        break;
    case M::kMButtonDblClk:
        press = M::kMButtonDown;
        break;
    case M::kXButtonDblClk:
        press = M::kXButtonDown;
        break;
    default:
        return message;
    }
    // Remembers the new target while it compares the old one. After a press on one window, a
    // double click on another arrives there as a plain press, and that window then counts as the
    // last one pressed.
    const bool sameWindow = std::exchange(queue.lastPress, target) == target;
    return sameWindow && (GetClassStyle(target) & ClassStyles::kDoubleClicks) != 0 ? message : press;
}

// The pointer is now over `under` (null: none of the thread's windows) at a screen point.
void FollowPointer(CQueue& queue, WindowHandle under, const C2DPoint& screen)
{
    // Small moves within kHoverDistance on both axes leave the running hover alone. A larger one
    // in the same window restarts its time from the new point, and another window drops the
    // request.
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
    // Cleared before the message is sent, so each request gives one message and the handler may
    // ask for the next.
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
        // A cancel touches only the request of this window; one held by another window stays.
        if ((flags & TrackFlags::kHover) != 0 && queue->hover == window)
            queue->hover = nullptr;
        if ((flags & TrackFlags::kLeave) != 0 && queue->mouseLeave == window)
            queue->mouseLeave = nullptr;
        return true;
    }
    if ((flags & TrackFlags::kLeave) != 0)
        queue->mouseLeave = window;
    // A hover already running for this window is not restarted, so a window may ask on every mouse
    // move without putting it off. There is one request per thread: another window's is replaced
    // without notice.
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
    // The top-level window is compared too: the same cursor over another one has to be set there
    // as well.
    if (cursor == queue->cursor && queue->mouseTopLevel == queue->cursorTopLevel)
        return;
    // Stored before the handler is called, so a nested call with the same cursor returns at once.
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
    // The new handler is not told the current cursor; it is first called at the next change.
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
        // The position is stored before any message goes out, so handlers that ask for the cursor
        // already get this event's point.
        std::lock_guard lock(Table().mutex);
        Table().cursor = screen;
    }
    const WindowHandle under = FindWindowAt(topLevel, screen);
    // Must precede the set-cursor message below, because SetCurrentCursor compares against this
    // window.
    queue->mouseTopLevel = topLevel;
    queue->mouseKeys = keyState;
    constexpr unsigned kButtons = Platform::MouseFlags::kLeftButton | Platform::MouseFlags::kRightButton |
                                  Platform::MouseFlags::kMiddleButton | Platform::MouseFlags::kExtraButton1 |
                                  Platform::MouseFlags::kExtraButton2;
    Platform::SetThreadPointerState({screen.x, screen.y, keyState & kButtons});
    FollowPointer(*queue, under, screen);
    // The window under the pointer (and, by default, its parents) chooses the cursor; a capture
    // keeps the cursor as it is.
    if (queue->capture == nullptr && under != nullptr && IsMouseInputMessage(message))
        SendMessage(under, Messages::kSetCursor, reinterpret_cast<MessageParam>(under),
                    static_cast<MessageLParam>((kHitClient & 0xFFFF) | (static_cast<MessageLParam>(message) << 16)));
    // Read only now, since the leave and set-cursor handlers may have changed the capture or
    // destroyed the window; hence also the new lookup.
    const WindowHandle target = queue->capture != nullptr ? queue->capture : under;
    if (target == nullptr || FindOwn(target) == nullptr)
        return nullptr;
    message = PressOrDoubleClick(*queue, target, message);
    MessageParam wParam = keyState;
    MessageLParam lParam = 0;
    if (message == Platform::Messages::kMouseWheel) {
        // The turn goes into the high 16 bits, above the key state. The step through 16 bits keeps
        // a negative turn within them: -120 becomes 0xFF88, which adds 0xFF880000.
        wParam |= static_cast<MessageParam>(static_cast<std::uint16_t>(static_cast<std::int16_t>(wheelDelta))) << 16;
        // The wheel message carries screen coordinates, the other mouse messages those of the
        // target's client area.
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
    // Reverse iterators sort in descending order: keys 3, 7, 5 are tried as 7, 5, 3, and the first
    // hit wins where windows overlap.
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
    // Only requests of windows inside this top-level window end here; those of others stay. A
    // hover is dropped silently, while a leave request gets its message.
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
    // With Alt held the press goes out as a system key and no character follows it.
    const bool system = (modifiers & Platform::Modifiers::kAlt) != 0;
    const WindowHandle focus = InjectKey(system ? Platform::Messages::kSysKeyDown : Platform::Messages::kKeyDown, virtualKey, lParam);
    if (focus == nullptr || system)
        return focus;
    // The character goes where the key went, even when the key moved the focus.
    if (const char32_t character = Platform::CharacterOfVirtualKey(virtualKey, modifiers); character != 0)
        SendMessage(focus, Platform::Messages::kChar, character, lParam);
    return focus;
}

} // namespace Corvel::GUI::Windows
