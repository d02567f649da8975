/*
 * Checks font descriptions, the manager that shares native fonts, single fonts, and text measured
 * or drawn with them. A shared font borrows its native font at the first GetHandle, keeps it while
 * its description is edited, and swaps it at the next GetHandle. The manager counts shares per
 * description and drops an entry with its last share. The drawing tests find text by scanning
 * pixels for ink, and the last test counts heap allocations while a font is created.
 */
#include "graphics/Bitmap.h"
#include "graphics/DrawingUtilities.h"
#include "graphics/Font.h"

#include "graphics/GraphicsTestSupport.h"
#include "support/EventWatch.h"
#include "support/HeapCalls.h"
#include "support/TestFonts.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Corvel::Graphics;
using TestSupport::CWatch;

namespace {

// The initialiser runs before main, so the environment is registered before the tests start.
// GoogleTest takes ownership of it, and the pointer exists only to give the call a place at
// namespace scope.
const auto* const kFontTestPinnedFonts = ::testing::AddGlobalTestEnvironment(new CorvelTest::CPinnedFontsEnvironment);

// Sizes are given in character units. Italic is written on every call, so reusing a description
// without the last argument turns it off; weight, underline and strike-out keep their values.
void DescribeFont(IFontDescription& d, const char* face, int size, bool italic = false)
{
    d.SetFaceName(face);
    d.SetSize(size, kFontSizeUnitCharacter);
    d.SetItalic(italic);
}

// The box of pixels whose alpha passes a threshold; empty (width 0) without any.
Corvel::Core::C2DRectangle InkBox(const IBitmap& bitmap)
{
    const auto size = bitmap.GetSize();
    // The left and top start past the far edges and the right and bottom before the near ones, so
    // the first ink pixel sets all four. A right edge still at -1 means that no pixel passed.
    int left = size.width, top = size.height, right = -1, bottom = -1;
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            if (CorvelTest::StoredPixel(bitmap, x, y).alpha > 64) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0)
        return {};
    // Both edges are inclusive, hence the + 1: ink in columns 3 to 5 is 5 - 3 + 1 = 3 wide.
    return {left, top, right - left + 1, bottom - top + 1};
}

struct CTextCanvas {
    CTextCanvas(int width, int height) : bitmap({width, height}, 32), surface(bitmap.CreateDrawSurface()) {}
    CDIBBitmap bitmap;
    std::unique_ptr<IDrawSurface> surface;
};

} // namespace

TEST(FontDescription, SettersNotifyOnlyOnChange)
{
    struct CCase {
        const char* name;
        std::function<void(IFontDescription&)> edit;
        int notifications;
    };
    // The cases that expect no notification rely on the defaults of a fresh description, such as
    // size 0 in character units and weight 400. Setting one value twice counts once, while three
    // different flags count three times.
    const CCase cases[] = {
        {"same size and unit", [](IFontDescription& d) { d.SetSize(0, kFontSizeUnitCharacter); }, 0},
        {"size alone", [](IFontDescription& d) { d.SetSize(12, kFontSizeUnitCharacter); }, 1},
        {"unit alone", [](IFontDescription& d) { d.SetSize(0, kFontSizeUnitCell); }, 1},
        {"same face", [](IFontDescription& d) { d.SetFaceName(""); }, 0},
        {"face", [](IFontDescription& d) { d.SetFaceName("DejaVu Sans"); }, 1},
        {"same weight", [](IFontDescription& d) { d.SetWeight(400); }, 0},
        {"bold", [](IFontDescription& d) { d.SetWeight(700); }, 1},
        {"antialias twice", [](IFontDescription& d) { d.SetAntialiasMode(3); d.SetAntialiasMode(3); }, 1},
        {"italic, underline, strike-out", [](IFontDescription& d) { d.SetItalic(true); d.SetUnderline(true); d.SetStrikeOut(true); }, 3},
    };
    for (const auto& c : cases) {
        CFontDescription description;
        // Declared after the description, so it is destroyed before the event source it watches.
        CWatch watch(description.GetChangedEventProvider());
        c.edit(description);
        EXPECT_EQ(watch.Count(), c.notifications) << c.name;
    }
}

