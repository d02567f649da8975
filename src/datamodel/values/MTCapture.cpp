/*
 * The store steps that TMTCaptureObject::SetValue runs under the owner's lock before it notifies
 * value-set. They don't take the lock themselves, so a direct caller must already hold it.
 */
#include "datamodel/values/MTCapture.h"

#include "math/UnaryFunctions.h"

namespace Corvel::DataModel::Objects {

CMTCaptureString::CMTCaptureString(Core::ILock* lock) : Base(lock) {}

void CMTCaptureString::SetStoredValueUnlocked(const char* text)
{
    // Returning here skips only the store; SetValue still notifies value-set afterwards.
    if (StringEquals()(GetStoredValue(), text))
        return;
    // StoreValue is virtual, so a derived class can change how a text is kept without repeating
    // the equality test.
    StoreValue(text);
}

void CMTCaptureString::StoreValue(const char* text)
{
    GetValueObject().SetValue(text);
}

CMTCaptureCurve::CMTCaptureCurve(Core::ILock* lock) : Base(lock)
{
    GetValueObject().SetOwnedValue(Math::GetIdentityFunction()->Clone(), true);
}

void CMTCaptureCurve::SetStoredValueUnlocked(const Math::IFunction& function)
{
    GetValueObject().SetValue(function);
}

CMTCaptureSurface::CMTCaptureSurface(Core::ILock* lock) : Base(lock) {}

void CMTCaptureSurface::SetStoredValueUnlocked(const Math::IBinaryFunction& function)
{
    GetValueObject().SetValue(function);
}

CMTCaptureCustomProperty::CMTCaptureCustomProperty(Core::ILock* lock) : Base(lock) {}

void CMTCaptureCustomProperty::SetStoredValueUnlocked(const IDynamicPropertyValue& value)
{
    GetValueObject().SetValue(value);
}

} // namespace Corvel::DataModel::Objects
