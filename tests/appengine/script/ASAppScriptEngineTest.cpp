#include "appengine/script/ASAppScriptEngine.h"
#include "SkinFactoryLoad.h"
#include "appengine/model/WorkerModelExposure.h"
#include "scripting/compile/ScriptCompileCeiling.h"

#include "core/diagnostics/MessageLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Corvel;
using AppEngineAngelScript::CASAppScriptEngine;

std::string AllMessages(const CoreUtilities::CMemMessageLog& log)
{
    std::string text;
    for (const auto& message : log.GetMessages())
        text += std::string(message.text.GetString()) + "\n";
    return text;
}

// An engine with its script API, and the module's global of a name.
struct CEngineFixture {
    CEngineFixture() { EXPECT_TRUE(engine.Init()); }
    template <class T>
    T& Global(const char* name)
    {
        AngelScript::asIScriptModule* module = engine.GetHost().GetModule();
        return *static_cast<T*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName(name)));
    }
    CASAppScriptEngine engine;
    CoreUtilities::CMemMessageLog log;
};

TEST(ASAppScriptEngine, ThisIsReplacedOnlyAsAWholeWord)
{
    struct {
        const char* code;
        const char* thisName;
        const char* expected;
    } const cases[] = {
        {"this.value=this_max;", "gain", "gain.value=this_max;"},
        {"x.this", "gain", "x.gain"},
        {"this", "g", "g"},
        {"athis this1 _this this", "g", "athis this1 _this g"},
        {"print(\"this\"); // this", "g", "print(\"g\"); // g"},
        {"thisthis", "g", "thisthis"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CASAppScriptEngine::ReplaceThis(c.code, c.thisName), c.expected) << c.code;
}

TEST(ASAppScriptEngine, SnippetsRunOnceBuiltAndNameTheirObject)
{
    CEngineFixture f;
    ASSERT_TRUE(f.engine.AddScriptSection("skin.xml#1", "double gain = 0; int runs = 0; void Bump() { runs++; }", &f.log, 0));
    std::unique_ptr<Core::ICommand> bump(f.engine.CreateScriptCommand("Bump();", nullptr, "skin.xml", 3));
    std::unique_ptr<Core::ICommand> set(f.engine.CreateScriptCommand("this = this + 2.5;", "gain", "skin.xml", 4));
    // Before the build a command does nothing.
    bump->Execute();
    ASSERT_TRUE(f.engine.BuildScripts(&f.log)) << AllMessages(f.log);
    bump->Execute();
    bump->Execute();
    set->Execute();
    EXPECT_EQ(f.Global<int>("runs"), 2);
    EXPECT_DOUBLE_EQ(f.Global<double>("gain"), 2.5);
}

TEST(ASAppScriptEngine, AModuleThatFailsLeavesItsCommandsEmptyAndIsNotBuiltAgain)
{
    CEngineFixture f;
    ASSERT_TRUE(f.engine.AddScriptSection("skin.xml#1", "int x = 1;\nvoid f( {", &f.log, 10));
    std::unique_ptr<Core::ICommand> command(f.engine.CreateScriptCommand("int y = 2;", nullptr, "skin.xml", 0));
    EXPECT_FALSE(f.engine.BuildScripts(&f.log));
    const std::string messages = AllMessages(f.log);
    // The line counts from the element that holds the code.
    EXPECT_NE(messages.find("skin.xml:12:"), std::string::npos) << messages;
    command->Execute();
    // The next call goes straight to the queued snippets.
    EXPECT_TRUE(f.engine.BuildScripts(&f.log));
    EXPECT_NE(static_cast<AngelScriptEngine::CASCommand*>(command.get())->Get(), nullptr);
}

TEST(ASAppScriptEngine, ASnippetThatDoesNotCompileIsReportedAtItsLine)
{
    CEngineFixture f;
    std::unique_ptr<Core::ICommand> good(f.engine.CreateScriptCommand("int a = 1;", nullptr, "skin.xml", 0));
    std::unique_ptr<Core::ICommand> bad(f.engine.CreateScriptCommand("undefinedCall();", nullptr, "skin.xml", 41));
    EXPECT_FALSE(f.engine.BuildScripts(&f.log));
    const std::string messages = AllMessages(f.log);
    EXPECT_NE(messages.find("undefinedCall"), std::string::npos) << messages;
    EXPECT_NE(messages.find("skin.xml:42:"), std::string::npos) << messages;
    EXPECT_NE(static_cast<AngelScriptEngine::CASCommand*>(good.get())->Get(), nullptr);
    EXPECT_EQ(static_cast<AngelScriptEngine::CASCommand*>(bad.get())->Get(), nullptr);
}

// Code that reports its own failure (a canvas) fails alone: the build goes on and the rest runs;
// its errors are warnings of the log, and its first one is handed to it. The same code queued
// twice (two items of a collection) is logged once and told to each.
TEST(ASAppScriptEngine, ASelfReportingSnippetFailsAloneAndHearsItsFirstError)
{
    CEngineFixture f;
    std::vector<std::string> told;
    const auto tell = [&told](const std::string& error) { told.push_back(error); };
    std::unique_ptr<Core::ICommand> first(
        f.engine.CreateSelfReportingScriptCommand("double v = dsp.output0; undefinedCall();", nullptr, "skin.xml", 6, nullptr, tell));
    std::unique_ptr<Core::ICommand> second(
        f.engine.CreateSelfReportingScriptCommand("double v = dsp.output0; undefinedCall();", nullptr, "skin.xml", 6, nullptr, tell));
    std::unique_ptr<Core::ICommand> good(f.engine.CreateSelfReportingScriptCommand("int a = 1;", nullptr, "skin.xml", 8, nullptr, tell));
    EXPECT_TRUE(f.engine.BuildScripts(&f.log)) << AllMessages(f.log);
    ASSERT_EQ(told.size(), 2u) << AllMessages(f.log);
    EXPECT_EQ(told[0], told[1]);
    EXPECT_EQ(told[0].rfind("skin.xml:7:", 0), 0u) << told[0];
    EXPECT_NE(told[0].find("No matching symbol 'dsp'"), std::string::npos) << told[0];
    EXPECT_EQ(told[0].find("undefinedCall"), std::string::npos) << "the first error only: " << told[0];
    int warnings = 0;
    for (const auto& message : f.log.GetMessages()) {
        EXPECT_NE(message.type, Core::IMessageLog::kError) << message.text.GetString();
        warnings += std::string(message.text.GetString()) == told[0] ? 1 : 0;
    }
    EXPECT_EQ(warnings, 1) << AllMessages(f.log);
    EXPECT_EQ(static_cast<AngelScriptEngine::CASCommand*>(first.get())->Get(), nullptr);
    EXPECT_NE(static_cast<AngelScriptEngine::CASCommand*>(good.get())->Get(), nullptr);

    // Beside a snippet that does not report its own failure, the build still fails for that one.
    CEngineFixture other;
    std::unique_ptr<Core::ICommand> plain(other.engine.CreateScriptCommand("undefinedCall();", nullptr, "skin.xml", 0));
    std::unique_ptr<Core::ICommand> alone(
        other.engine.CreateSelfReportingScriptCommand("undefinedCall();", nullptr, "skin.xml", 1, nullptr, {}));
    EXPECT_FALSE(other.engine.BuildScripts(&other.log));
}

TEST(ASAppScriptEngine, DisconnectTakesTheScriptsOutOfQueuedCommands)
{
    CEngineFixture f;
    std::unique_ptr<Core::ICommand> command(f.engine.CreateScriptCommand("int a = 1;", nullptr, "skin.xml", 0));
    f.engine.Disconnect();
    EXPECT_TRUE(f.engine.BuildScripts(&f.log));
    EXPECT_EQ(static_cast<AngelScriptEngine::CASCommand*>(command.get())->Get(), nullptr);
}

TEST(ASAppScriptEngine, OnlyTheNamespacesTheEngineCanServeAreGranted)
{
    CEngineFixture f;
    EXPECT_FALSE(f.engine.RequireNamespace("Zq::Unknown"));
    EXPECT_FALSE(f.engine.RequireNamespace(""));
}

// Endless loops and recursion end within the per-call budget, each with a line in the log of the
// build, and the engine stays usable.
TEST(ASAppScriptEngine, RunawayScriptsAreStoppedWithALogLine)
{
    CEngineFixture f;
    ASSERT_TRUE(f.engine.AddScriptSection("s#1", "int after = 0; void Spin() { while (true) {} }\n"
                                                 "int Dive(int n) { return Dive(n + 1) + 1; }", &f.log, 0));
    std::unique_ptr<Core::ICommand> spin(f.engine.CreateScriptCommand("Spin();", nullptr, "skin.xml", 0));
    std::unique_ptr<Core::ICommand> dive(f.engine.CreateScriptCommand("Dive(0);", nullptr, "skin.xml", 0));
    std::unique_ptr<Core::ICommand> after(f.engine.CreateScriptCommand("after = 1;", nullptr, "skin.xml", 0));
    ASSERT_TRUE(f.engine.BuildScripts(&f.log)) << AllMessages(f.log);
    // A shorter budget than the skin's keeps the test quick; the guard is the same.
    f.engine.GetHost().SetRunTimeLimit(std::chrono::milliseconds(50));
    spin->Execute();
    EXPECT_TRUE(f.engine.GetHost().TimedOut());
    const std::string spun = AllMessages(f.log);
    EXPECT_NE(spun.find("script timed out"), std::string::npos) << spun;
    dive->Execute();
    // The call depth bound or, in a slow build, the time budget ends the recursion.
    const std::string dived = AllMessages(f.log).substr(spun.size());
    EXPECT_TRUE(dived.find("Stack overflow") != std::string::npos || dived.find("script timed out") != std::string::npos)
        << dived;
    after->Execute();
    EXPECT_EQ(f.Global<int>("after"), 1);
}

// Nodes of a registered type with a handle member, as generated classes lay out their proxies.
struct CNode {
    CNode* child = nullptr;
};

TEST(ASAppScriptEngine, GetObjectByIdFollowsGlobalsAndHandleMembers)
{
    CEngineFixture f;
    AngelScript::asIScriptEngine* engine = f.engine.GetHost().GetEngine();
    CNode leaf, root;
    root.child = &leaf;
    ASSERT_GE(engine->RegisterObjectType("Node", 0, AngelScript::asOBJ_REF | AngelScript::asOBJ_NOCOUNT), 0);
    ASSERT_GE(engine->RegisterObjectProperty("Node", "Node@ child", 0), 0);
    ASSERT_GE(engine->RegisterGlobalProperty("Node root", &root), 0);
    AngelScript::asITypeInfo* type = nullptr;
    // No module yet.
    EXPECT_EQ(f.engine.GetObjectById("root", type), nullptr);
    ASSERT_TRUE(f.engine.AddScriptSection("s#1", "bool found = getObjectById(\"root.child\") !is null;\n"
                                                 "bool missing = getObjectById(\"root.other\") is null;", &f.log, 0));
    ASSERT_TRUE(f.engine.BuildScripts(&f.log)) << AllMessages(f.log);
    EXPECT_EQ(f.engine.GetObjectById("root", type), &root);
    EXPECT_EQ(f.engine.GetObjectById("root.child", type), &leaf);
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->GetName(), "Node");
    for (const char* id : {"root.child.child", "root[0]", "root.child[1]", "nothing", "root.nothing", ""})
        EXPECT_EQ(f.engine.GetObjectById(id, type), nullptr) << id;
    EXPECT_TRUE(f.Global<bool>("found"));
    EXPECT_TRUE(f.Global<bool>("missing"));
}

