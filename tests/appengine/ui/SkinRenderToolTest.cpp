// corvel-skinrender run as a skin author runs it: a picture of the skin's size at the scale
// asked, the log on stderr, exit 1 when the load fails.

#include "ControlSkinTestSupport.h"
#include "SkinTestSupport.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Width and height from a PNG file's header; 0 x 0 when it is none.
std::pair<std::uint32_t, std::uint32_t> PngSize(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    unsigned char header[24] = {};
    if (!file.read(reinterpret_cast<char*>(header), sizeof header) || header[1] != 'P' || header[2] != 'N')
        return {0, 0};
    const auto be = [&](int at) {
        return (std::uint32_t{header[at]} << 24) | (std::uint32_t{header[at + 1]} << 16) |
               (std::uint32_t{header[at + 2]} << 8) | header[at + 3];
    };
    return {be(16), be(20)};
}

// The 0xRRGGBB colour of a pixel of a PNG file; 0 when it cannot be read.
std::uint32_t PngPixel(const std::filesystem::path& path, int x, int y)
{
    cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
    std::uint32_t pixel = 0;
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(image);
        const unsigned char* row = cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
        std::memcpy(&pixel, row + x * 4, 4);
    }
    cairo_surface_destroy(image);
    return pixel & 0xFFFFFF;
}

TEST(SkinRenderTool, RendersAtTheScaleAskedAndFailsWithTheLoad)
{
    SkinTest::CTempSkinFolder folder;
    const std::string good = folder.Write("good.xml", R"(<SKIN width="200" height="100" background_color="#000000">
  <ROW><WIDGET width="50" height="100" background_color="#FF0000"/><WIDGET width="150" height="100" background_color="#00FF00"/></ROW>
</SKIN>)");
    const std::string out = (folder.Path() / "good.png").string();
    SkinTest::CToolRun run = SkinTest::RunProgram({CORVEL_SKINRENDER_EXE, good, "--scale", "2", "--dump-tree", "--out", out});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(PngSize(out), (std::pair<std::uint32_t, std::uint32_t>(400, 200)));
    EXPECT_NE(run.output.find("CGraphicsLightWidget at 100,0 size 300x200"), std::string::npos) << run.output;

    const std::string bad = folder.Write("bad.xml", R"(<SKIN width="200" height="100" right_click_action="nope">
  <ROW><FOO/><WIDGET width="50" height="100" background_color="#FF0000"/></ROW>
</SKIN>)");
    const std::filesystem::path badPicture = folder.Path() / "bad.png";
    run = SkinTest::RunProgram({CORVEL_SKINRENDER_EXE, bad, "--out", badPicture.string()});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    // What was built is drawn all the same: the red widget (centred in its row) that follows the
    // unknown element.
    EXPECT_EQ(PngSize(badPicture), (std::pair<std::uint32_t, std::uint32_t>(200, 100)));
    EXPECT_EQ(PngPixel(badPicture, 100, 50), 0xFF0000u);
    const std::size_t skipped = run.output.find("info: bad.xml:2: Skipping 'FOO': unknown tag");
    const std::size_t lookup = run.output.find("error: bad.xml:1: nope: Unknown identifier (object does not exist).");
    const std::size_t fatal = run.output.find("error: Fatal error: skin loading failed");
    EXPECT_TRUE(skipped < lookup && lookup < fatal && fatal != std::string::npos) << run.output;
    // Told by the pass that builds, not again by the pre-parse before it.
    EXPECT_EQ(run.output.find("Skipping 'FOO'"), run.output.rfind("Skipping 'FOO'")) << run.output;

    run = SkinTest::RunProgram({CORVEL_SKINRENDER_EXE, good, "--scale", "0"});
    EXPECT_EQ(run.exitCode, 2) << run.output;
}

// The last line of a run says how it ended, with the exit code and the picture: drawn, drawn with
// warnings, or failed (the load, or a step: here an action whose script raises an exception).
TEST(SkinRenderTool, TheLastLineTellsHowTheRunEnded)
{
    SkinTest::CTempSkinFolder folder;
    const std::string good = folder.Write("good.xml", R"(<SKIN width="20" height="10">
  <SCRIPT script="void Boom() { array&lt;int&gt; a(1); a[5] = 1; }"/>
  <ACTION id="boom" type="Script" script="Boom();"/>
  <PARAM id="p" max="1"/>
</SKIN>)");
    const std::string warned = folder.Write("warned.xml", R"(<SKIN width="20" height="10"><TEXT value="A" font_size="big"/></SKIN>)");
    const std::string bad = folder.Write("bad.xml", R"(<SKIN width="20" height="10"><PARAM_TEXT param_id="nope"/></SKIN>)");
    const std::string out = (folder.Path() / "out.png").string();
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string last;
    } cases[] = {
        {{good, "--get", "p", "--out", out}, 0, "drawn, exit 0; picture " + out},
        {{good}, 0, "drawn, exit 0; no --out, no picture written"},
        {{warned, "--out", out}, 0, "drawn with 1 warning (above), exit 0; picture " + out},
        {{good, "--run-action", "boom", "--out", out}, 1, "failed with 1 error (above), exit 1; " + out + " shows what was built"},
        {{bad, "--out", out}, 1, "failed with 2 errors (above), exit 1; " + out + " shows what was built"},
    };
    for (const auto& test : cases) {
        std::vector<std::string> args = {CORVEL_SKINRENDER_EXE};
        args.insert(args.end(), test.args.begin(), test.args.end());
        SCOPED_TRACE(args[1] + " " + std::to_string(args.size()));
        const SkinTest::CToolRun run = SkinTest::RunProgram(args);
        EXPECT_EQ(run.exitCode, test.exitCode) << run.output;
        const std::string last = "corvel-skinrender: " + test.last + "\n";
        ASSERT_GE(run.output.size(), last.size()) << run.output;
        EXPECT_EQ(run.output.substr(run.output.size() - last.size()), last) << run.output;
    }
}

