/*
 * Checks how text labels and the text drawer measure, turn, blend and shorten text. The label
 * tests compare sizes and event counts before and after a change, and render to a bitmap where the
 * position of the ink matters. The drawer tests give the text less and less room and check that
 * what remains still ends on a whole UTF-8 character.
 */
#include "gui/widgets/LightWidgets.h"

#include "gui/GuiTestSupport.h"
#include "graphics/GraphicsTestSupport.h"
#include "support/EventWatch.h"
#include "support/TestFonts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

using namespace Corvel;
using namespace Corvel::GUI;
using LightWidgets::CTextLightWidget;

namespace {

// The static initializer registers the environment before the tests run. GoogleTest takes
// ownership of it, so nothing here deletes it.
const auto* const kPinnedFonts = ::testing::AddGlobalTestEnvironment(new CorvelTest::CPinnedFontsEnvironment);

// The box of the pixels darker than mid grey.
C2DRectangle InkBox(const Graphics::IBitmap& bitmap)
{
    // The start values are inverted so that the first dark pixel sets all four edges: a single one
    // at (4, 7) gives a 1x1 box there. If none is found, right stays -1 and the result is the
    // empty rectangle.
    int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
    for (int y = 0; y < bitmap.GetSize().height; ++y)
        for (int x = 0; x < bitmap.GetSize().width; ++x)
            if (CorvelTest::StoredPixel(bitmap, x, y).red < 128) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
    return right < 0 ? C2DRectangle() : C2DRectangle(left, top, right - left + 1, bottom - top + 1);
}

std::unique_ptr<Graphics::IDrawSurface> MeasuringSurface(Graphics::CDIBBitmap& bitmap)
{
    return std::unique_ptr<Graphics::IDrawSurface>(bitmap.CreateDrawSurface());
}

} // namespace

TEST(TextLightWidget, SizesItselfToItsText)
{
    // The first argument makes the label transparent, the second makes it size itself to its text.
    CTextLightWidget label(true, true);
    const C2DSize empty = label.GetSize();
    // Without text the label keeps 3 pixels of width and the full line height, which is why the
    // height below must not change.
    EXPECT_EQ(empty.width, 3);
    EXPECT_GT(empty.height, 10);

    TestSupport::CWatch sized(label.GetSizeChangedEventProvider());
    TestSupport::CWatch invalidated(label.GetInvalidatedEventProvider());
    label.text.SetValue("Volume");
    const C2DSize word = label.GetSize();
    EXPECT_GT(word.width, 30);
    EXPECT_EQ(word.height, empty.height);
    EXPECT_EQ(sized.Count(), 1);
    EXPECT_GE(invalidated.Count(), 1);

    // It grew by the width of the word.
    const double wordWidth = Graphics::MeasureText("Volume", &Graphics::GetDefaultFont(), nullptr).width;
    // Subtracting the empty width cancels the fixed 3 pixels; the tolerance of 1 allows for
    // rounding to whole pixels.
    EXPECT_NEAR(word.width - empty.width, wordWidth, 1.0);

    // A fixed-size label keeps its size.
    CTextLightWidget fixed(true, false);
    fixed.SetSize(C2DSize(40, 12));
    fixed.text.SetValue("A much longer text than fits");
    EXPECT_EQ(fixed.GetSize(), C2DSize(40, 12));
}

TEST(TextLightWidget, QuarterTurnSwapsTheSizeAndTheInk)
{
    CTextLightWidget flat(true, true);
    CTextLightWidget turned(true, true);
    Graphics::CTextFormat format = turned.drawer.GetTextFormat();
    format.angle = 90.0;
    // The format was fetched as a copy, so the new angle takes effect only once it is set back.
    turned.drawer.SetTextFormat(format);
    flat.text.SetValue("Cutoff 1 kHz");
    turned.text.SetValue("Cutoff 1 kHz");
    const C2DSize a = flat.GetSize();
    const C2DSize b = turned.GetSize();
    EXPECT_EQ(a, C2DSize(b.height, b.width));

    auto flatPng = CorvelTest::RenderOnWhite(flat, "gui-text-0");
    auto turnedPng = CorvelTest::RenderOnWhite(turned, "gui-text-90");
    EXPECT_EQ(flatPng->GetSize(), C2DSize(turnedPng->GetSize().height, turnedPng->GetSize().width));
    const C2DRectangle flatInk = InkBox(*flatPng);
    const C2DRectangle turnedInk = InkBox(*turnedPng);
    // Swapped sizes alone would not prove that the drawing turned too. The ink must be over three
    // times as long as it is thick, along x when flat and along y when turned.
    EXPECT_GT(flatInk.GetWidth(), 3 * flatInk.GetHeight());
    EXPECT_GT(turnedInk.GetHeight(), 3 * turnedInk.GetWidth());
    EXPECT_NEAR(turnedInk.GetHeight(), flatInk.GetWidth(), 2);
}

