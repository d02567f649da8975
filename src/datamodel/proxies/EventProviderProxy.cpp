/*
 * Listens to a source provider and repeats its notifications to the proxy's own listeners. The
 * listener is added and removed through the owner invoker, while OnSourceNotify either notifies in
 * place or posts to the proxy invoker.
 */
#include "datamodel/proxies/EventProviderProxy.h"

namespace Corvel::DataModel {

CEventProviderMTProxy::CEventProviderMTProxy(Core::IEventProvider* source, System::IThreadInvoker* proxyInvoker,
                                             System::IThreadInvoker* ownerInvoker)
    : m_ownerInvoker(ownerInvoker), m_proxyInvoker(proxyInvoker), m_source(source),
      m_listener(this, &CEventProviderMTProxy::OnSourceNotify),
      m_notifyCommand(static_cast<Core::INotify*>(this), &Core::INotify::Notify)
{
    Core::TCommand<CEventProviderMTProxy> connect(this, &CEventProviderMTProxy::Connect);
    Detail::InvokeAndWait(*m_ownerInvoker, connect);
}

CEventProviderMTProxy::~CEventProviderMTProxy()
{
    Core::TCommand<CEventProviderMTProxy> disconnect(this, &CEventProviderMTProxy::Disconnect);
    // When the owner does not run the command, the listener is taken off on this thread, or the
    // source would keep calling a destroyed proxy.
    if (!Detail::InvokeAndWait(*m_ownerInvoker, disconnect))
        Disconnect();
    // Closed after disconnecting, while m_notifyCommand, which queued posts refer to, still
    // exists.
    m_posting.Close();
}

void CEventProviderMTProxy::Connect()
{
    if (m_source)
        m_source->AddListener(m_listener);
}

void CEventProviderMTProxy::Disconnect()
{
    if (m_source)
        m_source->RemoveListener(&m_listener);
}

void CEventProviderMTProxy::OnSourceNotify()
{
    if (!m_proxyInvoker || m_proxyInvoker->IsCurrentThread()) {
        Notify();
        return;
    }
    // One delivery per source notification, never merged.
    m_posting.Post(*m_proxyInvoker, m_notifyCommand);
}

} // namespace Corvel::DataModel
