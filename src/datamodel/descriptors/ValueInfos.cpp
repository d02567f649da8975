/*
 * Implements descriptors for string, curve, surface and custom property values, each adding a
 * default value to the common object info. Curves and surfaces also listen to their own axis
 * descriptors: an axis change drops the fallback default derived from the axes and is passed on as
 * a change of the whole descriptor. Copying detaches that listener, replaces the parts, attaches
 * it again and then notifies.
 */
#include "datamodel/descriptors/ValueInfos.h"

#include "core/text/StringFunctions.h"
#include "math/Constants.h"

#include <initializer_list>
#include <utility>

namespace Corvel::DataModel::Objects {

// ---- CStringInfo ----

CStringInfo::CStringInfo(const char* name, const char* comment, const char* defaultValue)
    : CObjectInfo(name, comment, nullptr), m_defaultValue(Core::DuplicateString(defaultValue))
{
}

CStringInfo::CStringInfo(const CStringInfo& other)
    : IConstObjectInfo(),
      IObjectInfo(),
      IConstStringInfo(),
      IStringInfo(),
      CObjectInfo(other),
      m_defaultValue(Core::DuplicateString(other.m_defaultValue.get()))
{
}

// Assignment goes through CopyFrom and so notifies this object's observers; self-assignment does
// nothing.
CStringInfo& CStringInfo::operator=(const CStringInfo& other)
{
    if (this != &other)
        Assign(&other);
    return *this;
}

CStringInfo::~CStringInfo() = default;

void CStringInfo::SetDefaultValue(const char* text)
{
    // A pointer comparison: passing the stored text itself must not replace the buffer it points
    // to. Observers are notified either way.
    if (text != m_defaultValue.get())
        m_defaultValue.reset(Core::DuplicateString(text));
    NotifyInfoChanged();
}

void CStringInfo::CopyFrom(const IConstStringInfo& other)
{
    // Duplicated before anything is changed, so a failed allocation leaves this descriptor as it
    // was, and copying from itself works.
    std::unique_ptr<char[]> text(Core::DuplicateString(other.GetDefaultValue()));
    CopyObjectInfo(other);
    m_defaultValue = std::move(text);
    NotifyInfoChanged();
}

void CStringInfo::Assign(const CStringInfo* other)
{
    // Null is ignored. The cast picks the overload that takes the interface.
    if (other)
        CopyFrom(static_cast<const IConstStringInfo&>(*other));
}

namespace {

void ListenToAxes(Core::ICommand& listener, std::initializer_list<CParamInfo*> axes)
{
    for (CParamInfo* axis : axes)
        axis->GetInfoChangedEventProvider().AddListener(listener);
}

void StopListeningToAxes(Core::ICommand& listener, std::initializer_list<CParamInfo*> axes)
{
    for (CParamInfo* axis : axes)
        axis->GetInfoChangedEventProvider().RemoveListener(&listener);
}

} // namespace

// ---- CCurveInfo ----

CCurveInfo::CCurveInfo(const char* name, const char* comment)
    : CObjectInfo(name, comment, nullptr), m_axisListener(this, &CCurveInfo::OnAxisChanged)
{
    AttachAxisListener();
}

CCurveInfo::CCurveInfo(const CCurveInfo& other)
    : IConstObjectInfo(),
      IObjectInfo(),
      IConstCurveInfo(),
      ICurveInfo(),
      CObjectInfo(),
      m_axisListener(this, &CCurveInfo::OnAxisChanged)
{
    // Attached before the copy because CopyFrom starts by detaching and ends by attaching, which
    // leaves exactly one registration per axis.
    AttachAxisListener();
    CopyFrom(static_cast<const IConstCurveInfo&>(other));
}

CCurveInfo& CCurveInfo::operator=(const CCurveInfo& other)
{
    if (this != &other)
        Assign(&other);
    return *this;
}

CCurveInfo::~CCurveInfo()
{
    // Done in the destructor body, while the listener and the axes all still exist.
    DetachAxisListener();
}

void CCurveInfo::AttachAxisListener()
{
    ListenToAxes(m_axisListener, {&m_x, &m_y});
}

// Must name the same axes as AttachAxisListener, or a registration would be left behind.
void CCurveInfo::DetachAxisListener()
{
    StopListeningToAxes(m_axisListener, {&m_x, &m_y});
}

void CCurveInfo::OnAxisChanged()
{
    // The fallback is a constant built from the Y default. If that default moves from 0.5 to 0.7,
    // the old constant of 0.5 must go, so that the next request builds one of 0.7. It is dropped
    // before notifying, so observers do not read the stale one.
    m_default.DropFallback();
    NotifyInfoChanged();
}

const Math::IFunction& CCurveInfo::GetDefaultValue() const
{
    // The lambda supplies the fallback: a function that is constant at the Y axis default. Do not
    // hold the returned reference across an axis change, which drops the fallback.
    return m_default.Get([this] { return new Math::CConstantFunction(m_y.GetDefaultValue()); });
}

void CCurveInfo::SetDefaultValue(const Math::IFunction& function)
{
    // Stores a clone, so the caller's function need not outlive the call.
    m_default.Set(function.Clone());
    NotifyInfoChanged();
}

void CCurveInfo::CopyFrom(const IConstCurveInfo& other)
{
    // While detached, replacing an axis does not run OnAxisChanged, so observers are not told
    // through it of a curve with a new X and an old Y axis.
    DetachAxisListener();
    CopyObjectInfo(other);
    SetXInfo(other.GetXInfo());
    SetYInfo(other.GetYInfo());
    m_default.Set(other.GetDefaultValue().Clone());
    // Without this, later axis changes would neither drop the fallback nor reach observers.
    AttachAxisListener();
    NotifyInfoChanged();
}

void CCurveInfo::Assign(const CCurveInfo* other)
{
    if (other)
        CopyFrom(static_cast<const IConstCurveInfo&>(*other));
}

// ---- CSurfaceInfo ----

CSurfaceInfo::CSurfaceInfo(const char* name, const char* comment)
    : CObjectInfo(name, comment, nullptr), m_axisListener(this, &CSurfaceInfo::OnAxisChanged)
{
    AttachAxisListener();
}

// Builds the axes and the default straight from the source, with no notifications from the axes,
// and starts listening once all members exist.
CSurfaceInfo::CSurfaceInfo(const IConstSurfaceInfo& other)
    : CObjectInfo(static_cast<const IConstObjectInfo&>(other)),
      m_x(other.GetXInfo()),
      m_y(other.GetYInfo()),
      m_z(other.GetZInfo()),
      m_axisListener(this, &CSurfaceInfo::OnAxisChanged),
      m_default(other.GetDefaultValue().Clone())
{
    AttachAxisListener();
}

CSurfaceInfo::CSurfaceInfo(const CSurfaceInfo& other)
    : CSurfaceInfo(static_cast<const IConstSurfaceInfo&>(other))
{
}

CSurfaceInfo& CSurfaceInfo::operator=(const CSurfaceInfo& other)
{
    if (this != &other)
        Assign(&other);
    return *this;
}

CSurfaceInfo::~CSurfaceInfo()
{
    DetachAxisListener();
}

void CSurfaceInfo::AttachAxisListener()
{
    // All three axes are watched, so a change of X or Y also notifies, although the fallback
    // depends on Z alone.
    ListenToAxes(m_axisListener, {&m_x, &m_y, &m_z});
}

void CSurfaceInfo::DetachAxisListener()
{
    StopListeningToAxes(m_axisListener, {&m_x, &m_y, &m_z});
}

void CSurfaceInfo::OnAxisChanged()
{
    m_default.DropFallback();
    NotifyInfoChanged();
}

const Math::IBinaryFunction& CSurfaceInfo::GetDefaultValue() const
{
    // As for curves, but constant over both inputs at the Z default.
    return m_default.Get([this] { return new Math::CConstantBinaryFunction(m_z.GetDefaultValue()); });
}

void CSurfaceInfo::SetDefaultValue(const Math::IBinaryFunction& function)
{
    m_default.Set(function.Clone());
    NotifyInfoChanged();
}

void CSurfaceInfo::CopyFrom(const IConstSurfaceInfo& other)
{
    // As in CCurveInfo::CopyFrom, the axes are replaced unheard, here three of them, and the
    // closing notification comes after listening has resumed.
    DetachAxisListener();
    CopyObjectInfo(other);
    SetXInfo(other.GetXInfo());
    SetYInfo(other.GetYInfo());
    SetZInfo(other.GetZInfo());
    m_default.Set(other.GetDefaultValue().Clone());
    AttachAxisListener();
    NotifyInfoChanged();
}

void CSurfaceInfo::Assign(const CSurfaceInfo* other)
{
    if (other)
        CopyFrom(static_cast<const IConstSurfaceInfo&>(*other));
}

// ---- CCustomPropertyInfo ----

CCustomPropertyInfo::CCustomPropertyInfo(const char* name, const char* comment,
                                         const Runtime::IClonableNamedObjectsFactory* factory)
    : CObjectInfo(name, comment, factory), m_default(new CEmptyDynamicPropertyValue())
{
}

// The default is cloned through its interface, so the copy keeps the concrete kind of value
// without knowing it.
CCustomPropertyInfo::CCustomPropertyInfo(const IConstCustomPropertyInfo& other)
    : CObjectInfo(static_cast<const IConstObjectInfo&>(other)), m_default(other.GetDefaultValue().Clone())
{
}

CCustomPropertyInfo::CCustomPropertyInfo(const CCustomPropertyInfo& other)
    : CCustomPropertyInfo(static_cast<const IConstCustomPropertyInfo&>(other))
{
}

CCustomPropertyInfo& CCustomPropertyInfo::operator=(const CCustomPropertyInfo& other)
{
    if (this != &other)
        Assign(&other);
    return *this;
}

CCustomPropertyInfo::~CCustomPropertyInfo()
{
    // Owned by this object alone, since both construction and copying store a new or cloned value.
    delete m_default;
}

void CCustomPropertyInfo::CopyFrom(const IConstCustomPropertyInfo& other)
{
    // Cloned before the old default is deleted, because the source may be this very object; a
    // clone that throws leaves everything unchanged.
    IDynamicPropertyValue* copy = other.GetDefaultValue().Clone();
    CopyObjectInfo(other);
    delete m_default;
    m_default = copy;
    NotifyInfoChanged();
}

void CCustomPropertyInfo::Assign(const CCustomPropertyInfo* other)
{
    // Null leaves the descriptor untouched and sends no notification.
    if (other)
        CopyFrom(static_cast<const IConstCustomPropertyInfo&>(*other));
}

} // namespace Corvel::DataModel::Objects
