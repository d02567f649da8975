#pragma once

// Timer proxies of parameters: a parameter that another thread changes (the audio side) shown
// on the timer's thread (the GUI side). The source only raises flags; each tick the proxy reads
// the source, keeps the number, and notifies its own listeners there.

#include "datamodel/values/CaptureObjects.h"
#include "datamodel/proxies/TimerProxy.h"

#include <atomic>

namespace Corvel::DataModel::Objects {

class CConstCaptureParamTimerProxy : public virtual TIConstCaptureObjectTimerProxy<IConstCaptureParam> {
public:
    // The source and the timer provider must outlive the proxy.
    CConstCaptureParamTimerProxy(IConstCaptureParam* source, System::ITimerProvider* timerProvider);
    ~CConstCaptureParamTimerProxy() override;
    CConstCaptureParamTimerProxy(const CConstCaptureParamTimerProxy&) = delete;
    CConstCaptureParamTimerProxy& operator=(const CConstCaptureParamTimerProxy&) = delete;

    virtual void OnTimer();

    Core::IEventProvider& GetValueChangedEventProvider() const override { return m_valueChanged; }
    // The number of the last update, without reading the source.
    double GetValue() const override { return m_value.load(std::memory_order_acquire); }
    Core::IEventProvider& GetBeginCaptureEventProvider() const override { return m_beginCapture; }
    Core::IEventProvider& GetEndCaptureEventProvider() const override { return m_endCapture; }
    bool IsCapturing() const override { return m_publishedCapturing.load(std::memory_order_acquire); }
    const IConstParamInfo& GetInfo() const override { return m_source->GetInfo(); }
    const IConstParamInfo& GetInfo() override { return m_source->GetInfo(); }

    // Per update: begin-capture, then value-changed, then end-capture notifications.
    void Update() override;
    void SetUpdateEnabled(bool enabled) override;
    void Refresh() override { OnTimer(); }

    // Periods below a small minimum (0 and negative ones included) are raised to it.
    void SetRefreshTime(int milliseconds) override;
    int GetRefreshTime() const override { return m_refreshTime; }
    // True while the timer runs at the quiet period.
    bool IsQuiet() const { return m_pacer.IsQuiet(); }

    void SetPaused(bool paused) { m_running.store(!paused, std::memory_order_release); }
    bool IsPaused() const { return !m_running.load(std::memory_order_acquire); }
    // With polling, every update reads the source and notifies only a different number.
    void SetPolling(bool polling) { m_polling.store(polling, std::memory_order_release); }
    bool IsPolling() const { return m_polling.load(std::memory_order_acquire); }

protected:
    Core::CEventProvider& GetValueChangedProvider() { return m_valueChanged; }
    Core::CEventProvider& GetBeginCaptureProvider() { return m_beginCapture; }
    Core::CEventProvider& GetEndCaptureProvider() { return m_endCapture; }
    std::atomic<bool>& PublishedCapturing() { return m_publishedCapturing; }
    std::atomic<bool>& ValueDirty() { return m_valueDirty; }
    std::atomic<double>& CachedValue() { return m_value; }
    IConstCaptureParam* GetSource() const { return m_source; }

private:
    Core::ICommand* NewTimerCommand();
    void OnSourceValueChanged() { m_valueDirty.store(true, std::memory_order_release); }
    void OnSourceBeginCapture() { m_reportedCapturing.store(true, std::memory_order_release); }
    void OnSourceEndCapture() { m_reportedCapturing.store(false, std::memory_order_release); }

    mutable Core::CEventProvider m_valueChanged;
    mutable Core::CEventProvider m_beginCapture;
    mutable Core::CEventProvider m_endCapture;
    std::atomic<bool> m_publishedCapturing{false};
    std::atomic<bool> m_reportedCapturing{false};
    std::atomic<bool> m_valueDirty{false};
    std::atomic<double> m_value{0.0};
    IConstCaptureParam* m_source;
    System::ITimerProvider* m_timerProvider;
    Core::ICommand* m_valueListener = nullptr;
    Core::ICommand* m_timerCommand = nullptr;
    Core::ICommand* m_beginCaptureListener = nullptr;
    Core::ICommand* m_endCaptureListener = nullptr;
    std::atomic<bool> m_running{true};
    int m_refreshTime = Detail::kDefaultRefreshTimeMs;
    Detail::CRefreshPacer m_pacer;
    System::CCriticalSection m_lock;
    std::atomic<bool> m_updateEnabled{true};
    std::atomic<bool> m_polling{false};
};

class CCaptureParamTimerProxy : public virtual TICaptureObjectTimerProxy<IConstCaptureParam, ICaptureParam>,
                                public CConstCaptureParamTimerProxy {
public:
    CCaptureParamTimerProxy(ICaptureParam* source, System::ITimerProvider* timerProvider);

    // Sets the source on the calling thread and keeps the number the source took; notifies when
    // it differs or a change was pending, and the next tick does not announce it again.
    void SetValue(double value) override;
    void BeginCapture() override;
    void EndCapture() override;

private:
    ICaptureParam* m_writableSource;
};

} // namespace Corvel::DataModel::Objects
