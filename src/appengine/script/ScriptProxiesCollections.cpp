/*
 * Mirrors a model collection as an array of item holders, and passes a model event on to the
 * script functions subscribed to it. Both proxies embed their listeners, so Detach, which the
 * destructors also run, must unregister them before the memory goes. A count change comes in two
 * steps: the first runs the changing command and drops surplus holders, the second runs the
 * changed command. Releases, commands and callbacks can all lead back into script code, so the
 * notification handlers hold a reference on their own proxy, and entries leave a list before they
 * are released.
 */
#include "appengine/script/ScriptProxiesCollections.h"

#include "core/events/Events.h"
#include "datamodel/objects/Collection.h"

#include <string>

namespace Corvel::AppEngine {

using namespace AngelScript;

namespace {

// Keeps a holder alive while one of its proxies runs code that may let go of the last handle.
class CProxyHolderGuard {
public:
    explicit CProxyHolderGuard(CASProxyBase& proxy) : m_proxy(proxy) { m_proxy.AddRef(); }
    ~CProxyHolderGuard() { m_proxy.Release(); }
    // A copy would release a reference it never took.
    CProxyHolderGuard(const CProxyHolderGuard&) = delete;
    CProxyHolderGuard& operator=(const CProxyHolderGuard&) = delete;

private:
    CASProxyBase& m_proxy;
};

// What identifies a callback for removal: the bound object of a delegate (none for a plain
// function) and the full declaration of the function it calls.
struct CCallbackKey {
    void* object;
    std::string declaration;

    // Script code can build a new delegate object for each subscription, so the callback's own
    // address would not match on removal; the bound object and target function do.
    explicit CCallbackKey(asIScriptFunction* callback)
    {
        asIScriptFunction* function = callback->GetDelegateFunction();
        object = function ? callback->GetDelegateObject() : nullptr;
        if (!function)
            function = callback;
        // Object name and namespace are included, so A::OnTick() and B::OnTick() stay different
        // keys.
        const char* text = function->GetDeclaration(true, true, true);
        declaration = text ? text : "";
    }
    bool operator==(const CCallbackKey& other) const
    {
        return object == other.object && declaration == other.declaration;
    }
};

} // namespace

CASCollectionProxy::CASCollectionProxy(CASObjectsHolder* holder, DataModel::IConstCollection* collection,
                                       int itemBlockCapacity, Core::ICommand* changingCommand,
                                       Core::ICommand* changedCommand)
    : CASProxyBase(holder),
      m_collection(collection),
      m_itemBlockCapacity(itemBlockCapacity),
      m_changingCommand(changingCommand),
      m_changedCommand(changedCommand),
      m_countChangingListener(this, &CASCollectionProxy::OnCountChanging),
      m_countChangedListener(this, &CASCollectionProxy::OnCountChanged)
{
    m_kind = ScriptObjectKind::Collection;
    // Registration waits for the body, when all members are built; a null collection leaves a
    // proxy that listens to nothing.
    if (m_collection) {
        m_collection->GetCountChangingEventProvider().AddListener(m_countChangingListener);
        m_collection->GetCountChangedEventProvider().AddListener(m_countChangedListener);
    }
}

CASCollectionProxy::~CASCollectionProxy()
{
    CASCollectionProxy::Detach();
}

void CASCollectionProxy::Detach()
{
    if (m_collection) {
        m_collection->GetCountChangingEventProvider().RemoveListener(&m_countChangingListener);
        m_collection->GetCountChangedEventProvider().RemoveListener(&m_countChangedListener);
        // Cleared before the items are released, so a nested or second Detach does not unregister
        // again.
        m_collection = nullptr;
    }
    Resize(0);
}

// Slots below count keep their holders. Going from 5 to 2 drops indexes 4, 3 and 2; going on to 4
// appends two new holders at 2 and 3.
void CASCollectionProxy::Resize(int count)
{
    if (count < 0)
        count = 0;
    const std::size_t size = static_cast<std::size_t>(count);
    // Shrink one item at a time from the end: releasing an item may run script code that reads
    // the array.
    while (m_items.size() > size) {
        CASObjectsHolder* item = m_items.back();
        m_items.pop_back();
        if (item) {
            // Scripts may still hold handles to the item's proxies after the array's reference is
            // gone, so these are cut off from the model first.
            item->DetachAll();
            item->Release();
        }
    }
    while (m_items.size() < size)
        m_items.push_back(new CASObjectsHolder(m_itemBlockCapacity));
}

CASObjectsHolder* CASCollectionProxy::GetItemHolder(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_items.size())
        return nullptr;
    return m_items[static_cast<std::size_t>(index)];
}

void* CASCollectionProxy::OpIndex(unsigned index) const
{
    // The index is unsigned: a script's -1 arrives as a huge number and fails this same check.
    if (index >= m_items.size()) {
        RaiseScriptException("Index out of bounds");
        return nullptr;
    }
    CASObjectsHolder* item = m_items[index];
    if (!item || !item->IsInitialized()) {
        RaiseScriptException("Uninitialized element at Index");
        return nullptr;
    }
    return item->GetRoot();
}

