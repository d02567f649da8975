/*
 * Checks how dotted object ids in a skin model become script globals and members, and what happens
 * to the scripts' handles as the model changes. The tests that need a model wrap markup in
 * CScriptedModel, whose Parse loads the model and builds its scripts. They run script functions
 * through Script actions, then read the results from the model's parameters or from the script
 * module's globals. The order matters: the engine, its types and its module are there to look at
 * only after Parse, and a global a script fills holds its result only after the action has run.
 */
#include "appengine/script/ASAppScriptEngine.h"
#include "appengine/script/ScriptClasses.h"
#include "SkinFactoryLoad.h"

#include "core/diagnostics/MessageLog.h"
#include "datamodel/objects/Collection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Corvel;
using AppEngineAngelScript::CASAppScriptEngine;

// A model built with the skin script engine, and what its scripts left behind.
struct CScriptedModel {
    // Parsing is left to a separate call, so a test can expect it to fail and still read the log.
    explicit CScriptedModel(const std::string& markup) : load(markup)
    {
        // Set before Parse, because the factory needs it while loading to make the engine that
        // Engine() later fetches.
        load.Factory().SetScriptEngineFactory(&AppEngineAngelScript::CASAppScriptEngineFactory::GetInstance());
    }
    bool Parse() { return load.Parse(false); }
    // Usable only after a parse has left a CASAppScriptEngine in the factory; the cast's result is
    // dereferenced at once.
    CASAppScriptEngine& Engine() { return *dynamic_cast<CASAppScriptEngine*>(load.Factory().GetExistingScriptEngine()); }
    // Scans the properties registered with the engine itself, not the globals a script declares in
    // its module. Null means no such name is registered, which the tests use to show that an
    // object was left out.
    AngelScript::asITypeInfo* GlobalType(const char* name)
    {
        AngelScript::asIScriptEngine* engine = Engine().GetHost().GetEngine();
        for (AngelScript::asUINT i = 0; i < engine->GetGlobalPropertyCount(); ++i) {
            const char* found = nullptr;
            int typeId = 0;
            // The namespace is not asked for, so the first property with the name wins, whatever
            // namespace it is in.
            engine->GetGlobalPropertyByIndex(i, &found, nullptr, &typeId);
            if (found && std::string(found) == name)
                return engine->GetTypeInfoById(typeId);
        }
        return nullptr;
    }
    std::string Messages() const
    {
        std::string text;
        for (const auto& message : load.log.GetMessages())
            text += std::string(message.text.GetString()) + "\n";
        return text;
    }
    SkinTest::CLoad load;
};

// Lists names in the engine's property order. A null type gives an empty list, just as a type
// without properties does.
std::vector<std::string> MemberNames(AngelScript::asITypeInfo* type)
{
    std::vector<std::string> names;
    for (AngelScript::asUINT i = 0; type && i < type->GetPropertyCount(); ++i) {
        const char* name = nullptr;
        type->GetProperty(i, &name);
        names.emplace_back(name);
    }
    return names;
}

// A dot separates pieces and is dropped, while a bracket starts a piece of its own and stays in
// it, so an index can be told from a name.
TEST(ScriptClasses, IdentifiersSplitIntoNamesAndIndexPieces)
{
    using Pieces = std::vector<std::string>;
    EXPECT_EQ(AppEngineAngelScript::SplitIdentifierPieces("dsp.eq.freq"), (Pieces{"dsp", "eq", "freq"}));
    EXPECT_EQ(AppEngineAngelScript::SplitIdentifierPieces("items[2].gain"), (Pieces{"items", "[2]", "gain"}));
    EXPECT_EQ(AppEngineAngelScript::SplitIdentifierPieces("m[1][2]"), (Pieces{"m", "[1]", "[2]"}));
    // Two dots in a row leave an empty piece between them instead of being merged into one
    // separator.
    EXPECT_EQ(AppEngineAngelScript::SplitIdentifierPieces("a..b"), (Pieces{"a", "", "b"}));
}

