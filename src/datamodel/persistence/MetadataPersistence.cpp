/*
 * Writes and reads a model object's value together with the tree of metadata items reached through
 * its object info. WriteObjectWithMetadata and ReadObjectWithMetadata hand the info to
 * WriteMetadata or ReadMetadata, which deal with the ".meta" entry and answer whether the value
 * may follow. That entry's serializer treats each item the same way, so the recursion goes down
 * until an item has no metadata factory or no item passes the filters. Item objects are created by
 * the factory for one step and destroyed through it. The names iterator carries the position from
 * the search for a first item to the serializer.
 */
#include "datamodel/persistence/MetadataPersistence.h"

#include "core/text/CharString.h"
#include "datamodel/descriptors/MetadataQueries.h"
#include "datamodel/descriptors/PersistencyPolicy.h"
#include "serialization/EmptyDataObject.h"

#include <memory>
#include <type_traits>

namespace Corvel::DataModel::Persistence {

using namespace Serialization;

namespace {

using Runtime::INamedObjectsFactory;
using CNamesIterator = Containers::IConstValueIterator<const char*>;

// Null info and info without a factory both come out as null, which the callers take as "no
// metadata" and not as an error.
INamedObjectsFactory* GetMetadata(const IConstObjectInfo* info)
{
    // Items are only read and set through the objects the factory creates.
    return info ? const_cast<Runtime::IClonableNamedObjectsFactory*>(info->GetNamedObjectsFactory()) : nullptr;
}

// An object created by a metadata factory, given back to it when the holder goes.
template <class T>
class TCreatedItem {
public:
    // The factory and the identifier's characters are kept by pointer, so both must outlive the
    // holder. The created object can be null; users of the holder test Get() or pass the null on.
    TCreatedItem(INamedObjectsFactory* factory, const char* name, const char* interfaceId)
        : m_factory(factory), m_interfaceId(interfaceId),
          m_object(static_cast<T*>(factory->CreateObject(name, interfaceId, nullptr)))
    {
    }
    ~TCreatedItem() { Reset(); }
    // A copy would hand the same object to DestroyObject twice.
    TCreatedItem(const TCreatedItem&) = delete;
    TCreatedItem& operator=(const TCreatedItem&) = delete;

    T* Get() const { return m_object; }
    void Reset()
    {
        if (m_object)
            m_factory->DestroyObject(const_cast<std::remove_const_t<T>*>(m_object), m_interfaceId);
        // Clearing the pointer keeps the destructor from destroying the object again after an
        // explicit Reset.
        m_object = nullptr;
    }

private:
    INamedObjectsFactory* m_factory;
    const char* m_interfaceId;
    T* m_object;
};

using CItemInfo = TCreatedItem<const IConstObjectInfo>;
using CItemWriter = TCreatedItem<IValueSerializable>;
using CItemReader = TCreatedItem<IValueDeSerialize>;

// Builds the entry name: "width" gives "width.meta". Callers use the characters within the same
// full expression, while the returned temporary still exists.
Core::CCharString MakeMetaName(const char* name)
{
    Core::CCharString meta(name);
    meta.Append(".meta");
    return meta;
}

// Writes the items of one ".meta" entry, starting with the first item found to be savable.
class CMetaDataValueSerializer : public virtual ISerialize {
public:
    // The iterator must already stand on the item that pending was created for, as FindFirstItem
    // leaves it. The factory and the iterator are borrowed and have to outlive the serializer.
    CMetaDataValueSerializer(INamedObjectsFactory* metadata, CNamesIterator* names, std::unique_ptr<CItemWriter> pending,
                             const IDataModelPersistencyPolicy* policy)
        : m_metadata(metadata), m_names(names), m_pending(std::move(pending)), m_policy(policy)
    {
    }

