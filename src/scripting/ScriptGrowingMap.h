#pragma once

// A hash map whose growth never links all its entries anew in one go. An unordered map past its
// load makes a table twice as large and moves every entry into it at once (hashing every key
// again): at a million keys that is a quarter of a second in one native call. Here a large map
// that is full goes aside whole, a new one twice its size takes the new keys, and each insertion
// moves a few of the old entries over, so that the old one is empty long before the new one is
// full. Entries move as node handles: they stay where they are in memory, and pointers to them
// stay valid. Lookups look in both while entries move.
//
// Only what the script's dictionary needs of an unordered map. An insertion may throw
// std::bad_alloc as the map's own does, leaving the map as it was.

#include <cstddef>
#include <iterator>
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

    iterator begin() const { return Make(false, Old().begin()); }
    iterator end() const { return Make(true, New().end()); }

    template <class TKey>
    iterator find(const TKey& key) const
    {
        if (const auto found = New().find(key); found != New().end())
            return Make(true, found);
        if (const auto found = Old().find(key); found != Old().end())
            return Make(false, found);
        return end();
    }

    std::size_t size() const { return m_new.size() + m_old.size(); }
    bool empty() const { return m_new.empty() && m_old.empty(); }
    void clear()
    {
        m_new.clear();
        TMap().swap(m_old);
    }
    // On an empty map: room for count entries.
    void reserve(std::size_t count) { m_new.reserve(count); }

    node_type extract(iterator at)
    {
        node_type node = (at.m_inNew ? m_new : m_old).extract(at.m_it);
        if (!at.m_inNew && m_old.empty())
            TMap().swap(m_old);
        return node;
    }

    // The entry of key, made with a default value when it is new (second: true).
    template <class TKey>
    std::pair<iterator, bool> try_emplace(TKey&& key)
    {
        if (const auto found = m_old.find(key); found != m_old.end())
            return {Make(false, found), false};
        Grow();
        MoveSome();
        auto [at, made] = m_new.try_emplace(std::forward<TKey>(key));
        return {Make(true, at), made};
    }

    // What an insertion of a new key does now besides: move every entry into a larger table (a
    // map too small to go aside), or make an empty table of twice the entries.
    enum class EGrowth { kNone, kRelinksAll, kGoesAside };
    EGrowth Growth() const { return !Full() ? EGrowth::kNone : Aside() ? EGrowth::kGoesAside : EGrowth::kRelinksAll; }

private:
    // Below this, a map grows as its own does: that moves no more than a chunk of native work.
    static constexpr std::size_t kAsideFrom = 1024;
    // The old entries moved for each insertion: the old map (of n entries) is empty after n / 4
    // insertions, while the new one (room for 2 n) takes n more before it is full.
    static constexpr int kMovedPerInsertion = 4;

    TMap& New() const { return const_cast<TMap&>(m_new); }
    TMap& Old() const { return const_cast<TMap&>(m_old); }

    iterator Make(bool inNew, typename TMap::iterator it) const
    {
        iterator made;
        made.m_new = &New();
        made.m_oldEnd = Old().end();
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
        return static_cast<float>(m_new.size() + 1) > static_cast<float>(m_new.bucket_count()) * m_new.max_load_factor();
    }
    bool Aside() const { return m_new.size() >= kAsideFrom && m_old.empty(); }

    // The full map goes aside and a new one with room for twice its entries takes its place (made
    // first: without memory, nothing changed). Its empty table (two pointers an entry, zeroed) is
    // the one part of the growth done at once. With entries still aside (never, at the rate they
    // move), the map grows as its own does.
    void Grow()
    {
        if (!Full() || !Aside())
            return;
        TMap grown;
        grown.reserve(2 * m_new.size());
        m_old.swap(m_new);
        m_new.swap(grown);
    }

    // Into the new map while it has room without growing, so that no node is ever lost.
    void MoveSome()
    {
        for (int n = 0; n < kMovedPerInsertion && !m_old.empty() && !Full(); ++n)
            m_new.insert(m_old.extract(m_old.begin()));
        if (m_old.empty() && m_old.bucket_count() > 1)
            TMap().swap(m_old);
    }

    TMap m_new;
    TMap m_old;
};

} // namespace Corvel::AngelScriptEngine
