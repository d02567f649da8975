#pragma once

// Serializers of the plug-in's input objects for the state chunk, built on the stack around one
// WriteObject or ReadObject and pointing at the collection they save: parameters ("p0" ...),
// strings ("s0" ...) and typed objects - curves, surfaces, custom properties ("obj0" ...), each
// list preceded by "count". Readers walk the objects that exist now (the stored count only tells
// that the entry is there), keep what an incremental stream leaves out, and give an object that a
// full stream lacks its descriptor's default. Objects whose metadata excludes them in the
// stream's context are neither written nor read.
//
// The MIDI CC settings vectors use Serialization::TVectorSerializer / TVectorDeSerializer over
// the storage of the settings collections (item names in InputCCSettings.h).

#include "core/text/CharString.h"
#include "core/events/Command.h"
#include "core/events/Connect.h"
#include "datamodel/values/CaptureFactories.h"
#include "datamodel/values/CaptureObjects.h"
#include "datamodel/descriptors/MetadataQueries.h"
#include "datamodel/descriptors/PersistencyPolicy.h"
#include "datamodel/descriptors/ValueInfos.h"
#include "datamodel/persistence/MetadataPersistence.h"
#include "serialization/TypeSerializers.h"

namespace Corvel::Audio::Plugin {

// The host input parameters ("Bypass" first) as capture objects of double values.
using IInputParams = Containers::IVector<DataModel::Objects::ICaptureParam>;
using CInputStringFactories =
    TMTRefCountCaptureObjectFactories<const char*, DataModel::Objects::IConstStringInfo, DataModel::Objects::CStringInfo>;

namespace Detail {
// prefix followed by the decimal index.
void MakeIndexedName(const char* prefix, int index, Core::CCharString& name);

// Writes "count", then the entry <prefix><index> of every item whose metadata lets it be saved in
// the stream's context, through writeItem(name, index). infoOf(index) gives the item's
// descriptor, null to skip it. True when every entry was written.
template <class InfoOf, class WriteItem>
bool WriteIndexedItems(Serialization::IWriteDataStream& stream, int count, const char* prefix, InfoOf&& infoOf,
                       WriteItem&& writeItem)
{
    if (count < 1)
        return true;
    bool ok = stream.WriteInt("count", count);
    const DataModel::IDataModelPersistencyPolicy& policy = DataModel::GetDataModelPersistencyPolicy();
    Core::CCharString name;
    for (int i = 0; i < count; ++i) {
        const auto* info = infoOf(i);
        if (!info)
            continue;
        MakeIndexedName(prefix, i, name);
        if (!DataModel::Persistence::WriteMetadata(stream, name.GetString(), info, &policy))
            continue;
        ok = writeItem(name.GetString(), i) && ok;
    }
    return ok;
}

// The reading side: readItem(name, index, info, incremental) for every item whose metadata lets it
// be restored. True when the list's entry was there (always for an incremental stream).
template <class InfoOf, class ReadItem>
bool ReadIndexedItems(const Serialization::IReadDataStream& stream, int count, const char* prefix, InfoOf&& infoOf,
                      ReadItem&& readItem)
{
    if (count <= 0)
        return true;
    const bool incremental = stream.IsIncremental();
    int storedCount = 0;
    const bool found = stream.ReadInt("count", storedCount);
    const DataModel::IDataModelPersistencyPolicy& policy = DataModel::GetDataModelPersistencyPolicy();
    Core::CCharString name;
    for (int i = 0; i < count; ++i) {
        const auto* info = infoOf(i);
        if (!info)
            continue;
        MakeIndexedName(prefix, i, name);
        if (!DataModel::Persistence::ReadMetadata(stream, name.GetString(), info, &policy))
            continue;
        readItem(name.GetString(), i, *info, incremental);
    }
    return found || incremental;
}
} // namespace Detail

class CInputParamsSerializer : public virtual Serialization::ISerializable {
public:
    explicit CInputParamsSerializer(IInputParams* params) : m_params(params) {}

    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    // Non-finite stored values count as missing.
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;

private:
    IInputParams* m_params; // not owned
};

class CInputStringsSerializer : public virtual Serialization::ISerialize {
public:
    explicit CInputStringsSerializer(const CInputStringFactories* strings) : m_strings(strings) {}
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;

private:
    const CInputStringFactories* m_strings; // not owned
};

class CInputStringsDeSerializer : public virtual Serialization::IDeSerialize {
public:
    explicit CInputStringsDeSerializer(CInputStringFactories* strings) : m_strings(strings) {}
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;

private:
    CInputStringFactories* m_strings; // not owned
};

// Told the descriptor of the object about to be read (Connect), then given every value object the
// reader creates (Execute) before it is filled or handed over.
template <class T, class TConstInfo>
class TIInputObjectPostCreateCallback : public virtual Core::TIConnect<const TConstInfo>,
                                        public virtual Core::TIArgCommand<T*> {
};

// T: the value interface (Math::IFunction, Math::IBinaryFunction, IDynamicPropertyValue).
template <class T, class TConstInfo, class TInfo>
class TInputObjectsSerializer : public virtual Serialization::ISerialize {
public:
    using Factories = TMTRefCountCaptureObjectFactories<const T&, TConstInfo, TInfo>;

