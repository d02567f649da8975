#include "vst3/VST3RunLoopBinding.h"

#include "gui/windows/WindowTable.h"
#include "vst3/VST3Exceptions.h"

#include <utility>

namespace CorvelExt::VST3Plugin {

using namespace VST3Interfaces;

namespace {
// Queues served by host run loops on this thread: the queue counts as served while any is bound.
thread_local int t_boundCount = 0;
} // namespace

class CVST3RunLoopBinding::CHandler final : public Linux::IEventHandler, public Linux::ITimerHandler {
public:
    explicit CHandler(CVST3EditorDisplay& display) : m_display(display) {}

    tresult CORVEL_VST3_API queryInterface(const TUID iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        if (AnswerInterface<Linux::IEventHandler>(this, iid, obj) || AnswerInterface<Linux::ITimerHandler>(this, iid, obj))
            return kResultOk;
        if (IsSameTUID(iid, FUnknown::iid)) {
            *obj = static_cast<Linux::IEventHandler*>(this);
            addRef();
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 CORVEL_VST3_API addRef() override { return m_refCount.AddRef(); }
    uint32 CORVEL_VST3_API release() override
    {
        const uint32 count = m_refCount.Release();
        if (count == 0)
            delete this;
        return count;
    }

    void CORVEL_VST3_API onFDIsSet(Linux::FileDescriptor) override { Serve(); }
    void CORVEL_VST3_API onTimer() override { Serve(); }

    // A host may still call in after unregistering (its loop iteration was under way).
    void Disable() { m_enabled = false; }

private:
    void Serve()
    {
        if (m_enabled)
            m_display.Pump();
    }

    CRefCount m_refCount;
    CVST3EditorDisplay& m_display;
    bool m_enabled = true;
};

CVST3RunLoopBinding::CVST3RunLoopBinding(std::shared_ptr<CVST3EditorDisplay> display) : m_display(std::move(display)) {}

CVST3RunLoopBinding::~CVST3RunLoopBinding()
{
    Unbind();
}

bool CVST3RunLoopBinding::Bind(Linux::IRunLoop* runLoop)
{
    Unbind();
    if (runLoop == nullptr)
        return false;
    runLoop->addRef();
    m_runLoop = runLoop;
    m_timer = new CHandler(*m_display);
    if (runLoop->registerTimer(m_timer, kTickMs) != kResultOk) {
        LogWrapperError("the host's run loop refused the editor's timer: the editor cannot run on it");
        Unbind();
        return false;
    }
    m_queueHandler = RegisterDescriptor(Corvel::GUI::Windows::GetQueueWakeupFd());
    m_displayHandler = RegisterDescriptor(m_display->GetFd());
    m_counted = true;
    if (t_boundCount++ == 0)
        Corvel::GUI::Windows::SetQueueServed(true);
    // What was queued before the run loop was known (invokes, timers, paints) runs now.
    m_display->Pump();
    return true;
}

CVST3RunLoopBinding::CHandler* CVST3RunLoopBinding::RegisterDescriptor(int fd)
{
    if (fd < 0)
        return nullptr;
    auto* handler = new CHandler(*m_display);
    if (m_runLoop->registerEventHandler(handler, fd) == kResultOk)
        return handler;
    handler->release();
    LogWrapperWarning("the host's run loop refused a descriptor of the editor: its timer serves it instead");
    return nullptr;
}

void CVST3RunLoopBinding::Unbind()
{
    if (m_runLoop == nullptr)
        return;
    if (m_timer != nullptr) {
        m_timer->Disable();
        m_runLoop->unregisterTimer(m_timer);
        std::exchange(m_timer, nullptr)->release();
    }
    for (CHandler** handler : {&m_queueHandler, &m_displayHandler}) {
        if (*handler == nullptr)
            continue;
        (*handler)->Disable();
        m_runLoop->unregisterEventHandler(*handler);
        std::exchange(*handler, nullptr)->release();
    }
    std::exchange(m_runLoop, nullptr)->release();
    if (std::exchange(m_counted, false) && --t_boundCount == 0)
        Corvel::GUI::Windows::SetQueueServed(false);
}

} // namespace CorvelExt::VST3Plugin
