// Fixture skins parsed into XML text and compared with the expected markup and log; the markup
// produced must itself be well-formed XML.
#include "SkinTestSupport.h"

#include "appengine/SkinParser.h"
#include "core/MessageLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace Corvel;
using SkinTest::ReadText;

namespace {

// The search resumes behind the inserted text, so a replacement that contains the searched text
// does not loop: "a" to "aa" turns "aba" into "aabaa". The searched text must not be empty, since
// that is found at every position.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The parameter is the name of a fixture folder under the test data's "skins".
class SkinParserFixtures : public testing::TestWithParam<const char*> {};

TEST_P(SkinParserFixtures, PreprocessedMarkupAndLogAreTheExpectedOnes)
{
    const std::filesystem::path folder = std::filesystem::path(CORVEL_TEST_DATA_DIR) / "skins" / GetParam();
    // The same text is replaced in the markup and the log, so the expected files can hold @ROOT@/
    // instead of a path that differs between machines.
    const std::string root = folder.string() + "/";

    CoreUtilities::CMemMessageLog log;
    AppEngine::CSkinParserToXmlString parser(&log);
    parser.SetDefine("PRESET", "preset");
    // Parsing should fail only if the expected log has an "error: " line, the prefix LogLines
    // writes. A log of warnings alone still expects success.
    const bool expectFailure = std::filesystem::exists(folder / "expected-log.txt") &&
                               ReadText(folder / "expected-log.txt").find("error: ") != std::string::npos;
    EXPECT_EQ(!expectFailure, parser.ParseFile((folder / "main.xml").c_str())) << SkinTest::LogLines(log, false);

    EXPECT_EQ(ReadText(folder / "expected.xml"), ReplaceAll(parser.GetTextString(), root, "@ROOT@/"));
    // A fixture without this file expects neither errors nor warnings; infos are left out of the
    // comparison.
    const std::string expectedLog =
        std::filesystem::exists(folder / "expected-log.txt") ? ReadText(folder / "expected-log.txt") : "";
    EXPECT_EQ(expectedLog, ReplaceAll(SkinTest::LogLines(log, false), root, "@ROOT@/"));

    SkinTest::CTempSkinFolder temp;
    const std::string written = temp.Write("out.xml", parser.GetTextString());
    std::string messages;
    const int lint = SkinTest::RunXmllint(written, messages);
    // A missing program shows either as a failed spawn (-1) or as exit code 127 from the child.
    // The comparisons above have been made by then, so skipping loses only the well-formedness
    // check.
    if (lint < 0 || lint == 127)
        GTEST_SKIP() << "xmllint is not installed";
    EXPECT_EQ(0, lint) << messages;
}

INSTANTIATE_TEST_SUITE_P(Skins, SkinParserFixtures,
                         testing::Values("references", "includes", "variables", "definitions", "templates",
                                         "template_in_repeat", "repeat"));

} // namespace
