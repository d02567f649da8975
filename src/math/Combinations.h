#pragma once

// Function objects built from other function objects:
// - combinations join two operands with a binary function: combine(func1(...), func2(...));
// - compositions feed an inner function into a unary one: function(inner(...));
// - proxies stand in for a function supplied later (GetValueHolder().Set(target, mode)).
//
// Ownership modes are those of Core::TOwnership: 1 owns (destroys with the holder), anything else
// borrows. A copy (Clone) owns clones of every sub-function, whatever the source's mode.

#include "core/objects/Ownership.h"
#include "math/Function.h"

namespace Corvel::Math {

// func1 and func2 of kind T combined by combineFunction; one ownership mode for all three.
// Stored entries: "func1", "func2", "combineFunction".
template <class T>
class TNFunctionsCombination : public T {
public:
    TNFunctionsCombination(T* func1, T* func2, IBinaryFunction* combineFunction, int mode);
    TNFunctionsCombination(const TNFunctionsCombination& other);
    TNFunctionsCombination& operator=(const TNFunctionsCombination&) = delete;
    ~TNFunctionsCombination() override;

    // A new default operand, owned by the caller.
    virtual T* CreateDefaultFunction() const = 0;

    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;

    T* GetFunc1() const { return m_func1; }
    T* GetFunc2() const { return m_func2; }
    IBinaryFunction* GetCombineFunction() const { return m_combineFunction; }
    int GetOwnership() const { return m_mode; }

protected:
    T* m_func1;
    T* m_func2;
    IBinaryFunction* m_combineFunction;
    int m_mode;

private:
    void TakePrivateCopies();
};

// combineFunction(func1(), func2()). From the registry: two constants 0, a clone of Average.
class CConstantsCombination : public TNFunctionsCombination<IConstant> {
public:
    CConstantsCombination();
    CConstantsCombination(IConstant* func1, IConstant* func2, IBinaryFunction* combineFunction, int mode);
    CConstantsCombination(const CConstantsCombination&) = default;

    IConstant* CreateDefaultFunction() const override;
    double Evaluate() const override;
    IConstant* Clone() const override;
    const char* GetTypeID() const override;
};

// combineFunction(func1(x), func2(x)). From the registry: the shared identity twice and the shared
// Average, borrowed.
class CFunctionsCombination : public TNFunctionsCombination<IFunction> {
public:
    CFunctionsCombination();
    CFunctionsCombination(IFunction* func1, IFunction* func2, IBinaryFunction* combineFunction, int mode);
    CFunctionsCombination(const CFunctionsCombination&) = default;

    IFunction* CreateDefaultFunction() const override;
    double Evaluate(double x) const override;
    IFunction* Clone() const override;
    const char* GetTypeID() const override;
};

// combineFunction(func1(x, y), func2(x, y)). From the registry: the shared Average for all three,
// borrowed.
class CBinaryFunctionsCombination : public TNFunctionsCombination<IBinaryFunction> {
public:
    CBinaryFunctionsCombination();
    CBinaryFunctionsCombination(IBinaryFunction* func1, IBinaryFunction* func2, IBinaryFunction* combineFunction,
                                int mode);
    CBinaryFunctionsCombination(const CBinaryFunctionsCombination&) = default;

    IBinaryFunction* CreateDefaultFunction() const override;
    double Evaluate(double x, double y) const override;
    IBinaryFunction* Clone() const override;
    const char* GetTypeID() const override;
};

// function(constFunction()). Stored entries: "function", "constFunction".
class CConstantComposition : public IConstant {
public:
    CConstantComposition();
    CConstantComposition(IFunction* function, IConstant* constFunction, int mode);
    CConstantComposition(const CConstantComposition&) = default;

    double Evaluate() const override;
    IConstant* Clone() const override;
    const char* GetTypeID() const override;
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;

