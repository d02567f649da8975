#pragma once

// A hash map whose growth never links all its entries anew in one go. An unordered map past its
// load makes a table twice as large and moves every entry into it at once (hashing every key
// again): at a million keys that is a quarter of a second in one native call. Here a large map
// that is full goes aside whole, a new one twice its size takes the new keys, and each insertion
// moves a few of the old entries over, so that the old one is empty long before the new one is
// full. Entries move as node handles: they stay where they are in memory, and pointers to them
// stay valid. Lookups look in both while entries move. The table aside is made only while
// entries move, so that a small map (most of a script's) costs a pointer more than its own.
//
// Only what the script's dictionary needs of an unordered map. An insertion may throw
// std::bad_alloc as the map's own does, leaving the map as it was.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>

namespace Corvel::AngelScriptEngine {

template <class TMap>
class TGrowingMap {
public:
    using value_type = typename TMap::value_type;
    using node_type = typename TMap::node_type;

    // The entries of the old map, then those of the new.
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = typename TMap::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = value_type*;
        using reference = value_type&;

        iterator() = default;
        reference operator*() const { return *m_it; }
        pointer operator->() const { return &*m_it; }
        iterator& operator++()
        {
            ++m_it;
            if (!m_inNew && m_it == m_oldEnd) {
                m_inNew = true;
                m_it = m_new->begin();
            }
            return *this;
        }
        bool operator==(const iterator& other) const { return m_inNew == other.m_inNew && m_it == other.m_it; }
        bool operator!=(const iterator& other) const { return !(*this == other); }

    private:
        friend class TGrowingMap;

        TMap* m_new = nullptr;
        typename TMap::iterator m_oldEnd{};
        bool m_inNew = true;
        typename TMap::iterator m_it{};
    };
    using const_iterator = iterator;

    TGrowingMap() = default;
    TGrowingMap(TGrowingMap&& other) noexcept
        : m_new(std::move(other.m_new)), m_old(std::exchange(other.m_old, nullptr))
    {
    }
    TGrowingMap& operator=(TGrowingMap&& other) noexcept
    {
        if (this != &other) {
            DropOld();
            m_new = std::move(other.m_new);
            m_old = std::exchange(other.m_old, nullptr);
        }
        return *this;
    }
    TGrowingMap(const TGrowingMap&) = delete;
    TGrowingMap& operator=(const TGrowingMap&) = delete;
    ~TGrowingMap() { DropOld(); }

    iterator begin() const { return m_old ? Make(false, m_old->begin()) : Make(true, New().begin()); }
    iterator end() const { return Make(true, New().end()); }

    template <class TKey>
    iterator find(const TKey& key) const
    {
        if (const auto found = New().find(key); found != New().end())
            return Make(true, found);
        if (m_old) {
            if (const auto found = m_old->find(key); found != m_old->end())
                return Make(false, found);
        }
        return end();
    }

    std::size_t size() const { return m_new.size() + (m_old ? m_old->size() : 0); }
    bool empty() const { return size() == 0; }
    void clear()
    {
        m_new.clear();
        DropOld();
    }
    // On an empty map: room for count entries.
    void reserve(std::size_t count) { m_new.reserve(count); }
    void swap(TGrowingMap& other) noexcept
    {
        m_new.swap(other.m_new);
        std::swap(m_old, other.m_old);
    }

    node_type extract(iterator at)
    {
        if (at.m_inNew)
            return m_new.extract(at.m_it);
        node_type node = m_old->extract(at.m_it);
        if (m_old->empty())
            DropOld();
        return node;
    }

    // The entry of key, made with a default value when it is new (second: true).
    template <class TKey>
    std::pair<iterator, bool> try_emplace(TKey&& key)
    {
        if (m_old) {
            if (const auto found = m_old->find(key); found != m_old->end())
                return {Make(false, found), false};
        }
        Grow();
        MoveSome();
        auto [at, made] = m_new.try_emplace(std::forward<TKey>(key));
        return {Make(true, at), made};
    }

