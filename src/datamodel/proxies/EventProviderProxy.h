#pragma once

// An event provider that repeats, on the consumer thread, the notifications of a provider that
// belongs to another thread. Destroy it on its consumer thread (or any thread that its invokers
// never wait for).

#include "core/events/MTEventProvider.h"
#include "core/threads/ThreadInvoker.h"
#include "datamodel/proxies/CrossThreadProxyPosting.h"

namespace Corvel::DataModel {

class CEventProviderMTProxy : public System::CMTEventProvider {
public:
    // The source and both invokers must outlive the proxy; the proxy invoker may be null (the
    // listeners then run on the notifying thread).
    CEventProviderMTProxy(Core::IEventProvider* source, System::IThreadInvoker* proxyInvoker,
                          System::IThreadInvoker* ownerInvoker);
    // Disconnects through the owner invoker; a notification still queued then delivers nothing.
    ~CEventProviderMTProxy() override;

private:
    void Connect();
    void Disconnect();
    void OnSourceNotify();

    System::IThreadInvoker* m_ownerInvoker;
    System::IThreadInvoker* m_proxyInvoker;
    Core::IEventProvider* m_source;
    Core::TCommand<CEventProviderMTProxy> m_listener;
    Core::TConstCommand<Core::INotify> m_notifyCommand;
    Detail::CPostingGuard m_posting;
};

} // namespace Corvel::DataModel
