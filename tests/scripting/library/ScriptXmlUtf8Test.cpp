/*
 * Runs short scripts in an engine set up by the host and compares the text each returns with an
 * expected text, covering XML nodes, files, folder listings and UTF-8. The fixture gives each test
 * its own engine and log, and its helper turns a script body into a string, with a fixed marker
 * for a failed run, so that a refused operation can be told from a stopped script. The folder test
 * gets its expected text by running the same script in a second, plain engine. The last test runs
 * no script: it calls the UTF-8 functions directly and compares them with the utf8 library.
 */
#include "scripting/engine/ASEngine.h"
#include "scripting/limits/ScriptNativeWork.h"
#include "scripting/types/ScriptUTF8.h"

#include "platform/files/KnownFolders.h"

#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <angelscript/datetime.h>
#include <angelscript/scriptarray.h>
#include <angelscript/scriptstdstring.h>
#include <utf8.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>

// The packaged header of the file-system add-on includes paths the package does not hold.
namespace AngelScript {
// The definition is linked in from the add-on, so the namespace and the parameter type must match
// it exactly, or the linker finds no such function.
void RegisterScriptFileSystem(asIScriptEngine* engine);
}

using namespace AngelScript;
using Corvel::AngelScriptEngine::CASEngine;
using Corvel::CoreUtilities::CMemMessageLog;
using TestSupport::AllMessages;

namespace {


// Every engine set up by the host has the XML node type and the "utf8" namespace.
class ScriptBindingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log goes in before Setup so that messages from the setup itself can be collected
        // too. A failed ASSERT here makes the test framework skip the test's body.
        host.SetMessageLog(&log);
        ASSERT_TRUE(host.Setup());
    }

    // Evaluates a script body that returns a string. On success the host hands over a char array
    // that is copied and released here with delete[]; on failure, a script exception for instance,
    // the marker "<failed>" comes back and the reason is left to the log.
    std::string Text(const std::string& code)
    {
        char* text = nullptr;
        std::string result = "<failed>";
        if (host.EvaluateToText(code.c_str(), text)) {
            result = text;
            delete[] text;
        }
        return result;
    }

    // Declared before the host because members are destroyed in reverse order: the host, which was
    // given this log's address, goes first.
    CMemMessageLog log;
    CASEngine host;
};

} // namespace

TEST_F(ScriptBindingsTest, XmlParseKeepsTheRootElementOnly)
{
    // The declaration and the comment ahead of the root leave no node, while the comment inside it
    // counts as a child. The root so has three children: the comment (type 1, "k"), the element b
    // and the text (type 2), and the entity in the attribute is decoded to "x & y".
    const std::string code =
        "XmlNode@ n = XmlParse(\"<?xml version='1.0'?><!-- c --><root a='x &amp; y'><!--k--><b/>text</root>\");\n"
        "string r = n.name + \"|\" + string(n.attributes[\"a\"]) + \"|\" + n.childNodes.length();\n"
        "r += \"|\" + n.childNodes[0].type + n.childNodes[0].name + \"|\" + n.childNodes[1].name;\n"
        "r += \"|\" + n.childNodes[2].type + n.childNodes[2].name;\n"
        "return r;";
    EXPECT_EQ(Text(code), "root|x & y|3|1k|b|2text") << AllMessages(log);
    // Mismatched tags, an empty text and a missing file each give a null handle and let the script
    // go on; an exception would show as "<failed>" instead.
    EXPECT_EQ(Text("return XmlParse(\"<a><b></a>\") is null ? \"null\" : \"node\";"), "null");
    EXPECT_EQ(Text("return XmlParse(\"\") is null ? \"null\" : \"node\";"), "null");
    EXPECT_EQ(Text("return XmlParseFile(\"/nonexistent/file.xml\") is null ? \"null\" : \"node\";"), "null");
}