    explicit TInputObjectsSerializer(const Factories* objects) : m_objects(objects) {}

    bool SerializeTo(Serialization::IWriteDataStream& stream) const override
    {
        return Detail::WriteIndexedItems(
            stream, m_objects ? m_objects->GetCount() : 0, "obj", [this](int i) { return &m_objects->GetElement(i)->GetInfo(); },
            [this, &stream](const char* name, int i) {
                T* copy = m_objects->GetElement(i)->CreateValue();
                Serialization::CTypeSerializer serializer(copy);
                const bool written = stream.WriteObject(name, serializer);
                delete copy;
                return written;
            });
    }

private:
    const Factories* m_objects; // not owned
};

template <class T, class TConstInfo, class TInfo>
class TInputObjectsDeSerializer : public virtual Serialization::IDeSerialize {
public:
    using Factories = TMTRefCountCaptureObjectFactories<const T&, TConstInfo, TInfo>;
    using Callback = TIInputObjectPostCreateCallback<T, TConstInfo>;

    TInputObjectsDeSerializer(Factories* objects, Callback* callback = nullptr) : m_objects(objects), m_callback(callback)
    {
    }

    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override
    {
        return Detail::ReadIndexedItems(
            stream, m_objects ? m_objects->GetCount() : 0, "obj", [this](int i) { return &m_objects->GetElement(i)->GetInfo(); },
            [this, &stream](const char* name, int i, const TConstInfo& info, bool incremental) {
                ReadObject(stream, name, *m_objects->GetElement(i), info, incremental);
            });
    }

private:
    void ReadObject(const Serialization::IReadDataStream& stream, const char* name,
                    typename Factories::Element& object, const TConstInfo& info, bool incremental)
    {
        Serialization::CTypeDeSerializerTester tester;
        const bool present = stream.ReadObject(name, tester);
        // Update a copy of the current value in place when the entry carries only content, and
        // always for objects held by reference.
        T* start = nullptr;
        if ((present && incremental && !tester.HasType()) || DataModel::IsReference(&info))
            start = object.CreateValue();
        if (m_callback)
            m_callback->Connect(&info);

        T* result = start;
        bool read = false;
        if (present) {
            Serialization::TRuntimeDeSerializer<T> reader(&result, m_callback);
            read = stream.ReadObject(name, reader);
        }
        if (!read) {
            if (incremental) {
                // The value stays as it is.
                delete start;
                return;
            }
            result = info.GetDefaultValue().Clone();
            if (m_callback && result)
                m_callback->Execute(result);
        }
        if (start && start != result)
            delete start;
        if (result)
            object.AdoptValue(result); // taken over
    }

    Factories* m_objects;  // not owned
    Callback* m_callback; // not owned, may be null
};

} // namespace Corvel::Audio::Plugin
