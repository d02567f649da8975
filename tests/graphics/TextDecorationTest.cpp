/*
 * Draws a row of stems on a small bitmap with underline and strike-out switched on or off, then
 * looks for the lines in the pixels. DrawStems renders the text and measures which columns its ink
 * spans; the test then searches for a row inked across that whole span, below the baseline for an
 * underline and through the stems for a strike-out. One case sets the font between a save and a
 * restore of the surface state and expects neither line afterwards.
 */
#include "graphics/Bitmap.h"
#include "graphics/Font.h"

#include "graphics/GraphicsTestSupport.h"
#include "support/TestFonts.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Corvel::Graphics;

namespace {

// Registered during static initialisation, so it is in place before the tests run; googletest owns
// the pointer and deletes it.
const auto* const kDecorationPinnedFonts =
    ::testing::AddGlobalTestEnvironment(new CorvelTest::CPinnedFontsEnvironment);

constexpr int kBaseline = 25;

bool Inked(const IBitmap& bitmap, int x, int y)
{
    // Alpha runs to 255, so faint antialiased edges of about a quarter coverage or less do not
    // count as ink.
    return CorvelTest::StoredPixel(bitmap, x, y).alpha > 64;
}

// "IIIIII" has gaps between its stems in every row; only a line drawn along the text fills one.
bool RowFilledAcross(const IBitmap& bitmap, int y, int left, int right)
{
    // An empty span (left > right) counts as filled, so callers must first check that there is
    // ink.
    for (int x = left; x <= right; ++x)
        if (!Inked(bitmap, x, y))
            return false;
    return true;
}

struct CDecoratedText {
    CDIBBitmap bitmap{{120, 40}, 32};
    int left = 0;
    int right = -1;
};

// Stems of "IIIIII" at size 20 from (10, baseline); decorate (save and restore around the font) as asked.
std::unique_ptr<CDecoratedText> DrawStems(bool underline, bool strikeOut, bool fontInsideSavedState = false)
{
    auto text = std::make_unique<CDecoratedText>();
    CFontDescription description;
    description.SetFaceName("DejaVu Sans");
    description.SetSize(20, kFontSizeUnitCharacter);
    description.SetUnderline(underline);
    description.SetStrikeOut(strikeOut);
    CFont font(description);
    std::unique_ptr<IDrawSurface> surface(text->bitmap.CreateDrawSurface());
    if (fontInsideSavedState)
        surface->SaveState();
    surface->GetFont().SetFont(&font);
    if (fontInsideSavedState)
        surface->RestoreState();
    surface->GetSource().SetRGB(0, 0, 0);
    surface->GetPath().MoveTo(10, kBaseline);
    surface->WriteText("IIIIII");
    surface->Flush();
    const auto size = text->bitmap.GetSize();
    text->left = size.width;
    // Only rows above the baseline are scanned, so an underline cannot widen the span it is later
    // tested against.
    for (int y = 0; y < kBaseline; ++y)
        for (int x = 0; x < size.width; ++x)
            if (Inked(text->bitmap, x, y)) {
                text->left = std::min(text->left, x);
                text->right = std::max(text->right, x);
            }
    return text;
}

} // namespace

TEST(TextDecoration, LinesRunUnderAndThroughTheWholeText)
{
    struct CCase {
        bool underline;
        bool strikeOut;
        bool fontInsideSavedState;
        bool expectUnder;
        bool expectThrough;
        const char* snapshot;
    };
    for (const CCase c : {CCase{false, false, false, false, false, "text-plain"},
                          CCase{true, false, false, true, false, "text-underline"},
                          CCase{false, true, false, false, true, "text-strike-out"},
                          CCase{true, true, false, true, true, "text-underline-strike-out"},
                          CCase{true, true, true, false, false, "text-decoration-restored"}}) {
        SCOPED_TRACE(c.snapshot);
        const auto text = DrawStems(c.underline, c.strikeOut, c.fontInsideSavedState);
        CorvelTest::Snapshot(text->bitmap, c.snapshot);
        // Without ink the span stays at left 120 and right -1, a difference of -121, and the case
        // stops here before the row checks could pass on nothing.
        ASSERT_GT(text->right - text->left, 15);

        bool under = false;
        bool anyInkBelow = false;
        for (int y = kBaseline; y < kBaseline + 6; ++y) {
            under = under || RowFilledAcross(text->bitmap, y, text->left, text->right);
            for (int x = 0; x < 120; ++x)
                anyInkBelow = anyInkBelow || Inked(text->bitmap, x, y);
        }
        EXPECT_EQ(under, c.expectUnder);
        // The stems do not descend, so without an underline rows 25 to 30 must hold no ink at all,
        // not even a partial line.
        EXPECT_EQ(anyInkBelow, c.expectUnder);

        // Strike-out crosses the stems between the baseline and the cap height.
        bool through = false;
        // Rows 13 to 22.
        for (int y = kBaseline - 12; y < kBaseline - 2; ++y)
            through = through || RowFilledAcross(text->bitmap, y, text->left, text->right);
        EXPECT_EQ(through, c.expectThrough);
    }
}
