// LOAD_FONT: a skin's own font files are usable by family while the skin lives, and a skin cannot
// make the process read files outside its folder. The font attributes: what they change in the
// text drawn, and a tooltip's font made from the system's tooltip font.

#include "appengine/ui/widget/OffscreenSkinWidget.h"
#include "appengine/ui/SkinUIElementsHandler.h"
#include "core/containers/NamedAttributes.h"
#include "graphics/Font.h"
#include "gui/widgets/LightWidgets.h"
#include "gui/controls/Tooltip.h"
#include "platform/windowing/NativeFonts.h"
#include "support/TestFonts.h"

#include "appengine/ui/ProbedSkin.h"
#include "SkinTestSupport.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace Corvel;
using AppEngine::COffscreenSkinWidget;

// The variable exists so that the registration runs during static initialisation, before the tests
// start. GoogleTest takes ownership of the environment, so nothing here may delete it.
const auto* const kPinnedFonts = ::testing::AddGlobalTestEnvironment(new CorvelTest::CPinnedFontsEnvironment);

// The pinned fonts do not know this family; the test's font file is DejaVu Sans Mono renamed to it
// (same length, so every offset of the file stays as it was).
const char* const kFamily = "Corvel Test Mono";

// Replaces every occurrence in place. The search resumes behind the inserted text, so that text is
// never searched again. Lengths are not checked: keeping file offsets intact is up to callers, who
// pass strings of equal length.
void Replace(std::string& data, const std::string& from, const std::string& to)
{
    for (std::size_t at = data.find(from); at != std::string::npos; at = data.find(from, at + to.size()))
        data.replace(at, from.size(), to);
}

// Puts a zero byte before each character, which is big-endian UTF-16 for ASCII input: "Mo" becomes
// 00 4D 00 6F. Font files commonly store their names in this form.
std::string Utf16(const std::string& ascii)
{
    std::string out;
    for (char c : ascii)
        out += std::string(1, '\0') + c;
    return out;
}

// Renames the family in both spellings a font's name table can hold, single-byte and UTF-16, since
// a reader may pick either. Both names are 16 characters long. Returns what the folder's Write
// returns, which the tests use as the path of the font.
std::string WriteRenamedFont(const SkinTest::CTempSkinFolder& folder, const std::string& relative)
{
    // Opened in binary mode and read whole, as the bytes must reach the copy unchanged apart from
    // the names.
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Replace(data, "DejaVu Sans Mono", kFamily);
    Replace(data, Utf16("DejaVu Sans Mono"), Utf16(kFamily));
    return folder.Write(relative, data);
}

// Whether the family draws "iiii" as wide as "MMMM": only the renamed monospaced font does.
bool FamilyIsMonospaced()
{
    // Asks for the font by family name, the way drawing code would, so the answer depends on what
    // the process can find at that moment and not on a particular file.
    Platform::CNativeFontRecord record;
    record.faceName = kFamily;
    record.height = -20;
    Platform::NativeFont font = Platform::CreateNativeFont(record);
    if (!font)
        return false;
    cairo_matrix_t size, identity;
    // A scale of 20 with an identity device matrix measures the text at 20 units, with no further
    // transformation.
    cairo_matrix_init_scale(&size, 20, 20);
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_scaled_font_t* scaled = cairo_scaled_font_create(Platform::GetNativeFontFace(font), &size, &identity, options);
    cairo_text_extents_t narrow, wide;
    cairo_scaled_font_text_extents(scaled, "iiii", &narrow);
    cairo_scaled_font_text_extents(scaled, "MMMM", &wide);
    // The scaled font was built on the face of the native font, so it is released before that font
    // is deleted.
    cairo_scaled_font_destroy(scaled);
    cairo_font_options_destroy(options);
    Platform::DeleteNativeFont(font);
    // The test for a positive width matters: cairo reports zero extents for a scaled font in an
    // error state, and two zeros would otherwise count as equal widths.
    return narrow.x_advance > 0 && narrow.x_advance == wide.x_advance;
}

