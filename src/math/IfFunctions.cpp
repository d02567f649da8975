/*
 * Implements the conditional for constants, functions of x and functions of x and y. A shared
 * template holds the three functions under one ownership flag and does the copying, storing and
 * reading; the concrete classes add evaluation, cloning, the type id and the default that replaces
 * an unreadable entry. A newly built object may borrow its functions, but copying gives the copy
 * its own, and reading leaves the object owning whatever it then holds.
 */
#include "math/IfFunctions.h"

#include "math/BinaryFunctions.h"
#include "math/Constants.h"
#include "math/FunctionReading.h"
#include "math/UnaryFunctions.h"
#include "serialization/TypeSerializers.h"

using Corvel::Math::IBinaryFunction;
using Corvel::Math::IConstant;
using Corvel::Math::IFunction;
using Corvel::Serialization::CTypeSerializer;
using Corvel::Serialization::IReadDataStream;
using Corvel::Serialization::IWriteDataStream;
namespace Detail = Corvel::Math::Detail;

// Stores the pointers as given. With owned 0 the functions must outlive this object.
template <class T>
TIfFunction<T>::TIfFunction(T* func1, T* func2, T* func3, int owned)
    : m_func1(func1), m_func2(func2), m_func3(func3), m_owned(owned)
{
}

// The copy owns its clones whatever the source's flag says, and null members stay null.
template <class T>
TIfFunction<T>::TIfFunction(const TIfFunction& other)
    : T(other),
      m_func1(Detail::CloneOrNull(other.m_func1)),
      m_func2(Detail::CloneOrNull(other.m_func2)),
      m_func3(Detail::CloneOrNull(other.m_func3)),
      m_owned(1)
{
}

template <class T>
TIfFunction<T>::~TIfFunction()
{
    // One flag covers all three pointers, so owned functions must be three distinct objects; a
    // pointer passed twice would be deleted twice.
    if (m_owned == 1) {
        delete m_func1;
        delete m_func2;
        delete m_func3;
    }
}

template <class T>
bool TIfFunction<T>::SerializeTo(IWriteDataStream& stream) const
{
    bool ok = stream.WriteObject("func1", CTypeSerializer(m_func1));
    // The call stands before "&& ok" so that the remaining entries are written even after one has
    // failed.
    ok = stream.WriteObject("func2", CTypeSerializer(m_func2)) && ok;
    ok = stream.WriteObject("func3", CTypeSerializer(m_func3)) && ok;
    return ok;
}

template <class T>
bool TIfFunction<T>::DeSerializeFrom(const IReadDataStream& stream)
{
    const bool incremental = stream.IsIncremental();
    T** members[3] = {&m_func1, &m_func2, &m_func3};
    static constexpr const char* kNames[3] = {"func1", "func2", "func3"};

    // In-place reads must never change borrowed (possibly shared) functions.
    if (m_owned != 1 && incremental) {
        // The three members may be the same shared object; cloning each one separately also keeps
        // a read of func1 from changing func2.
        for (T** member : members)
            *member = Detail::CloneOrNull(*member);
        m_owned = 1;
    }

    // False only for a full read into borrowed functions; those entries start from null, so the
    // reader has to create new objects.
    const bool owned = m_owned == 1;
    T* work[3];
    bool ok = true;
    for (int i = 0; i < 3; ++i) {
        work[i] = owned ? *members[i] : nullptr;
        if (!Detail::ReadTyped(stream, kNames[i], work[i])) {
            ok = false;
            // A full read puts a default in place of an entry it could not read; an incremental
            // read keeps the current function.
            if (!incremental)
                work[i] = CreateDefaultFunction();
        }
    }

    // Members are replaced only after all three reads. An object updated in place comes back as
    // the same pointer and must not be deleted; if func2 was stored with another type, work[1] is
    // a new object and the old one goes.
    for (int i = 0; i < 3; ++i) {
        T*& member = *members[i];
        if (owned) {
            if (work[i] && work[i] != member)
                delete member;
        } else if (!work[i]) {
            // A stored null keeps the current function; it is borrowed, so own a copy instead.
            work[i] = Detail::CloneOrNull(member);
        }
        if (work[i])
            member = work[i];
    }
    m_owned = 1;
    // Missing entries are normal in an incremental stream. A full read with a failed entry returns
    // false, although defaults have filled the gaps.
    return ok || incremental;
}

