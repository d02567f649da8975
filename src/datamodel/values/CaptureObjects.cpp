/*
 * Holds the store rule of each value kind, which the base's SetValue runs under the object's lock.
 * Numbers are clamped, equal texts are dropped, functions go straight to the value object, and
 * custom values may pass through a companion first. The constructors write to the value object
 * directly, replacing the default the base has already stored.
 */
#include "datamodel/values/CaptureObjects.h"

#include "math/UnaryFunctions.h"

namespace Corvel::DataModel::Objects {

void CCaptureParam::SetStoredValueUnlocked(double value)
{
    const IConstParamInfo& info = GetInfo();
    const double min = info.GetMin();
    const double max = info.GetMax();
    if (min > value)
        value = min;
    // Negated so that a NaN, which fails both comparisons, ends here too. With range 5 to 2, a 3
    // first becomes 5, then 2.
    if (!(value < max))
        value = max;
    GetValueObject().SetValue(value);
}

CCaptureString::CCaptureString(const char* text)
{
    GetValueObject().SetValue(text ? text : "");
}

// An equal text never reaches StoreValue, so derived hooks see only changes.
void CCaptureString::SetStoredValueUnlocked(const char* text)
{
    if (!GetValueObject().IsEqual(text))
        StoreValue(text);
}

void CCaptureString::StoreValue(const char* text)
{
    GetValueObject().SetValue(text);
}

CCaptureCurve::CCaptureCurve(const Math::IFunction* function, bool owned)
{
    if (function)
        GetValueObject().SetOwnedValue(function, owned);
    else
        GetValueObject().SetOwnedValue(Math::GetIdentityFunction()->Clone(), true);
}

void CCaptureCurve::SetStoredValueUnlocked(const Math::IFunction& function)
{
    GetValueObject().SetValue(function);
}

CCaptureSurface::CCaptureSurface(const Math::IBinaryFunction* function, bool owned)
{
    if (function)
        GetValueObject().SetOwnedValue(function, owned);
}

void CCaptureSurface::SetStoredValueUnlocked(const Math::IBinaryFunction& function)
{
    GetValueObject().SetValue(function);
}

CCaptureCustomProperty::CCaptureCustomProperty(ICustomPropertyCompanionFactory* companionFactory)
    : m_companionFactory(companionFactory)
{
}

CCaptureCustomProperty::~CCaptureCustomProperty()
{
    delete m_companion;
}

void CCaptureCustomProperty::SetStoredValueUnlocked(const IDynamicPropertyValue& value)
{
    // Created at the first store, so the initial default bypasses it.
    if (m_companionFactory && !m_companion) {
        m_companion = m_companionFactory->CreateCompanion();
        if (m_companion)
            m_companion->SetInfo(GetInfo());
    }
    if (!m_companion) {
        GetValueObject().SetValue(value);
        return;
    }
    // The companion adjusts a private copy, leaving the caller's value untouched; a null clone
    // keeps the old value.
    IDynamicPropertyValue* copy = value.Clone();
    if (!copy)
        return;
    m_companion->SetValue(*copy);
    GetValueObject().SetOwnedValue(copy, true);
}

} // namespace Corvel::DataModel::Objects