// A value that the command line gets wrong, found once the skin is loaded, is told as every wrong
// command line is (exit 2, the problem and where the usage is, last): an id that names nothing, a
// read-only value, a text that is no number, a number outside the parameter's range (refused, not
// clamped). The steps before it ran; none after it runs, and no picture is written.
TEST(SkinRenderTool, AStepsValueTheCommandLineGotWrongIsToldInTheToolsForm)
{
    SkinTest::CTempSkinFolder folder;
    const std::string skin = folder.Write("values.xml", R"(<SKIN width="20" height="10">
  <PARAM id="p" min="-1" max="1"/>
  <PARAM id="l" type="enumeration" enum_values="Off;On;Auto"/>
  <PARAM id="n" type="integer" min="1" max="16"/>
  <FORMULA_PARAM id="f" formula="p * 2"/>
</SKIN>)");
    const std::filesystem::path picture = folder.Path() / "out.png";
    const struct {
        std::vector<std::string> step;
        const char* problem;
    } cases[] = {
        {{"--set", "p=5"}, "p takes -1 to 1, not 5"},
        {{"--set", "p=-1.5"}, "p takes -1 to 1, not -1.5"},
        {{"--set", "p=nan"}, "p takes -1 to 1, not nan"},
        {{"--set", "p=1x"}, "p takes a number, not '1x'"},
        {{"--set", "l=0.5"}, "l takes an entry of its list, by its number or its text: 0 \"Off\", 1 \"On\", 2 \"Auto\"; not '0.5'"},
        {{"--set", "l=2x"}, "l takes an entry of its list, by its number or its text: 0 \"Off\", 1 \"On\", 2 \"Auto\"; not '2x'"},
        {{"--set", "l=3"}, "l takes 0 to 2, not 3"},
        {{"--set", "n=1.5"}, "n takes an entry of its list, by its number or its text: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, ...; "
                             "not '1.5'"},
        {{"--set", "f=1"}, "'f' is read-only"},
        {{"--set", "nope=1"}, "no parameter or string 'nope'"},
        {{"--get", "nope"}, "no parameter or string 'nope'"},
        {{"--run-action", "nope"}, "no action 'nope'"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.step[1]);
        std::vector<std::string> args = {CORVEL_SKINRENDER_EXE, skin, "--set", "p=0.5", "--get", "p"};
        args.insert(args.end(), test.step.begin(), test.step.end());
        args.insert(args.end(), {"--get", "f", "--out", picture.string()});
        const SkinTest::CToolRun run = SkinTest::RunProgram(args);
        EXPECT_EQ(run.exitCode, 2) << run.output;
        const std::string told = std::string("corvel-skinrender: ") + test.problem + "\n(see corvel-skinrender --help)\n";
        ASSERT_GE(run.output.size(), told.size()) << run.output;
        EXPECT_EQ(run.output.substr(run.output.size() - told.size()), told) << run.output;
        EXPECT_NE(run.output.find("p=0.5\n"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("f="), std::string::npos) << run.output;
        EXPECT_FALSE(std::filesystem::exists(picture));
    }
    // A list's entries are taken by their numbers, however written, and by their texts: in any
    // letter case, as a PARAM whose case_sensitive is false reads them.
    const SkinTest::CToolRun taken =
        SkinTest::RunProgram({CORVEL_SKINRENDER_EXE, skin, "--set", "l=Auto", "--get", "l", "--set", "l=1.0", "--get", "l", "--set",
                              "l=auto", "--get", "l", "--set", "n=16", "--get", "n"});
    EXPECT_EQ(taken.exitCode, 0) << taken.output;
    EXPECT_NE(taken.output.find("l=2\nl=1\nl=2\nn=16\n"), std::string::npos) << taken.output;

    // The plug-in's parameters likewise, within their ranges.
    const std::string knob = folder.Write("knob.xml", R"(<SKIN width="40" height="20"><PARAM_TEXT param_id="dsp.input1"/></SKIN>)");
    const SkinTest::CToolRun run =
        SkinTest::RunProgram({CORVEL_SKINRENDER_EXE, "--bundle", CORVEL_BUNDLE_DIR, knob, "--set", "dsp.input1=500", "--get", "dsp.input1"});
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_NE(run.output.find("corvel-skinrender: dsp.input1 takes -24 to 24, not 500\n(see corvel-skinrender --help)\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("dsp.input1="), std::string::npos) << run.output;
    // A list of the plug-in's (the example's Filter, Off and On) takes no number between its entries.
    const std::string filter = folder.Write("filter.xml", R"(<SKIN width="40" height="20"><PARAM_TEXT param_id="dsp.input3"/></SKIN>)");
    const SkinTest::CToolRun between =
        SkinTest::RunProgram({CORVEL_SKINRENDER_EXE, "--bundle", CORVEL_BUNDLE_DIR, filter, "--set", "dsp.input3=0.5"});
    EXPECT_EQ(between.exitCode, 2) << between.output;
    EXPECT_NE(between.output.find("corvel-skinrender: dsp.input3 takes an entry of its list, by its number or its text: 0 \"Off\", "
                                  "1 \"On\"; not '0.5'\n"),
              std::string::npos)
        << between.output;
}

} // namespace

namespace SkinRenderToolWarnings {

// Mistakes that used to pass in silence: each gives a warning naming its file and line, the load
// still succeeds, and the element keeps its defaults.
TEST(SkinRenderTool, MisspeltAttributesAndBadValuesAreWarnedOfWithTheirLine)
{
    struct Case {
        const char* element;
        const char* warning;
    };
    const Case cases[] = {
        {R"(<IMAGE_PARAM_KNOB param_id="p" image="knob.png" image_count="61"/>)",
         "warning: skin.xml:3: IMAGE_PARAM_KNOB: unknown attribute \"image_count\""},
        {R"(<TEXT value="A" font_size="big"/>)", "warning: skin.xml:3: TEXT: font_size=\"big\" is not a size"},
        {R"(<TEXT value="A" text_h_align="leftt"/>)",
         "warning: skin.xml:3: TEXT: text_h_align=\"leftt\" is none of left, center, right"},
        {R"(<TEXT value="A" font_weight="heavy"/>)", "warning: skin.xml:3: TEXT: font_weight=\"heavy\" is none of bold, normal"},
        {R"(<WIDGET width="10" height="10" backround_color="#FF0000"/>)",
         "warning: skin.xml:3: WIDGET: unknown attribute \"backround_color\""},
        {R"(<FOO/>)", "info: skin.xml:3: Skipping 'FOO': unknown tag"},
    };
    SkinTest::CTempSkinFolder folder;
    // A strip of two 4x4 frames, so that the knob itself loads.
    const std::string strip = (folder.Path() / "knob.png").string();
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 8);
    ASSERT_EQ(cairo_surface_write_to_png(image, strip.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(image);
    for (const Case& c : cases) {
        const std::string skin = folder.Write("skin.xml", std::string("<SKIN width=\"100\" height=\"50\">\n"
                                                                       "  <PARAM id=\"p\" max=\"1\"/>\n  ") +
                                                          c.element + "\n</SKIN>");
        const SkinTest::CToolRun run = SkinTest::RunProgram({CORVEL_SKINRENDER_EXE, skin});
        EXPECT_EQ(run.exitCode, 0) << c.element << "\n" << run.output;
        EXPECT_NE(run.output.find(c.warning), std::string::npos) << c.element << "\n" << run.output;
    }
    // Attributes the handlers read in either pass are no mistakes.
    const std::string good = folder.Write("skin.xml", R"(<SKIN width="100" height="50" font_size="12">
  <PARAM id="p" max="1" persistent="true"/>
  <ACTION id="a" type="DisplayMessageBox" title="T" message="M"/>
  <IMAGE_PARAM_KNOB id="k" param_id="p" image="knob.png" images_count="2" pixel_range="100"/>
  <INVISIBLE_ACTION_BUTTON action_id="a" width="10" height="10"/>
</SKIN>)");
    const SkinTest::CToolRun run = SkinTest::RunProgram({CORVEL_SKINRENDER_EXE, good});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("warning:"), std::string::npos) << run.output;
}

// References resolved once the whole skin is read still name the line of the element that made
// them: a model link, a widget's parameter and an action; so does a model element that cannot be made.
TEST(SkinRenderTool, ObjectsMissingAtConnectTimeAreReportedWithTheirLine)
{
    struct Case {
        const char* element;
        const char* error;
    };
    const Case cases[] = {
        {R"(<PARAM_LINK from="p" to="missing_target"/>)", "error: skin.xml:3: missing_target: Unknown identifier"},
        {R"(<PARAM_TEXT param_id="missing_param"/>)", "error: skin.xml:3: missing_param: Unknown identifier"},
        {R"(<INVISIBLE_ACTION_BUTTON action_id="p" width="10" height="10"/>)",
         "error: skin.xml:3: p: Unknown action identifier (wrong object type)"},
        {R"(<FORMULA_PARAM id="f" formula="p*+"/>)", "error: skin.xml:3: f: cannot create object (invalid formula)"},
    };
    SkinTest::CTempSkinFolder folder;
    for (const Case& c : cases) {
        const std::string skin = folder.Write("skin.xml", std::string("<SKIN width=\"100\" height=\"50\">\n"
                                                                       "  <PARAM id=\"p\" max=\"1\"/>\n  ") +
                                                          c.element + "\n</SKIN>");
        const SkinTest::CToolRun run = SkinTest::RunProgram({CORVEL_SKINRENDER_EXE, skin});
        EXPECT_EQ(run.exitCode, 1) << c.element << "\n" << run.output;
        EXPECT_NE(run.output.find(c.error), std::string::npos) << c.element << "\n" << run.output;
    }
}

// An included file and a nested skin name their own file and line; once the include is read, the
// including file's name comes back.
TEST(SkinRenderTool, MissingObjectsOfIncludedFilesAndNestedSkinsNameTheirOwnFile)
{
    SkinTest::CTempSkinFolder folder;
    folder.Write("parts/texts.xml", "<PARTS>\n\n  <PARAM_TEXT param_id=\"in_part\"/>\n</PARTS>\n");
    folder.Write("nested.xml", "<SKIN width=\"40\" height=\"20\">\n  <PARAM_TEXT param_id=\"in_nested\"/>\n</SKIN>\n");
    const std::string skin = folder.Write("skin.xml", "<SKIN width=\"100\" height=\"50\">\n"
                                                      "  <INCLUDE file=\"parts/texts.xml\"/>\n"
                                                      "  <VELDRA_WIDGET src=\"nested.xml\" width=\"40\" height=\"20\"/>\n"
                                                      "  <PARAM_TEXT param_id=\"in_main\"/>\n"
                                                      "</SKIN>\n");
    const SkinTest::CToolRun run = SkinTest::RunProgram({CORVEL_SKINRENDER_EXE, skin});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    for (const char* error : {"error: parts/texts.xml:3: in_part: Unknown identifier",
                              "error: skin.xml:4: in_main: Unknown identifier",
                              "nested.xml:2: in_nested: Unknown identifier"})
        EXPECT_NE(run.output.find(error), std::string::npos) << error << "\n" << run.output;
}

// A nested skin's misspelt attribute and unknown tag are told as the including skin's are, by the
// nested file as the including skin names it; alone and in the plug-in's instance alike.
TEST(SkinRenderTool, ANestedSkinsWarningsAreToldAloneAndInThePlugIn)
{
    SkinTest::CTempSkinFolder folder;
    folder.Write("parts/panel.xml", "<SKIN>\n  <ROW colr=\"#FFFFFF\"/>\n  <NO_SUCH_TAG/>\n</SKIN>\n");
    const std::string skin = folder.Write("skin.xml", "<SKIN width=\"100\" height=\"50\">\n"
                                                      "  <VELDRA_WIDGET src=\"parts/panel.xml\"/>\n"
                                                      "</SKIN>\n");
    const std::vector<std::vector<std::string>> runs = {
        {CORVEL_SKINRENDER_EXE, skin},
        {CORVEL_SKINRENDER_EXE, "--bundle", CORVEL_BUNDLE_DIR, skin},
    };
    for (const auto& arguments : runs) {
        const SkinTest::CToolRun run = SkinTest::RunProgram(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        for (const char* told : {"warning: parts/panel.xml:2: ROW: unknown attribute \"colr\"",
                                 "info: parts/panel.xml:3: Skipping 'NO_SUCH_TAG': unknown tag"})
            EXPECT_NE(run.output.find(told), std::string::npos) << told << "\n" << run.output;
    }
}

} // namespace SkinRenderToolWarnings

namespace SkinRenderToolLayout {

// A nested skin without a size shows at its own: the picture is the nested skin's, at the scale
// asked, whether the skin is named by an absolute path or by a path relative to the folder the
// renderer runs in (the nested skin's file is then still found beside the skin that names it).
TEST(SkinRenderTool, ASubSkinWithoutASizeShowsAtItsSkinsSizeFromAnyFolder)
{
    SkinTest::CTempSkinFolder folder;
    folder.Write("rel/sub/inner.xml", R"(<SKIN width="50" height="50" background_color="#FF0000"/>)");
    const std::string skin = folder.Write("rel/skin.xml", R"(<SKIN background_color="#000000">
  <VELDRA_WIDGET src="sub/inner.xml"/>
</SKIN>)");
    std::filesystem::create_directories(folder.Path() / "other");
    struct Case {
        std::filesystem::path folder; // where the renderer runs
        std::string skin;
    };
    const Case cases[] = {
        {folder.Path(), skin},
        {folder.Path(), "rel/skin.xml"},
        {folder.Path() / "other", "../rel/skin.xml"},
    };
    for (const Case& c : cases) {
        const std::filesystem::path picture = folder.Path() / "picture.png";
        std::filesystem::remove(picture);
        const SkinTest::CToolRun run = SkinTest::RunProgram(
            {"env", "-C", c.folder.string(), CORVEL_SKINRENDER_EXE, c.skin, "--scale", "2", "--out", picture.string()});
        EXPECT_EQ(run.exitCode, 0) << c.skin << "\n" << run.output;
        EXPECT_EQ(PngSize(picture), (std::pair<std::uint32_t, std::uint32_t>(100, 100))) << c.skin << "\n" << run.output;
        EXPECT_EQ(PngPixel(picture, 98, 98), 0xFF0000u) << c.skin;
    }
}

// Items added or taken away with --set of a collection's count are laid out before the picture:
// it shows as many items as the count says, at the size the skin takes with them.
TEST(SkinRenderTool, ACollectionsCountSetIsLaidOutBeforeThePicture)
{
    struct Case {
        int from, to;
    };
    const Case cases[] = {{1, 5}, {5, 1}, {3, 3}};
    SkinTest::CTempSkinFolder folder;
    for (const Case& c : cases) {
        // Each item: a red block and a blue line, 16 x 20 in all.
        const std::string skin = folder.Write("items.xml", R"(<SKIN background_color="#000000">
  <ROW>
    <COLLECTION id="items" count=")" + std::to_string(c.from) + R"(" max_count="8">
      <WIDGET width="15" height="20" background_color="#FF0000"/>
      <WIDGET width="1" height="20" background_color="#0000FF"/>
    </COLLECTION>
  </ROW>
</SKIN>)");
        const std::filesystem::path picture = folder.Path() / "items.png";
        const SkinTest::CToolRun run =
            SkinTest::RunProgram({CORVEL_SKINRENDER_EXE, skin, "--set", "items.count=" + std::to_string(c.to), "--dump-tree",
                                  "--out", picture.string()});
        const std::string label = std::to_string(c.from) + " -> " + std::to_string(c.to);
        ASSERT_EQ(run.exitCode, 0) << label << "\n" << run.output;
        EXPECT_EQ(PngSize(picture), (std::pair<std::uint32_t, std::uint32_t>(16 * c.to, 20))) << label;
        std::size_t items = 0;
        for (std::size_t at = run.output.find("size 15x20"); at != std::string::npos; at = run.output.find("size 15x20", at + 1))
            ++items;
        EXPECT_EQ(items, static_cast<std::size_t>(c.to)) << label << "\n" << run.output;
        for (int item = 0; item < c.to; ++item) {
            EXPECT_EQ(PngPixel(picture, 16 * item + 7, 10), 0xFF0000u) << label << ", item " << item;
            EXPECT_EQ(PngPixel(picture, 16 * item + 15, 10), 0x0000FFu) << label << ", item " << item;
        }
    }
}

} // namespace SkinRenderToolLayout

namespace SkinRenderToolScripts {

// Skins with scripts, run through the renderer as their author would.
TEST(SkinRenderToolScripts, AButtonsScriptActionAndAValueChangeScriptRun)
{
    SkinTest::CTempSkinFolder folder;
    const std::string skin = folder.Write("scripted.xml", R"(<SKIN width="40" height="20">
  <PARAM id="a.b.c" max="1"/>
  <PARAM id="knob" max="10" on_value_changed_script="this_seen = this;"/>
  <PARAM id="this_seen" max="10"/>
  <SCRIPT requires="a.b.c;knob;this_seen" script="void Quarter() { a.b.c = 0.25; }"/>
  <ACTION id="quarter" type="Script" script="Quarter();"/>
  <INVISIBLE_ACTION_BUTTON action_id="quarter" width="40" height="20"/>
</SKIN>)");
    SkinTest::CToolRun run = SkinTest::RunProgram({CORVEL_SKINRENDER_EXE, skin, "--get", "a.b.c", "--click", "20,10",
                                                   "--get", "a.b.c", "--set", "knob=7", "--get", "this_seen"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const std::size_t before = run.output.find("a.b.c=0");
    const std::size_t after = run.output.find("a.b.c=0.25");
    EXPECT_TRUE(before != std::string::npos && after != std::string::npos && before < after) << run.output;
    EXPECT_NE(run.output.find("this_seen=7"), std::string::npos) << run.output;
}

// An item's value-change script that empties its own collection: the item and its parameter live
// until the script and the parameter's other listeners are done.
TEST(SkinRenderToolScripts, AnItemsScriptMayEmptyItsOwnCollection)
{
    SkinTest::CTempSkinFolder folder;
    const std::string skin = folder.Write("rows.xml", R"(<SKIN width="40" height="40">
  <PARAM id="removed" max="10"/>
  <SCRIPT requires="rows.count;removed" script="void Noop() {}"/>
  <COLLECTION id="rows" count="3" max_count="5">
    <PARAM id="$item_id$.kill" max="1" on_value_changed_script="rows.count = 0; removed += 1;"/>
    <PARAM_TEXT param_id="$item_id$.kill" width="40" height="10"/>
  </COLLECTION>
</SKIN>)");
    SkinTest::CToolRun run = SkinTest::RunProgram({CORVEL_SKINRENDER_EXE, skin, "--set", "rows[1].kill=1", "--get", "rows.count",
                                                   "--get", "removed", "--set", "rows.count=2", "--get", "rows[1].kill"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("rows.count=0"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("removed=1"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("rows[1].kill=0"), std::string::npos) << run.output;
}

TEST(SkinRenderToolScripts, ASyntaxErrorFailsTheLoadAfterCompilingWithItsLine)
{
    SkinTest::CTempSkinFolder folder;
    const std::string skin = folder.Write("broken.xml", R"(<SKIN width="20" height="10" background_color="#0000FF">
  <PARAM id="p" max="1"/>
  <SCRIPT script="void f() { int x = ; }"/>
</SKIN>)");
    const std::string out = (folder.Path() / "broken.png").string();
    SkinTest::CToolRun run = SkinTest::RunProgram({CORVEL_SKINRENDER_EXE, skin, "--out", out});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    const std::size_t compiling = run.output.find("Compiling Scripts...");
    // The line of the element that holds the code (XML turns line breaks inside an attribute into
    // blanks, so the code is one line).
    const std::size_t error = run.output.find("broken.xml:3:");
    EXPECT_TRUE(compiling != std::string::npos && error != std::string::npos && compiling < error) << run.output;
    // What was built is still drawn.
    EXPECT_NE(PngSize(out).first, 0u);
}

// Counts the pixels of a rectangle of a picture that differ from colour (its background).
int InkedPixels(const std::filesystem::path& path, int x0, int y0, int width, int height, std::uint32_t background)
{
    int inked = 0;
    cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(image);
        const unsigned char* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        for (int y = y0; y < y0 + height; ++y)
            for (int x = x0; x < x0 + width; ++x) {
                std::uint32_t pixel = 0;
                std::memcpy(&pixel, data + y * stride + x * 4, 4);
                inked += (pixel & 0xFFFFFF) != background ? 1 : 0;
            }
    }
    cairo_surface_destroy(image);
    return inked;
}

// A canvas whose render script does not compile (it reads a plug-in's output it does not require)
// shows the compiler's line where it is, and the rest of the skin is drawn: alone and in the
// plug-in's instance (whose line names the output), the run ends drawn with that warning. The canvas's own picture stays blank
// when its script compiles and draws nothing.
TEST(SkinRenderToolScripts, ACanvasWhoseScriptDoesNotCompileShowsItsLineInThePicture)
{
    SkinTest::CTempSkinFolder folder;
    const auto skinWith = [&](const char* name, const char* script) {
        return folder.Write(name, std::string(R"(<SKIN width="300" height="40" background_color="#102030" text_color="#FFFFFF">
  <ROW>
    <CANVAS id="meter" width="240" height="40" render_script=")") + script + R"("/>
    <WIDGET width="60" height="40" background_color="#FF0000"/>
  </ROW>
</SKIN>)");
    };
    const std::string failing = skinWith("failing.xml", "double level = dsp.output0;");
    const std::string quiet = skinWith("quiet.xml", "int nothing = 0;");
    for (const bool bundled : {false, true}) {
        SCOPED_TRACE(bundled ? "bundle" : "alone");
        const std::filesystem::path picture = folder.Path() / "canvas.png";
        std::vector<std::string> args = {CORVEL_SKINRENDER_EXE, failing, "--out", picture.string()};
        if (bundled)
            args.insert(args.begin() + 1, {"--bundle", CORVEL_BUNDLE_DIR});
        SkinTest::CToolRun run = SkinTest::RunProgram(args);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("warning: failing.xml:3:"), std::string::npos) << run.output;
        // Alone the skin has no dsp at all; the plug-in has the output, which the script does not
        // require.
        EXPECT_NE(run.output.find(bundled ? "'dsp.output0' is read but not required" : "No matching symbol 'dsp'"),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("error:"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("corvel-skinrender: drawn with 1 warning (above), exit 0; picture "), std::string::npos)
            << run.output;
        EXPECT_GT(InkedPixels(picture, 0, 0, 240, 40, 0x102030), 100) << "the canvas shows no line";
        EXPECT_EQ(InkedPixels(picture, 0, 0, 1, 40, 0x102030) + InkedPixels(picture, 0, 0, 240, 8, 0x102030), 0)
            << "the line starts past the canvas's left edge, centred on its height";
        EXPECT_EQ(PngPixel(picture, 270, 20), 0xFF0000u) << "the rest of the skin is drawn";

        args[bundled ? 3 : 1] = quiet;
        run = SkinTest::RunProgram(args);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(InkedPixels(picture, 0, 0, 240, 40, 0x102030), 0) << run.output;
    }
}

// A step fails when what it sets off logs an error: a script stopped or refused in an action, or a
// nested skin it loads whose script does not compile. The skin stays usable: the next step runs.
TEST(SkinRenderToolScripts, AStepWhoseScriptIsStoppedOrRefusedFails)
{
    SkinTest::CTempSkinFolder folder;
    folder.Write("good.xml", R"(<SKIN width="20" height="10"/>)");
    folder.Write("bad.xml", R"(<SKIN width="20" height="10">
  <SCRIPT script="int x = ;"/>
</SKIN>)");
    const std::string skin = folder.Write("steps.xml", R"(<SKIN width="20" height="10">
  <PARAM id="count" max="10"/>
  <SCRIPT requires="count" script="void Spin() { while (true) {} } int Dive(int n) { return Dive(n + 1) + 1; }
    void Boom() { array&lt;int&gt; a(1); a[5] = 1; } void Add() { count += 1; }"/>
  <ACTION id="spin" type="Script" script="Spin();"/>
  <ACTION id="dive" type="Script" script="Dive(0);"/>
  <ACTION id="boom" type="Script" script="Boom();"/>
  <ACTION id="add" type="Script" script="Add();"/>
  <VELDRA_WIDGET id="good" src="good.xml" load_enabled="false" width="20" height="10"/>
  <VELDRA_WIDGET id="bad" src="bad.xml" load_enabled="false" width="20" height="10"/>
</SKIN>)");
    const struct {
        std::vector<std::string> step;
        const char* error; // nullptr: the step succeeds
    } cases[] = {
        {{"--set", "good.load_enabled=1"}, nullptr},
        {{"--run-action", "spin", "--run-action", "dive"}, "script timed out"},
        {{"--run-action", "boom"}, "Index out of bounds"},
        {{"--set", "bad.load_enabled=1"}, "bad.xml:2:27: Error: Expected expression value"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.step[1]);
        std::vector<std::string> args = {CORVEL_SKINRENDER_EXE, skin};
        args.insert(args.end(), test.step.begin(), test.step.end());
        args.insert(args.end(), {"--run-action", "add", "--get", "count"});
        const SkinTest::CToolRun run = SkinTest::RunProgram(args);
        EXPECT_EQ(run.exitCode, test.error ? 1 : 0) << run.output;
        if (test.error) {
            EXPECT_NE(run.output.find(test.error), std::string::npos) << run.output;
        } else {
            EXPECT_EQ(run.output.find("error: "), std::string::npos) << run.output;
        }
        EXPECT_NE(run.output.find("count=1"), std::string::npos) << run.output;
    }

    // A global initialiser that never ends fails the load.
    const std::string atLoad = folder.Write("load.xml", R"(<SKIN width="20" height="10">
  <SCRIPT script="int Spin() { while (true) {} return 0; } int x = Spin();"/>
</SKIN>)");
    const SkinTest::CToolRun run = SkinTest::RunProgram({CORVEL_SKINRENDER_EXE, atLoad});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    const std::size_t stopped = run.output.find("script timed out");
    EXPECT_TRUE(stopped != std::string::npos && stopped < run.output.find("Fatal error: skin loading failed")) << run.output;
}

} // namespace SkinRenderToolScripts

namespace SkinRenderToolBundle {

// A plug-in's skin previewed with --bundle: an instance of the built plug-in shows it, so that the
// example's factory skin finds the plug-in's objects and actions; a skin that fails by its own
// mistake gives the picture the plug-in's editor shows for it, and a folder that is no bundle says
// why.
TEST(SkinRenderToolBundle, ThePluginsSkinRendersWithItsObjectsAtTheScaleAsked)
{
    SkinTest::CTempSkinFolder folder;
    const std::string skins = CORVEL_EXAMPLE_SKINS_DIR;
    const std::filesystem::path picture = folder.Path() / "default.png";
    SkinTest::CToolRun run = SkinTest::RunProgram({CORVEL_SKINRENDER_EXE, "--bundle", CORVEL_BUNDLE_DIR, skins + "/default.xml",
                                                   "--scale", "2", "--set", "dsp.input1=-6", "--get", "dsp.input1", "--out",
                                                   picture.string()});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("error:"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("dsp.input1=-6"), std::string::npos) << run.output;
    EXPECT_EQ(PngSize(picture), (std::pair<std::uint32_t, std::uint32_t>(840, 480)));
    EXPECT_EQ(PngPixel(picture, 4, 4), 0x1E2530u) << "the skin's background";

    // Pointed at a picture that does not exist: the load fails, and the editor's error view (at
    // least 200 x 100) shows instead of the skin.
    const std::string broken = folder.Write("broken/skin.xml", R"(<SKIN width="100" height="50" background_color="#102030">
  <IMAGE_PARAM_KNOB param_id="dsp.input1" image="missing.png"/>
</SKIN>)");
    const std::filesystem::path brokenPicture = folder.Path() / "broken.png";
    run = SkinTest::RunProgram({CORVEL_SKINRENDER_EXE, "--bundle", CORVEL_BUNDLE_DIR, broken, "--out", brokenPicture.string()});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("IMAGE_PARAM_KNOB: cannot load the image"), std::string::npos) << run.output;
    EXPECT_EQ(PngSize(brokenPicture), (std::pair<std::uint32_t, std::uint32_t>(200, 100)));
    EXPECT_EQ(PngPixel(brokenPicture, 2, 2), 0xF4F4F4u) << run.output;

    run = SkinTest::RunProgram({CORVEL_SKINRENDER_EXE, "--bundle", folder.Path().string(), "--out", brokenPicture.string()});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("no data folder"), std::string::npos) << run.output;

    // A skin file given speaks alone: the plug-in's own skin is not parsed within hearing. An
    // object the skin does not name is not there, and the tool says why, as it tells a command
    // line's mistake.
    const std::string plain = folder.Write("plain/skin.xml", R"(<SKIN width="60" height="30" background_color="#102030"/>)");
    run = SkinTest::RunProgram({CORVEL_SKINRENDER_EXE, "--bundle", CORVEL_BUNDLE_DIR, plain, "--get", "dsp.input1"});
    EXPECT_EQ(run.exitCode, 2) << run.output;
    const std::size_t parsing = run.output.find("Parsing the skin");
    EXPECT_NE(parsing, std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Parsing the skin", parsing + 1), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("corvel-skinrender: no parameter or string 'dsp.input1': the skin does not name it, and the "
                              "plug-in gives a skin only the objects it names\n(see corvel-skinrender --help)\n"),
              std::string::npos)
        << run.output;

    run = SkinTest::RunProgram({CORVEL_SKINRENDER_EXE, "--bundle", CORVEL_BUNDLE_DIR, plain, "--dump-tree"});
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_EQ(run.output, "corvel-skinrender: --dump-tree is for a skin alone, without --bundle\n(see corvel-skinrender --help)\n");
}

// A meter of the plug-in's output previewed at a level given on the command line, as a block of
// the plug-in's script would leave it: the test's bar is black when empty and red when full, 100
// pixels from the output's -60 at the bottom to its 0 at the top. A canvas beside it hears of the
// level as of a block's: its trigger on the output's value_changed redraws it (a bar of 40 pixels
// at 0). A level outside the range is the command line's mistake: told in the tools' form, and
// nothing more is done (no picture).
TEST(SkinRenderToolBundle, AnOutputsLevelGivenOnTheCommandLineShowsInItsMeter)
{
    SkinTest::CTempSkinFolder folder;
    ControlSkinTest::WriteStrip(folder.Path() / "bar.png", Corvel::Core::C2DSize(10, 100), {0x000000});
    ControlSkinTest::WriteStrip(folder.Path() / "bar_selected.png", Corvel::Core::C2DSize(10, 100), {0xFF0000});
    const std::string skin = folder.Write("meter.xml", R"(<SKIN width="50" height="100" background_color="#000000">
  <ROW>
    <IMAGE_PARAM_LINEAR_METER param_id="dsp.output0" image="bar.png"/>
    <ACTION_TRIGGER event_id="dsp.output0.value_changed" action_id="level.Invalidate"/>
    <CANVAS id="level" requires="dsp.output0" width="40" height="100" text_color="#00FF00" render_script="
      Zq::Graphics::Context@ c = Zq::Graphics::GetCurrentContext();
      c.path.Rectangle(0, 0, 40 * (dsp.output0 + 60) / 60, 100);
      c.FillPath();"/>
  </ROW>
</SKIN>)");
    const struct {
        const char* level;
        int exitCode;
        int redFrom; // the first red row from the top: 100 when the bar is empty
    } cases[] = {
        {"-30", 0, 50}, {"0", 0, 0}, {"-60", 0, 100}, {"5", 2, -1}, {"-70", 2, -1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.level);
        const std::filesystem::path picture = folder.Path() / (std::string("meter") + test.level + ".png");
        const SkinTest::CToolRun run = SkinTest::RunProgram({CORVEL_SKINRENDER_EXE, "--bundle", CORVEL_BUNDLE_DIR, skin, "--set",
                                                             std::string("dsp.output0=") + test.level, "--get", "dsp.output0",
                                                             "--out", picture.string()});
        EXPECT_EQ(run.exitCode, test.exitCode) << run.output;
        if (test.exitCode != 0) {
            const std::string told = std::string("corvel-skinrender: dsp.output0 takes -60 to 0, not ") + test.level +
                                     "\n(see corvel-skinrender --help)\n";
            EXPECT_EQ(run.output.substr(run.output.size() - std::min(run.output.size(), told.size())), told) << run.output;
            EXPECT_EQ(run.output.find("dsp.output0="), std::string::npos) << run.output;
            EXPECT_FALSE(std::filesystem::exists(picture));
            continue;
        }
        EXPECT_NE(run.output.find(std::string("dsp.output0=") + test.level + "\n"), std::string::npos) << run.output;
        if (test.redFrom >= 2) {
            EXPECT_EQ(PngPixel(picture, 5, test.redFrom - 2), 0x000000u);
        }
        if (test.redFrom < 100) {
            EXPECT_EQ(PngPixel(picture, 5, test.redFrom + 1), 0xFF0000u);
        }
        const int bar = 40 * (test.redFrom == 0 ? 60 : 60 - 60 * test.redFrom / 100) / 60;
        if (bar > 1) {
            EXPECT_EQ(PngPixel(picture, 10 + bar - 2, 50), 0x00FF00u) << "the canvas's bar";
        }
        if (bar < 39) {
            EXPECT_EQ(PngPixel(picture, 10 + bar + 1, 50), 0x000000u) << "beyond the canvas's bar";
        }
    }
}

} // namespace SkinRenderToolBundle

namespace SkinRenderToolUnreadable {

// Counts the pixels of a picture that differ from its top left corner (text on a plain view).
int MarkedPixels(const std::filesystem::path& path)
{
    cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
    int marked = 0;
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(image);
        const unsigned char* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        const auto at = [&](int x, int y) {
            std::uint32_t pixel = 0;
            std::memcpy(&pixel, data + y * stride + x * 4, 4);
            return pixel & 0xFFFFFF;
        };
        const std::uint32_t background = at(0, 0);
        for (int y = 0; y < cairo_image_surface_get_height(image); y += 2)
            for (int x = 0; x < cairo_image_surface_get_width(image); x += 2)
                marked += at(x, y) != background ? 1 : 0;
    }
    cairo_surface_destroy(image);
    return marked;
}

// Markup that cannot be parsed (one raw "<" in a script): the picture is a view of 400 x 200 at the
// scale asked that says so with the first error, never an empty one; alone and with a bundle.
TEST(SkinRenderTool, MarkupThatCannotBeParsedGivesAPictureOfTheError)
{
    SkinTest::CTempSkinFolder folder;
    const std::string skin = folder.Write("broken.xml", R"(<SKIN width="300" height="100">
  <SCRIPT script="for (int i = 0; i < 3; i++) {}"/>
</SKIN>)");
    const std::filesystem::path alone = folder.Path() / "alone.png";
    SkinTest::CToolRun run = SkinTest::RunProgram({CORVEL_SKINRENDER_EXE, skin, "--scale", "2", "--out", alone.string()});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("broken.xml:2:"), std::string::npos) << run.output;
    EXPECT_EQ(PngSize(alone), (std::pair<std::uint32_t, std::uint32_t>(800, 400)));
    EXPECT_GT(MarkedPixels(alone), 200) << "the view shows no text";

    const std::filesystem::path bundled = folder.Path() / "bundled.png";
    run = SkinTest::RunProgram({CORVEL_SKINRENDER_EXE, "--bundle", CORVEL_BUNDLE_DIR, skin, "--out", bundled.string()});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(PngSize(bundled), (std::pair<std::uint32_t, std::uint32_t>(400, 200)));
    EXPECT_GT(MarkedPixels(bundled), 100) << "the view shows no text";

    // The error names the file; a control character in its name must not break the view itself.
    const std::string oddName = folder.Write("bro\x01ken.xml", R"(<SKIN><SCRIPT script="i < 3"/></SKIN>)");
    const std::filesystem::path odd = folder.Path() / "odd.png";
    run = SkinTest::RunProgram({CORVEL_SKINRENDER_EXE, oddName, "--out", odd.string()});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(run.output.find("<skin text>"), std::string::npos) << "the error view failed to load\n" << run.output;
    EXPECT_GT(MarkedPixels(odd), 100) << "the view shows no text";
}

// The example's About skin previewed as its window shows it: alone with the defines given, or from
// the bundle with the product's; its CLOSE button runs CloseWindow, which the renderer knows.
TEST(SkinRenderTool, TheAboutSkinRendersWithItsDefinesAndCloseWindowIsKnown)
{
    SkinTest::CTempSkinFolder folder;
    const std::string about = std::string(CORVEL_EXAMPLE_SKINS_DIR) + "/../about/about.xml";
    const std::filesystem::path picture = folder.Path() / "about.png";
    SkinTest::CToolRun run = SkinTest::RunProgram({CORVEL_SKINRENDER_EXE, about, "--define", "SOFTWARE_NAME=Tone Shaper",
                                                   "--define", "SKIN_NAME=Default", "--get", "about.software", "--get",
                                                   "about.skin", "--click", "170,166", "--out", picture.string()});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("error:"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("about.software=Tone Shaper"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("about.skin=Skin: Default, by $SKIN_AUTHOR$"), std::string::npos) << "a define not given stays as written\n"
                                                                                                  << run.output;
    EXPECT_NE(run.output.find("the skin closed its window (CloseWindow)"), std::string::npos) << run.output;
    EXPECT_EQ(PngSize(picture), (std::pair<std::uint32_t, std::uint32_t>(340, 200)));

    run = SkinTest::RunProgram({CORVEL_SKINRENDER_EXE, "--bundle", CORVEL_BUNDLE_DIR, "--about", "--scale", "2", "--get",
                                "about.software", "--get", "about.skin", "--out", picture.string()});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("error:"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("about.software=Tone Shaper"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("about.skin=Skin: Tone Shaper, by Corvel Examples"), std::string::npos) << run.output;
    EXPECT_EQ(PngSize(picture), (std::pair<std::uint32_t, std::uint32_t>(680, 400)));
    EXPECT_EQ(PngPixel(picture, 4, 4), 0x1E2530u) << "the About skin's background";

    run = SkinTest::RunProgram({CORVEL_SKINRENDER_EXE, "--about", about});
    EXPECT_EQ(run.exitCode, 2) << "--about takes a bundle\n" << run.output;
}

} // namespace SkinRenderToolUnreadable
