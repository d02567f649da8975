#pragma once

// Timer-polled proxies: stand-ins, on the reading thread, for values that another thread owns
// and publishes through capture object factories. The source's events only raise flags; a timer
// of the reading thread turns them into notifications there, at most one per tick, and the value
// crosses over as a copy only when a reader asks for it.

#include "core/events/Capture.h"
#include "core/threads/CriticalSection.h"
#include "core/threads/ThreadInvoker.h"
#include "core/threads/TimerGrid.h"
#include "datamodel/values/CaptureFactories.h"
#include "datamodel/proxies/CrossThreadProxy.h"

#include <atomic>
#include <utility>

namespace Corvel::DataModel {

template <class TIConstObject>
class TIConstCaptureObjectTimerProxy : public virtual TIConstCaptureObjectProxy<TIConstObject>,
                                       public virtual System::IRefreshTime {
};

template <class TIConstObject, class TIObject>
class TICaptureObjectTimerProxy : public virtual TIConstCaptureObjectTimerProxy<TIConstObject>,
                                  public virtual TICaptureObjectProxy<TIConstObject, TIObject> {
};

namespace Detail {

inline constexpr int kDefaultRefreshTimeMs = 50;
// A period of 0 or less would make the timer run without pause.
inline constexpr int kMinRefreshTimeMs = 10;

inline int EffectiveRefreshTime(int milliseconds)
{
    return milliseconds < kMinRefreshTimeMs ? kMinRefreshTimeMs : milliseconds;
}

// A view of values that do not move should not wake its thread at the refresh rate: a refresh
// timer whose ticks found nothing for a while ticks at the quiet period, on the timer grid so that
// the quiet timers of one thread still wake it together, and the first tick with news brings the
// refresh period back. What changes meanwhile waits at most one quiet period.
inline constexpr int kQuietRefreshTimeMs = System::kGridTimerMaxPeriodMs;
inline constexpr int kQuietAfterMs = 1000;

class CRefreshPacer {
public:
    // After a tick: the period the timer runs at from now on when it changes, else 0.
    int AfterTick(bool news, int refreshTime)
    {
        if (news) {
            m_quietForMs = 0;
            return std::exchange(m_quiet, false) ? refreshTime : 0;
        }
        if (m_quiet || refreshTime >= kQuietRefreshTimeMs)
            return 0;
        m_quietForMs += refreshTime;
        if (m_quietForMs < kQuietAfterMs)
            return 0;
        m_quiet = true;
        return kQuietRefreshTimeMs;
    }
    void Reset()
    {
        m_quietForMs = 0;
        m_quiet = false;
    }
    bool IsQuiet() const { return m_quiet; }

private:
    int m_quietForMs = 0;
    bool m_quiet = false;
};

// Runs command's timer at period. Removed first: not every provider changes the period of a
// command it already runs, and a command may re-pace its own timer while it runs.
inline void RepaceTimer(System::ITimerProvider& provider, Core::ICommand* command, int periodMs)
{
    if (periodMs <= 0)
        return;
    provider.RemoveTimer(command, false);
    provider.AddTimer(periodMs, command);
}

} // namespace Detail

template <class T, class TInfo>
class TConstCaptureObjectTimerProxy : public virtual TIConstCaptureObjectTimerProxy<TIConstCaptureObject<T, TInfo>> {
public:
    using Source = TIConstCaptureObjectFactory<T, TInfo>;
    using CCache = Core::TValue<T, Core::CEventProvider, typename TCaptureKind<TInfo>::Equal>;

    // The source and the timer provider must outlive the proxy.
    TConstCaptureObjectTimerProxy(Source* source, System::ITimerProvider* timerProvider)
        : m_source(source), m_timerProvider(timerProvider)
    {
        m_beginCaptureListener = new Core::TCommand<TConstCaptureObjectTimerProxy>(this, &TConstCaptureObjectTimerProxy::OnSourceBeginCapture);
        m_endCaptureListener = new Core::TCommand<TConstCaptureObjectTimerProxy>(this, &TConstCaptureObjectTimerProxy::OnSourceEndCapture);
        m_valueListener = new Core::TCommand<TConstCaptureObjectTimerProxy>(this, &TConstCaptureObjectTimerProxy::OnSourceValueChanged);
        m_source->GetBeginCaptureEventProvider().AddListener(m_beginCaptureListener);
        m_source->GetEndCaptureEventProvider().AddListener(m_endCaptureListener);
        m_source->GetValueChangedEventProvider().AddListener(m_valueListener);
        m_timerCommand = NewTimerCommand();
        m_timerProvider->AddTimer(m_refreshTime, m_timerCommand);
        bool capturing = m_source->IsCapturing();
        m_capturing.store(capturing);
        m_sourceCapturing.store(capturing);
    }

