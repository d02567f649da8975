// Where the messages of a skin load point and how often they come: the line where an element
// begins, the line and column where script code is written, the name of the code that failed, a
// template's misspelling once where the template writes it, a missing picture as one error at its
// element; and what is no error (elements the pre-parse has nothing to do with, an exception the
// script catches itself) says nothing.

#include "appengine/ui/ControlSkinTestSupport.h"
#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <string>

namespace SkinLoadMessagesTest {

using ControlSkinTest::CControlSkin;
using TestSupport::Occurrences;

// Compiler errors inside attributes that span lines, each skin failing on its own.
TEST(SkinLoadMessages, MessagesPointWhereTheElementAndTheCodeAreWritten)
{
    struct CCase {
        const char* content;
        const char* expected;
    } cases[] = {
        {R"(<WIDGET width="10" height="10"
          widht="3"/>)",
         "warning: skin.xml:2: WIDGET: unknown attribute \"widht\""},
        {R"(<PARAM id="p" max="1"/>
  <SCRIPT requires="p"
          script="void f() {
  p = 1;
  undefinedCall(); }"/>)",
         "error: skin.xml:6:3: Error: No matching symbol 'undefinedCall'"},
        {R"(<PARAM id="p" max="1"/>
  <CANVAS id="meter" requires="p" width="20" height="10" render_script="
    Zq::Graphics::Context@ ctx = Zq::Graphics::GetCurrentContext();
      ctx.FillPathh();"/>)",
         // A canvas's script fails the canvas alone (it shows the line): a warning of the load.
         "warning: skin.xml:5:11: Error: No matching symbol 'FillPathh'"},
    };
    for (const CCase& c : cases) {
        CControlSkin skin;
        skin.Load(std::string("<SKIN width=\"40\" height=\"20\">\n  ") + c.content + "\n</SKIN>");
        EXPECT_NE(skin.Log(false).find(c.expected), std::string::npos) << c.expected << "\n" << skin.Log();
        // The code has a name of its own: no internal function or section name shows.
        EXPECT_EQ(skin.Log().find("_LocalScript_"), std::string::npos) << skin.Log();
    }
}