TEST(FontDescription, AssignNotifiesOnceWhenDifferent)
{
    CFontDescription a;
    const CFontDescription fresh;
    EXPECT_TRUE(AreFontDescriptionsEqual(a, fresh));
    CWatch watch(a.GetChangedEventProvider());
    a.Assign(fresh);
    EXPECT_EQ(watch.Count(), 0);
    CFontDescription other;
    DescribeFont(other, "DejaVu Serif", 14, true);
    other.SetStrikeOut(true);
    // Face, size, italic and strike-out all differ, yet the watcher hears of one change, unlike
    // the separate setters.
    a.Assign(other);
    EXPECT_EQ(watch.Count(), 1);
    EXPECT_TRUE(AreFontDescriptionsEqual(a, other));
    EXPECT_STREQ(a.GetFaceName(), "DejaVu Serif");
}

TEST(FontManager, EqualDescriptionsShareOneNativeFont)
{
    CFontManager manager;
    CFontDescription description;
    DescribeFont(description, "DejaVu Sans", 12);
    NativeFont shared = nullptr;
    {
        // Held by pointer so that it can be destroyed while the second font still uses the native
        // font.
        auto first = std::make_unique<CSharedFont>(manager, description);
        CSharedFont second(manager, description);
        EXPECT_EQ(manager.GetEntryCount(), 0) << "nothing is borrowed before GetHandle";
        shared = first->GetHandle();
        ASSERT_NE(shared, nullptr);
        EXPECT_EQ(second.GetHandle(), shared);
        EXPECT_EQ(manager.GetShareCount(description), 2);
        first.reset();
        EXPECT_EQ(manager.GetShareCount(description), 1);
        // Giving back one of two shares must not delete the native font.
        EXPECT_NE(Corvel::Platform::GetNativeFontFace(second.GetHandle()), nullptr);
    }
    EXPECT_EQ(manager.GetEntryCount(), 0);

    // Face names differ by case: two keys, two native fonts.
    CFontDescription upper;
    DescribeFont(upper, "DEJAVU SANS", 12);
    CSharedFont lowerFont(manager, description);
    CSharedFont upperFont(manager, upper);
    EXPECT_NE(lowerFont.GetHandle(), upperFont.GetHandle());
    EXPECT_EQ(manager.GetEntryCount(), 2);
}

TEST(FontManager, ChangedFontGivesBackUnderTheDescriptionItAcquiredWith)
{
    CFontManager manager;
    CFontDescription description;
    DescribeFont(description, "DejaVu Sans", 12);
    // Holds a share of the upright font throughout, so that its entry survives when the other font
    // moves to italic.
    CSharedFont keeper(manager, description);
    keeper.GetHandle();
    {
        CSharedFont font(manager, description);
        NativeFont before = font.GetHandle();
        EXPECT_EQ(manager.GetShareCount(description), 2);
        font.GetDescription().SetItalic(true);
        EXPECT_EQ(manager.GetShareCount(description), 2) << "the old font stays until the next GetHandle";
        EXPECT_NE(font.GetHandle(), before);
        // GetHandle gave back the old share, taking the count from 2 to 1, and took a new one
        // under the italic description.
        EXPECT_EQ(manager.GetShareCount(description), 1);
        EXPECT_EQ(manager.GetShareCount(font.GetDescription()), 1);
        // Changed again and destroyed without a GetHandle: the share goes back to the italic entry.
        font.GetDescription().SetWeight(700);
    }
    // The font was destroyed while its description said bold italic, a key it never acquired.
    // Giving it back under that key would have left the italic entry behind, and there would be 2
    // entries here.
    EXPECT_EQ(manager.GetEntryCount(), 1);
    EXPECT_EQ(manager.GetShareCount(description), 1);
}

TEST(Font, DetachLeavesItCleanAndEmpty)
{
    CFontDescription description;
    DescribeFont(description, "DejaVu Sans", 12);
    CFont font(description);
    // Detach hands the native font to the caller, who has to delete it, as the end of this test
    // does.
    NativeFont native = font.Detach();
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(font.GetHandle(), nullptr);
    // An emptied font stays empty until its description changes; going from 12 to 13 makes the
    // next GetHandle build a new one.
    font.GetDescription().SetSize(13, kFontSizeUnitCharacter);
    NativeFont remade = font.GetHandle();
    EXPECT_NE(remade, nullptr);
    EXPECT_NE(remade, native);
    // Deleted only after the comparison: had it been freed earlier, the new font could have
    // received the same address.
    Corvel::Platform::DeleteNativeFont(native);
}

