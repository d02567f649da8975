// The skin model factory: its passes and build phases, the identifiers a pre-parse pass collects,
// the attributes model elements share, connections resolved at link time, and the persistence and
// exposure lists. Fixtures are tiny model files written by each test.

#include "appengine/FakeScriptEngine.h"
#include "appengine/SkinFactoryLoad.h"
#include "appengine/SkinTestSupport.h"

#include "appengine/factory/ConnectCommands.h"
#include "appengine/model/SkinModel.h"
#include "appengine/factory/SkinModelFactory.h"
#include "appengine/parser/SkinParser.h"
#include "core/diagnostics/MessageLog.h"
#include "core/objects/ClassIds.h"
#include "core/objects/ObjectRegistry.h"
#include "datamodel/values/CaptureObjects.h"
#include "datamodel/values/CustomPropertyFile.h"
#include "datamodel/values/ValueWrappers.h"
#include "datamodel/persistence/ModelState.h"
#include "support/EventWatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace Corvel;
using AppEngine::CSkinModel;
using AppEngine::CSkinModelFactory;
using DataModel::Objects::ICaptureParam;
using DataModel::Objects::ICaptureString;
using DataModel::Objects::IConstCaptureParam;

namespace FactoryTest {

using SkinTest::CLoad;

const char* const kPlainPhases = "Pre-Linking objects (managing dynamic collections)...\n"
                                 "Pre-Compiling Collections...\n"
                                 "Storing objects information...\n"
                                 "Setting up collections count...\n"
                                 "Linking objects...\n"
                                 "Executing Post Build Commands\n"
                                 "Cleaning...\n";

// A script engine that only records what the build asks of it.
class CRecordingEngine : public AppEngineTest::CAcceptingScriptEngine {
public:
    bool BuildScripts(Core::IMessageLog*) override { return compiles; }
    // What BuildScripts reports to the build; a test clears it before Parse to play a script that
    // does not compile.
    bool compiles = true;
};

class CRecordingEngineFactory : public AppEngine::IAppScriptEngineFactory {
public:
    // The new engine goes to the caller, and no pointer to it is kept here; a test that needs it
    // asks the model factory for it.
    AppEngine::IAppScriptEngine* CreateScriptEngine() override { return new CRecordingEngine(); }
};

// A custom action type that looks up the identifiers of its "targets" attribute when connected.
class CLookupAction : public AppEngine::ICustomAction {
public:
    explicit CLookupAction(std::string targets) : m_targets(std::move(targets)) {}
    // Returns the log that was set before, so the caller can put it back when it is done.
    Core::IMessageLog* SetMessageLog(Core::IMessageLog* log) override { return std::exchange(m_log, log); }
    bool Connect(AppEngine::IAppModelConnect& model) override
    {
        // The result is dropped on purpose: asking is the whole effect. In a pre-parse pass the
        // model notes the identifiers asked for, which is how "looked.up" becomes required in
        // PreParseCollectsWhatTheSkinRefersTo.
        model.GetObject(m_targets.c_str());
        return true;
    }
    void Disconnect() override {}
    void Execute() override {}

private:
    std::string m_targets;
    Core::IMessageLog* m_log = nullptr;
};

// Makes CLookupAction objects and can count its own destruction through a pointer, so a test sees
// exactly when a registration table lets go of it. Without a counter it works the same and counts
// nothing.
class CLookupActionFactory : public AppEngine::ICustomActionFactory {
public:
    explicit CLookupActionFactory(int* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~CLookupActionFactory() override
    {
        if (m_destroyed)
            ++*m_destroyed;
    }
    Core::IMessageLog* SetMessageLog(Core::IMessageLog* log) override { return std::exchange(m_log, log); }
    AppEngine::ICustomAction* CreateAction(const Containers::IConstNamedAttributes& attributes) const override
    {
        // Without a "targets" attribute no action is made and the caller gets null.
        const char* targets = attributes.GetAttribute("targets");
        return targets ? new CLookupAction(targets) : nullptr;
    }

private:
    int* m_destroyed;
    Core::IMessageLog* m_log = nullptr;
};

} // namespace FactoryTest

using FactoryTest::CLoad;

TEST(SkinModelFactory, ToolConnectsNormalizedParametersAndLogsThePhasesInOrder)
{
    SkinTest::CTempSkinFolder folder;
    const std::string path = folder.Write("connection.xml", R"(<MODEL id="demo">
  <PARAM id="a" min="0" max="1"/>
  <PARAM id="b" min="0" max="100"/>
  <PARAM_CONNECTION id1="a" id2="b" normalized="true"/>
</MODEL>)");
    // The options are carried out in the order given: a=0.5 puts b in the middle of 0 to 100,
    // which prints 50, and then b=25 comes back through the connection as a=0.25.
    const SkinTest::CToolRun run = SkinTest::RunProgram({CORVEL_SKINMODEL_EXE, path, "--set", "a=0.5", "--print", "b",
                                                         "--set", "b=25", "--print", "a"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The whole output is compared, so an extra, missing or reordered phase fails here. There are
    // no script phases, as the tool's model has no script engine in this run.
    EXPECT_EQ(run.output, std::string("info: Pre-Parsing the model...\ninfo: Parsing the model...\n") +
                              "info: Pre-Linking objects (managing dynamic collections)...\n"
                              "info: Pre-Compiling Collections...\n"
                              "info: Storing objects information...\n"
                              "info: Setting up collections count...\n"
                              "info: Linking objects...\n"
                              "info: Executing Post Build Commands\n"
                              "info: Cleaning...\n"
                              "b=50\na=0.25\n");

    const std::string broken = folder.Write("broken.xml", R"(<MODEL><PARAM id="a"/><PARAM_CONNECTION id1="nope" id2="a"/></MODEL>)");
    const SkinTest::CToolRun failed = SkinTest::RunProgram({CORVEL_SKINMODEL_EXE, broken});
    EXPECT_EQ(failed.exitCode, 1) << failed.output;
    // The bad identifier comes to light only in the linking phase, and the message gives the file
    // and the line of the connection that names it.
    EXPECT_NE(failed.output.find("info: Linking objects...\nerror: broken.xml:1: nope: Unknown identifier (object does not exist).\n"),
              std::string::npos)
        << failed.output;
    EXPECT_NE(failed.output.find("error: Fatal error: model parsing failed\n"), std::string::npos) << failed.output;
}

TEST(SkinModelFactory, ScriptPhasesAppearOnlyWithAnEngineAndItsFailureFailsTheBuild)
{
    CLoad load(R"(<MODEL><PARAM id="a"/></MODEL>)");
    FactoryTest::CRecordingEngineFactory engines;
    load.Factory().SetScriptEngineFactory(&engines);
    // The cast holds because the factory set on the line before creates nothing but
    // CRecordingEngine. The engine has to be fetched and told to fail before Parse, as the build
    // asks it to compile during that call.
    auto* engine = static_cast<FactoryTest::CRecordingEngine*>(load.Factory().GetScriptEngine());
    ASSERT_NE(engine, nullptr);
    engine->compiles = false;
    EXPECT_FALSE(load.Parse(false));
    // Compared with a build without an engine there are three more phases: Pre-Compiling Script
    // Model, Building Script Model and Compiling Scripts. The phases after the failed compile
    // still run; only the result of Parse tells of the failure. Parse(false) leaves out the
    // Pre-Parsing line.
    EXPECT_EQ(load.Messages(Core::IMessageLog::kInfo), "Parsing the model...\n"
                                                       "Pre-Linking objects (managing dynamic collections)...\n"
                                                       "Pre-Compiling Collections...\n"
                                                       "Pre-Compiling Script Model...\n"
                                                       "Storing objects information...\n"
                                                       "Building Script Model...\n"
                                                       "Compiling Scripts...\n"
                                                       "Setting up collections count...\n"
                                                       "Linking objects...\n"
                                                       "Executing Post Build Commands\n"
                                                       "Cleaning...\n");
    // Nothing is rolled back: the model is enabled and its objects stay.
    EXPECT_TRUE(load.model.IsEnabled());
    EXPECT_NE(load.Param("a"), nullptr);
}

TEST(SkinModelFactory, UnknownIdentifierFailsTheLoadButTheOtherLinksConnect)
{
    CLoad load(R"(<MODEL>
  <PARAM id="a" min="0" max="1" default="0.3"/>
  <PARAM id="b" min="0" max="1" default="0.9"/>
  <PARAM id="ro" min="0" max="1"/>
  <PARAM_CONNECTION id1="missing" id2="a"/>
  <PARAM_CONNECTION id1="a" id2="b"/>
  <PARAM_CONNECTION id1="a" id2="$RO$"/>
</MODEL>)");
    // A host object that only reads.
    DataModel::Objects::CParamInfo info(2, 0, 1, 0);
    double hostValue = 0.5;
    // The wrapper gets a getter and no setter, so the object can be read but offers no writable
    // parameter for a connection to use.
    load.model.AddObject("host.ro",
                         DataModel::CreateConstCaptureValueWrapper(&hostValue, AppEngine::AsConst(info),
                                                                   [](double* value) { return *value; }),
                         nullptr, 1);
    // Must come before Parse, as $RO$ is replaced while the file is read; the error then speaks of
    // host.ro and not of the placeholder.
    load.Factory().SetDefine("RO", "host.ro");
    EXPECT_FALSE(load.Parse());
    EXPECT_EQ(load.Messages(Core::IMessageLog::kError), "model.xml:5: missing: Unknown identifier (object does not exist).\n"
                                                        "model.xml:7: host.ro: Unknown parameter identifier (wrong object type).\n"
                                                        "Fatal error: model parsing failed\n");
    EXPECT_TRUE(load.model.IsEnabled());
    // On linking, the value of id1 goes to id2, so b loses its default 0.9 and takes 0.3 from a.
    EXPECT_DOUBLE_EQ(load.Param("b")->GetValue(), 0.3);
    // "ro" was never referred to: with the pre-parse pass it is not made.
    EXPECT_EQ(load.Param("ro"), nullptr);
}

TEST(SkinModelFactory, MissingConnectionIdentifiersNameTheAttribute)
{
    // The last connection lacks both attributes and gets a single message, for id2, because that
    // one is checked first.
    CLoad load(R"(<MODEL><PARAM_CONNECTION id1="a"/><PARAM_CONNECTION id2="a"/><PARAM_CONNECTION/></MODEL>)");
    EXPECT_FALSE(load.Parse(false));
    EXPECT_EQ(load.Messages(Core::IMessageLog::kError), "PARAM_CONNECTION: invalid connection, missing id2 attribute.\n"
                                                        "PARAM_CONNECTION: invalid connection, missing id1 attribute.\n"
                                                        "PARAM_CONNECTION: invalid connection, missing id2 attribute.\n"
                                                        "Fatal error: model parsing failed\n");
}

TEST(SkinModelFactory, ConnectionConstraintWritesBackWhatTheOtherSideKept)
{
    struct Case {
        const char* constraint;
        double firstAfter;
    };
    // Setting a to 5 pushes b against its maximum of 1. With the constraint, which is the default,
    // the 1 that b kept is written back to a; with constraint="false" a stays at 5 and the two
    // sides differ.
    for (const Case& c : {Case{"", 1.0}, Case{"constraint=\"false\"", 5.0}}) {
        CLoad load(std::string(R"(<MODEL><PARAM id="a" min="0" max="10"/><PARAM id="b" min="0" max="1"/>
<PARAM_CONNECTION id1="a" id2="b" )") + c.constraint + "/></MODEL>");
        ASSERT_TRUE(load.Parse()) << load.Messages(Core::IMessageLog::kError);
        load.Param("a")->SetValue(5);
        EXPECT_DOUBLE_EQ(load.Param("b")->GetValue(), 1.0) << c.constraint;
        EXPECT_DOUBLE_EQ(load.Param("a")->GetValue(), c.firstAfter) << c.constraint;
    }
}

TEST(SkinModelFactory, PublishedSettingsOfAConnection)
{
    // A connection with an id publishes its settings as parameters below that id. A dotted
    // attribute such as enabled.name describes the published parameter itself, here its display
    // name, and mode="diff" reads as 1.
    CLoad load(R"(<MODEL><PARAM id="a" min="0" max="1"/><PARAM id="b" min="0" max="1"/>
<PARAM_CONNECTION id="c" id1="a" id2="b" reverse="1" mode="diff" enabled.name="On"/>
<EXPOSED_OBJECTS object_ids="c.enabled;c.reverse;c.mode"/></MODEL>)");
    ASSERT_TRUE(load.Parse()) << load.Messages(Core::IMessageLog::kError);
    ICaptureParam* enabled = load.Param("c.enabled");
    ICaptureParam* reverse = load.Param("c.reverse");
    ICaptureParam* mode = load.Param("c.mode");
    ASSERT_TRUE(enabled && reverse && mode);
    EXPECT_STREQ(enabled->GetInfo().GetName(), "On");
    EXPECT_EQ(enabled->GetValue(), 1.0);
    EXPECT_EQ(reverse->GetValue(), 1.0);
    EXPECT_EQ(mode->GetValue(), 1.0);
    TestSupport::CWatch modeChanges(mode->GetValueChangedEventProvider());
    // 0.4 reads back as 1, so the next line writes a value the setting already has, and the watch
    // still counts it.
    mode->SetValue(0.4); // any non-zero number is on
    mode->SetValue(1);
    EXPECT_EQ(mode->GetValue(), 1.0);
    EXPECT_EQ(modeChanges.Count(), 2); // the wrapper's own event does not compare
    // Negative zero equals zero, so it switches the mode off like a plain 0.
    mode->SetValue(-0.0);
    // With reverse off again, 0.25 arrives at b as 0.25; left on, it would arrive as 0.75.
    reverse->SetValue(0);
    EXPECT_EQ(mode->GetValue(), 0.0);
    load.Param("a")->SetValue(0.25);
    EXPECT_DOUBLE_EQ(load.Param("b")->GetValue(), 0.25);
    // A disabled connection passes nothing on: a moves to 0.75 while b keeps the 0.25 from before.
    enabled->SetValue(0);
    load.Param("a")->SetValue(0.75);
    EXPECT_DOUBLE_EQ(load.Param("b")->GetValue(), 0.25);
}

TEST(SkinModelFactory, PreParseCollectsWhatTheSkinRefersTo)
{
    CLoad load(R"xml(<MODEL id="m">
  <PARAM_LINK from="a.b" to="c"/>
  <PARAM_LINK from="d;e" to="f"/>
  <PARAM_MULTI_LINK from="g;h" to="i"/>
  <CURVE_VALUE_PARAM id="cv" curve_id="curve"/>
  <FUNCTION_INVOKE_ACTION function="OpenUrl" arg_url="'quoted'"/>
  <FUNCTION_INVOKE_ACTION function="OpenUrl" arg_url="site.url"/>
  <FUNCTION_INVOKE_ACTION function="OpenURL" arg_url="other"/>
  <FORMULA_CURVE formula="not a formula ((("/>
  <FORMULA_PARAM id="f2" formula="k*2+sin(l)"/>
  <REQUIRED_OBJECTS object_ids="r1;r2" param_ids="r3"/>
  <STRING id="s" exposed="true"/>
  <ACTION type="Look" targets="looked.up"/>
</MODEL>)xml");
    // The action type has to be known before the pre-parse pass, which reports unknown types as
    // errors. The pass also makes and connects the action, so the identifiers it looks up are
    // collected.
    load.Factory().RegisterCustomActionFactory("Look", new FactoryTest::CLookupActionFactory(), true);
    ASSERT_TRUE(load.Factory().PreParseFile(load.Path().c_str())) << load.Messages(Core::IMessageLog::kError);
    EXPECT_STREQ(load.model.GetId(), "m");
    // A dotted identifier brings its parent along, so a.b also requires a. PARAM_LINK takes "d;e"
    // as one identifier, while PARAM_MULTI_LINK splits "g;h". Formula variables k and l count as
    // references, and so do the ids in REQUIRED_OBJECTS and an object marked exposed.
    for (const char* id : {"a", "a.b", "c", "d;e", "f", "g", "h", "i", "curve", "site", "site.url", "k", "l", "r1", "r2",
                           "r3", "s", "looked", "looked.up"})
        EXPECT_TRUE(load.Required(id)) << id;
    // An element's own id, such as cv or f2, is no reference to it. A quoted argument is literal
    // text, and function names are matched by case, so the argument of "OpenURL" is not collected.
    // The broken FORMULA_CURVE adds nothing and does not fail the pass. "*" is absent too, so the
    // filter really is selective.
    for (const char* id : {"d", "e", "cv", "'quoted'", "quoted", "other", "f2", "*"})
        EXPECT_FALSE(load.Required(id)) << id;
}

TEST(SkinModelFactory, FailedPreParseStopsBeforeTheParsePass)
{
    CLoad load(R"(<MODEL><PARAM id="p" persistent="true"/><ACTION type="Sampler"/>
<FORMULA_PARAM id="f" formula="((("/></MODEL>)");
    EXPECT_FALSE(load.Parse());
    // Both faults are reported, so the pass goes on after the first one. The built-in action types
    // are listed in the message to help the author of the skin.
    EXPECT_EQ(load.Messages(Core::IMessageLog::kError), "model.xml:1: ACTION: unknown action type \"Sampler\"; known types: "
                                                        "PCAnalyze, PCProject, PCSynthesize, ScanDirectory, Script\n"
                                                        "model.xml:2: f: cannot create object (invalid formula)\n"
                                                        "Fatal error: model parsing failed\n");
    EXPECT_EQ(load.Messages(Core::IMessageLog::kInfo), "Pre-Parsing the model...\n");
    // Parameter p is persistent and sound, yet it does not exist, because the parse pass that
    // makes objects was never started.
    EXPECT_EQ(load.Param("p"), nullptr);
}

TEST(SkinModelFactory, PreParseRunsOnceAndWithoutItEverythingIsRequired)
{
    CLoad once(R"(<MODEL><PARAM id="p"/></MODEL>)");
    ASSERT_TRUE(once.Factory().PreParseFile(once.Path().c_str()));
    ASSERT_TRUE(once.Parse(true));
    // The first and the last position are the same only if the line was logged once, so
    // Parse(true) did not repeat the pass made by hand.
    EXPECT_EQ(once.Messages(Core::IMessageLog::kInfo).find("Pre-Parsing"),
              once.Messages(Core::IMessageLog::kInfo).rfind("Pre-Parsing"));
    // Nothing in the file refers to p, and after a pre-parse pass such objects are not made.
    EXPECT_EQ(once.Param("p"), nullptr);

    CLoad all(R"(<MODEL><PARAM id="p"/></MODEL>)");
    ASSERT_TRUE(all.Parse(false));
    // With no pre-parse pass there is no list of references to go by, so any identifier counts as
    // required and p is made.
    EXPECT_TRUE(all.Required("anything.at.all"));
    EXPECT_NE(all.Param("p"), nullptr);
}

TEST(SkinModelFactory, DefinesOfTheFactoryReachEveryPass)
{
    CLoad load(R"(<MODEL><PARAM id="big" max="$_PARAM_MAX_INT_$"/><PARAM id="huge" max="$_PARAM_MAX_$"/>
<PARAM id="$NAME$"/></MODEL>)");
    // The parser is given the name both before and after the factory, and the factory's value
    // still wins, since its defines are copied into the parser when a pass starts.
    load.parser.SetDefine("NAME", "from_parser");
    load.Factory().SetDefine("NAME", "from_factory");
    load.parser.SetDefine("NAME", "set_between");
    ASSERT_TRUE(load.Parse(false)) << load.Messages(Core::IMessageLog::kError);
    // This is 2 to the power 53, up to which a double holds every whole number exactly.
    EXPECT_EQ(load.Param("big")->GetInfo().GetMax(), 9007199254740992.0);
    EXPECT_EQ(load.Param("huge")->GetInfo().GetMax(), std::numeric_limits<double>::max());
    EXPECT_NE(load.Param("from_factory"), nullptr);

    CoreUtilities::CMemMessageLog log;
    CSkinModel model(nullptr, nullptr, nullptr, &log);
    AppEngine::CSkinParser parser(&log);
    CSkinModelFactory factory(log, parser, model, nullptr);
    // The same defines without a file: the factory is built by hand and asked to copy them, so
    // their exact text can be read from the parser.
    factory.CopyDefinesToParser();
    const std::string max = parser.GetVariables().GetAttribute("_PARAM_MAX_");
    // The largest double has 309 digits before the point; with the point and six decimals that
    // makes 316 characters. It is written out in full, without an exponent.
    EXPECT_EQ(max.size(), 316u);
    EXPECT_EQ(max.substr(max.size() - 7), ".000000");
    EXPECT_STREQ(parser.GetVariables().GetAttribute("_PARAM_MAX_INT_"), "9007199254740992");
}

TEST(SkinModelFactory, CustomActionTypeTables)
{
    CLoad load("<MODEL/>");
    CSkinModelFactory& factory = load.Factory();
    int destroyed = 0;
    EXPECT_TRUE(factory.RegisterBuiltInCustomActionFactory("Look", new FactoryTest::CLookupActionFactory(&destroyed), true));
    // The table owns what it is given even when it refuses it: the second factory of the same name
    // is destroyed at once, and so is the one with the empty name below. The caller must not use
    // or delete a factory after handing it over.
    EXPECT_FALSE(factory.RegisterBuiltInCustomActionFactory("Look", new FactoryTest::CLookupActionFactory(&destroyed), true));
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(factory.RegisterCustomActionFactory("", new FactoryTest::CLookupActionFactory(&destroyed), true));
    EXPECT_EQ(destroyed, 2);
    const AppEngine::CNamedCustomActionFactory* builtIn = factory.FindCustomActionFactory("Look");
    // A custom type may take the name of a built-in one. They live in separate tables and the
    // custom one is found first, so the built-in is hidden and not replaced.
    EXPECT_TRUE(factory.RegisterCustomActionFactory("Look", new FactoryTest::CLookupActionFactory(&destroyed), true));
    EXPECT_NE(factory.FindCustomActionFactory("Look"), builtIn);
    EXPECT_TRUE(factory.UnregisterCustomActionFactory("Look"));
    // Unregistering destroys the custom factory only. The built-in one shows through again, and a
    // second call finds nothing to remove, because it does not reach the built-in table.
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(factory.FindCustomActionFactory("Look"), builtIn);
    EXPECT_FALSE(factory.UnregisterCustomActionFactory("Look"));
}

TEST(SkinModelFactory, EnumerationRangeTextsAndDefault)
{
    CLoad load(R"(<MODEL>
  <PARAM id="e" type="enumeration" enum_values="low;mid;high" min="0" max="4" default="mid"/>
  <PARAM id="live" type="enumeration" enum_values="Off;On" default="On"/>
  <PARAM id="n" min="nan" max="inf" default="nan" type="integer"/>
  <PARAM id="t" type="text"/>
  <EXPOSED_OBJECTS object_ids="live.enum_values"/>
</MODEL>)");
    ASSERT_TRUE(load.Parse(false)) << load.Messages(Core::IMessageLog::kError);
    EXPECT_EQ(load.Messages(Core::IMessageLog::kWarning),
              "the number of values in the enumeration list is different from specified min/max range\n");
    const auto& e = load.Param("e")->GetInfo();
    EXPECT_EQ(e.GetMax(), 2.0);
    EXPECT_EQ(e.GetDefaultValue(), 1.0);
    EXPECT_EQ(load.Param("e")->GetValue(), 1.0);
    EXPECT_EQ(load.Param("live")->GetValue(), 1.0);
    auto* values = AppEngine::GetTypedObject<ICaptureString>(load.model.GetObjects(), "live.enum_values", false);
    ASSERT_NE(values, nullptr);
    // The list stays live after the build. The parameter's value is still 1, but that index now
    // reads "b" where it read "On".
    values->SetValue("a;b;c");
    char* text = nullptr;
    load.Param("live")->GetInfo().GetValueToText()->ValueToText(1, &text);
    EXPECT_STREQ(text, "b");
    delete[] text;
    const auto& n = load.Param("n")->GetInfo();
    // The limits and the default were given as nan and inf; the factory puts finite numbers in
    // their place, so later range arithmetic does not have to cope with them.
    EXPECT_TRUE(std::isfinite(n.GetMin()) && std::isfinite(n.GetMax()) && std::isfinite(n.GetDefaultValue()));
    EXPECT_EQ(n.GetType(), 1);
    EXPECT_EQ(load.Param("t")->GetInfo().GetType(), 2);
}

TEST(SkinModelFactory, HostileValueFormatsAreRefusedWithAWarning)
{
    const std::string longFormat(1000, '1');
    // A format is the part that would follow the percent sign, such as ".3", so even the common
    // "%.3f" is refused. The others carry further conversions, stray percent signs or far too many
    // digits.
    const std::vector<std::string> refused{"1%n", "5s%s", "%%%", longFormat, "%.3f", "1%f%f"};
    std::string markup = "<MODEL>";
    for (std::size_t i = 0; i < refused.size(); ++i)
        markup += "<PARAM id=\"p" + std::to_string(i) + "\" value_format=\"" + refused[i] + "\"/>";
    markup += R"(<PARAM id="good" value_format=".3"/><EXPOSED_OBJECTS object_ids="good.value_format"/></MODEL>)";
    CLoad load(markup);
    ASSERT_TRUE(load.Parse(false)) << load.Messages(Core::IMessageLog::kError);
    std::string expected;
    // The warning quotes at most 32 characters of the refused text followed by "...", so the
    // format of 1000 digits does not flood the log. The load itself still succeeds.
    for (const std::string& text : refused)
        expected += "PARAM, '" + (text.size() > 32 ? text.substr(0, 32) + "..." : text) +
                    "' : Invalid value format. Using default.\n";
    EXPECT_EQ(load.Messages(Core::IMessageLog::kWarning), expected);
    for (std::size_t i = 0; i < refused.size(); ++i) {
        char* text = nullptr;
        load.Param(("p" + std::to_string(i)).c_str())->GetInfo().GetValueToText()->ValueToText(0.25, &text);
        // The default format has one decimal. 0.25 is held exactly and lies halfway between 0.2
        // and 0.3; it comes out as 0.2.
        EXPECT_STREQ(text, "0.2") << refused[i];
        delete[] text;
    }
    // The published format takes the same checks.
    auto* format = AppEngine::GetTypedObject<ICaptureString>(load.model.GetObjects(), "good.value_format", false);
    ASSERT_NE(format, nullptr);
    EXPECT_STREQ(format->GetValue(), ".3");
    // Formats the same value anew on each call, so the checks below see the effect of the
    // published format. The array is copied and released here, and a null text becomes an empty
    // string.
    auto print = [&load]() {
        char* text = nullptr;
        load.Param("good")->GetInfo().GetValueToText()->ValueToText(1.23456, &text);
        std::string result = text ? text : "";
        delete[] text;
        return result;
    };
    EXPECT_EQ(print(), "1.235");
    // A refused format is not kept: the string reads back empty and the parameter returns to one
    // decimal, not to the .3 it had before. A valid format set afterwards works again.
    format->SetValue("1%n");
    EXPECT_STREQ(format->GetValue(), "");
    EXPECT_EQ(print(), "1.2");
    format->SetValue(".2");
    EXPECT_EQ(print(), "1.23");
}

TEST(SkinModelFactory, SavedStateHoldsExactlyThePersistentObjects)
{
    // band? takes one character and minds case, so it covers band1 and band2 but not Band3. In the
    // first PERSISTENT_OBJECTS an empty param_ids is present and object_ids is not used, so plain
    // is left out; the second has no param_ids, and listed is taken.
    CLoad load(R"(<MODEL>
  <PARAM id="band2" default="0"/>
  <PARAM id="other" persistent="1"/>
  <PARAM id="band1"/>
  <PARAM id="Band3"/>
  <PARAM id="plain"/>
  <PARAM id="listed"/>
  <PERSISTENT_PARAMS param_ids="band?"/>
  <PERSISTENT_OBJECTS param_ids="" object_ids="plain"/>
  <PERSISTENT_OBJECTS object_ids="listed"/>
</MODEL>)");
    ASSERT_TRUE(load.Parse(false)) << load.Messages(Core::IMessageLog::kError);
    DataModel::Persistence::CModelState state;
    load.model.SaveState(state, nullptr, false);
    std::vector<std::string> saved;
    for (const auto& entry : state.GetParams())
        saved.emplace_back(entry.GetName().GetString());
    // The names come out sorted, not in the order of the file, where band2 stands first.
    EXPECT_EQ(saved, (std::vector<std::string>{"band1", "band2", "listed", "other"}));
    EXPECT_TRUE(load.Factory().GetPersistentObjects().IsExposed("band2") == false); // emptied by the build
}

TEST(SkinModelFactory, ExposedObjectsReachTheModelAndParentsFollow)
{
    // When EXPOSED_OBJECTS has both lists, object_ids is the one that counts, so y stays hidden.
    // Parameter x gets in through its own attribute.
    CLoad load(R"(<MODEL><PARAM id="a.b.c"/><PARAM id="x" exposed="true"/><PARAM id="y"/>
<EXPOSED_OBJECTS object_ids="a.b.c" param_ids="y"/></MODEL>)");
    ASSERT_TRUE(load.Parse(false));
    const auto& exposed = load.model.GetExposedObjects();
    EXPECT_NE(exposed.GetObject("a.b.c"), nullptr);
    EXPECT_NE(exposed.GetObject("x"), nullptr);
    EXPECT_EQ(exposed.GetObject("y"), nullptr);
    // A parent becomes exposed along with its child, although a.b is not listed anywhere.
    EXPECT_TRUE(load.model.GetExposedObjectsFilter()->IsExposed("a.b"));
}

TEST(SkinModelFactory, ModelVariablesAndIdentifier)
{
    Core::CCapture capture; // outlives the model, as the user interface's does
    CLoad load(R"(<MODEL id="main"><PARAM id="p"/><EXPOSED_OBJECTS object_ids="alive;gui.capturing;gui.BeginCapture;gui.EndCapture"/></MODEL>)");
    // Has to be set before Parse, so that the gui objects named in the file can be tied to this
    // capture while the model is built.
    load.Factory().SetGUICapture(&capture);
    ASSERT_TRUE(load.Parse());
    EXPECT_STREQ(load.model.GetId(), "main");
    ICaptureParam* alive = load.Param("alive");
    ASSERT_NE(alive, nullptr);
    EXPECT_EQ(alive->GetValue(), 1.0);
    // The "alive" variable is the model's enabled state seen as a parameter: it reads 1 after the
    // load, and writing 0 disables the model.
    alive->SetValue(0);
    EXPECT_FALSE(load.model.IsEnabled());
    auto* capturing = AppEngine::GetTypedObject<IConstCaptureParam>(load.model.GetObjects(), "gui.capturing", false);
    ASSERT_NE(capturing, nullptr);
    auto* begin = AppEngine::GetTypedObject<DataModel::Objects::IConstAction>(load.model.GetObjects(), "gui.BeginCapture", false);
    auto* end = AppEngine::GetTypedObject<DataModel::Objects::IConstAction>(load.model.GetObjects(), "gui.EndCapture", false);
    ASSERT_TRUE(begin && end);
    TestSupport::CWatch changes(capturing->GetValueChangedEventProvider());
    begin->Execute();
    EXPECT_EQ(capturing->GetValue(), 1.0);
    end->Execute();
    EXPECT_EQ(capturing->GetValue(), 0.0);
    // One event for the start of the capture and one for its end; the watch was attached before
    // either.
    EXPECT_EQ(changes.Count(), 2);
}

namespace FactoryTest {

class CRefreshTime : public System::IRefreshTime {
public:
    void SetRefreshTime(int milliseconds) override { period = milliseconds; }
    int GetRefreshTime() const override { return period; }
    // Public, so a test can read the period that arrived. 40 is the value a timer keeps when
    // nobody sets it, and the cases below rely on that number.
    int period = 40;
};

// A loader class registered under a GUID of the tests' own.
constexpr char kTestLoaderClass[] = "{6A1F3C52-0B7E-4E59-9D0C-5F4B7A3E2D11}";

class CTestLoader : public DataModel::Objects::IDynamicPropertyValueLoader {
public:
    // The loader only has to be created and destroyed in these tests, so it has nothing to load.
    DataModel::Objects::IDynamicPropertyValue* LoadValue(const char*) override { return nullptr; }
};

class CTestLoaderFactory : public Runtime::IObjectFactory {
public:
    void* CreateInstance(const char* classId, const char* interfaceId) override
    {
        // Both the class and the interface have to match; for any other pair the answer is null,
        // which tells the caller that no such object can be made.
        if (!Runtime::Detail::SameGuid(classId, kTestLoaderClass) ||
            !Runtime::Detail::SameGuid(interfaceId, Guids::kIDynamicPropertyValueLoader))
            return nullptr;
        // The cast to the interface comes before the turn into void*, because the receiver casts
        // the bare pointer straight back to that interface. A plain CTestLoader pointer would be
        // right only if both addresses happened to be equal.
        return static_cast<DataModel::Objects::IDynamicPropertyValueLoader*>(new CTestLoader());
    }
};

// Lists the names of the entries attached to an object info. An info without a factory has no
// entries, so null gives an empty list and not an error.
std::vector<std::string> MetadataNames(const DataModel::IConstObjectInfo& info)
{
    std::vector<std::string> names;
    const Runtime::IClonableNamedObjectsFactory* metadata = info.GetNamedObjectsFactory();
    if (!metadata)
        return names;
    // The iterator is created for the caller, who owns it, hence the unique_ptr.
    std::unique_ptr<Containers::IConstValueIterator<const char*>> it(metadata->CreateNamesIterator());
    for (it->First(); !it->IsDone(); it->Next())
        names.emplace_back(it->GetValue());
    return names;
}

} // namespace FactoryTest

TEST(SkinModelFactory, SharedAttributeReaders)
{
    CLoad load("<MODEL/>");
    CSkinModelFactory& factory = load.Factory();
    // No file is read here, so the filter is opened by hand: "*" stands for every identifier, and
    // t.refresh_time_ms below counts as required.
    load.model.GetRequiredObjectsFilter()->AddExposedObject("*");
    auto attributes = [](std::initializer_list<std::pair<const char*, const char*>> pairs) {
        Containers::CNamedAttributes result;
        for (const auto& [name, value] : pairs)
            result.SetAttribute(name, value);
        return result;
    };

    struct FlagCase {
        const char* text; // null: absent
        bool enabled;
        bool reversed;
    };
    // The two readers treat text differently. Enabled is true unless the text says 0 or false, so
    // "yes" and a missing attribute both enable. Reverse is false unless the text says so clearly:
    // "1" reverses, but "yes" does not.
    for (const FlagCase& c : {FlagCase{nullptr, true, false}, FlagCase{"0", false, false}, FlagCase{"false", false, false},
                              FlagCase{"1", true, true}, FlagCase{"yes", true, false}}) {
        // Starts out disabled, so a true result shows that the reader wrote the state and did not
        // merely leave it alone.
        Core::CEnable enable(false);
        DataModel::Objects::CCaptureParamConnection reverse;
        Containers::CNamedAttributes set;
        if (c.text) {
            set.SetAttribute("enabled", c.text);
            set.SetAttribute("reverse", c.text);
        }
        EXPECT_TRUE(factory.ApplyEnabledAttribute(enable, set, nullptr));
        EXPECT_TRUE(factory.ApplyReverseAttribute(reverse, set, nullptr));
        EXPECT_EQ(enable.IsEnabled(), c.enabled) << (c.text ? c.text : "absent");
        EXPECT_EQ(reverse.IsReversed(), c.reversed) << (c.text ? c.text : "absent");
    }

    struct LockCase {
        const char* locked;
        std::vector<std::string> names;
    };
    // Only "never" leaves the object without a "locked" entry. The unknown word "maybe" is treated
    // like "always", and the call still succeeds.
    for (const LockCase& c : {LockCase{"never", {}}, LockCase{"always", {"locked"}}, LockCase{"maybe", {"locked"}}}) {
        DataModel::Objects::CParamInfo info;
        EXPECT_TRUE(factory.ApplyObjectInfoAttributes(info, attributes({{"locked", c.locked}, {"name", "N"}}), nullptr));
        EXPECT_EQ(FactoryTest::MetadataNames(info), c.names) << c.locked;
        EXPECT_STREQ(info.GetName(), "N");
    }
    // Static, because the registry is given its address and nothing here takes the registration
    // back; a local object would leave a dangling pointer after the test.
    static FactoryTest::CTestLoaderFactory loaderFactory;
    Runtime::RegisterObjectFactory(FactoryTest::kTestLoaderClass, Guids::kIDynamicPropertyValueLoader, &loaderFactory);
    DataModel::Objects::CParamInfo loaded;
    // With a prefix, the reader looks for attributes that begin with it. The type *.* goes by the
    // name ANY, and the entry is stored under the full attribute name, so "ANY_file_loader" finds
    // nothing and "x_ANY_file_loader" gives the loader.
    EXPECT_TRUE(factory.ApplyObjectInfoAttributes(
        loaded, attributes({{"x_load_file_types", "*.*"}, {"x_ANY_file_loader", FactoryTest::kTestLoaderClass}}), "x_"));
    // The info hands out its factory as const, while creating and destroying objects needs a
    // writable one.
    auto* metadata = const_cast<Runtime::IClonableNamedObjectsFactory*>(loaded.GetNamedObjectsFactory());
    ASSERT_NE(metadata, nullptr);
    EXPECT_EQ(metadata->CreateObject("ANY_file_loader", Guids::kIDynamicPropertyValueLoader, nullptr), nullptr);
    void* loader = metadata->CreateObject("x_ANY_file_loader", Guids::kIDynamicPropertyValueLoader, nullptr);
    ASSERT_NE(loader, nullptr);
    // The loader goes back to the factory that made it, under the same interface id, since the
    // bare pointer does not say how to delete it.
    EXPECT_TRUE(metadata->DestroyObject(loader, Guids::kIDynamicPropertyValueLoader));

    DataModel::Objects::CParamInfo loaders;
    // Two file types with one fault each: wav has no loader attribute, and the loader named for
    // ANY cannot be made. Both are reported by a single call, which then returns false.
    EXPECT_FALSE(factory.ApplyObjectInfoAttributes(
        loaders, attributes({{"load_file_types", "*.wav;*.*"}, {"ANY_file_loader", "{00000000-0000-0000-0000-000000000000}"}}),
        nullptr));
    EXPECT_EQ(load.Messages(Core::IMessageLog::kError), "missing wav_file_loader attribute\n"
                                                        "{00000000-0000-0000-0000-000000000000}: invalid file loader type\n");

    FactoryTest::CRefreshTime timer;
    // The attribute sets the timer and, as there is an id, also publishes the period as a
    // parameter whose range can be given by dotted attributes such as refresh_time_ms.max.
    EXPECT_TRUE(factory.ApplyRefreshTimeAttribute(
        timer, attributes({{"id", "t"}, {"refresh_time_ms", "20"}, {"refresh_time_ms.max", "500"}}), nullptr));
    EXPECT_EQ(timer.period, 20);
    ICaptureParam* period = load.Param("t.refresh_time_ms");
    ASSERT_NE(period, nullptr);
    // The default is the 40 the timer had before the attribute was applied, not the 20 it was
    // given.
    EXPECT_EQ(period->GetInfo().GetDefaultValue(), 40.0);
    EXPECT_EQ(period->GetInfo().GetMax(), 500.0);
    EXPECT_STREQ(period->GetInfo().GetUnit(), "ms");
    EXPECT_EQ(period->GetInfo().GetType(), 1);
    period->SetValue(-2.9);
    // The fraction is cut off toward zero: -2.9 becomes -2, where rounding would give -3.
    EXPECT_EQ(timer.period, -2);
}

TEST(SkinModelFactory, ItemModelMergesIntoItsParent)
{
    CoreUtilities::CMemMessageLog parentLog;
    CSkinModel parent(nullptr, nullptr, nullptr, &parentLog);
    // The parent holds an object of this name before the item is loaded, so the item's own
    // "shared" meets a name already in use.
    parent.AddObject("shared", new DataModel::Objects::CCaptureParam(), nullptr, 1);
    parent.GetRequiredObjectsFilter()->AddExposedObject("*");
    {
        // The item lives in an inner block so that it is gone before the parent, whose dictionary
        // points to objects the item owns.
        CLoad item(R"(<MODEL><PARAM id="shared"/><PARAM id="own"/><PARAM_CONNECTION id1="own" id2="shared"/></MODEL>)");
        item.Factory().SetParentModel(&parent);
        EXPECT_FALSE(item.Parse(false));
        // With a parent model set, the Pre-Compiling Collections phase is missing from the list;
        // the remaining phases run in the usual order, even though the load reports failure.
        EXPECT_EQ(item.Messages(Core::IMessageLog::kInfo), "Parsing the model...\n"
                                                          "Pre-Linking objects (managing dynamic collections)...\n"
                                                          "Storing objects information...\n"
                                                          "Setting up collections count...\n"
                                                          "Linking objects...\n"
                                                          "Executing Post Build Commands\n"
                                                          "Cleaning...\n");
        // The same object is now in both dictionaries, not a copy. For the clashing name the
        // parent keeps the object it had, and the item keeps its own.
        EXPECT_EQ(parent.GetObjects().GetObject("own"), item.model.GetObjects().GetObject("own"));
        EXPECT_NE(parent.GetObjects().GetObject("shared"), item.model.GetObjects().GetObject("shared"));
        // The item's objects leave the parent's dictionary before the item goes.
        parent.GetObjects().RemoveObject("own");
    }
}

TEST(SkinModelFactory, ModelRefreshPeriodsReachTheHostsObjects)
{
    struct Case {
        const char* modelAttributes;
        int fast;
        int slow;
    };
    // The two attributes are independent. The object "fast" takes fast_refresh_time and "slow"
    // takes refresh_time_ms; where the attribute is missing, the object keeps its starting 40.
    for (const Case& c : {Case{R"(refresh_time_ms="50" fast_refresh_time="10")", 10, 50},
                          Case{R"(fast_refresh_time="10")", 10, 40}, Case{"", 40, 40}}) {
        CLoad load(std::string("<MODEL ") + c.modelAttributes + "/>");
        FactoryTest::CRefreshTime fast, slow;
        // The objects are put into the model before Parse, because the build is what hands out the
        // periods.
        for (auto [id, timer] : {std::pair{"fast", &fast}, std::pair{"slow", &slow}}) {
            auto* object = new Runtime::CDynamicObject();
            object->AddInterface<System::IRefreshTime>(timer, false, AppEngine::kIRefreshTimeId);
            load.model.GetObjects().AddObject(id, object, 1);
        }
        ASSERT_TRUE(load.Parse(false));
        EXPECT_EQ(fast.period, c.fast) << c.modelAttributes;
        EXPECT_EQ(slow.period, c.slow) << c.modelAttributes;
    }
}

TEST(SkinModelFactory, StateToRestoreIsAppliedAtTheEndOfTheBuild)
{
    const char* markup = R"(<MODEL><PARAM id="a" max="1" persistent="true"/><PARAM id="b" max="1" default="0.5"/>
<PARAM_CONNECTION id1="a" id2="b"/></MODEL>)";
    // Declared outside the block, so the saved state outlasts the model it came from and the
    // second load cannot lean on the first.
    DataModel::Persistence::CModelState state;
    {
        CLoad first(markup);
        ASSERT_TRUE(first.Parse());
        first.Param("a")->SetValue(0.75);
        first.model.SaveState(state, nullptr, false);
    }
    CLoad second(markup);
    // Only handed over here; the values are applied when Parse builds the model, so the state has
    // to stay alive until then. Only a is persistent, so b can reach 0.75 in place of its default
    // 0.5 only through the connection.
    second.Factory().SetStateToRestore(&state);
    ASSERT_TRUE(second.Parse());
    EXPECT_DOUBLE_EQ(second.Param("a")->GetValue(), 0.75);
    // Restored after linking: the connection carried the restored value across.
    EXPECT_DOUBLE_EQ(second.Param("b")->GetValue(), 0.75);
}
