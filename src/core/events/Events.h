#pragma once

// Event providers: lists of listener commands run in order by Notify. Providers never own their
// listeners; whoever created a listener removes it before deleting it.

#include "core/events/Command.h"

#include <atomic>

namespace Corvel::Core {

class IEventProvider {
public:
    // The pointer form forwards to the reference form; a null pointer adds nothing.
    virtual void AddListener(ICommand* listener) = 0;
    virtual void AddListener(ICommand& listener) = 0;
    // Removes every entry of the listener.
    virtual void RemoveListener(ICommand* listener) = 0;
    // Removes the first entry; with destroy, deletes the listener (also when it was not in the
    // list) and sets the caller's pointer to null.
    virtual void RemoveListener(ICommand*& listener, bool destroy) = 0;
    virtual ~IEventProvider() = default;
};

class INotify {
public:
    virtual void Notify() = 0;
    virtual ~INotify() = default;
};

template <class A>
class TIArgEventProvider {
public:
    virtual void AddListener(TIArgCommand<A>* listener) = 0;
    virtual void AddListener(TIArgCommand<A>& listener) = 0;
    virtual void RemoveListener(TIArgCommand<A>* listener) = 0;
    virtual void RemoveListener(TIArgCommand<A>*& listener, bool destroy) = 0;
    virtual ~TIArgEventProvider() = default;
};

template <class A>
class TIArgNotify {
public:
    virtual void Notify(A argument) = 0;
    virtual ~TIArgNotify() = default;
};

// The standard provider. Notify runs every listener once in list order, skipping one that is
// still running (re-entry on the same thread); listeners may add and remove listeners, including
// themselves, while it walks. Not thread-safe: see System::CMTEventProvider.
class CEventProvider : public virtual IEventProvider, public virtual INotify {
public:
    explicit CEventProvider(bool enabled = true);
    ~CEventProvider() override;
    CEventProvider(const CEventProvider&) = delete;
    CEventProvider& operator=(const CEventProvider&) = delete;

    void AddListener(ICommand* listener) override;
    void AddListener(ICommand& listener) override;
    void RemoveListener(ICommand* listener) override;
    void RemoveListener(ICommand*& listener, bool destroy) override;
    void Notify() override;

    // Switching notifications on again does not replay the ones missed.
    void EnableNotifications(bool enable) { m_enabled.store(enable, std::memory_order_relaxed); }
    bool AreNotificationsEnabled() const { return m_enabled.load(std::memory_order_relaxed); }
    int GetListenersCount() const { return m_count; }

private:
    struct CEntry {
        ICommand* listener;
        bool busy;
        CEntry* previous;
        CEntry* next;
    };
    // One per running Notify, on its stack: the entry it runs, cleared when that entry goes.
    struct CWalk {
        CEntry* current;
        CWalk* outer;
    };

    void Unlink(CEntry* entry);

    CEntry* m_first = nullptr;
    CEntry* m_last = nullptr;
    int m_count = 0;
    // Shared by nested walks: a nested walk leaves it at the end, which ends the outer walk.
    CEntry* m_next = nullptr;
    CWalk* m_walks = nullptr;
    std::atomic<bool> m_enabled;
};

namespace Detail {

// The list behind TArgEventProvider; every walk keeps its own position.
class CArgListenerList {
public:
    CArgListenerList() = default;
    ~CArgListenerList();
    CArgListenerList(const CArgListenerList&) = delete;
    CArgListenerList& operator=(const CArgListenerList&) = delete;

    struct CEntry {
        void* listener;
        bool busy;
        CEntry* previous;
        CEntry* next;
    };
    struct CWalk {
        CEntry* current;
        CEntry* next; // the entry after current, kept valid while current runs
        CWalk* outer;
    };

    void Add(void* listener);
    void RemoveAll(void* listener);
    bool RemoveFirst(void* listener);
    int GetCount() const { return m_count; }

