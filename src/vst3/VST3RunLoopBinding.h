#pragma once

// Serves the GUI thread on a host's run loop: the thread's message queue (posts, sends, the
// invoker's commands, paints) and the X connection wake it through their descriptors, each with a
// handler of its own, and one timer runs the window timers. The timer is armed for the next due
// window timer only and taken off the run loop while none is set, so that an idle editor costs no
// wake-ups. A descriptor the host refuses is served by a periodic timer instead, with a warning
// the first time in the process.
// The descriptors and the window timers are the thread's, not one editor's: of the bindings of a
// thread on one run loop, the first serves the thread for all of them, so that more editors cost
// the host no more wake-ups (and a host that takes one handler per descriptor refuses none); when
// it goes, the next one takes over.
// Unbinding takes every handler and the timer off the run loop again; a handler the host still
// calls afterwards does nothing.

#include "vst3/VST3EditorDisplay.h"
#include "vst3/VST3RunLoopHandler.h"
#include "vst3/interfaces/IPlugView.h"

#include <memory>

namespace CorvelExt::VST3Plugin {

class CVST3RunLoopBinding {
public:
    // The period of the timer that serves the queue and the X connection when the host refused a
    // descriptor of theirs (milliseconds): the default refresh rate of output data, 50 per second.
    static constexpr VST3Interfaces::Linux::TimerInterval kPollingTickMs = 20;

    explicit CVST3RunLoopBinding(std::shared_ptr<CVST3EditorDisplay> display);
    ~CVST3RunLoopBinding();
    CVST3RunLoopBinding(const CVST3RunLoopBinding&) = delete;
    CVST3RunLoopBinding& operator=(const CVST3RunLoopBinding&) = delete;

    // Registers with runLoop (holding a reference to it); an earlier run loop is let go first.
    // False when the run loop refused the timer.
    bool Bind(VST3Interfaces::Linux::IRunLoop* runLoop);
    void Unbind();
    bool IsBound() const { return m_runLoop != nullptr; }

    // The interval the timer is registered with now; 0 while it is off the run loop (or another
    // binding serves the thread).
    VST3Interfaces::Linux::TimerInterval GetTimerInterval() const { return m_timerInterval; }
    // Whether this binding's handlers are the ones on the run loop.
    bool IsServing() const { return m_timer != nullptr; }

private:
    using CHandler = TVST3RunLoopHandler<CVST3RunLoopBinding>;

    // Registers the timer and the descriptors; false when the run loop refused the timer.
    // serveNow runs what is queued at once (not while another binding's call is under way).
    bool StartServing(bool serveNow);
    void StopServing();

    CHandler* RegisterDescriptor(int fd);
    // Runs what the queue and the X connection hold, then arms the timer for what is due next.
    void Serve(CHandler& caller);
    static void ServeFromRunLoop(CVST3RunLoopBinding& binding, CHandler& caller) { binding.Serve(caller); }
    void ArmTimer();
    bool RegisterTimer(VST3Interfaces::Linux::TimerInterval interval);
    void UnregisterTimer();

    std::shared_ptr<CVST3EditorDisplay> m_display;
    VST3Interfaces::Linux::IRunLoop* m_runLoop = nullptr;

    // One reference each, ours; the descriptors' handlers are null when not registered.
    CHandler* m_timer = nullptr;
    CHandler* m_queueHandler = nullptr;
    CHandler* m_displayHandler = nullptr;
    VST3Interfaces::Linux::TimerInterval m_timerInterval = 0;
    bool m_polling = false;        // a descriptor was refused: the timer ticks for good
    bool m_timerRefused = false;   // told once in the log
    bool m_serving = false;
    bool m_counted = false;        // this binding counts among the thread's served loops
};

} // namespace CorvelExt::VST3Plugin
