#pragma once

// What the model build asks of a skin's script engine. The engine itself comes with the skin
// scripting layer; until then no factory makes one, and a model builds without scripts.

#include "core/events/Command.h"
#include "core/diagnostics/MessageLog.h"
#include "core/objects/ObjectsDictionary.h"

namespace Corvel::AppEngine {

class IAppScriptEngine {
public:
    // Declares every object of the dictionary to the engine before compilation.
    virtual bool PreCompileScriptModel(const Runtime::IConstDynamicObjectsDictionary& objects, Core::IMessageLog* log) = 0;
    // Builds the script view of the exposed objects.
    virtual bool BuildScriptModel(const Runtime::IConstDynamicObjectsDictionary& exposed) = 0;
    // Compiles the queued scripts; errors go to log.
    virtual bool CompileScripts(Core::IMessageLog* log) = 0;
    // Script code queued for compilation: a file, or a named section whose line numbers start
    // after lineOffset. An engine without script sources refuses both.
    virtual bool LoadScriptFile(const char* /*path*/, Core::IMessageLog* /*log*/) { return false; }
    virtual bool AddScriptSection(const char* /*name*/, const char* /*code*/, Core::IMessageLog* /*log*/, int /*lineOffset*/)
    {
        return false;
    }
    // The script class that represents a model object; false when the object already has one.
    virtual bool SetObjectClass(const char* /*objectId*/, const char* /*className*/) { return false; }
    // A command that runs code each time it executes, with the named script API (such as
    // "OpenGL") at its disposal; name and the file's line give its messages their place. New for
    // the caller; null when the engine offers no such commands or the code is refused (the reason
    // goes to log).
    virtual Core::ICommand* CreateScriptCommand(const char* /*api*/, const char* /*code*/, const char* /*name*/,
                                                const char* /*file*/, int /*lineOffset*/, Core::IMessageLog* /*log*/)
    {
        return nullptr;
    }
    virtual ~IAppScriptEngine() = default;
};

class IAppScriptEngineFactory {
public:
    // A new engine for the caller, or null.
    virtual IAppScriptEngine* CreateScriptEngine() = 0;
    virtual ~IAppScriptEngineFactory() = default;
};

} // namespace Corvel::AppEngine
