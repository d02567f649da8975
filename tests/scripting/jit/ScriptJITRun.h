#pragma once

// Runs one script in a fresh engine host made in a given JIT mode, so that tests can compare what the
// interpreter and the compiled code leave behind: the value "double run()" returns, the log and the
// module's globals.

#include "scripting/engine/ASEngine.h"
#include "scripting/jit/ScriptJIT.h"

#include "support/TextHelpers.h"

#include <string>

namespace ScriptJITTest {

// Makes engines in a mode while it lives.
class CModeScope {
public:
    explicit CModeScope(Corvel::AngelScriptEngine::EScriptJITMode mode)
        : m_previous(Corvel::AngelScriptEngine::GetScriptJITMode())
    {
        Corvel::AngelScriptEngine::SetScriptJITMode(mode);
    }
    ~CModeScope() { Corvel::AngelScriptEngine::SetScriptJITMode(m_previous); }
    CModeScope(const CModeScope&) = delete;
    CModeScope& operator=(const CModeScope&) = delete;

private:
    Corvel::AngelScriptEngine::EScriptJITMode m_previous;
};

struct ScriptOutcome {
    bool built = false;
    bool finished = false;
    double value = 0.0;
    std::string log;
    // "name=value" of each global number, one a line.
    std::string globals;
};

ScriptOutcome RunScript(Corvel::AngelScriptEngine::EScriptJITMode mode, const std::string& source);

} // namespace ScriptJITTest
