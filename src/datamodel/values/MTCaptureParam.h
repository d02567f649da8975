#pragma once

// The parameter capture object for values that several threads touch: thread-safe event
// providers, an optional lock that serialises writers, and lock-free reads of the number.

#include "core/events/MTEventProvider.h"
#include "datamodel/values/CaptureObjects.h"

namespace Corvel::DataModel::Objects {

// Without a lock, writers must stay on one thread at a time; reads never wait. Listeners run on
// the writing thread inside the provider's lock (and the object's, if any).
class CMTCaptureParam : public TCaptureObject<IConstParamInfo, CParamInfo, System::CMTEventProvider> {
public:
    explicit CMTCaptureParam(Core::ILock* lock = nullptr);
    // Clamps like CCaptureParam.
    void SetStoredValueUnlocked(double value) override;
};

} // namespace Corvel::DataModel::Objects
