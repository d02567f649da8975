// Every registered way to make an object (factories, list factories, constructors) and every
// registered function that returns a handle, made to raise its exception inside a script's try:
// the script catches it and runs on, and the context's next run finds nothing left behind. (An
// object such a call returned along with its exception stayed in the engine's object register,
// where the engine's assertion ended the host at the context's next run.) The registrations are
// listed from the set-up engine, so that one added later needs its row here; every way of running
// scripts takes the same path.

#include "scripting/engine/ASEngine.h"
#include "scripting/jit/ScriptJIT.h"

#include "scripting/jit/ScriptJITRun.h"
#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

using namespace AngelScript;
using Corvel::AngelScriptEngine::CASEngine;
using Corvel::AngelScriptEngine::EScriptJITMode;
using Corvel::CoreUtilities::CMemMessageLog;
using TestSupport::AllMessages;

namespace {

// What the rows' code may use: classes whose construction or copy fails in a script call the
// engine makes for the native, objects made while there is memory, and fill(), which takes the
// memory arrays and file objects may use (not the last few bytes).
constexpr const char* kHelpers = R"(
int made = 0;
class Bomb { Bomb() { if (++made > 1) { int zero = 0; made /= zero; } } }
class Cop { Cop@ opAssign(const Cop&in other) { int zero = 0; made /= zero; return this; } }
array<int> small(4);
dictionary keyed = {{"a", 1}};
filesystem files;
array<array<uint8>@> hog;
void fill()
{
    hog.reserve(256);
    for (uint n = 1 << 28; n > 0;) {
        try { hog.insertLast(array<uint8>(n)); } catch { n /= 2; }
    }
}
)";

// A row: the registration as the engine declares it, and code that makes it raise the exception
// the script catches, with the memory filled first or not; code null for a registration that
// raises nothing a script brings about (it may only run out of the process's memory).
struct SRaisingCase {
    const char* declaration;
    const char* code;
    const char* caught;
    bool filled;
};

const SRaisingCase kCases[] = {
    // Arrays; an array's elements are made by their own factories, a value given copied by opAssign.
    {"T[]@ array(int&in)", "array<int> a;", "Out of memory", true},
    {"T[]@ array(int&in, uint)", "array<int> a(uint(-1));", "Too large array size", false},
    {"T[]@ array(int&in, uint)", "array<double> a(1 << 26);", "Out of memory", false},
    {"T[]@ array(int&in, uint)", "made = 1; array<Bomb> a(1);", "An exception occurred in a nested call", false},
    {"T[]@ array(int&in, uint)", "array<array<int>@>@ h; @h = array<array<int>@>(1 << 26);", "Out of memory", false},
    {"T[]@ array(int&in, uint, const T&in)", "array<double> a(1 << 26, 0.5);", "Out of memory", false},
    {"T[]@ array(int&in, uint, const T&in)", "Cop c; array<Cop> a(2, c);", "An exception occurred in a nested call",
     false},
    {"T[]@ $list(int&in, int&in) { repeat T }", "array<int> a = {1, 2, 3, 4};", "Out of memory", true},
    // Strings.
    {"string::string()", nullptr, nullptr, false},
    {"string::string(const string&in)", nullptr, nullptr, false},
    {"string[]@ string::split(const string&in) const", "array<string>@ p = \"a,b\".split(\",\");", "Out of memory",
     true},
    {"utf8::iterator::iterator()", nullptr, nullptr, false},
    {"utf8::iterator::iterator(const string&in)", nullptr, nullptr, false},
    {"utf8::iterator::iterator(const utf8::iterator&in)", nullptr, nullptr, false},
    // Dictionaries.
    {"dictionary@ dictionary()", nullptr, nullptr, false},
    {"dictionary@ $list(int&in) { repeat { string, ? } }", "dictionary d = {{\"a\", small}};", "Out of memory", true},
    {"dictionaryValue::dictionaryValue()", nullptr, nullptr, false},
    {"string[]@ dictionary::getKeys() const", "array<string>@ k = keyed.getKeys();", "Out of memory", true},
    // Files and XML.
    {"file@ file()", "file f;", "Out of memory", true},
    {"filesystem@ filesystem()", nullptr, nullptr, false},
    {"string[]@ filesystem::getDirs() const", "array<string>@ d = files.getDirs();", "Out of memory", true},
    {"string[]@ filesystem::getFiles() const", "array<string>@ d = files.getFiles();", "Out of memory", true},
    {"XmlNode@ XmlNode()", "XmlNode n;", "Out of memory", true},
    {"XmlNode@ XmlParse(const string&inout)", "XmlNode@ n = XmlParse(\"<a><b/></a>\");", "Out of memory", true},
    {"XmlNode@ XmlParseFile(const string&inout)", "XmlNode@ n = XmlParseFile(xmlFile);", "Out of memory", true},
    // Values of any type.
    {"any@ any()", nullptr, nullptr, false},
    {"any@ any(?&in)", "any a(small);", "Out of memory", true},
    {"any@ any(const int64&in)", nullptr, nullptr, false},
    {"any@ any(const double&in)", nullptr, nullptr, false},
    {"ref::ref()", nullptr, nullptr, false},
    {"ref::ref(const ref&in)", nullptr, nullptr, false},
    {"ref::ref(const ?&in)", nullptr, nullptr, false},
    {"datetime::datetime()", nullptr, nullptr, false},
    {"datetime::datetime(const datetime&in)", nullptr, nullptr, false},
    {"datetime::datetime(uint, uint, uint, uint = 0, uint = 0, uint = 0)", nullptr, nullptr, false},
    // Scripts that make scripts: a failed compile or run answers null.
    {"bytecode@ compile(const string&in)", nullptr, nullptr, false},
    {"bytecode@ compileEval(const string&in)", nullptr, nullptr, false},
    {"any@ eval(const string&in)", nullptr, nullptr, false},
    {"any@ eval(const bytecode&in)", nullptr, nullptr, false},
};

