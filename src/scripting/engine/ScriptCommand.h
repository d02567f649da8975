#pragma once

// A framework command that runs a compiled script snippet.

#include "core/events/Command.h"
#include "core/diagnostics/MessageLog.h"
#include "core/objects/Ownership.h"
#include "scripting/engine/ASEngine.h"

namespace Corvel::AngelScriptEngine {

// Holds the snippet through its TOwnership part; an owned snippet is deleted when replaced or
// when the command is destroyed, which must happen before its engine host shuts down.
class CASCommand : public Core::ICommand, public Core::TOwnership<IASScript> {
public:
    explicit CASCommand(IASScript* script = nullptr, int owned = 0, Core::IMessageLog* log = nullptr)
        : Core::TOwnership<IASScript>(script, owned), m_log(log)
    {
    }

    // Runs the snippet with the command's log; nothing without a snippet. The result is dropped:
    // failures reach the engine host's log.
    void Execute() override
    {
        if (IASScript* script = Get())
            script->Execute(m_log);
    }

private:
    Core::IMessageLog* m_log;
};

} // namespace Corvel::AngelScriptEngine