    Core::TOwnershipWithClone<IFunction>& GetFunctionHolder() { return m_function; }
    Core::TOwnershipWithClone<IConstant>& GetConstFunctionHolder() { return m_constFunction; }

private:
    Core::TOwnershipWithClone<IFunction> m_function;
    Core::TOwnershipWithClone<IConstant> m_constFunction;
};

// function(binaryFunction(x, y)). Stored entries: "function", "binaryFunction".
class CBinaryFunctionComposition : public IBinaryFunction {
public:
    CBinaryFunctionComposition();
    CBinaryFunctionComposition(IFunction* function, IBinaryFunction* binaryFunction, int mode);
    CBinaryFunctionComposition(const CBinaryFunctionComposition&) = default;

    double Evaluate(double x, double y) const override;
    IBinaryFunction* Clone() const override;
    const char* GetTypeID() const override;
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;

    Core::TOwnershipWithClone<IFunction>& GetFunctionHolder() { return m_function; }
    Core::TOwnershipWithClone<IBinaryFunction>& GetBinaryFunctionHolder() { return m_binaryFunction; }

private:
    Core::TOwnershipWithClone<IFunction> m_function;
    Core::TOwnershipWithClone<IBinaryFunction> m_binaryFunction;
};

// Forwards to its target; a null target stands for the shared identity. The target is replaced
// with GetValueHolder().Set(target, mode). Stored entry: "value".
class CFunctionProxy : public IFunction {
public:
    explicit CFunctionProxy(IFunction* target = nullptr, int mode = 0);
    CFunctionProxy(const CFunctionProxy&) = default;

    double Evaluate(double x) const override;
    IFunction* Clone() const override;
    const char* GetTypeID() const override;
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;

    Core::TOwnershipWithClone<IFunction>& GetValueHolder() { return m_value; }
    const Core::TOwnershipWithClone<IFunction>& GetValueHolder() const { return m_value; }

private:
    Core::TOwnershipWithClone<IFunction> m_value;
};

// Forwards to its target; a null target stands for the shared Average. Stored entry: "value".
class CBinaryFunctionProxy : public IBinaryFunction {
public:
    explicit CBinaryFunctionProxy(IBinaryFunction* target = nullptr, int mode = 0);
    CBinaryFunctionProxy(const CBinaryFunctionProxy&) = default;

    double Evaluate(double x, double y) const override;
    IBinaryFunction* Clone() const override;
    const char* GetTypeID() const override;
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;

    Core::TOwnershipWithClone<IBinaryFunction>& GetValueHolder() { return m_value; }
    const Core::TOwnershipWithClone<IBinaryFunction>& GetValueHolder() const { return m_value; }

private:
    Core::TOwnershipWithClone<IBinaryFunction> m_value;
};

extern template class TNFunctionsCombination<IConstant>;
extern template class TNFunctionsCombination<IFunction>;
extern template class TNFunctionsCombination<IBinaryFunction>;

} // namespace Corvel::Math

CORVEL_DECLARE_GUID(Corvel::Guids::kCConstantsCombination, Corvel::Math::CConstantsCombination);
CORVEL_DECLARE_GUID(Corvel::Guids::kCFunctionsCombination, Corvel::Math::CFunctionsCombination);
CORVEL_DECLARE_GUID(Corvel::Guids::kCBinaryFunctionsCombination, Corvel::Math::CBinaryFunctionsCombination);
CORVEL_DECLARE_GUID(Corvel::Guids::kCConstantComposition, Corvel::Math::CConstantComposition);
CORVEL_DECLARE_GUID(Corvel::Guids::kCBinaryFunctionComposition, Corvel::Math::CBinaryFunctionComposition);
CORVEL_DECLARE_GUID(Corvel::Guids::kCFunctionProxy, Corvel::Math::CFunctionProxy);
CORVEL_DECLARE_GUID(Corvel::Guids::kCBinaryFunctionProxy, Corvel::Math::CBinaryFunctionProxy);