// The command runs while the old items are still in place. The item count is read after it, so a
// command that already shrank the array leaves nothing to do. From 5 to 3 this drops two items;
// from 3 to 5 it adds none.
void CASCollectionProxy::OnCountChanging(int newCount)
{
    CProxyHolderGuard guard(*this);
    if (m_changingCommand)
        m_changingCommand->Execute();
    // The proxies of the items about to go are detached before their model objects go.
    if (newCount < GetItemCount())
        Resize(newCount);
}

void CASCollectionProxy::OnCountChanged()
{
    CProxyHolderGuard guard(*this);
    if (m_changedCommand)
        m_changedCommand->Execute();
}

CASEventProviderProxy::CASEventProviderProxy(CASObjectsHolder* holder, Core::IEventProvider* event,
                                             IScriptCallbackRunner* runner)
    : CASProxyBase(holder), m_event(event), m_runner(runner), m_listener(this, &CASEventProviderProxy::OnEvent)
{
    m_kind = ScriptObjectKind::Event;
}

CASEventProviderProxy::~CASEventProviderProxy()
{
    CASEventProviderProxy::Detach();
}

void CASEventProviderProxy::Detach()
{
    // The listener is registered only while callbacks exist, so an empty list has nothing to
    // unregister.
    if (m_event && !m_callbacks.empty())
        m_event->RemoveListener(&m_listener);
    m_event = nullptr;
    // Emptied before the releases: a release may run script code that reaches this proxy.
    std::vector<asIScriptFunction*> callbacks;
    callbacks.swap(m_callbacks);
    for (asIScriptFunction* callback : callbacks)
        callback->Release();
}

CASEventProviderProxy& CASEventProviderProxy::OpAddAssign(asIScriptFunction* callback)
{
    if (!m_event) {
        RaiseDeadObjectAccess();
    } else if (callback) {
        const bool wasIdle = m_callbacks.empty();
        // This reference belongs to the list; the argument's own is given back at the end on every
        // path, also when the event is gone.
        callback->AddRef();
        m_callbacks.push_back(callback);
        // Only the first callback registers the listener, so two callbacks still mean one OnEvent
        // per event.
        if (wasIdle)
            m_event->AddListener(m_listener);
    }
    if (callback)
        callback->Release();
    return *this;
}

CASEventProviderProxy& CASEventProviderProxy::OpSubAssign(asIScriptFunction* callback)
{
    if (!m_event) {
        RaiseDeadObjectAccess();
    } else if (callback) {
        const CCallbackKey key(callback);
        // Searches from the newest entry: removing A from A, B, A leaves A, B. With an empty list
        // the loop body never runs.
        for (std::size_t index = m_callbacks.size(); index-- > 0;) {
            if (CCallbackKey(m_callbacks[index]) == key) {
                asIScriptFunction* removed = m_callbacks[index];
                m_callbacks.erase(m_callbacks.begin() + static_cast<std::ptrdiff_t>(index));
                removed->Release();
                break;
            }
        }
        // The event is checked again because the release above may have run script code that
        // detached this proxy.
        if (m_callbacks.empty() && m_event)
            m_event->RemoveListener(&m_listener);
    }
    if (callback)
        callback->Release();
    return *this;
}

void CASEventProviderProxy::OnEvent()
{
    if (m_callbacks.empty())
        return;
    CProxyHolderGuard guard(*this);
    // A snapshot with its own references: callbacks may add or remove callbacks, or detach us.
    std::vector<asIScriptFunction*> callbacks(m_callbacks);
    for (asIScriptFunction* callback : callbacks)
        callback->AddRef();
    // A callback removed by an earlier one still runs in this round; one added now waits for the
    // next event.
    for (asIScriptFunction* callback : callbacks) {
        asIScriptContext* context = asGetActiveContext();
        // A context can run only functions of its own engine, so a script of another engine does
        // not count as the caller.
        if (context && context->GetEngine() == callback->GetEngine())
            RunNested(context, callback);
        else if (m_runner)
            m_runner->RunCallback(callback);
    }
    for (asIScriptFunction* callback : callbacks)
        callback->Release();
}

// PushState sets the interrupted script aside so that its context can be prepared for another
// function, and PopState brings it back, also when Prepare fails. If the push fails nothing was
// saved, so the callback is skipped without a pop.
void CASEventProviderProxy::RunNested(asIScriptContext* context, asIScriptFunction* callback)
{
    if (context->PushState() < 0)
        return;
    // The callback's result and exceptions are its own: the following callbacks still run.
    if (context->Prepare(callback) >= 0)
        context->Execute();
    context->PopState();
}

} // namespace Corvel::AppEngine
