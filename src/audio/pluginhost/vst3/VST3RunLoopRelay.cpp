/*
 * Relays a hosted editor's descriptors and timers to the GUI thread's queue. A registration checks
 * its arguments and the thread, starts the watch or the window timer, and only then takes a
 * reference and records the handler. The queue comes back through OnDescriptor and OnTimer, which
 * look the handler up in those same lists before calling it. Taking off works the other way round:
 * the list entry goes first and the reference last. The lists have no lock, so the four interface
 * calls turn away other threads.
 */
#include "audio/pluginhost/vst3/VST3RunLoopRelay.h"

#include "gui/windows/WindowClassManager.h"
#include "gui/windows/WindowTable.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace Corvel::Audio::VST3Host {

using namespace CorvelExt::VST3Interfaces;
namespace Windows = GUI::Windows;

namespace {
constexpr const char* kRelayProperty = "Corvel.VST3RunLoopRelay";

void LogRelayProblem(const char* text)
{
    std::fprintf(stderr, "Corvel: hosted VST3 editor: %s\n", text);
}
} // namespace

CVST3RunLoopRelay::CVST3RunLoopRelay() : m_thread(Platform::GetCurrentThreadId()) {}

CVST3RunLoopRelay::~CVST3RunLoopRelay()
{
    UnregisterAll();
}

bool CVST3RunLoopRelay::IsOwnThread() const
{
    if (Platform::GetCurrentThreadId() == m_thread)
        return true;
    LogRelayProblem("the plug-in used the run loop off the GUI thread: refused");
    return false;
}

tresult CVST3RunLoopRelay::registerEventHandler(IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (handler == nullptr || fd < 0)
        return kInvalidArgument;
    if (!IsOwnThread())
        return kResultFalse;
    // Handlers may share a descriptor, but it is watched once: with A and then B on descriptor 7,
    // A starts the watch, B only adds an entry, and OnDescriptor calls both.
    const bool watched = std::any_of(m_handlers.begin(), m_handlers.end(), [fd](const SHandler& e) { return e.fd == fd; });
    if (!watched && !Windows::WatchDescriptor(fd, [this, fd] { OnDescriptor(fd); })) {
        LogRelayProblem("a descriptor of the plug-in's editor cannot be watched");
        return kResultFalse;
    }
    // The reference comes after the watch has succeeded, so the failure paths above have nothing
    // to undo.
    handler->addRef();
    m_handlers.push_back({handler, fd});
    return kResultOk;
}

tresult CVST3RunLoopRelay::unregisterEventHandler(IEventHandler* handler)
{
    if (handler == nullptr)
        return kInvalidArgument;
    if (!IsOwnThread())
        return kResultFalse;
    // The entries leave the list before any release: a release may run plug-in code that calls
    // back and changes m_handlers, which would invalidate an iterator still walking it.
    std::vector<SHandler> removed;
    for (auto it = m_handlers.begin(); it != m_handlers.end();) {
        if (it->handler == handler) {
            removed.push_back(*it);
            it = m_handlers.erase(it);
        } else {
            ++it;
        }
    }
    for (const SHandler& entry : removed) {
        // The watch ends only with the last entry for its descriptor. If A is on 7 and 8 and B on
        // 7, taking A off ends the watch on 8 and leaves 7 running for B.
        if (std::none_of(m_handlers.begin(), m_handlers.end(), [&](const SHandler& e) { return e.fd == entry.fd; }))
            Windows::UnwatchDescriptor(entry.fd);
        entry.handler->release();
    }
    return removed.empty() ? kInvalidArgument : kResultOk;
}

tresult CVST3RunLoopRelay::registerTimer(ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    if (handler == nullptr || milliseconds == 0)
        return kInvalidArgument;
    // The thread check has to come first, because EnsureTimerWindow may create the window, which
    // must belong to the relay's thread.
    if (!IsOwnThread() || !EnsureTimerWindow())
        return kResultFalse;
    // Limited before the cast, so a wide interval cannot wrap to a short one: 7200000 ms becomes
    // 3600000.
    const auto period = static_cast<unsigned>(std::min(milliseconds, kMaxTimerPeriodMs));
    // Every attempt takes a fresh id, even one that fails below, so a late tick of a removed timer
    // cannot reach the handler of a newer one.
    const std::uintptr_t id = m_nextTimerId++;
    if (!Windows::SetTimer(m_timerWindow, id, period))
        return kResultFalse;
    handler->addRef();
    m_timers.push_back({handler, id});
    return kResultOk;
}

