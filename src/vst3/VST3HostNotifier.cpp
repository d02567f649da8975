#include "vst3/VST3HostNotifier.h"

#include "platform/threads/Threads.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <utility>
#include <vector>
#include <unistd.h>

namespace CorvelExt::VST3Plugin {

using namespace VST3Interfaces;
using SCore = CVST3HostNotifier::SCore;

namespace {
// The audio thread's block runs: no system call from posts.
thread_local bool t_inAudioBlock = false;

// How long a delivery waits while another thread is inside a call of the host's, and how often.
constexpr int kOwnThreadRetryMs = 20;
constexpr int kOwnThreadRetries = 10;

// The plug-in's thread that tells hosts without a way to their UI thread what waits: one for the
// process, started at the first need, asleep until a request is due. No notifier waits for it,
// so that a host holding its lock while it lets an instance go never waits on a delivery that
// waits for that lock; what a delivery needs it holds itself.
class COwnThreadDelivery {
public:
    static COwnThreadDelivery& Instance()
    {
        static COwnThreadDelivery instance;
        return instance;
    }

    void Request(std::weak_ptr<SCore> core, int delayMs, int attempt)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                return;
            m_requests.push_back({std::move(core), Clock::now() + std::chrono::milliseconds(delayMs), attempt});
            // A thread of ours: it blocks the host's signals from its start.
            if (!m_thread.HasThread() && !m_thread.Start(&COwnThreadDelivery::Serve, this))
                return;
        }
        m_changed.notify_one();
    }

    ~COwnThreadDelivery()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_one();
        m_thread.Join();
    }

private:
    using Clock = std::chrono::steady_clock;
    struct SRequest {
        std::weak_ptr<SCore> core;
        Clock::time_point due;
        int attempt = 0;
    };

    static int Serve(void* self)
    {
        static_cast<COwnThreadDelivery*>(self)->Run();
        return 0;
    }

    void Run()
    {
        Corvel::Platform::SetCurrentThreadName("notify");
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            if (m_requests.empty()) {
                m_changed.wait(lock);
                continue;
            }
            const auto next = std::min_element(m_requests.begin(), m_requests.end(),
                                               [](const SRequest& a, const SRequest& b) { return a.due < b.due; });
            // A copy: a request that comes meanwhile may move the list.
            const Clock::time_point due = next->due;
            if (Clock::now() < due) {
                m_changed.wait_until(lock, due);
                continue;
            }
            SRequest request = std::move(*next);
            m_requests.erase(next);
            lock.unlock();
            if (std::shared_ptr<SCore> core = request.core.lock()) {
                core->ownThreadRequested.store(false, std::memory_order_release);
                if (core->DeliverOnOwnThread(request.attempt) == SCore::EOwnThread::kLater &&
                    !core->ownThreadRequested.exchange(true, std::memory_order_acq_rel))
                    Request(core, kOwnThreadRetryMs, request.attempt + 1);
            }
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<SRequest> m_requests;
    Corvel::Platform::CNativeThread m_thread;
    bool m_stop = false;
};

void ReleaseHandlers(IComponentHandler* handler, IComponentHandler2* handler2)
{
    if (handler2)
        handler2->release();
    if (handler)
        handler->release();
}
} // namespace

// ---- the shared part

SCore::SCore()
{
    for (std::size_t i = 0; i < kCapacity; ++i)
        cells[i].sequence.store(i, std::memory_order_relaxed);
}

bool SCore::HasPending() const
{
    if (valuesChanged.load(std::memory_order_acquire))
        return true;
    const std::size_t position = dequeue.load(std::memory_order_acquire);
    const SCell& cell = cells[position & (kCapacity - 1)];
    return cell.sequence.load(std::memory_order_acquire) == position + 1;
}

