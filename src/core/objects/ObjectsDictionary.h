#pragma once

// Dictionaries that publish dynamic objects by identifier ("dsp.sample_rate"), with events for
// added and removed entries. They do not lock: one thread at a time.

#include "core/objects/DynamicObject.h"
#include "core/diagnostics/MessageLog.h"

#include <list>
#include <utility>

namespace Corvel::Runtime {

class IConstDynamicObjectsDictionary {
public:
    // The argument of both events; valid only during the notification.
    struct Entry {
        const char* name;
        IDynamicObject* object;
    };
    using EntryEventProvider = Core::TIArgEventProvider<const Entry&>;

    // Null when absent or when name is null.
    virtual IDynamicObject* GetObject(const char* name) const = 0;
    // New iterators, deleted by the caller.
    virtual Containers::IIterator<IDynamicObject>* CreateIterator() = 0;
    virtual Containers::IConstIterator<IDynamicObject>* CreateIterator() const = 0;
    virtual Containers::IConstValueIterator<const char*>* CreateNamesIterator() const = 0;
    virtual EntryEventProvider* GetObjectAddedEventProvider() const = 0;
    virtual EntryEventProvider* GetObjectRemovedEventProvider() const = 0;
    virtual ~IConstDynamicObjectsDictionary() = default;
};

class IDynamicObjectsDictionary : public virtual IConstDynamicObjectsDictionary {
public:
    virtual void RemoveAllObjects() = 0;
    // ownership 1: the dictionary deletes the object when it goes, also when the name is refused.
    virtual bool AddObject(const char* name, IDynamicObject* object, int ownership) = 0;
    virtual void RemoveObject(const char* name) = 0;
};

class CDynamicObjectsDictionary : public virtual IDynamicObjectsDictionary {
public:
    CDynamicObjectsDictionary();
    // Listeners still registered hear one removal per entry.
    ~CDynamicObjectsDictionary() override;
    CDynamicObjectsDictionary(const CDynamicObjectsDictionary&) = delete;
    CDynamicObjectsDictionary& operator=(const CDynamicObjectsDictionary&) = delete;

    IDynamicObject* GetObject(const char* name) const override;
    Containers::IIterator<IDynamicObject>* CreateIterator() override;
    Containers::IConstIterator<IDynamicObject>* CreateIterator() const override;
    Containers::IConstValueIterator<const char*>* CreateNamesIterator() const override;
    EntryEventProvider* GetObjectAddedEventProvider() const override { return &m_added; }
    EntryEventProvider* GetObjectRemovedEventProvider() const override { return &m_removed; }

    void RemoveAllObjects() override;
    // A taken name is refused (false, no event) and the existing entry kept.
    bool AddObject(const char* name, IDynamicObject* object, int ownership) override;
    void RemoveObject(const char* name) override;
    // Takes the object out alive: ownership receives the mode it was stored with and the caller
    // now decides its fate. Null for a null or absent name.
    virtual IDynamicObject* DetachObject(const char* name, int& ownership);
    // Calls visit with each object in the order they were added, allocating nothing (clean-ups walk
    // it where no memory may be left); visit must not add or remove entries.
    template <class F>
    void ForEachObject(F&& visit) const noexcept(noexcept(visit(static_cast<IDynamicObject*>(nullptr))))
    {
        for (const auto& entry : m_entries)
            visit(entry.second.Get());
    }

    // The entries walk in the order they were added, the same in every run; the index finds
    // them under a keyed hash, since skins and stored states choose the names.
    using Entries = std::list<std::pair<const char*, Core::TOwnership<IDynamicObject>>>;
    using Index = Core::TStoredNameMap<Entries::iterator>;

private:
    // An entry whose removal is being told, and whether a listener took it out meanwhile; they
    // chain on the stack of the nested removals.
    struct SRemovalWatch {
        Entries::iterator entry;
        bool erased;
        SRemovalWatch* next;
    };

    // Sends the removal event, then takes the entry out (a listener may have changed the map).
    // Returns the holder's object and mode; the caller decides whether to delete it. Allocates
    // nothing: destructors come here whatever memory is left.
    bool TakeOut(const char* name, IDynamicObject*& object, int& ownership);

    Entries m_entries;
    Index m_index;
    SRemovalWatch* m_removals = nullptr;
    mutable Core::TArgEventProvider<const Entry&> m_added;
    mutable Core::TArgEventProvider<const Entry&> m_removed;
};

} // namespace Corvel::Runtime

namespace Corvel::AppEngine {

class IConstAppObjectsDictionary : public virtual Runtime::IConstDynamicObjectsDictionary {
public:
    // The log (not owned) that hears identifier clashes; returns the previous one.
    virtual Core::IMessageLog* SetMessageLog(Core::IMessageLog* log) = 0;
    virtual Core::IMessageLog* GetMessageLog() const = 0;
};

class IAppObjectsDictionary : public virtual IConstAppObjectsDictionary,
                              public virtual Runtime::IDynamicObjectsDictionary {
};

// The dictionary of a loaded skin's objects: a clash of identifiers becomes an error message.
class CAppObjectsDictionary : public virtual IAppObjectsDictionary {
public:
    explicit CAppObjectsDictionary(Core::IMessageLog* log = nullptr);

    Core::IMessageLog* SetMessageLog(Core::IMessageLog* log) override;
    Core::IMessageLog* GetMessageLog() const override { return m_log; }

    Runtime::IDynamicObject* GetObject(const char* name) const override { return m_dictionary.GetObject(name); }
    Containers::IIterator<Runtime::IDynamicObject>* CreateIterator() override { return m_dictionary.CreateIterator(); }
    Containers::IConstIterator<Runtime::IDynamicObject>* CreateIterator() const override
    {
        return m_dictionary.CreateIterator();
    }
    Containers::IConstValueIterator<const char*>* CreateNamesIterator() const override
    {
        return m_dictionary.CreateNamesIterator();
    }
    EntryEventProvider* GetObjectAddedEventProvider() const override
    {
        return m_dictionary.GetObjectAddedEventProvider();
    }
    EntryEventProvider* GetObjectRemovedEventProvider() const override
    {
        return m_dictionary.GetObjectRemovedEventProvider();
    }

    void RemoveAllObjects() override { m_dictionary.RemoveAllObjects(); }
    bool AddObject(const char* name, Runtime::IDynamicObject* object, int ownership) override;
    void RemoveObject(const char* name) override { m_dictionary.RemoveObject(name); }
    Runtime::IDynamicObject* DetachObject(const char* name, int& ownership)
    {
        return m_dictionary.DetachObject(name, ownership);
    }
    template <class F>
    void ForEachObject(F&& visit) const noexcept(noexcept(visit(static_cast<Runtime::IDynamicObject*>(nullptr))))
    {
        m_dictionary.ForEachObject(visit);
    }

private:
    Runtime::CDynamicObjectsDictionary m_dictionary;
    Core::IMessageLog* m_log;
};

} // namespace Corvel::AppEngine