// A model with scripts, built by the model factory with this engine: actions and value-change
// scripts run the skin's code after the build.
TEST(ASAppScriptEngine, AModelRunsItsScriptActionsTriggersAndValueChangeScripts)
{
    SkinTest::CLoad load(R"(<MODEL>
  <SCRIPT script="int runs = 0; int changes = 0; void Bump() { runs++; }"/>
  <ACTION id="go" type="Script" script="Bump();"/>
  <PARAM id="p" max="10" on_value_changed_script="changes++;"/>
  <ACTION_TRIGGER event_id="p.value_changed" script="Bump();" action_id="ignored"/>
</MODEL>)");
    load.Factory().SetScriptEngineFactory(&AppEngineAngelScript::CASAppScriptEngineFactory::GetInstance());
    ASSERT_TRUE(load.Parse(false)) << AllMessages(load.log);
    EXPECT_NE(AllMessages(load.log).find("Compiling Scripts..."), std::string::npos);
    auto* engine = dynamic_cast<CASAppScriptEngine*>(load.Factory().GetExistingScriptEngine());
    ASSERT_NE(engine, nullptr);
    auto* action = load.Get<DataModel::Objects::IConstAction>("go");
    ASSERT_NE(action, nullptr);
    action->Execute();
    load.Param("p")->SetValue(3.0);
    AngelScript::asIScriptModule* module = engine->GetHost().GetModule();
    auto global = [module](const char* name) {
        return *static_cast<int*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName(name)));
    };
    // The action, then the trigger's own script (its action_id is not used).
    EXPECT_EQ(global("runs"), 2);
    EXPECT_EQ(global("changes"), 1);
}

