#pragma once

// Where a script dictionary's map grows: its growths depend only on how many keys it took one by
// one (a copy's map is sized for the copy), so that a map of numbers tells them.

#include "scripting/types/ScriptGrowingMap.h"

#include <cstddef>
#include <unordered_map>

namespace TestSupport {

// The keys a map filled one by one holds, at least keys, when its next new key makes the table it
// goes aside for.
inline int KeysBeforeGrowthPast(std::size_t keys)
{
    using CMap = Corvel::AngelScriptEngine::TGrowingMap<std::unordered_map<int, int>>;
    CMap map;
    int count = 0;
    while (map.size() < keys || map.Growth() != CMap::EGrowth::kGoesAside)
        map.try_emplace(count++);
    return count;
}

} // namespace TestSupport
