#pragma once

// The name index of XML elements: their children's and attributes' names, kept by reading and
// writing alike.

#include "core/text/Hash.h"

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace Corvel::Serialization {

// Names to values in one array (open addressing, linear probing, at most half full): no allocation
// per name, and a look-up mostly touches one place in memory, so that the cost per entry stays the
// same however many entries an element holds. Beside the array, one byte per place tells whether
// it is empty, erased or full, with seven bits of the name's hash: a name that is not there (each
// new entry written) is told from the bytes alone, which stay in the cache when the places of tens
// of thousands of names do not.
template <class Value>
class TNameTable {
public:
    explicit TNameTable(std::size_t expected = 0) { Rebuild(expected); }

    const Value* Find(std::string_view name) const
    {
        const std::size_t hash = Hash(name);
        const unsigned char tag = Tag(hash);
        for (std::size_t i = hash & Mask();; i = (i + 1) & Mask()) {
            const unsigned char control = m_control[i];
            if (control == kEmpty)
                return nullptr;
            if (control == tag && m_slots[i].hash == hash && m_slots[i].name == name)
                return &m_slots[i].value;
        }
    }
    Value* Find(std::string_view name) { return const_cast<Value*>(std::as_const(*this).Find(name)); }

    // The value under name; value is put there first when the name is new (then true).
    std::pair<Value*, bool> Insert(std::string_view name, const Value& value)
    {
        if ((m_used + 1) * 2 > m_slots.size())
            Rebuild(m_count + 1);
        return Insert(name, Hash(name), value);
    }

    void Erase(std::string_view name)
    {
        const std::size_t hash = Hash(name);
        const unsigned char tag = Tag(hash);
        for (std::size_t i = hash & Mask();; i = (i + 1) & Mask()) {
            const unsigned char control = m_control[i];
            if (control == kEmpty)
                return;
            if (control == tag && m_slots[i].hash == hash && m_slots[i].name == name) {
                m_control[i] = kErased;
                --m_count;
                return;
            }
        }
    }

private:
    static constexpr unsigned char kEmpty = 0;
    static constexpr unsigned char kErased = 1;
    struct CSlot {
        std::string_view name;
        std::size_t hash = 0; // compared first: a name is read from the document only when it matches
        Value value{};
    };

    // Keyed: the names come from stored files, which could otherwise pick names of one hash.
    static std::size_t Hash(std::string_view name) { return Core::CKeyedStringHash{}(name); }
    // A full place's byte: the hash's top seven bits (the place itself comes from its low bits).
    static unsigned char Tag(std::size_t hash) { return static_cast<unsigned char>(0x80 | (hash >> (sizeof(hash) * 8 - 7))); }
    std::size_t Mask() const { return m_slots.size() - 1; }

    // With the name's hash known, the name is read only to tell it from another of its hash.
    std::pair<Value*, bool> Insert(std::string_view name, std::size_t hash, const Value& value)
    {
        const unsigned char tag = Tag(hash);
        std::size_t erased = m_slots.size(); // none
        std::size_t i = hash & Mask();
        for (;; i = (i + 1) & Mask()) {
            const unsigned char control = m_control[i];
            if (control == kEmpty)
                break;
            if (control == kErased) {
                erased = erased < m_slots.size() ? erased : i;
                continue;
            }
            if (control == tag && m_slots[i].hash == hash && m_slots[i].name == name)
                return {&m_slots[i].value, false};
        }
        const bool reuse = erased < m_slots.size();
        const std::size_t target = reuse ? erased : i;
        m_used += reuse ? 0 : 1;
        ++m_count;
        m_control[target] = tag;
        m_slots[target] = CSlot{name, hash, value};
        return {&m_slots[target].value, true};
    }

    // Room for twice count at least; erased places are dropped. A half-full table doubles: grown
    // fourfold, the memory of a large element (and its cache misses) jumped fourfold at one entry.
    // The kept hashes place the names again without reading them from the document, where each
    // read of a large element's names would miss the cache.
    void Rebuild(std::size_t count)
    {
        std::size_t size = 16;
        while (size < count * 2)
            size *= 2;
        std::vector<CSlot> oldSlots(size);
        std::vector<unsigned char> oldControl(size, kEmpty);
        oldSlots.swap(m_slots);
        oldControl.swap(m_control);
        m_used = 0;
        m_count = 0;
        for (std::size_t i = 0; i < oldSlots.size(); ++i)
            if (oldControl[i] != kEmpty && oldControl[i] != kErased)
                Insert(oldSlots[i].name, oldSlots[i].hash, oldSlots[i].value);
    }

    std::vector<CSlot> m_slots;
    std::vector<unsigned char> m_control; // one per place: kEmpty, kErased, or a full place's tag
    std::size_t m_used = 0;               // full and erased places
    std::size_t m_count = 0;
};

} // namespace Corvel::Serialization
