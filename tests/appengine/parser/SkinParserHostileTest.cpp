// Hostile skins, generated here, each parsed by the command-line tool in a process of its own:
// every one ends by a bound of the parse (counts, depths, sizes, a script's time) within 200 MB
// with the clear log line of that bound, and no local file's content reaches the output. How long
// a parse takes is the machine's doing: a bound that failed to stop an exponential or endless skin
// shows as the wrong line, as memory past the bound, or as a parse that never ends.
#include "appengine/SkinTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace {

// Written to secret.txt next to the skins that refer to that file, then searched for in the tool's
// output.
constexpr const char* kSecret = "corvel-secret-5f3a9";

struct CHostileSkin {
    // Becomes part of the test's name, so it has to be unique and made of letters and digits.
    const char* name;
    // Files of the skin: relative path, then content; the first is parsed.
    std::vector<std::pair<std::string, std::string>> files;
    const char* expectedLogLine;
    // Makes pipe.xml a named pipe that nobody writes to. Opening it for reading in the ordinary
    // way would block without end, so the parser has to turn it down first.
    bool fifo = false;
    // A build-time script that cannot be read is reported; the parse goes on and succeeds.
    bool parseFails = true;
};

std::string Repeated(const std::string& part, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += part;
    return text;
}

std::string ExponentialTemplates()
{
    std::string skin = "<SKIN><TEMPLATE id=\"T0\"><X/></TEMPLATE>";
    // Each template uses the one before it twice, so T1 gives 2 X elements, T2 gives 4, and T40
    // would give 2^40, about a million million, from a few kilobytes of text.
    for (int i = 1; i <= 40; ++i)
        skin += "<TEMPLATE id=\"T" + std::to_string(i) + "\"><T" + std::to_string(i - 1) + "/><T" +
                std::to_string(i - 1) + "/></TEMPLATE>";
    return skin + "<T40/></SKIN>";
}

std::vector<CHostileSkin> HostileSkins()
{
    // Entity a is 10 characters and each of b to j is ten times the one before, so the single
    // reference to j would grow to 10^10 characters. The expected line is the refusal of the DTD,
    // which has to come before any such growth.
    const std::string entityBomb =
        "<?xml version=\"1.0\"?><!DOCTYPE SKIN [<!ENTITY a \"aaaaaaaaaa\">" +
        [] {
            std::string entities;
            for (int i = 1; i < 10; ++i)
                entities += "<!ENTITY " + std::string(1, static_cast<char>('a' + i)) + " \"" +
                            Repeated("&" + std::string(1, static_cast<char>('a' + i - 1)) + ";", 10) + "\">";
            return entities;
        }() +
        "]><SKIN><E v=\"&j;\"/></SKIN>";
    // Rows with similar skins reach different bounds. VariableDoubling would end at 10 * 2^60
    // characters. ManyLongValues has short values, but 2000 characters 20000 times make 40 million
    // in total. In VariableFanOut b is 1000 * 1000 characters and c a hundred times that, so one
    // value alone passes 16 MB and gets its own message. DeepTemplateRecursion adds 300 levels
    // each time R is used, so the second use passes 512.
    return {
        {"SelfInclude",
         {{"main.xml", "<SKIN><INCLUDE file=\"loop.xml\"/></SKIN>"},
          {"loop.xml", "<L><INCLUDE file=\"loop.xml\"/><INCLUDE file=\"loop.xml\"/></L>"}},
         "included more than 32 levels deep"},
        {"MutualInclude",
         {{"main.xml", "<SKIN><INCLUDE file=\"a.xml\"/></SKIN>"},
          {"a.xml", "<A><INCLUDE file=\"b.xml\"/></A>"},
          {"b.xml", "<B><INCLUDE file=\"a.xml\"/></B>"}},
         "included more than 32 levels deep"},
        {"VariableInclude",
         {{"main.xml", "<SKIN><VARIABLE id=\"a\" value=\"&lt;L&gt;&lt;INCLUDE content=&quot;$a$&quot;/&gt;"
                       "&lt;INCLUDE content=&quot;$a$&quot;/&gt;&lt;/L&gt;\"/><INCLUDE content=\"$a$\"/></SKIN>"}},
         "included more than 32 levels deep"},
        {"DefinitionCycle",
         {{"main.xml", "<SKIN><DEFINE><A base_type=\"B\"/><B base_type=\"C\"/><C base_type=\"A\"/></DEFINE>"
                       "<A/></SKIN>"}},
         "definition chain longer than 64 (a definition cycle?)"},
        {"ExponentialTemplates", {{"main.xml", ExponentialTemplates()}}, "elements in the skin once expanded"},
        {"HugeRepeat",
         {{"main.xml", "<SKIN><REPEAT count=\"2000000000\"><E i=\"$index$\"/></REPEAT></SKIN>"}},
         "elements in the skin once expanded"},
        {"NestedRepeats",
         {{"main.xml", "<SKIN>" + Repeated("<REPEAT count=\"1000\">", 8) + "<E/>" + Repeated("</REPEAT>", 8) +
                           "</SKIN>"}},
         "elements in the skin once expanded"},
        {"VariableDoubling",
         {{"main.xml", "<SKIN><VARIABLE id=\"a\" value=\"0123456789\"/><REPEAT count=\"60\">"
                       "<VARIABLE id=\"a\" value=\"$a$$a$\" override=\"1\"/></REPEAT></SKIN>"}},
         "More than 16 MB of attribute text in the skin once expanded"},
        {"ManyLongValues",
         {{"main.xml", "<SKIN><VARIABLE id=\"a\" value=\"" + Repeated("x", 2000) +
                           "\"/><REPEAT count=\"20000\"><E v=\"$a$\"/></REPEAT></SKIN>"}},
         "More than 16 MB of attribute text in the skin once expanded"},
        {"VariableFanOut",
         {{"main.xml", "<SKIN><VARIABLE id=\"a\" value=\"" + Repeated("x", 1000) + "\"/><VARIABLE id=\"b\" value=\"" +
                           Repeated("$a$", 1000) + "\"/><VARIABLE id=\"c\" value=\"" + Repeated("$b$", 100) +
                           "\"/></SKIN>"}},
         "An attribute value grows beyond 16 MB once its variables are replaced"},
        {"DeepNesting",
         {{"main.xml", "<SKIN>" + Repeated("<a>", 100000) + Repeated("</a>", 100000) + "</SKIN>"}},
         "Elements nested more than 512 levels deep"},
        {"DeepTemplateRecursion",
         {{"main.xml", "<SKIN><TEMPLATE id=\"R\">" + Repeated("<n>", 300) + "<R/>" + Repeated("</n>", 300) +
                           "</TEMPLATE><R/></SKIN>"}},
         "Elements nested more than 512 levels deep"},
        {"EntityBomb", {{"main.xml", entityBomb}}, "Document type declarations (DTD) are not allowed in skins"},
        {"ExternalEntity",
         {{"main.xml", "<?xml version=\"1.0\"?><!DOCTYPE SKIN [<!ENTITY x SYSTEM \"secret.txt\">]>"
                       "<SKIN><E>&x;</E><F v=\"&x;\"/></SKIN>"},
          {"secret.txt", kSecret}},
         "Document type declarations (DTD) are not allowed in skins"},
        {"ExternalDtd",
         {{"main.xml", "<?xml version=\"1.0\"?><!DOCTYPE SKIN SYSTEM \"secret.txt\"><SKIN/>"},
          {"secret.txt", kSecret}},
         "Document type declarations (DTD) are not allowed in skins"},
        {"FifoInclude",
         {{"main.xml", "<SKIN><INCLUDE file=\"pipe.xml\"/><E/></SKIN>"}},
         "pipe.xml: file does not exist",
         true},
        {"FifoScriptInclude",
         {{"main.xml", "<SKIN build_time_script_include=\"pipe.xml\"><E/></SKIN>"}},
         "pipe.xml: script file cannot be read",
         true,
         false},
        {"EndlessScript",
         {{"main.xml", "<SKIN><VARIABLE id=\"v\" script=\"loop()\"/></SKIN>"},
          {"build.as", "string loop() { while (true) {} return \"\"; }"}},
         "script timed out"},
        {"ManyEndlessScripts",
         {{"main.xml", "<SKIN><REPEAT count=\"100\"><VARIABLE id=\"v\" script=\"loop()\" override=\"1\"/>"
                       "</REPEAT></SKIN>"},
          {"build.as", "string loop() { while (true) {} return \"\"; }"}},
         "script timed out"},
    };
}

