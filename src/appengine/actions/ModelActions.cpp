/*
 * Runs a model's actions when events or timers fire. A trigger listens to an event provider;
 * Execute decides whether the request goes ahead, then calls Run directly or posts it to the
 * thread invoker, and Run checks the condition and executes the action. Pause state and capture
 * count have their own locks, since a posted run may arrive on another thread. The timer registers
 * itself with its provider only while enabled, and custom actions are wrapped as commands and
 * connected to the built model through a small adapter.
 */
#include "appengine/actions/ModelActions.h"

#include "appengine/factory/SkinModelFactory.h"
#include "core/files/FileSystem.h"

#include <algorithm>
#include <cmath>

namespace Corvel::AppEngine {

// What a posted run needs to know: whether its trigger still exists. The trigger clears the
// pointer under the lock before it goes, so a run never starts on a dead trigger and a trigger
// never dies during its run.
struct CActionTrigger::CLife {
    std::mutex lock;
    CActionTrigger* trigger = nullptr;
};

class CActionTrigger::CPostedRun : public Core::ICommand {
public:
    explicit CPostedRun(std::shared_ptr<CLife> life) : m_life(std::move(life)) {}
    void Execute() override
    {
        std::lock_guard<std::mutex> guard(m_life->lock);
        if (m_life->trigger)
            m_life->trigger->Run();
    }

private:
    std::shared_ptr<CLife> m_life;
};

CActionTrigger::CActionTrigger(System::IThreadInvoker* invoker, Core::ICapture* capture)
    : m_invoker(invoker), m_capture(capture), m_life(std::make_shared<CLife>())
{
    m_life->trigger = this;
}

CActionTrigger::~CActionTrigger()
{
    {
        std::lock_guard<std::mutex> guard(m_life->lock);
        m_life->trigger = nullptr;
    }
    // Outside the lock above, which guards only the pointer that posted runs use.
    if (m_provider)
        m_provider->RemoveListener(this);
}

void CActionTrigger::Disconnect()
{
    if (m_provider)
        m_provider->RemoveListener(this);
    m_provider = nullptr;
    m_action = nullptr;
}

void CActionTrigger::SetEventProvider(Core::IEventProvider* provider)
{
    if (m_provider)
        m_provider->RemoveListener(this);
    m_provider = provider;
    if (m_provider)
        m_provider->AddListener(*this);
}

// Requests made during a pause collapse into one flag: three Execute calls while paused give a
// single one on resume.
void CActionTrigger::SetPaused(bool paused)
{
    bool resume = false;
    {
        std::lock_guard<std::mutex> guard(m_flagsLock);
        if (m_paused == paused)
            return;
        m_paused = paused;
        resume = !paused && m_pending;
        m_pending = false;
    }
    // Called after the lock is released, because Execute takes m_flagsLock itself and a std::mutex
    // must not be locked twice by one thread.
    if (resume)
        Execute();
}

bool CActionTrigger::TakeUnlessPaused()
{
    std::lock_guard<std::mutex> guard(m_flagsLock);
    if (m_paused)
        m_pending = true;
    return !m_paused;
}

void CActionTrigger::Execute()
{
    if (!TakeUnlessPaused())
        return;
    if (m_capture && m_capture->IsCapturing()) {
        {
            std::lock_guard<std::mutex> guard(m_captureLock);
            // Counted before the run is started or posted, so that Run finds the entry and ends
            // the capture begun here.
            ++m_captureCount;
        }
        m_capture->BeginCapture();
    }
    if (m_async && m_invoker)
        m_invoker->InvokeAsync(new CPostedRun(m_life), true);
    else
        Run();
}

void CActionTrigger::Run()
{
    // Asked again because a pause may have come between posting and running.
    if (!TakeUnlessPaused())
        return;
    if (m_action) {
        // A condition that is not a number holds the action back, as 0 does.
        const double condition = m_condition ? m_condition->GetValue() : 1.0;
        if (!std::isnan(condition) && condition != 0.0)
            m_action->Execute();
    }
    if (!m_capture)
        return;
    bool end = false;
    {
        std::lock_guard<std::mutex> guard(m_captureLock);
        // A run whose Execute found no capture in progress has no entry of its own to take; at a
        // count of 0, EndCapture is not called.
        if (m_captureCount > 0) {
            --m_captureCount;
            end = true;
        }
    }
    if (end)
        m_capture->EndCapture();
}

CAppEngineTimer::~CAppEngineTimer()
{
    if (m_enabled && m_provider)
        m_provider->RemoveTimer(this, false);
}

void CAppEngineTimer::Register()
{
    // The floor applies only to the registration: a period of 0 is registered with kMinPeriodMs,
    // while m_period keeps the 0.
    if (m_provider)
        m_provider->AddTimer(std::max(m_period, kMinPeriodMs), this);
}

void CAppEngineTimer::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (enabled)
        Register();
    else if (m_provider)
        m_provider->RemoveTimer(this, false);
    m_enabledChanged.Notify();
}

void CAppEngineTimer::SetRefreshTime(int milliseconds)
{
    milliseconds = std::max(milliseconds, 0);
    if (milliseconds == m_period)
        return;
    m_period = milliseconds;
    if (!m_enabled || !m_provider)
        return;
    // The provider learns the period only from AddTimer, so a running timer has to be removed and
    // added again. A disabled one just keeps the new value until SetEnabled registers it.
    m_provider->RemoveTimer(this, false);
    Register();
}

void COpenUrlCommand::Execute()
{
    if (m_url)
        System::ShellOpen(m_url->GetValue(), nullptr);
}

CCustomActionWrapper::CCustomActionWrapper(ICustomAction* action)
    : m_action(action), m_run(this, &CCustomActionWrapper::Run)
{
    SetCommand(&m_run, false);
}

CCustomActionWrapper::~CCustomActionWrapper()
{
    // m_run is a member and dies before the base class does, so the base must let go of it first.
    SetCommand(nullptr, false);
}

void CCustomActionWrapper::Disconnect()
{
    if (m_action)
        m_action->Disconnect();
}

void CCustomActionWrapper::Run()
{
    if (m_action)
        m_action->Execute();
}

namespace {

// The built model as a custom action sees it when it connects.
class CLinkAppModel : public IAppModelConnect {
public:
    explicit CLinkAppModel(CSkinModelFactory& factory) : m_factory(factory) {}
    Runtime::IDynamicObject* GetObject(const char* id) override
    {
        return id ? m_factory.GetObjectsDictionary().GetObject(id) : nullptr;
    }
    System::IThreadInvoker* GetThreadInvoker() override { return m_factory.GetTargetModel().GetThreadInvoker(); }
    System::ITimerProvider* GetTimerProvider() override { return m_factory.GetTargetModel().GetTimerProvider(); }

private:
    CSkinModelFactory& m_factory;
};

} // namespace

bool CCustomActionConnect::Execute()
{
    CLinkAppModel model(m_factory);
    Core::IMessageLog* previous = m_action->SetMessageLog(&m_factory.GetLog());
    const bool result = m_action->Connect(model);
    // The factory's log is lent for the connection only; the previous one returns whether or not
    // Connect succeeded.
    m_action->SetMessageLog(previous);
    return result;
}

} // namespace Corvel::AppEngine