    // Walk protocol: Begin, then Step until it returns null, running each entry between
    // Step and Done; End (also after an exception) releases a running entry and restores the
    // walk stack.
    void Begin(CWalk& walk);
    CEntry* Step(CWalk& walk);
    void Done(CWalk& walk);
    void End(CWalk& walk);

private:
    void Unlink(CEntry* entry);

    CEntry* m_first = nullptr;
    CEntry* m_last = nullptr;
    int m_count = 0;
    CWalk* m_walks = nullptr;
};

} // namespace Detail

// Provider of one-argument events (mouse, key, points, rectangles, ints, dictionary entries).
// A nested Notify walks the whole list on its own, skipping the listeners that are running.
template <class A>
class TArgEventProvider : public virtual TIArgEventProvider<A>, public virtual TIArgNotify<A> {
public:
    using Listener = TIArgCommand<A>;

    TArgEventProvider() = default;
    TArgEventProvider(const TArgEventProvider&) = delete;
    TArgEventProvider& operator=(const TArgEventProvider&) = delete;

    void AddListener(Listener* listener) override
    {
        if (listener)
            AddListener(*listener);
    }
    void AddListener(Listener& listener) override { m_list.Add(&listener); }
    void RemoveListener(Listener* listener) override
    {
        if (listener)
            m_list.RemoveAll(listener);
    }
    void RemoveListener(Listener*& listener, bool destroy) override
    {
        if (!listener)
            return;
        m_list.RemoveAll(listener);
        if (destroy) {
            delete listener;
            listener = nullptr;
        }
    }
    void Notify(A argument) override
    {
        Detail::CArgListenerList::CWalk walk;
        m_list.Begin(walk);
        // Ends the walk also when a listener throws.
        struct CWalkGuard {
            Detail::CArgListenerList& list;
            Detail::CArgListenerList::CWalk& walk;
            ~CWalkGuard() { list.End(walk); }
        } guard{m_list, walk};
        while (Detail::CArgListenerList::CEntry* entry = m_list.Step(walk)) {
            static_cast<Listener*>(entry->listener)->Execute(static_cast<A>(argument));
            m_list.Done(walk);
        }
    }
    int GetListenersCount() const { return m_list.GetCount(); }

private:
    Detail::CArgListenerList m_list;
};

// A provider that relays the notifications of whichever source is set.
class CEventProviderWrapper : public CEventProvider {
public:
    CEventProviderWrapper();
    ~CEventProviderWrapper() override;

    // Null detaches from the current source.
    void SetEventProvider(IEventProvider* source);
    IEventProvider* GetEventProvider() const { return m_source; }

private:
    void RelayNotify();

    IEventProvider* m_source = nullptr;
    TCommand<CEventProviderWrapper> m_relay;
};

} // namespace Corvel::Core

namespace Corvel::CoreUtilities {

// Keeps a listener registered on a provider for its own lifetime; owns neither.
class CCallbackHelper {
public:
    CCallbackHelper(Core::IEventProvider* provider, Core::ICommand* listener);
    CCallbackHelper(Core::IEventProvider& provider, Core::ICommand& listener);
    virtual ~CCallbackHelper();
    CCallbackHelper(const CCallbackHelper&) = delete;
    CCallbackHelper& operator=(const CCallbackHelper&) = delete;

    Core::IEventProvider* GetEventProvider() const { return m_provider; }
    Core::ICommand* GetListener() const { return m_listener; }

private:
    Core::IEventProvider* m_provider;
    Core::ICommand* m_listener;
};

// A provider notified whenever either of two sources notifies (each source notification
// notifies the listeners once).
class CEventProviderMux : public Core::CEventProvider {
public:
    CEventProviderMux(Core::IEventProvider* first, Core::IEventProvider* second);
    CEventProviderMux(Core::IEventProvider& first, Core::IEventProvider& second);
    ~CEventProviderMux() override;

private:
    Core::TConstCommand<Core::INotify> m_relay;
    CCallbackHelper m_first;
    CCallbackHelper m_second;
};

} // namespace Corvel::CoreUtilities
