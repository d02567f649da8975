#pragma once

// A named set of model objects handled as one: members are other objects of a model, listed
// under aliases and never owned. The group relays its members' value changes, captures them
// together, and is saved and restored as one block.

#include "core/events/Capture.h"
#include "core/objects/ClassIds.h"
#include "core/events/Connect.h"
#include "core/objects/ObjectsDictionary.h"
#include "core/events/Values.h"
#include "datamodel/descriptors/ObjectInfo.h"
#include "serialization/DataStreams.h"

namespace Corvel::DataModel {

class IDataModelPersistencyPolicy;

class IConstObjectsGroup : public virtual Core::IDisconnect,
                           public virtual Core::IValueChangedEventProvider,
                           public virtual Core::IConstCapture {
public:
    virtual const IConstObjectInfo& GetInfo() const = 0;
    virtual const IConstObjectInfo& GetInfo() = 0;
    virtual const Runtime::IConstDynamicObjectsDictionary& GetObjects() const = 0;
};

class IObjectsGroup : public virtual IConstObjectsGroup, public virtual Core::ICapture {
public:
    using IConstObjectsGroup::GetObjects;
    // False when the alias is taken.
    virtual bool AddObject(const char* alias, Runtime::IDynamicObject* object) = 0;
    virtual void RemoveObject(const char* alias) = 0;
    virtual Runtime::IConstDynamicObjectsDictionary& GetObjects() = 0;
};

class CObjectsGroup : public virtual IObjectsGroup {
public:
    CObjectsGroup();
    ~CObjectsGroup() override;
    CObjectsGroup(const CObjectsGroup&) = delete;
    CObjectsGroup& operator=(const CObjectsGroup&) = delete;

    const IConstObjectInfo& GetInfo() const override { return m_info; }
    const IConstObjectInfo& GetInfo() override { return m_info; }
    // The element handler names the group and gives it its metadata.
    CObjectInfo& GetWritableInfo() { return m_info; }

    const Runtime::IConstDynamicObjectsDictionary& GetObjects() const override { return m_objects; }
    Runtime::IConstDynamicObjectsDictionary& GetObjects() override { return m_objects; }

    // The group itself is refused: a wildcard that matches the group's own identifier must not
    // make it a member of itself.
    bool AddObject(const char* alias, Runtime::IDynamicObject* object) override;
    void RemoveObject(const char* alias) override;
    void Disconnect() override;

    Core::IEventProvider& GetValueChangedEventProvider() const override { return m_valueChanged; }
    Core::IEventProvider& GetBeginCaptureEventProvider() const override { return m_beginCapture; }
    Core::IEventProvider& GetEndCaptureEventProvider() const override { return m_endCapture; }
    bool IsCapturing() const override { return m_captureCount > 0; }
    void BeginCapture() override;
    void EndCapture() override;

private:
    using CEntry = Runtime::IConstDynamicObjectsDictionary::Entry;

    void OnObjectAdded(const CEntry& entry);
    void OnObjectRemoved(const CEntry& entry);
    void OnMemberBeginCapture();
    void OnMemberEndCapture();
    void RelayValueChanged() { m_valueChanged.Notify(); }
    bool IsSelf(const Runtime::IDynamicObject* object) const;
    void CaptureMembers(bool begin);

    CObjectInfo m_info;
    Runtime::CDynamicObjectsDictionary m_objects;
    mutable Core::CEventProvider m_valueChanged;
    mutable Core::CEventProvider m_beginCapture;
    mutable Core::CEventProvider m_endCapture;
    Core::TArgCommand<CObjectsGroup, const CEntry&> m_memberAdded;
    Core::TArgCommand<CObjectsGroup, const CEntry&> m_memberRemoved;
    Core::TCommand<CObjectsGroup> m_valueRelay;
    Core::TCommand<CObjectsGroup> m_beginRelay;
    Core::TCommand<CObjectsGroup> m_endRelay;
    int m_captureCount = 0;
};

// Marks a group as being walked on this thread for the guard's lifetime. A walk that meets a
// group already being walked (groups holding each other), or nests deeper than a fixed bound,
// must skip it: CanVisit is false then.
class CObjectsGroupVisit {
public:
    explicit CObjectsGroupVisit(const IConstObjectsGroup* group);
    ~CObjectsGroupVisit();
    CObjectsGroupVisit(const CObjectsGroupVisit&) = delete;
    CObjectsGroupVisit& operator=(const CObjectsGroupVisit&) = delete;

    bool CanVisit() const { return m_entered; }

    static constexpr int kMaxDepth = 32;

private:
    bool m_entered = false;
};

class CObjectsGroupContentSerializer : public virtual Serialization::ISerialize {
public:
    CObjectsGroupContentSerializer(const IConstObjectsGroup* group, const IDataModelPersistencyPolicy* policy)
        : m_group(group), m_policy(policy)
    {
    }
    // Writes the members with their metadata.
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;

private:
    const IConstObjectsGroup* m_group;
    const IDataModelPersistencyPolicy* m_policy;
};

class CObjectsGroupContentDeSerializer : public virtual Serialization::IDeSerialize {
public:
    CObjectsGroupContentDeSerializer(IObjectsGroup* group, const IDataModelPersistencyPolicy* policy)
        : m_group(group), m_policy(policy)
    {
    }
    // Reads the members' values (the set of members does not change); always true.
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;
    bool WasRead() const { return m_read; }

private:
    bool m_read = false;
    IObjectsGroup* m_group;
    const IDataModelPersistencyPolicy* m_policy;
};

} // namespace Corvel::DataModel

CORVEL_DECLARE_TYPE_INFO(Corvel::Guids::kIConstObjectsGroupName, Corvel::Guids::kIConstObjectsGroup,
                         Corvel::DataModel::IConstObjectsGroup);
CORVEL_DECLARE_TYPE_INFO(Corvel::Guids::kIObjectsGroupName, Corvel::Guids::kIObjectsGroup,
                         Corvel::DataModel::IObjectsGroup);
