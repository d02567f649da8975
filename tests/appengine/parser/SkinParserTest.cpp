// The skin parser's programming interface: attribute readers, references, formula numbers,
// handlers and the root rule, templates, content recording and its replay through the parser
// state, composed path attributes and the XML escaping.
#include "appengine/SkinTestSupport.h"
#include "support/HeapCalls.h"

#include "appengine/parser/AttributeReaders.h"
#include "appengine/parser/SkinParser.h"
#include "core/diagnostics/MessageLog.h"
#include "core/text/StringFunctions.h"
#include "serialization/MemDataObject.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace Corvel;
using Containers::CNamedAttributes;

namespace {

// Lets a test spell out an attribute set in one expression. The pairs are applied in order through
// SetAttribute.
CNamedAttributes Attributes(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    CNamedAttributes attributes;
    for (const auto& [name, value] : pairs)
        attributes.SetAttribute(name, value);
    return attributes;
}

TEST(SkinAttributeReaders, NumbersBooleansAndColours)
{
    const CNamedAttributes a =
        Attributes({{"px", "12px"}, {"yes", "true"}, {"no", "false"}, {"word", "big"}, {"one", "1"},
                    {"d", "2.5e1x"}, {"green", "#00FF00"}, {"plain", "00FF00"}, {"long", "#1FFFFFFFFF"}});
    // Reading stops at the first character that is not part of the number, so "12px" gives 12.
    // "true" and "false" read as 1 and 0, while a word with no number, like a missing attribute,
    // gives the default of -1.
    EXPECT_EQ(12, AppEngine::GetIntAttribute(a, "px", -1));
    EXPECT_EQ(1, AppEngine::GetIntAttribute(a, "yes", -1));
    EXPECT_EQ(0, AppEngine::GetIntAttribute(a, "no", -1));
    EXPECT_EQ(-1, AppEngine::GetIntAttribute(a, "word", -1));
    EXPECT_EQ(-1, AppEngine::GetIntAttribute(a, "absent", -1));
    // The exponent is read too: 2.5e1 is 25, and the trailing x is ignored.
    EXPECT_DOUBLE_EQ(25.0, AppEngine::GetDoubleAttribute(a, "d", 0));
    EXPECT_FLOAT_EQ(3.5f, AppEngine::GetFloatAttribute(a, "word", 3.5f));
    EXPECT_TRUE(AppEngine::IsAttributeTrue(a, "one"));
    EXPECT_FALSE(AppEngine::IsAttributeTrue(a, "word"));
    EXPECT_TRUE(AppEngine::IsAttributeFalse(a, "no"));
    // A missing attribute equals null but not the empty string, so callers can tell "not written"
    // from "written empty".
    EXPECT_TRUE(AppEngine::IsAttributeEqual(a, "absent", nullptr));
    EXPECT_FALSE(AppEngine::IsAttributeEqual(a, "absent", ""));
    const AppEngine::CColor fallback{1, 2, 3};
    EXPECT_EQ((AppEngine::CColor{0, 255, 0}), AppEngine::GetColorAttribute(a, "green", fallback));
    // Without the leading '#' the same digits are not a colour, and the fallback is returned.
    EXPECT_EQ(fallback, AppEngine::GetColorAttribute(a, "plain", fallback));
    EXPECT_EQ(fallback, AppEngine::GetColorAttribute(a, "absent", fallback));
    // Ten hex digits are more than a colour holds, yet the value is not refused: the result is
    // white, not the fallback.
    EXPECT_EQ((AppEngine::CColor{255, 255, 255}), AppEngine::GetColorAttribute(a, "long", fallback));
}

TEST(SkinAttributeReaders, PathsAreNormalisedAgainstTheBase)
{
    // The three values cover separate rules. Backslashes become slashes and "img/.." cancels out,
    // a path starting with a slash ignores the base, and "./" and a trailing slash are dropped.
    const CNamedAttributes a = Attributes({{"rel", "img\\..\\knob.png"}, {"abs", "/x/./y.png"}, {"dot", "./a/"}});
    const std::pair<const char*, const char*> cases[] = {
        {"rel", "/skins/knob.png"}, {"abs", "/x/y.png"}, {"dot", "/skins/a"}};
    for (const auto& [name, expected] : cases) {
        // The returned path is a new array owned by the caller, so it is held as char[] and
        // released with delete[].
        std::unique_ptr<char[]> path(AppEngine::GetPathAttribute(a, name, "/skins/"));
        ASSERT_TRUE(path);
        EXPECT_STREQ(expected, path.get());
    }
    // An empty base leaves the result relative: "img\..\knob.png" becomes "knob.png" with no slash
    // in front.
    std::unique_ptr<char[]> relative(AppEngine::GetPathAttribute(a, "rel", ""));
    EXPECT_STREQ("knob.png", relative.get());
    // A missing attribute gives null instead of the base folder, so there is no array to release.
    EXPECT_EQ(nullptr, AppEngine::GetPathAttribute(a, "absent", "/skins/"));
}

TEST(SkinAttributeReaders, PrefixedAttributesAreCopiedWithoutThePrefix)
{
    const CNamedAttributes source = Attributes({{"knob.size", "3"}, {"knob.color", "red"}, {"other", "x"}});
    CNamedAttributes target;
    // Names without the prefix are skipped, so "other" is left out and two of the three are
    // copied, "knob.size" becoming "size".
    AppEngine::CopyPrefixedAttributes(source, target, "knob.");
    EXPECT_EQ(2, target.GetCount());
    EXPECT_STREQ("3", target.GetAttribute("size"));
    CNamedAttributes all;
    // Every name begins with the empty prefix, so this call copies the whole set with its names
    // unchanged.
    AppEngine::CopyPrefixedAttributes(source, all, "");
    EXPECT_EQ(3, all.GetCount());
}

TEST(SkinAttributeReaders, EscapingKeepsOnlyWellFormedHexReferences)
{
    // An ampersand survives only when "#x", one or more hex digits and a semicolon follow
    // directly. No digits, nine digits, a missing semicolon or other text before it all turn the
    // ampersand into "&amp;". In the "<b/>" case a semicolon does come later, but not straight
    // after the digits.
    const std::pair<const char*, const char*> cases[] = {
        {"a<b\"c'd>e&f", "a&lt;b&quot;c&apos;d&gt;e&amp;f"},
        {"tab\there", "tab&#x09;here"},
        {"&#x41;&#x1F600;", "&#x41;&#x1F600;"},
        {"&#x;", "&amp;#x;"},
        {"&#x123456789;", "&amp;#x123456789;"},
        {"&#x41<b/>;", "&amp;#x41&lt;b/&gt;;"},
        {"&#x41", "&amp;#x41"},
    };
    for (const auto& [text, expected] : cases) {
        std::string out;
        AppEngine::AppendEscapedXml(out, text);
        EXPECT_EQ(expected, out) << text;
    }
}

// Element handlers that note what the parser calls and in which order. The start handler adds "+"
// and the n attribute, the end handler adds "-". The group pair records the content between its
// tags and saves the parser's state, so that a test can replay both elsewhere.
class CRecordingHandlers {
public:
    // Only a reference is kept, so the parser must outlive this object.
    explicit CRecordingHandlers(AppEngine::CSkinParser& parser) : m_parser(parser) {}
    bool OnStart(const Containers::IConstNamedAttributes& attributes)
    {
        // A missing n attribute reads as null. OrEmpty turns it into an empty string, so the event
        // becomes a bare "+".
        m_events.push_back(std::string("+") + Core::OrEmpty(attributes.GetAttribute("n")));
        return true;
    }
    bool OnEnd()
    {
        m_events.push_back("-");
        return true;
    }
    // Returning false is how a handler reports failure; the failure test below relies on it.
    bool OnFail(const Containers::IConstNamedAttributes&) { return false; }
    bool OnGroupStart(const Containers::IConstNamedAttributes& attributes)
    {
        // The parser is given a heap copy of the attributes. Ownership comes back through
        // EndContentRecording when the group ends.
        m_parser.BeginContentRecording(new CNamedAttributes(attributes));
        return true;
    }
    bool OnGroupEnd()
    {
        CNamedAttributes* attributes = nullptr;
        // Both the recorded template and the attributes passed at the start now belong to this
        // object, which keeps them usable after the parse.
        m_recorded.reset(m_parser.EndContentRecording(&attributes));
        m_recordedAttributes.reset(attributes);
        m_state = std::make_unique<Serialization::CMemDataObject>();
        // The state is saved here, while the parse is still running, because the document's
        // variables are gone once ParseString or ParseFile returns. The value 15 covers at least
        // the root path and the variables, as the replay test reads both back.
        std::unique_ptr<Serialization::ISerializable> state(m_parser.CreatePublicState(15));
        state->SerializeTo(*m_state);
        return true;
    }