TEST(ScriptClasses, DottedIdentifiersBecomeMembersThatScriptsReadAndWrite)
{
    // Builds an id of 101 names: "deep" followed by a hundred times "d".
    std::string deep = "deep";
    for (int i = 0; i < 100; ++i)
        deep += ".d";
    CScriptedModel model(R"(<MODEL>
  <PARAM id=")" + deep + R"("/>
  <REQUIRED_OBJECTS object_ids=")" + deep + R"("/>
  <EXPOSED_OBJECTS object_ids=")" + deep + R"("/>
  <PARAM id="dsp.gain" max="10" default="0.7"/>
  <PARAM id="dsp.mix"/>
  <PARAM id="dsp.eq.freq" max="1"/>
  <PARAM id="x.default" max="1"/>
  <PARAM id="bad[a.b"/>
  <SCRIPT requires="dsp.gain;dsp.gain.min;dsp.gain.max;dsp.mix;dsp.eq.freq;x.default;bad[a.b"
          script="double seen = 0; double range = 0; bool found = false;
void Run() { dsp.eq.freq = 0.25; seen = dsp.gain; dsp.gain++; range = dsp.gain.max - dsp.gain.min; x.defaultValue = 1;
  Zq::Param@ p = cast&lt;Zq::Param&gt;(getObjectById(&quot;dsp.eq.freq&quot;)); found = p !is null; }"/>
  <ACTION id="run" type="Script" script="Run();"/>
</MODEL>)");
    // Neither the malformed id nor the one that is too deep fails the load, even though both are
    // asked for.
    ASSERT_TRUE(model.Parse()) << model.Messages();
    AngelScript::asITypeInfo* dsp = model.GlobalType("dsp");
    ASSERT_NE(dsp, nullptr);
    // Members come out sorted by name: the markup declares gain, mix and then eq.
    EXPECT_EQ(MemberNames(dsp), (std::vector<std::string>{"eq", "gain", "mix"}));
    // "default" is a reserved word in AngelScript, so the member gets the name defaultValue, which
    // Run() writes to.
    EXPECT_EQ(MemberNames(model.GlobalType("x")), (std::vector<std::string>{"defaultValue"}));
    // The broken index leaves the object out; its first name stays a plain path node.
    EXPECT_EQ(MemberNames(model.GlobalType("bad")), std::vector<std::string>{});
    // Too deep to be shown to scripts.
    EXPECT_NE(model.load.Param(deep.c_str()), nullptr);
    EXPECT_EQ(model.GlobalType("deep"), nullptr);

    model.load.Get<DataModel::Objects::IConstAction>("run")->Execute();
    EXPECT_DOUBLE_EQ(model.load.Param("dsp.eq.freq")->GetValue(), 0.25);
    // The default 0.7 is read into seen first, then dsp.gain++ writes 1.7 back to the parameter,
    // within its max of 10.
    EXPECT_DOUBLE_EQ(model.load.Param("dsp.gain")->GetValue(), 1.7);
    EXPECT_DOUBLE_EQ(model.load.Param("x.default")->GetValue(), 1.0);
    AngelScript::asIScriptModule* module = model.Engine().GetHost().GetModule();
    EXPECT_DOUBLE_EQ(*static_cast<double*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName("seen"))), 0.7);
    EXPECT_DOUBLE_EQ(*static_cast<double*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName("range"))), 10);
    EXPECT_TRUE(*static_cast<bool*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName("found"))));
}

// A name a script cannot write (a word of the language, a registered function's or type's name)
// would make the engine refuse the whole interface: only the objects under it are left out, each
// named once, and every other script runs.
TEST(ScriptClasses, NamesScriptsCannotTakeLeaveOutOnlyTheirObjects)
{
    CScriptedModel model(R"(<MODEL>
  <PARAM id="in.gain" max="1"/>
  <PARAM id="out.level" max="1"/>
  <PARAM id="log" max="1"/>
  <PARAM id="string.x" max="1"/>
  <PARAM id="dsp.in.gain" max="1"/>
  <PARAM id="dsp.gain" max="1"/>
  <PARAM id="knob" max="1"/>
  <EXPOSED_OBJECTS object_ids="in.gain;out.level;log;string.x;dsp.in.gain;dsp.gain;knob"/>
  <SCRIPT script="void Set() { knob = 0.5; dsp.gain = 0.25; }"/>
  <ACTION id="set" type="Script" script="Set();"/>
</MODEL>)");
    ASSERT_TRUE(model.Parse()) << model.Messages();
    const std::string messages = model.Messages();
    for (const char* named : {"'in.gain': 'in' is a word of the script language", "'out.level': 'out' is a word",
                              "'log': 'log' is the name of a script function", "'string.x': 'string' is the name of a script type",
                              "'dsp.in.gain': 'in' is a word"}) {
        const std::size_t at = messages.find(named);
        EXPECT_NE(at, std::string::npos) << named << "\n" << messages;
        // Searching on from at + 1 shows the message is logged once. If the first search failed,
        // at + 1 wraps round to 0 and this search finds nothing either.
        EXPECT_EQ(messages.find(named, at + 1), std::string::npos) << named << "\n" << messages;
    }
    // A refused name in the middle of an id drops only that branch: dsp.in.gain goes, while
    // dsp.gain stays a member of the same dsp.
    EXPECT_EQ(MemberNames(model.GlobalType("dsp")), std::vector<std::string>{"gain"});
    EXPECT_EQ(model.GlobalType("in"), nullptr);
    model.load.Get<DataModel::Objects::IConstAction>("set")->Execute();
    EXPECT_DOUBLE_EQ(model.load.Param("knob")->GetValue(), 0.5);
    EXPECT_DOUBLE_EQ(model.load.Param("dsp.gain")->GetValue(), 0.25);
}

