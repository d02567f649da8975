/*
 * Supplies constants for places that expect a function of no, one or two arguments. One template
 * holds the number and passes it to the two stream helpers, so the three classes share a stored
 * form and add only Evaluate, Clone and their type ID.
 */
#pragma once

// The simplest function objects: one stored value, returned whatever the arguments.
// Stored form: one double entry "value".

#include "math/Function.h"

namespace Corvel::Math {

namespace Detail {
bool WriteConstantValue(Serialization::IWriteDataStream& stream, double value);
bool ReadConstantValue(const Serialization::IReadDataStream& stream, double& value);

// The stored value and its stored form, shared by the constants of every arity.
template <class TInterface>
class TConstantValue : public TInterface {
public:
    // Takes effect at the next Evaluate, since no result is cached.
    void SetValue(double value) { m_value = value; }
    double GetValue() const { return m_value; }

    bool SerializeTo(Serialization::IWriteDataStream& stream) const override
    {
        return WriteConstantValue(stream, m_value);
    }
    // Passes the member itself by reference, so a failed full read leaves 0 in it.
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override
    {
        return ReadConstantValue(stream, m_value);
    }

protected:
    // Protected, so the template serves only as a base of the concrete constants.
    explicit TConstantValue(double value) : m_value(value) {}
    TConstantValue(const TConstantValue&) = default;

    double m_value;
};
} // namespace Detail

// The argument is ignored altogether, so even a NaN input yields the stored value.
class CConstantFunction : public Detail::TConstantValue<IFunction> {
public:
    explicit CConstantFunction(double value = 0.0) : TConstantValue(value) {}
    CConstantFunction(const CConstantFunction&) = default;

    double Evaluate(double) const override { return m_value; }
    // The copy constructor carries the value over; the caller owns the new object.
    IFunction* Clone() const override { return new CConstantFunction(*this); }
    const char* GetTypeID() const override { return Guids::kCConstantFunction; }
};

class CConstantBinaryFunction : public Detail::TConstantValue<IBinaryFunction> {
public:
    explicit CConstantBinaryFunction(double value = 0.0) : TConstantValue(value) {}
    CConstantBinaryFunction(const CConstantBinaryFunction&) = default;

    double Evaluate(double, double) const override { return m_value; }
    IBinaryFunction* Clone() const override { return new CConstantBinaryFunction(*this); }
    const char* GetTypeID() const override { return Guids::kCConstantBinaryFunction; }
};

// Takes no argument, which makes it the default operand of CConstantsCombination and the default
// inner function of CConstantComposition.
class CConstant : public Detail::TConstantValue<IConstant> {
public:
    explicit CConstant(double value = 0.0) : TConstantValue(value) {}
    CConstant(const CConstant&) = default;

    double Evaluate() const override { return m_value; }
    IConstant* Clone() const override { return new CConstant(*this); }
    const char* GetTypeID() const override { return Guids::kCConstant; }
};

} // namespace Corvel::Math

CORVEL_DECLARE_GUID(Corvel::Guids::kCConstantFunction, Corvel::Math::CConstantFunction);
CORVEL_DECLARE_GUID(Corvel::Guids::kCConstantBinaryFunction, Corvel::Math::CConstantBinaryFunction);
CORVEL_DECLARE_GUID(Corvel::Guids::kCConstant, Corvel::Math::CConstant);
