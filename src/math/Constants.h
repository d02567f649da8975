#pragma once

// The simplest function objects: one stored value, returned whatever the arguments.
// Stored form: one double entry "value".

#include "math/Function.h"

namespace Corvel::Math {

namespace Detail {
bool WriteConstantValue(Serialization::IWriteDataStream& stream, double value);
bool ReadConstantValue(const Serialization::IReadDataStream& stream, double& value);
} // namespace Detail

class CConstantFunction : public IFunction {
public:
    explicit CConstantFunction(double value = 0.0) : m_value(value) {}
    CConstantFunction(const CConstantFunction&) = default;

    void SetValue(double value) { m_value = value; }
    double GetValue() const { return m_value; }

    double Evaluate(double) const override { return m_value; }
    IFunction* Clone() const override { return new CConstantFunction(*this); }
    const char* GetTypeID() const override { return Guids::kCConstantFunction; }
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override
    {
        return Detail::WriteConstantValue(stream, m_value);
    }
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override
    {
        return Detail::ReadConstantValue(stream, m_value);
    }

private:
    double m_value;
};

class CConstantBinaryFunction : public IBinaryFunction {
public:
    explicit CConstantBinaryFunction(double value = 0.0) : m_value(value) {}
    CConstantBinaryFunction(const CConstantBinaryFunction&) = default;

    void SetValue(double value) { m_value = value; }
    double GetValue() const { return m_value; }

    double Evaluate(double, double) const override { return m_value; }
    IBinaryFunction* Clone() const override { return new CConstantBinaryFunction(*this); }
    const char* GetTypeID() const override { return Guids::kCConstantBinaryFunction; }
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override
    {
        return Detail::WriteConstantValue(stream, m_value);
    }
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override
    {
        return Detail::ReadConstantValue(stream, m_value);
    }

private:
    double m_value;
};

class CConstant : public IConstant {
public:
    explicit CConstant(double value = 0.0) : m_value(value) {}
    CConstant(const CConstant&) = default;

    void SetValue(double value) { m_value = value; }
    double GetValue() const { return m_value; }

    double Evaluate() const override { return m_value; }
    IConstant* Clone() const override { return new CConstant(*this); }
    const char* GetTypeID() const override { return Guids::kCConstant; }
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override
    {
        return Detail::WriteConstantValue(stream, m_value);
    }
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override
    {
        return Detail::ReadConstantValue(stream, m_value);
    }

private:
    double m_value;
};

} // namespace Corvel::Math

CORVEL_DECLARE_GUID(Corvel::Guids::kCConstantFunction, Corvel::Math::CConstantFunction);
CORVEL_DECLARE_GUID(Corvel::Guids::kCConstantBinaryFunction, Corvel::Math::CConstantBinaryFunction);
CORVEL_DECLARE_GUID(Corvel::Guids::kCConstant, Corvel::Math::CConstant);