TEST(Font, PixelSizesFollowTheUnit)
{
    CFontDescription description;
    DescribeFont(description, "DejaVu Sans", 12);
    CFont character(description);
    EXPECT_EQ(character.GetPixelSize(nullptr), 12.0);
    // A cell of 16 pixels holds a smaller character: DejaVu's ascent and descent exceed its em.
    description.SetSize(16, kFontSizeUnitCell);
    CFont cell(description);
    const double size = cell.GetPixelSize(nullptr);
    EXPECT_GE(size, 12.0);
    EXPECT_LT(size, 16.0);
    // The character size is a whole number of pixels. DejaVu Sans needs about 1.16 times its em
    // for ascent and descent, so 16 / 1.16 is about 13.8, between the bounds above.
    EXPECT_EQ(size, static_cast<int>(size));
    EXPECT_EQ(CFont().GetPixelSize(nullptr), 0.0) << "size 0 is the face's own default";
    // A hostile size is bounded, never an overflow.
    description.SetSize(-2147483647 - 1, kFontSizeUnitCharacter);
    // The size set above is the smallest int, whose positive counterpart does not fit an int. The
    // result ends at the cap of 4096 pixels.
    EXPECT_EQ(CFont(description).GetPixelSize(nullptr), 4096.0);
}

TEST(Font, DefaultFontIsTheSystemGuiFont)
{
    // A font made from an existing native font reads its description from it and goes on returning
    // that same handle.
    CFont stock(Corvel::Platform::GetDefaultGuiFont());
    EXPECT_STREQ(stock.GetDescription().GetFaceName(), "sans-serif");
    EXPECT_EQ(stock.GetDescription().GetSize(), 13);
    EXPECT_EQ(stock.GetDescription().GetSizeUnit(), kFontSizeUnitCharacter);
    EXPECT_EQ(stock.GetDescription().GetWeight(), 400);
    EXPECT_EQ(stock.GetHandle(), Corvel::Platform::GetDefaultGuiFont()) << "no new native font";
    EXPECT_TRUE(AreFontDescriptionsEqual(GetDefaultFontDescription(), stock.GetDescription()));
    EXPECT_NE(GetDefaultFont().GetHandle(), nullptr);
    std::unique_ptr<IFont> clone(GetDefaultFont().Clone());
    // The clone uses the original's native font instead of making its own.
    EXPECT_EQ(clone->GetHandle(), GetDefaultFont().GetHandle());
}

TEST(Font, ApplicationFontFileMustExist)
{
    EXPECT_FALSE(Corvel::Platform::AddApplicationFont("/nonexistent/font.ttf"));
    // Needs the DejaVu fonts installed at this path on the machine that runs the tests.
    EXPECT_TRUE(Corvel::Platform::AddApplicationFont("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"));
}

TEST(TextDrawing, WidthScalesWithTheFontSize)
{
    CFontDescription description;
    DescribeFont(description, "DejaVu Sans", 10);
    CFont small(description);
    // The small font keeps its own copy of the description: if it followed this change, both texts
    // would be equally wide and the ratio 1.
    description.SetSize(20, kFontSizeUnitCharacter);
    CFont large(description);
    const double narrow = MeasureText("MMMM", &small, nullptr).width;
    const double wide = MeasureText("MMMM", &large, nullptr).width;
    // Stops here if the text has no real width, before it is used as a divisor.
    ASSERT_GT(narrow, 20.0);
    EXPECT_NEAR(wide / narrow, 2.0, 0.05);
    // The typographic line: minus the ascent down over ascent plus descent.
    const C2DDoubleRectangle box = MeasureText("MMMM", &large, nullptr);
    // At 20 pixels, DejaVu Sans has an ascent of about 18.6 and a full line of about 23.3.
    EXPECT_LT(box.y, -14.0);
    EXPECT_GT(box.height, 20.0);
    EXPECT_LT(box.height, 26.0);
}