    ~TConstCaptureObjectTimerProxy() override
    {
        m_source->GetBeginCaptureEventProvider().RemoveListener(m_beginCaptureListener, true);
        m_source->GetEndCaptureEventProvider().RemoveListener(m_endCaptureListener, true);
        m_source->GetValueChangedEventProvider().RemoveListener(m_valueListener, true);
        m_timerProvider->RemoveTimer(m_timerCommand, true);
        m_timerCommand = nullptr;
        EmptyCache();
    }

    TConstCaptureObjectTimerProxy(const TConstCaptureObjectTimerProxy&) = delete;
    TConstCaptureObjectTimerProxy& operator=(const TConstCaptureObjectTimerProxy&) = delete;

    Core::IEventProvider& GetValueChangedEventProvider() const override { return m_valueChanged; }
    Core::IEventProvider& GetBeginCaptureEventProvider() const override { return m_beginCapture; }
    Core::IEventProvider& GetEndCaptureEventProvider() const override { return m_endCapture; }

    // Takes a copy from the source when the cache is empty; no lock.
    T GetValue() const override
    {
        auto* self = const_cast<TConstCaptureObjectTimerProxy*>(this);
        if (!m_cacheFilled)
            self->FillCache(m_source->CreateValue());
        if constexpr (std::is_reference_v<T>) {
            if (!m_cacheHasObject) // the source has nothing yet
                return m_source->GetInfo().GetDefaultValue();
        }
        return m_cache.GetValue();
    }

    const TInfo& GetInfo() const override { return m_source->GetInfo(); }
    const TInfo& GetInfo() override { return m_source->GetInfo(); }
    bool IsCapturing() const override { return m_capturing.load(std::memory_order_acquire); }

    void Update() override
    {
        System::CScopedLock lock(m_lock);
        if (!m_updateEnabled.load(std::memory_order_acquire))
            return;
        if (!m_changed.exchange(false, std::memory_order_acq_rel))
            return;
        // Listeners find the cache empty: their first read copies the latest value.
        EmptyCache();
        m_valueChanged.Notify();
    }

    void SetUpdateEnabled(bool enabled) override
    {
        System::CScopedLock lock(m_lock);
        m_updateEnabled.store(enabled, std::memory_order_release);
    }

    // Periods below a small minimum (0 and negative ones included) are raised to it.
    void SetRefreshTime(int milliseconds) override
    {
        m_timerProvider->RemoveTimer(m_timerCommand, true);
        m_refreshTime = Detail::EffectiveRefreshTime(milliseconds);
        m_pacer.Reset();
        m_timerCommand = NewTimerCommand();
        m_timerProvider->AddTimer(m_refreshTime, m_timerCommand);
    }
    int GetRefreshTime() const override { return m_refreshTime; }

    virtual void OnTimer()
    {
        if (!m_running.load(std::memory_order_acquire))
            return;
        bool now = m_sourceCapturing.load(std::memory_order_acquire);
        bool edge = m_capturing.exchange(now, std::memory_order_acq_rel) != now;
        if (edge && now)
            m_beginCapture.Notify();
        const bool news = edge || m_changed.load(std::memory_order_acquire);
        Update();
        if (edge && !now)
            m_endCapture.Notify();
        Detail::RepaceTimer(*m_timerProvider, m_timerCommand, m_pacer.AfterTick(news, m_refreshTime));
    }
    // True while the timer runs at the quiet period.
    bool IsQuiet() const { return m_pacer.IsQuiet(); }
    void Refresh() override { OnTimer(); }

    void SetPaused(bool paused) { m_running.store(!paused, std::memory_order_release); }
    bool IsPaused() const { return !m_running.load(std::memory_order_acquire); }

protected:
    void FillCache(typename Source::Copy copy)
    {
        if constexpr (std::is_reference_v<T>)
            m_cacheHasObject = copy != nullptr;
        m_cache.SetOwnedValue(copy, true);
        m_cacheFilled = true;
    }
    void ClearChanged() { m_changed.store(false, std::memory_order_release); }
    bool ExchangeCapturing(bool capturing) { return m_capturing.exchange(capturing, std::memory_order_acq_rel); }
    Core::CEventProvider& GetValueChangedProvider() { return m_valueChanged; }
    Core::CEventProvider& GetBeginCaptureProvider() { return m_beginCapture; }
    Core::CEventProvider& GetEndCaptureProvider() { return m_endCapture; }
    Source* GetSource() const { return m_source; }

private:
    Core::ICommand* NewTimerCommand()
    {
        return new Core::TCommand<TConstCaptureObjectTimerProxy>(this, &TConstCaptureObjectTimerProxy::OnTimer);
    }
    void EmptyCache()
    {
        m_cache.SetOwnedValue(nullptr, true);
        m_cacheFilled = false;
        m_cacheHasObject = false;
    }

