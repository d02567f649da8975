#pragma once

// How the element handlers publish a boolean setting of an object (enabled, reverse, mode,
// paused ...) as a model object of its own, named by the element's identifier, a point and the
// setting's name, when the skin refers to it.

#include "appengine/factory/SkinModelFactory.h"
#include "datamodel/values/ValueWrappers.h"

#include <string>

namespace Corvel::AppEngine {

template <class TObject, class Getter, class Setter>
inline bool CSkinModelFactory::PublishFlag(TObject& object, const Containers::IConstNamedAttributes& attributes, const char* name,
                                    const char* texts, bool value, Getter getter, Setter setter,
                                    Core::IEventProvider* changed)
{
    const std::string full = RequiredSettingId(attributes, name);
    if (full.empty())
        return true;
    DataModel::Objects::CParamInfo info;
    info.SetName(full.c_str());
    const bool sub = ApplySubObjectInfoAttributes(info, attributes, name);
    info.SetMin(0);
    info.SetMax(1);
    info.SetValueToText(new DataModel::Objects::CEnumToText(texts, 0), true);
    info.SetDefaultValue(value ? 1.0 : 0.0);
    info.SetType(DataModel::kParamTypeBoolean);
    auto* wrapper = DataModel::CreateCaptureValueWrapper(&object, AsConst(info), getter, setter, changed);
    const bool added = m_model.AddObject(full.c_str(), wrapper, m_requiredObjects, 1);
    return sub && added;
}

} // namespace Corvel::AppEngine