void SCore::DrainQueue(IComponentHandler* to, IComponentHandler2* to2)
{
    // A handler that calls back into the plug-in must not drain the queue a second time, nor may
    // two threads drain at once.
    if (to == nullptr || draining.exchange(true, std::memory_order_acq_rel))
        return;
    const unsigned epoch = handlerEpoch.load(std::memory_order_acquire);
    const auto current = [&] { return handlerEpoch.load(std::memory_order_acquire) == epoch; };
    SCall call;
    while (current() && Pop(call))
        Deliver(call, to, to2);
    // Last: the host reads the values once the edits before it are in.
    if (current() && valuesChanged.exchange(false, std::memory_order_acq_rel))
        to->restartComponent(kParamValuesChanged);
    // Disconnected meanwhile: nobody is left to tell.
    bool disconnected = false;
    {
        std::lock_guard lock(handlerLock);
        disconnected = handler == nullptr;
    }
    if (disconnected)
        while (Pop(call)) {
        }
    draining.store(false, std::memory_order_release);
}

void SCore::Deliver(const SCall& call, IComponentHandler* to, IComponentHandler2* to2)
{
    switch (call.kind) {
    case kBeginEdit:
        to->beginEdit(call.id);
        break;
    case kPerformEdit:
        if (call.epoch == valueEpoch.load(std::memory_order_acquire))
            to->performEdit(call.id, call.value);
        break;
    case kEndEdit:
        to->endEdit(call.id);
        break;
    case kRestart:
        to->restartComponent(static_cast<int32>(call.id));
        break;
    case kSetDirty:
        if (to2)
            to2->setDirty(kTBoolTrue);
        break;
    case kProgramListChange:
        if (call.epoch == valueEpoch.load(std::memory_order_acquire)) {
            // Asked of the handler at each delivery: programs change seldom, and no reference is
            // kept apart from the handler's.
            void* unit = nullptr;
            if (to->queryInterface(IUnitHandler::iid, &unit) == kResultOk && unit != nullptr) {
                static_cast<IUnitHandler*>(unit)->notifyProgramListChange(static_cast<ProgramListID>(call.id),
                                                                         static_cast<int32>(call.value));
                static_cast<IUnitHandler*>(unit)->release();
            }
        }
        break;
    default:
        break;
    }
}

SCore::EOwnThread SCore::DeliverOnOwnThread(int attempt)
{
    // A way to the UI thread appeared, or took what waited.
    if (!HasPending() || tickFd.load(std::memory_order_acquire) >= 0 || hostLoopSeen.load(std::memory_order_acquire))
        return EOwnThread::kDone;
    // The host's call may hold what its handler takes, or run on without a lock: told after it.
    if (hostCallThread.load(std::memory_order_acquire) != std::thread::id() && attempt < kOwnThreadRetries)
        return EOwnThread::kLater;
    IComponentHandler* to = nullptr;
    IComponentHandler2* to2 = nullptr;
    {
        std::lock_guard lock(handlerLock);
        to = handler;
        to2 = handler2;
        if (to == nullptr)
            return EOwnThread::kDone;
        to->addRef();
        if (to2)
            to2->addRef();
    }
    ownThreadDeliveries.fetch_add(1, std::memory_order_relaxed);
    DrainQueue(to, to2);
    ReleaseHandlers(to, to2);
    return EOwnThread::kDone;
}

void SCore::RequestOwnThread()
{
    if (hostLoopSeen.load(std::memory_order_acquire) || ownThreadRequested.exchange(true, std::memory_order_acq_rel))
        return;
    COwnThreadDelivery::Instance().Request(weak_from_this(), CVST3HostNotifier::kOwnThreadDelayMs, 0);
}

bool SCore::Push(const SCall& call)
{
    std::size_t position = enqueue.load(std::memory_order_relaxed);
    for (;;) {
        SCell& cell = cells[position & (kCapacity - 1)];
        const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
        const auto difference = static_cast<std::ptrdiff_t>(sequence) - static_cast<std::ptrdiff_t>(position);
        if (difference == 0) {
            if (enqueue.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                cell.call = call;
                cell.sequence.store(position + 1, std::memory_order_release);
                return true;
            }
        } else if (difference < 0) {
            return false; // full
        } else {
            position = enqueue.load(std::memory_order_relaxed);
        }
    }
}