    // Source side: flags only.
    void OnSourceValueChanged() { m_changed.store(true, std::memory_order_release); }
    void OnSourceBeginCapture() { m_sourceCapturing.store(true, std::memory_order_release); }
    void OnSourceEndCapture() { m_sourceCapturing.store(false, std::memory_order_release); }

    mutable Core::CEventProvider m_valueChanged;
    mutable Core::CEventProvider m_beginCapture;
    mutable Core::CEventProvider m_endCapture;
    std::atomic<bool> m_changed{false};
    std::atomic<bool> m_capturing{false};
    std::atomic<bool> m_sourceCapturing{false};
    CCache m_cache;
    bool m_cacheFilled = false;
    bool m_cacheHasObject = false;
    Source* m_source;
    System::ITimerProvider* m_timerProvider;
    Core::ICommand* m_timerCommand = nullptr;
    Core::ICommand* m_valueListener = nullptr;
    Core::ICommand* m_beginCaptureListener = nullptr;
    Core::ICommand* m_endCaptureListener = nullptr;
    std::atomic<bool> m_running{true};
    int m_refreshTime = Detail::kDefaultRefreshTimeMs;
    Detail::CRefreshPacer m_pacer;
    System::CCriticalSection m_lock;
    std::atomic<bool> m_updateEnabled{true};
};

template <class T, class TInfo>
class TCaptureObjectTimerProxy
    : public virtual TICaptureObjectTimerProxy<TIConstCaptureObject<T, TInfo>, TICaptureObject<T, TInfo>>,
      public TConstCaptureObjectTimerProxy<T, TInfo> {
public:
    using Base = TConstCaptureObjectTimerProxy<T, TInfo>;
    using WritableSource = TICaptureObjectFactory<T, TInfo>;

    TCaptureObjectTimerProxy(WritableSource* source, System::ITimerProvider* timerProvider)
        : Base(source, timerProvider), m_writableSource(source)
    {
    }

    // Sets the source, takes its value back as the copy and notifies at once; the timer does not
    // announce this change again.
    void SetValue(T value) override
    {
        m_writableSource->SetValue(value);
        this->ClearChanged();
        this->FillCache(m_writableSource->CreateValue());
        this->GetValueChangedProvider().Notify();
    }

    void BeginCapture() override
    {
        bool was = this->ExchangeCapturing(true);
        m_writableSource->BeginCapture();
        if (!was)
            this->GetBeginCaptureProvider().Notify();
    }

    void EndCapture() override
    {
        bool was = this->ExchangeCapturing(false);
        m_writableSource->EndCapture();
        if (was)
            this->GetEndCaptureProvider().Notify();
    }

private:
    WritableSource* m_writableSource;
};

} // namespace Corvel::DataModel

namespace Corvel::DataModel::Objects {

using CConstCaptureStringTimerProxy = TConstCaptureObjectTimerProxy<const char*, IConstStringInfo>;
using CCaptureStringTimerProxy = TCaptureObjectTimerProxy<const char*, IConstStringInfo>;
using CConstCaptureCurveTimerProxy = TConstCaptureObjectTimerProxy<const Math::IFunction&, IConstCurveInfo>;
using CCaptureCurveTimerProxy = TCaptureObjectTimerProxy<const Math::IFunction&, IConstCurveInfo>;
using CConstCaptureSurfaceTimerProxy = TConstCaptureObjectTimerProxy<const Math::IBinaryFunction&, IConstSurfaceInfo>;
using CCaptureSurfaceTimerProxy = TCaptureObjectTimerProxy<const Math::IBinaryFunction&, IConstSurfaceInfo>;
using CConstCaptureCustomPropertyTimerProxy =
    TConstCaptureObjectTimerProxy<const IDynamicPropertyValue&, IConstCustomPropertyInfo>;
using CCaptureCustomPropertyTimerProxy = TCaptureObjectTimerProxy<const IDynamicPropertyValue&, IConstCustomPropertyInfo>;

} // namespace Corvel::DataModel::Objects