// Handles of generated classes are const: reassigning one would release a reference that was never
// added and free the proxies early.
TEST(ScriptClasses, MemberHandlesCannotBeReassigned)
{
    CScriptedModel model(R"(<MODEL>
  <PARAM id="a.b.c"/>
  <SCRIPT requires="a.b.c" script="void Drop() { @a.b = null; }"/>
</MODEL>)");
    // The assignment is refused when the script is compiled, so the load itself fails and Drop()
    // is never run.
    EXPECT_FALSE(model.Parse());
    EXPECT_NE(model.Messages().find("Error"), std::string::npos) << model.Messages();
}

// A class is matched by the names and types of its members, so the differing max of left.gain and
// right.gain plays no part. The label object shows that a class can hold a value of its own and
// members beside it.
TEST(ScriptClasses, SameStructuresShareAClassAndDeclaredClassesAreCheckedAgainstTheirFirstUse)
{
    CScriptedModel model(R"(<MODEL>
  <PARAM id="left.gain" max="1"/>
  <PARAM id="right.gain"/>
  <PARAM id="third.gain"/>
  <STRING id="label"/>
  <STRING id="label.tip"/>
  <PARAM id="other.gain"/>
  <PARAM id="other.pan"/>
  <SCRIPT_OBJECT_CLASS object_id="left" class_name="Channel"/>
  <SCRIPT_OBJECT_CLASS object_id="other" class_name="Channel"/>
  <SCRIPT_OBJECT_CLASS object_id="label" class_name="Label"/>
  <SCRIPT requires="left.gain;right.gain;third.gain;other.gain;other.pan;label;label.tip"
          script="void Set() { Channel@ c = left; c.gain = 0.5; Label@ l = label; l = &quot;on&quot;; l = l + &quot;!&quot;; l.tip = l; }"/>
  <ACTION id="set" type="Script" script="Set();"/>
</MODEL>)");
    // The clash over Channel is only logged; the load still succeeds and other gets a class with
    // another name.
    ASSERT_TRUE(model.Parse()) << model.Messages();
    EXPECT_STREQ(model.GlobalType("left")->GetName(), "Channel");
    EXPECT_STREQ(model.GlobalType("right")->GetName(), model.GlobalType("third")->GetName());
    EXPECT_STRNE(model.GlobalType("right")->GetName(), model.GlobalType("other")->GetName());
    // The structure of the refused object comes before "vs", the definition set by left after it.
    EXPECT_NE(model.Messages().find("other is incompatible with previous definition of Channel:\n"
                                    "Object{Zq::Param gain;Zq::Param pan;}\nvs\nObject{Zq::Param gain;}"),
              std::string::npos)
        << model.Messages();
    model.load.Get<DataModel::Objects::IConstAction>("set")->Execute();
    EXPECT_DOUBLE_EQ(model.load.Param("left.gain")->GetValue(), 0.5);
    auto* tip = model.load.Get<DataModel::Objects::IConstCaptureString>("label.tip");
    ASSERT_NE(tip, nullptr);
    // Set() gives label "on", appends "!" and copies the result to its tip, so the tip shows both
    // the read and the write through the handle.
    EXPECT_STREQ(tip->GetValue(), "on!");
}

TEST(ScriptClasses, AfterTheModelIsDisconnectedScriptsSeeDeadObjects)
{
    CScriptedModel model(R"(<MODEL>
  <PARAM id="p.q"/>
  <SCRIPT requires="p.q" script="Zq::Param@ kept; string caught;
void Keep() { @kept = p.q; }
void Use() { try { kept = 1; } catch { caught = getExceptionInfo(); } }"/>
  <ACTION id="keep" type="Script" script="Keep();"/>
  <ACTION id="use" type="Script" script="Use();"/>
</MODEL>)");
    ASSERT_TRUE(model.Parse()) << model.Messages();
    // The handle has to be taken while the parameter is still connected, so that Use() later meets
    // an object that died under it.
    model.load.Get<DataModel::Objects::IConstAction>("keep")->Execute();
    auto* use = model.load.Get<DataModel::Objects::IConstAction>("use");
    CASAppScriptEngine& engine = model.Engine();
    engine.Disconnect();
    // The action itself is still there; its command was compiled before the disconnect.
    use->Execute();
    AngelScript::asIScriptModule* module = engine.GetHost().GetModule();
    EXPECT_EQ(*static_cast<std::string*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName("caught"))),
              "Dead object access");
    // The exception comes before the write, so the 1 that Use() assigns never reaches the
    // parameter.
    EXPECT_DOUBLE_EQ(model.load.Param("p.q")->GetValue(), 0.0);
}

} // namespace

