#pragma once

// A listener that hands its work to another thread: whatever thread notifies it, the bound member
// runs later on the invoker's thread, so that code which may only run there (the model, the GUI)
// can listen to values changed anywhere.

#include "core/events/Command.h"
#include "core/threads/ThreadInvoker.h"

namespace Corvel::Core {

// Execute posts the inner command and returns at once, also on the invoker's own thread (the
// member never runs inside the notification). The inner command is not handed over: it is posted
// once per Execute, so the object must outlive every post (delete it through the same invoker,
// after the posts already queued). Without an invoker the member runs at once.
template <class T>
class TAsyncCommand : public ICommand {
public:
    TAsyncCommand(System::IThreadInvoker* invoker, T* object, void (T::*member)())
        : m_invoker(invoker), m_inner(object, member)
    {
    }
    TAsyncCommand(const TAsyncCommand&) = delete;
    TAsyncCommand& operator=(const TAsyncCommand&) = delete;

    void Execute() override
    {
        if (m_invoker)
            m_invoker->InvokeAsync(&m_inner, false);
        else
            m_inner.Execute();
    }

    System::IThreadInvoker* GetInvoker() const { return m_invoker; }
    // What a post runs.
    ICommand& GetInnerCommand() { return m_inner; }

private:
    System::IThreadInvoker* m_invoker;
    TCommand<T> m_inner;
};

} // namespace Corvel::Core
