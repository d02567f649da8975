#pragma once

// Texts, curves, surfaces and custom properties that one thread writes while others read and
// observe them. Every value of one owner shares the owner's lock (usually the lock of its
// System::CMutexThreadInvoker): stores, capture changes and the listeners they run happen inside
// it. Readers on other threads hold the same lock around a read and the use of its result.

#include "core/events/MTEventProvider.h"
#include "datamodel/values/CaptureObjects.h"

namespace Corvel::DataModel::Objects {

// The multithread form of a capture object: thread-safe providers, and a value-set event that
// SetValue notifies after every call, changed or not.
template <class IConstInfo, class CInfo>
class TMTCaptureObject : public virtual TCaptureObject<IConstInfo, CInfo, System::CMTEventProvider> {
public:
    using Base = TCaptureObject<IConstInfo, CInfo, System::CMTEventProvider>;
    using T = typename Base::T;

    TMTCaptureObject() : Base(nullptr) {}

    void SetValue(T value) override
    {
        System::CScopedLock lock(this->GetLock());
        this->SetStoredValueUnlocked(value);
        m_valueSet.Notify();
    }

    Core::IEventProvider& GetValueSetEventProvider() const { return m_valueSet; }

private:
    mutable System::CMTEventProvider m_valueSet;
};

class CMTCaptureString : public virtual TMTCaptureObject<IConstStringInfo, CStringInfo> {
public:
    // The lock is not owned and must outlive the object; null locks nothing.
    explicit CMTCaptureString(Core::ILock* lock);
    // An equal text stores nothing.
    void SetStoredValueUnlocked(const char* text) override;
    // Stores a copy of an accepted text.
    virtual void StoreValue(const char* text);
};

class CMTCaptureCurve : public virtual TMTCaptureObject<IConstCurveInfo, CCurveInfo> {
public:
    // Starts as a clone of the identity.
    explicit CMTCaptureCurve(Core::ILock* lock);
    void SetStoredValueUnlocked(const Math::IFunction& function) override;
};

class CMTCaptureSurface : public virtual TMTCaptureObject<IConstSurfaceInfo, CSurfaceInfo> {
public:
    explicit CMTCaptureSurface(Core::ILock* lock);
    void SetStoredValueUnlocked(const Math::IBinaryFunction& function) override;
};

class CMTCaptureCustomProperty : public virtual TMTCaptureObject<IConstCustomPropertyInfo, CCustomPropertyInfo> {
public:
    explicit CMTCaptureCustomProperty(Core::ILock* lock);
    void SetStoredValueUnlocked(const IDynamicPropertyValue& value) override;
};

} // namespace Corvel::DataModel::Objects
