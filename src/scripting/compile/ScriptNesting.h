#pragma once

// What a script's text asks of the library's compiler, measured before the compiler sees it.
//
// Stack: the compiler follows nesting by recursion on the calling thread's stack: brackets,
// statements that hold a statement (if, else, for, while, do) and chained ternary or assignment
// operators each take a level, and so does a default argument compiled at a call that leaves it out
// (with what it nests in turn), and a script of some ten thousand levels (a generated one, say, or
// a default that calls its own function) would overflow the stack of the host's thread.
//
// Time: the compiler's time grows with the tokens, and faster with some shapes of them
// (ScriptCompileCost.h predicts it from the text, fitted to measurements of each shape). The
// sections of one compile (a script, the files it includes, a skin's scripts) share one bound of
// the time predicted, past which the compile would hold the host for seconds; what the
// prediction misses, the ceiling of the compile itself stops (ScriptCompileCeiling.h).
//
// Past a bound the section is refused where it passes it, with an error the author reads like
// a compiler's.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Corvel::AngelScriptEngine {

// Brackets of all kinds open inside one another.
inline constexpr int kMaxScriptBracketDepth = 256;
// Brackets, statements held by statements, chained operators and default arguments along one path.
inline constexpr int kMaxScriptNesting = 1024;
// Template arguments inside one another (array<array<double>> is 2).
inline constexpr int kMaxScriptTemplateDepth = 8;
// A name with its scope ("Outer::Inner::name"). The library asserts that a type's name is shorter
// than 100 characters, and it writes the name of each global it compiles, and the declaration of
// each function, into a message whose text past 1023 characters crashes it.
inline constexpr int kMaxScriptNameLength = 96;
// The characters of a function's parameters, default values included, an "&" counting 6 (the
// library writes "&inout"): with the return type and the names, the declaration stays shorter
// than such a message.
inline constexpr int kMaxScriptParameterLength = 512;
// The text of one compile, comments included.
inline constexpr std::size_t kMaxScriptTextBytes = std::size_t{1} << 20;

enum class EScriptTextBound {
    kNone,
    kBrackets,
    kNesting,
    kTemplates,
    kNameLength,
    kParameterLength,
    kTextSize,
    // The compile time predicted (ScriptCompileCost.h).
    kCompileTime
};

struct SScriptTextExcess {
    EScriptTextBound bound = EScriptTextBound::kNone;
    // Where the bound was passed: the section added (empty) or, for a class counted once all
    // sections are in, the section that declares it.
    std::string section;
    int line = 0;   // 1-based
    int column = 0; // 1-based
};

// The error that tells the author which bound the text passed.
std::string DescribeScriptTextBound(EScriptTextBound bound);

// The budget of one compile, which its sections share.
class CScriptCompileTally {
public:
    // A snippet compiled into a module calls the module's functions: declaredElsewhere is the
    // module's tally (it must outlive this one), whose functions its calls are counted against.
    explicit CScriptCompileTally(const CScriptCompileTally* declaredElsewhere = nullptr);
    ~CScriptCompileTally();
    CScriptCompileTally(const CScriptCompileTally&) = delete;
    CScriptCompileTally& operator=(const CScriptCompileTally&) = delete;

    // Measures a section (named section in the messages, its first line numbered 1 + lineOffset)
    // and counts it in; the first bound it passes. A section refused is counted up to where it
    // was refused.
    SScriptTextExcess AddSection(std::string_view section, std::string_view text, int lineOffset = 0);
    // Counts the classes in, whose members their bases add to wherever these are declared: once
    // all sections are in, and once.
    SScriptTextExcess Finish();
    // The compile time the sections predict so far, in milliseconds of processor time of the
    // machine the costs were measured on.
    double GetPredictedMilliseconds() const;

    struct SState;

private:
    std::unique_ptr<SState> m_state;
    const CScriptCompileTally* m_declaredElsewhere;
};

} // namespace Corvel::AngelScriptEngine
