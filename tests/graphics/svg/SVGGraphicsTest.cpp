/*
 * These tests check how an SVG source object writes its document, sizes itself, answers hit tests
 * and draws. Source, scale, margins and size are set first, and the results are then read as text,
 * as hit results or as pixels of a 32-bit bitmap. Expected numbers follow from the scale, which
 * relates the document's units to the object's pixels.
 */
#include "graphics/svg/SVGGraphics.h"

#include "graphics/GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Corvel::Graphics;
using Corvel::Containers::CNamedAttributes;

namespace {

struct CSVGInvalidations {
    int count = 0;
    void Hit(const C2DRectangle&) { ++count; }
};

} // namespace

TEST(SVGDocument, RootElementTextIsExact)
{
    CNamedAttributes attributes;
    attributes.SetAttribute("id", "a");
    const std::string first = " id=\"a\"";
    CSVGSourceGraphics graphics;
    graphics.SetSource("<rect width=\"10\" height=\"5\"/>\n", &attributes);
    graphics.SetSize({100, 50});
    // With true, the size and a viewBox made from it follow the source's own attributes; with
    // false, those attributes stand alone.
    EXPECT_EQ(graphics.GetDocumentText(true), "<svg" + first +
                                                  " width=\"100.000000\" height=\"50.000000\" viewBox=\"0 0 100.000000 50.000000\">\n"
                                                  "<rect width=\"10\" height=\"5\"/>\n</svg>\n");
    EXPECT_EQ(graphics.GetDocumentText(false), "<svg" + first + ">\n<rect width=\"10\" height=\"5\"/>\n</svg>\n");

    CNamedAttributes own;
    own.SetAttribute("viewBox", "0 0 4 2");
    graphics.SetSource("", &own);
    graphics.SetScale(2.0);
    graphics.SetHorizontalMargin(10);
    graphics.SetVerticalMargin(10);
    // Margins come off both sides before the scale divides: (120 - 2 * 10) / 2 = 50 and (80 - 2 *
    // 10) / 2 = 30. The source's own viewBox is kept and no second one is added.
    graphics.SetSize({120, 80});
    EXPECT_EQ(graphics.GetDocumentText(true), "<svg viewBox=\"0 0 4 2\" width=\"50.000000\" height=\"30.000000\">\n</svg>\n");

    CNamedAttributes quoted;
    // The bare ampersand is escaped, while the character reference is kept as it is and not
    // escaped twice.
    quoted.SetAttribute("title", "say \"hi\" & <bye> &#x41;");
    EXPECT_EQ(WriteSVGDocument(quoted, "", false, 0, 0),
              "<svg title=\"say &quot;hi&quot; &amp; &lt;bye&gt; &#x41;\">\n</svg>\n");
}

TEST(SVGDocument, FitsItsContentAndHitsByBrightness)
{
    CSVGSourceGraphics graphics;
    CNamedAttributes none;
    // Two squares one step of brightness apart, on either side of the limit for a hit: 50 misses
    // and 51 hits.
    graphics.SetSource("<rect width=\"20\" height=\"20\" fill=\"rgb(50,50,50)\"/>"
                       "<rect x=\"20\" width=\"20\" height=\"20\" fill=\"rgb(51,51,51)\"/>",
                       &none);
    graphics.SetScale(1.5);
    graphics.FitSizeToContent();
    // The content is 40 x 20 units, which at a scale of 1.5 makes 60 x 30.
    EXPECT_EQ(graphics.GetSize(), C2DSize(60, 30));
    EXPECT_FALSE(graphics.HitTest({10, 10}));
    // x = 50 is 50 / 1.5 = 33.3 in the document, inside the brighter square that starts at 20. The
    // right edge is exclusive, so x = 60 below misses.
    EXPECT_TRUE(graphics.HitTest({50, 10}));
    EXPECT_TRUE(graphics.HitTest({59, 29})) << "the document is stretched over the whole size";
    EXPECT_FALSE(graphics.HitTest({60, 10}));
    EXPECT_FALSE(graphics.IsTransparent());
    EXPECT_FALSE(graphics.SetOpacity(0.5));

    CDIBBitmap target({60, 30}, 32);
    std::unique_ptr<IDrawSurface> surface(target.CreateDrawSurface());
    graphics.Draw(*surface);
    surface->Flush();
    CorvelTest::Snapshot(target, "svg-source-graphics");
    // x = 45 falls on 30 in the document, in the second square. The stored values are alpha, red,
    // green and blue.
    EXPECT_EQ(CorvelTest::StoredPixel(target, 45, 10), (CorvelTest::CStoredPixel{255, 51, 51, 51}));

    CSVGInvalidations invalidations;
    Corvel::Core::TArgCommand<CSVGInvalidations, const C2DRectangle&> listener(&invalidations, &CSVGInvalidations::Hit);
    graphics.GetInvalidateEventProvider().AddListener(listener);
    graphics.SetScale(2.0);
    // Setting the scale it already has notifies nobody, so the count stays at 1.
    graphics.SetScale(2.0);
    EXPECT_EQ(invalidations.count, 1);
    // The listener is declared after graphics and so destroyed before it; it is taken off while
    // both exist.
    graphics.GetInvalidateEventProvider().RemoveListener(&listener);

    // Markup the parser rejects draws nothing and is transparent.
    graphics.SetSource("<rect", &none);
    EXPECT_FALSE(graphics.HitTest({10, 10}));
    EXPECT_TRUE(graphics.IsTransparent());
}

TEST(SVGDocument, DrawsOnlyItsShapesWhateverPathTheSurfaceHolds)
{
    // A widget clips to its area through the path: the picture's circle must not fill that path.
    CSVGSourceGraphics graphics;
    CNamedAttributes none;
    graphics.SetSource("<circle cx=\"10\" cy=\"10\" r=\"5\" fill=\"#0000FF\"/>", &none);
    graphics.SetSize({20, 20});
    CDIBBitmap target({20, 20}, 32);
    std::unique_ptr<IDrawSurface> surface(target.CreateDrawSurface());
    // This path covers the whole bitmap and serves as the clip. Were it filled along with the
    // circle, the corner pixel would turn blue.
    surface->GetPath().Rectangle(0, 0, 20, 20);
    surface->ClipWithPath();
    graphics.Draw(*surface);
    surface->Flush();
    EXPECT_EQ(CorvelTest::StoredPixel(target, 10, 10), (CorvelTest::CStoredPixel{255, 0, 0, 255}));
    // (1, 1) is within the clip but about 12.7 from the circle's centre, well past its radius of
    // 5.
    EXPECT_EQ(CorvelTest::StoredPixel(target, 1, 1), (CorvelTest::CStoredPixel{}));
}