TEST(SkinLoadMessages, AScriptExceptionNamesItsCodeUnlessTheScriptCatchesIt)
{
    CControlSkin skin;
    ASSERT_TRUE(skin.Load(R"(<SKIN width="40" height="20">
  <PARAM id="loud" max="1" on_value_changed_script="int z = 0;
    z = 1 / z;"/>
  <PARAM id="quiet" max="1" on_value_changed_script="try { int z = 0; z = 1 / z; } catch { }"/>
  <PARAM_TEXT param_id="loud" width="20" height="10"/>
  <PARAM_TEXT param_id="quiet" width="20" height="10"/>
</SKIN>)"))
        << skin.Log();
    skin.Param("quiet")->SetValue(1);
    EXPECT_EQ(skin.Log(false), "");
    skin.Param("loud")->SetValue(1);
    EXPECT_EQ(skin.Log(false), "error: skin.xml:3:5: Exception: Divide by zero in the value-change script of loud\n");
}

TEST(SkinLoadMessages, AMisspellingInATemplateIsToldOnceWhereTheTemplateWritesIt)
{
    CControlSkin skin;
    ASSERT_TRUE(skin.Load(R"(<SKIN width="60" height="20">
  <TEMPLATE id="BAR">
    <WIDGET width="10" height="10"
            widht="3"/>
  </TEMPLATE>
  <ROW>
    <BAR/>
    <BAR/>
  </ROW>
</SKIN>)"))
        << skin.Log();
    const std::string log = skin.Log();
    EXPECT_EQ(Occurrences(log, "unknown attribute"), 1u) << log;
    EXPECT_NE(log.find("warning: skin.xml:3: WIDGET: unknown attribute \"widht\""), std::string::npos) << log;
    EXPECT_NE(log.find("info: skin.xml:7: used here (skin.xml:3)"), std::string::npos) << log;
    EXPECT_NE(log.find("info: skin.xml:8: used here (skin.xml:3)"), std::string::npos) << log;
}

// Inside a collection's content, nested too, a misspelling is told once however many items there
// are (none included), and what the content's elements do read is not told.
TEST(SkinLoadMessages, AMisspellingInACollectionIsToldOnce)
{
    struct CCase {
        const char* count;
        const char* inner; // a collection inside each item, or nothing
        const char* expected;
    } cases[] = {
        {"3", "", "warning: skin.xml:5: WIDGET: unknown attribute \"widht\""},
        {"0", "", "warning: skin.xml:5: WIDGET: unknown attribute \"widht\""},
        {"2", R"(<COLLECTION id="$item_id$.parts" count="2"><WIDGET width="2" height="2" hieght="1"/></COLLECTION>)",
         "WIDGET: unknown attribute \"hieght\""},
    };
    for (const CCase& c : cases) {
        CControlSkin skin;
        ASSERT_TRUE(skin.Load(std::string(R"(<SKIN width="60" height="20">
  <COLUMN>
    <COLLECTION id="items" max_count="4" count=")") + c.count + R"(">
      <PARAM id="$item_id$.level" min="0" max="1" default="0.5" exposed="true"/>
      <WIDGET width="10" height="2" widht="3"/>
      <PARAM_TEXT param_id="$item_id$.level" width="20" height="6" font_height="5" text_color="#FFFFFF"/>
      )" + c.inner + R"(
    </COLLECTION>
  </COLUMN>
</SKIN>)"))
            << skin.Log();
        const std::string log = skin.Log(false);
        EXPECT_EQ(Occurrences(log, "unknown attribute"), c.inner[0] ? 2u : 1u) << c.count << "\n" << log;
        EXPECT_NE(log.find(c.expected), std::string::npos) << c.count << "\n" << log;
    }
}

TEST(SkinLoadMessages, AMissingPictureIsOneErrorAtItsElement)
{
    CControlSkin skin;
    EXPECT_FALSE(skin.Load(R"(<SKIN width="60" height="20">
  <PARAM id="p" max="1"/>
  <IMAGE_PARAM_KNOB param_id="p"
                    image="missing.png" images_count="3"/>
</SKIN>)"));
    const std::string log = skin.Log();
    EXPECT_EQ(Occurrences(log, "missing.png"), 1u) << log;
    EXPECT_NE(log.find("error: skin.xml:3: IMAGE_PARAM_KNOB: cannot load the image '"), std::string::npos) << log;
    EXPECT_NE(log.find("missing.png' of \"image\": the file does not exist."), std::string::npos) << log;
}

// Known elements that give the pre-parse nothing to publish, or the parse nothing to build, are not
// "skipped as unknown"; a second class for a node is an error that names it.
TEST(SkinLoadMessages, OnlyUnknownElementsAreSkippedAndADuplicateClassIsNamed)
{
    CControlSkin skin;
    skin.folder.Write("worker.xml", R"(<MODEL><PARAM id="w" max="1"/></MODEL>)");
    EXPECT_FALSE(skin.Load(R"(<SKIN width="20" height="20">
  <PARAM id="p" max="1" exposed="true"/>
  <SCRIPT requires="p" script="void f() {}"/>
  <SCRIPT_OBJECT_CLASS object_id="p" class_name="P"/>
  <TIMER id="t" refresh_time_ms="100"/>
  <WORKER_MODEL src="worker.xml"/>
  <REQUIRED_OBJECTS object_ids="p"/>
  <SCRIPT_OBJECT_CLASS object_id="p" class_name="Q"/>
</SKIN>)"));
    const std::string log = skin.Log();
    EXPECT_EQ(log.find("Skipping"), std::string::npos) << log;
    EXPECT_NE(log.find("error: skin.xml:8: SCRIPT_OBJECT_CLASS: 'p' has a class already; the class 'Q' is refused."),
              std::string::npos)
        << log;
}

// A definition's base_type reaches the element it expands to (the nearest definition's, through a
// chain), which warns of nothing its author did not write.
TEST(SkinLoadMessages, ADefinedElementWarnsOfNothingItDidNotWrite)
{
    CControlSkin skin;
    ASSERT_TRUE(skin.Load(R"(<SKIN width="20" height="20">
  <DEFINE><BOX base_type="WIDGET" width="5" height="5"/><BIG_BOX base_type="BOX" width="10"/></DEFINE>
  <BOX/>
  <BIG_BOX/>
</SKIN>)"))
        << skin.Log();
    EXPECT_EQ(skin.Log(false), "");
}

// A "<" in script code: written "&lt;" in an attribute, or as it is in a script file. Code is read
// from those only: text or CDATA inside a SCRIPT is not, and the element says what it misses.
TEST(SkinLoadMessages, ALessThanSignIsWrittenAsAReferenceOrInAScriptFile)
{
    CControlSkin skin;
    skin.folder.Write("loop.as", "int Count() { int n = 0; for (int i = 0; i < 3; i++) n++; return n; }\n");
    ASSERT_TRUE(skin.Load(R"(<SKIN width="20" height="20">
  <PARAM id="p" max="10"/>
  <SCRIPT requires="p" src="loop.as"/>
  <ACTION id="go" type="Script" script="for (int i = 0; i &lt; 2; i++) p += Count();"/>
  <INVISIBLE_ACTION_BUTTON action_id="go" width="20" height="20"/>
</SKIN>)"))
        << skin.Log();
    skin.widget.Click(Corvel::Core::C2DPoint(10, 10));
    EXPECT_DOUBLE_EQ(skin.Value("p"), 6.0);

    CControlSkin body;
    EXPECT_FALSE(body.Load(R"(<SKIN width="20" height="20">
  <SCRIPT><![CDATA[ void f() { for (int i = 0; i < 2; i++) {} } ]]></SCRIPT>
</SKIN>)"));
    EXPECT_NE(body.Log(false).find("error: SCRIPT: missing mandatory src attribute."), std::string::npos) << body.Log();
}

} // namespace SkinLoadMessagesTest
