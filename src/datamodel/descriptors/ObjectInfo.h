#pragma once

// Descriptors: what a value is called and what it may be. Every descriptor is observable through
// its info-changed event, notified synchronously by its setters.

#include "core/objects/ClassIds.h"
#include "core/objects/DynamicObject.h"
#include "core/events/Events.h"
#include "core/objects/Ownership.h"

namespace Corvel::DataModel {

class IConstObjectInfo {
public:
    // Never null: a missing text reads as "".
    virtual const char* GetName() const = 0;
    virtual const char* GetComment() const = 0;
    virtual const Runtime::IClonableNamedObjectsFactory* GetNamedObjectsFactory() const = 0;
    virtual Core::IEventProvider& GetInfoChangedEventProvider() const = 0;
    virtual ~IConstObjectInfo() = default;
};

class IObjectInfo : public virtual IConstObjectInfo {
public:
    virtual void SetName(const char* name) = 0;
    virtual void SetComment(const char* comment) = 0;
    // Keeps an owned clone (null gives none).
    virtual void SetNamedObjectsFactory(const Runtime::IClonableNamedObjectsFactory* factory) = 0;
    virtual void CopyFrom(const IConstObjectInfo& other) = 0;
};

class CObjectInfo : public virtual IObjectInfo {
public:
    explicit CObjectInfo(const char* name = nullptr, const char* comment = nullptr,
                         const Runtime::IClonableNamedObjectsFactory* factory = nullptr);
    explicit CObjectInfo(const IConstObjectInfo& other);
    CObjectInfo(const CObjectInfo& other);
    CObjectInfo& operator=(const CObjectInfo& other);
    ~CObjectInfo() override;

    virtual void SetNameAndComment(const IConstObjectInfo& other);
    virtual void Assign(const CObjectInfo* other);
    // Name and comment byte for byte; the factory is not compared.
    virtual bool Equals(const IConstObjectInfo& other) const;

    const char* GetName() const override { return m_name ? m_name : ""; }
    const char* GetComment() const override { return m_comment ? m_comment : ""; }
    const Runtime::IClonableNamedObjectsFactory* GetNamedObjectsFactory() const override { return m_factory.Get(); }
    Core::IEventProvider& GetInfoChangedEventProvider() const override { return m_infoChanged; }

    void SetName(const char* name) override;
    void SetComment(const char* comment) override;
    void SetNamedObjectsFactory(const Runtime::IClonableNamedObjectsFactory* factory) override;
    void CopyFrom(const IConstObjectInfo& other) override;

    // Shares the given factory instead of cloning it.
    void AttachNamedObjectsFactory(const Runtime::IClonableNamedObjectsFactory* factory, bool owned);

protected:
    void NotifyInfoChanged() { m_infoChanged.Notify(); }
    // Name, comment and a clone of the factory, without notifying.
    void CopyObjectInfo(const IConstObjectInfo& other);
    void CopyNameAndComment(const IConstObjectInfo& other);
    Core::CEventProvider& GetInfoChangedProvider() const { return m_infoChanged; }

    // Name, comment and a clone of the factory from plain values, without notifying.
    void SetObjectInfo(const char* name, const char* comment, const Runtime::IClonableNamedObjectsFactory* factory);

private:
    mutable Core::CEventProvider m_infoChanged;
    char* m_name = nullptr;
    char* m_comment = nullptr;
    Core::TOwnership<const Runtime::IClonableNamedObjectsFactory> m_factory;
};

} // namespace Corvel::DataModel

CORVEL_DECLARE_TYPE_INFO(Corvel::Guids::kIConstObjectInfoName, Corvel::Guids::kIConstObjectInfo,
                         Corvel::DataModel::IConstObjectInfo);
