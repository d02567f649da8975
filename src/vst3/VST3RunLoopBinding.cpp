#include "vst3/VST3RunLoopBinding.h"

#include "gui/windows/WindowTable.h"
#include "vst3/VST3IdleTick.h"
#include "vst3/VST3Exceptions.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace CorvelExt::VST3Plugin {

using namespace VST3Interfaces;
using Linux::TimerInterval;

namespace {
// Queues served by host run loops on this thread: the queue counts as served while any is bound.
thread_local int t_boundCount = 0;
// The thread's bindings in the order they were bound, linked through them; the first on each run
// loop serves it. A plain pointer: the C library ends the process when a thread-local object with
// a destructor is first used without the memory to record it.
thread_local CVST3RunLoopBinding* t_firstBinding = nullptr;

// Rounds of pumping for events Xlib read off the connection while the previous round ran; more
// arrive only from a flood, which the descriptor reports again anyway.
constexpr int kMaxPumpRounds = 8;

// A host that refuses descriptors refuses them at every editor it opens: told once per process.
std::atomic<bool> g_descriptorRefusalTold{false};

} // namespace

CVST3RunLoopBinding::CVST3RunLoopBinding(std::shared_ptr<CVST3EditorDisplay> display) : m_display(std::move(display)) {}

CVST3RunLoopBinding::~CVST3RunLoopBinding()
{
    try {
        Unbind();
    } catch (...) {
        ReportEntryException("IRunLoop: taking the editor off the run loop");
    }
}

bool CVST3RunLoopBinding::Bind(Linux::IRunLoop* runLoop)
{
    Unbind();
    if (runLoop == nullptr)
        return false;
    runLoop->addRef();
    m_runLoop = runLoop;
    bool served = false;
    CVST3RunLoopBinding** last = &t_firstBinding;
    for (; *last != nullptr; last = &(*last)->m_nextBinding)
        served = served || ((*last)->m_runLoop == runLoop && (*last)->IsServing());
    *last = this;
    m_nextBinding = nullptr;
    // A run loop without timers cannot run the editor.
    if (!served && !StartServing()) {
        LogWrapperError("the host's run loop refused the editor's timer: the editor cannot run on it");
        Unbind();
        return false;
    }
    m_counted = true;
    if (t_boundCount++ == 0)
        Corvel::GUI::Windows::SetQueueServed(true);
    // What was queued before the run loop was known (invokes, timers, paints) runs now.
    if (!served)
        Serve(*m_timer, false, m_descriptorRefused);
    return true;
}

bool CVST3RunLoopBinding::StartServing()
{
    m_quietTicks = 0;
    m_descriptorRefused = false;
    m_displayCalled = false;
    m_paceCalled = false;
    m_queueHandler = RegisterDescriptor(Corvel::GUI::Windows::GetQueueWakeupFd());
    m_displayHandler = RegisterDescriptor(m_display->GetFd());
    m_paceHandler = RegisterDescriptor(m_pace.GetFd());
    // Without our timer descriptor, only the host's timer can keep the busy pace.
    if (m_paceHandler == nullptr)
        m_descriptorRefused = true;
    // Busy at first where the timer serves everything: an editor that opens paints, loads and
    // starts its timers.
    const Linux::TimerInterval interval = m_descriptorRefused ? kTickMs : kIdleTickMs;
    m_timer = new CHandler(*this, &ServeFromRunLoop);
    if (m_runLoop->registerTimer(m_timer, interval) != kResultOk) {
        StopServing();
        return false;
    }
    m_timerInterval = interval;
    return true;
}

CVST3RunLoopBinding::CHandler* CVST3RunLoopBinding::RegisterDescriptor(int fd)
{
    if (fd < 0)
        return nullptr;
    auto* handler = new CHandler(*this, &ServeFromRunLoop);
    if (m_runLoop->registerEventHandler(handler, fd) == kResultOk)
        return handler;
    handler->release();
    m_descriptorRefused = true;
    if (!g_descriptorRefusalTold.exchange(true, std::memory_order_relaxed))
        LogWrapperWarning("the host's run loop refused a descriptor of the editor: its timer serves it instead");
    return nullptr;
}

