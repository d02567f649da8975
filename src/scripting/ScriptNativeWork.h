#pragma once

// Native functions a script may call with data of any size do their work in chunks and, between
// chunks, ask whether the running script is past its time limit (CASEngine::PastTimeLimit): past
// it the run stops and the call returns at once with what it has. Work that fits in one chunk
// never reads the clock.
//
// They also check what the engine hands back: an object it made may come with the script's
// exception raised instead ("Out of memory" when the budget refused it), and is then not used.

#include <angelscript.h>

#include <cstddef>
#include <string_view>

namespace Corvel::AngelScriptEngine {

// About a millisecond of the slowest per-byte work between two looks at the clock.
inline constexpr std::size_t kNativeWorkChunkBytes = std::size_t{64} << 10;
// What handling one element (an array's, a tree's node) counts as, in bytes.
inline constexpr std::size_t kNativeWorkElementBytes = 64;

// The work of one native call.
class CNativeWork {
public:
    CNativeWork() : m_context(AngelScript::asGetActiveContext()) {}

    // Counts work done; false once the script is past its time limit (then always).
    bool Advance(std::size_t bytes)
    {
        m_pending += bytes;
        if (m_pending < kNativeWorkChunkBytes)
            return !m_stopped;
        m_pending = 0;
        return !Check();
    }
    bool Stopped() const { return m_stopped; }

private:
    bool Check();

    AngelScript::asIScriptContext* m_context;
    std::size_t m_pending = 0;
    bool m_stopped = false;
};

// After one bounded piece of work of bytes (a copy, a comparison): false when the script is now
// past its time limit. Only a piece of a chunk or more reads the clock.
bool NativeWorkWithinLimit(std::size_t bytes);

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
