/*
 * Mirrors a MIDI control change source for the model's thread. The source's two events set atomic
 * flags, and a timer tick clears them and raises the proxy's own events, received before changed.
 * After each tick the pacer decides how the timer goes on.
 */
#include "audio/plugin/model/MIDICCMessageTimerProxy.h"

#include <memory>

namespace Corvel::Audio::Plugin {

namespace {

constexpr int kMinMessageRefreshMs = 10;

} // namespace

CConstMIDICCMessageTimerProxy::CConstMIDICCMessageTimerProxy(const IConstMIDICCMessage& source, System::ITimerProvider& timers)
    : m_source(source), m_timers(timers), m_onChanged(this, &CConstMIDICCMessageTimerProxy::OnSourceChanged),
      m_onReceived(this, &CConstMIDICCMessageTimerProxy::OnSourceReceived)
{
    // Without memory for one of these (the listeners' lists, the timer's records) nothing of the
    // others is left behind, the timer's command included.
    try {
        m_source.GetChangedEventProvider().AddListener(&m_onChanged);
        m_source.GetReceivedEventProvider().AddListener(&m_onReceived);
        StartTimer();
    } catch (...) {
        // The destructor doesn't run when a constructor throws, so the cleanup is done here. Both
        // listeners are removed whichever step failed.
        m_source.GetChangedEventProvider().RemoveListener(&m_onChanged);
        m_source.GetReceivedEventProvider().RemoveListener(&m_onReceived);
        throw;
    }
}

CConstMIDICCMessageTimerProxy::~CConstMIDICCMessageTimerProxy()
{
    // The source holds pointers to the two command members, so they must be unregistered before
    // this object goes.
    m_source.GetChangedEventProvider().RemoveListener(&m_onChanged);
    m_source.GetReceivedEventProvider().RemoveListener(&m_onReceived);
    m_timers.RemoveTimer(m_timerCommand, true);
}

void CConstMIDICCMessageTimerProxy::SetRefreshTime(int milliseconds)
{
    m_timers.RemoveTimer(m_timerCommand, true);
    m_refreshTime = milliseconds < kMinMessageRefreshMs ? kMinMessageRefreshMs : milliseconds;
    m_pacer.Reset();
    // Cleared before the restart: if StartTimer throws, no pointer to the removed command is left
    // for the destructor.
    m_timerCommand = nullptr;
    StartTimer();
}

void CConstMIDICCMessageTimerProxy::StartTimer()
{
    auto command = std::make_unique<Core::TCommand<CConstMIDICCMessageTimerProxy>>(this, &CConstMIDICCMessageTimerProxy::OnTimer);
    try {
        m_timers.AddTimer(m_refreshTime, command.get());
    } catch (...) {
        // The unique_ptr still owns the command here and frees it, hence false; after release()
        // the removals pass true.
        m_timers.RemoveTimer(command.get(), false);
        throw;
    }
    m_timerCommand = command.release();
}

void CConstMIDICCMessageTimerProxy::OnTimer()
{
    // Listeners of both hear that a message came before they hear what it changed.
    const bool received = m_receivedFlag.exchange(false, std::memory_order_acq_rel);
    if (received)
        m_received.Notify();
    // Reading and clearing are one step, so a flag raised during the notification is kept for the
    // next tick.
    const bool changed = m_changedFlag.exchange(false, std::memory_order_acq_rel);
    if (changed)
        m_changed.Notify();
    DataModel::Detail::RepaceTimer(m_timers, m_timerCommand, m_pacer.AfterTick(received || changed, m_refreshTime));
}

} // namespace Corvel::Audio::Plugin