namespace ScriptClassesEvents {

// A model event that fires while no script runs (a control moved, a timer) still reaches the
// script's callbacks: the engine runs them under the budgets of a call.
TEST(ScriptClasses, EventCallbacksRunWhenTheModelChangesOutsideAnyScript)
{
    CScriptedModel model(R"(<MODEL>
  <PARAM id="p" max="10"/>
  <SCRIPT requires="p;p.value_changed" script="int hits = 0; double last = 0;
void Seen() { hits++; last = p; }
void Hook() { p.value_changed += Seen; }"/>
  <ACTION id="hook" type="Script" script="Hook();"/>
</MODEL>)");
    ASSERT_TRUE(model.Parse()) << model.Messages();
    // Subscribes Seen first; the change below would otherwise go unheard.
    model.load.Get<DataModel::Objects::IConstAction>("hook")->Execute();
    model.load.Param("p")->SetValue(4.0);
    AngelScript::asIScriptModule* module = model.Engine().GetHost().GetModule();
    // One change gives one call, and subscribing alone gives none. The callback already reads the
    // new value, 4.
    EXPECT_EQ(*static_cast<int*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName("hits"))), 1);
    EXPECT_DOUBLE_EQ(*static_cast<double*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName("last"))), 4.0);
}

} // namespace ScriptClassesEvents

namespace ScriptClassesCollections {

// Items that stay keep their proxies when a collection grows; new items get proxies of their own;
// items that go leave handles that see dead objects.
TEST(ScriptClasses, CollectionItemsFollowTheCountAndKeepTheirProxies)
{
    // The item id in the markup gives parameters such as rows[0].gain. The requires pattern with
    // [*] also covers items that do not exist yet, so Grown() compiles with rows[3] although the
    // count starts at 2.
    CScriptedModel model(R"(<MODEL>
  <COLLECTION id="rows" count="2" max_count="6">
    <PARAM id="$item_id$.gain" min="0" max="1"/>
  </COLLECTION>
  <SCRIPT requires="rows;rows[*].gain" script="Zq::Param@ first; Zq::Param@ last; bool same = false; string caught;
void Keep() { @first = rows[0].gain; }
void Grown() { same = rows[0].gain is first; rows[3].gain = 0.75; @last = rows[3].gain; }
void Shrunk() { try { last = 0.5; } catch { caught = getExceptionInfo(); } first = 0.25; }"/>
  <ACTION id="keep" type="Script" script="Keep();"/>
  <ACTION id="grown" type="Script" script="Grown();"/>
  <ACTION id="shrunk" type="Script" script="Shrunk();"/>
</MODEL>)");
    ASSERT_TRUE(model.Parse()) << model.Messages();
    auto run = [&model](const char* id) { model.load.Get<DataModel::Objects::IConstAction>(id)->Execute(); };
    auto* rows = model.load.Get<DataModel::ICollection>("rows");
    ASSERT_NE(rows, nullptr);
    run("keep");
    rows->SetCount(4);
    // Grown() compares with "is", which tests that both handles refer to the same proxy, not that
    // the values are equal.
    run("grown");
    AngelScript::asIScriptModule* module = model.Engine().GetHost().GetModule();
    auto global = [module](const char* name) { return module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName(name)); };
    EXPECT_TRUE(*static_cast<bool*>(global("same")));
    ASSERT_NE(model.load.Param("rows[3].gain"), nullptr);
    EXPECT_DOUBLE_EQ(model.load.Param("rows[3].gain")->GetValue(), 0.75);
    // Removes rows[3], which last still refers to, and keeps rows[0], which first refers to.
    rows->SetCount(1);
    run("shrunk");
    EXPECT_EQ(*static_cast<std::string*>(global("caught")), "Dead object access");
    // This write follows the catch block in Shrunk(), so it shows both that the script went on
    // after the exception and that the kept item's handle still works.
    EXPECT_DOUBLE_EQ(model.load.Param("rows[0].gain")->GetValue(), 0.25);
}

} // namespace ScriptClassesCollections
