#pragma once

// How deeply a script's text nests, measured before the library's compiler sees it. The compiler
// follows nesting by recursion on the calling thread's stack: brackets, statements that hold a
// statement (if, else, for, while, do) and chained ternary or assignment operators each take a
// level, and a script of some ten thousand levels (a generated one, say) would overflow the stack
// of the host's thread. Past these bounds the section is refused with an error the author reads
// like a compiler's.

#include <string_view>

namespace Corvel::AngelScriptEngine {

// Brackets of all kinds open inside one another.
inline constexpr int kMaxScriptBracketDepth = 256;
// Brackets, statements held by statements and chained operators along one path.
inline constexpr int kMaxScriptNesting = 1024;

struct SScriptNestingExcess {
    bool found = false;
    int line = 0;   // 1-based, where the bound was passed
    int column = 0; // 1-based
    bool brackets = false; // the bracket bound (else the nesting bound)
};

SScriptNestingExcess FindScriptNestingExcess(std::string_view text);

} // namespace Corvel::AngelScriptEngine