TEST(TextLightWidget, OpaqueLabelFillsTheWindowBackgroundAndIgnoresOpacity)
{
    CTextLightWidget label(false, true);
    label.text.SetValue("x");
    label.SetOpacity(0.5f);
    // The drawer refuses the opacity, so the widget has to blend the label itself and reports
    // itself transparent although it was built opaque.
    EXPECT_FALSE(label.drawer.SetOpacity(0.5));
    EXPECT_TRUE(label.IsTransparent()); // the widget composes its opacity itself

    auto bitmap = CorvelTest::RenderOnWhite(label, "gui-text-opaque");
    // White window background at half opacity over white is white; the ink is grey, not black.
    EXPECT_EQ(CorvelTest::StoredPixel(*bitmap, 0, 0), (CorvelTest::CStoredPixel{255, 255, 255, 255}));
    const C2DRectangle ink = InkBox(*bitmap);
    EXPECT_TRUE(ink.IsEmpty()) << "half-opaque black ink stays above mid grey";

    TestSupport::CWatch invalidated(label.GetInvalidatedEventProvider());
    const std::uint8_t black[3] = {0, 0, 0};
    // None of these setters may cause a repaint; SetTransparent(false), for one, repeats the value
    // the label was built with.
    label.drawer.SetColor(black);
    label.drawer.SetTransparent(false);
    label.drawer.SetFitMode(Graphics::kFitNone);
    EXPECT_EQ(invalidated.Count(), 0);
}

TEST(TextDrawer, ShorteningDropsWholeCharacters)
{
    Graphics::CDIBBitmap bitmap(C2DSize(10, 10), 32);
    auto surface = MeasuringSurface(bitmap);
    DataModel::CCaptureText text("Tempo\xC3\xA9\xC3\xA9");
    Graphics::CTextDrawer drawer(text, true);
    const C2DSize whole = drawer.GetSize();

    // With automatic sizing off, the widths set below stay in force and decide how much text fits.
    drawer.SetAutoSize(false);
    drawer.SetSize(C2DSize(whole.width + 10, whole.height));
    drawer.SetFitMode(Graphics::kFitTruncate);
    EXPECT_EQ(drawer.GetFittedText(*surface), text.GetValue());

    // Five pixels too few cost the last character, and both of its bytes go together: 9 bytes
    // become 7.
    drawer.SetSize(C2DSize(whole.width - 5, whole.height));
    EXPECT_EQ(drawer.GetFittedText(*surface), "Tempo\xC3\xA9");
    drawer.SetFitMode(Graphics::kFitEllipsis);
    const std::string ellipsis = drawer.GetFittedText(*surface);
    ASSERT_GE(ellipsis.size(), 3u);
    EXPECT_EQ(ellipsis.substr(ellipsis.size() - 3), "...");
    // The text has 9 bytes, so a result under 12 means that some of it gave way to the three dots.
    EXPECT_LT(ellipsis.size(), std::string(text.GetValue()).size() + 3);
    // Even when the dots themselves do not fit, they are still returned.
    drawer.SetSize(C2DSize(1, whole.height));
    EXPECT_EQ(drawer.GetFittedText(*surface), "...");

    text.SetValue("\xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9");
    drawer.SetFitMode(Graphics::kFitAbbreviate);
    for (int width : {60, 40, 25, 12, 4}) {
        drawer.SetSize(C2DSize(width, whole.height));
        const std::string shown = drawer.GetFittedText(*surface);
        // Trimming returns the full length only if the string ends on a whole character, so
        // equality shows that no cut fell inside the last one.
        EXPECT_EQ(Graphics::TrimToUTF8Boundary(shown.c_str(), shown.size()), shown.size()) << width << " " << shown;
    }
}

TEST(TextDrawer, CutsAtByteCountsNeverSplitACharacter)
{
    const char* text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5"; // a é € 🎵: 1 + 2 + 3 + 4 bytes
    // Characters end at bytes 1, 3, 6 and 10, and a cut falls back to the nearest end at or below
    // the length: 5 gives 3 and 9 gives 6.
    const struct {
        std::size_t length, expected;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 3}, {6, 6}, {7, 6}, {9, 6}, {10, 10}};
    for (const auto& c : cases)
        EXPECT_EQ(Graphics::TrimToUTF8Boundary(text, c.length), c.expected) << c.length;
    // Continuation bytes without a lead byte leave nothing to keep, so the search stops at 0.
    EXPECT_EQ(Graphics::TrimToUTF8Boundary("\x80\x80", 2), 0u);
}