bool SCore::Pop(SCall& call)
{
    const std::size_t position = dequeue.load(std::memory_order_relaxed);
    SCell& cell = cells[position & (kCapacity - 1)];
    const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
    if (static_cast<std::ptrdiff_t>(sequence) - static_cast<std::ptrdiff_t>(position + 1) < 0)
        return false; // empty, or the producer of this cell has not finished writing
    call = cell.call;
    dequeue.store(position + 1, std::memory_order_relaxed);
    cell.sequence.store(position + kCapacity, std::memory_order_release);
    return true;
}

// ---- the notifier

CVST3HostNotifier::CVST3HostNotifier() : m_core(std::make_shared<SCore>()) {}

CVST3HostNotifier::~CVST3HostNotifier()
{
    SetHandler(nullptr);
}

bool CVST3HostNotifier::IsUIThread() const
{
    return m_core->uiThread.load(std::memory_order_acquire) == std::this_thread::get_id();
}

void CVST3HostNotifier::SetHandler(IComponentHandler* handler)
{
    SCore& core = *m_core;
    if (handler == core.handler)
        return;
    IComponentHandler2* handler2 = nullptr;
    bool unitHandler = false;
    if (handler) {
        handler->addRef();
        void* obj = nullptr;
        if (handler->queryInterface(IComponentHandler2::iid, &obj) == kResultOk && obj)
            handler2 = static_cast<IComponentHandler2*>(obj);
        void* unit = nullptr;
        if (handler->queryInterface(IUnitHandler::iid, &unit) == kResultOk && unit) {
            unitHandler = true;
            static_cast<IUnitHandler*>(unit)->release();
        }
    }
    core.unitHandler.store(unitHandler, std::memory_order_release);
    IComponentHandler* old = nullptr;
    IComponentHandler2* old2 = nullptr;
    {
        std::lock_guard lock(core.handlerLock);
        old = std::exchange(core.handler, handler);
        old2 = std::exchange(core.handler2, handler2);
        core.handlerEpoch.fetch_add(1, std::memory_order_acq_rel);
    }
    // A delivery under way holds references of its own.
    ReleaseHandlers(old, old2);
    if (!handler) {
        core.hasHandler.store(false, std::memory_order_release);
        // Nobody is left to tell: whatever waits is dropped (by a delivery under way, if any).
        if (!core.draining.exchange(true, std::memory_order_acq_rel)) {
            SCore::SCall ignored;
            while (core.Pop(ignored)) {
            }
            core.draining.store(false, std::memory_order_release);
        }
        core.valuesChanged.store(false, std::memory_order_release);
        return;
    }
    // A host that gives a handler runs a user interface, which GLib's context may serve; a host
    // that gives none (a render, a scan) never meets GLib, which ends the process when its own
    // allocation fails. Without the source, the plug-in's own thread delivers.
    m_hostLoop.Attach();
    core.uiThread.store(std::this_thread::get_id(), std::memory_order_release);
    core.hasHandler.store(true, std::memory_order_release);
}

CVST3HostNotifier::CHostLoad::CHostLoad(CVST3HostNotifier& notifier)
    : m_notifier(notifier),
      m_outer(notifier.m_core->hostLoadThread.exchange(std::this_thread::get_id(), std::memory_order_acq_rel))
{
}

CVST3HostNotifier::CHostLoad::~CHostLoad()
{
    m_notifier.m_core->hostLoadThread.store(m_outer, std::memory_order_release);
}

CVST3HostNotifier::CHostCall::CHostCall(CVST3HostNotifier* notifier)
    : m_notifier(notifier),
      m_outer(notifier ? notifier->m_core->hostCallThread.exchange(std::this_thread::get_id(), std::memory_order_acq_rel)
                       : std::thread::id())
{
}

