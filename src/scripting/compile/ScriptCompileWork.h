#pragma once

// The unit the compile's prediction counts in (ScriptCompileCost.h), and the place a part of the
// prediction is charged to.

#include <algorithm>
#include <cstdint>
#include <string>

namespace Corvel::AngelScriptEngine {

// Processor time in picoseconds of this machine (a release build).
using CompileWork = std::int64_t;
inline constexpr CompileWork kCompileWorkPerMillisecond = 1'000'000'000;
// What one compile may take: past it the text is refused.
inline constexpr CompileWork kMaxCompileWork = 3'000 * kCompileWorkPerMillisecond;
inline constexpr CompileWork kNanosecond = 1'000;
inline constexpr CompileWork kMicrosecond = 1'000'000;
// Work is kept below this, so that sums never overflow.
inline constexpr CompileWork kWorkCeiling = CompileWork{1} << 60;

struct SCompilePlace {
    std::string section;
    int line = 0;
    int column = 0;
};

// work times count, held below the ceiling.
inline CompileWork Times(CompileWork work, std::int64_t count)
{
    if (count <= 0)
        return 0;
    if (work > 0 && count > kWorkCeiling / work)
        return kWorkCeiling;
    return work * count;
}

inline CompileWork Plus(CompileWork a, CompileWork b)
{
    return std::min(std::min(a, kWorkCeiling) + std::min(b, kWorkCeiling), kWorkCeiling);
}

} // namespace Corvel::AngelScriptEngine
