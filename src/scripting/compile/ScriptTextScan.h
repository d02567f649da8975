#pragma once

// The scan of one section's text that ScriptNesting.h describes: its nesting against the limits,
// and what each shape of it costs the compiler counted into cost (ScriptCompileCost.h).

#include "scripting/compile/ScriptNesting.h"

#include <string_view>

namespace Corvel::AngelScriptEngine {

class CScriptCompileCost;

// The first bound the section passes; elsewhere: a module whose functions the section's calls are
// counted against too (or null).
SScriptTextExcess ScanScriptText(CScriptCompileCost& cost, const CScriptCompileCost* elsewhere, std::string_view section,
                                 std::string_view text, int lineOffset);

} // namespace Corvel::AngelScriptEngine