void CVST3RunLoopBinding::OnHostCall(CHandler& caller)
{
    namespace Windows = Corvel::GUI::Windows;
    // Some hosts call every handler at each turn of their loop: what finds nothing pending costs
    // an atomic's check (the queue, our timer descriptor) or one poll (the X connection).
    bool pending = true;
    bool readConnection = m_descriptorRefused;
    if (&caller == m_queueHandler) {
        pending = Windows::MayQueueHaveWork();
    } else if (&caller == m_paceHandler) {
        m_paceCalled = true;
        pending = m_pace.IsDue();
        if (pending)
            m_pace.Take();
    } else if (&caller == m_displayHandler) {
        m_displayCalled = true;
        pending = m_display->HasEventsToRead();
        readConnection = true;
    } else {
        // Hosts that drop a descriptor's handler after one call, or run only timers, never call
        // the idle ticks' either: those signalled since run here. They call the host, which may
        // close the editor meanwhile.
        CVST3IdleTick::RunSignalledOnThisThread();
        if (!caller.IsEnabled())
            return;
        if (!m_descriptorRefused) {
            // The host's timer looks at the window timers, at what Xlib queued and at the busy
            // pace (a drag, our timer descriptor set for work that may have ended since). Some
            // hosts call a descriptor's handler once and then drop it, some run only timers, some
            // never watch the highest descriptor (a select() given it as its count): what a
            // descriptor whose handler was not called since the last tick would have announced
            // is looked for here, the connection with one poll, our timer descriptor by its time
            // without a system call.
            const bool displayServed = std::exchange(m_displayCalled, false);
            const bool paceServed = std::exchange(m_paceCalled, false);
            readConnection = m_displayHandler != nullptr && !displayServed && m_display->HasEventsToRead();
            const bool paceDue = m_paceHandler != nullptr && !paceServed && m_pace.IsDue();
            if (paceDue)
                m_pace.Take();
            pending = readConnection || paceDue || Windows::GetNextTimerDelay() == 0 || m_display->HasQueuedEvents() ||
                      Windows::MayQueueHaveWork() || m_pace.IsArmed() || Windows::GetCapture() != nullptr;
        }
    }
    if (!pending) {
        ++m_idleCallCount;
        return;
    }
    ++m_servedCount;
    Serve(caller, &caller == m_timer, readConnection);
}

void CVST3RunLoopBinding::Serve(CHandler& caller, bool timerTick, bool readConnection)
{
    if (m_serving)
        return;
    m_serving = true;
    // The connection is read by its descriptor's call, or by a timer that stands in for a
    // descriptor not served: any other call finds its data announced by the descriptor, and needs
    // no system call to find nothing there.
    try {
        int rounds = 0;
        do {
            m_display->Pump(readConnection);
            // The binding may have gone meanwhile (the editor closed): nothing of it is touched then.
            if (!caller.IsEnabled())
                return;
            // Xlib reads events along with the replies it waits for: those sit in its queue and no
            // longer wake the descriptor. What this round posted (paints, tasks) waits for the next
            // one: run here, it costs the host no call of its own.
        } while (++rounds < kMaxPumpRounds &&
                 ((readConnection ? m_display->HasEventsToRead() : m_display->HasQueuedEvents()) ||
                  Corvel::GUI::Windows::MayQueueHaveWork()));
        Pace(timerTick);
    } catch (...) {
        // Out of memory, mostly: the next call serves again, unless the editor went meanwhile.
        if (caller.IsEnabled())
            m_serving = false;
        throw;
    }
    m_serving = false;
}

bool CVST3RunLoopBinding::IsBusy() const
{
    namespace Windows = Corvel::GUI::Windows;
    const int shortest = Windows::GetShortestTimerPeriod();
    // Events Xlib read off the connection wake no descriptor: the timer fetches them.
    return m_descriptorRefused || (shortest >= 0 && shortest < static_cast<int>(kIdleTickMs)) ||
           Windows::GetCapture() != nullptr || m_display->HasPendingEvents();
}

