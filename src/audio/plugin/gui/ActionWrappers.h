#pragma once

// Model actions over member functions of an object: TActionWrapper runs the member at once on the
// caller's thread; TConstAsyncActionWrapper posts it to a thread invoker, so that a menu or a modal
// dialog never opens inside the caller (a menu item's handler, a MIDI trigger).

#include "core/events/Capture.h"
#include "core/events/Command.h"
#include "core/threads/ThreadInvoker.h"
#include "datamodel/objects/Action.h"
#include "datamodel/proxies/CrossThreadProxyPosting.h"

#include <atomic>

namespace Corvel::DataModel::Objects {

template <class C>
class TActionWrapper : public virtual IAction {
public:
    using EnabledTest = bool (C::*)() const;
    using EnabledEvent = Core::IEventProvider& (C::*)();
    using EnabledSetter = void (C::*)(bool);

    // Any of the last three may be null. With an enabled event, the object's own event reports
    // changes of the enabled state.
    template <class Run>
    TActionWrapper(C* object, Run run, EnabledTest test = nullptr, EnabledEvent event = nullptr, EnabledSetter setter = nullptr)
        : m_object(object), m_run(object, run), m_test(test), m_setter(setter), m_hasEvent(event != nullptr)
    {
        if (event) {
            m_objectEvent = &(object->*event)();
            m_objectEvent->AddListener(&m_enabledListener);
        }
    }
    ~TActionWrapper() override
    {
        if (m_objectEvent)
            m_objectEvent->RemoveListener(&m_enabledListener);
    }
    TActionWrapper(const TActionWrapper&) = delete;
    TActionWrapper& operator=(const TActionWrapper&) = delete;

    CActionInfo& GetActionInfo() { return m_info; }
    const IConstActionInfo& GetInfo() const override { return m_info; }

    bool IsEnabled() const override
    {
        if (m_test)
            m_enabled.store((m_object->*m_test)(), std::memory_order_release);
        return m_enabled.load(std::memory_order_acquire);
    }
    Core::IEventProvider& GetEnabledChangedEventProvider() const override { return m_enabledChanged; }
    void SetEnabled(bool enabled) override
    {
        if (m_enabled.exchange(enabled, std::memory_order_acq_rel) == enabled)
            return;
        if (m_setter)
            (m_object->*m_setter)(enabled);
        if (!(m_setter && m_hasEvent))
            m_enabledChanged.Notify();
    }

    bool IsRunning() const override { return m_running.load(std::memory_order_acquire) != 0; }
    Core::IEventProvider& GetRunningChangedEventProvider() const override { return m_runningChanged; }
    void Execute() override
    {
        if (m_running.fetch_add(1, std::memory_order_acq_rel) == 0)
            m_runningChanged.Notify();
        m_run.Execute();
        if (m_running.fetch_sub(1, std::memory_order_acq_rel) == 1)
            m_runningChanged.Notify();
    }

private:
    void RelayEnabledChanged() { m_enabledChanged.Notify(); }

    CActionInfo m_info;
    C* m_object;
    Core::TCommand<C> m_run;
    EnabledTest m_test;
    EnabledSetter m_setter;
    bool m_hasEvent;
    Core::IEventProvider* m_objectEvent = nullptr;
    mutable Core::CEventProvider m_enabledChanged;
    mutable Core::CEventProvider m_runningChanged;
    Core::TCommand<TActionWrapper> m_enabledListener{this, &TActionWrapper::RelayEnabledChanged};
    std::atomic<int> m_running{0};
    mutable std::atomic<bool> m_enabled{true};
};

// Each Execute queues one run of the member on the invoker's thread; executions before the
// invoker runs them stay pending together. The running state (pending count above 0) is announced
// on the invoker's thread. When the wrapper goes, queued runs are cancelled and a gesture held
// open for them is closed.
template <class C>
class TConstAsyncActionWrapper : public virtual IConstAction {
public:
    using EnabledTest = bool (C::*)() const;
    using EnabledEvent = Core::IEventProvider& (C::*)();