std::string Declaration(const asIScriptFunction& function)
{
    return function.GetDeclaration(true, true, false);
}

// Every factory, list factory and constructor of the engine's types, and every registered function
// or method that returns a handle.
std::set<std::string> RegisteredMakers(asIScriptEngine& engine)
{
    std::set<std::string> makers;
    for (asUINT i = 0; i < engine.GetObjectTypeCount(); ++i) {
        const asITypeInfo& type = *engine.GetObjectTypeByIndex(i);
        for (asUINT n = 0; n < type.GetFactoryCount(); ++n)
            makers.insert(Declaration(*type.GetFactoryByIndex(n)));
        for (asUINT n = 0; n < type.GetBehaviourCount(); ++n) {
            asEBehaviours behaviour = asBEHAVE_CONSTRUCT;
            const asIScriptFunction* function = type.GetBehaviourByIndex(n, &behaviour);
            if (behaviour == asBEHAVE_CONSTRUCT || behaviour == asBEHAVE_LIST_CONSTRUCT ||
                behaviour == asBEHAVE_LIST_FACTORY)
                makers.insert(Declaration(*function));
        }
        for (asUINT n = 0; n < type.GetMethodCount(); ++n) {
            const asIScriptFunction& method = *type.GetMethodByIndex(n);
            if (method.GetReturnTypeId() & asTYPEID_OBJHANDLE)
                makers.insert(Declaration(method));
        }
    }
    for (asUINT i = 0; i < engine.GetGlobalFunctionCount(); ++i) {
        const asIScriptFunction& function = *engine.GetGlobalFunctionByIndex(i);
        if (function.GetReturnTypeId() & asTYPEID_OBJHANDLE)
            makers.insert(Declaration(function));
    }
    return makers;
}

// The module: the helpers and one function a row, "void row<index>()", that prints what it caught.
std::string RowsModule(const std::string& xmlFile)
{
    std::string source = "string xmlFile = \"" + xmlFile + "\";\n" + kHelpers;
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        if (kCases[i].code)
            source += "void row" + std::to_string(i) + "() {\n try { " + kCases[i].code +
                      " print(\"not raised\"); } catch { print(\"caught \" + getExceptionInfo()); }\n made = 0;\n}\n";
    }
    return source;
}

} // namespace

TEST(ScriptCaughtExceptions, EveryRegisteredMakerRaisesInToACatchThatRunsOn)
{
    CASEngine listed;
    ASSERT_TRUE(listed.Setup());
    const std::set<std::string> registered = RegisteredMakers(*listed.GetEngine());
    std::set<std::string> tabled;
    for (const SRaisingCase& c : kCases)
        tabled.insert(c.declaration);
    for (const std::string& declaration : registered)
        EXPECT_TRUE(tabled.count(declaration)) << "no row for " << declaration;
    for (const std::string& declaration : tabled)
        EXPECT_TRUE(registered.count(declaration)) << "no registration " << declaration;

    const std::filesystem::path xmlFile =
        std::filesystem::temp_directory_path() / ("caught-exceptions-" + std::to_string(getpid()) + ".xml");
    std::ofstream(xmlFile) << "<a><b/><c/></a>\n";
    for (const EScriptJITMode mode :
         {EScriptJITMode::Interpreter, EScriptJITMode::Compiled, EScriptJITMode::HandBackEverything}) {
        ScriptJITTest::CModeScope scope(mode);
        CMemMessageLog log;
        CASEngine host;
        host.SetMessageLog(&log);
        ASSERT_TRUE(host.Setup());
        ASSERT_TRUE(host.AddScriptSection("caught.cxx", RowsModule(xmlFile.string()).c_str()));
        ASSERT_TRUE(host.Build()) << AllMessages(log);
        // The rows that need the memory filled come after the rest; each runs twice, and every run
        // prepares the context the run before left.
        for (const bool filled : {false, true}) {
            if (filled) {
                ASSERT_TRUE(host.Execute("fill();")) << AllMessages(log);
            }
            for (std::size_t i = 0; i < std::size(kCases); ++i) {
                const SRaisingCase& c = kCases[i];
                if (!c.code || c.filled != filled)
                    continue;
                SCOPED_TRACE(::testing::Message() << c.declaration << ": " << c.code << " (mode " << int(mode) << ")");
                for (int run = 0; run < 2; ++run) {
                    log.Clear();
                    EXPECT_TRUE(host.Execute(("row" + std::to_string(i) + "();").c_str())) << AllMessages(log);
                    EXPECT_NE(AllMessages(log).find(std::string("caught ") + c.caught + "\n"), std::string::npos)
                        << AllMessages(log);
                }
            }
        }
        EXPECT_TRUE(host.Execute("hog.resize(0);")) << AllMessages(log);
    }
    std::filesystem::remove(xmlFile);
}
