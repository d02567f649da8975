#pragma once

// A script engine host with the model's base types registered in "Zq", a root holder, and script
// globals that are handles to proxies. The parameter says whether every operation is registered
// with the generic calling convention, so that each suite runs both ways.

#include "appengine/script/ScriptModelTypes.h"
#include "appengine/script/ScriptObjectsHolder.h"
#include "scripting/engine/ASEngine.h"

#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ScriptProxyTest {

inline std::string CallingConventionName(const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "Generic" : "Native";
}

// The base types in the order the skin script engine registers them.
inline void RegisterModelBaseTypes(AngelScript::asIScriptEngine* engine)
{
    using namespace Corvel::AppEngine;
    const char* ns = kModelTypesNamespace;
    RegisterObjectProxyType(engine, nullptr, ns);
    RegisterEventProxyType(engine, nullptr, ns);
    RegisterConstParamProxyType(engine, nullptr, ns);
    RegisterParamProxyType(engine, nullptr, ns);
    RegisterConstCurveProxyType(engine, nullptr, ns);
    RegisterCurveProxyType(engine, nullptr, ns);
    RegisterConstSurfaceProxyType(engine, nullptr, ns);
    RegisterSurfaceProxyType(engine, nullptr, ns);
    RegisterConstPropertyProxyType(engine, nullptr, ns);
    RegisterPropertyProxyType(engine, nullptr, ns);
    RegisterConstGroupProxyType(engine, nullptr, ns);
    RegisterGroupProxyType(engine, nullptr, ns);
    RegisterConstStringProxyType(engine, nullptr, ns);
    RegisterStringProxyType(engine, nullptr, ns);
    RegisterActionProxyType(engine, nullptr, ns);
}

class ScriptProxyFixture : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        Corvel::AppEngine::SetGenericScriptCallsForced(GetParam());
        host.SetMessageLog(&log);
        ASSERT_TRUE(host.Setup());
        RegisterModelBaseTypes(host.GetEngine());
        holder = new Corvel::AppEngine::CASObjectsHolder(16);
    }

    void TearDown() override
    {
        // As the engine disconnects: the proxies let go of script functions while the engine lives,
        // the scripts then let go of their handles, and the holder goes with the fixture's reference.
        if (holder)
            holder->DetachAll();
        host.Shutdown();
        ReleaseHolder();
        Corvel::AppEngine::SetGenericScriptCallsForced(false);
    }

    void ReleaseHolder()
    {
        if (holder)
            holder->Release();
        holder = nullptr;
    }

    AngelScript::asIScriptEngine* Engine() const { return host.GetEngine(); }

    // A script global (declared as "Zq::Param@ const p", say) that is a handle to proxy.
    void Expose(const char* declaration, Corvel::AppEngine::CASProxyBase* proxy)
    {
        m_slots.push_back(std::make_unique<Corvel::AppEngine::CASProxyBase*>(proxy));
        ASSERT_GE(Engine()->RegisterGlobalProperty(declaration, m_slots.back().get()), 0) << declaration;
    }

    // Runs code as a function body; the log then holds what it printed.
    bool Run(const std::string& code)
    {
        log.Clear();
        return host.Execute(code.c_str());
    }

    // What the script printed (the host also logs every exception raised, caught or not).
    std::string Printed() const
    {
        std::string text;
        for (const auto& message : log.GetMessages()) {
            if (message.type == Corvel::Core::IMessageLog::kInfo)
                text += std::string(message.text.GetString()) + "\n";
        }
        return text;
    }
    std::string Logged() const { return TestSupport::AllMessages(log); }

    Corvel::CoreUtilities::CMemMessageLog log;
    Corvel::AngelScriptEngine::CASEngine host;
    Corvel::AppEngine::CASObjectsHolder* holder = nullptr;

private:
    std::vector<std::unique_ptr<Corvel::AppEngine::CASProxyBase*>> m_slots;
};

} // namespace ScriptProxyTest
