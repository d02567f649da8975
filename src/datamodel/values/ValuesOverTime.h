#pragma once

// Read-only model objects that record a changing value at a fixed period and show its recent past:
// the history of a parameter as a curve (y = the value x seconds ago) and the history of a curve
// as a surface (z = the curve of x seconds ago at y). The history is sampled only by the timer;
// the timer provider's thread, the source and the readers belong to one thread.

#include "core/threads/ThreadInvoker.h"
#include "datamodel/values/DerivedValueParams.h"
#include "datamodel/values/MonotonicCounter.h"
#include "math/SweptValues.h"

#include <cmath>

namespace Corvel::DataModel::Objects {

// The most samples a history keeps, whatever duration and refresh time a skin asks for.
inline constexpr unsigned kMaxHistorySamples = 1u << 16;
// The capacity for a duration and a refresh time (both milliseconds), bounded.
unsigned HistoryCapacity(double durationMs, double refreshTimeMs);

template <class Traits>
class TValueOverTime : public virtual TIConstCaptureObjectWrapper<typename Traits::Value, typename Traits::IConstInfo>,
                       public virtual System::IRefreshTime {
public:
    using Source = typename Traits::Source;
    using Value = typename Traits::Value;
    using IConstInfo = typename Traits::IConstInfo;

    // Neither is owned; the timer provider and a connected source must outlive the object.
    TValueOverTime(const Source* source, System::ITimerProvider* timerProvider, const IMonotonicCounter* counter = nullptr)
        : m_timerProvider(timerProvider), m_refreshTime(Traits::kRefreshTimeMs), m_watch(counter),
          m_sourceInfoListener(this, &TValueOverTime::OnSourceInfoChanged)
    {
        if (source)
            Connect(source);
        SetRefreshTime(Traits::kRefreshTimeMs);
        SetDuration(10000);
        m_watch.Start();
    }
    TValueOverTime(const TValueOverTime&) = delete;
    TValueOverTime& operator=(const TValueOverTime&) = delete;
    ~TValueOverTime() override
    {
        Disconnect();
        if (m_timerProvider && m_timerCommand)
            m_timerProvider->RemoveTimer(m_timerCommand, true);
    }

    void Connect(const Source* source)
    {
        Disconnect();
        if (!source)
            return;
        m_source = source;
        OnSourceInfoChanged();
        m_source->GetInfo().GetInfoChangedEventProvider().AddListener(m_sourceInfoListener);
    }
    void Disconnect() override
    {
        if (!m_source)
            return;
        m_source->GetInfo().GetInfoChangedEventProvider().RemoveListener(&m_sourceInfoListener);
        m_source = nullptr;
        if (Traits::ResetDefault(m_history))
            m_valueChanged.Notify();
    }
    const Source* GetSource() const { return m_source; }

    // Empties the history.
    void SetDuration(int milliseconds)
    {
        const double seconds = static_cast<double>(static_cast<float>(milliseconds) * 0.001f);
        m_history.SetDuration(seconds);
        m_history.SetCapacity(HistoryCapacity(seconds * 1000.0, m_refreshTime));
        CParamInfo time(kParamTypeReal, -milliseconds * 0.001, 0, 0, "time", "s");
        m_info.SetXInfo(time);
        if (Traits::kNotifyOnDuration)
            m_valueChanged.Notify();
    }
    // Periods below the minimum are timed at the minimum. Empties the history.
    void SetRefreshTime(int milliseconds) override
    {
        m_refreshTime = milliseconds >= 2 ? milliseconds : 1;
        if (m_timerProvider) {
            if (m_timerCommand)
                m_timerProvider->RemoveTimer(m_timerCommand, true);
            m_timerCommand = new Core::TCommand<TValueOverTime>(this, &TValueOverTime::OnTimer);
            m_timerProvider->AddTimer(BoundTimerPeriod(milliseconds), m_timerCommand);
        }
        m_history.SetCapacity(HistoryCapacity(std::trunc(m_history.GetDuration() * 1000.0), m_refreshTime));
    }
    int GetRefreshTime() const override { return static_cast<int>(m_refreshTime); }
    void SetPaused(bool paused) { m_running = !paused; }
    bool IsPaused() const { return !m_running; }

    Value GetValue() const override { return m_history; }
    const typename Traits::History& GetHistory() const { return m_history; }
    const IConstInfo& GetInfo() const override { return m_info; }
    const IConstInfo& GetInfo() override { return m_info; }
    // The descriptor's write side, for the code that sets the object up.
    typename Traits::CInfo& GetWritableInfo() { return m_info; }
    Core::IEventProvider& GetValueChangedEventProvider() const override { return m_valueChanged; }
    Core::IEventProvider& GetBeginCaptureEventProvider() const override { return m_beginCapture; }
    Core::IEventProvider& GetEndCaptureEventProvider() const override { return m_endCapture; }
    bool IsCapturing() const override { return false; }

    // One sample of the source; the timer's command.
    void OnTimer()
    {
        if (!m_running || !m_source)
            return;
        const double ms = static_cast<double>(m_watch.GetElapsed()) * 1000.0 / static_cast<double>(m_watch.GetFrequency());
        const double t = static_cast<double>(static_cast<float>(ms * 0.001));
        Traits::AddSample(m_history, t, *m_source);
        m_valueChanged.Notify();
    }

private:
    void OnSourceInfoChanged()
    {
        if (m_source)
            Traits::CopySourceInfo(m_info, m_history, m_source->GetInfo());
    }

    const Source* m_source = nullptr;
    System::ITimerProvider* m_timerProvider;
    Core::ICommand* m_timerCommand = nullptr;
    mutable Core::CEventProvider m_valueChanged;
    mutable Core::CEventProvider m_beginCapture;
    mutable Core::CEventProvider m_endCapture;
    typename Traits::History m_history;
    typename Traits::CInfo m_info;
    double m_refreshTime;
    bool m_running = true;
    CCounterWatch m_watch;
    Core::TCommand<TValueOverTime> m_sourceInfoListener;
};

struct CurveFromParamTraits {
    using Value = const Math::IFunction&;
    using IConstInfo = IConstCurveInfo;
    using CInfo = CCurveInfo;
    using Source = IConstCaptureParam;
    using History = Math::CSweptValues;
    static constexpr int kRefreshTimeMs = 50;
    static constexpr bool kNotifyOnDuration = false;
    static void AddSample(History& history, double t, const Source& source) { history.AddValue(t, source.GetValue()); }
    static void CopySourceInfo(CInfo& info, History& history, const IConstParamInfo& source);
    // Answers whether value-changed is notified.
    static bool ResetDefault(History& history);
};

struct SurfaceFromCurveTraits {
    using Value = const Math::IBinaryFunction&;
    using IConstInfo = IConstSurfaceInfo;
    using CInfo = CSurfaceInfo;
    using Source = IConstCaptureCurve;
    using History = Math::CSweptCurvesFunction;
    static constexpr int kRefreshTimeMs = 100;
    static constexpr bool kNotifyOnDuration = true;
    static void AddSample(History& history, double t, const Source& source) { history.AddCurve(t, source.GetValue()); }
    static void CopySourceInfo(CInfo& info, History& history, const IConstCurveInfo& source);
    static bool ResetDefault(History& history);
};

using CCurveFromParamOverTime = TValueOverTime<CurveFromParamTraits>;
using CCaptureSurfaceFromCurveOverTime = TValueOverTime<SurfaceFromCurveTraits>;

extern template class TValueOverTime<CurveFromParamTraits>;
extern template class TValueOverTime<SurfaceFromCurveTraits>;

} // namespace Corvel::DataModel::Objects
