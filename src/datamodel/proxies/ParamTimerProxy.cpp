/*
 * Mirrors a parameter by polling flags from a timer. The source's events only set the dirty and
 * reported-capture flags; OnTimer calls Update, which turns them into notifications under the
 * lock, and then lets the pacer choose the next period. The writable proxy goes straight to the
 * source and settles the same flags itself, so that the next tick does not repeat what it has
 * already announced.
 */
#include "datamodel/proxies/ParamTimerProxy.h"

namespace Corvel::DataModel::Objects {

CConstCaptureParamTimerProxy::CConstCaptureParamTimerProxy(IConstCaptureParam* source, System::ITimerProvider* timerProvider)
    : m_value(source->GetValue()), m_source(source), m_timerProvider(timerProvider)
{
    using Command = Core::TCommand<CConstCaptureParamTimerProxy>;
    m_beginCaptureListener = new Command(this, &CConstCaptureParamTimerProxy::OnSourceBeginCapture);
    m_endCaptureListener = new Command(this, &CConstCaptureParamTimerProxy::OnSourceEndCapture);
    m_valueListener = new Command(this, &CConstCaptureParamTimerProxy::OnSourceValueChanged);
    m_source->GetBeginCaptureEventProvider().AddListener(m_beginCaptureListener);
    m_source->GetEndCaptureEventProvider().AddListener(m_endCaptureListener);
    m_source->GetValueChangedEventProvider().AddListener(m_valueListener);
    m_timerCommand = NewTimerCommand();
    m_timerProvider->AddTimer(m_refreshTime, m_timerCommand);
    // Both flags start equal, so a capture already running at construction is not announced as a
    // new one.
    bool capturing = m_source->IsCapturing();
    m_publishedCapturing.store(capturing);
    m_reportedCapturing.store(capturing);
}

CConstCaptureParamTimerProxy::~CConstCaptureParamTimerProxy()
{
    m_source->GetBeginCaptureEventProvider().RemoveListener(m_beginCaptureListener, true);
    m_source->GetEndCaptureEventProvider().RemoveListener(m_endCaptureListener, true);
    m_source->GetValueChangedEventProvider().RemoveListener(m_valueListener, true);
    m_timerProvider->RemoveTimer(m_timerCommand, true);
    m_timerCommand = nullptr;
}

Core::ICommand* CConstCaptureParamTimerProxy::NewTimerCommand()
{
    return new Core::TCommand<CConstCaptureParamTimerProxy>(this, &CConstCaptureParamTimerProxy::OnTimer);
}

void CConstCaptureParamTimerProxy::OnTimer()
{
    if (!m_running.load(std::memory_order_acquire))
        return;
    // Sampled before Update, which consumes both signs. Comparing values alone would miss a change
    // that came back to the old number.
    const bool flagged = m_valueDirty.load(std::memory_order_acquire) ||
                         m_reportedCapturing.load(std::memory_order_acquire) != m_publishedCapturing.load(std::memory_order_acquire);
    const double before = m_value.load(std::memory_order_acquire);
    Update();
    const bool news = flagged || !ParamProxyEquals()(before, m_value.load(std::memory_order_acquire));
    Detail::RepaceTimer(*m_timerProvider, m_timerCommand, m_pacer.AfterTick(news, m_refreshTime));
}

void CConstCaptureParamTimerProxy::Update()
{
    System::CScopedLock lock(m_lock);
    // Returns before any flag is consumed, so what the source reports while updates are off is
    // delivered by the first update after they are on again.
    if (!m_updateEnabled.load(std::memory_order_acquire))
        return;
    bool now = m_reportedCapturing.load(std::memory_order_acquire);
    // Compares states, not events: a capture that begins and ends between two updates leaves both
    // flags false and is not announced.
    bool edge = m_publishedCapturing.exchange(now, std::memory_order_acq_rel) != now;
    if (edge && now)
        m_beginCapture.Notify();
    bool polling = m_polling.load(std::memory_order_acquire);
    // The exchange stands first so that the flag is cleared even when polling, and before the
    // read, so that a later change marks it again. If the source goes from 0.2 to 0.7 and back
    // between updates, listeners are notified once without polling and not at all with it.
    if (m_valueDirty.exchange(false, std::memory_order_acq_rel) || polling) {
        double value = m_source->GetValue();
        bool differs = !ParamProxyEquals()(value, m_value.load(std::memory_order_acquire));
        m_value.store(value, std::memory_order_release);
        // Without polling every reported change is announced, even one that came back.
        if (differs || !polling)
            m_valueChanged.Notify();
    }
    if (edge && !now)
        m_endCapture.Notify();
}

void CConstCaptureParamTimerProxy::SetUpdateEnabled(bool enabled)
{
    System::CScopedLock lock(m_lock);
    m_updateEnabled.store(enabled, std::memory_order_release);
}

void CConstCaptureParamTimerProxy::SetRefreshTime(int milliseconds)
{
    // Must come before m_timerCommand is replaced, since the old pointer is what identifies the
    // timer to remove.
    m_timerProvider->RemoveTimer(m_timerCommand, true);
    m_refreshTime = Detail::EffectiveRefreshTime(milliseconds);
    m_pacer.Reset();
    m_timerCommand = NewTimerCommand();
    m_timerProvider->AddTimer(m_refreshTime, m_timerCommand);
}

CCaptureParamTimerProxy::CCaptureParamTimerProxy(ICaptureParam* source, System::ITimerProvider* timerProvider)
    : CConstCaptureParamTimerProxy(source, timerProvider), m_writableSource(source)
{
}

void CCaptureParamTimerProxy::SetValue(double value)
{
    // Both are read before the source is set, because its change event marks the value dirty and
    // would look like an earlier undelivered change.
    bool pending = ValueDirty().load(std::memory_order_acquire);
    double before = CachedValue().load(std::memory_order_acquire);
    m_writableSource->SetValue(value);
    // The source's own change event only marked the value dirty: this set is delivered here.
    ValueDirty().store(false, std::memory_order_release);
    // Read back because the source may take another number: if 1.5 is set and the source keeps
    // 1.0, the proxy stores and compares 1.0.
    double taken = m_writableSource->GetValue();
    CachedValue().store(taken, std::memory_order_release);
    if (pending || !ParamProxyEquals()(taken, before))
        GetValueChangedProvider().Notify();
}

void CCaptureParamTimerProxy::BeginCapture()
{
    // Publishing the state here means that, once the source's own event has set the reported flag,
    // the next update sees no edge and does not notify again.
    bool was = PublishedCapturing().exchange(true, std::memory_order_acq_rel);
    m_writableSource->BeginCapture();
    if (!was)
        GetBeginCaptureProvider().Notify();
}

void CCaptureParamTimerProxy::EndCapture()
{
    // The source is told in either case; listeners hear of the end only if a capture was
    // published.
    bool was = PublishedCapturing().exchange(false, std::memory_order_acq_rel);
    m_writableSource->EndCapture();
    if (was)
        GetEndCaptureProvider().Notify();
}

} // namespace Corvel::DataModel::Objects
