#pragma once

// A skin script engine that accepts every request and runs nothing: tests of the elements that
// hand code to the engine override what they watch.

#include "appengine/AppScriptEngine.h"

namespace AppEngineTest {

class CAcceptingScriptEngine : public Corvel::AppEngine::IAppScriptEngine {
public:
    void Disconnect() override {}
    bool AddScriptFile(const char*, Corvel::Core::IMessageLog*) override { return true; }
    bool AddScriptSection(const char*, const char*, Corvel::Core::IMessageLog*, int) override { return true; }
    bool RequireNamespace(const char*) override { return true; }
    Corvel::Core::ICommand* CreateScriptCommand(const char*, const char*, const char*, int, const char*) override
    {
        return nullptr;
    }
    bool BuildScripts(Corvel::Core::IMessageLog*) override { return true; }
    bool SetObjectClass(const char*, const char*) override { return true; }
    bool PreCompileModel(const Corvel::Runtime::IConstDynamicObjectsDictionary&, Corvel::Core::IMessageLog*) override
    {
        return true;
    }
    bool BuildModel(const Corvel::Runtime::IConstDynamicObjectsDictionary&) override { return true; }
};

} // namespace AppEngineTest