TEST_F(ScriptBindingsTest, XmlWriteConvertsTheTree)
{
    // The tree holds things the output must drop or reorder: attribute n is a number and is left
    // out, z is set before a but written after it, the text node's own child is ignored, and the
    // null child is skipped.
    const std::string code =
        "XmlNode root; root.name = \"r\";\n"
        "root.attributes[\"z\"] = \"last\"; root.attributes[\"a\"] = \"one & two\"; root.attributes[\"n\"] = 5;\n"
        "XmlNode t; t.type = kXmlText; t.name = \"hi\"; t.childNodes.insertLast(XmlNode());\n"
        "XmlNode c; c.type = kXmlComment; c.name = \"note\";\n"
        "root.childNodes.insertLast(t); root.childNodes.insertLast(null); root.childNodes.insertLast(c);\n"
        "string s; bool ok = XmlWrite(root, s, true);\n"
        "return (ok ? \"ok\" : \"failed\") + s;";
    EXPECT_EQ(Text(code),
              "ok<?xml version=\"1.0\" encoding=\"UTF-8\"?><r a=\"one &amp; two\" z=\"last\">hi<!--note--></r>")
        << AllMessages(log);
}

TEST_F(ScriptBindingsTest, XmlWriteRefusesATreeThatContainsItself)
{
    // The two nodes hold each other as children, so a writer that just followed the children would
    // never end. Emptying b's children afterwards breaks the loop, so the nodes no longer refer to
    // each other when the script returns.
    const std::string code =
        "XmlNode a; XmlNode b; a.name = \"a\"; b.name = \"b\";\n"
        "a.childNodes.insertLast(b); b.childNodes.insertLast(a);\n"
        "string s = \"kept\"; bool ok = XmlWrite(a, s);\n"
        "b.childNodes.resize(0);\n"
        "return ok ? \"written\" : \"refused\";";
    EXPECT_EQ(Text(code), "refused") << AllMessages(log);
    // A deep but acyclic chain is refused too instead of exhausting the stack.
    const std::string deep =
        "XmlNode root; XmlNode@ n = root; for (int i = 0; i < 5000; i++) { XmlNode c; n.childNodes.insertLast(c);"
        " @n = c; }\n string s; return XmlWrite(root, s) ? \"written\" : \"refused\";";
    EXPECT_EQ(Text(deep), "refused") << AllMessages(log);
}

TEST_F(ScriptBindingsTest, XmlFilesRoundTrip)
{
    const std::string path = Corvel::Platform::GetTemporaryFolder() + "/script-xml-test.xml";
    // The path is pasted into a script string literal, so it must hold no quote or backslash. Name
    // and attribute are read back from a new tree, giving "doc" + "v".
    const std::string code = "XmlNode r; r.name = \"doc\"; r.attributes[\"k\"] = \"v\";\n"
                             "if (!XmlWriteFile(r, \"" + path + "\")) return \"write failed\";\n"
                             "XmlNode@ back = XmlParseFile(\"" + path + "\");\n"
                             "return back.name + string(back.attributes[\"k\"]);";
    EXPECT_EQ(Text(code), "docv") << AllMessages(log);
    EXPECT_EQ(Text("XmlNode r; return XmlWriteFile(r, \"/nonexistent/dir/x.xml\") ? \"yes\" : \"no\";"), "no");
}