class SkinParserHostile : public testing::TestWithParam<CHostileSkin> {};

TEST_P(SkinParserHostile, EndsInBoundedMemoryWithAClearMessage)
{
    const CHostileSkin& skin = GetParam();
    SkinTest::CTempSkinFolder folder;
    std::string main;
    for (const auto& [path, content] : skin.files) {
        std::string text = content;
        // The build-time script file is named by the root element when there is one.
        if (path == "main.xml" && text.find("script=") != std::string::npos)
            text.replace(text.find("<SKIN>"), 6, "<SKIN build_time_script_include=\"build.as\">");
        const std::string written = folder.Write(path, text);
        // The first file written is the one handed to the tool, so the order in a row's list
        // matters. The others are reached by their relative names.
        if (main.empty())
            main = written;
    }
    if (skin.fifo) {
        // The pipe has to exist before the tool runs, or the skin would meet a file that is simply
        // absent and the same log line would prove nothing.
        ASSERT_EQ(0, ::mkfifo((folder.Path() / "pipe.xml").c_str(), 0600));
    }

    // A process of its own gives a memory peak that belongs to this one skin, not to the tests
    // that ran before it.
    const SkinTest::CToolRun run = SkinTest::RunSkinParseTool({"--root", "SKIN", main});
    // A failed parse must exit with exactly 1, so a tool that ends with another code does not pass
    // as a refusal.
    EXPECT_EQ(skin.parseFails ? 1 : 0, run.exitCode) << run.output.substr(0, 2000);
    // 200 shifted left by 20 is 200 MB, or 209,715,200 bytes.
    EXPECT_LT(run.maxResidentBytes, std::int64_t{200} << 20);
    // Shows the last 2000 characters on failure. Without the test for size, a shorter output would
    // wrap the unsigned subtraction to a huge number and substr would throw.
    const std::size_t tail = run.output.size() > 2000 ? run.output.size() - 2000 : 0;
    EXPECT_NE(std::string::npos, run.output.find(skin.expectedLogLine)) << run.output.substr(tail);
    // This matters for ExternalEntity and ExternalDtd, the two skins that bring secret.txt. It
    // holds trivially for the rest.
    EXPECT_EQ(std::string::npos, run.output.find(kSecret));
}

// The generator names each test after its skin, so a failure reads as SelfInclude or HugeRepeat
// and not as an index.
INSTANTIATE_TEST_SUITE_P(Skins, SkinParserHostile, testing::ValuesIn(HostileSkins()),
                         [](const testing::TestParamInfo<CHostileSkin>& info) { return std::string(info.param.name); });

} // namespace
