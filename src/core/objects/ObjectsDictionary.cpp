#include "core/objects/ObjectsDictionary.h"

#include "core/text/CharString.h"
#include "core/text/StringFunctions.h"

namespace Corvel::Runtime {

namespace {

using Map = CDynamicObjectsDictionary::Map;

// Walks the map's entries in container order; done until First.
template <class Iterator, class MapRef>
class TDictionaryIteratorBase {
public:
    explicit TDictionaryIteratorBase(MapRef map) : m_map(map), m_current(map.end()) {}

protected:
    bool Done() const { return m_current == m_map.end(); }
    void ToEnd() { m_current = m_map.end(); }
    void ToFirst() { m_current = m_map.begin(); }
    void ToNext()
    {
        if (m_current != m_map.end())
            ++m_current;
    }
    IDynamicObject* Current() const { return Done() ? nullptr : m_current->second.Get(); }

private:
    MapRef m_map;
    Iterator m_current;
};

class CDictionaryIterator : public Containers::IIterator<IDynamicObject>,
                            private TDictionaryIteratorBase<Map::iterator, Map&> {
public:
    explicit CDictionaryIterator(Map& map) : TDictionaryIteratorBase(map) {}
    bool IsDone() const override { return Done(); }
    void MoveToEnd() override { ToEnd(); }
    void First() override { ToFirst(); }
    void Next() override { ToNext(); }
    const IDynamicObject* GetValue() const override { return Current(); }
    IDynamicObject* GetValue() override { return Current(); }
};

class CDictionaryConstIterator : public Containers::IConstIterator<IDynamicObject>,
                                 private TDictionaryIteratorBase<Map::const_iterator, const Map&> {
public:
    explicit CDictionaryConstIterator(const Map& map) : TDictionaryIteratorBase(map) {}
    bool IsDone() const override { return Done(); }
    void MoveToEnd() override { ToEnd(); }
    void First() override { ToFirst(); }
    void Next() override { ToNext(); }
    const IDynamicObject* GetValue() const override { return Current(); }
};

} // namespace

CDynamicObjectsDictionary::CDynamicObjectsDictionary() : m_objects(16)
{
    m_objects.max_load_factor(1.0f);
}

CDynamicObjectsDictionary::~CDynamicObjectsDictionary()
{
    RemoveAllObjects();
}

IDynamicObject* CDynamicObjectsDictionary::GetObject(const char* name) const
{
    if (!name)
        return nullptr;
    auto found = m_objects.find(name);
    return found != m_objects.end() ? found->second.Get() : nullptr;
}

Containers::IIterator<IDynamicObject>* CDynamicObjectsDictionary::CreateIterator()
{
    return new CDictionaryIterator(m_objects);
}

Containers::IConstIterator<IDynamicObject>* CDynamicObjectsDictionary::CreateIterator() const
{
    return new CDictionaryConstIterator(m_objects);
}

Containers::IConstValueIterator<const char*>* CDynamicObjectsDictionary::CreateNamesIterator() const
{
    return new Containers::TStdConstValueIterator<const char*, Map, Containers::CFirstAdapt>(m_objects);
}

bool CDynamicObjectsDictionary::AddObject(const char* name, IDynamicObject* object, int ownership)
{
    // A refused object that was handed over is deleted with the holder.
    Core::TOwnership<IDynamicObject> holder(object, ownership);
    if (!name || m_objects.find(name) != m_objects.end())
        return false;
    const char* key = Core::DuplicateString(name);
    m_objects.emplace(key, std::move(holder));
    const Entry entry{key, object};
    m_added.Notify(entry);
    return true;
}

bool CDynamicObjectsDictionary::TakeOut(const char* name, IDynamicObject*& object, int& ownership)
{
    if (!name)
        return false;
    auto found = m_objects.find(name);
    if (found == m_objects.end())
        return false;
    // Listeners still find the entry; name may be the stored key, which a listener could free.
    const Core::CCharString key(name);
    const Entry entry{name, found->second.Get()};
    m_removed.Notify(entry);

    found = m_objects.find(key.GetString());
    if (found == m_objects.end())
        return false;
    ownership = found->second.GetOwnership();
    object = found->second.Detach();
    const char* storedKey = found->first;
    m_objects.erase(found);
    delete[] storedKey;
    return true;
}

void CDynamicObjectsDictionary::RemoveObject(const char* name)
{
    IDynamicObject* object = nullptr;
    int ownership = 0;
    if (TakeOut(name, object, ownership) && ownership == 1)
        delete object;
}

IDynamicObject* CDynamicObjectsDictionary::DetachObject(const char* name, int& ownership)
{
    IDynamicObject* object = nullptr;
    int stored = 0;
    if (!TakeOut(name, object, stored))
        return nullptr;
    ownership = stored;
    return object;
}

void CDynamicObjectsDictionary::RemoveAllObjects()
{
    while (!m_objects.empty()) {
        IDynamicObject* object = nullptr;
        int ownership = 0;
        if (TakeOut(m_objects.begin()->first, object, ownership) && ownership == 1)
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
    if (!added && name && m_log) {
        Core::CCharString text("'");
        text.Append(name);
        text.Append("' : this object identifier already exists, use another identifier.");
        m_log->LogMessage(Core::IMessageLog::kError, text.GetString(), 0);
    }
    return added;
}

} // namespace Corvel::AppEngine
