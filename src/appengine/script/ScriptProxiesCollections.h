#pragma once

// The proxies of collections and events. A collection proxy gives every item a holder of its own,
// so that an item's proxies die with the item while the rest of the model stays; an event proxy
// runs script callbacks when its model event fires.

#include "appengine/script/ScriptObjectsHolder.h"
#include "core/events/Command.h"

#include <angelscript.h>

#include <vector>

namespace Corvel::Core {
class IEventProvider;
}
namespace Corvel::DataModel {
class IConstCollection;
}

namespace Corvel::AppEngine {

class CASCollectionProxy : public CASProxyBase {
public:
    // Listens to the collection's count changes at once. The commands are the engine's (not owned,
    // null allowed): changing runs before items come or go, changed after, when the engine
    // rebuilds the items into their holders. Items start with no holder: the engine calls Resize.
    CASCollectionProxy(CASObjectsHolder* holder, DataModel::IConstCollection* collection, int itemBlockCapacity,
                       Core::ICommand* changingCommand, Core::ICommand* changedCommand);
    ~CASCollectionProxy() override;

    // Stops listening, then detaches and releases every item holder.
    void Detach() override;

    // Items from count on are detached and released; new slots get an empty holder (count 1, not
    // initialized, no root) sized for itemBlockCapacity blocks.
    void Resize(int count);
    int GetItemCount() const { return static_cast<int>(m_items.size()); }
    // Null outside 0 to GetItemCount() - 1.
    CASObjectsHolder* GetItemHolder(int index) const;

    // The item's top proxy; raises "Index out of bounds" or "Uninitialized element at Index" and
    // answers null.
    void* OpIndex(unsigned index) const;

private:
    void OnCountChanging(int newCount);
    void OnCountChanged();

    DataModel::IConstCollection* m_collection;
    int m_itemBlockCapacity;
    std::vector<CASObjectsHolder*> m_items;
    Core::ICommand* m_changingCommand;
    Core::ICommand* m_changedCommand;
    Core::TArgCommand<CASCollectionProxy, int> m_countChangingListener;
    Core::TCommand<CASCollectionProxy> m_countChangedListener;
};

// Runs a script callback for an event that fired while no script of its engine runs on this
// thread (a control moved, a timer): the skin script engine implements it with its budgets.
class IScriptCallbackRunner {
public:
    virtual void RunCallback(AngelScript::asIScriptFunction* callback) = 0;
    virtual ~IScriptCallbackRunner() = default;
};

// Listens to its event exactly while it holds callbacks. An event fired inside a running script
// runs the callbacks nested in that script, before it goes on; one fired outside any script goes
// to the runner (none: the callbacks do not run).
class CASEventProviderProxy : public CASProxyBase {
public:
    // Neither is owned; the runner may be null.
    CASEventProviderProxy(CASObjectsHolder* holder, Core::IEventProvider* event,
                          IScriptCallbackRunner* runner = nullptr);
    ~CASEventProviderProxy() override;

    // Stops listening and releases every callback.
    void Detach() override;

    // Both take over the argument's reference. The same callback may be added more than once;
    // removing takes the most recent entry with the same object and declaration.
    CASEventProviderProxy& OpAddAssign(AngelScript::asIScriptFunction* callback);
    CASEventProviderProxy& OpSubAssign(AngelScript::asIScriptFunction* callback);
    int GetCallbackCount() const { return static_cast<int>(m_callbacks.size()); }

private:
    void OnEvent();
    void RunNested(AngelScript::asIScriptContext* context, AngelScript::asIScriptFunction* callback);

    Core::IEventProvider* m_event;
    IScriptCallbackRunner* m_runner;
    Core::TCommand<CASEventProviderProxy> m_listener;
    std::vector<AngelScript::asIScriptFunction*> m_callbacks;
};

} // namespace Corvel::AppEngine