// The file type reads and writes as the library's add-on does, its texts as script strings.
TEST_F(ScriptBindingsTest, FilesWriteAndReadBack)
{
    const std::string path = Corvel::Platform::GetTemporaryFolder() + "/script-file-test.bin";
    // A script prefix cut off inside the call to open: each use adds the mode, the "< 0" test and
    // the statements to run on the opened file.
    const std::string open = "file f; if (f.open(\"" + path + "\", ";
    const std::string line(300, 'x');
    // The sum mixes units: writeString returns the bytes written, 4 + 300 + 5 = 309, while each
    // number written adds 1, whatever its size, so n is 312. This is an ASSERT because the cases
    // below read the file written here.
    ASSERT_EQ(Text(open + "\"w\") < 0) return \"open failed\"; f.mostSignificantByteFirst = true;"
                   " int n = f.writeString(\"one\\n" + line + "\\nlast\");"
                   " n += f.writeInt(-2, 2) + f.writeUInt(258, 2) + f.writeDouble(0.5); f.close(); return \"\" + n;"),
              std::to_string(4 + line.size() + 5 + 3))
        << AllMessages(log);
    struct Case {
        std::string code;
        std::string expected;
    };
    // The file holds 309 bytes of text, then 2 + 2 + 8 bytes of numbers, 321 in all. readLine
    // keeps the newline, hence 301 for the line of 300. Reading exactly up to the end leaves
    // isEndOfFile false; it turns true once a read asks for more than is there. After close, reads
    // give empty strings and a second close gives -1.
    const Case cases[] = {
        {"return f.readLine() + f.readLine().length() + \"|\" + f.readString(4);", "one\n301|last"},
        {"f.setPos(" + std::to_string(4 + line.size() + 5) + "); f.mostSignificantByteFirst = true;"
         " return \"\" + f.readInt(2) + \",\" + f.readUInt(2) + \",\" + f.readDouble() + \",\" + f.isEndOfFile();",
         "-2,258,0.5,false"},
        // A length far past the end reads what the file holds.
        {"uint n = f.readString(100000000).length(); bool end = f.isEndOfFile();"
         " return \"\" + n + \",\" + end + \",\" + f.getSize();",
         std::to_string(4 + line.size() + 17) + ",true," + std::to_string(4 + line.size() + 17)},
        {"f.close(); return \"[\" + f.readLine() + f.readString(3) + \"]\" + f.close();", "[]-1"},
    };
    // Each case opens the file anew, so its reading starts at position 0 whatever the case before
    // it did.
    for (const Case& c : cases)
        EXPECT_EQ(Text(open + "\"r\") < 0) return \"open failed\"; " + c.code), c.expected) << c.code << "\n" << AllMessages(log);
    EXPECT_EQ(Text("file f; return \"\" + f.open(\"/nonexistent/dir/x\", \"r\") + f.open(\"" + path + "\", \"x\");"), "-1-1");
    std::remove(path.c_str());
}

namespace {

// What "string run() { body }" returns with the add-on's file system, registered by the add-on
// itself in a plain engine, and the declarations of the type's methods, a line each.
std::string AddOnFileSystemOutput(const std::string& body)
{
    asIScriptEngine* engine = asCreateScriptEngine();
    // The order matters: the later add-ons declare functions that use the types registered
    // earlier, such as the arrays of strings the listings return.
    RegisterStdString(engine);
    RegisterScriptArray(engine, true);
    RegisterScriptDateTime(engine);
    RegisterScriptFileSystem(engine);
    asIScriptModule* module = engine->GetModule("fs", asGM_ALWAYS_CREATE);
    module->AddScriptSection("fs", ("string run() {" + body + "}").c_str());
    std::string result = "build failed";
    if (module->Build() >= 0) {
        asIScriptContext* context = engine->CreateContext();
        context->Prepare(module->GetFunctionByName("run"));
        // The returned string belongs to the context, so it is copied out before the context is
        // released.
        result = context->Execute() == asEXECUTION_FINISHED ? *static_cast<std::string*>(context->GetAddressOfReturnValue())
                                                             : "failed";
        context->Release();
    }
    std::string declarations;
    asITypeInfo* type = engine->GetTypeInfoByName("filesystem");
    for (asUINT n = 0; type && n < type->GetMethodCount(); ++n)
        declarations += std::string(type->GetMethodByIndex(n)->GetDeclaration()) + "\n";
    // The type information belongs to the engine, so the declarations are collected into a string
    // before this point.
    engine->ShutDownAndRelease();
    return result + "\n" + declarations;
}

} // namespace