TEST(TextDrawing, AlignedTextLandsInItsCorner)
{
    CFontDescription description;
    DescribeFont(description, "DejaVu Sans", 12);
    CFont font(description);
    struct CCase {
        int vertical;
        int horizontal;
    };
    for (const CCase c : {CCase{kTextAlignBottom, kTextAlignRight}, CCase{kTextAlignTop, kTextAlignLeft}}) {
        // Each corner gets a blank canvas, so the ink box holds one text only.
        CTextCanvas canvas(100, 20);
        canvas.surface->GetFont().SetFont(&font);
        canvas.surface->GetSource().SetRGB(0, 0, 0);
        CTextFormat format;
        format.verticalAlignment = c.vertical;
        format.horizontalAlignment = c.horizontal;
        // The A reaches up and the j and g reach below the baseline, so the ink shows nearly the
        // whole height of the line.
        DrawText(*canvas.surface, "Ajg", {0, 0, 100, 20}, format, nullptr);
        canvas.surface->Flush();
        CorvelTest::Snapshot(canvas.bitmap, c.vertical == kTextAlignBottom ? "text-bottom-right" : "text-middle-left");
        const auto ink = InkBox(canvas.bitmap);
        ASSERT_GT(ink.size.width, 10);
        if (c.horizontal == kTextAlignRight) {
            EXPECT_NEAR(ink.GetRight(), 100, 2);
            EXPECT_NEAR(ink.GetBottom(), 20, 2);
        } else {
            EXPECT_LE(ink.origin.x, 2);
            // Top and middle give the same place: the line centred in the box.
            const int middle = (ink.origin.y + ink.GetBottom()) / 2;
            // Half of 20 rows is 10; the tolerance is there because ink is not spread evenly about
            // the middle of a line.
            EXPECT_NEAR(middle, 10, 3);
        }
    }
}

TEST(TextDrawing, SetFontWithoutNativeFontKeepsTheSize)
{
    // Stands for a font that has a description but cannot supply a native font.
    class CNamedOnly : public CFont {
    public:
        using CFont::CFont;
        Corvel::Platform::NativeFont GetHandle() const override { return nullptr; }
    };
    CFontDescription description;
    DescribeFont(description, "DejaVu Serif", 40);
    CNamedOnly font(description);
    CTextCanvas canvas(10, 10);
    canvas.surface->GetFont().SetFontSize(10);
    const double before = canvas.surface->GetFont().GetTextExtents("MMMM", kTextBoundaries).width;
    canvas.surface->GetFont().SetFont(&font);
    const double after = canvas.surface->GetFont().GetTextExtents("MMMM", kTextBoundaries).width;
    // The description asks for 40 while the surface was set to 10. Taking the size from the
    // description would make the ratio about 4; the tolerance only leaves room for a change of
    // face.
    EXPECT_NEAR(after / before, 1.0, 0.25);
    canvas.surface->GetFont().SetFont(nullptr);
}

TEST(TextDrawing, TextBoxSizeHasRoomAndTurns)
{
    CTextFormat format;
    // Each side gains about three pixels and ends on a whole number: 40.2 becomes 43 and 12.7
    // becomes 16. A quarter turn swaps the two results.
    EXPECT_EQ(GetTextBoxSize({40.2, 12.7}, format), Corvel::Core::C2DSize(43, 16));
    format.angle = 90;
    EXPECT_EQ(GetTextBoxSize({40.2, 12.7}, format), Corvel::Core::C2DSize(16, 43));
}

// fontconfig cannot survive an allocation refused while it matches, so a font is matched once and
// kept: asked for again (an editor opened again), or matched ahead as an instance is made, it costs
// fontconfig no allocation at all, only our record of it.
TEST(NativeFonts, AFontMatchedOnceIsKeptAndAskedForAgainWithoutFontconfig)
{
    if (!TestSupport::CanCountMalloc())
        GTEST_SKIP() << "the C library's allocations cannot be counted in this build";
    Corvel::Platform::PrepareNativeFonts();
    struct Case {
        const char* face;
        int weight;
        bool italic;
        bool prepared;
    } cases[] = {{"", 700, false, true}, {"", 400, true, true}, {"DejaVu Serif", 400, false, false}};
    for (const Case& c : cases) {
        Corvel::Platform::CNativeFontRecord record;
        record.faceName = c.face;
        record.weight = c.weight;
        record.italic = c.italic;
        record.height = -12;
        // This font was not matched ahead, so it is created and deleted once first. The match has
        // to outlive that deletion for the count below to stay low.
        if (!c.prepared)
            Corvel::Platform::DeleteNativeFont(Corvel::Platform::CreateNativeFont(record));
        TestSupport::StartCountingHeapCalls(TestSupport::EHeapCallsScope::kThisThread, false, true);
        Corvel::Platform::NativeFont font = Corvel::Platform::CreateNativeFont(record);
        // Counting stops before the checks, whose own allocations would otherwise be included.
        const long allocations = TestSupport::StopCountingHeapCalls();
        EXPECT_NE(font, nullptr) << c.face;
        EXPECT_LE(allocations, 1) << c.face << " " << c.weight;
        Corvel::Platform::DeleteNativeFont(font);
    }
}
