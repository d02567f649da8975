#pragma once

// What the model build asks of a skin's script engine. The engine itself comes with the skin
// scripting layer; until then no factory makes one, and a model builds without scripts.

#include "core/MessageLog.h"
#include "core/ObjectsDictionary.h"

namespace Corvel::AppEngine {

class IAppScriptEngine {
public:
    // Declares every object of the dictionary to the engine before compilation.
    virtual bool PreCompileScriptModel(const Runtime::IConstDynamicObjectsDictionary& objects, Core::IMessageLog* log) = 0;
    // Builds the script view of the exposed objects.
    virtual bool BuildScriptModel(const Runtime::IConstDynamicObjectsDictionary& exposed) = 0;
    // Compiles the queued scripts; errors go to log.
    virtual bool CompileScripts(Core::IMessageLog* log) = 0;
    virtual ~IAppScriptEngine() = default;
};

class IAppScriptEngineFactory {
public:
    // A new engine for the caller, or null.
    virtual IAppScriptEngine* CreateScriptEngine() = 0;
    virtual ~IAppScriptEngineFactory() = default;
};

} // namespace Corvel::AppEngine