// The template bodies live in this file and the header declares these instantiations extern, so a
// further T needs its own line here to link.
template class TIfFunction<IConstant>;
template class TIfFunction<IFunction>;
template class TIfFunction<IBinaryFunction>;

// --- constants ---

CConstantsIf::CConstantsIf()
    : TIfFunction(new Corvel::Math::CConstant(0.0), new Corvel::Math::CConstant(0.0),
                  new Corvel::Math::CConstant(0.0), 1)
{
}

CConstantsIf::CConstantsIf(IConstant* func1, IConstant* func2, IConstant* func3, int owned)
    : TIfFunction(func1, func2, func3, owned)
{
}

IConstant* CConstantsIf::CreateDefaultFunction() const
{
    return new Corvel::Math::CConstant(0.0);
}

double CConstantsIf::Evaluate() const
{
    // None of the three may be null here. A condition of 0.5 or -1 picks func2; 0 or not-a-number
    // picks func3.
    return IsTrue(m_func1->Evaluate()) ? m_func2->Evaluate() : m_func3->Evaluate();
}

IConstant* CConstantsIf::Clone() const
{
    // The copy constructor clones the three functions, so the clone is independent even when this
    // object borrows.
    return new CConstantsIf(*this);
}

const char* CConstantsIf::GetTypeID() const
{
    return Corvel::Guids::kCConstantsIf;
}

// --- functions of x ---

CFunctionsIf::CFunctionsIf()
    : TIfFunction(Corvel::Math::GetIdentityFunction(), Corvel::Math::GetIdentityFunction(),
                  Corvel::Math::GetIdentityFunction(), 0)
{
}

CFunctionsIf::CFunctionsIf(IFunction* func1, IFunction* func2, IFunction* func3, int owned)
    : TIfFunction(func1, func2, func3, owned)
{
}

IFunction* CFunctionsIf::CreateDefaultFunction() const
{
    // The reading code takes the result as owned and will delete it, so the shared instance itself
    // must not be returned.
    return Corvel::Math::GetIdentityFunction()->Clone();
}

double CFunctionsIf::Evaluate(double x) const
{
    return IsTrue(m_func1->Evaluate(x)) ? m_func2->Evaluate(x) : m_func3->Evaluate(x);
}

IFunction* CFunctionsIf::Clone() const
{
    return new CFunctionsIf(*this);
}

const char* CFunctionsIf::GetTypeID() const
{
    return Corvel::Guids::kCFunctionsIf;
}

// --- functions of x and y ---

CBinaryFunctionsIf::CBinaryFunctionsIf()
    : TIfFunction(&Corvel::Math::GetAverageFunction(), &Corvel::Math::GetAverageFunction(),
                  &Corvel::Math::GetAverageFunction(), 0)
{
}

CBinaryFunctionsIf::CBinaryFunctionsIf(IBinaryFunction* func1, IBinaryFunction* func2, IBinaryFunction* func3,
                                       int owned)
    : TIfFunction(func1, func2, func3, owned)
{
}

IBinaryFunction* CBinaryFunctionsIf::CreateDefaultFunction() const
{
    // A clone for the same reason as in CFunctionsIf: the caller deletes it.
    return Corvel::Math::GetAverageFunction().Clone();
}

double CBinaryFunctionsIf::Evaluate(double x, double y) const
{
    return IsTrue(m_func1->Evaluate(x, y)) ? m_func2->Evaluate(x, y) : m_func3->Evaluate(x, y);
}

IBinaryFunction* CBinaryFunctionsIf::Clone() const
{
    return new CBinaryFunctionsIf(*this);
}

const char* CBinaryFunctionsIf::GetTypeID() const
{
    return Corvel::Guids::kCBinaryFunctionsIf;
}

CORVEL_REGISTER_CLASS(CConstantsIf, Corvel::Math::IConstant);
CORVEL_REGISTER_CLASS(CFunctionsIf, Corvel::Math::IFunction);
CORVEL_REGISTER_CLASS(CBinaryFunctionsIf, Corvel::Math::IBinaryFunction);
