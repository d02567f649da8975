#pragma once

// Serves the GUI thread on a host's run loop: the thread's message queue (posts, sends, the
// invoker's commands, paints) and the X connection wake it through their descriptors, each with a
// handler of its own, and one timer runs the window timers and serves whatever a descriptor the
// host refused holds (with a warning the first time in the process).
// The timer runs at one of two fixed periods: the output refresh period while the editor is busy
// (a window timer runs faster than the quiet period, the mouse is captured for a drag, events wait
// that the descriptors will not announce, or a descriptor was refused), and the quiet period of
// window timers while it idles. It slows down only after a second of busy-period ticks found
// nothing to do, and speeds up at the first call that finds work, so that it is registered again
// when the editor turns idle or busy, never per tick: hosts run one timer of their own for all
// plug-ins, some at the shortest interval they were ever given, some restarting it at every
// registration, some polling the descriptors only on it, so that arming it for each window
// timer's wait woke them far more often than the refresh needs. A host that polls our descriptors
// only on its timer (and so refuses none) keeps polling at the rate it chose; the quiet period
// costs it nothing more.
// The descriptors and the window timers are the thread's, not one editor's: of the bindings of a
// thread on one run loop, the first serves the thread for all of them, so that more editors cost
// the host no more wake-ups (and a host that takes one handler per descriptor refuses none); when
// it goes, the next one takes over.
// Unbinding takes every handler and the timer off the run loop again; a handler the host still
// calls afterwards does nothing.

#include "core/threads/TimerGrid.h"
#include "vst3/VST3EditorDisplay.h"
#include "vst3/VST3RunLoopHandler.h"
#include "vst3/interfaces/IPlugView.h"

#include <memory>

namespace CorvelExt::VST3Plugin {

class CVST3RunLoopBinding {
public:
    // The period of the timer while busy (milliseconds): the default refresh rate of output data,
    // 50 per second. Window timers due sooner run at its next tick.
    static constexpr VST3Interfaces::Linux::TimerInterval kTickMs = 20;
    // The period while idle: the quiet period, at which the refresh timers of values that do not
    // move run (and on whose grid they wake together); slower window timers run at its ticks.
    static constexpr VST3Interfaces::Linux::TimerInterval kIdleTickMs = Corvel::System::kGridTimerMaxPeriodMs;
    // Busy-period ticks without work before the timer slows down: a second's worth.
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

private:
    using CHandler = TVST3RunLoopHandler<CVST3RunLoopBinding>;

    // Registers the timer and the descriptors; false when the run loop refused the timer.
    bool StartServing();
    void StopServing();

    CHandler* RegisterDescriptor(int fd);
    // Runs what the queue and the X connection hold, and the window timers due; then sets the
    // timer's pace, counting a quiet tick when the host's timer called (timerTick).
    void Serve(CHandler& caller, bool timerTick);
    // Whether the thread's GUI needs the busy period now.
    bool IsBusy() const;
    // After serving the thread: the busy period at once when busy, the idle period after enough
    // quiet ticks of the timer.
    void Pace(bool timerTick);
    // Registers the timer again at interval; false (and the previous interval kept) when the
    // host refused it.
    bool Rearm(VST3Interfaces::Linux::TimerInterval interval);
    static void ServeFromRunLoop(CVST3RunLoopBinding& binding, CHandler& caller)
    {
        binding.Serve(caller, &caller == binding.m_timer);
    }

    std::shared_ptr<CVST3EditorDisplay> m_display;
    VST3Interfaces::Linux::IRunLoop* m_runLoop = nullptr;

    // One reference each, ours; the descriptors' handlers are null when not registered.
    CHandler* m_timer = nullptr;
    CHandler* m_queueHandler = nullptr;
    CHandler* m_displayHandler = nullptr;
    VST3Interfaces::Linux::TimerInterval m_timerInterval = 0;
    int m_quietTicks = 0;              // busy-period ticks in a row that found no work
    bool m_descriptorRefused = false;  // only the timer serves what a descriptor would announce
    bool m_serving = false;
    bool m_counted = false;        // this binding counts among the thread's served loops
};

} // namespace CorvelExt::VST3Plugin
