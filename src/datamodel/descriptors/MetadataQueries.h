#pragma once

// Small questions asked of a model object's metadata, and the reset of an object to its default.

#include "core/objects/DynamicObject.h"
#include "datamodel/descriptors/ObjectInfo.h"

namespace Corvel::DataModel {

// Each is true when the item exists and is above 0.
bool IsReadOnly(const IConstObjectInfo* info);       // "read_only"
bool IsReference(const IConstObjectInfo* info);      // "is_reference"
bool HasPersistencePriority(const Runtime::IDynamicObject* object); // "persistence_priority"

// Parameters take their default, strings "", custom properties an empty value, groups reset
// their members; true when one of these applied.
bool ResetToDefault(Runtime::IDynamicObject* object);

// The read-only capture interface identifier of the object (or that of a group), null for none.
const char* GetValueTypeID(const Runtime::IDynamicObject* object);

} // namespace Corvel::DataModel
