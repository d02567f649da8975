// Fixture skins parsed into XML text and compared with the expected markup and log; the markup
// produced must itself be well-formed XML.
#include "appengine/SkinTestSupport.h"

#include "appengine/parser/SkinParser.h"
#include "core/diagnostics/MessageLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace Corvel;
using SkinTest::ReadText;

namespace {

// The search goes on after the inserted text, so a replacement that contains the searched text is
// not replaced again: "a" to "aa" ends. The searched text must not be empty, as an empty string is
// found at every position.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class SkinParserFixtures : public testing::TestWithParam<const char*> {};

TEST_P(SkinParserFixtures, PreprocessedMarkupAndLogAreTheExpectedOnes)
{
    const std::filesystem::path folder = std::filesystem::path(CORVEL_TEST_DATA_DIR) / "skins" / GetParam();
    // The slash is part of what is replaced, so a path under the folder becomes "@ROOT@/main.xml"
    // and the expected files hold wherever the sources lie.
    const std::string root = folder.string() + "/";

    CoreUtilities::CMemMessageLog log;
    AppEngine::CSkinParserToXmlString parser(&log);
    parser.SetDefine("PRESET", "preset");
    // The expected log also decides whether the parse should fail. The text "error: " matches
    // "Fatal error: " as well, and a fixture without a log file is expected to succeed.
    const bool expectFailure = std::filesystem::exists(folder / "expected-log.txt") &&
                               ReadText(folder / "expected-log.txt").find("error: ") != std::string::npos;
    EXPECT_EQ(!expectFailure, parser.ParseFile((folder / "main.xml").c_str())) << SkinTest::LogLines(log, false);

    EXPECT_EQ(ReadText(folder / "expected.xml"), ReplaceAll(parser.GetTextString(), root, "@ROOT@/"));
    // A fixture without this file expects an empty log, so an unexpected message fails the test.
    const std::string expectedLog =
        std::filesystem::exists(folder / "expected-log.txt") ? ReadText(folder / "expected-log.txt") : "";
    EXPECT_EQ(expectedLog, ReplaceAll(SkinTest::LogLines(log, false), root, "@ROOT@/"));

    SkinTest::CTempSkinFolder temp;
    const std::string written = temp.Write("out.xml", parser.GetTextString());
    std::string messages;
    const int lint = SkinTest::RunXmllint(written, messages);
    // A negative result means the tool could not be run, and 127 is the shell's code for a command
    // not found. The markup and log were compared before this point, so a skip leaves out just the
    // check of well-formedness.
    if (lint < 0 || lint == 127)
        GTEST_SKIP() << "xmllint is not installed";
    EXPECT_EQ(0, lint) << messages;
}

// Each name is a folder under skins in the test data, which needs at least main.xml and
// expected.xml.
INSTANTIATE_TEST_SUITE_P(Skins, SkinParserFixtures,
                         testing::Values("references", "includes", "variables", "definitions", "templates",
                                         "template_in_repeat", "repeat"));

} // namespace

namespace {

// The line of the first "file:N:C: Fatal error: " message, 0 when there is none.
int FatalErrorLine(const CoreUtilities::CMemMessageLog& log)
{
    for (const auto& message : log.GetMessages()) {
        const std::string text = message.text.GetString();
        const std::size_t fatal = text.find(": Fatal error: ");
        const std::size_t colon = text.find(':');
        // In "m0.xml:3:1: Fatal error: ..." the first colon ends the file name, and atoi reads 3
        // and stops at the next colon. In "m0.xml: Fatal error: ..." both positions are the same,
        // so a message without a line is passed over. The path itself must hold no colon.
        if (fatal != std::string::npos && colon < fatal)
            return std::atoi(text.c_str() + colon + 1);
    }
    return 0;
}

// The line of xmllint's first "file:N: parser error" message, 0 when there is none.
int XmllintErrorLine(const std::string& messages, const std::string& file)
{
    const std::size_t at = messages.find(file + ":");
    // Skips the path and its colon: in "/tmp/m2.xml:3: parser error" the number read is 3. The
    // file has to be given just as it was passed to xmllint.
    return at == std::string::npos ? 0 : std::atoi(messages.c_str() + at + file.size() + 1);
}

TEST(SkinParserMalformed, FailsWhereXmllintFails)
{
    // The list mixes malformed and well-formed documents on purpose. Nothing here says which is
    // which: xmllint's exit code decides, so a new document needs no expected result.
    const char* const documents[] = {
        "<SKIN>\n<A>\n</B>\n</SKIN>\n",          // mismatched end tag
        "<SKIN>\n<A x=1/>\n</SKIN>\n",           // unquoted value
        "<SKIN>\n</SKIN>\n<SKIN/>\n",            // a second top element
        "<SKIN>\n<A>\n",                         // unclosed elements
        "<SKIN a=\"<\"/>\n",                     // '<' in a value
        "<SKIN>\n&undefined;</SKIN>\n",          // unknown entity
        "<SKIN>\n<A b=\"1\" b=\"2\"/>\n</SKIN>\n", // attribute given twice
        "",                                      // empty document
        "<SKIN>\n\x01</SKIN>\n",                 // forbidden character
        "<SKIN>\n<1A/>\n</SKIN>\n",              // invalid name
        "text\n<SKIN/>\n",                       // text before the top element
        "<SKIN>\n<![CDATA[ x </SKIN>\n",         // unterminated CDATA
        "<SKIN>\n<a:b c:d=\"1\"/>\n</SKIN>\n",   // undeclared prefixes: well-formed
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SKIN>\n<A v=\"\xff\xfe\"/></SKIN>\n", // not UTF-8
        "<SKIN>\n<A v=\"\xc3\xa9\xe2\x82\xac\"/></SKIN>\n",  // UTF-8
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<SKIN v=\"\xe9\"/>\n", // Latin-1
    };
    SkinTest::CTempSkinFolder folder;
    int index = 0;
    for (const char* document : documents) {
        // Every document gets a file name of its own, m0.xml, m1.xml and so on, by which its
        // messages are found.
        const std::string file = folder.Write("m" + std::to_string(index++) + ".xml", document);
        std::string messages;
        const int lint = SkinTest::RunXmllint(file, messages);
        if (lint < 0 || lint == 127)
            GTEST_SKIP() << "xmllint is not installed";
        CoreUtilities::CMemMessageLog log;
        AppEngine::CSkinParser parser(&log);
        const bool parsed = parser.ParseFile(file.c_str());
        SCOPED_TRACE(document);
        EXPECT_EQ(lint == 0, parsed) << messages << SkinTest::LogLines(log, false);
        EXPECT_EQ(lint == 0 ? 0 : XmllintErrorLine(messages, file), FatalErrorLine(log)) << messages << SkinTest::LogLines(log, false);
    }
}

} // namespace
