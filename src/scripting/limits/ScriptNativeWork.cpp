#include "scripting/limits/ScriptNativeWork.h"

#include "scripting/engine/ASEngine.h"
#include "scripting/types/ScriptString.h"

#include <algorithm>
#include <array>
#include <cstddef>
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

CNativeWork::CNativeWork(ENativeWork kind)
    : m_context(asGetActiveContext()), m_host(CASEngine::NativeWorkHost(m_context)), m_kind(kind)
{
    m_pending = m_host ? &m_host->NativeWorkPending() : &m_ownPending;
}

bool CNativeWork::Check()
{
    if (!m_stopped && m_host)
        m_stopped = m_host->NativeWorkStops(m_context, m_kind == ENativeWork::kMakingObjects);
    // The other work of the run (the containers a stopped release holds) stops at its next step.
    if (m_stopped)
        *m_pending = kNativeWorkChunkBytes;
    return m_stopped;
}

bool CNativeWork::KeepForRelease(void* object, asITypeInfo* type)
{
    return m_stopped && m_host && m_host->KeepForRelease(object, type);
}

bool NativeWorkWithinLimit(std::size_t bytes)
{
    if (bytes < kNativeWorkChunkBytes)
        return true;
    CNativeWork work;
    return work.Advance(bytes);
}

bool TouchScriptMemoryAhead(std::size_t bytes, CNativeWork& work)
{
    if (bytes < kNativeWorkChunkBytes || !CRealTimeMemoryScope::Current())
        return true;
    // A request past the script's memory budget is refused before it reaches the pool (the script
    // gets its exception), where a block asked for here would mark the pool used up.
    if (!ChargeScriptHeapBytes(bytes))
        return true;
    ReleaseScriptHeapBytes(bytes);
    return TouchScriptPoolPages(bytes, alignof(std::max_align_t), EScriptSystemHeap::kMalloc, work);
}

bool TouchScriptPoolPages(std::size_t bytes, std::size_t alignment, EScriptSystemHeap heap, CNativeWork& work)
{
    // The smallest page of the systems we run on: a store this far apart reaches every page.
    constexpr std::size_t kPageBytes = 4096;
    if (bytes == 0)
        return true;
    void* block = AllocateScriptMemory(bytes, alignment, heap, EScriptPoolUse::kRefusable);
    if (!block)
        return true;
    auto* bytesAt = static_cast<volatile unsigned char*>(block);
    bool going = true;
    for (std::size_t at = 0; going && at < bytes; at += kPageBytes) {
        bytesAt[at] = 0;
        going = work.Advance(kPageBytes);
    }
    // The last page, which the stride misses when the block starts late in its first.
    if (going)
        bytesAt[bytes - 1] = 0;
    FreeScriptMemory(block, heap);
    return going;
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
// at least four times the pattern's length, so that the time limit is checked between them while
// the pattern's preparation and the windows' overlap add a quarter at the most.
std::size_t FindText(std::string_view text, std::string_view pattern, std::size_t start, CNativeWork& work)
{
    const std::size_t length = text.size();
    const std::size_t m = pattern.size();
    if (m == 0)
        return start <= length ? start : npos;
    if (start >= length || m > length - start)
        return npos;
    const std::size_t window = std::max(kNativeWorkChunkBytes, 4 * m);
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

// The last match at a place in [0, limit), found by memmem on reversed copies of the pattern and
// of the text a window at a time (in a buffer from the script's memory): the first match in a
// reversed window is the last in it.
std::size_t FindReversed(std::string_view text, std::string_view pattern, std::size_t limit, CNativeWork& work)
{
    const std::size_t m = pattern.size();
    const std::size_t window = std::min(std::max(kNativeWorkChunkBytes, m), limit);
    CScriptString buffer(m + window + m - 1, '\0');
    char* reversedPattern = buffer.data();
    char* reversedText = reversedPattern + m;
    std::reverse_copy(pattern.begin(), pattern.end(), reversedPattern);
    while (limit > 0) {
        const std::size_t low = limit > window ? limit - window : 0;
        const std::size_t bytes = limit - low + m - 1;
        std::reverse_copy(text.data() + low, text.data() + low + bytes, reversedText);
        if (const void* found = memmem(reversedText, bytes, reversedPattern, m))
            return low + bytes - m - static_cast<std::size_t>(static_cast<const char*>(found) - reversedText);
        limit = low;
        if (!work.Advance(bytes + m))
            return npos;
    }
    return npos;
}

// Patterns up to this long are looked for from the end place by place, each place that starts
// with the pattern's first byte compared whole: at most this many bytes compared per byte of the
// text, as glibc's memmem allows for its short patterns. Longer ones are searched reversed, up to
// a length whose copies the script may well hold; beyond it place by place, the limit checked.
constexpr std::size_t kPlaceByPlacePattern = 256;
constexpr std::size_t kMaxReversedPattern = std::size_t{1} << 20;

std::size_t FindTextBackward(std::string_view text, std::string_view pattern, std::size_t start, CNativeWork& work)
{
    const std::size_t m = pattern.size();
    if (m > text.size())
        return npos;
    if (m == 0)
        return std::min(start, text.size());
    // Places in [0, limit) are left to look at.
    std::size_t limit = std::min(text.size() - m, start) + 1;
    if (m > kPlaceByPlacePattern && m <= kMaxReversedPattern)
        return FindReversed(text, pattern, limit, work);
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
