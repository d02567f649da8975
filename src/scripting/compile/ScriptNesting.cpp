/*
 * Holds the running total of one compile's predicted cost and text size, and words the message for
 * each bound a text can pass. Sections go in one after another through AddSection, which checks
 * the size first, then charges for the section, then scans its text into the shared cost. Finish
 * comes once all are in, since classes, default arguments and globals can only be charged when
 * every declaration is known. Each step answers with an excess that tells the bound passed and the
 * place.
 */
#include "scripting/compile/ScriptNesting.h"

#include "scripting/compile/ScriptCompileCost.h"
#include "scripting/compile/ScriptTextScan.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

namespace Corvel::AngelScriptEngine {

struct CScriptCompileTally::SState {
    CScriptCompileCost cost;
    std::size_t bytes = 0;
    bool finished = false;
};

namespace {

// The place of the byte at offset, for a text refused there.
SScriptTextExcess ExcessAt(std::string_view text, std::size_t offset, int lineOffset, EScriptTextBound bound)
{
    SScriptTextExcess excess;
    excess.bound = bound;
    const std::string_view before = text.substr(0, offset);
    excess.line = 1 + lineOffset + static_cast<int>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t lineStart = before.rfind('\n');
    excess.column = static_cast<int>(offset - (lineStart == std::string_view::npos ? 0 : lineStart + 1)) + 1;
    return excess;
}

} // namespace

std::string DescribeScriptTextBound(EScriptTextBound bound)
{
    // Nothing is in the buffer until a case writes it, so each bound needs its own case; snprintf
    // cuts a message that would outgrow it.
    char text[512];
    const char* const slow = "past what the compiler gets through in time";
    switch (bound) {
    case EScriptTextBound::kNone:
        return {};
    case EScriptTextBound::kBrackets:
        std::snprintf(text, sizeof text, "brackets nested more than %d deep, past what the compiler can follow",
                      kMaxScriptBracketDepth);
        break;
    case EScriptTextBound::kNesting:
        std::snprintf(text, sizeof text,
                      "statements, brackets, chained operators and default arguments that call functions with "
                      "default arguments nested more than %d deep, past what the compiler can follow",
                      kMaxScriptNesting);
        break;
    case EScriptTextBound::kTemplates:
        std::snprintf(text, sizeof text, "templates nested more than %d deep, %s", kMaxScriptTemplateDepth, slow);
        break;
    case EScriptTextBound::kNameLength:
        std::snprintf(text, sizeof text,
                      "a name longer than %d characters with its scope, past what the compiler can handle",
                      kMaxScriptNameLength);
        break;
    case EScriptTextBound::kParameterLength:
        std::snprintf(text, sizeof text,
                      "a function's parameters longer than %d characters, past what the compiler can handle",
                      kMaxScriptParameterLength);
        break;
    case EScriptTextBound::kTextSize:
        std::snprintf(text, sizeof text, "the script and the files it includes pass %zu MB of text, %s",
                      kMaxScriptTextBytes >> 20, slow);
        break;
    case EScriptTextBound::kCompileTime:
        // In whole seconds: 3'000 ms of work divided by 1'000 prints 3. Integer division would
        // drop a fraction.
        std::snprintf(text, sizeof text,
                      "the script and the files it includes would take the compiler more than %lld s, the bound of a "
                      "compile (long expressions, many variables in scope, long switches, large classes, chains of "
                      "derived classes or interfaces, loops in long functions, default arguments that call functions "
                      "with default arguments and globals initialised from globals declared after them take longest)",
                      static_cast<long long>(kMaxCompileWork / kCompileWorkPerMillisecond / 1000));
        break;
    }
    return text;
}

// The other tally may be null; it is read in AddSection and Finish, so it must still exist at
// those calls.
CScriptCompileTally::CScriptCompileTally(const CScriptCompileTally* declaredElsewhere)
    : m_state(std::make_unique<SState>()), m_declaredElsewhere(declaredElsewhere)
{
}

// Defined here because deleting the state needs SState complete.
CScriptCompileTally::~CScriptCompileTally() = default;

SScriptTextExcess CScriptCompileTally::AddSection(std::string_view section, std::string_view text, int lineOffset)
{
    SState& state = *m_state;
    // The min keeps the unsigned subtraction from wrapping.
    const std::size_t room = kMaxScriptTextBytes - std::min(state.bytes, kMaxScriptTextBytes);
    if (text.size() > room) {
        // With 10 bytes of room, a text of 25 is refused at offset 10, its eleventh byte. Filling
        // the count leaves no room, so any later section that isn't empty is refused too.
        state.bytes = kMaxScriptTextBytes;
        return ExcessAt(text, room, lineOffset, EScriptTextBound::kTextSize);
    }
    state.bytes += text.size();
    if (!state.cost.Section())
        return ExcessAt(text, 0, lineOffset, EScriptTextBound::kCompileTime);
    const SState* elsewhere = m_declaredElsewhere ? m_declaredElsewhere->m_state.get() : nullptr;
    return ScanScriptText(state.cost, elsewhere ? &elsewhere->cost : nullptr, section, text, lineOffset);
}

SScriptTextExcess CScriptCompileTally::Finish()
{
    SState& state = *m_state;
    SScriptTextExcess excess;
    if (state.finished)
        return excess;
    // Set before charging, so that nothing is charged twice: a second call returns an empty excess
    // even if the first found one, and the caller must keep the first answer.
    state.finished = true;
    SCompilePlace where;
    bool tooDeep = false;
    const CScriptCompileCost* elsewhere = m_declaredElsewhere ? &m_declaredElsewhere->m_state->cost : nullptr;
    if (!state.cost.Finish(elsewhere, kMaxScriptNesting, where, tooDeep)) {
        excess.bound = tooDeep ? EScriptTextBound::kNesting : EScriptTextBound::kCompileTime;
        // The place may lie in any section added so far, so its section goes with it.
        excess.section = where.section;
        excess.line = where.line;
        excess.column = where.column;
    }
    return excess;
}

double CScriptCompileTally::GetPredictedMilliseconds() const
{
    // Converted before dividing to keep the fraction: 1'500'000'000 gives 1.5. Before Finish, what
    // it charges is not yet included.
    return static_cast<double>(m_state->cost.GetWork()) / static_cast<double>(kCompileWorkPerMillisecond);
}

} // namespace Corvel::AngelScriptEngine
