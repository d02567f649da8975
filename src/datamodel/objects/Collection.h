#pragma once

// The collection contracts of the skin model: a run-time repetition of model or interface
// content whose number of items is read (and, for ICollection, set) through its count.

#include "core/objects/ClassIds.h"
#include "core/events/Connect.h"
#include "core/containers/Containers.h"
#include "core/objects/DynamicObject.h"
#include "core/events/Events.h"

namespace Corvel::DataModel {

class ICollectionItem : public virtual Core::IDisconnect {
public:
    // The item's object of that name (relative to the item's identifier), or null.
    virtual Runtime::IDynamicObject* GetObject(const char* name) = 0;
};

class IConstCollection : public virtual Containers::IConstCount, public virtual Core::IDisconnect {
public:
    // Notified with the new count before items are created or deleted.
    virtual Core::TIArgEventProvider<int>& GetCountChangingEventProvider() = 0;
    // Notified once the items match the new count.
    virtual Core::IEventProvider& GetCountChangedEventProvider() = 0;
    virtual ICollectionItem* GetItem(int index) = 0;
    virtual bool PreCompile() = 0;
};

class ICollection : public virtual IConstCollection, public virtual Containers::ICount {
};

} // namespace Corvel::DataModel

CORVEL_DECLARE_TYPE_INFO(Corvel::Guids::kICollectionName, Corvel::Guids::kICollection, Corvel::DataModel::ICollection);
CORVEL_DECLARE_TYPE_INFO(Corvel::Guids::kIConstCollectionName, Corvel::Guids::kIConstCollection,
                         Corvel::DataModel::IConstCollection);
