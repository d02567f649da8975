/*
 * Decides whether an object, or one item of its metadata, may be saved or restored in a given
 * context. The context's name comes from an attribute and is matched against lists held as
 * metadata items. Without that name, objects persist and locks do not apply. Items are read by
 * creating a short-lived proxy from the metadata factory, which is destroyed again with the
 * identifier it was created with.
 */
#include "datamodel/descriptors/PersistencyPolicy.h"

#include "core/text/CharString.h"
#include "core/text/StringFunctions.h"
#include "datamodel/values/CaptureObjects.h"

#include <cstring>

namespace Corvel::DataModel {

namespace {

constexpr char kApplicativeContext[] = "ApplicativeContext";

Runtime::INamedObjectsFactory* Writable(const Runtime::INamedObjectsFactory* metadata)
{
    // Creating an item's proxy does not change the metadata.
    return const_cast<Runtime::INamedObjectsFactory*>(metadata);
}

const char* GetApplicativeContext(const Containers::IConstNamedAttributes* context)
{
    return context ? context->GetAttribute(kApplicativeContext) : nullptr;
}

} // namespace

namespace Metadata {

bool ReadParamItem(const Runtime::INamedObjectsFactory* metadata, const char* name, double& value)
{
    if (!metadata)
        return false;
    // The identifier must name the interface cast to, as the cast itself checks nothing.
    auto* item = static_cast<Objects::IConstCaptureParam*>(
        Writable(metadata)->CreateObject(name, Guids::kIConstCaptureParam, nullptr));
    if (!item)
        return false;
    // Read before the proxy is destroyed. On the failing paths above, value keeps what the caller
    // put in, so callers preset it with their default.
    value = item->GetValue();
    Writable(metadata)->DestroyObject(item, Guids::kIConstCaptureParam);
    return true;
}

bool ReadStringItem(const Runtime::INamedObjectsFactory* metadata, const char* name, Core::CCharString& value)
{
    if (!metadata)
        return false;
    auto* item = static_cast<Objects::IConstCaptureString*>(
        Writable(metadata)->CreateObject(name, Guids::kIConstCaptureString, nullptr));
    if (!item)
        return false;
    // Taken over while the proxy still exists, since its text may go with it.
    value.Assign(item->GetValue());
    Writable(metadata)->DestroyObject(item, Guids::kIConstCaptureString);
    return true;
}

} // namespace Metadata

bool CDataModelPersistencyPolicy::MatchContext(const char* context, const char* list)
{
    if (!list)
        return false;
    // The sign counts once, at the front, and applies to the whole list. With "-Preset;Project"
    // the context "Preset" gives false and "Song" gives true; "+Preset" means the same as
    // "Preset".
    if (list[0] == '-')
        return !Core::IsInList(context, list + 1, ';');
    if (list[0] == '+')
        ++list;
    return Core::IsInList(context, list, ';');
}

bool CDataModelPersistencyPolicy::IsPersistentInContext(const Containers::IConstNamedAttributes* context,
                                                        const Runtime::INamedObjectsFactory* metadata)
{
    // No context, or one without the attribute, places no limit on saving.
    const char* applicative = GetApplicativeContext(context);
    if (!applicative)
        return true;
    Core::CCharString contexts;
    // An object that does not name its contexts persists in all of them.
    if (!Metadata::ReadStringItem(metadata, "persistence_context", contexts))
        return true;
    return MatchContext(applicative, contexts.GetString());
}

bool CDataModelPersistencyPolicy::IsLockedInContext(const Containers::IConstNamedAttributes* context,
                                                    const Runtime::INamedObjectsFactory* metadata)
{
    const char* applicative = GetApplicativeContext(context);
    if (!applicative)
        return false;
    Core::CCharString contexts;
    // Without a list of its own an object's lock applies in the "Preset" context.
    if (!Metadata::ReadStringItem(metadata, "lock_context", contexts))
        contexts.Assign("Preset");
    return MatchContext(applicative, contexts.GetString());
}

bool CDataModelPersistencyPolicy::CanSaveMetadataItem(const Containers::IConstNamedAttributes* context,
                                                      const Runtime::INamedObjectsFactory* metadata,
                                                      const char* itemName) const
{
    // Only the "locked" item depends on the context: it is left out where locks apply and kept
    // elsewhere. A null name is allowed and gives true.
    if (itemName && std::strcmp(itemName, "locked") == 0)
        return !IsLockedInContext(context, metadata);
    return true;
}

bool CDataModelPersistencyPolicy::CanRestoreMetadataItem(const Containers::IConstNamedAttributes* context,
                                                         const Runtime::INamedObjectsFactory* metadata,
                                                         const char* itemName) const
{
    return CanSaveMetadataItem(context, metadata, itemName);
}

bool CDataModelPersistencyPolicy::CanSave(const Containers::IConstNamedAttributes* context,
                                          const IConstObjectInfo* info) const
{
    const Runtime::INamedObjectsFactory* metadata = info ? info->GetNamedObjectsFactory() : nullptr;
    if (!metadata)
        return true;
    double persistent = 1;
    // Only an exact 0 blocks saving; a missing item or a value such as 0.5 goes on to the context
    // test.
    if (Metadata::ReadParamItem(metadata, "persistent", persistent) && persistent == 0)
        return false;
    return IsPersistentInContext(context, metadata);
}

bool CDataModelPersistencyPolicy::CanRestore(const Containers::IConstNamedAttributes* context,
                                             const IConstObjectInfo* info) const
{
    // What may not be saved is not restored either, so the lock is a further limit on restoring
    // alone.
    if (!CanSave(context, info))
        return false;
    const Runtime::INamedObjectsFactory* metadata = info ? info->GetNamedObjectsFactory() : nullptr;
    double locked = 0;
    // Null metadata reads as not locked. With "locked" at 1 and no "lock_context", restoring is
    // refused in "Preset" but allowed in "Song".
    if (Metadata::ReadParamItem(metadata, "locked", locked) && locked == 1 && IsLockedInContext(context, metadata))
        return false;
    return true;
}

IDataModelPersistencyPolicy& GetDataModelPersistencyPolicy()
{
    // Created at the first call and shared by all callers; the class keeps no state between calls
    // in the methods here.
    static CDataModelPersistencyPolicy policy;
    return policy;
}

} // namespace Corvel::DataModel