void CVST3RunLoopBinding::Pace(bool timerTick)
{
    namespace Windows = Corvel::GUI::Windows;
    if (m_timer == nullptr || m_timerInterval == 0)
        return;
    if (!m_descriptorRefused) {
        // The host's timer stays where it is and runs the window timers of the grid of its period
        // and slower: our descriptor wakes the loop only for other work due before it comes (an
        // animation, a delay, the hover, a drag, events Xlib queued), at most at the busy pace.
        int delay = -1;
        if (Windows::GetCapture() != nullptr || m_display->HasQueuedEvents())
            delay = static_cast<int>(kTickMs);
        const int next = Windows::GetNextTimerDelayBetweenTicks(static_cast<int>(kIdleTickMs));
        if (next >= 0 && next < static_cast<int>(kIdleTickMs)) {
            const int paced = std::max(next, static_cast<int>(kTickMs));
            delay = delay < 0 ? paced : std::min(delay, paced);
        }
        if (delay >= 0)
            m_pace.Arm(delay);
        else
            m_pace.Disarm();
        return;
    }
    if (IsBusy()) {
        m_quietTicks = 0;
        if (m_timerInterval != kTickMs)
            Rearm(kTickMs);
        return;
    }
    // Only the timer's own ticks measure quiet time: descriptors come as often as work does.
    if (m_timerInterval == kTickMs && timerTick && ++m_quietTicks >= kQuietTicksBeforeIdle)
        Rearm(kIdleTickMs);
}

bool CVST3RunLoopBinding::Rearm(Linux::TimerInterval interval)
{
    m_quietTicks = 0;
    // Hosts take a new period only with a new registration; the handler stays the same, so that a
    // call the host still makes for the old one serves the thread as well.
    m_runLoop->unregisterTimer(m_timer);
    if (m_runLoop->registerTimer(m_timer, interval) == kResultOk) {
        m_timerInterval = interval;
        return true;
    }
    if (m_runLoop->registerTimer(m_timer, m_timerInterval) != kResultOk) {
        LogWrapperError("the host's run loop refused the editor's timer: the editor runs on its descriptors only");
        m_timerInterval = 0;
    }
    return false;
}

void CVST3RunLoopBinding::Unbind()
{
    if (m_runLoop == nullptr)
        return;
    const bool served = IsServing();
    StopServing();
    for (CVST3RunLoopBinding** link = &t_firstBinding; *link != nullptr; link = &(*link)->m_nextBinding) {
        if (*link == this) {
            *link = m_nextBinding;
            break;
        }
    }
    m_nextBinding = nullptr;
    // The next editor on the run loop serves the thread from now on; the caller may be a call of
    // ours under way, so what is queued waits for the host's next call.
    if (served)
        for (CVST3RunLoopBinding* other = t_firstBinding; other != nullptr; other = other->m_nextBinding)
            if (other->m_runLoop == m_runLoop) {
                // Without memory for its handlers, the other editor stands still, and this one
                // still goes whole.
                bool started = false;
                try {
                    started = other->StartServing();
                } catch (...) {
                    other->StopServing();
                }
                if (!started)
                    LogWrapperError("the host's run loop refused the editor's timer: the editor cannot run on it");
                break;
            }
    std::exchange(m_runLoop, nullptr)->release();
    m_serving = false;
    if (std::exchange(m_counted, false) && --t_boundCount == 0)
        Corvel::GUI::Windows::SetQueueServed(false);
}

void CVST3RunLoopBinding::StopServing()
{
    if (m_timer != nullptr) {
        m_timer->Disable();
        if (m_timerInterval != 0)
            m_runLoop->unregisterTimer(m_timer);
        m_timerInterval = 0;
        std::exchange(m_timer, nullptr)->release();
    }
    m_pace.Disarm();
    for (CHandler** handler : {&m_queueHandler, &m_displayHandler, &m_paceHandler}) {
        if (*handler == nullptr)
            continue;
        (*handler)->Disable();
        m_runLoop->unregisterEventHandler(*handler);
        std::exchange(*handler, nullptr)->release();
    }
}

} // namespace CorvelExt::VST3Plugin