TEST(ASAppScriptEngine, AModelWhoseScriptsDoNotCompileFailsAfterCompilingWithTheLine)
{
    SkinTest::CLoad load("<MODEL>\n  <SCRIPT script=\"void f() {\"/>\n  <PARAM id=\"p\"/>\n</MODEL>");
    load.Factory().SetScriptEngineFactory(&AppEngineAngelScript::CASAppScriptEngineFactory::GetInstance());
    EXPECT_FALSE(load.Parse(false));
    const std::string messages = AllMessages(load.log);
    const std::size_t compiling = messages.find("Compiling Scripts...");
    ASSERT_NE(compiling, std::string::npos) << messages;
    // The file as the parser's own messages name it, the line and the column of the code in it.
    EXPECT_NE(messages.find("model.xml:2:29: Error: Unexpected end of file", compiling), std::string::npos) << messages;
    // What was built stays.
    EXPECT_NE(load.Param("p"), nullptr);
}

// A script that reads an object its skin did not ask for (in requires) is told which object and
// where to ask for it, in a module's script and in a snippet alike; a class the engine made for
// the model is never named, in that message or another.
TEST(ASAppScriptEngine, AnObjectReadButNotRequiredIsNamedWithRequires)
{
    const struct {
        const char* name;
        const char* scripts;
        const char* told;
    } cases[] = {
        {"a member of a top-level object", R"(<SCRIPT requires="a.b" script="double f() { return a.c; }"/>)",
         "'a.c' is read but not required: list it in the requires of the script that reads it"},
        {"a member deeper down", R"(<SCRIPT requires="x.y.z" script="double f() { return x.y.w; }"/>)",
         "'x.y.w' is read but not required"},
        {"in an action's script", R"(<SCRIPT requires="a.b" script="int n = 0;"/><ACTION id="go" type="Script" script="a.c = 1;"/>)",
         "'a.c' is read but not required"},
        {"an object used as a number", R"(<SCRIPT requires="x.y.z" script="double f() { return x.y; }"/>)", "x.y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SkinTest::CLoad load(std::string(R"(<MODEL>
  <PARAM id="a.b"/><PARAM id="a.c"/><PARAM id="x.y.z"/><PARAM id="x.y.w"/>
  )") + c.scripts + "\n</MODEL>");
        load.Factory().SetScriptEngineFactory(&AppEngineAngelScript::CASAppScriptEngineFactory::GetInstance());
        EXPECT_FALSE(load.Parse(false));
        const std::string messages = AllMessages(load.log);
        EXPECT_NE(messages.find(c.told), std::string::npos) << messages;
        EXPECT_EQ(messages.find("Zq::_"), std::string::npos) << messages;
    }
}

// A skin's scripts get the compile bounds of a player's script: globals each initialised from the
// one declared after them (a thousand passes of the compiler over them) are refused at once with
// the line of the global where the time passes the bound.
TEST(ASAppScriptEngine, AModelWhoseScriptsWouldTakeTheCompilerSecondsIsRefusedWithTheLine)
{
    std::string globals;
    for (int i = 0; i < 1000; ++i)
        globals += "int g" + std::to_string(i) + " = g" + std::to_string(i + 1) + " + 1;\n";
    globals += "int g1000 = 1;";
    SkinTest::CLoad load("<MODEL>\n  <SCRIPT script=\"" + globals + "\"/>\n  <PARAM id=\"p\"/>\n</MODEL>");
    load.Factory().SetScriptEngineFactory(&AppEngineAngelScript::CASAppScriptEngineFactory::GetInstance());
    EXPECT_FALSE(load.Parse(false));
    const std::string messages = AllMessages(load.log);
    const std::size_t refused =
        messages.find(": Error: the script and the files it includes would take the compiler more than 3 s");
    ASSERT_NE(refused, std::string::npos) << messages;
    EXPECT_EQ(messages.rfind("model.xml:", refused), messages.rfind('\n', refused) + 1) << messages;
    EXPECT_NE(load.Param("p"), nullptr);
}

// A skin's compile that passes the ceiling of a compile (here none at all) is stopped: the load
// fails with the line of the script, the engine is abandoned with what it holds, and the next load
// gets a fresh one.
TEST(ASAppScriptEngine, AModelWhoseCompileIsStoppedAtTheCeilingFailsWithTheLineAndTheNextLoadWorks)
{
    const char* skin = R"(<MODEL>
  <SCRIPT script="int runs = 0; void Bump() { runs++; } double table(int i) { return i * 0.5; }"/>
  <ACTION id="go" type="Script" script="Bump();"/>
  <PARAM id="p" max="10"/>
</MODEL>)";
    {
        SkinTest::CLoad load(skin);
        load.Factory().SetScriptEngineFactory(&AppEngineAngelScript::CASAppScriptEngineFactory::GetInstance());
        const AngelScriptEngine::SScriptCompileCeiling previous = AngelScriptEngine::GetScriptCompileCeiling();
        AngelScriptEngine::SScriptCompileCeiling stopAtOnce;
        stopAtOnce.allocations = 1;
        AngelScriptEngine::SetScriptCompileCeiling(stopAtOnce);
        const bool parsed = load.Parse(false);
        AngelScriptEngine::SetScriptCompileCeiling(previous);
        EXPECT_FALSE(parsed);
        const std::string messages = AllMessages(load.log);
        EXPECT_NE(messages.find("model.xml:2:"), std::string::npos) << messages;
        EXPECT_NE(messages.find("Error: compiling the script took more than"), std::string::npos) << messages;
        auto* engine = dynamic_cast<CASAppScriptEngine*>(load.Factory().GetExistingScriptEngine());
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(engine->GetScriptEngine(), nullptr);
        // The action's script has no engine to run on: it does nothing.
        auto* action = load.Get<DataModel::Objects::IConstAction>("go");
        ASSERT_NE(action, nullptr);
        action->Execute();
        EXPECT_NE(load.Param("p"), nullptr);
    }
    SkinTest::CLoad again(skin);
    again.Factory().SetScriptEngineFactory(&AppEngineAngelScript::CASAppScriptEngineFactory::GetInstance());
    ASSERT_TRUE(again.Parse(false)) << AllMessages(again.log);
    auto* engine = dynamic_cast<CASAppScriptEngine*>(again.Factory().GetExistingScriptEngine());
    ASSERT_NE(engine, nullptr);
    again.Get<DataModel::Objects::IConstAction>("go")->Execute();
    AngelScript::asIScriptModule* module = engine->GetHost().GetModule();
    EXPECT_EQ(*static_cast<int*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName("runs"))), 1);
}

} // namespace

namespace ASAppScriptEngineWorkers {

// A worker model compiles its scripts into an engine of its own, made by the same factory.
TEST(ASAppScriptEngine, AWorkerModelGetsAnEngineOfItsOwn)
{
    SkinTest::CLoad load(R"(<MODEL>
  <WORKER_MODEL id="w" src="worker.xml"/>
  <SCRIPT script="int outer = 1;"/>
</MODEL>)");
    load.m_folder.Write("worker.xml", R"(<MODEL><SCRIPT script="int inner = 2;"/></MODEL>)");
    load.Factory().SetScriptEngineFactory(&AppEngineAngelScript::CASAppScriptEngineFactory::GetInstance());
    ASSERT_TRUE(load.Parse(false)) << AllMessages(load.log);
    auto* worker = load.Get<AppEngine::ISkinModel>("w");
    ASSERT_NE(worker, nullptr);
    auto* inner = dynamic_cast<CASAppScriptEngine*>(worker->FindScriptModel());
    ASSERT_NE(inner, nullptr);
    EXPECT_NE(inner, load.Factory().GetExistingScriptEngine());
    EXPECT_GE(inner->GetHost().GetModule()->GetGlobalVarIndexByName("inner"), 0);
}

} // namespace ASAppScriptEngineWorkers