// The type "filesystem" has the add-on's methods, and lists a folder as the add-on does: names
// that start with a dot left out, a link as what it points at, one that points nowhere nowhere.
TEST_F(ScriptBindingsTest, FileSystemListsAsTheAddOnDoes)
{
    const std::filesystem::path folder = Corvel::Platform::GetTemporaryFolder() + "/script-filesystem-test";
    // Clears what an interrupted earlier run may have left, since a stray entry would change the
    // listing and an existing link would make its creation fail.
    std::filesystem::remove_all(folder);
    for (const char* name : {"sub", ".hidden-folder"})
        std::filesystem::create_directories(folder / name);
    // Each file contains its own name, so getSize("b") is 1.
    for (const char* name : {"a", "b", ".hidden"})
        std::ofstream(folder / name) << name;
    // The targets are relative and are resolved from the folder that holds the link, so "sub"
    // means the one created above.
    std::filesystem::create_directory_symlink("sub", folder / "to-sub");
    std::filesystem::create_symlink("a", folder / "to-a");
    std::filesystem::create_symlink("nowhere", folder / "to-nowhere");
    // Both engines run this body on the same folder, one after the other, so it must leave the
    // folder as it found it: "made" is created and removed, and "a" is copied to "c", moved to "d"
    // and deleted. The lists are sorted because a folder's entries come in no fixed order.
    // Relative names resolve against the path set by the second changeCurrentPath.
    const std::string body =
        "filesystem fs; string r = fs.changeCurrentPath(\"" + folder.string() + "/nowhere\") + \",\";"
        "r += fs.changeCurrentPath(\"" + folder.string() + "\") + \",\" + fs.getCurrentPath() + \",\";"
        "array<string>@ dirs = fs.getDirs(); array<string>@ files = fs.getFiles(); dirs.sortAsc(); files.sortAsc();"
        "for (uint i = 0; i < dirs.length(); ++i) r += \"d:\" + dirs[i] + \",\";"
        "for (uint i = 0; i < files.length(); ++i) r += \"f:\" + files[i] + \",\";"
        "return r + fs.isDir(\"to-sub\") + fs.isLink(\"to-a\") + fs.getSize(\"b\") + fs.makeDir(\"made\") +"
        " fs.removeDir(\"made\") + fs.copyFile(\"a\", \"c\") + fs.move(\"c\", \"d\") + fs.deleteFile(\"d\");";
    const std::string expected = AddOnFileSystemOutput(body);
    // Checks the reference output itself first, so that the comparison below cannot pass on two
    // listings that are wrong in the same way.
    ASSERT_NE(expected.find("d:sub,d:to-sub,f:a,f:b,f:to-a,"), std::string::npos) << expected;
    std::string declarations;
    AngelScript::asITypeInfo* type = host.GetEngine()->GetTypeInfoByName("filesystem");
    for (AngelScript::asUINT n = 0; type && n < type->GetMethodCount(); ++n)
        declarations += std::string(type->GetMethodByIndex(n)->GetDeclaration()) + "\n";
    // Splits into lines whose order is ignored but whose repeats count, so methods may be
    // registered in another order, while a missing, extra or changed declaration still fails.
    const auto lines = [](const std::string& text) {
        std::multiset<std::string> set;
        std::istringstream stream(text);
        for (std::string line; std::getline(stream, line);)
            set.insert(line);
        return set;
    };
    EXPECT_EQ(lines(Text(body) + "\n" + declarations), lines(expected)) << AllMessages(log);
    std::filesystem::remove_all(folder);
}

