/*
 * Keeps the list of functions behind the aggregates: setting entries, changing the count, copying,
 * and reading or writing the stored list. Whether entries are destroyed hangs on m_mode alone: 1
 * means the aggregate owns them, any other value that they are borrowed. DestroyEntries frees and
 * ResizeEmpty changes the length, so a shrink calls them in that order. A read fills a separate
 * vector of readers first and merges it into m_functions only once the whole list was read; after
 * a successful read the aggregate owns its entries, whatever its mode was before.
 */
#include "math/Aggregates.h"

#include "math/FunctionReading.h"
#include "math/VectorSerializers.h"
#include "serialization/TypeSerializers.h"

namespace Corvel::Math {

using Serialization::IReadDataStream;
using Serialization::IWriteDataStream;

namespace {

constexpr const char* kFunctionsEntry = "functions";
constexpr const char* kItemName = "item";

// One list item: a typed function or null.
class CItemWriter : public Serialization::ISerialize {
public:
    // Borrowed, and only for the duration of the write; null is written as a null item.
    const Serialization::ITypeSerializable* function = nullptr;

    bool SerializeTo(IWriteDataStream& stream) const override
    {
        return Serialization::CTypeSerializer(function).SerializeTo(stream);
    }
};

// Reads one list item. It has no destructor that frees target, so whoever holds the readers must
// adopt or delete what they created.
template <class T>
class TItemReader : public Serialization::IDeSerialize {
public:
    // Goes in as the function to read into (null for none) and comes out as the result, which may
    // be another object, since the deserializer gets the pointer's address.
    T* target = nullptr;

