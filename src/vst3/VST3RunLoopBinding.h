#pragma once

// Serves the GUI thread on a host's run loop: the thread's message queue (posts, sends, the
// invoker's commands, paints) and the X connection wake it through their descriptors, each with a
// handler of its own, and one periodic timer runs the window timers and whatever Xlib read ahead.
// A descriptor the host refuses is served by the timer alone. Unbinding takes every handler and
// the timer off the run loop again; a handler the host still calls afterwards does nothing.

#include "vst3/VST3EditorDisplay.h"
#include "vst3/interfaces/IPlugView.h"

#include <memory>

namespace CorvelExt::VST3Plugin {

class CVST3RunLoopBinding {
public:
    // The period of the timer that serves window timers (milliseconds).
    static constexpr VST3Interfaces::Linux::TimerInterval kTickMs = 10;

    explicit CVST3RunLoopBinding(std::shared_ptr<CVST3EditorDisplay> display);
    ~CVST3RunLoopBinding();
    CVST3RunLoopBinding(const CVST3RunLoopBinding&) = delete;
    CVST3RunLoopBinding& operator=(const CVST3RunLoopBinding&) = delete;

    // Registers with runLoop (holding a reference to it); an earlier run loop is let go first.
    // False when the run loop refused the timer.
    bool Bind(VST3Interfaces::Linux::IRunLoop* runLoop);
    void Unbind();
    bool IsBound() const { return m_runLoop != nullptr; }

private:
    class CHandler;

    std::shared_ptr<CVST3EditorDisplay> m_display;
    VST3Interfaces::Linux::IRunLoop* m_runLoop = nullptr;
    CHandler* RegisterDescriptor(int fd);

    // One reference each, ours; the descriptors' handlers are null when not registered.
    CHandler* m_timer = nullptr;
    CHandler* m_queueHandler = nullptr;
    CHandler* m_displayHandler = nullptr;
    bool m_counted = false;        // this binding counts among the thread's served loops
};

} // namespace CorvelExt::VST3Plugin