TEST_F(ScriptBindingsTest, Utf8IteratorWalksCharacters)
{
    const std::string text = "\"a\\xC3\\xA9b\"";
    struct Case {
        std::string code;
        std::string expected;
    };
    // The text has a at byte 0, a two-byte character at 1 and b at 3; index gives the byte where
    // the current character starts. A new iterator stands before the first character, so next(2)
    // gives the second one. Stepping off either end gives an empty string and index -1, and next
    // after stepping off the front gives a again. Copies move on their own: both reach b while the
    // original stays at 1.
    const Case cases[] = {
        {"utf8::iterator it(" + text + "); string r;"
         " for (int i = 0; i < 4; i++) { r += \"[\" + it.next() + \":\" + it.index() + \"]\"; } return r;",
         "[a:0][\xC3\xA9:1][b:3][:-1]"},
        {"utf8::iterator it(" + text + "); return it.next(2);", "\xC3\xA9"},
        {"utf8::iterator it(" + text + "); return \"[\" + it.next(0) + \"]\";", "[]"},
        {"utf8::iterator it(" + text + "); string r = it.last(); r += it.previous(); r += it.previous();"
         " r += \"[\" + it.previous() + \"]\" + it.index(); r += it.next(); return r;",
         "b\xC3\xA9" "a[]-1a"},
        {"utf8::iterator it(\"\"); return \"[\" + it.first() + it.last() + \"]\" + it.index();", "[]-1"},
        {"utf8::iterator it(" + text + "); it.next(2); utf8::iterator c(it); utf8::iterator d; d = it;"
         " return c.next() + d.next() + it.index();",
         "bb1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(c.code), c.expected) << c.code << "\n" << AllMessages(log);
}

TEST_F(ScriptBindingsTest, Utf8FunctionsValidateMeasureAndRepair)
{
    EXPECT_EQ(Text("return utf8::isValid(\"a\\x80\") ? \"valid\" : \"invalid\";"), "invalid");
    EXPECT_EQ(Text("return utf8::isValid(\"a\\xC3\\xA9\") ? \"valid\" : \"invalid\";"), "valid");
    EXPECT_EQ(Text("return utf8::replaceInvalid(\"a\\x80b\");"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(Text("return \"\" + utf8::length(\"a\\xC3\\xA9b\");"), "3");
    // Empties the log so that the count below covers just the exception raised by measuring an
    // invalid text.
    log.Clear();
    EXPECT_EQ(Text("return \"\" + utf8::length(\"a\\x80\");"), "<failed>");
    ASSERT_EQ(log.GetMessagesCount(0), 1);
    EXPECT_NE(std::string(log.GetMessages()[0].text.GetString()).find(": Exception: "), std::string::npos);
}

// The functions answer as the library's utf8::is_valid, replace_invalid and distance, on short
// texts of bytes that make every kind of broken sequence, and on texts of several work chunks
// with sequences across a chunk's edge.
TEST(ScriptUtf8Functions, AnswerAsTheLibraryDoes)
{
    using Corvel::AngelScriptEngine::CScriptString;
    const unsigned char bytes[] = {'a', 0x80, 0xBF, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0xED, 0xA0, 0xC0, 0xF4, 0x90, 0xFF};
    // The fixed seed makes every run test the same texts, so a round number named in a failure can
    // be reproduced.
    std::mt19937 random(4711);
    auto check = [](const std::string& text) {
        const CScriptString script(text.data(), text.size());
        std::string repaired;
        utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(repaired), 0xFFFDu);
        const bool valid = utf8::is_valid(text.begin(), text.end());
        EXPECT_EQ(Corvel::AngelScriptEngine::IsValidUtf8(script), valid);
        EXPECT_EQ(Corvel::AngelScriptEngine::ToStdString(Corvel::AngelScriptEngine::ReplaceInvalidUtf8(script)), repaired);
        // The library's distance throws on an invalid sequence, so lengths are compared for valid
        // texts alone.
        if (valid) {
            EXPECT_EQ(Corvel::AngelScriptEngine::Utf8Length(script), utf8::distance(text.begin(), text.end()));
        }
    };
    for (int round = 0; round < 2000; ++round) {
        // Lengths run from 0 to 11, so the empty text is among those tried.
        std::string text(random() % 12, 'a');
        for (char& c : text)
            c = static_cast<char>(bytes[random() % sizeof bytes]);
        SCOPED_TRACE(round);
        check(text);
    }
    const std::size_t chunk = Corvel::AngelScriptEngine::kNativeWorkChunkBytes;
    for (const char* sequence : {"\xF0\x9F\x98\x80", "\xE2\x82\xAC", "\xF0\x9F\x98", "\x80\x80"}) {
        // The sequence starts 0 to 3 bytes before the edge: with back = 2, a four-byte character
        // has two bytes on each side, and with back = 0 it begins the next chunk.
        for (std::size_t back = 0; back < 4; ++back) {
            SCOPED_TRACE(std::to_string(back) + " before the edge");
            std::string text(3 * chunk, 'a');
            // Replaces as many bytes as it inserts, so the text keeps its length of three chunks
            // and the second edge stays where it is computed.
            text.replace(chunk - back, std::strlen(sequence), sequence);
            text.replace(2 * chunk - back, std::strlen(sequence), sequence);
            check(text);
        }
    }
}
