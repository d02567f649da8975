#pragma once

// Native functions a script may call with data of any size do their work in chunks and, between
// chunks, ask whether the running script is to stop (CASEngine::NativeWorkStops): past its time
// limit, or past its memory bound while making objects. Then the run stops and the call returns at
// once with what it has, leaving what it changed valid. Work that fits in one chunk never reads
// the clock. The calls of one run share their count, so that a container's release counts the
// releases of those it holds and a run of many small calls reads the clock as one large call.
//
// The release of a container the engine or a script lets go of is such work too. Stopped, it keeps
// the container with what is left of it for the script's release, so that a stopped block frees
// no more on the audio thread than it made.
//
// They also check what the engine hands back: an object it made may come with the script's
// exception raised instead ("Out of memory" when the budget refused it), and is then not used.

#include "scripting/memory/ScriptMemory.h"

#include <angelscript.h>

#include <cstddef>
#include <string_view>

namespace Corvel::AngelScriptEngine {

class CASEngine;

// About a millisecond of the slowest per-byte work between two looks at the clock.
inline constexpr std::size_t kNativeWorkChunkBytes = std::size_t{64} << 10;
// What handling one element (an array's, a tree's node, a dictionary's key) counts as, in bytes.
inline constexpr std::size_t kNativeWorkElementBytes = 64;
// A container holding no more elements than this finishes its release when the work stops: what
// it holds is small, unless they are containers, which are kept in turn.
inline constexpr std::size_t kNativeWorkKeptElements = 64;

// What a piece of native work does: making objects also stops at the engine's memory bound.
enum class ENativeWork { kOther, kMakingObjects };

// The work of one native call.
class CNativeWork {
public:
    CNativeWork() : CNativeWork(ENativeWork::kOther) {}
    explicit CNativeWork(ENativeWork kind);
    CNativeWork(const CNativeWork&) = delete;
    CNativeWork& operator=(const CNativeWork&) = delete;

    // Counts work done; false once the script is to stop (then always).
    bool Advance(std::size_t bytes)
    {
        std::size_t& pending = *m_pending;
        pending += bytes;
        if (pending < kNativeWorkChunkBytes)
            return !m_stopped;
        pending = 0;
        return !Check();
    }
    bool Stopped() const { return m_stopped; }
    // After the work stopped in the release of a container: keeps it (its last reference) until
    // the script is released. False when it cannot: the caller finishes the release.
    bool KeepForRelease(void* object, AngelScript::asITypeInfo* type);

private:
    bool Check();

    AngelScript::asIScriptContext* m_context;
    CASEngine* m_host;
    std::size_t* m_pending;
    std::size_t m_ownPending = 0;
    ENativeWork m_kind;
    bool m_stopped = false;
};

// After one bounded piece of work of bytes (a copy, a comparison): false when the script is now
// to stop. Only a piece of a chunk or more reads the clock.
bool NativeWorkWithinLimit(std::size_t bytes);

// Before a request of bytes on a real-time thread's pool that the library fills or copies into in one
// go (an array's new storage): a block of that size first gets its pages' memory a page at a time,
// counted on work, so that the run may stop between pages instead of paying the first touch of tens
// of megabytes at once. The block is the pool's: given back with nothing made in between, it is the
// one the request of the same size (and heap) gets next. False when the work stopped (nothing
// requested yet then). Outside a real-time scope, and for a request past the script's memory
// budget or without room in the pool, nothing is done.
bool TouchScriptMemoryAhead(std::size_t bytes, CNativeWork& work);
// Gives a block of the pool of that size its pages' memory, a store a page counted on work, and
// gives it back with nothing made in between. True when every page was reached, or there was no
// room for the block (the request fails as it would have); false when the work stopped.
bool TouchScriptPoolPages(std::size_t bytes, std::size_t alignment, EScriptSystemHeap heap, CNativeWork& work);

// True when the running script has an exception raised in the native call now running: an object
// the engine made for it is not to be used.
bool ScriptExceptionRaised();

// Raises the script exception text in the running script, if any.
void RaiseScriptException(const char* text);

// The searches of std::string (find, rfind, find_first_of ...) with the same results, in time
// linear in the text (rfind of a pattern past 1 MiB: checked as it goes), on work. A search
// stopped by the time limit answers npos.
std::size_t FindText(std::string_view text, std::string_view pattern, std::size_t start, CNativeWork& work);
std::size_t FindTextBackward(std::string_view text, std::string_view pattern, std::size_t start, CNativeWork& work);
// in: the first (or last) byte in set; !in: the first (or last) byte not in set.
std::size_t FindByteOf(std::string_view text, std::string_view set, std::size_t start, bool in, CNativeWork& work);
std::size_t FindByteOfBackward(std::string_view text, std::string_view set, std::size_t start, bool in,
                               CNativeWork& work);

} // namespace Corvel::AngelScriptEngine
