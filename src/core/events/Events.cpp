/*
 * Dispatches notifications over linked lists of listeners that may change while they run. A
 * running dispatch keeps a record on its stack, chained to the one it interrupted, and removing a
 * listener goes through Unlink, which corrects those records before the entry is freed. The plain
 * provider shares one next position among nested dispatches, while the argument list keeps one per
 * dispatch. The wrapper and the two-source provider register a command of their own on other
 * providers and pass its calls on to their own listeners.
 */
#include "core/events/Events.h"

namespace Corvel::Core {

namespace {

// The doubly linked listener lists of both providers.

template <class Entry>
void DeleteEntries(Entry* first)
{
    while (first) {
        Entry* next = first->next;
        delete first;
        first = next;
    }
}

// The entry must arrive with previous set to the current last and next null, because only the
// forward link from the old last is made here.
template <class Entry>
void AppendEntry(Entry*& first, Entry*& last, int& count, Entry* entry)
{
    if (last)
        last->next = entry;
    else
        first = entry;
    last = entry;
    ++count;
}

template <class Entry>
void DeleteLinkedEntry(Entry*& first, Entry*& last, int& count, Entry* entry)
{
    if (entry->previous)
        entry->previous->next = entry->next;
    else
        first = entry->next;
    if (entry->next)
        entry->next->previous = entry->previous;
    else
        last = entry->previous;
    --count;
    delete entry;
}

template <class Entry>
Entry* FindEntry(Entry* first, const void* listener)
{
    for (Entry* entry = first; entry; entry = entry->next) {
        if (entry->listener == listener)
            return entry;
    }
    return nullptr;
}

// Unlink may delete the entry it is given.
template <class Entry, class Unlink>
void UnlinkEach(Entry* first, const void* listener, Unlink unlink)
{
    while (first) {
        Entry* next = first->next;
        if (first->listener == listener)
            unlink(first);
        first = next;
    }
}

} // namespace

// ---- CEventProvider

CEventProvider::CEventProvider(bool enabled) : m_enabled(enabled) {}

CEventProvider::~CEventProvider()
{
    DeleteEntries(m_first);
}

void CEventProvider::AddListener(ICommand* listener)
{
    if (listener)
        AddListener(*listener);
}

void CEventProvider::AddListener(ICommand& listener)
{
    AppendEntry(m_first, m_last, m_count, new CEntry{&listener, false, m_last, nullptr});
}

void CEventProvider::Unlink(CEntry* entry)
{
    // Keep every running walk valid: a walk whose entry goes never touches it again, and the
    // shared next position skips it.
    for (CWalk* walk = m_walks; walk; walk = walk->outer) {
        if (walk->current == entry)
            walk->current = nullptr;
    }
    // With A running and B next, removing B makes C next, so the loop in Notify never reads the
    // freed entry.
    if (m_next == entry)
        m_next = entry->next;
    DeleteLinkedEntry(m_first, m_last, m_count, entry);
}

void CEventProvider::RemoveListener(ICommand* listener)
{
    if (!listener)
        return;
    UnlinkEach(m_first, listener, [this](CEntry* entry) { Unlink(entry); });
}

void CEventProvider::RemoveListener(ICommand*& listener, bool destroy)
{
    if (!listener)
        return;
    if (CEntry* entry = FindEntry(m_first, listener))
        Unlink(entry);
    if (destroy) {
        delete listener;
        listener = nullptr;
    }
}

void CEventProvider::Notify()
{
    if (!m_enabled.load(std::memory_order_relaxed))
        return;
    CWalk walk{nullptr, m_walks};
    m_walks = &walk;
    // Leaves the provider consistent also when a listener throws.
    struct CWalkGuard {
        CEventProvider& provider;
        CWalk& walk;
        ~CWalkGuard()
        {
            if (walk.current)
                walk.current->busy = false;
            provider.m_walks = walk.outer;
        }
    } guard{*this, walk};

    // With listeners A, B and C where A notifies again, the nested walk skips the busy A, runs B
    // and C and leaves this position null; the outer loop then stops after A, so B and C run once.
    m_next = m_first;
    while (m_next) {
        walk.current = m_next;
        // Advanced before the call: when the last listener appends another, the position is
        // already null and the new entry waits for the next Notify.
        m_next = m_next->next;
        if (!walk.current->busy) {
            walk.current->busy = true;
            walk.current->listener->Execute();
            if (walk.current)
                walk.current->busy = false;
        }
    }
    walk.current = nullptr;
}

// ---- TArgEventProvider's list

namespace Detail {

CArgListenerList::~CArgListenerList()
{
    DeleteEntries(m_first);
}

void CArgListenerList::Add(void* listener)
{
    AppendEntry(m_first, m_last, m_count, new CEntry{listener, false, m_last, nullptr});
}

void CArgListenerList::Unlink(CEntry* entry)
{
    for (CWalk* walk = m_walks; walk; walk = walk->outer) {
        if (walk->current == entry)
            walk->current = nullptr;
        if (walk->next == entry)
            walk->next = entry->next;
    }
    DeleteLinkedEntry(m_first, m_last, m_count, entry);
}

void CArgListenerList::RemoveAll(void* listener)
{
    UnlinkEach(m_first, listener, [this](CEntry* entry) { Unlink(entry); });
}

bool CArgListenerList::RemoveFirst(void* listener)
{
    CEntry* entry = FindEntry(m_first, listener);
    if (!entry)
        return false;
    Unlink(entry);
    return true;
}

void CArgListenerList::Begin(CWalk& walk)
{
    walk.current = nullptr;
    walk.next = m_first;
    walk.outer = m_walks;
    // The record is linked by address, so it must stay in place until End, and a nested walk must
    // end before the one it interrupted.
    m_walks = &walk;
}

CArgListenerList::CEntry* CArgListenerList::Step(CWalk& walk)
{
    while (walk.next) {
        CEntry* entry = walk.next;
        walk.next = entry->next;
        if (!entry->busy) {
            entry->busy = true;
            walk.current = entry;
            return entry;
        }
    }
    walk.current = nullptr;
    return nullptr;
}

void CArgListenerList::Done(CWalk& walk)
{
    // The following entry is read after the listener ran, so that one appended meanwhile is
    // reached; when the entry itself went, the tracked position stands.
    if (walk.current) {
        walk.current->busy = false;
        // If the last entry C appended D while running, Step had stored null as next, and this
        // read finds D.
        walk.next = walk.current->next;
        walk.current = nullptr;
    }
}

void CArgListenerList::End(CWalk& walk)
{
    // Still set only when the walk stops between Step and Done, as after an exception; left busy,
    // the entry would be skipped by later walks.
    if (walk.current)
        walk.current->busy = false;
    m_walks = walk.outer;
}

} // namespace Detail

// ---- CEventProviderWrapper

CEventProviderWrapper::CEventProviderWrapper()
    : m_relay(this, &CEventProviderWrapper::RelayNotify)
{
}

CEventProviderWrapper::~CEventProviderWrapper()
{
    if (m_source)
        m_source->RemoveListener(static_cast<ICommand*>(&m_relay));
}

void CEventProviderWrapper::SetEventProvider(IEventProvider* source)
{
    // Detaching first keeps the relay registered once even when the same source is set again.
    if (m_source)
        m_source->RemoveListener(static_cast<ICommand*>(&m_relay));
    m_source = source;
    if (m_source)
        m_source->AddListener(static_cast<ICommand*>(&m_relay));
}

void CEventProviderWrapper::RelayNotify()
{
    // Goes through this provider's own enabled flag, so a disabled wrapper drops what its source
    // sends.
    Notify();
}

} // namespace Corvel::Core

