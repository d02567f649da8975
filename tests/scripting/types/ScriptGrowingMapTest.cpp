// The dictionary's map past a thousand entries never moves them all in one insertion, makes the
// table it says first when it goes aside, and while its entries move from the table aside it finds,
// iterates, extracts and counts every one, with each where it was in memory.

#include "scripting/types/ScriptGrowingMap.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using Corvel::AngelScriptEngine::TGrowingMap;

namespace {

// The bytes of every allocation the maps make, in order, while a test points this at a list.
std::vector<std::size_t>* g_allocations = nullptr;

template <class T>
struct SRecordingAllocator {
    using value_type = T;

    SRecordingAllocator() = default;
    template <class U>
    SRecordingAllocator(const SRecordingAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t count)
    {
        if (g_allocations)
            g_allocations->push_back(count * sizeof(T));
        return std::allocator<T>().allocate(count);
    }
    void deallocate(T* memory, std::size_t count) noexcept { std::allocator<T>().deallocate(memory, count); }
    template <class U>
    bool operator==(const SRecordingAllocator<U>&) const noexcept
    {
        return true;
    }
};

using CMap = TGrowingMap<std::unordered_map<std::string, int, std::hash<std::string>, std::equal_to<std::string>,
                                            SRecordingAllocator<std::pair<const std::string, int>>>>;

std::string Key(int i)
{
    return "key" + std::to_string(i);
}

// Every key of [0, count) but those removed, each once, by iteration and by lookup.
void ExpectHolds(const CMap& map, int count, const std::unordered_set<int>& removed)
{
    std::vector<int> seen(static_cast<std::size_t>(count), 0);
    std::size_t iterated = 0;
    for (const auto& [key, value] : map) {
        ASSERT_EQ(key, Key(value));
        ++seen[static_cast<std::size_t>(value)];
        ++iterated;
    }
    EXPECT_EQ(iterated, map.size());
    EXPECT_EQ(map.size(), static_cast<std::size_t>(count) - removed.size());
    for (int i = 0; i < count; ++i) {
        const bool gone = removed.count(i) != 0;
        ASSERT_EQ(seen[static_cast<std::size_t>(i)], gone ? 0 : 1) << i;
        ASSERT_EQ(map.find(Key(i)) == map.end(), gone) << i;
    }
}

} // namespace

TEST(ScriptGrowingMap, GrowsPastAThousandWithoutMovingEveryEntryAtOnce)
{
    CMap map;
    std::size_t relinkedPastAThousand = 0;
    std::size_t wentAside = 0;
    const int* first = nullptr;
    std::vector<std::size_t> allocations;
    for (int i = 0; i < 200000; ++i) {
        const auto growth = map.Growth();
        relinkedPastAThousand += growth == CMap::EGrowth::kRelinksAll && map.size() >= 1024 ? 1 : 0;
        wentAside += growth == CMap::EGrowth::kGoesAside ? 1 : 0;
        // The table a caller touches ahead is the growth's first request, of the size it said
        // (two pointers an entry, give or take the prime).
        const std::size_t table = map.GrowthTableBytes();
        ASSERT_EQ(table != 0, growth == CMap::EGrowth::kGoesAside) << i;
        const std::string key = Key(i);
        allocations.clear();
        g_allocations = &allocations;
        const auto [at, made] = map.try_emplace(key);
        g_allocations = nullptr;
        if (table != 0) {
            ASSERT_FALSE(allocations.empty()) << i;
            EXPECT_EQ(allocations.front(), table) << i;
            EXPECT_GE(table, 2 * map.size() * sizeof(void*) - 2 * sizeof(void*)) << i;
            EXPECT_LE(table, 2 * map.size() * sizeof(void*) * 5 / 4) << i;
        }
        ASSERT_TRUE(made);
        at->second = i;
        if (i == 0)
            first = &at->second;
    }
    EXPECT_EQ(relinkedPastAThousand, 0u);
    // 1024 to 200,000 entries, doubling: about eight times.
    EXPECT_GE(wentAside, 7u);
    EXPECT_LE(wentAside, 9u);
    EXPECT_EQ(&map.find(Key(0))->second, first);
    ExpectHolds(map, 200000, {});
}

// Each operation checked while entries are still aside: just past a growth.
TEST(ScriptGrowingMap, FindsIteratesAndExtractsWhileEntriesMove)
{
    CMap map;
    int count = 0;
    const auto add = [&] {
        map.try_emplace(Key(count)).first->second = count;
        ++count;
    };
    // Up to the first growth past a thousand, and a few insertions after it.
    while (map.Growth() != CMap::EGrowth::kGoesAside)
        add();
    for (int more = 0; more < 10; ++more)
        add();
    std::unordered_set<int> removed;
    // An old key known again is not made anew.
    const auto [again, made] = map.try_emplace(Key(1));
    EXPECT_FALSE(made);
    EXPECT_EQ(again->second, 1);
    ExpectHolds(map, count, removed);
    // Out of the table aside and of the new one; the first entry as a release takes them.
    for (const int i : {1, 3, count - 1, count - 5}) {
        const auto node = map.extract(map.find(Key(i)));
        EXPECT_EQ(node.mapped(), i);
        removed.insert(i);
    }
    removed.insert(map.extract(map.begin()).mapped());
    ExpectHolds(map, count, removed);
    // Insertions move the rest over; then everything goes, the first entry each time.
    for (int i = 0; i < 2000; ++i)
        add();
    ExpectHolds(map, count, removed);
    std::size_t extracted = 0;
    while (!map.empty()) {
        map.extract(map.begin());
        ++extracted;
    }
    EXPECT_EQ(extracted, static_cast<std::size_t>(count) - removed.size());
    EXPECT_EQ(map.begin(), map.end());
}
