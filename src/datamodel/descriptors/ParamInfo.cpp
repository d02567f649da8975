/*
 * Stores a parameter's type, unit, range and default, and keeps a converter and a position mapper
 * installed at all times. Setters update the embedded linear mapper before they notify, so
 * listeners can map with the new range at once. Copying clones the converter and mapper of the
 * source, so neither descriptor depends on the lifetime of the other.
 */
#include "datamodel/descriptors/ParamInfo.h"

#include "core/text/StringFunctions.h"

namespace Corvel::DataModel::Objects {

namespace {

// Less than or greater than: equal values and NaN on either side are no change.
bool Differs(double a, double b)
{
    return a < b || a > b;
}

} // namespace

IParamValueToText* CParamInfo::NewDefaultValueToText(EParamType type)
{
    // Whole-number types print 3 as "3", the others as "3.00".
    const bool whole = type == kParamTypeBoolean || type == kParamTypeInteger || type == kParamTypeTrigger;
    return new CParamValueToText(whole ? "%.0f" : "%.2f", false, "{value}");
}

CParamInfo::CParamInfo(EParamType type, double min, double max, double defaultValue, const char* name,
                       const char* unit, const char* comment, IParamValueToText* valueToText,
                       IParamPositionMapper* positionMapper, const Runtime::IClonableNamedObjectsFactory* factory)
    : m_type(type),
      m_min(min),
      m_max(max),
      m_defaultValue(defaultValue),
      m_linearMapper(type, min, max),
      m_valueToText(valueToText, 1)
{
    // What was handed over is held before anything is allocated, so that a refusal frees it.
    if (positionMapper)
        m_positionMapper.Set(positionMapper, 1);
    else
        m_positionMapper.Set(&m_linearMapper, 0);
    // The converter passed in was already taken over in the initialiser list; null is replaced
    // here, so the getter has something to return.
    if (!valueToText)
        m_valueToText.Set(NewDefaultValueToText(type), 1);
    SetObjectInfo(name, comment, factory);
    m_unit.reset(Core::DuplicateString(unit));
}

// The mapper is cloned even when the source uses its embedded one, since a shared pointer would
// dangle once the source is gone. SetMax on the copy then updates the embedded mapper, not the
// clone in use.
CParamInfo::CParamInfo(const CParamInfo& other)
    : IConstObjectInfo(),
      IObjectInfo(),
      IConstParamInfo(),
      IParamInfo(),
      CObjectInfo(other),
      m_type(other.m_type),
      m_unit(Core::DuplicateString(other.m_unit.get())),
      m_min(other.m_min),
      m_max(other.m_max),
      m_defaultValue(other.m_defaultValue),
      m_linearMapper(other.m_linearMapper),
      m_valueToText(other.m_valueToText->Clone(), 1),
      m_positionMapper(other.m_positionMapper->Clone(), 1)
{
}

// Reads through the getters because the source may be another implementation of the interface.
CParamInfo::CParamInfo(const IConstParamInfo& other)
    : CObjectInfo(static_cast<const IConstObjectInfo&>(other)),
      m_type(other.GetType()),
      m_unit(Core::DuplicateString(other.GetUnit())),
      m_min(other.GetMin()),
      m_max(other.GetMax()),
      m_defaultValue(other.GetDefaultValue()),
      m_linearMapper(other.GetType(), other.GetMin(), other.GetMax()),
      m_valueToText(other.GetValueToText()->Clone(), 1),
      m_positionMapper(other.GetPositionMapper()->Clone(), 1)
{
}

CParamInfo& CParamInfo::operator=(const CParamInfo& other)
{
    if (this != &other)
        Assign(&other);
    return *this;
}

CParamInfo::~CParamInfo() = default;

void CParamInfo::SetType(EParamType type)
{
    // Set even when the type is unchanged, which costs nothing and raises no event.
    m_linearMapper.SetType(type);
    if (type == m_type)
        return;
    m_type = type;
    NotifyInfoChanged();
}

void CParamInfo::SetUnit(const char* unit)
{
    if (unit != m_unit.get())
        m_unit.reset(Core::DuplicateString(unit));
    NotifyInfoChanged();
}

void CParamInfo::SetMin(double min)
{
    // Setting 1 over 1, or passing NaN, returns here without an event.
    if (!Differs(min, m_min))
        return;
    m_min = min;
    // Must precede the notification, or a listener that maps a position would still use the old
    // minimum.
    m_linearMapper.SetMin(min);
    NotifyInfoChanged();
}

void CParamInfo::SetMax(double max)
{
    if (!Differs(max, m_max))
        return;
    m_max = max;
    m_linearMapper.SetMax(max);
    NotifyInfoChanged();
}

void CParamInfo::SetDefaultValue(double value)
{
    if (!Differs(value, m_defaultValue))
        return;
    m_defaultValue = value;
    NotifyInfoChanged();
}

void CParamInfo::SetValueToText(IParamValueToText* valueToText, bool owned)
{
    // Never without a converter.
    if (!valueToText) {
        valueToText = NewDefaultValueToText(m_type);
        owned = true;
    }
    // With owned false the caller keeps the converter and must replace it here before freeing it.
    // The event goes out even if the same converter is installed again.
    m_valueToText.Set(valueToText, owned ? 1 : 0);
    NotifyInfoChanged();
}

void CParamInfo::SetPositionMapper(IParamPositionMapper* mapper, bool owned)
{
    if (!mapper) {
        ResetPositionMapper();
        return;
    }
    m_positionMapper.Set(mapper, owned ? 1 : 0);
    NotifyInfoChanged();
}

void CParamInfo::ResetPositionMapper()
{
    // The 0 marks it as not owned: the mapper is a member of this object and must not be deleted
    // through the pointer.
    m_positionMapper.Set(&m_linearMapper, 0);
    NotifyInfoChanged();
}

// Afterwards the active mapper is an owned clone, even if the source, or this descriptor before
// the copy, mapped with its embedded one.
void CParamInfo::CopyParamPart(const IConstParamInfo& other)
{
    m_defaultValue = other.GetDefaultValue();
    m_max = other.GetMax();
    m_linearMapper.SetMax(m_max);
    m_min = other.GetMin();
    m_linearMapper.SetMin(m_min);
    m_type = other.GetType();
    m_linearMapper.SetType(m_type);
    // Clone before replacing: other may be this descriptor.
    m_unit.reset(Core::DuplicateString(other.GetUnit()));
    m_valueToText.Set(other.GetValueToText()->Clone(), 1);
    m_positionMapper.Set(other.GetPositionMapper()->Clone(), 1);
    // The one event of a whole copy, sent when all parts are in place; callers must copy the name
    // and comment before they come here.
    NotifyInfoChanged();
}

void CParamInfo::CopyFrom(const IConstParamInfo& other)
{
    CopyObjectInfo(other);
    CopyParamPart(other);
}

void CParamInfo::CopyParamFrom(const IConstParamInfo& other)
{
    // Leaves this descriptor's metadata factory as it is, unlike CopyFrom.
    CopyNameAndComment(other);
    CopyParamPart(other);
}

void CParamInfo::Assign(const CParamInfo* other)
{
    if (other)
        CopyFrom(static_cast<const IConstParamInfo&>(*other));
}

} // namespace Corvel::DataModel::Objects
