#pragma once

// The faults of the script destructors an engine runs on its own, in a garbage collection or while
// a script is released, counted by kind: a script that drops thousands of objects whose destructor
// fails the same way gets one line for them with their count, not a line each. A kind is the
// destructor and what went wrong (its time ran out, or the text of the exception it raised). A
// destructor whose time ran out once is stopped at once from then on, so that its objects cost the
// collector nothing more than their memory. Fixed room, no allocation and no lock: collections run
// on the audio thread, which owns the script while they do.

#include "core/diagnostics/MessageLog.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Corvel::AngelScriptEngine {

class CDestructorFaults {
public:
    // Kinds told apart; faults of further kinds are counted together.
    static constexpr std::size_t kKinds = 16;

    // One more fault of destructor (an identity: the destructor's function) that raised exception
    // (null: its time ran out); head is the line that tells the kind, which the caller logs at once
    // when told. True for the first of its kind.
    bool Count(const void* destructor, const char* exception, std::string_view head, bool told) noexcept;
    // One more run of destructor stopped at once; false when its time never ran out (it runs).
    bool CountStoppedAtOnce(const void* destructor) noexcept;
    // Whether any destructor is stopped at once (a cheap test before the search).
    bool AnyStoppedAtOnce() const noexcept { return m_stoppedAtOnce != 0; }

    // Logs each kind that was not told yet, with its count when it came more than once, and the
    // count of each told kind that came again.
    void TellCounts(Core::IMessageLog& log) const noexcept;
    // Forgets every kind (a new script).
    void Clear() noexcept;

private:
    struct SKind {
        const void* destructor = nullptr;
        bool timedOut = false;
        // Told as it was first seen; counted since.
        bool told = false;
        std::uint64_t count = 0;
        char exception[128] = {};
        char head[512] = {};
    };

    SKind* Find(const void* destructor, const char* exception) noexcept;

    std::array<SKind, kKinds> m_kinds;
    std::size_t m_used = 0;
    std::size_t m_stoppedAtOnce = 0;
    std::uint64_t m_others = 0;
};

} // namespace Corvel::AngelScriptEngine