    // The invoker and the capture (may be null) are not owned and must outlive the wrapper.
    template <class Run>
    TConstAsyncActionWrapper(System::IThreadInvoker& invoker, C* object, Run run, EnabledTest test = nullptr,
                             EnabledEvent event = nullptr, Core::ICapture* capture = nullptr)
        : m_invoker(invoker), m_object(object), m_run(object, run), m_test(test), m_capture(capture)
    {
        if (event) {
            m_objectEvent = &(object->*event)();
            m_objectEvent->AddListener(&m_enabledListener);
        }
    }
    ~TConstAsyncActionWrapper() override
    {
        m_guard.Close();
        if (m_objectEvent)
            m_objectEvent->RemoveListener(&m_enabledListener);
        // Gestures held open for runs that will never come are closed.
        for (int n = m_extendedCaptures.exchange(0, std::memory_order_acq_rel); n > 0; --n)
            m_capture->EndCapture();
    }
    TConstAsyncActionWrapper(const TConstAsyncActionWrapper&) = delete;
    TConstAsyncActionWrapper& operator=(const TConstAsyncActionWrapper&) = delete;

    CActionInfo& GetActionInfo() { return m_info; }
    const IConstActionInfo& GetInfo() const override { return m_info; }

    bool IsEnabled() const override { return m_test ? (m_object->*m_test)() : true; }
    Core::IEventProvider& GetEnabledChangedEventProvider() const override { return m_enabledChanged; }

    bool IsRunning() const override { return m_pending.load(std::memory_order_acquire) != 0; }
    Core::IEventProvider& GetRunningChangedEventProvider() const override { return m_runningChanged; }

    void Execute() override
    {
        const bool onInvokerThread = m_invoker.IsCurrentThread();
        if (m_pending.fetch_add(1, std::memory_order_acq_rel) == 0) {
            // Listeners are the GUI's: from another thread the start is announced there, queued
            // ahead of the run.
            if (onInvokerThread)
                m_runningChanged.Notify();
            else
                m_guard.Post(m_invoker, m_notifyRunning);
        }
        bool extended = false;
        if (m_capture && onInvokerThread && m_capture->IsCapturing()) {
            m_extendedCaptures.fetch_add(1, std::memory_order_acq_rel);
            m_capture->BeginCapture();
            extended = true;
        }
        if (!m_guard.Post(m_invoker, m_runCommand))
            Finish(extended); // refused: nothing will run, so nothing stays pending
    }

protected:
    // Around the release of a gesture held open for a run; nothing here.
    virtual void BeforeEndCapture() {}
    virtual void AfterEndCapture() {}

private:
    void RunPosted()
    {
        m_run.Execute();
        Finish(true);
    }
    void Finish(bool releaseCapture)
    {
        if (m_pending.fetch_sub(1, std::memory_order_acq_rel) == 1)
            m_runningChanged.Notify();
        if (!releaseCapture || !m_capture)
            return;
        int held = m_extendedCaptures.load(std::memory_order_acquire);
        while (held > 0 && !m_extendedCaptures.compare_exchange_weak(held, held - 1, std::memory_order_acq_rel)) {
        }
        if (held > 0) {
            BeforeEndCapture();
            m_capture->EndCapture();
            AfterEndCapture();
        }
    }
    void NotifyRunning() { m_runningChanged.Notify(); }
    void RelayEnabledChanged() { m_enabledChanged.Notify(); }

    CActionInfo m_info;
    System::IThreadInvoker& m_invoker;
    C* m_object;
    Core::TCommand<C> m_run;
    EnabledTest m_test;
    Core::ICapture* m_capture;
    Core::IEventProvider* m_objectEvent = nullptr;
    mutable Core::CEventProvider m_enabledChanged;
    mutable Core::CEventProvider m_runningChanged;
    Core::TCommand<TConstAsyncActionWrapper> m_enabledListener{this, &TConstAsyncActionWrapper::RelayEnabledChanged};
    Core::TCommand<TConstAsyncActionWrapper> m_runCommand{this, &TConstAsyncActionWrapper::RunPosted};
    Core::TCommand<TConstAsyncActionWrapper> m_notifyRunning{this, &TConstAsyncActionWrapper::NotifyRunning};
    std::atomic<int> m_pending{0};
    std::atomic<int> m_extendedCaptures{0};
    Detail::CPostingGuard m_guard; // last: closed first, before the members its posts use
};

} // namespace Corvel::DataModel::Objects
