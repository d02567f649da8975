#include "scripting/ScriptNativeWork.h"

#include "scripting/ASEngine.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string.h>

using namespace AngelScript;

namespace Corvel::AngelScriptEngine {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The bytes of a set, one bit each: a test per byte whatever the set's length.
class CByteSet {
public:
    explicit CByteSet(std::string_view set)
    {
        for (const char c : set)
            m_bits[Byte(c) >> 6] |= std::uint64_t{1} << (Byte(c) & 63);
    }
    bool Has(char c) const { return (m_bits[Byte(c) >> 6] >> (Byte(c) & 63)) & 1; }

private:
    static unsigned Byte(char c) { return static_cast<unsigned char>(c); }

    std::array<std::uint64_t, 4> m_bits{};
};

} // namespace

bool CNativeWork::Check()
{
    if (!m_stopped)
        m_stopped = CASEngine::PastTimeLimit(m_context);
    return m_stopped;
}

bool NativeWorkWithinLimit(std::size_t bytes)
{
    return bytes < kNativeWorkChunkBytes || !CASEngine::PastTimeLimit(asGetActiveContext());
}

bool ScriptExceptionRaised()
{
    asIScriptContext* context = asGetActiveContext();
    return context && context->GetState() == asEXECUTION_EXCEPTION;
}

void RaiseScriptException(const char* text)
{
    if (asIScriptContext* context = asGetActiveContext())
        context->SetException(text);
}

// glibc's memmem is linear in the text and the pattern (its long patterns take the two-way
// algorithm, its short ones a bounded number of steps a byte). It runs on windows of the text of
// at least the pattern's length, so that the time limit is checked between them without
// searching any byte more than twice.
std::size_t FindText(std::string_view text, std::string_view pattern, std::size_t start, CNativeWork& work)
{
    const std::size_t length = text.size();
    const std::size_t m = pattern.size();
    if (m == 0)
        return start <= length ? start : npos;
    if (start >= length || m > length - start)
        return npos;
    const std::size_t window = std::max(kNativeWorkChunkBytes, m);
    for (std::size_t at = start;;) {
        const std::size_t end = std::min(length, at + window + m - 1);
        const void* found = m == 1 ? std::memchr(text.data() + at, pattern[0], end - at)
                                   : memmem(text.data() + at, end - at, pattern.data(), m);
        if (found)
            return static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        at += window;
        if (m > length - std::min(at, length) || !work.Advance(window + m))
            return npos;
    }
}

// From the end, each place that starts with the pattern's first byte compared whole: the worst
// case takes the pattern's length for every byte, so the time limit is checked as it goes.
std::size_t FindTextBackward(std::string_view text, std::string_view pattern, std::size_t start, CNativeWork& work)
{
    const std::size_t m = pattern.size();
    if (m > text.size())
        return npos;
    if (m == 0)
        return std::min(start, text.size());
    // Places in [0, limit) are left to look at.
    std::size_t limit = std::min(text.size() - m, start) + 1;
    while (limit > 0) {
        const std::size_t low = limit > kNativeWorkChunkBytes ? limit - kNativeWorkChunkBytes : 0;
        const void* hit = memrchr(text.data() + low, pattern[0], limit - low);
        if (!hit) {
            limit = low;
            if (!work.Advance(kNativeWorkChunkBytes))
                return npos;
            continue;
        }
        const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
        if (std::memcmp(text.data() + at, pattern.data(), m) == 0)
            return at;
        if (!work.Advance(limit - at + m))
            return npos;
        limit = at;
    }
    return npos;
}

std::size_t FindByteOf(std::string_view text, std::string_view set, std::size_t start, bool in, CNativeWork& work)
{
    const CByteSet bytes(set);
    for (std::size_t at = start; at < text.size();) {
        const std::size_t end = std::min(text.size(), at + kNativeWorkChunkBytes);
        for (; at < end; ++at) {
            if (bytes.Has(text[at]) == in)
                return at;
        }
        if (!work.Advance(kNativeWorkChunkBytes))
            return npos;
    }
    return npos;
}

std::size_t FindByteOfBackward(std::string_view text, std::string_view set, std::size_t start, bool in,
                               CNativeWork& work)
{
    if (text.empty())
        return npos;
    const CByteSet bytes(set);
    // Places in [0, limit) are left to look at.
    for (std::size_t limit = std::min(text.size() - 1, start) + 1; limit > 0;) {
        const std::size_t low = limit > kNativeWorkChunkBytes ? limit - kNativeWorkChunkBytes : 0;
        for (; limit > low; --limit) {
            if (bytes.Has(text[limit - 1]) == in)
                return limit - 1;
        }
        if (!work.Advance(kNativeWorkChunkBytes))
            return npos;
    }
    return npos;
}

} // namespace Corvel::AngelScriptEngine