CVST3HostNotifier::CHostCall::~CHostCall()
{
    if (m_notifier)
        m_notifier->m_core->hostCallThread.store(m_outer, std::memory_order_release);
}

CVST3HostNotifier::CAudioThread::CAudioThread() : m_outer(std::exchange(t_inAudioBlock, true)) {}

CVST3HostNotifier::CAudioThread::~CAudioThread()
{
    t_inAudioBlock = m_outer;
}

bool CVST3HostNotifier::IsInHostCall() const
{
    return m_core->hostCallThread.load(std::memory_order_acquire) == std::this_thread::get_id();
}

void CVST3HostNotifier::Post(int kind, ParamID id, double value)
{
    SCore& core = *m_core;
    if (!HasHandler() || core.hostLoadThread.load(std::memory_order_acquire) == std::this_thread::get_id())
        return;
    const SCore::SCall call{kind, id, value, core.valueEpoch.load(std::memory_order_acquire)};
    // A user's edit on the UI thread goes at once (what other threads queued earlier first); the
    // host's lock may be held around anything else.
    const bool edit = kind == kBeginEdit || kind == kPerformEdit || kind == kEndEdit;
    if (edit && IsUIThread() && !IsInHostCall()) {
        core.DrainQueue(core.handler, core.handler2);
        core.Deliver(call, core.handler, core.handler2);
        return;
    }
    if (!core.Push(call)) {
        core.dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (!t_inAudioBlock)
        Wake();
}

void CVST3HostNotifier::RestartComponent(int32 flags)
{
    if (flags != kParamValuesChanged) {
        Post(kRestart, static_cast<ParamID>(flags), 0.0);
        return;
    }
    if (!HasHandler() || m_core->hostLoadThread.load(std::memory_order_acquire) == std::this_thread::get_id())
        return;
    m_core->valuesChanged.store(true, std::memory_order_release);
    if (!t_inAudioBlock)
        Wake();
}

void CVST3HostNotifier::SignalTick() noexcept
{
    const int fd = m_core->tickFd.load(std::memory_order_acquire);
    if (fd < 0)
        return;
    const std::uint64_t one = 1;
    ssize_t written;
    do {
        written = ::write(fd, &one, sizeof one);
    } while (written < 0 && errno == EINTR);
    // A full counter (EAGAIN) wakes the loop all the same. Counted once written, so that a tick
    // that sees the count has something to read.
    m_core->tickSignals.fetch_add(1, std::memory_order_acq_rel);
}

void CVST3HostNotifier::SetTickDescriptor(int fd)
{
    m_core->tickFd.store(fd, std::memory_order_release);
    m_core->tickWoken.store(false, std::memory_order_release);
    // What waited for a tick that was not there yet.
    WakeIfPending();
}

void CVST3HostNotifier::Wake()
{
    if (!HasTick()) {
        m_hostLoop.Wake();
        m_core->RequestOwnThread();
        return;
    }
    if (!m_core->tickWoken.exchange(true, std::memory_order_acq_rel))
        SignalTick();
}

bool CVST3HostNotifier::WakeIfPending()
{
    if (!m_core->HasPending())
        return false;
    Wake();
    return true;
}

void CVST3HostNotifier::OnTick()
{
    // Posts from here on wake the next tick.
    m_core->tickWoken.store(false, std::memory_order_release);
    if (m_core->handler && IsUIThread())
        m_core->DrainQueue(m_core->handler, m_core->handler2);
}

void CVST3HostNotifier::OnHostLoop()
{
    if (IsUIThread())
        m_core->hostLoopSeen.store(true, std::memory_order_release);
    Flush();
}

void CVST3HostNotifier::Flush()
{
    if (m_core->handler && IsUIThread() && !IsInHostCall() && !HasTick())
        m_core->DrainQueue(m_core->handler, m_core->handler2);
}

} // namespace CorvelExt::VST3Plugin