// Writes the skin file on construction but loads it only on request, which leaves tests time to
// put fonts into the folder first. The content goes inside the root element as it is.
struct CFontSkin {
    explicit CFontSkin(const std::string& content)
    {
        path = folder.Write("skin.xml", "<SKIN width=\"20\" height=\"20\">" + content + "</SKIN>");
    }
    // Loading from a file, not from a string, is what gives the skin a folder against which font
    // paths are resolved.
    bool Load() { return widget.LoadFile(path.c_str()); }
    std::string Log() const { return SkinTest::LogLines(log, false); }

    // The order of the members matters. The widget is destroyed first, while the log it refers to
    // and the folder with its font files still exist.
    SkinTest::CTempSkinFolder folder;
    std::string path;
    CoreUtilities::CMemMessageLog log;
    COffscreenSkinWidget widget{log};
};

// Checks the life of the font from two sides: whether the family can be used for drawing, and how
// many holders the platform counts for the file.
TEST(SkinUIFonts, ASkinsFontIsUsableByItsFamilyWhileTheSkinLives)
{
    // The family must be unknown beforehand, or finding it after the load would prove nothing.
    ASSERT_FALSE(FamilyIsMonospaced());
    CFontSkin skin("<LOAD_FONT file=\"fonts/mono.ttf\"/><LOAD_FONT file=\"fonts/mono.ttf\"/>");
    const std::string font = WriteRenamedFont(skin.folder, "fonts/mono.ttf");
    ASSERT_TRUE(skin.Load()) << skin.Log();
    EXPECT_TRUE(FamilyIsMonospaced());
    // Loaded twice by the skin, held once.
    EXPECT_EQ(Platform::GetPrivateFontCount(font.c_str()), 1);
    // Loading another skin into the same widget unloads the first one, and its hold on the font
    // has to go with it.
    skin.widget.LoadString("<SKIN width=\"20\" height=\"20\"/>");
    EXPECT_EQ(Platform::GetPrivateFontCount(font.c_str()), 0);
    EXPECT_FALSE(FamilyIsMonospaced());
}

// The holder count goes from 1 to 2 when the second widget loads the same file, and back to 1 when
// that widget is destroyed at the end of the inner block. The family must survive that step and
// vanish only when the first skin is replaced.
TEST(SkinUIFonts, TwoSkinsShareAFontUntilTheLastOneUnloads)
{
    CFontSkin first("<LOAD_FONT file=\"mono.ttf\"/>");
    const std::string font = WriteRenamedFont(first.folder, "mono.ttf");
    ASSERT_TRUE(first.Load()) << first.Log();
    {
        CoreUtilities::CMemMessageLog log;
        COffscreenSkinWidget second(log);
        ASSERT_TRUE(second.LoadFile(first.path.c_str()));
        EXPECT_EQ(Platform::GetPrivateFontCount(font.c_str()), 2);
    }
    EXPECT_TRUE(FamilyIsMonospaced());
    first.widget.LoadString("<SKIN/>");
    EXPECT_FALSE(FamilyIsMonospaced());
}

// Each case loads a skin with one LOAD_FONT element and checks the result together with part of
// the log. A tolerated missing file turns the error into a warning and lets the load succeed; "1"
// does not count as "true" here.
TEST(SkinUIFonts, FontsThatCannotBeLoadedAreReported)
{
    SkinTest::CTempSkinFolder outside;
    // A genuine, loadable font outside the skin's folder, so those refusals come from its location
    // and not from its content.
    const std::string outsideFont = WriteRenamedFont(outside, "mono.ttf");
    struct Case {
        std::string element;
        bool loaded;
        std::string logged;
    } cases[] = {
        {"<LOAD_FONT/>", false, "error: Cannot load font. \"file\" attribute missing."},
        {"<LOAD_FONT file=\"missing.ttf\"/>", false, "error: Could not load font "},
        {"<LOAD_FONT file=\"missing.ttf\" ignore_missing=\"true\"/>", true, "warning: Could not load font "},
        {"<LOAD_FONT file=\"missing.ttf\" ignore_missing=\"1\"/>", false, "error: Could not load font "},
        {"<LOAD_FONT file=\"notafont.ttf\"/>", false, "error: Could not load font "},
        {"<LOAD_FONT file=\"" + outsideFont + "\"/>", false, "is not below the skin's folder"},
        {"<LOAD_FONT file=\"../" + outside.Path().filename().string() + "/mono.ttf\"/>", false,
         "is not below the skin's folder"},
        {"<LOAD_FONT file=\"link.ttf\"/>", false, "is not below the skin's folder"},
    };
    for (const Case& c : cases) {
        CFontSkin skin(c.element);
        skin.folder.Write("notafont.ttf", "not a font");
        // The link itself lies inside the skin's folder and only its target is outside, so
        // comparing the written path alone would not catch it. It is created in every case, though
        // only one refers to it.
        std::filesystem::create_symlink(outsideFont, skin.folder.Path() / "link.ttf");
        EXPECT_EQ(skin.Load(), c.loaded) << c.element << "\n" << skin.Log();
        EXPECT_NE(skin.Log().find(c.logged), std::string::npos) << c.element << "\n" << skin.Log();
    }
    // Looks at the whole table at once: none of the three routes to the outside font may have left
    // it registered.
    EXPECT_EQ(Platform::GetPrivateFontCount(outsideFont.c_str()), 0);
    EXPECT_FALSE(FamilyIsMonospaced());
}

