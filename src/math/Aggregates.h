#pragma once

// Functions of one variable built from any number of others: TFunctionsOperation folds their
// values with one library operation, CFunctionsComposition chains them (entry 0 applied first).
// Entries may be empty (null): they are skipped. Stored form: a list "functions" with the item
// name "item" (itemCount, item0, item1 ...), each item a typed function or null.

#include "core/containers/Containers.h"
#include "core/containers/DynamicVector.h"
#include "math/BinaryFunctions.h"
#include "math/Function.h"

namespace Corvel::Math {

template <class T>
class TNFunctionsAggregate : public T, public virtual Containers::ICount {
public:
    using Vector = Core::TDynamicVector<T*, Core::CStepGrowthStrategy, Core::TEqualOperatorCopier>;

    // count empty entries; mode 1 owns every non-empty entry.
    explicit TNFunctionsAggregate(int count = 0, int mode = 0);
    // Clones every entry; the copy owns them.
    TNFunctionsAggregate(const TNFunctionsAggregate& other);
    TNFunctionsAggregate& operator=(const TNFunctionsAggregate&) = delete;
    ~TNFunctionsAggregate() override;

    // A new copy of the concrete aggregate, owned by the caller.
    virtual TNFunctionsAggregate* CloneAggregate() const = 0;
    T* Clone() const override { return CloneAggregate(); }

    // Ignored when index is not below the count. With mode 1 a different previous entry is destroyed.
    void SetFunction(int index, T* function);
    T* GetFunction(int index) const;
    int GetOwnership() const { return m_mode; }

    int GetCount() const override { return m_functions.GetSize(); }
    // Shrinking destroys the dropped entries (mode 1); growing adds empty entries.
    void SetCount(int count) override;

    // Aggregates stored inside aggregates deeper than this are refused.
    static constexpr int kMaxAggregateNesting = 32;

    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    // False when the stored list could not be read; a full read then leaves the aggregate empty,
    // an incremental one leaves it as it was. A null item of a full read empties its entry.
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;

protected:
    Vector m_functions;
    int m_mode;

private:
    bool ReadFunctions(const Serialization::IReadDataStream& stream);
    void DestroyEntries(int from);
    void ResizeEmpty(int count);
};

extern template class TNFunctionsAggregate<IFunction>;

using CFunctionsAggregate = TNFunctionsAggregate<IFunction>;

// f0(x) Op f1(x) Op ... (left fold); an empty aggregate gives 0, an empty entry 0 starts at 0.
template <BinaryLibraryFunction Op>
class TFunctionsOperation : public CFunctionsAggregate {
public:
    explicit TFunctionsOperation(int count = 0, int mode = 0) : CFunctionsAggregate(count, mode) {}
    TFunctionsOperation(const TFunctionsOperation&) = default;

    CFunctionsAggregate* CloneAggregate() const override { return new TFunctionsOperation(*this); }
    const char* GetTypeID() const override { return Runtime::TGuidOf<TFunctionsOperation>::Get(); }

    double Evaluate(double x) const override
    {
        const int count = m_functions.GetSize();
        double result = 0.0;
        if (count >= 1 && m_functions[0])
            result = m_functions[0]->Evaluate(x);
        for (int i = 1; i < count; ++i) {
            if (const IFunction* f = m_functions[i])
                result = Op(result, f->Evaluate(x));
        }
        return result;
    }
};

// f(n-1)(... f1(f0(x)) ...); without non-empty entries it is the identity.
class CFunctionsComposition : public CFunctionsAggregate {
public:
    explicit CFunctionsComposition(int count = 0, int mode = 0) : CFunctionsAggregate(count, mode) {}
    CFunctionsComposition(const CFunctionsComposition&) = default;

    CFunctionsAggregate* CloneAggregate() const override { return new CFunctionsComposition(*this); }
    const char* GetTypeID() const override;

    double Evaluate(double x) const override
    {
        const int count = m_functions.GetSize();
        for (int i = 0; i < count; ++i) {
            if (const IFunction* f = m_functions[i])
                x = f->Evaluate(x);
        }
        return x;
    }
};

using CFunctionsSum = TFunctionsOperation<FunctionsLibrary::Sum>;
using CFunctionsDifference = TFunctionsOperation<FunctionsLibrary::Difference>;
using CFunctionsProduct = TFunctionsOperation<FunctionsLibrary::Product>;
using CFunctionsDivision = TFunctionsOperation<FunctionsLibrary::Division>;

} // namespace Corvel::Math

CORVEL_DECLARE_GUID(Corvel::Guids::kFunctionsOperationSum, Corvel::Math::TFunctionsOperation<Corvel::Math::FunctionsLibrary::Sum>);
CORVEL_DECLARE_GUID(Corvel::Guids::kFunctionsOperationDifference,
                    Corvel::Math::TFunctionsOperation<Corvel::Math::FunctionsLibrary::Difference>);
CORVEL_DECLARE_GUID(Corvel::Guids::kFunctionsOperationProduct,
                    Corvel::Math::TFunctionsOperation<Corvel::Math::FunctionsLibrary::Product>);
CORVEL_DECLARE_GUID(Corvel::Guids::kFunctionsOperationDivision,
                    Corvel::Math::TFunctionsOperation<Corvel::Math::FunctionsLibrary::Division>);
CORVEL_DECLARE_GUID(Corvel::Guids::kCFunctionsComposition, Corvel::Math::CFunctionsComposition);
