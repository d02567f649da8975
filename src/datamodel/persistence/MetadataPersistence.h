#pragma once

// Saving and restoring model objects together with their metadata. An object's metadata items
// are written into the object entry named by the object's name followed by ".meta", next to the
// object's value, each item as a single-value entry (preceded by its own ".meta" when it has
// metadata of its own). The persistence policy decides what is written and read.

#include "core/objects/ObjectsDictionary.h"
#include "datamodel/descriptors/ObjectInfo.h"
#include "serialization/ValueAttributes.h"

namespace Corvel::DataModel {
class IDataModelPersistencyPolicy;
}

namespace Corvel::DataModel::Persistence {

using Serialization::IReadDataStream;
using Serialization::IWriteDataStream;

using DataModel::IConstObjectInfo;
using DataModel::IDataModelPersistencyPolicy;

// Return whether the value itself is to be written (read): false when the policy refuses it.
bool WriteMetadata(IWriteDataStream& stream, const char* name, const IConstObjectInfo* info,
                   const IDataModelPersistencyPolicy* policy);
bool ReadMetadata(const IReadDataStream& stream, const char* name, const IConstObjectInfo* info,
                  const IDataModelPersistencyPolicy* policy);

void WriteMetadataItems(IWriteDataStream& stream, const char* entryName, Runtime::INamedObjectsFactory* metadata,
                        const IDataModelPersistencyPolicy* policy);
void ReadMetadataItems(const IReadDataStream& stream, const char* entryName, Runtime::INamedObjectsFactory* metadata,
                       const IDataModelPersistencyPolicy* policy);

bool WriteMetadataItem(IWriteDataStream& stream, const char* name, Runtime::INamedObjectsFactory* metadata,
                       const IDataModelPersistencyPolicy* policy);
bool ReadMetadataItem(const IReadDataStream& stream, const char* name, Runtime::INamedObjectsFactory* metadata,
                      const IDataModelPersistencyPolicy* policy);

// False for an object without a value serializer (deserializer).
bool WriteObjectWithMetadata(IWriteDataStream& stream, const char* name, const Runtime::IDynamicObject& object,
                             const IDataModelPersistencyPolicy* policy);
bool ReadObjectWithMetadata(const IReadDataStream& stream, const char* name, Runtime::IDynamicObject& object,
                            const IDataModelPersistencyPolicy* policy);

// Every object of the dictionary; the AND of the results. Reading restores the objects with a
// "persistence_priority" first.
bool WriteObjectsWithMetadata(IWriteDataStream& stream, const Runtime::IConstDynamicObjectsDictionary& objects,
                              const IDataModelPersistencyPolicy* policy);
bool ReadObjectsWithMetadata(const IReadDataStream& stream, const Runtime::IConstDynamicObjectsDictionary& objects,
                             const IDataModelPersistencyPolicy* policy);

} // namespace Corvel::DataModel::Persistence