    AppEngine::CSkinParser& m_parser;
    std::vector<std::string> m_events;
    std::unique_ptr<AppEngine::IParsedTemplate> m_recorded;
    std::unique_ptr<CNamedAttributes> m_recordedAttributes;
    std::unique_ptr<Serialization::CMemDataObject> m_state;
};

// A space follows each event, the last one included, so expected strings must end with a space
// too.
std::string Joined(const std::vector<std::string>& events)
{
    std::string text;
    for (const std::string& event : events)
        text += event + " ";
    return text;
}

// Declaration order matters here: the parser points to the log and the handlers refer to the
// parser. Members are built in this order and destroyed in reverse, so neither is used after it is
// gone.
class SkinParserHandlers : public testing::Test {
protected:
    CoreUtilities::CMemMessageLog log;
    AppEngine::CSkinParser parser{&log};
    CRecordingHandlers handlers{parser};
};

TEST_F(SkinParserHandlers, TemplateBodiesGoAroundTheInnerContent)
{
    parser.RegisterElementStartHandler("E", &handlers, &CRecordingHandlers::OnStart);
    parser.RegisterElementEndHandler("E", &handlers, &CRecordingHandlers::OnEnd);
    // T has a placeholder, so its A comes first, the caller's X and Y take the placeholder's
    // place, and B follows. U has none, so its whole body comes first and the caller's child is
    // added after it.
    EXPECT_TRUE(parser.ParseString("<SKIN><TEMPLATE id=\"T\"><E n=\"A\"/><TEMPLATE_INNER_CONTENT/><E n=\"B\"/></TEMPLATE>"
                                   "<T><E n=\"X\"/><E n=\"Y\"/></T><TEMPLATE id=\"U\"><E n=\"body\"/></TEMPLATE>"
                                   "<U><E n=\"child\"/></U></SKIN>"));
    EXPECT_EQ("+A - +X - +Y - +B - +body - +child - ", Joined(handlers.m_events));
}

TEST(SkinParser, RootRuleAndReservedRoot)
{
    CoreUtilities::CMemMessageLog log;
    AppEngine::CSkinParser parser(&log);
    parser.SetRootElementName("SKIN");
    // The document is well formed, so the failure comes from the root name alone.
    EXPECT_FALSE(parser.ParseString("<MODEL/>"));
    EXPECT_NE(std::string::npos, SkinTest::LogLines(log, false).find("Invalid file: root element must be 'SKIN'"));
    log.Clear();
    // The content attribute is escaped XML that is parsed as an included document. Its root is
    // SKIN, which only the outermost document may use.
    EXPECT_FALSE(parser.ParseString("<SKIN><INCLUDE content=\"&lt;SKIN/&gt;\"/></SKIN>"));
    EXPECT_NE(std::string::npos, SkinTest::LogLines(log, false).find("Invalid file: 'SKIN' is reserved for root element"));
    log.Clear();
    // An included document may have another root: the required name applies to the outer document,
    // and PART is accepted inside it.
    EXPECT_TRUE(parser.ParseString("<SKIN><INCLUDE content=\"&lt;PART/&gt;\"/></SKIN>"));
}

TEST_F(SkinParserHandlers, FailureFailsTheParseWithoutStoppingIt)
{
    parser.RegisterElementStartHandler("BAD", &handlers, &CRecordingHandlers::OnFail);
    parser.RegisterElementStartHandler("E", &handlers, &CRecordingHandlers::OnStart);
    // The handler's refusal makes ParseString return false, but E comes after BAD and its handler
    // still runs. A false result therefore does not mean that later elements were skipped.
    EXPECT_FALSE(parser.ParseString("<SKIN><BAD/><E n=\"after\"/></SKIN>"));
    EXPECT_EQ("+after ", Joined(handlers.m_events));
    // Registered handlers outlive the parse; the variables do not.
    handlers.m_events.clear();
    // E's handler was registered before the failed parse and is not registered again. Names
    // between dollar signs are replaced by the parser's variables, and the expected text ties this
    // check to 64-bit x86 Linux.
    EXPECT_TRUE(parser.ParseString("<SKIN><E n=\"$_SYSTEM_TYPE_$-$_PROCESSOR_ARCHITECTURE_$\"/></SKIN>"));
    EXPECT_EQ("+Linux-x64 ", Joined(handlers.m_events));
    // The variable was expanded during the parse just finished, yet it can no longer be read
    // afterwards.
    EXPECT_EQ(nullptr, parser.GetVariables().GetAttribute("_SYSTEM_TYPE_"));
}

TEST(SkinParser, TemplateRecursionStopsAt128LiveInstances)
{
    CoreUtilities::CMemMessageLog log;
    AppEngine::CSkinParserToXmlString parser(&log);
    // R's body writes N and then uses R again, so each live instance adds one N before going
    // deeper. The limit breaks the chain, and the parse reports failure.
    EXPECT_FALSE(parser.ParseString("<SKIN><TEMPLATE id=\"R\"><N/><R/></TEMPLATE><R/></SKIN>"));
    EXPECT_NE(std::string::npos,
              SkinTest::LogLines(log, false)
                  .find("warning: Recursion detected: 'R has been recursively instantiated more than 128 times."));
    std::size_t count = 0;
    // Each search starts one character past the previous match, so every opening N tag is counted
    // once. The total equals the number of instances that were allowed to run.
    for (std::size_t at = parser.GetTextString().find("<N>"); at != std::string::npos;
         at = parser.GetTextString().find("<N>", at + 1))
        ++count;
    EXPECT_EQ(128u, count);
}

TEST(SkinParser, StoppedInstancesDoNotOutliveTheParse)
{
    CoreUtilities::CMemMessageLog log;
    AppEngine::CSkinParserToXmlString parser(&log);
    // The document ends (fatal error) while T waits at its placeholder.
    EXPECT_FALSE(parser.ParseString("<SKIN><TEMPLATE id=\"T\"><A/><TEMPLATE_INNER_CONTENT/><B/></TEMPLATE><T><X>"));
    // The second document has no template called T, so T is an ordinary element here. Had the
    // waiting instance or the old definition survived, B would show up in the output.
    EXPECT_TRUE(parser.ParseString("<SKIN><T/></SKIN>"));
    EXPECT_EQ(std::string::npos, parser.GetTextString().find("<B>"));
}

TEST(SkinParser, FormulaNumberAttributes)
{
    CoreUtilities::CMemMessageLog log;
    AppEngine::CSkinParser parser(&log);
    const CNamedAttributes a =
        Attributes({{"three", "3"}, {"product", "2*4"}, {"fraction", "7.9"}, {"bad", "2*"}, {"huge", "1e300"}});
    // 7.9 is cut down to 7, not rounded up to 8. A missing attribute counts as success and sets
    // the value to 0, which is why value starts at -1 in each round.
    const std::pair<const char*, int> ints[] = {{"three", 3}, {"product", 8}, {"fraction", 7}, {"absent", 0}};
    for (const auto& [name, expected] : ints) {
        int value = -1;
        EXPECT_TRUE(parser.GetFormulaIntAttribute(a, name, value)) << name;
        EXPECT_EQ(expected, value) << name;
    }
    int value = -1;
    EXPECT_FALSE(parser.GetFormulaIntAttribute(a, "bad", value));
    EXPECT_NE(std::string::npos, SkinTest::LogLines(log, false).find("error: Line 0:'2*' is an invalid formula."));
    // 1e300 is a valid number but does not fit an int. It must be refused, since converting an
    // out-of-range double to int is undefined.
    EXPECT_FALSE(parser.GetFormulaIntAttribute(a, "huge", value));
    double number = 5;
    // Unlike the int reader, which stores 0 for a missing attribute, the double reader leaves the
    // caller's value alone, so 5 works as a default.
    EXPECT_TRUE(parser.GetFormulaDoubleAttribute(a, "absent", number));
    EXPECT_EQ(5, number);
    EXPECT_TRUE(parser.GetFormulaDoubleAttribute(a, "product", number));
    EXPECT_EQ(8, number);
}

TEST(SkinParser, FileExistsMeansARegularFileAndIsAskedOnce)
{
    SkinTest::CTempSkinFolder folder;
    CoreUtilities::CMemMessageLog log;
    AppEngine::CSkinParser parser(&log);
    const std::string later = (folder.Path() / "later.xml").string();
    // The folder does exist, so the answer is false because it is not a regular file.
    EXPECT_FALSE(parser.FileExists(folder.Path().c_str()));
    EXPECT_FALSE(parser.FileExists(""));
    // Asking before the file is written makes the parser remember a "no" for this path.
    EXPECT_FALSE(parser.FileExists(later.c_str()));
    folder.Write("later.xml", "<X/>");
    // The file is there now, but the remembered answer wins. Code that creates a file after asking
    // about it needs a new parser to see it.
    EXPECT_FALSE(parser.FileExists(later.c_str()));
    AppEngine::CSkinParser fresh(&log);
    EXPECT_TRUE(fresh.FileExists(later.c_str()));
}

TEST(SkinParser, ReaderErrorsNameTheFileRelativeToTheRoot)
{
    SkinTest::CTempSkinFolder folder;
    // The include sits in a subfolder, so the name in the message can show that it is relative to
    // the main file's folder and not just the bare file name.
    const std::string main = folder.Write("main.xml", "<SKIN>\n<INCLUDE file=\"inc/a.xml\"/>\n</SKIN>\n");
    // B is closed by C on the third line, the line number the message has to give.
    folder.Write("inc/a.xml", "<A>\n\n<B></C>\n</A>\n");
    CoreUtilities::CMemMessageLog log;
    AppEngine::CSkinParser parser(&log);
    EXPECT_FALSE(parser.ParseFile(main.c_str()));
    // Where editors jump to: the included file, its line and column.
    EXPECT_NE(std::string::npos, SkinTest::LogLines(log, false).find("error: inc/a.xml:3:")) << SkinTest::LogLines(log, false);
    EXPECT_NE(std::string::npos, SkinTest::LogLines(log, false).find(": Fatal error: ")) << SkinTest::LogLines(log, false);
}

TEST(SkinParser, RecordedContentReplaysIntoAnotherParserWithTheSameState)
{
    const std::filesystem::path folder = std::filesystem::path(CORVEL_TEST_DATA_DIR) / "skins" / "recording";
    const std::string main = (folder / "main.xml").string();
    CoreUtilities::CMemMessageLog log;
    AppEngine::CSkinParser recorder(&log);
    CRecordingHandlers handlers(recorder);
    // The start handler begins the recording and the end handler closes it and saves the state, so
    // both must be registered on the same element.
    recorder.RegisterElementStartHandler("GROUP", &handlers, &CRecordingHandlers::OnGroupStart);
    recorder.RegisterElementEndHandler("GROUP", &handlers, &CRecordingHandlers::OnGroupEnd);
    EXPECT_TRUE(recorder.ParseFile(main.c_str())) << SkinTest::LogLines(log, true);
    ASSERT_TRUE(handlers.m_recorded);
    ASSERT_TRUE(handlers.m_recordedAttributes);
    EXPECT_STREQ("g", handlers.m_recordedAttributes->GetAttribute("name"));
    // Recording only stores the content. No instance exists until CreateInstance is called below.
    EXPECT_EQ(0, handlers.m_recorded->GetInstancesCount());

    AppEngine::CSkinParserToXmlString replay(&log);
    // The saved state goes into the new parser before any content is replayed, so that the
    // recorded content runs with the root path and variables it was recorded under.
    std::unique_ptr<Serialization::ISerializable> state(replay.CreatePublicState(15));
    ASSERT_TRUE(state->DeSerializeFrom(*handlers.m_state));
    EXPECT_EQ(folder.string() + "/", replay.GetRootFilePath());
    // The recorded VARIABLE acts only when the content is replayed.
    EXPECT_STREQ("1", replay.GetVariables().GetAttribute("v"));
    // w is set by the recorded content, not by the saved state, so it must be missing here and
    // appear only after the replay.
    EXPECT_EQ(nullptr, replay.GetVariables().GetAttribute("w"));
    std::unique_ptr<AppEngine::IParsedTemplateInstance> instance(
        handlers.m_recorded->CreateInstance(CNamedAttributes(), &replay));
    // Continue plays the recorded content into the replay parser. The instance still counts as
    // live after it returns, until the object is destroyed.
    EXPECT_TRUE(instance->Continue());
    EXPECT_EQ(1, handlers.m_recorded->GetInstancesCount());
    // The instance must be released before the template: its destruction is what brings the
    // template's live count back to 0.
    instance.reset();
    EXPECT_EQ(0, handlers.m_recorded->GetInstancesCount());
    // Attributes in the set's own order.
    const std::string expected = SkinTest::ReadText(folder / "expected.xml");
    EXPECT_EQ(expected, replay.GetTextString());
    EXPECT_STREQ("1", replay.GetVariables().GetAttribute("w"));
}

TEST(SkinParser, StateWithPathsOnlyAndIncrementalStreams)
{
    CoreUtilities::CMemMessageLog log;
    AppEngine::CSkinParser source(&log);
    source.SetRootFilePath("/skins/");
    source.SetDefine("v", "1");
    Serialization::CMemDataObject stream;
    // The state made with 1 writes the root path but no variables, so the v defined above must not
    // reach the stream.
    std::unique_ptr<Serialization::ISerializable> paths(source.CreatePublicState(1));
    ASSERT_TRUE(paths->SerializeTo(stream));
    EXPECT_TRUE(stream.HasAttribute("rootFilePath"));
    EXPECT_FALSE(stream.HasAttribute("variables"));

    AppEngine::CSkinParser target(&log);
    target.SetDefine("kept", "yes");
    std::unique_ptr<Serialization::ISerializable> all(target.CreatePublicState(15));
    // This state also expects variables, which the stream lacks, so an ordinary read fails.
    EXPECT_FALSE(all->DeSerializeFrom(stream));
    // An incremental stream may leave entries out. The missing variables are then no error, and
    // the target's own "kept" stays while the root path is replaced.
    stream.SetIncremental(true);
    EXPECT_TRUE(all->DeSerializeFrom(stream));
    EXPECT_STREQ("/skins/", target.GetRootFilePath());
    EXPECT_STREQ("yes", target.GetVariables().GetAttribute("kept"));
}

TEST(SkinParser, EndContentRecordingWithoutARecording)
{
    CoreUtilities::CMemMessageLog log;
    AppEngine::CSkinParser parser(&log);
    CNamedAttributes dummy;
    // The pointer starts out non-null, so the null found afterwards proves that the call cleared
    // it and did not merely leave it alone.
    CNamedAttributes* attributes = &dummy;
    EXPECT_EQ(nullptr, parser.EndContentRecording(&attributes));
    EXPECT_EQ(nullptr, attributes);
}

TEST(SkinParser, ComposedPathAttributesPreferTheLongestNameWithAnExistingFile)
{
    SkinTest::CTempSkinFolder folder;
    // Empty files are enough, because these look-ups depend on whether a file exists and not on
    // its content.
    folder.Write("knob.png", "");
    folder.Write("knob_hover.png", "");
    folder.Write("knob_mask.png", "");
    const std::string root = folder.Path().string() + "/";
    CoreUtilities::CMemMessageLog log;
    AppEngine::CSkinParser parser(&log);
    parser.SetRootFilePath(root.c_str());
    const CNamedAttributes image = Attributes({{"image", "knob.png"}});
    const CNamedAttributes written = Attributes({{"image", "knob.png"}, {"image_hover", "other.png"}});
    const CNamedAttributes bare = Attributes({{"image", "knob"}});

    // Takes over the returned array: the text is copied before the array is deleted. A null path
    // becomes "(null)" so that it can be compared like the others.
    auto text = [](char* path) {
        std::string value = path ? path : "(null)";
        delete[] path;
        return value;
    };
    // No image_hover attribute is written, so the suffix is put into image's value ahead of the
    // extension. That gives knob_hover.png, which exists.
    EXPECT_EQ(root + "knob_hover.png", text(parser.FindPathAttributeByParts(image, {"image", "_hover"})));
    // knob_pushed.png does not exist, so the search falls back to the shorter name and its plain
    // knob.png.
    EXPECT_EQ(root + "knob.png", text(parser.FindPathAttributeByParts(image, {"image", "_pushed"})));
    // An image_hover attribute that is written out wins over the composed name. Its value is
    // returned even though no other.png was created.
    EXPECT_EQ(root + "other.png", text(parser.FindPathAttributeByParts(written, {"image", "_hover"})));
    // The value has no extension, and neither knob nor knob_hover is in the folder, so no path is
    // found.
    EXPECT_EQ("(null)", text(parser.FindPathAttributeByParts(bare, {"image", "_hover"})));
    // This call only composes the name and does not check the disk: knob_down.png was never
    // created.
    EXPECT_EQ(root + "knob_down.png", text(parser.GetSuffixedPathAttribute(image, "image", "_down", "_down")));
    EXPECT_EQ(root + "knob.png", text(parser.GetSuffixedPathAttribute(image, "image", nullptr, nullptr)));
    // The variant of the longer name would be other_mask.png, which does not exist. The search
    // moves on to image, whose knob_mask.png does.
    EXPECT_EQ(root + "knob_mask.png",
              text(parser.FindPathAttributeVariant(written, {"image", "_hover"}, {"_mask"})));
    // With no variant suffixes to try, the attribute written under the full name is returned as it
    // stands.
    EXPECT_EQ(root + "other.png", text(parser.FindPathAttributeVariant(written, {"image", "_hover"}, {})));
    // Here image_hover is not written. Without variants nothing is composed from image, so the
    // result is null although knob_hover.png exists.
    EXPECT_EQ("(null)", text(parser.FindPathAttributeVariant(image, {"image", "_hover"}, {})));
}

// The XML library set up while the system refuses one of its allocations. The library counts a
// set-up before it makes anything and cannot undo one that failed part way, so the set-up takes what
// the system refuses from a reserve and finishes whole, and the next parse reads its document. Only
// where the library allocates outside its allocator can a refusal still leave it half made: that is
// told, and nothing crashes. Each run in a child, since a library left half made stays so.
TEST(SkinParserOutOfMemory, ASetUpWhoseAllocationIsRefusedFinishesFromTheReserve)
{
    // Counts the allocations of one undisturbed set-up, which bounds the points at which a refusal
    // can be injected.
    const long setUp = TestSupport::CountFailableAllocationsIn([] { AppEngine::CXercesGuard guard; });
    ASSERT_GE(setUp, 1000) << "the set-up allocates through the library's allocator";
    const std::vector<long> points = TestSupport::NewFailurePoints(setUp);

    // A child tries the points from the one given on; it writes the point that left the library
    // half made, if one did.
    auto tryFrom = [&points](std::size_t first, int written) {
        for (std::size_t i = first; i < points.size(); ++i) {
            bool initialized = false;
            // Only the set-up runs with the refusal in force. The guard ends with the lambda, so
            // its result is copied out to the variable above.
            TestSupport::WithOneAllocationOfThreadsFailing(points[i], [&initialized] {
                AppEngine::CXercesGuard guard;
                initialized = guard.IsInitialized();
            });
            if (!initialized) {
                // A set-up that did not finish must be reported: the parse has to fail, log a line
                // saying so, and the library must be marked broken. If any of these is missing the
                // child exits with 3.
                CoreUtilities::CMemMessageLog log;
                AppEngine::CSkinParser parser(&log);
                const bool told = !parser.ParseString("<SKIN/>") &&
                                  SkinTest::LogLines(log, false).find("no skin document can be read") != std::string::npos;
                if (!AppEngine::CXercesGuard::IsBroken() || !told)
                    _exit(3);
                // The index tells the parent where to resume. A failed write needs no handling
                // here, because the parent checks how many bytes it received.
                const ssize_t ignored = write(written, &i, sizeof i);
                (void)ignored;
                _exit(2);
            }
            // A set-up that finished despite the refusal must leave a working library, so a plain
            // document has to parse without a single line in the log.
            CoreUtilities::CMemMessageLog log;
            AppEngine::CSkinParser parser(&log);
            if (!parser.ParseString("<SKIN><E/></SKIN>") || !SkinTest::LogLines(log, false).empty())
                _exit(4);
        }
        _exit(0);
    };
    std::size_t first = 0;
    int halfMade = 0;
    for (;;) {
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        // Empties the output buffers before the fork; otherwise the child would inherit a copy of
        // the unwritten text and could print it again.
        std::fflush(nullptr);
        const pid_t child = fork();
        // Every path through tryFrom ends in _exit, so the child never reaches the parent's code
        // below. Unlike exit, _exit runs no exit handlers and flushes no copied buffers.
        if (child == 0)
            tryFrom(first, pipeEnds[1]);
        // The parent must close its own writing end. If it stayed open, the read below would never
        // see the end of the pipe when a child exits without writing.
        close(pipeEnds[1]);
        std::size_t stopped = points.size();
        // Waits until the child either writes an index or exits. In the second case the read
        // returns 0 and toldWhere is false.
        const bool toldWhere = read(pipeEnds[0], &stopped, sizeof stopped) == static_cast<ssize_t>(sizeof stopped);
        close(pipeEnds[0]);
        int status = 0;
        // Collects the child so that none is left as a zombie, and gets the exit status that tells
        // a crash from an orderly end.
        ASSERT_EQ(child, waitpid(child, &status, 0));
        ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
        const int code = WEXITSTATUS(status);
        ASSERT_TRUE(code == 0 || (code == 2 && toldWhere)) << code << ": 3: a set-up failed without a line; 4: a parse "
                                                                      "after a refused set-up allocation failed";
        if (code == 0)
            break;
        ++halfMade;
        // The next child starts just past the point that failed: after a stop at index 4 it begins
        // at 5. Since first grows each round, the loop ends, and a child started past the last
        // point exits with 0 at once.
        first = stopped + 1;
    }
    // The library's own allocations outside its allocator: a few tables of its set-up.
    EXPECT_LE(halfMade, 3) << "of " << points.size() << " refused allocations";
}

// A parser whose set-up did not happen (no headroom, or the first parse of a process) sets the
// library up at its next parse; a set-up whose first allocation is refused still finishes.
TEST(SkinParserOutOfMemory, ARefusalAtTheSetUpsStartIsTakenFromTheReserve)
{
    // The hook arms the refusal as the set-up begins, so allocations made earlier, such as those
    // for the log and the parser, cannot use it up.
    AppEngine::SetXercesSetUpHook([] { TestSupport::FailOneAllocationOfThreads(0); });
    CoreUtilities::CMemMessageLog log;
    AppEngine::CSkinParser parser(&log);
    const bool read = parser.ParseString("<SKIN><E/></SKIN>");
    // The hook is global, so it is removed before the checks to keep it from acting on a set-up in
    // a later test.
    AppEngine::SetXercesSetUpHook(nullptr);
    // Proves that the refusal really happened. Without this check the test would also pass if the
    // parse had run no set-up at all.
    EXPECT_EQ(TestSupport::AllocationFailuresTaken(), 1);
    TestSupport::FailOneAllocationOfThreads(-1);
    EXPECT_TRUE(read) << SkinTest::LogLines(log, false);
}

} // namespace