    // Works once: it uses up the pending item and runs the iterator to its end, so a second call
    // would write nothing. A const method can do this because the iterator is reached by pointer
    // and m_pending is mutable.
    bool SerializeTo(IWriteDataStream& stream) const override
    {
        bool result = true;
        if (m_pending && !m_names->IsDone()) {
            const char* name = m_names->GetValue();
            CItemInfo info(m_metadata, name, Guids::kIConstObjectInfo);
            // The item's own metadata goes out before its value, and a refusal by the policy drops
            // just the value.
            if (WriteMetadata(stream, name, info.Get(), m_policy))
                result = WriteValueAttribute(stream, name, *m_pending->Get());
            m_names->Next();
        }
        m_pending.reset();
        // The remaining items have not been filtered yet; WriteMetadataItem makes the policy
        // checks and the interface test for them.
        for (; !m_names->IsDone(); m_names->Next())
            WriteMetadataItem(stream, m_names->GetValue(), m_metadata, m_policy);
        return result;
    }

private:
    INamedObjectsFactory* m_metadata;
    CNamesIterator* m_names;
    mutable std::unique_ptr<CItemWriter> m_pending;
    const IDataModelPersistencyPolicy* m_policy;
};

// Reading counterpart that also records whether the stream called it, which lets ReadMetadataItems
// tell a missing entry from one that was read. Until that call the pending item and the iterator
// are untouched, so the same object can still be run over an empty source.
class CMetaDataValueDeserializer : public virtual IDeSerialize {
public:
    CMetaDataValueDeserializer(INamedObjectsFactory* metadata, CNamesIterator* names, std::unique_ptr<CItemReader> pending,
                               const IDataModelPersistencyPolicy* policy)
        : m_metadata(metadata), m_names(names), m_pending(std::move(pending)), m_policy(policy)
    {
    }

    bool WasVisited() const { return m_visited; }

