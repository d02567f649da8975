#pragma once

// A link that moves its target to each new value of its source along a straight line in time,
// over a duration, in steps driven by a timer. A capture of the source is mirrored on the target;
// its end is held back until the transition has finished. Progress comes from the elapsed time on
// the monotonic counter, so a late tick makes a coarser step, never a longer transition.
//
// The timer provider's thread and the thread that changes the source must be the same: the link
// has no lock.

#include "core/threads/ThreadInvoker.h"
#include "datamodel/links/CaptureLinks.h"
#include "datamodel/values/MonotonicCounter.h"

#include <algorithm>

namespace Corvel::DataModel {

template <class ISource, class ITarget>
class TCaptureObjectTimeLink : public TBaseCaptureObjectLink<ISource, ITarget>, public virtual System::IRefreshTime {
public:
    // The timer provider is not owned and must outlive the link; counter null: the system's.
    TCaptureObjectTimeLink(System::ITimerProvider* timerProvider, ISource* source = nullptr, ITarget* target = nullptr,
                           const IMonotonicCounter* counter = nullptr)
        : TBaseCaptureObjectLink<ISource, ITarget>(source, target), m_watch(counter), m_timerProvider(timerProvider),
          m_timerListener(this, &TCaptureObjectTimeLink::OnTimer)
    {
        SetRefreshTime(50);
    }
    ~TCaptureObjectTimeLink() override
    {
        if (m_timerProvider && m_timerAdded)
            m_timerProvider->RemoveTimer(&m_timerListener, false);
    }

    // A period below the minimum registers the minimum.
    void SetRefreshTime(int milliseconds) override
    {
        if (milliseconds == m_refreshTime && m_timerAdded)
            return;
        if (m_timerProvider && m_timerAdded)
            m_timerProvider->RemoveTimer(&m_timerListener, false);
        m_refreshTime = milliseconds;
        if (m_timerProvider) {
            m_timerProvider->AddTimer(BoundTimerPeriod(milliseconds), &m_timerListener);
            m_timerAdded = true;
        }
    }
    int GetRefreshTime() const override { return m_refreshTime; }

    // 0 or less: the target takes the source's value at once (a running transition ends now).
    virtual void SetDuration(int milliseconds)
    {
        const double duration = milliseconds;
        if (duration == m_duration)
            return;
        const double previous = m_duration;
        m_duration = duration;
        if (duration <= 0 && previous > 0 && !this->IsPaused())
            OnTimer();
    }
    double GetDuration() const { return m_duration; }
    bool IsTransitionRunning() const { return m_transitionRunning; }
    // True while a step writes the target.
    bool IsInStep() const { return m_inStep; }

    void Update() override
    {
        m_watch.Start();
        m_transitionRunning = PrepareTransition();
        if (!m_transitionRunning && m_endOfCapturePending)
            EndPendingCapture();
        if (m_duration <= 0)
            OnTimer();
    }

    void OnTimer()
    {
        if (!m_transitionRunning)
            return;
        double t = 1;
        if (m_duration > 0) {
            const double elapsedMs = static_cast<double>(m_watch.GetElapsed()) * 1000.0 / static_cast<double>(m_watch.GetFrequency());
            t = std::max(std::min(elapsedMs / m_duration, 1.0), 0.0);
        }
        if (t == 1)
            m_transitionRunning = false;
        m_inStep = true;
        const bool moved = StepTransition(t);
        m_inStep = false;
        if (moved)
            return;
        if (t == 1 && m_transitionRunning)
            return;
        m_transitionRunning = false;
        if (m_endOfCapturePending)
            EndPendingCapture();
    }

protected:
    // Sets up a transition; true when the target has to move.
    virtual bool PrepareTransition() = 0;
    // Moves the target to the point t (0 to 1) of the transition; true while it has further to go.
    virtual bool StepTransition(double t) = 0;

    void OnSourceBeginCapture() override
    {
        if (this->IsTargetCaptureBegun())
            return;
        TBaseCaptureObjectLink<ISource, ITarget>::OnSourceBeginCapture();
        m_endOfCapturePending = false;
    }
    void OnSourceEndCapture() override
    {
        if (!this->IsTargetCaptureBegun())
            return;
        if (m_transitionRunning) {
            m_endOfCapturePending = true;
            return;
        }
        TBaseCaptureObjectLink<ISource, ITarget>::OnSourceEndCapture();
    }

private:
    void EndPendingCapture()
    {
        this->SetTargetCaptureBegun(false);
        if (ITarget* target = this->GetTarget())
            target->EndCapture();
        m_endOfCapturePending = false;
    }

    CCounterWatch m_watch;
    bool m_transitionRunning = false;
    bool m_inStep = false;
    bool m_endOfCapturePending = false;
    System::ITimerProvider* m_timerProvider;
    double m_duration = 250;
    int m_refreshTime = 0;
    bool m_timerAdded = false;
    Core::TCommand<TCaptureObjectTimeLink> m_timerListener;
};

} // namespace Corvel::DataModel

namespace Corvel::DataModel::Objects {

class CCaptureParamTimeLink : public TCaptureObjectTimeLink<IConstCaptureParam, ICaptureParam> {
public:
    explicit CCaptureParamTimeLink(System::ITimerProvider* timerProvider, IConstCaptureParam* source = nullptr,
                                   ICaptureParam* target = nullptr, const IMonotonicCounter* counter = nullptr);

protected:
    bool PrepareTransition() override;
    bool StepTransition(double t) override;

private:
    double m_startValue = 0;
    double m_endValue = 0;
};

} // namespace Corvel::DataModel::Objects