    // What an insertion of a new key does now besides: move every entry into a larger table (a
    // map too small to go aside), or make an empty table of twice the entries.
    enum class EGrowth { kNone, kRelinksAll, kGoesAside };
    EGrowth Growth() const { return !Full() ? EGrowth::kNone : Aside() ? EGrowth::kGoesAside : EGrowth::kRelinksAll; }

    // The bytes of the table the next insertion of a new key makes when the map goes aside, asked
    // of the map's allocator as the insertion's first allocation (0: none, or not known). Zeroing
    // a table of fresh pages costs their first touch at once (a tenth of a second at a million
    // and a half keys): a caller may touch a block of this size first, a piece at a time, from an
    // allocator that hands the same block to the same request next.
    std::size_t GrowthTableBytes() const { return Growth() == EGrowth::kGoesAside ? TableBytes(2 * m_new.size()) : 0; }

private:
    // Below this, a map grows as its own does: that moves no more than a chunk of native work.
    static constexpr std::size_t kAsideFrom = 1024;
    // The old entries moved for each insertion: the old map (of n entries) is empty after n / 4
    // insertions, while the new one (room for 2 n) takes n more before it is full.
    static constexpr int kMovedPerInsertion = 4;

    using COldAllocator = typename std::allocator_traits<typename TMap::allocator_type>::template rebind_alloc<TMap>;

    TMap& New() const { return const_cast<TMap&>(m_new); }

    iterator Make(bool inNew, typename TMap::iterator it) const
    {
        iterator made;
        made.m_new = &New();
        made.m_oldEnd = m_old ? m_old->end() : typename TMap::iterator{};
        made.m_inNew = inNew;
        made.m_it = it;
        if (!inNew && it == made.m_oldEnd) {
            made.m_inNew = true;
            made.m_it = New().begin();
        }
        return made;
    }

    bool Full() const
    {
        const float room = static_cast<float>(m_new.bucket_count()) * m_new.max_load_factor();
        return static_cast<float>(m_new.size() + 1) > room;
    }
    bool Aside() const { return m_new.size() >= kAsideFrom && !m_old; }

    // What reserve(count) on an empty map asks its allocator for: a pointer per bucket, the
    // bucket count the library's prime policy picks (one bucket lives inside the map). Other
    // libraries: not known.
    std::size_t TableBytes(std::size_t count) const
    {
#if defined(__GLIBCXX__)
        const std::__detail::_Prime_rehash_policy policy(m_new.max_load_factor());
        const std::size_t buckets =
            policy._M_next_bkt(std::max(policy._M_bkt_for_elements(1), policy._M_bkt_for_elements(count)));
        return buckets > 1 ? buckets * sizeof(void*) : 0;
#else
        (void)count;
        return 0;
#endif
    }

    // The full map goes aside and a new one with room for twice its entries takes its place (both
    // made first: without memory, nothing changed). Its empty table (two pointers an entry,
    // zeroed) is the one part of the growth done at once, and the growth's first allocation
    // (GrowthTableBytes). With entries still aside (never, at the rate they move), the map grows
    // as its own does.
    void Grow()
    {
        if (!Full() || !Aside())
            return;
        TMap grown;
        grown.reserve(2 * m_new.size());
        COldAllocator allocator;
        TMap* old = allocator.allocate(1);
        try {
            m_old = new (old) TMap(std::move(m_new));
        } catch (...) {
            allocator.deallocate(old, 1);
            throw;
        }
        m_new.swap(grown);
    }

    // Into the new map while it has room without growing, so that no node is ever lost.
    void MoveSome()
    {
        for (int n = 0; n < kMovedPerInsertion && m_old && !Full(); ++n) {
            m_new.insert(m_old->extract(m_old->begin()));
            if (m_old->empty())
                DropOld();
        }
    }

    void DropOld()
    {
        if (!m_old)
            return;
        m_old->~TMap();
        COldAllocator().deallocate(m_old, 1);
        m_old = nullptr;
    }

    TMap m_new;
    TMap* m_old = nullptr;
};
} // namespace Corvel::AngelScriptEngine