tresult CVST3RunLoopRelay::unregisterTimer(ITimerHandler* handler)
{
    if (handler == nullptr)
        return kInvalidArgument;
    if (!IsOwnThread())
        return kResultFalse;
    std::vector<STimer> removed;
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        if (it->handler == handler) {
            removed.push_back(*it);
            it = m_timers.erase(it);
        } else {
            ++it;
        }
    }
    // A handler registered for several timers loses all of them here. The window stays for later
    // registrations.
    for (const STimer& entry : removed) {
        Windows::KillTimer(m_timerWindow, entry.id);
        entry.handler->release();
    }
    return removed.empty() ? kInvalidArgument : kResultOk;
}

std::size_t CVST3RunLoopRelay::UnregisterAll()
{
    // Counted before the swaps below empty both lists.
    const std::size_t left = m_handlers.size() + m_timers.size();
    // Taken off first and released after: a release may end a plug-in object that calls back.
    std::vector<SHandler> handlers;
    handlers.swap(m_handlers);
    std::vector<STimer> timers;
    timers.swap(m_timers);
    for (const SHandler& entry : handlers)
        Windows::UnwatchDescriptor(entry.fd);
    if (m_timerWindow != nullptr) {
        Windows::DestroyWindow(m_timerWindow); // its timers go with it
        // Cleared so that a later registerTimer makes a new window.
        m_timerWindow = nullptr;
    }
    for (const SHandler& entry : handlers)
        entry.handler->release();
    for (const STimer& entry : timers)
        entry.handler->release();
    return left;
}

void CVST3RunLoopRelay::OnDescriptor(int fd)
{
    // A handler may unregister itself or others: each is looked up again, and held while called.
    std::vector<IEventHandler*> due;
    // A snapshot, since the calls below may change m_handlers. Its pointers carry no reference:
    // they are only compared until the lookup finds the handler still registered, so one that
    // ended during an earlier call is not touched.
    for (const SHandler& entry : m_handlers)
        if (entry.fd == fd)
            due.push_back(entry.handler);
    // Keeps the relay alive through the loop, as a handler may give back the last other reference
    // to it.
    TInterfacePtr<CVST3RunLoopRelay> self(this);
    for (IEventHandler* handler : due) {
        const bool registered = std::any_of(m_handlers.begin(), m_handlers.end(),
                                            [&](const SHandler& e) { return e.handler == handler && e.fd == fd; });
        if (!registered)
            continue;
        TInterfacePtr<IEventHandler> held(handler);
        handler->onFDIsSet(fd);
    }
}

void CVST3RunLoopRelay::OnTimer(std::uintptr_t id)
{
    // A tick whose timer has been taken off finds no entry and is dropped.
    const auto found = std::find_if(m_timers.begin(), m_timers.end(), [id](const STimer& e) { return e.id == id; });
    if (found == m_timers.end())
        return;
    TInterfacePtr<CVST3RunLoopRelay> self(this);
    // Copied out of the entry before the call: onTimer may unregister timers, after which the
    // iterator is no longer valid.
    TInterfacePtr<ITimerHandler> held(found->handler);
    held->onTimer();
}

bool CVST3RunLoopRelay::EnsureTimerWindow()
{
    // The window is made with the first timer and then shared by all of them, told apart by id.
    if (m_timerWindow != nullptr)
        return true;
    const Core::CCharString className = GUI::GetModuleScopedName("VST3RunLoopRelay");
    Windows::CWindowClass windowClass;
    windowClass.name = className.GetString();
    windowClass.procedure = &CVST3RunLoopRelay::TimerWindowProcedure;
    windowClass.instance = GUI::GetModuleInstance();
    GUI::CWindowClassManager::Get().RegisterWindowClass(windowClass); // an existing class is simply used
    m_timerWindow = Windows::CreateWindow(className.GetString(), Windows::Styles::kDisabled, Core::C2DRectangle(),
                                          nullptr, this);
    if (m_timerWindow == nullptr)
        LogRelayProblem("no window for the timers of the plug-in's editor");
    return m_timerWindow != nullptr;
}

Platform::MessageResult CVST3RunLoopRelay::TimerWindowProcedure(Platform::WindowHandle window, unsigned message,
                                                                Platform::MessageParam wParam,
                                                                Platform::MessageLParam lParam)
{
    // The procedure is static, so the relay pointer given to CreateWindow is kept as a window
    // property, where later timer messages find it.
    if (message == Platform::Messages::kCreate) {
        Windows::SetProperty(window, kRelayProperty, reinterpret_cast<Windows::CCreateParams*>(lParam)->createParam);
        return 0;
    }
    if (message == Windows::Messages::kTimer) {
        if (auto* relay = static_cast<CVST3RunLoopRelay*>(Windows::GetProperty(window, kRelayProperty)))
            relay->OnTimer(static_cast<std::uintptr_t>(wParam));
        return 0;
    }
    return Windows::DefaultWindowProcedure(window, message, wParam, lParam);
}

} // namespace Corvel::Audio::VST3Host
