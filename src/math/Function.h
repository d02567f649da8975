#pragma once

// Function objects: functions of one variable (curves), of two variables (surfaces) and of none
// (computed constants). Every function object can be evaluated, cloned, stored and re-created by
// its class GUID through the object registry.
//
// Ownership: a function object belongs to whoever created it, cloned it or got it from the
// registry, and is destroyed through the virtual destructor of any of its interfaces. The shared
// library instances (TFunction::GetInstance, TBinaryFunction::GetInstance) are borrowed: never
// destroy them, clone them for a private copy.

#include "core/objects/ClassIds.h"
#include "core/objects/ObjectRegistry.h"
#include "serialization/DataStreams.h"

namespace Corvel::Math {

class IBaseFunction {
public:
    virtual double Evaluate(double x) const = 0;
    virtual ~IBaseFunction() = default;
};

class IFunction : public virtual Serialization::ITypeSerializable, public virtual IBaseFunction {
public:
    using IBaseFunction::Evaluate;
    virtual IFunction* Clone() const = 0;
};

class IBinaryFunction : public virtual Serialization::ITypeSerializable {
public:
    virtual double Evaluate(double x, double y) const = 0;
    virtual IBinaryFunction* Clone() const = 0;
};

class IConstant : public virtual Serialization::ITypeSerializable {
public:
    virtual double Evaluate() const = 0;
    virtual IConstant* Clone() const = 0;
};

} // namespace Corvel::Math

CORVEL_DECLARE_GUID(Corvel::Guids::kIFunction, Corvel::Math::IFunction);
CORVEL_DECLARE_GUID(Corvel::Guids::kIBinaryFunction, Corvel::Math::IBinaryFunction);
CORVEL_DECLARE_GUID(Corvel::Guids::kIConstant, Corvel::Math::IConstant);