namespace Corvel::CoreUtilities {

CCallbackHelper::CCallbackHelper(Core::IEventProvider* provider, Core::ICommand* listener)
    : m_provider(provider), m_listener(listener)
{
    if (m_provider && m_listener)
        m_provider->AddListener(*m_listener);
}

CCallbackHelper::CCallbackHelper(Core::IEventProvider& provider, Core::ICommand& listener)
    : CCallbackHelper(&provider, &listener)
{
}

CCallbackHelper::~CCallbackHelper()
{
    // This form removes every entry of the listener, including one that another helper added on
    // the same provider.
    if (m_provider && m_listener)
        m_provider->RemoveListener(m_listener);
}

// The relay is declared before the two helpers, so it exists when they register it and, as members
// are destroyed in reverse order, is still alive when they remove it.
CEventProviderMux::CEventProviderMux(Core::IEventProvider* first, Core::IEventProvider* second)
    : m_relay(static_cast<Core::INotify*>(this), &Core::INotify::Notify),
      m_first(first, &m_relay),
      m_second(second, &m_relay)
{
}

CEventProviderMux::CEventProviderMux(Core::IEventProvider& first, Core::IEventProvider& second)
    : CEventProviderMux(&first, &second)
{
}

CEventProviderMux::~CEventProviderMux() = default;

} // namespace Corvel::CoreUtilities
