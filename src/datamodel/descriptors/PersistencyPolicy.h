#pragma once

// The process-wide rule that decides, per model object and per metadata item, what is saved and
// restored in the applicative context of a stream ("Preset", "Init", "Undo"). It reads the
// metadata items "persistent", "persistence_context", "locked" and "lock_context".

#include "core/text/CharString.h"
#include "core/objects/DynamicObject.h"
#include "core/containers/NamedAttributes.h"
#include "datamodel/descriptors/ObjectInfo.h"

namespace Corvel::DataModel {

class IDataModelPersistencyPolicy {
public:
    // context: the stream's attributes (may be null); metadata: the object's metadata factory.
    virtual bool CanSaveMetadataItem(const Containers::IConstNamedAttributes* context,
                                     const Runtime::INamedObjectsFactory* metadata, const char* itemName) const = 0;
    virtual bool CanRestoreMetadataItem(const Containers::IConstNamedAttributes* context,
                                        const Runtime::INamedObjectsFactory* metadata, const char* itemName) const = 0;
    virtual bool CanSave(const Containers::IConstNamedAttributes* context, const IConstObjectInfo* info) const = 0;
    virtual bool CanRestore(const Containers::IConstNamedAttributes* context, const IConstObjectInfo* info) const = 0;
    virtual ~IDataModelPersistencyPolicy() = default;
};

// Stateless: usable from any thread.
class CDataModelPersistencyPolicy : public IDataModelPersistencyPolicy {
public:
    bool CanSaveMetadataItem(const Containers::IConstNamedAttributes* context,
                             const Runtime::INamedObjectsFactory* metadata, const char* itemName) const override;
    bool CanRestoreMetadataItem(const Containers::IConstNamedAttributes* context,
                                const Runtime::INamedObjectsFactory* metadata, const char* itemName) const override;
    bool CanSave(const Containers::IConstNamedAttributes* context, const IConstObjectInfo* info) const override;
    bool CanRestore(const Containers::IConstNamedAttributes* context, const IConstObjectInfo* info) const override;

    // "-" negates the list, a leading "+" is ignored; the context must be a whole element.
    static bool MatchContext(const char* context, const char* list);
    static bool IsPersistentInContext(const Containers::IConstNamedAttributes* context,
                                      const Runtime::INamedObjectsFactory* metadata);
    static bool IsLockedInContext(const Containers::IConstNamedAttributes* context,
                                  const Runtime::INamedObjectsFactory* metadata);
};

// The one policy of the process.
IDataModelPersistencyPolicy& GetDataModelPersistencyPolicy();

namespace Metadata {
// Reads a parameter or string item through its read-only interface; false when absent.
bool ReadParamItem(const Runtime::INamedObjectsFactory* metadata, const char* name, double& value);
bool ReadStringItem(const Runtime::INamedObjectsFactory* metadata, const char* name, Core::CCharString& value);
} // namespace Metadata

} // namespace Corvel::DataModel
