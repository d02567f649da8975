/*
 * Tallies failed script destructors in a fixed table, so that repeats raise a number instead of
 * adding records. Count and CountStoppedAtOnce look a record up through Find, and only Count adds
 * one. TellCounts turns the table into log lines without changing it, and Clear empties it for
 * reuse. Calls on one object must not overlap.
 */
#include "scripting/engine/ScriptDestructorFaults.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace Corvel::AngelScriptEngine {

namespace {

// Copies text into a fixed buffer, cut to its room.
template <std::size_t N>
void CopyCut(char (&target)[N], std::string_view text)
{
    const std::size_t length = std::min(text.size(), N - 1);
    std::memcpy(target, text.data(), length);
    target[length] = '\0';
}

// "<head>: <count> times<tail>", cut to the room of line.
template <std::size_t N>
void FormatCount(char (&line)[N], const char* head, std::uint64_t count, const char* tail)
{
    // Stays at most N - 1, so the room left never wraps below zero and the terminator fits.
    std::size_t at = 0;
    auto append = [&line, &at](std::string_view text) {
        const std::size_t length = std::min(text.size(), N - 1 - at);
        std::memcpy(line + at, text.data(), length);
        at += length;
    };
    append(head);
    append(": ");
    // The largest 64-bit count has 20 digits, so the conversion cannot run out of room.
    char number[24];
    const char* end = std::to_chars(number, number + sizeof number, count).ptr;
    append(std::string_view(number, static_cast<std::size_t>(end - number)));
    append(" times");
    append(tail);
    line[at] = '\0';
}

} // namespace

CDestructorFaults::SKind* CDestructorFaults::Find(const void* destructor, const char* exception) noexcept
{
    // As the kind keeps it: cut to its room.
    const std::string_view text = std::string_view(exception ? exception : "").substr(0, sizeof(SKind::exception) - 1);
    for (std::size_t i = 0; i < m_used; ++i) {
        SKind& kind = m_kinds[i];
        // A time-out and an exception with empty text compare equal as text; the flag keeps them
        // apart.
        if (kind.destructor == destructor && kind.timedOut == !exception && text == kind.exception)
            return &kind;
    }
    return nullptr;
}

bool CDestructorFaults::Count(const void* destructor, const char* exception, std::string_view head, bool told) noexcept
{
    if (SKind* kind = Find(destructor, exception)) {
        ++kind->count;
        return false;
    }
    // With the table full, a new kind only raises the shared count.
    if (m_used == m_kinds.size()) {
        ++m_others;
        return false;
    }
    // The slot may hold data from before a Clear, so every field is written.
    SKind& kind = m_kinds[m_used++];
    kind.destructor = destructor;
    kind.timedOut = !exception;
    kind.told = told;
    kind.count = 1;
    CopyCut(kind.exception, exception ? exception : "");
    CopyCut(kind.head, head);
    // Counts kinds, not runs.
    if (kind.timedOut)
        ++m_stoppedAtOnce;
    return true;
}

bool CDestructorFaults::CountStoppedAtOnce(const void* destructor) noexcept
{
    SKind* kind = Find(destructor, nullptr);
    if (!kind)
        return false;
    // Shares the count with the time-out itself, so the logged number covers both.
    ++kind->count;
    return true;
}

void CDestructorFaults::TellCounts(Core::IMessageLog& log) const noexcept
{
    char line[640];
    for (std::size_t i = 0; i < m_used; ++i) {
        const SKind& kind = m_kinds[i];
        if (kind.count == 1) {
            if (!kind.told)
                log.LogMessage(0, kind.head, 0);
            continue;
        }
        // A told kind seen 5000 times ends in ": 5000 times in all".
        FormatCount(line, kind.head, kind.count, kind.told ? " in all" : "");
        log.LogMessage(0, line, 0);
    }
    if (m_others > 0) {
        FormatCount(line, "Error: script destructors failed in more ways than the log tells apart", m_others, "");
        log.LogMessage(0, line, 0);
    }
}

void CDestructorFaults::Clear() noexcept
{
    // Old records stay in place but are out of reach once m_used is zero.
    m_used = 0;
    m_stoppedAtOnce = 0;
    m_others = 0;
}

} // namespace Corvel::AngelScriptEngine
