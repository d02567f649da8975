#pragma once

// The conditional of formulas: func2 where the condition func1 is non-zero, func3 where it is zero
// or not a number. Only the chosen branch is evaluated. Stored entries: "func1", "func2", "func3".

#include "math/Function.h"

template <class T>
class TIfFunction : public T {
public:
    // owned 1: the if-function destroys the three functions with itself.
    TIfFunction(T* func1, T* func2, T* func3, int owned);
    // Clones the three functions; the copy owns them.
    TIfFunction(const TIfFunction& other);
    TIfFunction& operator=(const TIfFunction&) = delete;
    ~TIfFunction() override;

    // A new default function, owned by the caller.
    virtual T* CreateDefaultFunction() const = 0;

    bool SerializeTo(Corvel::Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(const Corvel::Serialization::IReadDataStream& stream) override;

    T* GetCondition() const { return m_func1; }
    T* GetThen() const { return m_func2; }
    T* GetElse() const { return m_func3; }
    int GetOwnership() const { return m_owned; }

protected:
    // A non-zero, non-NaN condition selects func2.
    static bool IsTrue(double condition) { return condition != 0.0 && condition == condition; }

    T* m_func1;
    T* m_func2;
    T* m_func3;
    int m_owned;
};

extern template class TIfFunction<Corvel::Math::IConstant>;
extern template class TIfFunction<Corvel::Math::IFunction>;
extern template class TIfFunction<Corvel::Math::IBinaryFunction>;

// From the registry: three new constants 0, owned.
class CConstantsIf : public TIfFunction<Corvel::Math::IConstant> {
public:
    CConstantsIf();
    CConstantsIf(Corvel::Math::IConstant* func1, Corvel::Math::IConstant* func2, Corvel::Math::IConstant* func3,
                 int owned);
    CConstantsIf(const CConstantsIf&) = default;

    Corvel::Math::IConstant* CreateDefaultFunction() const override;
    double Evaluate() const override;
    Corvel::Math::IConstant* Clone() const override;
    const char* GetTypeID() const override;
};

// From the registry: the shared identity three times, borrowed.
class CFunctionsIf : public TIfFunction<Corvel::Math::IFunction> {
public:
    CFunctionsIf();
    CFunctionsIf(Corvel::Math::IFunction* func1, Corvel::Math::IFunction* func2, Corvel::Math::IFunction* func3,
                 int owned);
    CFunctionsIf(const CFunctionsIf&) = default;

    Corvel::Math::IFunction* CreateDefaultFunction() const override;
    double Evaluate(double x) const override;
    Corvel::Math::IFunction* Clone() const override;
    const char* GetTypeID() const override;
};

// From the registry: the shared Average three times, borrowed.
class CBinaryFunctionsIf : public TIfFunction<Corvel::Math::IBinaryFunction> {
public:
    CBinaryFunctionsIf();
    CBinaryFunctionsIf(Corvel::Math::IBinaryFunction* func1, Corvel::Math::IBinaryFunction* func2,
                       Corvel::Math::IBinaryFunction* func3, int owned);
    CBinaryFunctionsIf(const CBinaryFunctionsIf&) = default;

    Corvel::Math::IBinaryFunction* CreateDefaultFunction() const override;
    double Evaluate(double x, double y) const override;
    Corvel::Math::IBinaryFunction* Clone() const override;
    const char* GetTypeID() const override;
};

CORVEL_DECLARE_GUID(Corvel::Guids::kCConstantsIf, CConstantsIf);
CORVEL_DECLARE_GUID(Corvel::Guids::kCFunctionsIf, CFunctionsIf);
CORVEL_DECLARE_GUID(Corvel::Guids::kCBinaryFunctionsIf, CBinaryFunctionsIf);