    bool DeSerializeFrom(const IReadDataStream& stream) override
    {
        m_visited = true;
        bool result = true;
        if (m_pending && !m_names->IsDone()) {
            const char* name = m_names->GetValue();
            CItemInfo info(m_metadata, name, Guids::kIConstObjectInfo);
            if (ReadMetadata(stream, name, info.Get(), m_policy))
                result = ReadValueAttribute(stream, name, *m_pending->Get());
            m_names->Next();
        }
        m_pending.reset();
        for (; !m_names->IsDone(); m_names->Next())
            ReadMetadataItem(stream, m_names->GetValue(), m_metadata, m_policy);
        return result;
    }

private:
    bool m_visited = false;
    INamedObjectsFactory* m_metadata;
    CNamesIterator* m_names;
    std::unique_ptr<CItemReader> m_pending;
    const IDataModelPersistencyPolicy* m_policy;
};

// Moves names to the first item that allow lets through, the factory creates and keep accepts; null
// when there is none.
template <class TItem, class Allow, class Keep>
std::unique_ptr<TItem> FindFirstItem(INamedObjectsFactory* metadata, CNamesIterator& names, const char* interfaceId,
                                     Allow allow, Keep keep)
{
    // The allow test sees the name before anything is created, keep runs after creation. On
    // success the iterator stays on the accepted item, because the serializer takes the name from
    // there. A rejected item is destroyed before the iterator moves on.
    for (names.First(); !names.IsDone(); names.Next()) {
        const char* name = names.GetValue();
        if (!allow(name))
            continue;
        auto value = std::make_unique<TItem>(metadata, name, interfaceId);
        if (value->Get() && keep(name))
            return value;
    }
    return nullptr;
}

// Steps objects and names together, so it relies on both iterators having the same order, and
// stops when either one ends.
template <class Walk>
bool WalkMetadataObjects(const Runtime::IConstDynamicObjectsDictionary& objects, Walk walk)
{
    std::unique_ptr<Containers::IConstIterator<Runtime::IDynamicObject>> it(objects.CreateIterator());
    std::unique_ptr<Containers::IConstValueIterator<const char*>> names(objects.CreateNamesIterator());
    if (!it || !names)
        return true;
    bool ok = true;
    // The walk call stands before "&& ok" so that a failure does not cut the loop short: results
    // false, true, true still visit three objects and return false.
    for (it->First(), names->First(); !it->IsDone() && !names->IsDone(); it->Next(), names->Next())
        ok = walk(names->GetValue(), it->GetValue()) && ok;
    return ok;
}

} // namespace

bool WriteMetadata(IWriteDataStream& stream, const char* name, const IConstObjectInfo* info,
                   const IDataModelPersistencyPolicy* policy)
{
    INamedObjectsFactory* metadata = GetMetadata(info);
    // Without a metadata factory the policy is not asked here, and the value is let through.
    if (!metadata)
        return true;
    WriteMetadataItems(stream, MakeMetaName(name).GetString(), metadata, policy);
    // The items above are written even when the policy now refuses the value: these are separate
    // decisions.
    return policy ? policy->CanSave(stream.GetContext(), info) : true;
}

bool ReadMetadata(const IReadDataStream& stream, const char* name, const IConstObjectInfo* info,
                  const IDataModelPersistencyPolicy* policy)
{
    INamedObjectsFactory* metadata = GetMetadata(info);
    if (!metadata)
        return true;
    ReadMetadataItems(stream, MakeMetaName(name).GetString(), metadata, policy);
    return policy ? policy->CanRestore(stream.GetContext(), info) : true;
}

void WriteMetadataItems(IWriteDataStream& stream, const char* entryName, INamedObjectsFactory* metadata,
                        const IDataModelPersistencyPolicy* policy)
{
    if (!metadata)
        return;
    std::unique_ptr<CNamesIterator> names(metadata->CreateNamesIterator());
    if (!names)
        return;
    const auto* context = stream.GetContext();
    // Looking for a savable item before opening the entry is what avoids an empty ".meta". The
    // writer object made for the test becomes the first one written, so it is not created twice.
    std::unique_ptr<CItemWriter> pending = FindFirstItem<CItemWriter>(
        metadata, *names, kIValueSerializableId,
        [&](const char* name) { return !policy || policy->CanSaveMetadataItem(context, metadata, name); },
        [&](const char* name) {
            if (!policy)
                return true;
            // An item refused because of its info must not count as the first one, or the entry
            // could be opened with nothing to put in it.
            CItemInfo info(metadata, name, Guids::kIConstObjectInfo);
            return policy->CanSave(context, info.Get());
        });
    if (!pending)
        return; // nothing savable: no ".meta" entry at all
    CMetaDataValueSerializer serializer(metadata, names.get(), std::move(pending), policy);
    stream.WriteObject(entryName, serializer);
}

void ReadMetadataItems(const IReadDataStream& stream, const char* entryName, INamedObjectsFactory* metadata,
                       const IDataModelPersistencyPolicy* policy)
{
    if (!metadata)
        return;
    std::unique_ptr<CNamesIterator> names(metadata->CreateNamesIterator());
    if (!names)
        return;
    const auto* context = stream.GetContext();
    // The info is not tested at this point; ReadMetadata consults CanRestore for an item with
    // metadata when that item is read.
    std::unique_ptr<CItemReader> pending = FindFirstItem<CItemReader>(
        metadata, *names, kIValueDeSerializeId,
        [&](const char* name) { return !policy || policy->CanRestoreMetadataItem(context, metadata, name); },
        [](const char*) { return true; });
    if (!pending)
        return;
    CMetaDataValueDeserializer deserializer(metadata, names.get(), std::move(pending), policy);
    stream.ReadObject(entryName, deserializer);
    // An incremental stream skips this step, so a missing entry leaves the current metadata as it
    // is.
    if (!deserializer.WasVisited() && !stream.IsIncremental()) {
        // A complete stream without the entry: every accepted item reads "nothing".
        CEmptyDataObject empty(context, false);
        deserializer.DeSerializeFrom(empty);
    }
}

// A refusal by the policy, or an item without a value serializer, returns true as well: the result
// does not tell whether anything was written.
bool WriteMetadataItem(IWriteDataStream& stream, const char* name, INamedObjectsFactory* metadata,
                       const IDataModelPersistencyPolicy* policy)
{
    if (policy && !policy->CanSaveMetadataItem(stream.GetContext(), metadata, name))
        return true;
    CItemWriter value(metadata, name, kIValueSerializableId);
    if (!value.Get())
        return true;
    CItemInfo info(metadata, name, Guids::kIConstObjectInfo);
    if (WriteMetadata(stream, name, info.Get(), policy))
        return WriteValueAttribute(stream, name, *value.Get());
    return true;
}

// The item's own metadata is read before its value is set, the order in which WriteMetadataItem
// writes them.
bool ReadMetadataItem(const IReadDataStream& stream, const char* name, INamedObjectsFactory* metadata,
                      const IDataModelPersistencyPolicy* policy)
{
    if (policy && !policy->CanRestoreMetadataItem(stream.GetContext(), metadata, name))
        return true;
    CItemReader value(metadata, name, kIValueDeSerializeId);
    if (!value.Get())
        return true;
    CItemInfo info(metadata, name, Guids::kIConstObjectInfo);
    if (ReadMetadata(stream, name, info.Get(), policy))
        return ReadValueAttribute(stream, name, *value.Get());
    return true;
}

bool WriteObjectWithMetadata(IWriteDataStream& stream, const char* name, const Runtime::IDynamicObject& object,
                             const IDataModelPersistencyPolicy* policy)
{
    auto* value = static_cast<const IValueSerialize*>(object.GetInterface(kIValueSerializeId));
    if (!value)
        return false;
    // The interfaces come from the object itself and not from a factory, so nothing is given back
    // here. An object without info passes null to WriteMetadata, which lets the value through.
    auto* info = static_cast<const IConstObjectInfo*>(object.GetInterface(Guids::kIConstObjectInfo));
    if (WriteMetadata(stream, name, info, policy))
        return WriteValueAttribute(stream, name, *value);
    return true;
}

bool ReadObjectWithMetadata(const IReadDataStream& stream, const char* name, Runtime::IDynamicObject& object,
                            const IDataModelPersistencyPolicy* policy)
{
    auto* value = static_cast<IValueDeSerialize*>(object.GetInterface(kIValueDeSerializeId));
    if (!value)
        return false;
    auto* info = static_cast<const IConstObjectInfo*>(object.GetInterface(Guids::kIConstObjectInfo));
    if (ReadMetadata(stream, name, info, policy))
        return ReadValueAttribute(stream, name, *value);
    return true;
}

bool WriteObjectsWithMetadata(IWriteDataStream& stream, const Runtime::IConstDynamicObjectsDictionary& objects,
                              const IDataModelPersistencyPolicy* policy)
{
    // A null object turns the result false, but the others are still written.
    return WalkMetadataObjects(objects, [&](const char* name, const Runtime::IDynamicObject* object) {
        return object && WriteObjectWithMetadata(stream, name, *object, policy);
    });
}

bool ReadObjectsWithMetadata(const IReadDataStream& stream, const Runtime::IConstDynamicObjectsDictionary& objects,
                             const IDataModelPersistencyPolicy* policy)
{
    bool ok = true;
    // Two passes split the objects by priority: if "mode" has one and "size" has none, the first
    // pass reads "mode" and passes over "size", and the second does the reverse. Skipped objects
    // answer true so as not to spoil the result, and a failure in the first pass does not stop the
    // second.
    for (const bool priority : {true, false}) {
        ok = WalkMetadataObjects(objects, [&](const char* name, const Runtime::IDynamicObject* object) {
                 if (!object || DataModel::HasPersistencePriority(object) != priority)
                     return true;
                 return ReadObjectWithMetadata(stream, name, *const_cast<Runtime::IDynamicObject*>(object), policy);
             }) && ok;
    }
    return ok;
}

} // namespace Corvel::DataModel::Persistence
