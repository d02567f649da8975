#pragma once

// Model values written as the one unnamed value of a data holder: a double for parameters, a
// string for strings, a polymorphic object ("isNull", "type", content) for curves, surfaces and
// custom properties, and the members' block for object groups. A value missing from a complete
// holder resets the object to its default and the read fails; an incremental holder keeps it.

#include "core/events/Connect.h"
#include "datamodel/values/CaptureObjects.h"
#include "datamodel/descriptors/MetadataQueries.h"
#include "datamodel/objects/ObjectsGroup.h"
#include "serialization/EmptyDataObject.h"
#include "serialization/TypeSerializers.h"
#include "serialization/ValueSerialization.h"

#include <type_traits>

namespace Corvel::DataModel::Persistence {

using Serialization::CEmptyDataObject;
using Serialization::CTypeDeSerializerTester;
using Serialization::CTypeSerializer;
using Serialization::IReadDataHolder;
using Serialization::IValueDeSerialize;
using Serialization::IValueSerializable;
using Serialization::IValueSerialize;
using Serialization::IWriteDataHolder;
using Serialization::kIValueDeSerializeId;
using Serialization::TRuntimeDeSerializer;

// C: TIConstCaptureObject or TICaptureObject over double or const char*.
template <class C>
class ModelValueSerializer : public virtual IValueSerialize {
public:
    using Value = typename C::ValueType;

    explicit ModelValueSerializer(C* object) : m_object(object) {}

    bool SerializeValueTo(IWriteDataHolder& holder) const override
    {
        if constexpr (std::is_same_v<Value, double>)
            return holder.WriteDouble(m_object->GetValue());
        else
            return holder.WriteString(m_object->GetValue());
    }

protected:
    C* m_object;
};

template <class C>
class ModelValueDeSerializer : public ModelValueSerializer<C>, public virtual IValueSerializable {
public:
    using Value = typename ModelValueSerializer<C>::Value;

    explicit ModelValueDeSerializer(C* object) : ModelValueSerializer<C>(object) {}

    bool DeSerializeValueFrom(const IReadDataHolder& holder) override
    {
        C* object = this->m_object;
        if constexpr (std::is_same_v<Value, double>) {
            double value = 0;
            if (holder.ReadDouble(value)) {
                object->SetValue(value);
                return true;
            }
        } else {
            char* text = nullptr;
            if (holder.ReadString(text)) {
                object->SetValue(text);
                delete[] text;
                return true;
            }
        }
        if (!holder.IsIncremental())
            object->SetValue(object->GetInfo().GetDefaultValue());
        return holder.IsIncremental();
    }
};

// C: TIConstCaptureObject or TICaptureObject over a const IFunction&, IBinaryFunction& or
// IDynamicPropertyValue&.
template <class C>
class ModelTypedValueSerializer : public virtual IValueSerialize {
public:
    using Object = std::remove_cvref_t<typename C::ValueType>;

    explicit ModelTypedValueSerializer(C* object) : m_object(object) {}

    bool SerializeValueTo(IWriteDataHolder& holder) const override
    {
        const Object& value = m_object->GetValue();
        return holder.WriteObject(CTypeSerializer(&value));
    }

protected:
    C* m_object;
};

template <class C>
class ModelTypedValueDeSerializer : public ModelTypedValueSerializer<C>, public virtual IValueSerializable {
public:
    using Object = typename ModelTypedValueSerializer<C>::Object;
    using Info = std::remove_cvref_t<decltype(std::declval<C&>().GetInfo())>;
    using CInitCommand = Core::TIArgCommand<Object*>;
    using CConnector = Core::TIConnect<const Info>;

    // initCommand and connector are the two faces of one initializer, owned and deleted through
    // connector; both null for curves and surfaces.
    explicit ModelTypedValueDeSerializer(C* object, CInitCommand* initCommand = nullptr, CConnector* connector = nullptr)
        : ModelTypedValueSerializer<C>(object), m_initCommand(initCommand), m_connector(connector)
    {
    }
    ~ModelTypedValueDeSerializer() override { delete m_connector; }
    ModelTypedValueDeSerializer(const ModelTypedValueDeSerializer&) = delete;
    ModelTypedValueDeSerializer& operator=(const ModelTypedValueDeSerializer&) = delete;

    bool DeSerializeValueFrom(const IReadDataHolder& holder) override
    {
        C* object = this->m_object;
        const Info& info = object->GetInfo();
        CTypeDeSerializerTester tester;
        holder.ReadObject(tester);
        const bool looked = tester.WasRead();

        // An incremental stream without a type updates a copy of the present value in place.
        Object* start = nullptr;
        if ((looked && tester.IsIncremental() && !tester.HasType()) || DataModel::IsReference(&info))
            start = object->GetValue().Clone();
        if (m_connector)
            m_connector->Connect(&info);

        Object* read = start;
        TRuntimeDeSerializer<Object> reader(&read, m_initCommand);
        const bool ok = holder.ReadObject(reader);
        if (ok && read)
            object->SetValue(*read);
        else if (!holder.IsIncremental())
            object->SetValue(info.GetDefaultValue());
        if (start && read != start)
            delete start;
        delete read;
        return ok || holder.IsIncremental();
    }

private:
    CInitCommand* m_initCommand;
    CConnector* m_connector;
};

class CObjectsGroupContentValueSerializer : public virtual IValueSerialize {
public:
    CObjectsGroupContentValueSerializer(const DataModel::IConstObjectsGroup* group,
                                        const DataModel::IDataModelPersistencyPolicy* policy)
        : m_constGroup(group), m_policy(policy)
    {
    }
    bool SerializeValueTo(IWriteDataHolder& holder) const override
    {
        return holder.WriteObject(DataModel::CObjectsGroupContentSerializer(m_constGroup, m_policy));
    }

protected:
    const DataModel::IConstObjectsGroup* m_constGroup;
    const DataModel::IDataModelPersistencyPolicy* m_policy;
};

class CObjectsGroupContentValueDeSerializer : public CObjectsGroupContentValueSerializer,
                                              public virtual IValueSerializable {
public:
    CObjectsGroupContentValueDeSerializer(DataModel::IObjectsGroup* group, const DataModel::IDataModelPersistencyPolicy* policy)
        : CObjectsGroupContentValueSerializer(group, policy), m_group(group)
    {
    }
    // A group missing from the holder reads its members from an empty stream, complete or
    // incremental like the holder.
    bool DeSerializeValueFrom(const IReadDataHolder& holder) override
    {
        DataModel::CObjectsGroupContentDeSerializer reader(m_group, m_policy);
        const bool result = holder.ReadObject(reader);
        if (!reader.WasRead()) {
            CEmptyDataObject empty(holder.GetContext(), holder.IsIncremental());
            reader.DeSerializeFrom(empty);
        }
        return result;
    }

private:
    DataModel::IObjectsGroup* m_group;
};

} // namespace Corvel::DataModel::Persistence
