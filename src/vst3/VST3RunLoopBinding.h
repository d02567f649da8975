#pragma once

// Serves the GUI thread on a host's run loop: the thread's message queue (posts, sends, the
// invoker's commands, paints) and the X connection wake it through their descriptors, each with a
// handler of its own, a timer descriptor of ours wakes it for window timers faster than the host's
// timer (an animation) or off the timers' grid (a delay) and while a drag holds the mouse, and one
// timer of the host's runs the other window timers (the quiet refreshes, the editor's idle work)
// and what Xlib read off the connection meanwhile. The connection's own handler reads the
// connection; so does the host's timer when that handler was not called since the timer last
// came (hosts that call a handler once and drop it, that run only timers, or whose select() never
// watches the highest descriptor), after one poll, and it does our timer descriptor's work when
// that one's handler was not called either.
// Hosts run one timer of their own for all plug-ins, some at the shortest interval they were ever
// given, some restarting it at every registration, some polling the descriptors only on it: so
// the host's timer is registered once, at the quiet period of window timers, and never shorter,
// however busy the editor gets; the timer descriptor carries the faster work. A host that refuses
// a descriptor gets the old arrangement instead (with a warning the first time in the process):
// the timer serves everything, at the output refresh period while the editor is busy (a window
// timer faster than the quiet period, a drag, events the descriptors will not announce) and at the
// quiet period after a second of busy-period ticks found nothing to do, registered again only at
// each change.
// Some hosts call every handler at each turn of their loop, readable or not: a handler that finds
// nothing pending returns after a check of an atomic (the queue, our timer descriptor) or one
// poll (the X connection), without serving the thread; the host's timer with nothing due makes
// one system call at most (that poll, when the connection's handler was not called since), and
// one that ran window timers that found nothing to do no more.
// The descriptors and the window timers are the thread's, not one editor's: of the bindings of a
// thread on one run loop, the first serves the thread for all of them, so that more editors cost
// the host no more wake-ups (and a host that takes one handler per descriptor refuses none); when
// it goes, the next one takes over.
// Unbinding takes every handler and the timer off the run loop again; a handler the host still
// calls afterwards does nothing.

#include "core/threads/TimerGrid.h"
#include "platform/events/WakeupFd.h"
#include "vst3/VST3EditorDisplay.h"
#include "vst3/VST3RunLoopHandler.h"
#include "vst3/interfaces/IPlugView.h"

#include <memory>

namespace CorvelExt::VST3Plugin {

class CVST3RunLoopBinding {
public:
    // The busy pace (milliseconds): the default refresh rate of output data, 50 per second. Window
    // timers faster than the host's timer run at most this often.
    static constexpr VST3Interfaces::Linux::TimerInterval kTickMs = 20;
    // The host's timer: the quiet period, at which the refresh timers of values that do not move
    // run; window timers of the grid of this period and slower run at its ticks.
    static constexpr VST3Interfaces::Linux::TimerInterval kIdleTickMs = Corvel::System::kGridTimerMaxPeriodMs;
    // Busy-period ticks without work before a timer that serves everything slows down: a second's
    // worth.
    static constexpr int kQuietTicksBeforeIdle = 1000 / kTickMs;

    explicit CVST3RunLoopBinding(std::shared_ptr<CVST3EditorDisplay> display);
    ~CVST3RunLoopBinding();
    CVST3RunLoopBinding(const CVST3RunLoopBinding&) = delete;
    CVST3RunLoopBinding& operator=(const CVST3RunLoopBinding&) = delete;

    // Registers with runLoop (holding a reference to it); an earlier run loop is let go first.
    // False when the run loop refused the timer.
    bool Bind(VST3Interfaces::Linux::IRunLoop* runLoop);
    void Unbind();
    bool IsBound() const { return m_runLoop != nullptr; }

    // The interval the timer is registered with; 0 while it is off the run loop (or another
    // binding serves the thread).
    VST3Interfaces::Linux::TimerInterval GetTimerInterval() const { return m_timerInterval; }
    // Whether this binding's handlers are the ones on the run loop.
    bool IsServing() const { return m_timer != nullptr; }
    // Whether our timer descriptor is set to wake the host's loop (busy work due soon).
    bool IsPaceArmed() const { return m_pace.IsArmed(); }
    // The host's calls that served the thread, and those that found nothing to do.
    int GetServedCount() const { return m_servedCount; }
    int GetIdleCallCount() const { return m_idleCallCount; }

private:
    using CHandler = TVST3RunLoopHandler<CVST3RunLoopBinding>;

    // Registers the descriptors and the timer; false when the run loop refused the timer.
    bool StartServing();
    void StopServing();

    CHandler* RegisterDescriptor(int fd);
    // The host called caller: serves the thread unless the call finds nothing pending.
    void OnHostCall(CHandler& caller);
    // Runs what the queue and Xlib hold (and the X connection has, with readConnection), and the
    // window timers due; then sets the pace, counting a quiet tick when the host's timer called
    // (timerTick).
    void Serve(CHandler& caller, bool timerTick, bool readConnection);
    // Whether the thread's GUI needs the busy pace now.
    bool IsBusy() const;
    // After serving the thread: our timer descriptor set for the next busy work, or (a refused
    // descriptor) the busy period at once when busy, the idle period after enough quiet ticks.
    void Pace(bool timerTick);
    // Registers the timer again at interval; false (and the previous interval kept) when the
    // host refused it.
    bool Rearm(VST3Interfaces::Linux::TimerInterval interval);
    static void ServeFromRunLoop(CVST3RunLoopBinding& binding, CHandler& caller) { binding.OnHostCall(caller); }

    std::shared_ptr<CVST3EditorDisplay> m_display;
    VST3Interfaces::Linux::IRunLoop* m_runLoop = nullptr;
    Corvel::Platform::CTimerWakeupFd m_pace;

    // One reference each, ours; the descriptors' handlers are null when not registered.
    CHandler* m_timer = nullptr;
    CHandler* m_queueHandler = nullptr;
    CHandler* m_displayHandler = nullptr;
    CHandler* m_paceHandler = nullptr;
    VST3Interfaces::Linux::TimerInterval m_timerInterval = 0;
    int m_quietTicks = 0;              // busy-period ticks in a row that found no work
    bool m_descriptorRefused = false;  // only the timer serves what a descriptor would announce
    bool m_serving = false;
    // The host called the connection's handler, our timer descriptor's, since its timer last came.
    bool m_displayCalled = false;
    bool m_paceCalled = false;
    bool m_counted = false;        // this binding counts among the thread's served loops
    CVST3RunLoopBinding* m_nextBinding = nullptr; // the thread's next binding, in bind order
    int m_servedCount = 0;
    int m_idleCallCount = 0;
};

} // namespace CorvelExt::VST3Plugin
