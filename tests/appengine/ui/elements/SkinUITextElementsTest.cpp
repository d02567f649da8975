// Text elements as a skin author sees them: static texts, string texts and parameter values, in the
// font and colour they inherit, sized to their text or to what the skin asks.

#include "datamodel/values/CaptureObjects.h"
#include "graphics/Bitmap.h"
#include "graphics/DrawingUtilities.h"
#include "graphics/Font.h"
#include "gui/controls/ControlKit.h"
#include "gui/controls/ControlTheme.h"
#include "gui/widgets/LightWidgets.h"
#include "gui/menus/PopupWindows.h"
#include "gui/controls/TextEditBox.h"
#include "gui/controls/Tooltip.h"
#include "gui/controls/TooltipControl.h"
#include "gui/windows/WindowTable.h"
#include "platform/windowing/X11Input.h"
#include "skincontrols/text/ParamTextWidgets.h"
#include "skincontrols/text/StringViewers.h"

#include "appengine/ui/ProbedSkin.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Named rather than anonymous: test files are compiled in unity batches.
namespace TextElementsTest {

using namespace Corvel;
using DataModel::GUIWidgets::CGUIParamTextWidget;
using DataModel::GUIWidgets::CGUIStringEditableViewer;
using DataModel::GUIWidgets::CGUIStringViewer;
using GUI::LightWidgets::CTextLightWidget;
using SkinTest::CProbedSkin;

// Wraps the content in a skin of 300 by 200 units that already declares the parameter "level", so
// an element can bind to it without a declaration of its own. The content goes in as it is and
// must be well-formed markup. Tests that need a range or a default add their own PARAM or STRING
// under another id.
std::string Skin(const std::string& content)
{
    return "<SKIN width=\"300\" height=\"200\"><PARAM id=\"level\"/>" + content + "</SKIN>";
}

const char* Text(const CTextLightWidget& widget) { return widget.text.GetValue(); }


TEST(SkinUITextElements, FourMsAtSize20AreAboutTwiceAsWideAsAtSize10)
{
    CProbedSkin skin(
        Skin("<COLUMN><TEXT value=\"MMMM\" font_size=\"10\"/><TEXT value=\"MMMM\" font_size=\"20\"/></COLUMN>"));
    // A fatal check, since a skin that failed to load may hold none of the widgets looked up next;
    // the streamed log gives the reason.
    ASSERT_TRUE(skin.loaded) << skin.Log();
    const std::vector<CTextLightWidget*> texts = skin.Find<CTextLightWidget>();
    ASSERT_EQ(texts.size(), 2u);
    // The boxes hold three pixels of room around the text.
    const double small = texts[0]->GetSize().width - 3, large = texts[1]->GetSize().width - 3;
    // Keeps the division below meaningful: an empty text would leave about nothing once the three
    // pixels are taken off.
    ASSERT_GT(small, 10.0);
    // Character widths round to whole pixels, so the ratio is only near two. Widths of 40 and 78
    // give 1.95 and pass; anything outside 1.85 to 2.15 fails.
    EXPECT_NEAR(large / small, 2.0, 0.15) << small << " " << large;
    EXPECT_GT(texts[1]->GetSize().height, texts[0]->GetSize().height);

    // At scale 2 the font is scaled with the skin: size 10 draws twice as large as at scale 1
    // (not as size 20 does, whose characters round to another whole pixel), and the cell, in skin
    // units, is the text's size divided by the scale.
    CProbedSkin scaled(Skin("<ROW h_margin=\"0\"><TEXT value=\"MMMM\" font_size=\"10\"/>"
                               "<WIDGET width=\"10\" height=\"10\" background_color=\"#FF0000\"/></ROW>"),
                          2.0);
    ASSERT_TRUE(scaled.loaded) << scaled.Log();
    const CTextLightWidget& text = scaled.First<CTextLightWidget>();
    // The whole box is compared here, room included, because the room grows with the scale too.
    // One pixel is left for rounding.
    EXPECT_NEAR(text.GetSize().width, 2 * texts[0]->GetSize().width, 1);
    EXPECT_NEAR(text.GetSize().height, 2 * texts[0]->GetSize().height, 1);
    // The first column past the text's cell. The probes sit three pixels to either side of it:
    // right + 3 falls in the red widget, which is 10 units or 20 pixels wide, and right - 3 is
    // still in the text's cell. Row 200 is the middle of a skin 200 units high at scale 2, which
    // is 400 pixels.
    const int right = text.GetPosition().x + text.GetSize().width;
    // The red widget follows the text's cell directly (rounding to whole skin units aside).
    EXPECT_EQ(scaled.GetPixel(right + 3, 200), 0xFFFF0000u) << scaled.DumpTree();
    // Without this second probe a red area that also covered the text's cell would pass.
    EXPECT_NE(scaled.GetPixel(right - 3, 200), 0xFFFF0000u) << scaled.DumpTree();
}

TEST(SkinUITextElements, ParamTextShowsTheParameterValueAndFollowsIt)
{
    // The first text uses the default format, which gives one decimal. The second asks for two
    // with ".2" and has {value} in its content replaced by the formatted number. The static TEXT
    // holds the words the first should show, as a reference for its size.
    CProbedSkin skin(Skin(R"(<PARAM id="gain" min="0" max="100" default="0.5"/>
      <COLUMN>
        <PARAM_TEXT param_id="gain"/>
        <PARAM_TEXT param_id="gain" value_format=".2" content="{value} dB"/>
        <TEXT value="0.5"/>
      </COLUMN>)"));
    ASSERT_TRUE(skin.loaded) << skin.Log();
    const std::vector<CGUIParamTextWidget*> texts = skin.Find<CGUIParamTextWidget>();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_STREQ(texts[0]->binding.GetValue(), "0.5");
    EXPECT_STREQ(texts[1]->binding.GetValue(), "0.50 dB");
    // Sized to its text like a static text of the same words.
    EXPECT_EQ(texts[0]->GetSize(), skin.First<CTextLightWidget>().GetSize());

    // Read before the value changes, because the widget is resized in place: "0.5" has three
    // characters and "50.0" has four, so the box must grow.
    const int narrow = texts[0]->GetSize().width;
    skin.Object<DataModel::Objects::ICaptureParam>("gain")->SetValue(50);
    EXPECT_STREQ(texts[0]->binding.GetValue(), "50.0");
    EXPECT_STREQ(texts[1]->binding.GetValue(), "50.00 dB");
    EXPECT_GT(texts[0]->GetSize().width, narrow);
}

TEST(SkinUITextElements, ParamTextFormatsNumbersTheSameWayWhateverTheThreadsLocale)
{
    // German writes the decimal separator as a comma, so locale-dependent C functions would print
    // 0.5 as "0,5" and stop reading "90.5" after the 90. newlocale returns null when the locale
    // isn't installed, and the test is then skipped.
    locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
    if (!german)
        GTEST_SKIP() << "no de_DE.UTF-8 locale on this machine";
    // uselocale changes the calling thread alone and returns the locale it had, which is kept so
    // that later tests in the same process find it again.
    const locale_t previous = uselocale(german);
    {
        // The inner block destroys the skin while the German locale is still in force, so loading,
        // showing and teardown all run under it.
        CProbedSkin skin(Skin(R"(<PARAM id="gain" min="0" max="1" default="0.5"/>
          <PARAM_TEXT param_id="gain" font_escapement="90.5"/>)"));
        // EXPECT and not ASSERT: a fatal failure returns from the test at once, which would skip
        // the two calls that restore and free the locale.
        EXPECT_TRUE(skin.loaded) << skin.Log();
        auto& text = skin.First<CGUIParamTextWidget>();
        // Covers the writing of numbers; the angle of 90.5 below covers the reading of them from
        // an attribute.
        EXPECT_STREQ(text.binding.GetValue(), "0.5");
        EXPECT_DOUBLE_EQ(text.drawer.GetTextFormat().angle, 90.5);
    }
    // The thread has to leave the locale before it is freed, since freeing one that is in use is
    // undefined behaviour.
    uselocale(previous);
    freelocale(german);
}

TEST(SkinUITextElements, TextTakesTheInheritedFontColourAndEscapement)
{
    // Colour, face, size and weight are set on the COLUMN alone and must reach both texts.
    // Escapement and italic are set on the first TEXT and must stay there, which the second text
    // checks.
    CProbedSkin skin(Skin(R"(<COLUMN text_color="#FF8000" font_face="DejaVu Serif" font_size="15" font_weight="bold">
        <TEXT value="Level" font_escapement="90" font_style="italic"/>
        <TEXT value="Level"/>
      </COLUMN>)"));
    ASSERT_TRUE(skin.loaded) << skin.Log();
    const std::vector<CTextLightWidget*> texts = skin.Find<CTextLightWidget>();
    ASSERT_EQ(texts.size(), 2u);
    const Graphics::CTextDrawer& rotated = texts[0]->drawer;
    // The drawer gives its colour as bytes in the order red, green, blue, so #FF8000 becomes FF,
    // 80, 00.
    const std::uint8_t orange[3] = {0xFF, 0x80, 0x00};
    EXPECT_TRUE(std::equal(orange, orange + 3, rotated.GetColor()));
    EXPECT_TRUE(rotated.IsTransparent());
    const Graphics::IFontDescription& font = rotated.GetFont().GetDescription();
    EXPECT_STREQ(font.GetFaceName(), "DejaVu Serif");
    EXPECT_EQ(font.GetSize(), 15);
    // The keyword "bold" arrives as the numeric weight 700.
    EXPECT_EQ(font.GetWeight(), 700);
    EXPECT_TRUE(font.IsItalic());
    EXPECT_FALSE(texts[1]->drawer.GetFont().GetDescription().IsItalic());
    EXPECT_DOUBLE_EQ(rotated.GetTextFormat().angle, 90.0);
    EXPECT_DOUBLE_EQ(texts[1]->drawer.GetTextFormat().angle, 0.0);
    // Turned a quarter: the box of the first is the second's turned on its side.
    EXPECT_EQ(texts[0]->GetSize(), Core::C2DSize(texts[1]->GetSize().height, texts[1]->GetSize().width));
}

TEST(SkinUITextElements, LayoutAttributesSetTheTextFormat)
{
    using Graphics::kTextAlignBottom, Graphics::kTextAlignCenter, Graphics::kTextAlignLeft, Graphics::kTextAlignMiddle,
        Graphics::kTextAlignRight, Graphics::kTextAlignTop;
    // One row gives the attributes and the format they must lead to. As the rows show, flag 1 is a
    // single line, 2 is word break, and 0 is several lines without breaking. Keywords are matched
    // exactly: "yes" doesn't switch multiline on, and "Right" with a capital leaves the text
    // centred.
    struct Case {
        const char* attributes;
        unsigned flags;
        int h, v;
    } cases[] = {
        {"", 1, kTextAlignCenter, kTextAlignMiddle}, // single line, centred both ways
        {"multiline=\"true\"", 0, kTextAlignCenter, kTextAlignMiddle},
        {"multiline=\"1\" word_break=\"1\" width=\"50\"", 2, kTextAlignCenter, kTextAlignMiddle},
        // No width to break at: the word break goes.
        {"word_break=\"true\"", 1, kTextAlignCenter, kTextAlignMiddle},
        {"multiline=\"yes\"", 1, kTextAlignCenter, kTextAlignMiddle},
        {"text_h_align=\"left\" text_v_align=\"top\"", 1, kTextAlignLeft, kTextAlignTop},
        {"text_h_align=\"right\" text_v_align=\"bottom\"", 1, kTextAlignRight, kTextAlignBottom},
        {"text_h_align=\"Right\" text_v_align=\"middle\"", 1, kTextAlignCenter, kTextAlignMiddle},
    };
    for (const Case& c : cases) {
        // TEXT and PARAM_TEXT must read the layout attributes alike, so each row is loaded once
        // for either. The strings already carry the attribute the element needs, and the row's
        // attributes are appended after it.
        for (const char* element : {"TEXT value=\"x\"", "PARAM_TEXT param_id=\"level\""}) {
            CProbedSkin skin(Skin(std::string("<") + element + " " + c.attributes + "/>"));
            ASSERT_TRUE(skin.loaded) << skin.Log();
            // The two elements make unrelated widget classes that both have a drawer. The static
            // text is looked for first, and if there is none the parameter text's drawer is taken.
            const auto* text = skin.Find<CTextLightWidget>().empty() ? nullptr : &skin.First<CTextLightWidget>().drawer;
            if (!text)
                text = &skin.First<CGUIParamTextWidget>().drawer;
            const Graphics::CTextFormat format = text->GetTextFormat();
            EXPECT_EQ(format.flags, c.flags) << element << " " << c.attributes;
            EXPECT_EQ(format.horizontalAlignment, c.h) << element << " " << c.attributes;
            EXPECT_EQ(format.verticalAlignment, c.v) << element << " " << c.attributes;
        }
    }
}

TEST(SkinUITextElements, FitTextShortensATextTooWideForItsWidth)
{
    const std::string full = "Frequency modulation";
    // The mark is what must follow the kept beginning of the text. It is empty both for texts left
    // whole and for "truncate", which cuts without adding anything.
    struct Case {
        const char* fit;
        bool shortened;
        const char* mark; // after the kept beginning
    } cases[] = {
        {"", false, ""},
        {"fit_text=\"clip\"", false, ""}, // no keyword: the drawer's own (none)
        {"fit_text=\"truncate\"", true, ""},
        {"fit_text=\"ellipsis\"", true, "..."},
    };
    // The bitmap only provides a surface to measure text on, as nothing is drawn, so it can be
    // smaller than the 40 pixels of the text. The surface is declared after it and is therefore
    // destroyed first.
    Graphics::CDIBBitmap bitmap(Core::C2DSize(10, 10), 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(bitmap.CreateDrawSurface());
    for (const Case& c : cases) {
        CProbedSkin skin(Skin("<TEXT value=\"" + full + "\" width=\"40\" " + c.fit + "/>"));
        ASSERT_TRUE(skin.loaded) << skin.Log();
        CTextLightWidget& text = skin.First<CTextLightWidget>();
        // The given width holds whichever way the text is fitted; a text left whole doesn't widen
        // its box.
        EXPECT_EQ(text.GetSize().width, 40);
        const std::string shown = text.drawer.GetFittedText(*surface);
        if (!c.shortened) {
            EXPECT_EQ(shown, full) << c.fit;
            continue;
        }
        const std::string mark = c.mark;
        // Guards the subtraction on the next lines: the sizes are unsigned, and a result shorter
        // than the mark would wrap round. It also demands at least one kept character, so a bare
        // "..." fails.
        ASSERT_GT(shown.size(), mark.size()) << c.fit;
        // Splits the result into beginning and mark. If "Frequ..." were shown, kept would be
        // "Frequ", the rest from position 5 "...", and the first five characters of the full text
        // must equal kept. For "truncate" the mark is empty, so kept is all that is shown.
        const std::string kept = shown.substr(0, shown.size() - mark.size());
        EXPECT_EQ(shown.substr(kept.size()), mark) << c.fit << ": " << shown;
        // Proves that something was cut off; for "truncate" the comparison with an empty mark
        // can't show that.
        EXPECT_LT(kept.size(), full.size()) << c.fit;
        EXPECT_EQ(full.substr(0, kept.size()), kept) << c.fit << ": " << shown;
    }
}

TEST(SkinUITextElements, TextSizesInSkinUnits)
{
    const char* const text = "TEXT value=\"Gain\"";
    const char* const param = "PARAM_TEXT param_id=\"level\"";
    const char* const control = "PARAM_TEXT_CONTROL param_id=\"level\"";
    // Sizes are written in skin units and expected in pixels, so height 30 at scale 1.5 must come
    // out as 45. An axis that isn't fixed has 0 in pixels, which is not compared: the test takes
    // the fitted size there instead.
    struct Case {
        const char* element;
        const char* sizes;
        double scale;
        bool fixedWidth, fixedHeight;
        Core::C2DSize pixels; // for the fixed axes; the others fit the text
    } cases[] = {
        {text, "width=\"100\" height=\"30\"", 1.0, true, true, {100, 30}},
        {text, "width=\"100\" height=\"30\"", 2.0, true, true, {200, 60}},
        {text, "width=\"100\"", 2.0, true, false, {200, 0}},
        {text, "height=\"30\"", 1.5, false, true, {0, 45}},
        {text, "width=\"-1\" height=\"-1\"", 2.0, false, false, {}},
        {param, "width=\"80\" height=\"24\"", 2.0, true, true, {160, 48}},
        {param, "width=\"80\"", 1.0, true, false, {80, 0}},
        {param, "height=\"24\"", 2.0, false, true, {0, 48}},
        // -1 fits the text, as an absent size does.
        {param, "width=\"-1\"", 1.0, false, false, {}},
        {param, "width=\"-1\" height=\"-1\"", 2.0, false, false, {}},
        {control, "width=\"80\" height=\"24\"", 2.0, true, true, {160, 48}},
        {control, "height=\"24\"", 1.0, false, true, {0, 24}},
        {control, "", 2.0, false, false, {}},
        // A hostile skin's sizes are held to a million pixels, and none below nothing.
        {text, "width=\"2147483647\" height=\"-5\"", 1.0, true, true, {1 << 20, 0}},
    };
    // Loads a skin with just this element and returns its size by value, as the skin is gone when
    // the call ends. Any tree other than the root and one widget gives a zero size, which the
    // checks on the fitted size then reject.
    const auto sizeOf = [](const char* element, const std::string& sizes, double scale) {
        CProbedSkin skin(Skin(std::string("<") + element + " " + sizes + "/>"), scale);
        // ASSERT can't be used here, because it returns without a value and the lambda has to
        // return a size.
        EXPECT_TRUE(skin.loaded) << skin.Log();
        // Searched by the common base class, since the three kinds of element make different
        // widget classes.
        const std::vector<GUI::CLightWidget*> widgets = skin.Find<GUI::CLightWidget>();
        // The root first, then the text.
        return widgets.size() == 2 ? widgets[1]->GetSize() : Core::C2DSize();
    };
    for (const Case& c : cases) {
        const Core::C2DSize size = sizeOf(c.element, c.sizes, c.scale);
        // The same element at the same scale without any size is the reference for the axes that
        // follow the text. With only height="30" at scale 1.5, the width must equal this one's
        // while the height is 45.
        const Core::C2DSize fitted = sizeOf(c.element, "", c.scale);
        // More than the three pixels of room, so the reference box really holds some text and two
        // empty boxes can't agree with each other.
        ASSERT_GT(fitted.width, 3) << c.element;
        ASSERT_GT(fitted.height, 3) << c.element;
        EXPECT_EQ(size.width, c.fixedWidth ? c.pixels.width : fitted.width)
            << c.element << " " << c.sizes << " at " << c.scale;
        EXPECT_EQ(size.height, c.fixedHeight ? c.pixels.height : fitted.height)
            << c.element << " " << c.sizes << " at " << c.scale;
    }
}

// A skin without a size takes its texts' sizes: at twice or three times the scale it is twice or
// three times as large, within a pixel per text, whatever the texts' fonts, so that a host's
// zoom shows the same skin larger.
TEST(SkinUITextElements, ASkinSizedByItsTextsGrowsInProportionToTheScale)
{
    // Written out in full and not through Skin(), whose fixed 300 by 200 would hide the effect:
    // here the root's size has to come from its contents.
    const std::string skin = R"(<SKIN font_size="12"><PARAM id="level"/><COLUMN spacing="4" margin="10">
        <TEXT value="First row of text"/>
        <TEXT value="A row in a larger cell" font_size="17"/>
        <TEXT value="A row in a small one" font_size="9"/>
        <TEXT value="Bold" font_weight="bold" font_size="15"/>
        <TEXT value="Characters of thirteen pixels" font_size_mode="character" font_size="13"/>
        <ROW spacing="6"><TEXT value="a"/><TEXT value="bc"/><PARAM_TEXT param_id="level"/></ROW>
        <TEXT value="Last row" font_face="DejaVu Serif"/>
      </COLUMN></SKIN>)";
    const CProbedSkin unscaled(skin, 1.0);
    ASSERT_TRUE(unscaled.loaded) << unscaled.Log();
    // The same markup gives the widgets in the same order, so index i names the same widget at
    // each scale; the check on the counts below keeps the indexing within range.
    const std::vector<GUI::CLightWidget*> units = unscaled.Find<GUI::CLightWidget>();
    for (const double scale : {2.0, 3.0}) {
        const CProbedSkin scaled(skin, scale);
        ASSERT_TRUE(scaled.loaded) << scaled.Log();
        const std::vector<GUI::CLightWidget*> pixels = scaled.Find<GUI::CLightWidget>();
        ASSERT_EQ(pixels.size(), units.size());
        // The root, then the texts: each within a pixel, the root within one per row.
        constexpr int kRows = 7;
        for (std::size_t i = 0; i < units.size(); ++i) {
            // Rounding errors add up in the root, which stacks the column's seven children (six
            // texts and one ROW), so it may be off by one pixel for each. A single text may be off
            // by one.
            const int slack = i == 0 ? kRows : 1;
            // Both scales are whole numbers, so the cast cuts nothing off: a text 37 pixels wide
            // is expected at 111 at scale 3, and 110 to 112 pass.
            const Core::C2DSize expected(static_cast<int>(units[i]->GetSize().width * scale),
                                         static_cast<int>(units[i]->GetSize().height * scale));
            EXPECT_NEAR(pixels[i]->GetSize().width, expected.width, slack) << i << " at " << scale << "\n" << scaled.DumpTree();
            EXPECT_NEAR(pixels[i]->GetSize().height, expected.height, slack) << i << " at " << scale << "\n" << scaled.DumpTree();
        }
    }
}

TEST(SkinUITextElements, TextBoundToAStringShowsItAndResizesWithIt)
{
    // A TEXT with a string identifier becomes a CGUIStringViewer and its value attribute is
    // ignored; with an empty identifier it stays a CTextLightWidget. That difference in class is
    // how the lookups below tell them apart.
    CProbedSkin skin(Skin(R"(<STRING id="title" default="Hi"/>
      <COLUMN>
        <TEXT string_id="title" value="not shown"/>
        <TEXT string_id="" value="static"/>
        <TEXT string_id="title" height="30"/>
      </COLUMN>)"));
    ASSERT_TRUE(skin.loaded) << skin.Log();
    CGUIStringViewer& viewer = skin.First<CGUIStringViewer>();
    EXPECT_STREQ(viewer.GetBinding().GetValue(), "Hi");
    // An empty identifier is no binding: the value is the text.
    EXPECT_STREQ(Text(skin.First<CTextLightWidget>()), "static");

    // The vector is a temporary, but it only holds pointers; the widget belongs to the skin, so
    // the reference stays valid. at() throws if the second viewer is missing, where [] would read
    // past the end.
    CGUIStringViewer& tall = *skin.Find<CGUIStringViewer>().at(1);
    // Both viewers show the same string in the same font, so the width must agree although this
    // one's height is given.
    EXPECT_EQ(tall.GetSize(), Core::C2DSize(viewer.GetSize().width, 30));

    const int width = viewer.GetSize().width;
    // The viewers must have resized by the time SetValue returns, as no messages are processed
    // before the sizes are read.
    skin.Object<DataModel::Objects::ICaptureString>("title")->SetValue("A much longer title");
    EXPECT_GT(viewer.GetSize().width, width + 40);
    // A given height stays as the width follows the text.
    EXPECT_EQ(tall.GetSize(), Core::C2DSize(viewer.GetSize().width, 30));
}

TEST(SkinUITextElements, TextFieldEditsItsStringAndTheRightButtonResetsIt)
{
    CProbedSkin skin(Skin(R"(<STRING id="title" default="Hi"/>
      <COLUMN>
        <TEXT_FIELD string_id="title" width="120" height="20"/>
        <TEXT_FIELD string_id="title"/>
        <TEXT string_id="title"/>
      </COLUMN>)"));
    ASSERT_TRUE(skin.loaded) << skin.Log();
    CGUIStringEditableViewer& field = skin.First<CGUIStringEditableViewer>();
    EXPECT_EQ(field.GetSize(), Core::C2DSize(120, 20));
    // Without a size it fits its string, as a TEXT of the same string does.
    CGUIStringEditableViewer& fitted = *skin.Find<CGUIStringEditableViewer>().at(1);
    EXPECT_EQ(fitted.GetSize(), skin.First<CGUIStringViewer>().GetSize());
    EXPECT_GT(fitted.GetSize().width, 10);
    auto* title = skin.Object<DataModel::Objects::ICaptureString>("title");
    // Besides checking that both fields follow the string, this moves it away from its default, so
    // that the reset at the end has something to undo.
    title->SetValue("Edited");
    EXPECT_STREQ(field.GetBinding().GetValue(), "Edited");
    EXPECT_EQ(fitted.GetSize(), skin.First<CGUIStringViewer>().GetSize());
    // Mouse sensitive by default: the right button reaches it and puts the default back.
    const Core::C2DPoint centre(field.GetPosition().x + 60, field.GetPosition().y + 10);
    // The second argument asks for the right button. The point is the middle of the 120 by 20
    // field.
    skin.Click(centre, true);
    EXPECT_STREQ(title->GetValue(), "Hi");
}

TEST(SkinUITextElements, AMissingObjectFailsTheLoadButTheTextIsStillPlaced)
{
    for (const char* element : {"<PARAM_TEXT param_id=\"nope\"/>", "<TEXT string_id=\"nope\"/>",
                                "<TEXT_FIELD string_id=\"nope\"/>"}) {
        CProbedSkin skin(Skin(element));
        EXPECT_FALSE(skin.loaded) << element;
        EXPECT_NE(skin.Log().find("error: <skin text>:1: nope: Unknown identifier (object does not exist)."), std::string::npos)
            << element << "\n" << skin.Log();
        // An indented entry in the dump is a widget below the root, and a C begins the class names
        // of the text widgets. It shows that the element still got its widget although its object
        // is missing.
        EXPECT_NE(skin.DumpTree().find("  C"), std::string::npos) << element;
    }
}

TEST(SkinUITextElements, ParamTextControlColoursEachLookFallingBackToTheOneBefore)
{
    using DataModel::GUIWidgets::CGUIParamTextControl;
    namespace Looks = DataModel::GUIWidgets::PushableWidget;
    // The fallback runs from normal to hover to focus to pushed, while disabled falls back to
    // normal, which is the inherited colour. With only hover set to green, focus and pushed turn
    // green too. With hover green and focus blue, pushed is blue. The word "red" is not taken as a
    // colour, so in the last row focus falls back through hover to the inherited orange.
    struct Case {
        const char* attributes;
        const char* expected[5]; // disabled, normal, focus, hover, pushed
    } cases[] = {
        {"", {"FF8000", "FF8000", "FF8000", "FF8000", "FF8000"}},
        {"text_color_hover=\"#00FF00\"", {"FF8000", "FF8000", "00FF00", "00FF00", "00FF00"}},
        {"text_color_disabled=\"#808080\" text_color_hover=\"#00FF00\" text_color_focus=\"#0000FF\"",
         {"808080", "FF8000", "0000FF", "00FF00", "0000FF"}},
        {"text_color_pushed=\"#FFFFFF\" text_color_focus=\"red\"", {"FF8000", "FF8000", "FF8000", "FF8000", "FFFFFF"}},
    };
    for (const Case& c : cases) {
        CProbedSkin skin(Skin(std::string("<ROW text_color=\"#FF8000\"><PARAM_TEXT_CONTROL param_id=\"level\" ") +
                                 c.attributes + "/></ROW>"));
        ASSERT_TRUE(skin.loaded) << skin.Log();
        const auto& graphics = skin.First<CGUIParamTextControl>().GetTextGraphics();
        // The look is also the index into the expected colours, so the order of that array has to
        // match the constants from kDisabled to kPushed.
        for (int look = Looks::kDisabled; look <= Looks::kPushed; ++look) {
            const std::uint8_t* rgb = graphics.GetStateColor(look);
            // Six hexadecimal digits and the terminating zero.
            char hex[7];
            std::snprintf(hex, sizeof hex, "%02X%02X%02X", rgb[0], rgb[1], rgb[2]);
            EXPECT_STREQ(hex, c.expected[look]) << c.attributes << ", look " << look;
        }
    }
}

TEST(SkinUITextElements, ParamTextControlIsDraggedLikeAKnob)
{
    // The change in value is the drag divided by the range in pixels, with up and right counting
    // as more. Ten pixels up over 20 gives 0.5 + 0.5 = 1.0. At scale 2 the same range spans 40
    // pixels, so it gives 0.5 + 0.25 = 0.75. Five to the left on a horizontal control gives 0.5 -
    // 0.25 = 0.25, and reverse turns the first case into 0.0.
    struct Case {
        const char* attributes;
        double scale;
        Core::C2DSize drag; // pixels from the centre
        double value;       // from 0.5
    } cases[] = {
        {"pixel_range=\"20\"", 1.0, {0, -10}, 1.0},
        {"pixel_range=\"20\"", 2.0, {0, -10}, 0.75}, // the range is in skin units
        {"pixel_range=\"20\"", 1.0, {10, 0}, 0.5},    // vertical: a sideways drag does nothing
        {"pixel_range=\"20\" orientation=\"horizontal\"", 1.0, {-5, 0}, 0.25},
        // The parameter control attributes apply.
        {"pixel_range=\"20\" reverse=\"true\"", 1.0, {0, -10}, 0.0},
    };
    for (const Case& c : cases) {
        CProbedSkin skin(Skin(std::string(R"(<PARAM id="gain" min="0" max="1" default="0.5"/>
          <PARAM_TEXT_CONTROL param_id="gain" )") + c.attributes + "/>"),
                            c.scale);
        ASSERT_TRUE(skin.loaded) << skin.Log();
        auto& control = skin.First<DataModel::GUIWidgets::CGUIParamTextControl>();
        EXPECT_STREQ(control.GetTextBinding().GetValue(), "0.5");
        // The drag starts in the middle of the control because its size follows its text and isn't
        // known beforehand.
        const Core::C2DPoint centre(control.GetPosition().x + control.GetSize().width / 2,
                                    control.GetPosition().y + control.GetSize().height / 2);
        skin.Drag(centre, Core::C2DPoint(centre.x + c.drag.width, centre.y + c.drag.height));
        auto* gain = skin.Object<DataModel::Objects::IConstCaptureParam>("gain");
        EXPECT_DOUBLE_EQ(gain->GetValue(), c.value) << c.attributes << " at " << c.scale;
        char shown[16];
        // The values 0.25 and 0.75 lie exactly halfway between two one-decimal numbers, so the
        // expected text depends on how snprintf rounds, and the control must round the same way.
        std::snprintf(shown, sizeof shown, "%.1f", c.value);
        EXPECT_STREQ(control.GetTextBinding().GetValue(), shown) << c.attributes;
    }
}

TEST(SkinUITextElements, ParamTextControlWheelAndResetKey)
{
    // In the last row neither value is accepted, so wheel direction and reset key stay as in the
    // first. The "1" that switches multiline on for a text does not count as true for
    // reverse_mouse_wheel.
    struct Case {
        const char* attributes;
        bool reversed;
        unsigned resetModifier;
    } cases[] = {
        {"", false, Platform::Modifiers::kAlt},
        {"reverse_mouse_wheel=\"true\" reset_modifier_key=\"ctrl\"", true, Platform::Modifiers::kControl},
        // Exact keywords only.
        {"reverse_mouse_wheel=\"1\" reset_modifier_key=\"Ctrl\"", false, Platform::Modifiers::kAlt},
    };
    for (const Case& c : cases) {
        CProbedSkin skin(Skin(std::string(R"(<PARAM id="gain" min="0" max="1" default="0.5"/>
          <PARAM_TEXT_CONTROL param_id="gain" )") + c.attributes + "/>"));
        ASSERT_TRUE(skin.loaded) << skin.Log();
        auto& control = skin.First<DataModel::GUIWidgets::CGUIParamTextControl>();
        const Core::C2DPoint inside(control.GetPosition().x + 5, control.GetPosition().y + 5);
        auto* gain = skin.Object<DataModel::Objects::ICaptureParam>("gain");
        skin.Wheel(inside, 1);
        // Needed before the next check: a value still at 0.5 is not below 0.5 and would pass there
        // as a wheel that isn't reversed.
        EXPECT_NE(gain->GetValue(), 0.5) << c.attributes;
        EXPECT_EQ(gain->GetValue() < 0.5, c.reversed) << c.attributes << ": " << gain->GetValue();

        // A click with the other modifier changes nothing; with the reset modifier it resets.
        for (const unsigned modifier : {Platform::Modifiers::kAlt, Platform::Modifiers::kControl}) {
            // Set again for each modifier, since the click before may have reset it. 0.875 differs
            // from the default and is exact in binary, so it can be compared with EXPECT_EQ.
            gain->SetValue(0.875);
            Platform::SetThreadModifiers(modifier);
            skin.Click(inside);
            // The modifiers belong to the thread and not to the click, so they would still be held
            // in the next wheel or click if they weren't cleared.
            Platform::SetThreadModifiers(0);
            EXPECT_EQ(gain->GetValue(), modifier == c.resetModifier ? 0.5 : 0.875) << c.attributes << " " << modifier;
        }
    }
}

TEST(SkinUITextElements, EditingATextIsOneGestureOfTheSkin)
{
    // The name passed last, "control.value", is made up of the control's id and ".value"; it is
    // looked up further down to read the control's position.
    CProbedSkin skin(Skin(R"(<PARAM id="gain" min="0" max="1" default="0.5"/><STRING id="title" default="Hi"/>
      <COLUMN>
        <PARAM_TEXT_CONTROL param_id="gain" id="control" pixel_range="20"/>
        <TEXT_FIELD string_id="title" width="60" height="20"/>
      </COLUMN>)"),
                        1.0, {"control.value"});
    ASSERT_TRUE(skin.loaded) << skin.Log();
    // Counts how often it is run. One instance listens for the beginning of a gesture and the
    // other for its end.
    struct CCount : Core::ICommand {
        void Execute() override { ++count; }
        int count = 0;
    } begin, end;
    const int& begins = begin.count;
    const int& ends = end.count;
    skin.GetCaptures().GetBeginCaptureEventProvider().AddListener(begin);
    skin.GetCaptures().GetEndCaptureEventProvider().AddListener(end);

    auto& control = skin.First<DataModel::GUIWidgets::CGUIParamTextControl>();
    const Core::C2DPoint centre(control.GetPosition().x + control.GetSize().width / 2,
                                control.GetPosition().y + control.GetSize().height / 2);
    // Five pixels up over a range of 20 adds 0.25 to the default 0.5, which gives the 0.75
    // expected of the position below. However many moves the drag takes, it must count as one
    // beginning and one end.
    skin.Drag(centre, Core::C2DPoint(centre.x, centre.y - 5));
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    // The control's position is published under its identifier.
    auto* position = skin.Object<DataModel::Objects::IConstCaptureParam>("control.value");
    ASSERT_NE(position, nullptr) << skin.Log();
    EXPECT_DOUBLE_EQ(position->GetValue(), 0.75);

    auto& field = skin.First<DataModel::GUIWidgets::CGUIStringEditableViewer>();
    // The right button resets the field's string, the second gesture. The string still has its
    // default "Hi" here, so the gesture is counted even though the value stays the same.
    skin.Click(Core::C2DPoint(field.GetPosition().x + 30, field.GetPosition().y + 10), true);
    EXPECT_EQ(begins, 2);
    EXPECT_EQ(ends, 2);
    skin.GetCaptures().GetBeginCaptureEventProvider().RemoveListener(&begin);
    skin.GetCaptures().GetEndCaptureEventProvider().RemoveListener(&end);
}

// The native widgets of type T in the skin's own widget, in the order they were made.
template <class T>
std::vector<T*> FindNative(CProbedSkin& skin)
{
    // Only children that really are a T are collected, so no entry is null. The pointers are
    // borrowed from the skin and are good for as long as its widgets are.
    std::vector<T*> found;
    std::unique_ptr<Containers::IIterator<GUI::IWidget>> children(skin.GetSkinWidget().CreateChildrenIterator(false));
    for (children->First(); !children->IsDone(); children->Next())
        if (auto* typed = dynamic_cast<T*>(children->GetValue()))
            found.push_back(typed);
    return found;
}

// The colours an edit box asks its window to paint with (native values).
GUI::Controls::CColorRequest BoxColours(const GUI::IWidget& box)
{
    GUI::Controls::CColorRequest request;
    namespace Ctl = GUI::Controls::Messages;
    // Sends the box the colour request that its parent would pass back to it. The box fills in the
    // local request through the pointer while the message is handled, so the result can be
    // returned straight after.
    GUI::Windows::SendMessage(box.GetHandle(), Ctl::kReflectBase + Ctl::kCtlColorEdit,
                              reinterpret_cast<Platform::MessageParam>(&request),
                              reinterpret_cast<Platform::MessageLParam>(box.GetHandle()));
    return request;
}

// Types the text as a user would, into the box that has the focus. Control characters may be part
// of the text, and everything typed has been handled when the function returns.
void TypeInto(const GUI::IWidget& box, const char* text)
{
    // The injected keys name no window, so the focus has to be on the box before the first of
    // them.
    GUI::Windows::SetFocus(box.GetHandle());
    // The cast keeps characters above 127 from becoming negative numbers and then huge key codes.
    for (const char* c = text; *c; ++c)
        GUI::Windows::InjectKey(Platform::Messages::kChar, static_cast<unsigned char>(*c));
    GUI::Windows::ProcessMessages();
}

TEST(SkinUITextEditBoxes, EditBoxesEditTheirObjectsInTheSkinsColoursAtTheirSize)
{
    using GUI::ControlTheme::ToNative;
    CProbedSkin skin(Skin(R"(<PARAM id="gain" min="0" max="1" default="0.5"/><STRING id="title" default="Hi"/>
      <COLUMN text_color="#0000FF">
        <TEXT_EDIT_BOX string_id="title" background_color="#FFFFFF"/>
        <TEXT_EDIT_BOX string_id="title" background_color="#FFFFFF" background_edit_color="#FFFF00" width="50" height="30"/>
        <PARAM_TEXT_EDIT_BOX param_id="gain" value_format=".2" content="{value} dB" show_edges="false"/>
      </COLUMN>)"),
                        2.0);
    ASSERT_TRUE(skin.loaded) << skin.Log();
    const auto strings = FindNative<DataModel::GUIWidgets::CGUISysStringEditBox>(skin);
    const auto params = FindNative<DataModel::GUIWidgets::CGUISysParamTextEditBox>(skin);
    ASSERT_EQ(strings.size(), 2u);
    ASSERT_EQ(params.size(), 1u);
    // 100 x 20 skin units unless the skin says otherwise, at the skin's scale.
    EXPECT_EQ(strings[0]->GetSize(), Core::C2DSize(200, 40));
    // 50 by 30 skin units at scale 2.
    EXPECT_EQ(strings[1]->GetSize(), Core::C2DSize(100, 60));
    EXPECT_EQ(params[0]->GetSize(), Core::C2DSize(200, 40));

    // The editing background falls back to the background; the text takes the inherited colour.
    const auto plain = BoxColours(*strings[0]);
    EXPECT_EQ(plain.textColor, ToNative({0, 0, 255}));
    EXPECT_EQ(plain.backgroundColor, ToNative({255, 255, 255}));
    EXPECT_EQ(plain.textBackgroundColor, ToNative({255, 255, 255}));
    EXPECT_EQ(BoxColours(*strings[1]).textBackgroundColor, ToNative({255, 255, 0}));
    // This box has no background_color, so it falls back to the theme's field colour and not to
    // white.
    EXPECT_EQ(BoxColours(*params[0]).backgroundColor, ToNative(GUI::ControlTheme::kFieldBackground));
    // Drawn in the skin: white right of the short text, inside the edges.
    const Core::C2DPoint corner = strings[0]->GetPosition();
    // The box is 200 by 40 pixels, so this point is 20 pixels from its right edge at half its
    // height, well past the two letters of "Hi". The next check, three pixels left of the box,
    // shows that the white ends where the box does.
    EXPECT_EQ(skin.GetPixel(corner.x + 180, corner.y + 20), 0xFFFFFFFFu);
    EXPECT_NE(skin.GetPixel(corner.x - 3, corner.y + 20), 0xFFFFFFFFu);

    EXPECT_STREQ(strings[0]->GetText(), "Hi");
    EXPECT_STREQ(params[0]->GetText(), "0.50 dB");
    auto* title = skin.Object<DataModel::Objects::ICaptureString>("title");
    auto* gain = skin.Object<DataModel::Objects::ICaptureParam>("gain");
    ASSERT_NE(title, nullptr);
    ASSERT_NE(gain, nullptr);
    // The string is changed through its object and not through a box, so the box must be listening
    // to it.
    title->SetValue("Ho");
    EXPECT_STREQ(strings[1]->GetText(), "Ho");

    // Typing into the parameter's box sets the value on Enter, in one gesture of the skin.
    struct CCount : Core::ICommand {
        void Execute() override { ++count; }
        int count = 0;
    } begin;
    skin.GetCaptures().GetBeginCaptureEventProvider().AddListener(begin);
    // Character 1 is what Ctrl+A sends, so the new number replaces the whole of "0.50 dB". The
    // literal is split because a hexadecimal escape takes in every hexadecimal digit after it:
    // joined up, it would swallow the 0 of 0.25. The \r is Enter.
    TypeInto(*params[0], "\x01" "0.25\r");
    // Taking the focus away and handling the messages finishes the editing before the listener is
    // removed and the results are read.
    GUI::Windows::SetFocus(nullptr);
    GUI::Windows::ProcessMessages();
    // The counter is declared after the skin and is destroyed before it, so the skin must not keep
    // a listener that is already gone. No fatal check stands between adding and removing it.
    skin.GetCaptures().GetBeginCaptureEventProvider().RemoveListener(&begin);
    EXPECT_DOUBLE_EQ(gain->GetValue(), 0.25);
    EXPECT_STREQ(params[0]->GetText(), "0.25 dB");
    EXPECT_GE(begin.count, 1);
    EXPECT_FALSE(skin.GetCaptures().IsCapturing());
}

// While a test runs, tips show at once, and each tip shown is recorded (and shown in the window
// table alone, as without a display).
struct CTipWatch : GUI::PopupWindows::IPresenter {
    CTipWatch() { GUI::Windows::SetHoverTime(5); }
    ~CTipWatch() override
    {
        // Puts back the presenter and the hover time found at construction, since both are global
        // and later tests would otherwise inherit them.
        GUI::PopupWindows::SetPresenter(previous);
        GUI::Windows::SetHoverTime(hoverTime);
    }
    bool Present(GUI::Windows::WindowHandle window, GUI::PopupWindows::EKind kind, GUI::PopupWindows::EGrab) override
    {
        // Other popups, such as menus, are passed over, so that shown is either null or a
        // tooltip's window.
        if (kind == GUI::PopupWindows::EKind::kToolTip)
            shown = window;
        return false;
    }
    // Leaves shown as it is: TipAt still needs the window after the tip is hidden, and clears it
    // itself before the next one.
    void Withdraw(GUI::Windows::WindowHandle) override {}

    // The tooltip that shows after the mouse rests at a point of the skin, with its text; null
    // when none shows.
    GUI::Widgets::CTooltipBase* TipAt(CProbedSkin& skin, const Core::C2DPoint& point, std::string& text)
    {
        namespace W = GUI::Windows;
        W::SetActiveWindow(W::GetTopLevelWindow(skin.GetSkinWidget().GetHandle())); // tips show in the active window
        // Cleared before the mouse moves; otherwise the tip of an earlier call would end the wait
        // at once.
        shown = nullptr;
        skin.MouseMove(point);
        // Handles messages until Present has recorded a tip, and gives up after the time limit so
        // that a tip that never shows fails the test and doesn't hang it.
        if (!W::RunMessagesUntil([this] { return shown != nullptr; }, TestSupport::kHangLimitMs))
            return nullptr;
        // The tip is asked for its text by tool: the window that owns the tip, which also serves
        // as the tool's id. The answer is written to the buffer, whose size goes along with the
        // message; as it starts out zeroed, no answer reads as an empty text.
        GUI::Controls::CToolInfo info;
        info.window = W::GetOwner(shown);
        info.id = reinterpret_cast<std::uintptr_t>(info.window);
        char buffer[256] = {};
        info.text = buffer;
        W::SendMessage(shown, GUI::Controls::TooltipMessages::kGetText, sizeof buffer,
                       reinterpret_cast<Platform::MessageLParam>(&info));
        text = buffer;
        // Leaving the skin hides the tip before the next one is asked for.
        skin.MouseMove(Core::C2DPoint(-10, -10));
        W::ProcessMessages();
        // The link gives the widget behind the tip's window. The dynamic_cast returns null if that
        // widget is no tooltip, so callers need only check for null.
        return dynamic_cast<GUI::Widgets::CTooltipBase*>(static_cast<GUI::CWidgetBase*>(GUI::WindowLinks::GetWidgetLink(shown)));
    }

    // Member initialisers run before the constructor's body, so this reads the old hover time
    // before the body sets it to 5.
    unsigned hoverTime = GUI::Windows::GetHoverTime();
    // Installs this object as the presenter and keeps the one it replaces for the destructor.
    GUI::PopupWindows::IPresenter* previous = GUI::PopupWindows::SetPresenter(this);
    GUI::Windows::WindowHandle shown = nullptr;
};

TEST(SkinUITooltips, TooltipsOfNestedWidgetsShareOneTooltipUnlessTheSkinSaysNot)
{
    // Declared before the skins, so it is destroyed after them and their tips are shown and hidden
    // under this presenter to the end.
    CTipWatch tips;
    const struct {
        const char* innerTip;
        const char* innerText;
        bool shared;
    } cases[] = {
        {R"(<TOOLTIP text="B tip"/>)", "B tip", true},
        {R"(<TOOLTIP string_id="title" shared="false" tip_style="balloon"/>)", "Hi", false},
        {R"(<PARAM_TOOLTIP param_id="gain" value_format=".1" content="{value} dB"/>)", "0.5 dB", true},
    };
    for (const auto& c : cases) {
        CProbedSkin skin(Skin(std::string(R"(<PARAM id="gain" min="0" max="1" default="0.5"/><STRING id="title" default="Hi"/>
          <ROW h_margin="0" v_margin="0"><WIDGET width="200" height="100" background_color="#FF0000"><TOOLTIP text="A tip"/>
            <WIDGET width="50" height="50" background_color="#0000FF">)") +
                                 c.innerTip + "</WIDGET></WIDGET></ROW>"));
        ASSERT_TRUE(skin.loaded) << c.innerTip << skin.Log();
        // Inside the inner widget, then inside the outer one only.
        Core::C2DPoint innerPoint, outerPoint;
        // The two widgets are told apart by their sizes, which are in pixels at scale 1. Positions
        // are absolute because the inner widget is nested. The outer point is two pixels in from
        // the outer corner, a spot the inner widget must not cover.
        for (auto* widget : skin.Find<GUI::LightWidgets::CGraphicsLightWidget>()) {
            const Core::C2DPoint at = widget->GetAbsolutePosition();
            if (widget->GetSize() == Core::C2DSize(50, 50))
                innerPoint = Core::C2DPoint(at.x + 25, at.y + 25);
            else if (widget->GetSize() == Core::C2DSize(200, 100))
                outerPoint = Core::C2DPoint(at.x + 2, at.y + 2);
        }
        std::string outerText, innerText;
        GUI::Widgets::CTooltipBase* inner = tips.TipAt(skin, innerPoint, innerText);
        GUI::Widgets::CTooltipBase* outer = tips.TipAt(skin, outerPoint, outerText);
        // Both are checked for null before they are compared, as two tips that never showed would
        // otherwise count as one shared tooltip.
        ASSERT_NE(inner, nullptr) << c.innerTip;
        ASSERT_NE(outer, nullptr) << c.innerTip;
        EXPECT_EQ(innerText, c.innerText);
        EXPECT_EQ(outerText, "A tip");
        EXPECT_EQ(inner == outer, c.shared) << c.innerTip;
        // A shared tooltip has an area for each of the two widgets. With shared="false" the inner
        // widget has a tooltip of its own and the outer one is left with a single area.
        EXPECT_EQ(outer->GetAreaCount(), c.shared ? 2u : 1u) << c.innerTip;
    }
}

TEST(SkinUITooltips, CollectionItemsThatGoLeaveTheTooltipAroundThemWhole)
{
    CTipWatch tips;
    CProbedSkin skin(Skin(R"(<ROW h_margin="0" v_margin="0"><WIDGET width="200" height="100" background_color="#FF0000">
        <TOOLTIP text="A tip"/>
        <ROW><COLLECTION id="items" count="2"><WIDGET width="20" height="20"><TOOLTIP text="item"/></WIDGET></COLLECTION></ROW>
      </WIDGET></ROW>)"),
                        1.0, {"items.count"});
    ASSERT_TRUE(skin.loaded) << skin.Log();
    auto* count = skin.Object<DataModel::Objects::ICaptureParam>("items.count");
    ASSERT_NE(count, nullptr);
    // The items' widgets go while the tooltip of the widget around them stays.
    count->SetValue(0.0);
    std::string text;
    // The first graphics widget is the red one that carries "A tip". Two pixels in from its corner
    // only its own area can answer.
    const Core::C2DPoint corner = skin.First<GUI::LightWidgets::CGraphicsLightWidget>().GetAbsolutePosition();
    GUI::Widgets::CTooltipBase* tip = tips.TipAt(skin, Core::C2DPoint(corner.x + 2, corner.y + 2), text);
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(text, "A tip");
    // The items' tips share the tooltip around them by default, so areas left behind by removed
    // items would make this count higher than one.
    EXPECT_EQ(tip->GetAreaCount(), 1u);
    // Takes the skin down while the watch is still in place, so that the tooltip is also destroyed
    // after its items' areas have gone.
    skin.Unload();
}

} // namespace TextElementsTest
