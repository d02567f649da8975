/*
 * Evaluates trees of function objects: a call to Evaluate runs the inner functions first and
 * passes their results to the outer one, while a proxy hands its arguments straight to its target.
 * The combinations share a template that keeps three raw pointers under one ownership mode and
 * decides when they are cloned or deleted; the compositions and proxies leave this to holders.
 * Shared identity and Average objects serve as defaults, borrowed with mode 0 or cloned before
 * being owned. A full read puts defaults in place of entries it cannot read, while an incremental
 * one accepts that entries are left out.
 */
#include "math/Combinations.h"

#include "math/BinaryFunctions.h"
#include "math/Constants.h"
#include "math/FunctionReading.h"
#include "math/UnaryFunctions.h"
#include "serialization/TypeSerializers.h"

namespace Corvel::Math {

using Serialization::CTypeSerializer;
using Serialization::IReadDataStream;
using Serialization::IWriteDataStream;

namespace {

// Pass this pointer on with mode 0 or clone it first: under mode 1 a destructor would delete an
// object that others still use.
IBinaryFunction* SharedAverage()
{
    return &GetAverageFunction();
}

} // namespace

// --- TNFunctionsCombination ---

template <class T>
TNFunctionsCombination<T>::TNFunctionsCombination(T* func1, T* func2, IBinaryFunction* combineFunction, int mode)
    : m_func1(func1), m_func2(func2), m_combineFunction(combineFunction), m_mode(mode)
{
}

// The mode becomes 1 instead of being copied, because the three pointers now refer to fresh clones
// that nobody else will delete; taking over a 0 from the source would leak them.
template <class T>
TNFunctionsCombination<T>::TNFunctionsCombination(const TNFunctionsCombination& other)
    : T(other),
      m_func1(Detail::CloneOrNull(other.m_func1)),
      m_func2(Detail::CloneOrNull(other.m_func2)),
      m_combineFunction(Detail::CloneOrNull(other.m_combineFunction)),
      m_mode(1)
{
}

template <class T>
TNFunctionsCombination<T>::~TNFunctionsCombination()
{
    // Under any other mode the functions belong to someone else, who must keep them alive for as
    // long as this object uses them.
    if (m_mode == 1) {
        delete m_func1;
        delete m_func2;
        delete m_combineFunction;
    }
}

// Turns borrowed functions into owned clones. The old pointers are overwritten without a delete,
// so this may run only while the mode is not 1; on an owning object it would leak all three.
template <class T>
void TNFunctionsCombination<T>::TakePrivateCopies()
{
    m_func1 = Detail::CloneOrNull(m_func1);
    m_func2 = Detail::CloneOrNull(m_func2);
    m_combineFunction = Detail::CloneOrNull(m_combineFunction);
    m_mode = 1;
}

template <class T>
bool TNFunctionsCombination<T>::SerializeTo(IWriteDataStream& stream) const
{
    // In the lines below the write stands before "&& ok", so one failed entry does not keep the
    // later ones from being written.
    bool ok = stream.WriteObject("func1", CTypeSerializer(m_func1));
    ok = stream.WriteObject("func2", CTypeSerializer(m_func2)) && ok;
    ok = stream.WriteObject("combineFunction", CTypeSerializer(m_combineFunction)) && ok;
    return ok;
}

// Reads into work pointers first and installs them at the end, after which the object owns all
// three functions. For example, a full read into a borrowing CFunctionsCombination whose "func2"
// fails installs the two functions that were read and a clone of the identity, sets the mode to 1
// and returns false: the object is usable, but the caller learns that the data was incomplete.
template <class T>
bool TNFunctionsCombination<T>::DeSerializeFrom(const IReadDataStream& stream)
{
    const bool incremental = stream.IsIncremental();
    // In-place reads must never change borrowed (possibly shared) functions.
    if (m_mode != 1 && incremental)
        TakePrivateCopies();

    // Taken after the possible cloning, so it is true for every incremental read, which then
    // offers the object's own functions for updating. Only a full read into a borrowing object
    // starts from null pointers, which keeps shared functions out of the reader's reach.
    const bool owned = m_mode == 1;
    T* work1 = owned ? m_func1 : nullptr;
    T* work2 = owned ? m_func2 : nullptr;
    IBinaryFunction* work3 = owned ? m_combineFunction : nullptr;

    bool ok = Detail::ReadTyped(stream, "func1", work1);
    if (!ok && !incremental)
        work1 = CreateDefaultFunction();
    const bool ok2 = Detail::ReadTyped(stream, "func2", work2);
    if (!ok2 && !incremental)
        work2 = CreateDefaultFunction();
    const bool ok3 = Detail::ReadTyped(stream, "combineFunction", work3);
    if (!ok3 && !incremental)
        work3 = SharedAverage()->Clone();
    ok = ok && ok2 && ok3;

    // An old function is deleted only when a different one takes its place. An equal pointer means
    // it was kept or updated in place, and a null means there is no replacement, so deleting in
    // either case would leave the member dangling.
    if (owned) {
        if (work1 && work1 != m_func1)
            delete m_func1;
        if (work2 && work2 != m_func2)
            delete m_func2;
        if (work3 && work3 != m_combineFunction)
            delete m_combineFunction;
    } else {
        // A stored null keeps the current function; it is borrowed, so take a copy before owning.
        if (!work1)
            work1 = Detail::CloneOrNull(m_func1);
        if (!work2)
            work2 = Detail::CloneOrNull(m_func2);
        if (!work3)
            work3 = Detail::CloneOrNull(m_combineFunction);
    }
    // A work pointer that is still null has nothing to install, so the member stays as it is.
    if (work1)
        m_func1 = work1;
    if (work2)
        m_func2 = work2;
    if (work3)
        m_combineFunction = work3;
    // Whichever branch ran, the members now hold owned objects, so the destructor must delete
    // them.
    m_mode = 1;
    // An entry left out of an incremental stream is not an error, so such a read reports success.
    return ok || incremental;
}

// The member bodies are visible only in this file, so each operand type needs its instantiation
// here, matching the extern declarations in the header.
template class TNFunctionsCombination<IConstant>;
template class TNFunctionsCombination<IFunction>;
template class TNFunctionsCombination<IBinaryFunction>;

// --- combinations ---

CConstantsCombination::CConstantsCombination()
    : TNFunctionsCombination(new CConstant(0.0), new CConstant(0.0), SharedAverage()->Clone(), 1)
{
}

// With mode 1 the three pointers must be separate heap objects, since the destructor deletes each
// of them.
CConstantsCombination::CConstantsCombination(IConstant* func1, IConstant* func2, IBinaryFunction* combineFunction,
                                             int mode)
    : TNFunctionsCombination(func1, func2, combineFunction, mode)
{
}

// Also serves as the replacement for an unreadable operand during a full read.
IConstant* CConstantsCombination::CreateDefaultFunction() const
{
    return new CConstant(0.0);
}

// All three functions must be set, as they are called without a null check. With operands 2 and 3
// and a combining function that multiplies, the result is 6.
double CConstantsCombination::Evaluate() const
{
    const double a = m_func1->Evaluate();
    const double b = m_func2->Evaluate();
    return m_combineFunction->Evaluate(a, b);
}

IConstant* CConstantsCombination::Clone() const
{
    return new CConstantsCombination(*this);
}

const char* CConstantsCombination::GetTypeID() const
{
    return Guids::kCConstantsCombination;
}

// Mode 0 is essential here: the same identity object stands in both operands and is shared with
// other users, so it must not be deleted.
CFunctionsCombination::CFunctionsCombination()
    : TNFunctionsCombination(GetIdentityFunction(), GetIdentityFunction(), SharedAverage(), 0)
{
}

CFunctionsCombination::CFunctionsCombination(IFunction* func1, IFunction* func2, IBinaryFunction* combineFunction,
                                             int mode)
    : TNFunctionsCombination(func1, func2, combineFunction, mode)
{
}

// A clone, because DeSerializeFrom puts the result under mode 1 and the shared identity must not
// be deleted.
IFunction* CFunctionsCombination::CreateDefaultFunction() const
{
    return GetIdentityFunction()->Clone();
}

// Both operands see the same x. With the identity, a constant 3 and a combining function that
// multiplies, x = 2 gives 2 * 3 = 6.
double CFunctionsCombination::Evaluate(double x) const
{
    const double a = m_func1->Evaluate(x);
    const double b = m_func2->Evaluate(x);
    return m_combineFunction->Evaluate(a, b);
}

IFunction* CFunctionsCombination::Clone() const
{
    return new CFunctionsCombination(*this);
}

const char* CFunctionsCombination::GetTypeID() const
{
    return Guids::kCFunctionsCombination;
}

// One shared object fills all three places, so owning it would mean deleting it three times.
CBinaryFunctionsCombination::CBinaryFunctionsCombination()
    : TNFunctionsCombination(SharedAverage(), SharedAverage(), SharedAverage(), 0)
{
}

CBinaryFunctionsCombination::CBinaryFunctionsCombination(IBinaryFunction* func1, IBinaryFunction* func2,
                                                         IBinaryFunction* combineFunction, int mode)
    : TNFunctionsCombination(func1, func2, combineFunction, mode)
{
}

// Cloned for the same reason as the identity in CFunctionsCombination: the caller will own and
// delete it.
IBinaryFunction* CBinaryFunctionsCombination::CreateDefaultFunction() const
{
    return SharedAverage()->Clone();
}

// The operand order matters when the combining function is not symmetric: a subtraction yields
// func1 minus func2.
double CBinaryFunctionsCombination::Evaluate(double x, double y) const
{
    const double a = m_func1->Evaluate(x, y);
    const double b = m_func2->Evaluate(x, y);
    return m_combineFunction->Evaluate(a, b);
}

IBinaryFunction* CBinaryFunctionsCombination::Clone() const
{
    return new CBinaryFunctionsCombination(*this);
}

const char* CBinaryFunctionsCombination::GetTypeID() const
{
    return Guids::kCBinaryFunctionsCombination;
}

// --- compositions ---

CConstantComposition::CConstantComposition()
    : m_function(GetIdentityFunction()->Clone(), 1), m_constFunction(new CConstant(0.0), 1)
{
}

// One mode applies to both holders, so with mode 1 both arguments pass to this object.
CConstantComposition::CConstantComposition(IFunction* function, IConstant* constFunction, int mode)
    : m_function(function, mode), m_constFunction(constFunction, mode)
{
}

// The constant is evaluated first and becomes the argument of the function: a constant 3 under a
// squaring function gives 9. Both holders must be filled.
double CConstantComposition::Evaluate() const
{
    return m_function->Evaluate(m_constFunction->Evaluate());
}

IConstant* CConstantComposition::Clone() const
{
    return new CConstantComposition(*this);
}

const char* CConstantComposition::GetTypeID() const
{
    return Guids::kCConstantComposition;
}

bool CConstantComposition::SerializeTo(IWriteDataStream& stream) const
{
    bool ok = stream.WriteObject("function", CTypeSerializer(m_function.Get()));
    ok = stream.WriteObject("constFunction", CTypeSerializer(m_constFunction.Get())) && ok;
    return ok;
}

bool CConstantComposition::DeSerializeFrom(const IReadDataStream& stream)
{
    // The fallback is the shared identity itself, hence the borrowing mode 0 beside it.
    bool ok = Detail::ReadHolder(stream, "function", m_function, [] { return GetIdentityFunction(); }, 0);
    // This fallback is newly allocated, so it comes with mode 1; with 0 nobody would delete it.
    // The read stands before "&& ok" so that it takes place even if "function" failed.
    ok = Detail::ReadHolder(stream, "constFunction", m_constFunction,
                            []() -> IConstant* { return new CConstant(0.0); }, 1) &&
         ok;
    return ok || stream.IsIncremental();
}

CBinaryFunctionComposition::CBinaryFunctionComposition()
    : m_function(GetIdentityFunction(), 0), m_binaryFunction(SharedAverage(), 0)
{
}

CBinaryFunctionComposition::CBinaryFunctionComposition(IFunction* function, IBinaryFunction* binaryFunction, int mode)
    : m_function(function, mode), m_binaryFunction(binaryFunction, mode)
{
}

// Two arguments shrink to one value in the inner function, which the unary function then maps;
// neither holder may be empty.
double CBinaryFunctionComposition::Evaluate(double x, double y) const
{
    return m_function->Evaluate(m_binaryFunction->Evaluate(x, y));
}

IBinaryFunction* CBinaryFunctionComposition::Clone() const
{
    return new CBinaryFunctionComposition(*this);
}

const char* CBinaryFunctionComposition::GetTypeID() const
{
    return Guids::kCBinaryFunctionComposition;
}

bool CBinaryFunctionComposition::SerializeTo(IWriteDataStream& stream) const
{
    bool ok = stream.WriteObject("function", CTypeSerializer(m_function.Get()));
    ok = stream.WriteObject("binaryFunction", CTypeSerializer(m_binaryFunction.Get())) && ok;
    return ok;
}

bool CBinaryFunctionComposition::DeSerializeFrom(const IReadDataStream& stream)
{
    bool ok = Detail::ReadHolder(stream, "function", m_function, [] { return GetIdentityFunction(); }, 0);
    ok = Detail::ReadHolder(stream, "binaryFunction", m_binaryFunction, [] { return SharedAverage(); }, 0) && ok;
    return ok || stream.IsIncremental();
}

// --- proxies ---

CFunctionProxy::CFunctionProxy(IFunction* target, int mode)
    : m_value(target ? target : GetIdentityFunction(), target ? mode : 0)
{
}

// The holder can be changed from outside, so the target is checked on each call; without one, x is
// returned, as the identity would do.
double CFunctionProxy::Evaluate(double x) const
{
    const IFunction* target = m_value.Get();
    return target ? target->Evaluate(x) : x;
}

IFunction* CFunctionProxy::Clone() const
{
    return new CFunctionProxy(*this);
}

const char* CFunctionProxy::GetTypeID() const
{
    return Guids::kCFunctionProxy;
}

bool CFunctionProxy::SerializeTo(IWriteDataStream& stream) const
{
    return stream.WriteObject("value", CTypeSerializer(m_value.Get()));
}

bool CFunctionProxy::DeSerializeFrom(const IReadDataStream& stream)
{
    const bool ok = Detail::ReadHolder(stream, "value", m_value, [] { return GetIdentityFunction(); }, 0);
    return ok || stream.IsIncremental();
}

// The given mode counts only for a given target. The substitute is shared, so it is borrowed even
// if the caller passed 1.
CBinaryFunctionProxy::CBinaryFunctionProxy(IBinaryFunction* target, int mode)
    : m_value(target ? target : SharedAverage(), target ? mode : 0)
{
}

// An emptied holder falls back to computing the average directly, without going through the shared
// object.
double CBinaryFunctionProxy::Evaluate(double x, double y) const
{
    const IBinaryFunction* target = m_value.Get();
    return target ? target->Evaluate(x, y) : FunctionsLibrary::Average(x, y);
}

IBinaryFunction* CBinaryFunctionProxy::Clone() const
{
    return new CBinaryFunctionProxy(*this);
}

const char* CBinaryFunctionProxy::GetTypeID() const
{
    return Guids::kCBinaryFunctionProxy;
}

bool CBinaryFunctionProxy::SerializeTo(IWriteDataStream& stream) const
{
    return stream.WriteObject("value", CTypeSerializer(m_value.Get()));
}

bool CBinaryFunctionProxy::DeSerializeFrom(const IReadDataStream& stream)
{
    const bool ok = Detail::ReadHolder(stream, "value", m_value, [] { return SharedAverage(); }, 0);
    return ok || stream.IsIncremental();
}

} // namespace Corvel::Math

// Each class is paired with the interface it derives from; a new combination, composition or proxy
// needs its own line here and a GUID declaration in the header.
CORVEL_REGISTER_CLASS(Corvel::Math::CConstantsCombination, Corvel::Math::IConstant);
CORVEL_REGISTER_CLASS(Corvel::Math::CFunctionsCombination, Corvel::Math::IFunction);
CORVEL_REGISTER_CLASS(Corvel::Math::CBinaryFunctionsCombination, Corvel::Math::IBinaryFunction);
CORVEL_REGISTER_CLASS(Corvel::Math::CConstantComposition, Corvel::Math::IConstant);
CORVEL_REGISTER_CLASS(Corvel::Math::CBinaryFunctionComposition, Corvel::Math::IBinaryFunction);
CORVEL_REGISTER_CLASS(Corvel::Math::CFunctionProxy, Corvel::Math::IFunction);
CORVEL_REGISTER_CLASS(Corvel::Math::CBinaryFunctionProxy, Corvel::Math::IBinaryFunction);
