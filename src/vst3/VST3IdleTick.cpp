#include "vst3/VST3IdleTick.h"

#include "vst3/VST3Exceptions.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace CorvelExt::VST3Plugin {

using namespace VST3Interfaces;

namespace {
// A host that refuses descriptors refuses them for every instance: told once per process.
std::atomic<bool> g_tickRefusalTold{false};
} // namespace

// The ticks served by a descriptor, of every thread: a tick may go on another thread than the one
// it was bound on (the host's last release of the controller).
struct CVST3IdleTick::SList {
    std::mutex lock;
    CVST3IdleTick* first = nullptr;
    unsigned sweeps = 0;
};

CVST3IdleTick::SList& CVST3IdleTick::List()
{
    static SList list;
    return list;
}

CVST3IdleTick::CVST3IdleTick(CVST3HostNotifier& notifier)
    : m_notifier(notifier), m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (m_fd < 0)
        LogWrapperError("the host notifications' idle tick has no descriptor: they wait for the host's calls");
}

CVST3IdleTick::~CVST3IdleTick()
{
    m_binds = 1;
    Unbind(m_runLoop);
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CVST3IdleTick::Bind(Linux::IRunLoop* runLoop)
{
    if (runLoop == nullptr || m_fd < 0)
        return false;
    if (m_runLoop != nullptr) {
        if (runLoop != m_runLoop)
            return false;
        ++m_binds;
        return true;
    }
    m_handler = new CHandler(*this, [](CVST3IdleTick& tick, CHandler&) { tick.Run(); });
    m_signalsRead = m_notifier.GetTickSignals();
    m_timer = false;
    if (runLoop->registerEventHandler(m_handler, m_fd) != kResultOk) {
        if (runLoop->registerTimer(m_handler, kFallbackTickMs) != kResultOk) {
            std::exchange(m_handler, nullptr)->release();
            return false;
        }
        m_timer = true;
        if (!g_tickRefusalTold.exchange(true, std::memory_order_relaxed))
            LogWrapperWarning("the host's run loop refused a descriptor: host notifications follow a timer instead");
    }
    runLoop->addRef();
    m_runLoop = runLoop;
    m_binds = 1;
    if (!m_timer) {
        SList& list = List();
        const std::lock_guard<std::mutex> guard(list.lock);
        m_thread = std::this_thread::get_id();
        m_nextTick = list.first;
        list.first = this;
        m_listed = true;
    }
    m_notifier.SetTickDescriptor(m_fd);
    return true;
}

void CVST3IdleTick::Unbind(Linux::IRunLoop* runLoop)
{
    if (runLoop == nullptr || runLoop != m_runLoop || --m_binds > 0)
        return;
    m_binds = 0;
    if (std::exchange(m_listed, false)) {
        SList& list = List();
        const std::lock_guard<std::mutex> guard(list.lock);
        for (CVST3IdleTick** link = &list.first; *link != nullptr; link = &(*link)->m_nextTick)
            if (*link == this) {
                *link = m_nextTick;
                break;
            }
        m_nextTick = nullptr;
    }
    // Back to the host's calls: what still waits goes at the next one.
    m_notifier.SetTickDescriptor(-1);
    m_handler->Disable();
    if (m_timer)
        m_runLoop->unregisterTimer(m_handler);
    else
        m_runLoop->unregisterEventHandler(m_handler);
    std::exchange(m_handler, nullptr)->release();
    std::exchange(m_runLoop, nullptr)->release();
}

void CVST3IdleTick::Run()
{
    // Some hosts call every handler at each turn of their loop, readable or not: a call that finds
    // nothing signalled costs no system call.
    const std::uint64_t signals = m_notifier.GetTickSignals();
    if (signals == m_signalsRead && !m_clientsWoken)
        return;
    m_signalsRead = signals;
    m_clientsWoken = false;
    ++m_servedCount;
    std::uint64_t count = 0;
    ssize_t read;
    do {
        read = ::read(m_fd, &count, sizeof count);
    } while (read < 0 && errno == EINTR);
    m_notifier.OnTick();
    // A client may go, or another come, while one is served.
    const std::vector<IClient*> clients = m_clients;
    for (IClient* client : clients)
        if (std::find(m_clients.begin(), m_clients.end(), client) != m_clients.end())
            client->OnIdleTick();
}

void CVST3IdleTick::RunSignalledOnThisThread()
{
    // A tick's run calls the host, which may let instances go (and their ticks) or make new ones:
    // the list is walked again from its start after each run, each tick run once per sweep, and
    // no lock is held while one runs.
    SList& list = List();
    const std::thread::id self = std::this_thread::get_id();
    unsigned sweep = 0;
    {
        const std::lock_guard<std::mutex> guard(list.lock);
        sweep = ++list.sweeps;
    }
    for (;;) {
        CVST3IdleTick* tick = nullptr;
        {
            const std::lock_guard<std::mutex> guard(list.lock);
            for (tick = list.first; tick != nullptr; tick = tick->m_nextTick)
                if (tick->m_thread == self && tick->m_sweep != sweep &&
                    (tick->m_notifier.GetTickSignals() != tick->m_signalsRead || tick->m_clientsWoken))
                    break;
            if (tick == nullptr)
                return;
            tick->m_sweep = sweep;
        }
        tick->Run();
    }
}

void CVST3IdleTick::AddClient(IClient* client)
{
    if (client != nullptr && std::find(m_clients.begin(), m_clients.end(), client) == m_clients.end())
        m_clients.push_back(client);
}

void CVST3IdleTick::RemoveClient(IClient* client)
{
    std::erase(m_clients, client);
}

bool CVST3IdleTick::Wake()
{
    if (m_runLoop == nullptr)
        return false;
    m_clientsWoken = true;
    m_notifier.SignalTick();
    return true;
}

} // namespace CorvelExt::VST3Plugin
