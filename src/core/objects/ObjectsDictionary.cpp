/*
 * Stores objects by name in a list that keeps the order of adding, with a hash index from each
 * name to its list position. List and index share one copy of the name per entry. AddObject fills
 * both and then sends the added event; removals, the destructor's included, go through TakeOut,
 * which sends the removed event while the entry can still be found. CAppObjectsDictionary forwards
 * to such a dictionary and logs names that are already taken.
 */
#include "core/objects/ObjectsDictionary.h"

#include "core/text/CharString.h"
#include "core/text/StringFunctions.h"

#include <cstring>
#include <memory>

namespace Corvel::Runtime {

namespace {

using Entries = CDynamicObjectsDictionary::Entries;

// Walks the entries in the order they were added; done until First.
template <class Iterator, class EntriesRef>
class TDictionaryIteratorBase {
public:
    explicit TDictionaryIteratorBase(EntriesRef entries) : m_entries(entries), m_current(entries.end()) {}

protected:
    bool Done() const { return m_current == m_entries.end(); }
    void ToEnd() { m_current = m_entries.end(); }
    void ToFirst() { m_current = m_entries.begin(); }
    void ToNext()
    {
        // Incrementing end() is undefined, so Next before First or after the last entry does
        // nothing.
        if (m_current != m_entries.end())
            ++m_current;
    }
    IDynamicObject* Current() const { return Done() ? nullptr : m_current->second.Get(); }

private:
    // A reference to the live list: the dictionary must outlive the iterator, and the entry it
    // stands on must not be removed before Next.
    EntriesRef m_entries;
    Iterator m_current;
};

class CDictionaryIterator : public Containers::IIterator<IDynamicObject>,
                            private TDictionaryIteratorBase<Entries::iterator, Entries&> {
public:
    explicit CDictionaryIterator(Entries& entries) : TDictionaryIteratorBase(entries) {}
    bool IsDone() const override { return Done(); }
    void MoveToEnd() override { ToEnd(); }
    void First() override { ToFirst(); }
    void Next() override { ToNext(); }
    const IDynamicObject* GetValue() const override { return Current(); }
    IDynamicObject* GetValue() override { return Current(); }
};

class CDictionaryConstIterator : public Containers::IConstIterator<IDynamicObject>,
                                 private TDictionaryIteratorBase<Entries::const_iterator, const Entries&> {
public:
    explicit CDictionaryConstIterator(const Entries& entries) : TDictionaryIteratorBase(entries) {}
    bool IsDone() const override { return Done(); }
    void MoveToEnd() override { ToEnd(); }
    void First() override { ToFirst(); }
    void Next() override { ToNext(); }
    const IDynamicObject* GetValue() const override { return Current(); }
};

} // namespace

CDynamicObjectsDictionary::CDynamicObjectsDictionary() : m_index(16)
{
    m_index.max_load_factor(1.0f);
}

CDynamicObjectsDictionary::~CDynamicObjectsDictionary()
{
    // The keys are raw arrays that TakeOut frees; destroying the list alone would release only the
    // objects.
    RemoveAllObjects();
}

IDynamicObject* CDynamicObjectsDictionary::GetObject(const char* name) const
{
    if (!name)
        return nullptr;
    auto found = m_index.find(name);
    return found != m_index.end() ? found->second->second.Get() : nullptr;
}

Containers::IIterator<IDynamicObject>* CDynamicObjectsDictionary::CreateIterator()
{
    return new CDictionaryIterator(m_entries);
}

Containers::IConstIterator<IDynamicObject>* CDynamicObjectsDictionary::CreateIterator() const
{
    return new CDictionaryConstIterator(m_entries);
}

Containers::IConstValueIterator<const char*>* CDynamicObjectsDictionary::CreateNamesIterator() const
{
    return new Containers::TStdConstValueIterator<const char*, Entries, Containers::CFirstAdapt>(m_entries);
}

bool CDynamicObjectsDictionary::AddObject(const char* name, IDynamicObject* object, int ownership)
{
    // A refused object that was handed over is deleted with the holder.
    Core::TOwnership<IDynamicObject> holder(object, ownership);
    if (!name || m_index.find(name) != m_index.end())
        return false;
    std::unique_ptr<const char[]> ownedKey(Core::DuplicateString(name));
    const char* key = ownedKey.get();
    // The index can store list positions because std::list iterators stay valid while other
    // entries come and go.
    m_entries.emplace_back(key, std::move(holder));
    // An entry the index misses could never be taken out again; the object goes with it, as
    // with a refusal.
    try {
        m_index.emplace(key, std::prev(m_entries.end()));
    } catch (...) {
        m_entries.pop_back();
        throw;
    }
    ownedKey.release();
    // The move emptied holder, so the event takes the object from the parameter.
    const Entry entry{key, object};
    m_added.Notify(entry);
    return true;
}

bool CDynamicObjectsDictionary::TakeOut(const char* name, IDynamicObject*& object, int& ownership)
{
    if (!name)
        return false;
    auto found = m_index.find(name);
    if (found == m_index.end())
        return false;
    // Listeners still find the entry, and may take it out themselves (name may be its key, freed
    // then): the entry is watched instead of looked up again by a copy of its name.
    SRemovalWatch watch{found->second, false, m_removals};
    m_removals = &watch;
    struct CUnwatch {
        SRemovalWatch*& removals;
        SRemovalWatch& watch;
        // Also runs when a listener throws, so m_removals never points into a stack frame that is
        // gone.
        ~CUnwatch() { removals = watch.next; }
    } unwatch{m_removals, watch};
    const Entry entry{name, found->second->second.Get()};
    m_removed.Notify(entry);
    // A nested call did the whole removal and handed the object to its own caller; object and
    // ownership stay unwritten here, so nothing is deleted twice.
    if (watch.erased)
        return false;

    const Entries::iterator stored = watch.entry;
    // Looked up afresh, since listeners may have added or removed other entries and changed the
    // index meanwhile.
    found = m_index.find(stored->first);
    // Read before Detach, which resets the mode to 1: an object borrowed with mode 0 would
    // otherwise come back as owned and be deleted by RemoveObject.
    ownership = stored->second.GetOwnership();
    object = stored->second.Detach();
    const char* storedKey = stored->first;
    if (found != m_index.end())
        m_index.erase(found);
    // Tells outer removals of the same entry that it is gone. If a listener hearing the removal of
    // "a" removes "a" itself, the inner call marks the outer watch and the outer call returns
    // false. This precedes the erase, as stored cannot be compared afterwards.
    for (SRemovalWatch* other = watch.next; other; other = other->next)
        other->erased = other->erased || other->entry == stored;
    m_entries.erase(stored);
    // Freed last: name may be this very array, as it is when RemoveAllObjects calls.
    delete[] storedKey;
    return true;
}

void CDynamicObjectsDictionary::RemoveObject(const char* name)
{
    IDynamicObject* object = nullptr;
    int ownership = 0;
    // The entry is already gone here, so the object's destructor cannot find itself in the
    // dictionary.
    if (TakeOut(name, object, ownership) && ownership == 1)
        delete object;
}

IDynamicObject* CDynamicObjectsDictionary::DetachObject(const char* name, int& ownership)
{
    IDynamicObject* object = nullptr;
    int stored = 0;
    if (!TakeOut(name, object, stored))
        return nullptr;
    // Written only on success; after a null or absent name the caller's value is unchanged.
    ownership = stored;
    return object;
}

void CDynamicObjectsDictionary::RemoveAllObjects()
{
    // The last added goes first: it may refer to those added before it.
    while (!m_entries.empty()) {
        // The last entry is read anew on each pass: if a listener took it out, TakeOut returns
        // false and the loop goes on with whatever is last now.
        IDynamicObject* object = nullptr;
        int ownership = 0;
        if (TakeOut(m_entries.back().first, object, ownership) && ownership == 1)
            delete object;
    }
}

} // namespace Corvel::Runtime

namespace Corvel::AppEngine {

CAppObjectsDictionary::CAppObjectsDictionary(Core::IMessageLog* log) : m_log(log)
{
}

Core::IMessageLog* CAppObjectsDictionary::SetMessageLog(Core::IMessageLog* log)
{
    Core::IMessageLog* previous = m_log;
    m_log = log;
    return previous;
}

bool CAppObjectsDictionary::AddObject(const char* name, Runtime::IDynamicObject* object, int ownership)
{
    const bool added = m_dictionary.AddObject(name, object, ownership);
    // A null name is refused without a message; with a name given, a clash is the one reason for
    // false. Only name is used here, since a refused object with ownership 1 is already deleted.
    if (!added && name && m_log) {
        Core::CCharString text("'");
        text.Append(name);
        text.Append("' : this object identifier already exists, use another identifier.");
        m_log->LogMessage(Core::IMessageLog::kError, text.GetString(), 0);
    }
    return added;
}

} // namespace Corvel::AppEngine
