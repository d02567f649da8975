#pragma once

// Lists on a stream: an integer entry named by a prefix followed by "Count", then one entry per
// element named by the prefix followed by its index in decimal ("p0", "p1", ... "p10").
// Elements that are objects are object entries; C strings are string entries, ints int entries.

#include "core/text/CharString.h"
#include "core/events/Command.h"
#include "core/text/StringFunctions.h"
#include "serialization/DataStreams.h"

#include <list>
#include <type_traits>

namespace Corvel::Serialization {

// Counts read from a stream drive allocations: a list longer than this is refused.
inline constexpr int kMaxSerializedListCount = 1 << 20;

// How one element is written, read in place and dropped.
template <class T, class Enable = void>
struct TListItemTraits {
    static bool Write(IWriteDataStream& stream, const char* name, const T& item) { return stream.WriteObject(name, item); }
    static bool Read(const IReadDataStream& stream, const char* name, T& item) { return stream.ReadObject(name, item); }
    static void Discard(T&) {}
};

// C strings: a list of char* owns its texts (array new), replaced only when the entry exists.
template <>
struct TListItemTraits<char*> {
    static bool Write(IWriteDataStream& stream, const char* name, const char* item) { return stream.WriteString(name, item); }
    static bool Read(const IReadDataStream& stream, const char* name, char*& item)
    {
        char* text = nullptr;
        if (!stream.ReadString(name, text))
            return false;
        delete[] item;
        item = text;
        return true;
    }
    static void Discard(char*& item)
    {
        delete[] item;
        item = nullptr;
    }
};

// Borrowed texts are only written.
template <>
struct TListItemTraits<const char*> {
    static bool Write(IWriteDataStream& stream, const char* name, const char* item) { return stream.WriteString(name, item); }
};

template <>
struct TListItemTraits<int> {
    static bool Write(IWriteDataStream& stream, const char* name, const int& item) { return stream.WriteInt(name, item); }
    static bool Read(const IReadDataStream& stream, const char* name, int& item) { return stream.ReadInt(name, item); }
    static void Discard(int&) {}
};

namespace Detail {
inline void MakeItemName(const char* prefix, int index, Core::CCharString& name)
{
    Core::CCharString number;
    Core::IntToString(index, number);
    name.Assign(prefix);
    name.Append(number);
}
} // namespace Detail

template <class List>
class TStdContainerSerializer : public virtual ISerialize {
public:
    using Item = typename List::value_type;

    TStdContainerSerializer(const List* list, const char* prefix) : m_list(list), m_prefix(prefix) {}

    bool SerializeTo(IWriteDataStream& stream) const override
    {
        const int count = m_list ? static_cast<int>(m_list->size()) : 0;
        Core::CCharString name(m_prefix);
        name.Append("Count");
        bool ok = stream.WriteInt(name.GetString(), count);
        if (!m_list)
            return ok;
        int index = 0;
        for (const Item& item : *m_list) {
            Detail::MakeItemName(m_prefix, index++, name);
            ok = TListItemTraits<Item>::Write(stream, name.GetString(), item) && ok;
        }
        return ok;
    }

private:
    const List* m_list;
    const char* m_prefix;
};

template <class T, class List = std::list<T>>
class TStdContainerDeSerializer : public virtual IDeSerialize {
public:
    using Traits = TListItemTraits<T>;

    TStdContainerDeSerializer(List* list, const char* prefix, Core::TIArgCommand<T&>* initCommand = nullptr)
        : m_list(list), m_prefix(prefix), m_initCommand(initCommand)
    {
    }

    // Set as soon as DeSerializeFrom runs: tells an absent entry from one that failed.
    bool WasVisited() const { return m_visited; }

    bool DeSerializeFrom(const IReadDataStream& stream) override
    {
        m_visited = true;
        if (!m_list)
            return false;
        const bool incremental = stream.IsIncremental();
        const int size = static_cast<int>(m_list->size());

        Core::CCharString name(m_prefix);
        name.Append("Count");
        int count = size;
        if (!stream.ReadInt(name.GetString(), count)) {
            if (!incremental)
                return false;
            count = size;
        }
        if (count < 0 || count > kMaxSerializedListCount)
            return false; // corrupt: the list stays as it was

        bool ok = true;
        int index = 0;
        auto it = m_list->begin();
        for (; it != m_list->end() && index < count; ++it, ++index) {
            Detail::MakeItemName(m_prefix, index, name);
            if (!Traits::Read(stream, name.GetString(), *it))
                ok = false;
        }
        for (; index < count; ++index) {
            // A complete stream appends nothing after a failure: stop reading.
            if (!ok && !incremental)
                break;
            T item{};
            if (m_initCommand)
                m_initCommand->Execute(item);
            Detail::MakeItemName(m_prefix, index, name);
            const bool read = Traits::Read(stream, name.GetString(), item);
            if (!read)
                ok = false;
            if (incremental ? read : ok) {
                m_list->push_back(std::move(item));
                continue;
            }
            Traits::Discard(item);
            // An incremental stream appends only what it holds: a count alone must not make a
            // short stream grow the list by up to the largest count.
            if (incremental)
                break;
        }
        while (it != m_list->end()) {
            Traits::Discard(*it);
            it = m_list->erase(it);
        }
        return ok || incremental;
    }

private:
    bool m_visited = false;
    List* m_list;
    const char* m_prefix;
    Core::TIArgCommand<T&>* m_initCommand;
};

} // namespace Corvel::Serialization