// A skin loaded from a string has no folder for a font to lie below, so even an absolute path is
// refused and the load fails.
TEST(SkinUIFonts, ASkinWithoutAFolderLoadsNoFont)
{
    CoreUtilities::CMemMessageLog log;
    COffscreenSkinWidget widget(log);
    EXPECT_FALSE(widget.LoadString("<SKIN><LOAD_FONT file=\"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\"/></SKIN>"));
    EXPECT_EQ(Platform::GetPrivateFontCount("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), 0);
}

// Compares sizes relative to the first text instead of using fixed pixel counts. The texts inherit
// size 20 from the column, so each differs from the plain ones only in its own attributes or
// letters.
TEST(SkinUIFonts, FontAttributesChangeHowTextIsDrawn)
{
    SkinTest::CProbedSkin skin(R"(<SKIN width="400" height="300"><COLUMN font_size="20">
        <TEXT value="MMMM"/>
        <TEXT value="MMMM" font_weight="bold"/>
        <TEXT value="MMMM" font_size_mode="character"/>
        <TEXT value="iiii"/>
        <TEXT value="iiii" font_face="DejaVu Sans Mono"/>
        <TEXT value="MMMM" font_face="DejaVu Sans Mono"/>
      </COLUMN></SKIN>)");
    ASSERT_TRUE(skin.loaded) << skin.Log();
    const auto texts = skin.Find<GUI::LightWidgets::CTextLightWidget>();
    // The lambdas below index this list by markup position, so the count has to be right before
    // they are used.
    ASSERT_EQ(texts.size(), 6u);
    const auto width = [&](int i) { return texts[static_cast<std::size_t>(i)]->GetSize().width; };
    const auto height = [&](int i) { return texts[static_cast<std::size_t>(i)]->GetSize().height; };
    EXPECT_GT(width(1), width(0)); // bold
    // Characters 20 pixels high need a taller cell than a cell 20 pixels high.
    EXPECT_GT(height(2), height(0));
    EXPECT_GT(width(2), width(0));
    EXPECT_LT(width(3), width(0));
    // "iiii" and "MMMM" come out equally wide in the named face, whereas the same two strings
    // differ in the default face (texts 3 and 0).
    EXPECT_EQ(width(4), width(5)); // the monospaced face is used
}

// The outer attributes sit on the row and the inner ones on the text. Each attribute is inherited
// on its own: in the second case the size 9 and weight 700 come from the text, the face and the
// character unit from the row. The last case shows that "normal" and "none" switch off an
// inherited style.
TEST(SkinUIFonts, TheInheritedFontDescribesTheFontOfTheText)
{
    using namespace Graphics;
    struct Case {
        const char* outer;
        const char* inner;
        const char* face;
        int size, unit, weight;
        bool italic, underline;
        int antialias;
    } cases[] = {
        {"font_size=\"14\"", "", nullptr, 14, kFontSizeUnitCell, 400, false, false, kFontAntialiasDefault},
        {"font_face=\"DejaVu Serif\" font_size_mode=\"character\"", "font_size=\"9\" font_weight=\"bold\"",
         "DejaVu Serif", 9, kFontSizeUnitCharacter, 700, false, false, kFontAntialiasDefault},
        {"font_style=\"italic\" text_decoration=\"underline\" font_quality=\"no_anti_alias\"",
         "font_size=\"12\" font_quality=\"cleartype\"", nullptr, 12, kFontSizeUnitCell, 400, true, true,
         kFontAntialiasSubpixel},
        {"font_style=\"italic\" text_decoration=\"underline\" font_quality=\"anti_alias\"",
         "font_size=\"12\" font_style=\"normal\" text_decoration=\"none\"", nullptr, 12, kFontSizeUnitCell,
         400, false, false, kFontAntialiasGray},
    };
    for (const Case& c : cases) {
        SkinTest::CProbedSkin skin(std::string("<SKIN width=\"100\" height=\"50\"><ROW ") + c.outer +
                                      "><TEXT value=\"x\" " + c.inner + "/></ROW></SKIN>");
        ASSERT_TRUE(skin.loaded) << skin.Log();
        const auto& text = skin.First<GUI::LightWidgets::CTextLightWidget>();
        const IFontDescription& font = text.drawer.GetFont().GetDescription();
        const std::string what = std::string(c.outer) + " / " + c.inner;
        // A null face in the table stands for the default font's face, looked up at run time so
        // that the test does not depend on its name.
        EXPECT_STREQ(font.GetFaceName(), c.face ? c.face : GetDefaultFontDescription().GetFaceName()) << what;
        EXPECT_EQ(font.GetSize(), c.size) << what;
        EXPECT_EQ(font.GetSizeUnit(), c.unit) << what;
        EXPECT_EQ(font.GetWeight(), c.weight) << what;
        EXPECT_EQ(font.IsItalic(), c.italic) << what;
        EXPECT_EQ(font.IsUnderline(), c.underline) << what;
        EXPECT_EQ(font.GetAntialiasMode(), c.antialias) << what;
    }
}

// With a system size of 15 at scale 2, "+2" gives 15 + 2 * 2 = 19 and "150%" gives 2250 / 100 = 22
// in whole numbers; without the attribute it stays 15. The percentage applies to the system size
// without the scale being applied again.
TEST(SkinUIFonts, ATooltipsFontStartsFromTheSystemsTooltipFontWhateverTheElementsAroundIt)
{
    struct Case {
        const char* size;
        int scaled; // from the system's size s: -1 for s + 4 (2 at scale 2), -2 for s * 150 / 100
    } cases[] = {{"+2", -1}, {"150%", -2}, {nullptr, 0}};
    for (const Case& c : cases) {
        CoreUtilities::CMemMessageLog log;
        COffscreenSkinWidget widget(log);
        widget.SetScale(2.0);
        AppEngine::CSkinParser parser(&log);
        AppEngine::CSkinUIElementsHandler handler(log, parser, widget);
        // Face, size and weight around the tooltip are set to conspicuous values, so anything
        // inherited from the surrounding elements would show in the comparisons below.
        Containers::CNamedAttributes around;
        around.SetAttribute("font_face", "DejaVu Serif");
        around.SetAttribute("font_size", "30");
        around.SetAttribute("font_weight", "bold");
        handler.PushElementState(around, false);

        GUI::Widgets::CTooltip tooltip(0);
        Containers::CNamedAttributes attributes;
        if (c.size)
            attributes.SetAttribute("font_size", c.size);
        handler.ApplyTooltipAttributes(tooltip, attributes);
        const Graphics::IFontDescription& system = handler.GetTooltipFont().GetDescription();
        const Graphics::IFontDescription& font = tooltip.GetFont().GetDescription();
        // The expected sizes are computed from the system's size, so a positive one is required
        // first; with 0 the percentage case would hold trivially.
        ASSERT_GT(system.GetSize(), 0);
        const int s = system.GetSize();
        const int expected = c.scaled == -1 ? s + 4 : c.scaled == -2 ? s * 150 / 100 : s;
        EXPECT_EQ(font.GetSize(), expected) << (c.size ? c.size : "none");
        EXPECT_STREQ(font.GetFaceName(), system.GetFaceName());
        EXPECT_EQ(font.GetWeight(), system.GetWeight());
        // Read once: the same font however often it is asked for.
        EXPECT_EQ(&handler.GetTooltipFont(), &handler.GetTooltipFont());
    }
}

} // namespace
