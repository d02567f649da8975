/*
 * Answers yes-or-no questions from the numeric items in an object's metadata, and resets objects
 * by asking which capture interfaces they offer. The questions share one helper that treats a
 * missing descriptor or item as no. The reset walks down through groups by calling itself for the
 * members.
 */
#include "datamodel/descriptors/MetadataQueries.h"

#include "datamodel/values/CaptureObjects.h"
#include "datamodel/objects/ObjectsGroup.h"
#include "datamodel/descriptors/PersistencyPolicy.h"

#include <memory>

namespace Corvel::DataModel {

namespace {

bool IsItemPositive(const IConstObjectInfo* info, const char* item)
{
    double value = 0;
    return info && Metadata::ReadParamItem(info->GetNamedObjectsFactory(), item, value) && value > 0;
}

template <class I>
I* Find(Runtime::IDynamicObject* object, const char* id)
{
    // The cast is unchecked, so the identifier passed must be the one that belongs to I.
    return static_cast<I*>(object->GetInterface(id));
}

} // namespace

bool IsReadOnly(const IConstObjectInfo* info)
{
    return IsItemPositive(info, "read_only");
}

bool IsReference(const IConstObjectInfo* info)
{
    return IsItemPositive(info, "is_reference");
}

bool HasPersistencePriority(const Runtime::IDynamicObject* object)
{
    if (!object)
        return false;
    auto* info = static_cast<const IConstObjectInfo*>(object->GetInterface(Guids::kIConstObjectInfo));
    // An object without a descriptor gives null here, which the helper answers with false.
    return IsItemPositive(info, "persistence_priority");
}

bool ResetToDefault(Runtime::IDynamicObject* object)
{
    if (!object)
        return false;
    bool applied = false;
    // The tests are not exclusive: an object that offers several of these interfaces is reset
    // through each of them.
    if (auto* param = Find<Objects::ICaptureParam>(object, Guids::kICaptureParam)) {
        param->SetValue(param->GetInfo().GetDefaultValue());
        applied = true;
    }
    if (auto* text = Find<Objects::ICaptureString>(object, Guids::kICaptureString)) {
        text->SetValue("");
        applied = true;
    }
    if (auto* property = Find<Objects::ICaptureCustomProperty>(object, Guids::kICaptureCustomProperty)) {
        Objects::CEmptyDynamicPropertyValue empty;
        property->SetValue(empty);
        applied = true;
    }
    if (auto* group = Find<IObjectsGroup>(object, Guids::kIObjectsGroup)) {
        CObjectsGroupVisit visit(group);
        // The visit must be allowed before the members are entered; when it is refused they are
        // left untouched.
        if (visit.CanVisit()) {
            std::unique_ptr<Containers::IIterator<Runtime::IDynamicObject>> it(group->GetObjects().CreateIterator());
            if (it)
                for (it->First(); !it->IsDone(); it->Next())
                    ResetToDefault(it->GetValue());
        }
        // A group counts as applied even when it is empty, its visit was refused or no member
        // could be reset, because the members' results are not collected.
        applied = true;
    }
    return applied;
}

const char* GetValueTypeID(const Runtime::IDynamicObject* object)
{
    if (!object)
        return nullptr;
    static const char* const kIds[] = {Guids::kIConstCaptureParam,   Guids::kIConstCaptureString,
                                       Guids::kIConstCaptureCurve,   Guids::kIConstCaptureSurface,
                                       Guids::kIConstCaptureCustomProperty, Guids::kIConstObjectsGroup};
    // The order of the table decides: an object with both a parameter and a group interface
    // reports the parameter.
    for (const char* id : kIds)
        if (object->GetInterface(id))
            return id;
    return nullptr;
}

} // namespace Corvel::DataModel
