#pragma once

// The objects behind a skin's behaviour elements: triggers that run an action when an event
// fires, timers that fire an event periodically, the command that opens a web address, and the
// wrapper and connection of actions written in native code (custom action types).

#include "appengine/actions/CustomActions.h"
#include "core/events/Capture.h"
#include "core/events/Command.h"
#include "core/events/Enable.h"
#include "core/events/Events.h"
#include "core/threads/ThreadInvoker.h"
#include "datamodel/objects/Action.h"
#include "datamodel/links/CaptureLinks.h"
#include "datamodel/values/CaptureObjects.h"

#include <memory>
#include <mutex>

namespace Corvel::AppEngine {

class CSkinModelFactory;

// Executes an action each time its event fires, optionally only while a condition is not 0 and
// optionally later on the model's thread. While paused, any number of firings collapse into one
// run at resume. The event may fire on another thread than the one that pauses the trigger.
class CActionTrigger : public virtual DataModel::IDisconnectAndPause, public virtual Core::ICommand {
public:
    using Condition = DataModel::TIConstCaptureObject<double, DataModel::Objects::IConstParamInfo>;

    CActionTrigger(System::IThreadInvoker* invoker, Core::ICapture* capture);
    // Stops listening; a run posted and not yet started is cancelled.
    ~CActionTrigger() override;
    CActionTrigger(const CActionTrigger&) = delete;
    CActionTrigger& operator=(const CActionTrigger&) = delete;

    void Disconnect() override;
    void SetPaused(bool paused) override;
    // The event fired.
    void Execute() override;

    void SetAction(DataModel::Objects::IConstAction* action) { m_action = action; }
    // Stops listening to the previous provider and listens to this one.
    void SetEventProvider(Core::IEventProvider* provider);
    void SetAsync(bool async) { m_async = async; }
    void SetCondition(const Condition* condition) { m_condition = condition; }

private:
    struct CLife;
    class CPostedRun;
    // False (and the firing kept for the resume) while paused.
    bool TakeUnlessPaused();
    void Run();

    Core::IEventProvider* m_provider = nullptr;
    DataModel::Objects::IConstAction* m_action = nullptr;
    std::mutex m_flagsLock;
    bool m_paused = false;
    bool m_pending = false;
    bool m_async = false;
    System::IThreadInvoker* m_invoker;
    const Condition* m_condition = nullptr;
    Core::ICapture* m_capture;
    std::mutex m_captureLock;
    int m_captureCount = 0;
    std::shared_ptr<CLife> m_life;
};

// A periodic event source on the model's timer provider.
class CAppEngineTimer : public virtual System::IRefreshTime, public virtual Core::IEnable, public virtual Core::ICommand {
public:
    // A period of 0 would make the provider fire without pause.
    static constexpr int kMinPeriodMs = 1;

    explicit CAppEngineTimer(System::ITimerProvider* provider) : m_provider(provider) {}
    // Unregisters from the provider, which waits for a tick that is running.
    ~CAppEngineTimer() override;
    CAppEngineTimer(const CAppEngineTimer&) = delete;
    CAppEngineTimer& operator=(const CAppEngineTimer&) = delete;

    Core::IEventProvider& GetElapsedEventProvider() { return m_elapsed; }

    bool IsEnabled() const override { return m_enabled; }
    Core::IEventProvider& GetEnabledChangedEventProvider() const override { return m_enabledChanged; }
    void SetEnabled(bool enabled) override;
    // Negative periods count as 0.
    void SetRefreshTime(int milliseconds) override;
    int GetRefreshTime() const override { return m_period; }
    // A tick.
    void Execute() override { m_elapsed.Notify(); }

private:
    void Register();

    mutable Core::CEventProvider m_enabledChanged;
    Core::CEventProvider m_elapsed;
    System::ITimerProvider* m_provider;
    int m_period = 0;
    bool m_enabled = false;
};

// Opens the current text of a string object with the desktop's opener.
class COpenUrlCommand : public virtual Core::ICommand, public virtual Core::IDisconnect {
public:
    void Connect(DataModel::Objects::IConstCaptureString& url) { m_url = &url; }
    void Disconnect() override { m_url = nullptr; }
    void Execute() override;

private:
    DataModel::Objects::IConstCaptureString* m_url = nullptr;
};

// The model's action object around a custom action, which it owns.
class CCustomActionWrapper : public DataModel::Objects::CAction {
public:
    explicit CCustomActionWrapper(ICustomAction* action);
    ~CCustomActionWrapper() override;
    CCustomActionWrapper(const CCustomActionWrapper&) = delete;
    CCustomActionWrapper& operator=(const CCustomActionWrapper&) = delete;

    void Disconnect() override;
    ICustomAction* GetCustomAction() const { return m_action.get(); }

private:
    void Run();

    std::unique_ptr<ICustomAction> m_action;
    Core::TCommand<CCustomActionWrapper> m_run;
};

// Connects a custom action to the built model, its lookups reported in the factory's log.
class CCustomActionConnect : public Core::TIReturnCommand<bool> {
public:
    CCustomActionConnect(CSkinModelFactory& factory, ICustomAction* action) : m_factory(factory), m_action(action) {}
    bool Execute() override;

private:
    CSkinModelFactory& m_factory;
    ICustomAction* m_action;
};

} // namespace Corvel::AppEngine
