#include "vst3/VST3HostNotifier.h"

#include <cerrno>
#include <cstdint>
#include <utility>
#include <unistd.h>

namespace CorvelExt::VST3Plugin {

using namespace VST3Interfaces;

namespace {
// The audio thread's block runs: no system call from posts.
thread_local bool t_inAudioBlock = false;
} // namespace

CVST3HostNotifier::CVST3HostNotifier()
{
    for (std::size_t i = 0; i < kCapacity; ++i)
        m_cells[i].sequence.store(i, std::memory_order_relaxed);
}

CVST3HostNotifier::~CVST3HostNotifier()
{
    if (m_handler2)
        m_handler2->release();
    if (m_handler)
        m_handler->release();
}

bool CVST3HostNotifier::IsUIThread() const
{
    return m_uiThread.load(std::memory_order_acquire) == std::this_thread::get_id();
}

void CVST3HostNotifier::SetHandler(IComponentHandler* handler)
{
    if (handler == m_handler)
        return;
    m_hasHandler.store(false, std::memory_order_release);
    if (m_handler2)
        m_handler2->release();
    m_handler2 = nullptr;
    if (m_handler)
        m_handler->release();
    m_handler = handler;
    if (!handler) {
        // Nobody is left to tell: whatever waits is dropped.
        SCall ignored;
        while (Pop(ignored)) {
        }
        m_valuesChanged.store(false, std::memory_order_release);
        return;
    }
    handler->addRef();
    void* obj = nullptr;
    if (handler->queryInterface(IComponentHandler2::iid, &obj) == kResultOk && obj)
        m_handler2 = static_cast<IComponentHandler2*>(obj);
    m_uiThread.store(std::this_thread::get_id(), std::memory_order_release);
    m_hasHandler.store(true, std::memory_order_release);
}

CVST3HostNotifier::CHostLoad::CHostLoad(CVST3HostNotifier& notifier)
    : m_notifier(notifier),
      m_outer(notifier.m_hostLoadThread.exchange(std::this_thread::get_id(), std::memory_order_acq_rel))
{
}

CVST3HostNotifier::CHostLoad::~CHostLoad()
{
    m_notifier.m_hostLoadThread.store(m_outer, std::memory_order_release);
}

CVST3HostNotifier::CHostCall::CHostCall(CVST3HostNotifier* notifier)
    : m_notifier(notifier),
      m_outer(notifier ? notifier->m_hostCallThread.exchange(std::this_thread::get_id(), std::memory_order_acq_rel)
                       : std::thread::id())
{
}

CVST3HostNotifier::CHostCall::~CHostCall()
{
    if (m_notifier)
        m_notifier->m_hostCallThread.store(m_outer, std::memory_order_release);
}

CVST3HostNotifier::CAudioThread::CAudioThread() : m_outer(std::exchange(t_inAudioBlock, true)) {}

CVST3HostNotifier::CAudioThread::~CAudioThread()
{
    t_inAudioBlock = m_outer;
}

bool CVST3HostNotifier::IsInHostCall() const
{
    return m_hostCallThread.load(std::memory_order_acquire) == std::this_thread::get_id();
}

void CVST3HostNotifier::Post(int kind, ParamID id, double value)
{
    if (!HasHandler() || m_hostLoadThread.load(std::memory_order_acquire) == std::this_thread::get_id())
        return;
    const SCall call{kind, id, value, m_valueEpoch.load(std::memory_order_acquire)};
    // A user's edit on the UI thread goes at once (what other threads queued earlier first); the
    // host's lock may be held around anything else.
    const bool edit = kind == kBeginEdit || kind == kPerformEdit || kind == kEndEdit;
    if (edit && IsUIThread() && !IsInHostCall()) {
        DrainQueue();
        Deliver(call);
        return;
    }
    if (!Push(call)) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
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
    if (!HasHandler() || m_hostLoadThread.load(std::memory_order_acquire) == std::this_thread::get_id())
        return;
    m_valuesChanged.store(true, std::memory_order_release);
    if (!t_inAudioBlock)
        Wake();
}

void SignalTickDescriptor(int fd) noexcept
{
    const std::uint64_t one = 1;
    ssize_t written;
    do {
        written = ::write(fd, &one, sizeof one);
    } while (written < 0 && errno == EINTR);
    // A full counter (EAGAIN) wakes the loop all the same.
}

void CVST3HostNotifier::SetTickDescriptor(int fd)
{
    m_tickFd.store(fd, std::memory_order_release);
    m_tickWoken.store(false, std::memory_order_release);
    // What waited for a tick that was not there yet.
    WakeIfPending();
}

void CVST3HostNotifier::Wake()
{
    const int fd = m_tickFd.load(std::memory_order_acquire);
    if (fd < 0) {
        m_hostLoop.Wake();
        return;
    }
    if (m_tickWoken.exchange(true, std::memory_order_acq_rel))
        return;
    SignalTickDescriptor(fd);
}

bool CVST3HostNotifier::WakeIfPending()
{
    if (!HasPending())
        return false;
    Wake();
    return true;
}

bool CVST3HostNotifier::HasPending() const
{
    if (m_valuesChanged.load(std::memory_order_acquire))
        return true;
    const std::size_t position = m_dequeue.load(std::memory_order_acquire);
    const SCell& cell = m_cells[position & (kCapacity - 1)];
    return cell.sequence.load(std::memory_order_acquire) == position + 1;
}

void CVST3HostNotifier::OnTick()
{
    // Posts from here on wake the next tick.
    m_tickWoken.store(false, std::memory_order_release);
    if (m_handler && IsUIThread())
        DrainQueue();
}

void CVST3HostNotifier::Flush()
{
    if (m_handler && IsUIThread() && !IsInHostCall() && !HasTick())
        DrainQueue();
}

void CVST3HostNotifier::DrainQueue()
{
    // A handler that calls back into the plug-in must not drain the queue a second time.
    if (m_draining.exchange(true, std::memory_order_acq_rel))
        return;
    SCall call;
    while (Pop(call))
        Deliver(call);
    // Last: the host reads the values once the edits before it are in.
    if (m_valuesChanged.exchange(false, std::memory_order_acq_rel))
        m_handler->restartComponent(kParamValuesChanged);
    m_draining.store(false, std::memory_order_release);
}

void CVST3HostNotifier::Deliver(const SCall& call)
{
    switch (call.kind) {
    case kBeginEdit:
        m_handler->beginEdit(call.id);
        break;
    case kPerformEdit:
        if (call.epoch == m_valueEpoch.load(std::memory_order_acquire))
            m_handler->performEdit(call.id, call.value);
        break;
    case kEndEdit:
        m_handler->endEdit(call.id);
        break;
    case kRestart:
        m_handler->restartComponent(static_cast<int32>(call.id));
        break;
    case kSetDirty:
        if (m_handler2)
            m_handler2->setDirty(kTBoolTrue);
        break;
    default:
        break;
    }
}

bool CVST3HostNotifier::Push(const SCall& call)
{
    std::size_t position = m_enqueue.load(std::memory_order_relaxed);
    for (;;) {
        SCell& cell = m_cells[position & (kCapacity - 1)];
        const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
        const auto difference = static_cast<std::ptrdiff_t>(sequence) - static_cast<std::ptrdiff_t>(position);
        if (difference == 0) {
            if (m_enqueue.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                cell.call = call;
                cell.sequence.store(position + 1, std::memory_order_release);
                return true;
            }
        } else if (difference < 0) {
            return false; // full
        } else {
            position = m_enqueue.load(std::memory_order_relaxed);
        }
    }
}

bool CVST3HostNotifier::Pop(SCall& call)
{
    const std::size_t position = m_dequeue.load(std::memory_order_relaxed);
    SCell& cell = m_cells[position & (kCapacity - 1)];
    const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
    if (static_cast<std::ptrdiff_t>(sequence) - static_cast<std::ptrdiff_t>(position + 1) < 0)
        return false; // empty, or the producer of this cell has not finished writing
    call = cell.call;
    m_dequeue.store(position + 1, std::memory_order_relaxed);
    cell.sequence.store(position + kCapacity, std::memory_order_release);
    return true;
}

} // namespace CorvelExt::VST3Plugin