    bool DeSerializeFrom(const IReadDataStream& stream) override
    {
        return Serialization::TRuntimeDeSerializer<T>(&target).DeSerializeFrom(stream);
    }
};

} // namespace

template <class T>
TNFunctionsAggregate<T>::TNFunctionsAggregate(int count, int mode) : m_mode(mode)
{
    ResizeEmpty(count < 0 ? 0 : count);
}

// The copy gets mode 1 even when the source only borrows, because the clones belong to nobody
// else.
template <class T>
TNFunctionsAggregate<T>::TNFunctionsAggregate(const TNFunctionsAggregate& other) : T(other), m_mode(1)
{
    const int count = other.m_functions.GetSize();
    ResizeEmpty(count);
    for (int i = 0; i < count; ++i)
        m_functions[i] = Detail::CloneOrNull(other.m_functions[i]);
}

template <class T>
TNFunctionsAggregate<T>::~TNFunctionsAggregate()
{
    DestroyEntries(0);
}

// Empties the slots from the given index on but leaves the length alone. With from at or past the
// end it does nothing, which lets callers use it without checking whether they grow or shrink.
template <class T>
void TNFunctionsAggregate<T>::DestroyEntries(int from)
{
    const int count = m_functions.GetSize();
    for (int i = from; i < count; ++i) {
        if (m_mode == 1)
            delete m_functions[i];
        m_functions[i] = nullptr;
    }
}

// Shrinking here just forgets the pointers, so owned entries past count must have gone through
// DestroyEntries before.
template <class T>
void TNFunctionsAggregate<T>::ResizeEmpty(int count)
{
    const int oldCount = m_functions.GetSize();
    m_functions.Resize(count);
    // The vector leaves added slots uninitialised.
    for (int i = oldCount; i < count; ++i)
        m_functions[i] = nullptr;
}

// In mode 1 the aggregate takes the function over, so the same object must not sit in two entries:
// each would delete it. When the index is out of range nothing is taken and the function stays
// with the caller.
template <class T>
void TNFunctionsAggregate<T>::SetFunction(int index, T* function)
{
    if (index < 0 || index >= m_functions.GetSize())
        return;
    T*& entry = m_functions[index];
    // Setting the function an entry already holds must not destroy it.
    if (m_mode == 1 && entry != function)
        delete entry;
    entry = function;
}

template <class T>
T* TNFunctionsAggregate<T>::GetFunction(int index) const
{
    if (index < 0 || index >= m_functions.GetSize())
        return nullptr;
    // Still the aggregate's entry: in mode 1 the pointer dies when the entry is replaced, dropped
    // or read anew.
    return m_functions[index];
}

template <class T>
void TNFunctionsAggregate<T>::SetCount(int count)
{
    if (count < 0)
        count = 0;
    if (count == m_functions.GetSize())
        return;
    DestroyEntries(count);
    ResizeEmpty(count);
}

template <class T>
bool TNFunctionsAggregate<T>::SerializeTo(IWriteDataStream& stream) const
{
    const int count = m_functions.GetSize();
    // The wrappers must live until WriteObject returns, as the writer only points to them.
    Core::TDynamicVector<CItemWriter> items;
    items.Resize(count);
    for (int i = 0; i < count; ++i)
        items[i].function = m_functions[i];
    Serialization::TVectorSerializer<Core::TDynamicVector<CItemWriter>> writer(&items, kItemName);
    return stream.WriteObject(kFunctionsEntry, writer);
}

template <class T>
bool TNFunctionsAggregate<T>::DeSerializeFrom(const IReadDataStream& stream)
{
    // Aggregates may hold aggregates: a stored chain must not exhaust the stack.
    static thread_local int nesting = 0;
    // The count is per thread and goes up for each aggregate being read inside another: with the
    // limit of 32, the outermost sees 0, the 32nd sees 31 and is read, the 33rd sees 32 and is
    // refused.
    if (nesting >= kMaxAggregateNesting)
        return false;
    ++nesting;
    const bool ok = ReadFunctions(stream);
    --nesting;
    return ok;
}

template <class T>
bool TNFunctionsAggregate<T>::ReadFunctions(const IReadDataStream& stream)
{
    const bool incremental = stream.IsIncremental();
    // In-place reads must never change borrowed (possibly shared) functions.
    if (m_mode != 1 && incremental) {
        // The borrowed originals are left to their owner. The aggregate keeps its clones and mode
        // 1 even if the read then fails.
        for (int i = 0; i < m_functions.GetSize(); ++i)
            m_functions[i] = Detail::CloneOrNull(m_functions[i]);
        m_mode = 1;
    }

    const int oldCount = m_functions.GetSize();
    using CReaders = Core::TDynamicVector<TItemReader<T>>;
    CReaders readers;
    readers.Resize(oldCount);
    // Only owned functions are offered for reading in place. A full read into a borrowing
    // aggregate starts from null, so the borrowed objects stay untouched.
    for (int i = 0; i < oldCount; ++i)
        readers[i].target = m_mode == 1 ? m_functions[i] : nullptr;

    Serialization::TDynamicVectorDeSerializer<CReaders> reader(&readers, kItemName);
    const bool ok = stream.ReadObject(kFunctionsEntry, reader);
    // The reader resizes the vector to the stored list, so this may differ from oldCount.
    const int readCount = readers.GetSize();

    if (!ok) {
        for (int i = 0; i < readCount; ++i) {
            T* created = readers[i].target;
            // Deletes only what this read created. With 2 old entries and 3 readers, reader 2 can
            // only hold a new object, while reader 0 may still hold m_functions[0], which the
            // aggregate goes on managing.
            if (created && (i >= oldCount || created != m_functions[i]))
                delete created;
        }
        if (!incremental) {
            DestroyEntries(0);
            ResizeEmpty(0);
        }
        return false;
    }

    // With 4 old entries and 2 read, entries 2 and 3 are destroyed and the list is cut to 2; with
    // 2 old and 3 read, nothing is destroyed here and slot 2 is added as null.
    DestroyEntries(readCount);
    ResizeEmpty(readCount);
    for (int i = 0; i < readCount; ++i) {
        T* result = readers[i].target;
        T*& entry = m_functions[i];
        if (result) {
            // An equal pointer means the entry was read in place and must survive. A borrowed
            // entry is just overwritten.
            if (m_mode == 1 && entry != result)
                delete entry;
            entry = result;
        } else if (!incremental) {
            // A full read stores the whole list: a null item is an empty entry.
            if (m_mode == 1)
                delete entry;
            entry = nullptr;
        }
    }
    // No borrowed entry is left by now: a full read replaced or emptied each one, and an
    // incremental read cloned them at the start.
    m_mode = 1;
    return true;
}

// The member definitions are in this source file, so an aggregate over another type needs its own
// instantiation here to link.
template class TNFunctionsAggregate<IFunction>;

const char* CFunctionsComposition::GetTypeID() const
{
    return Guids::kCFunctionsComposition;
}

} // namespace Corvel::Math

// The aggregates are registered under IFunction, the type of their own entries, so one can be
// stored as an item of another.
CORVEL_REGISTER_CLASS(Corvel::Math::TFunctionsOperation<Corvel::Math::FunctionsLibrary::Sum>, Corvel::Math::IFunction);
CORVEL_REGISTER_CLASS(Corvel::Math::TFunctionsOperation<Corvel::Math::FunctionsLibrary::Difference>,
                      Corvel::Math::IFunction);
CORVEL_REGISTER_CLASS(Corvel::Math::TFunctionsOperation<Corvel::Math::FunctionsLibrary::Product>,
                      Corvel::Math::IFunction);
CORVEL_REGISTER_CLASS(Corvel::Math::TFunctionsOperation<Corvel::Math::FunctionsLibrary::Division>,
                      Corvel::Math::IFunction);
CORVEL_REGISTER_CLASS(Corvel::Math::CFunctionsComposition, Corvel::Math::IFunction);
