#pragma once

// What the model build asks of a skin's script engine. The engine itself lives in the skin
// scripting layer above this one; whoever builds a model hands its factory down.

#include "appengine/model/SkinModel.h"
#include "core/diagnostics/MessageLog.h"
#include "core/events/Command.h"
#include "core/events/Connect.h"
#include "core/objects/ObjectsDictionary.h"

#include <functional>
#include <memory>
#include <string>

namespace Corvel::AppEngine {

// The script sources of a skin and its inline snippets, gathered while the skin is parsed and
// compiled together at the end of the build.
class IScriptLoader {
public:
    // A script file, added as a section of the module being built; errors go to log.
    virtual bool AddScriptFile(const char* path, Core::IMessageLog* log) = 0;
    // Code from memory; lineOffset is added to the line numbers of its messages.
    virtual bool AddScriptSection(const char* name, const char* code, Core::IMessageLog* log, int lineOffset) = 0;
    // Makes one of the on-demand script interfaces ("OpenGL", "Zq::Graphics", "Zq::GUI")
    // available; false when the engine cannot offer it.
    virtual bool RequireNamespace(const char* name) = 0;
    // A command for the caller that runs code once BuildScripts has compiled it; until then, and
    // when it does not compile, it does nothing. With a thisName, every whole word "this" of the
    // code names that object. sectionName and lineOffset place the code's messages, description
    // (may be null) names the code in them. The caller keeps the command alive until BuildScripts
    // or Disconnect has run.
    virtual Core::ICommand* CreateScriptCommand(const char* code, const char* thisName, const char* sectionName,
                                                int lineOffset, const char* description) = 0;
    // The same for code that fails alone (a canvas that shows its own error): BuildScripts logs
    // its compiler errors as warnings and does not fail for them, and calls onFailed (may be
    // empty) with the first of them. An engine that cannot keep a failure apart makes the command
    // above.
    virtual Core::ICommand* CreateSelfReportingScriptCommand(const char* code, const char* thisName, const char* sectionName,
                                                             int lineOffset, const char* description,
                                                             std::function<void(const std::string& error)> onFailed)
    {
        (void)onFailed;
        return CreateScriptCommand(code, thisName, sectionName, lineOffset, description);
    }
    // Builds the module once, then compiles the queued snippets; errors go to log.
    virtual bool BuildScripts(Core::IMessageLog* log) = 0;
    virtual ~IScriptLoader() = default;
};

// The skin's script engine as the skin model and its factory see it. Disconnect detaches every
// script view of the model, so that scripts that kept one see dead objects.
class IAppScriptEngine : public virtual Core::IDisconnect, public virtual IScriptLoader {
public:
    // The node at path (names joined by ".", "[]" for an index) gets the script class className;
    // false, and the declaration ignored, when the path was declared already.
    virtual bool SetObjectClass(const char* path, const char* className) = 0;
    // Generates and registers the script classes of the objects; conflicts are warned in log.
    virtual bool PreCompileModel(const Runtime::IConstDynamicObjectsDictionary& objects, Core::IMessageLog* log) = 0;
    // Creates the script views of the objects and their global variables.
    virtual bool BuildModel(const Runtime::IConstDynamicObjectsDictionary& objects) = 0;
    // What the application could give the skin (null: nothing known), for the compile messages
    // of the scripts built from now on: an object a script reads that names nothing, or that is
    // missing for a reason of the application's, is told as such.
    virtual void SetObjectsCatalog(std::shared_ptr<const CSkinObjectsCatalog> catalog) { (void)catalog; }
};

// Makes a model's script engine on its first request; the model owns, disconnects and deletes it.
class IAppScriptEngineFactory : public ISkinScriptModelFactory {
public:
    // A new engine for the caller, or null.
    virtual IAppScriptEngine* CreateScriptEngine() = 0;
    Core::IDisconnect* CreateScriptModel() override { return CreateScriptEngine(); }
};

} // namespace Corvel::AppEngine
