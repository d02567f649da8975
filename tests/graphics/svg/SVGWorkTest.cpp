// SVG pictures librsvg cannot survive, or would take seconds over, are refused before it draws
// them, on each path a skin or a canvas script loads a picture by: a skin's IMAGE (the resources
// manager, at the skin's scale), a canvas script's LoadImageFile, a skin's inline svg element.
// Ordinary pictures with a few filtered elements load, their filters counted over their regions.
#include "graphics/Bitmap.h"
#include "graphics/GraphicResources.h"
#include "graphics/ImageLoading.h"
#include "graphics/svg/SVGGeometry.h"
#include "graphics/svg/SVGWorkCost.h"

#include "graphics/GraphicsTestSupport.h"
#include "graphics/svg/SVGTestDocuments.h"

#include <gtest/gtest.h>

#include <librsvg/rsvg.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace Corvel::Graphics;

// Named rather than anonymous: the tests are compiled in unity batches with their neighbours.
namespace SVGWorkTest {

std::string Repeat(const std::string& text, int count)
{
    std::string repeated;
    for (int i = 0; i < count; ++i)
        repeated += text;
    return repeated;
}

std::string Svg(int width, int height, const std::string& body, const std::string& prologue = "")
{
    return prologue + "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
           std::to_string(width) + "\" height=\"" + std::to_string(height) + "\">" + body + "</svg>";
}

std::string TempPath(const char* name)
{
    return std::string(std::getenv("TMPDIR")) + "/" + name;
}

int PaintedPixels(const IBitmap& bitmap)
{
    int painted = 0;
    const Corvel::Core::C2DSize size = bitmap.GetSize();
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            painted += CorvelTest::StoredPixel(bitmap, x, y).alpha != 0 ? 1 : 0;
    return painted;
}

// How a document fared on each path a skin or a canvas loads pictures by.
struct CLoadings {
    bool image = false;       // a skin's IMAGE at scale 1
    bool scaledImage = false; // the same at scale 2
    bool canvas = false;      // a canvas script's LoadImageFile
    bool inlineDrawn = false; // an inline svg element
    std::string refusal;      // the canvas's reason
};

// A document is loaded each way, an inline one drawn at a tenth of its size; canvasOnly, it is
// loaded at its own size by a canvas only (a skin's IMAGE at scale 1 shares the path), as for a
// document counted by its size or one that takes a while to draw.
CLoadings LoadEachWay(const std::string& text, bool canvasOnly)
{
    const std::string path = TempPath("picture.svg");
    std::ofstream(path, std::ios::trunc) << text;
    CLoadings loadings;
    if (!canvasOnly) {
        CGraphicResourcesManager manager;
        loadings.image = std::unique_ptr<ISharedBitmap>(manager.GetImage(path.c_str(), 1.0, nullptr)) != nullptr;
        loadings.scaledImage = std::unique_ptr<ISharedBitmap>(manager.GetImage(path.c_str(), 2.0, nullptr)) != nullptr;
    }
    bool hasAlpha = false;
    NativeBitmap canvas = LoadImageFile(path.c_str(), &hasAlpha, &loadings.refusal);
    loadings.canvas = canvas != nullptr;
    Corvel::Platform::ReleaseNativeBitmap(canvas);
    std::unique_ptr<IConstSVGImage> inline_(canvasOnly ? nullptr : CreateSVGImage(text.c_str()));
    if (inline_) {
        CDIBBitmap target({64, 64}, 32);
        std::unique_ptr<IDrawSurface> surface(target.CreateDrawSurface());
        surface->GetTransform().Scale(0.1, 0.1);
        inline_->Draw(*surface);
        surface->Flush();
        loadings.inlineDrawn = PaintedPixels(target) > 0;
    }
    return loadings;
}

void ExpectLoadedEachWay(const std::string& name, const std::string& text, bool loaded, const std::string& refusal,
                         bool canvasOnly = false)
{
    const CLoadings loadings = LoadEachWay(text, canvasOnly);
    if (!canvasOnly) {
        EXPECT_EQ(loadings.image, loaded) << name << ": " << loadings.refusal;
        EXPECT_EQ(loadings.scaledImage, loaded) << name;
    }
    EXPECT_EQ(loadings.canvas, loaded) << name << ": " << loadings.refusal;
    if (!canvasOnly) {
        EXPECT_EQ(loadings.inlineDrawn, loaded) << name << " inline";
    }
    if (!loaded)
        EXPECT_NE(loadings.refusal.find(refusal), std::string::npos) << name << ": " << loadings.refusal;
    else
        EXPECT_EQ(loadings.refusal, "") << name;
}

std::string Convolution(const std::string& order, int numbers)
{
    std::string kernel;
    for (int i = 0; i < numbers; ++i)
        kernel += i == 0 ? "1" : " 1";
    const std::string orderAttribute = order.empty() ? "" : " order=\"" + order + "\"";
    return Svg(40, 40, "<filter id=\"k\"><feConvolveMatrix" + orderAttribute + " kernelMatrix=\"" + kernel +
                           "\"/></filter><rect width=\"40\" height=\"40\" fill=\"red\" filter=\"url(#k)\"/>");
}

} // namespace SVGWorkTest

using namespace SVGWorkTest;

// librsvg 2.54 reads at most 400 numbers of a kernelMatrix and builds the matrix of the order from
// them unchecked: 400 numbers or more with an order of any other size abort the process (a panic
// in its matrix library). Each of these would end the test program if it reached librsvg.
TEST(SVGWork, ConvolutionsLibrsvgAbortsOnAreRefusedOnEveryPath)
{
    const std::string aborts = "librsvg aborts the process on";
    const struct {
        const char* order;
        int numbers;
        bool drawn;
    } cases[] = {
        {"20", 400, true},   {"20 20", 400, true},  {"10,40", 400, true},  {"400 1", 400, true},
        {"20", 401, true},   {"3", 9, true},        {"21", 441, false},    {"24", 576, false},
        {"25", 625, false},  {"26", 676, false},    {"27", 729, false},    {"30", 900, false},
        {"40", 1600, false}, {"21", 400, false},    {"3", 400, false},     {"", 400, false},
        {"0", 400, false},   {"20.0", 400, false},  {" 20 ", 400, true},
    };
    for (const auto& c : cases)
        ExpectLoadedEachWay(std::string("order \"") + c.order + "\" with " + std::to_string(c.numbers) + " numbers",
                            Convolution(c.order, c.numbers), c.drawn, aborts);
    // The reason says what librsvg cannot do: a kernel that fits its order is longer than it reads.
    const CLoadings fitting = LoadEachWay(Convolution("21", 441), true);
    EXPECT_NE(fitting.refusal.find("an order of 21 x 21 and the 441 numbers in its kernelMatrix that it takes, more "
                                   "than the 400 librsvg reads"),
              std::string::npos)
        << fitting.refusal;
    const CLoadings other = LoadEachWay(Convolution("3", 400), true);
    EXPECT_NE(other.refusal.find("an order of 3 x 3, which takes 9 numbers, and 400 numbers in its kernelMatrix"),
              std::string::npos)
        << other.refusal;
}

// A background with a few shadowed cards, one of ten small filtered layers, one of ten layers of
// its size with gradients, shadows and a glow: each filter is counted over its region around its
// element, with passes over the whole image for its pictures. The same filters over the whole
// image, or where their region cannot be read (geometry set by a style sheet, drawn through a
// use), are refused.
TEST(SVGWork, FiltersCountOverTheirRegions)
{
    const std::string shadow = "<filter id=\"s\"><feGaussianBlur in=\"SourceAlpha\" stdDeviation=\"4\"/><feOffset dx=\"2\" "
                               "dy=\"3\"/><feMerge><feMergeNode/><feMergeNode in=\"SourceGraphic\"/></feMerge></filter>";
    const std::string card = "<rect x=\"X\" y=\"40\" width=\"140\" height=\"220\" rx=\"8\" fill=\"#eee\" filter=\"url(#s)\"/>";
    const auto cardAt = [&](int x) { return std::string(card).replace(card.find('X'), 1, std::to_string(x)); };
    const std::string cards = Svg(1600, 1000, shadow + "<rect width=\"1600\" height=\"1000\" fill=\"#345\"/>" + cardAt(40) + cardAt(240));

    std::string layers = "<filter id=\"g\" x=\"-50%\" y=\"-50%\" width=\"200%\" height=\"200%\"><feGaussianBlur stdDeviation=\"6\"/>"
                         "<feColorMatrix type=\"saturate\" values=\"0.5\"/></filter><rect width=\"1600\" height=\"1000\" fill=\"#123\"/>";
    for (int i = 0; i < 10; ++i)
        layers += "<g opacity=\"0.8\" filter=\"url(#g)\" transform=\"translate(" + std::to_string(i * 150) +
                  " 100)\"><circle cx=\"60\" cy=\"60\" r=\"40\" fill=\"#4af\"/><path d=\"M20 130h80v20h-80z\"/></g>";
    // 20 octaves over 1400 x 1400 would take librsvg seconds; over 200 x 200 of it, a fraction.
    const std::string turbulence = "<filter id=\"t\"><feTurbulence baseFrequency=\"0.05\" numOctaves=\"20\"/></filter>";
    const std::string small = "<rect width=\"200\" height=\"200\" filter=\"url(#t)\"/>";
    const std::string filters = "the SVG image's filters would take too long";
    const struct {
        const char* name;
        std::string text;
        bool drawn;
    } cases[] = {
        {"a background with two shadowed cards", cards, true},
        {"a background of ten filtered layers", Svg(1600, 1000, layers), true},
        {"a background of ten full-size layers with gradients, shadows and a glow", CorvelTest::SVGLayeredBackground(), true},
        {"ten labelled cards, blurred or shadowed over their groups' boxes", CorvelTest::SVGLabelledCards(), true},
        {"a turbulence over 200 x 200 of 1400 x 1400", Svg(1400, 1400, turbulence + small), true},
        {"the same over the whole image",
         Svg(1400, 1400, turbulence + "<rect width=\"1400\" height=\"1400\" filter=\"url(#t)\"/>"), false},
        {"the same in the user space of the whole image",
         Svg(1400, 1400, "<filter id=\"t\" filterUnits=\"userSpaceOnUse\"><feTurbulence numOctaves=\"20\"/></filter>" + small),
         false},
        {"the same scaled ten times", Svg(1400, 1400, turbulence + "<g transform=\"scale(10)\">" + small + "</g>"), false},
        {"the same sized by a style sheet",
         Svg(1400, 1400, "<style>rect { width: 1400px; height: 1400px }</style>" + turbulence + small), false},
        {"the same through a use",
         Svg(1400, 1400, turbulence + "<defs>" + std::string(small).insert(5, " id=\"r\"") + "</defs><use href=\"#r\"/>"), false},
        {"the same through a use with the filter on it",
         Svg(1400, 1400, turbulence + "<defs><rect id=\"r\" width=\"200\" height=\"200\"/></defs><use href=\"#r\" filter=\"url(#t)\"/>"),
         true},
        {"the same under a viewBox that enlarges it seven times",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1400\" height=\"1400\" viewBox=\"0 0 200 200\">" + turbulence + small +
             "</svg>",
         false},
        {"the same narrowed by its primitive to 20 x 20 of the whole image",
         Svg(1400, 1400, "<filter id=\"t\" filterUnits=\"userSpaceOnUse\"><feTurbulence baseFrequency=\"0.05\" numOctaves=\"20\" "
                         "x=\"0\" y=\"0\" width=\"20\" height=\"20\"/></filter>" + small),
         true},
    };
    for (const auto& c : cases)
        ExpectLoadedEachWay(c.name, c.text, c.drawn, filters, true);

    // Ten blurred layers of the image's size take librsvg about 2 s: admitted, and twenty not (the
    // verdict alone, without the seconds of drawing).
    const auto glowing = [](int count) {
        return Svg(1600, 1000, "<filter id=\"g\" x=\"-50%\" y=\"-50%\" width=\"200%\" height=\"200%\"><feGaussianBlur "
                               "stdDeviation=\"6\"/><feColorMatrix type=\"saturate\" values=\"0.5\"/></filter>" +
                                   Repeat("<g opacity=\"0.8\" filter=\"url(#g)\"><rect width=\"1600\" height=\"1000\" "
                                          "fill=\"#123\"/><circle cx=\"800\" cy=\"500\" r=\"300\" fill=\"#4af\"/></g>",
                                          count));
    };
    const CSVGCanvas canvas{1600.0 * 1000.0, 1600.0 * 1000.0, 1.0};
    EXPECT_EQ(SVGWorkRefusal(EstimateSVGWork(glowing(10)), canvas), "");
    EXPECT_NE(SVGWorkRefusal(EstimateSVGWork(glowing(20)), canvas).find(filters), std::string::npos);
    // Forty small filtered squares: their pictures of 1600 x 1000 are kept for reuse, those of
    // 2000 x 2000, past the 32 MB kept, are mapped afresh each time (13 s).
    const auto squares = [](int side) {
        return Svg(side, side, "<filter id=\"o\"><feOffset dx=\"1\"/></filter>" +
                                   Repeat("<rect width=\"8\" height=\"8\" filter=\"url(#o)\"/>", 40));
    };
    EXPECT_EQ(SVGWorkRefusal(EstimateSVGWork(squares(1000)), CSVGCanvas{1e6, 1e6, 1.0}), "");
    EXPECT_NE(SVGWorkRefusal(EstimateSVGWork(squares(2000)), CSVGCanvas{4e6, 4e6, 1.0}).find(filters), std::string::npos);
}

// A text's box is read from its characters in ASCII at their size from its x and y, wider than
// librsvg's, so that a filter over a labelled group counts over the group's part of the image;
// where its characters may go further (spaced, moved, anchored or placed by lists), the box
// follows or is not known, and the filter counts over the whole image.
TEST(SVGWork, TextBoxesHoldWhereTheirCharactersGo)
{
    // Forty octaves over a region 40 times the group's height: over the image's width, seconds.
    const auto labelled = [](const std::string& text, const std::string& sheet = "") {
        return Svg(1400, 1400, sheet + "<filter id=\"t\" y=\"-20\" height=\"40\"><feTurbulence baseFrequency=\"0.05\" "
                                       "numOctaves=\"40\"/></filter><g filter=\"url(#t)\">" + text + "</g>");
    };
    const std::string label = "<text x=\"100\" y=\"700\" font-size=\"16\">Label</text>";
    const struct {
        const char* name;
        std::string text;
        bool drawn;
    } cases[] = {
        {"a label", labelled(label), true},
        {"a label anchored at its end", labelled("<text x=\"600\" y=\"700\" text-anchor=\"end\">Label</text>"), true},
        {"a label at half the image's width", labelled("<text x=\"50%\" y=\"50%\">Label</text>"), true},
        {"a label spaced by a style sheet", labelled(label, "<style>g text { letter-spacing: 300px }</style>"), false},
        {"a label with a span moved by dx",
         labelled("<text x=\"100\" y=\"700\">Label<tspan dx=\"1200\">s</tspan></text>"), false},
        {"a label placed by a list of x", labelled("<text x=\"100 1300\" y=\"700\">Label</text>"), false},
        {"a label on a path", labelled("<path id=\"p\" d=\"M0 0H1400\"/><text><textPath href=\"#p\">Label</textPath></text>"),
         false},
    };
    const CSVGCanvas canvas{1400.0 * 1400.0, 1400.0 * 1400.0, 1.0};
    for (const auto& c : cases) {
        const std::string refusal = SVGWorkRefusal(EstimateSVGWork(c.text), canvas);
        EXPECT_EQ(refusal.empty(), c.drawn) << c.name << ": " << refusal;
        if (!c.drawn) {
            EXPECT_NE(refusal.find("filters would take too long"), std::string::npos) << c.name << ": " << refusal;
        }
    }
}

// cairo makes a polygon of each dash of a stroke's pattern: a stroke counts the dashes it makes,
// one of each entry that draws along its length (ten a pixel at most, as cairo draws a pattern
// shorter than a tenth of a pixel as one of two entries), wider and capped ones more. Patterns under a pixel over long outlines are
// refused with the dashes counted; ordinary ones, and the same outlines drawn small, are drawn.
TEST(SVGWork, DashPatternsCountTheDashesTheyMake)
{
    const auto lines = [](const std::string& caps) {
        std::string body;
        for (int i = 0; i < 200; ++i)
            body += "<path d=\"M0 " + std::to_string(i * 5) + " l700 707\" stroke=\"#000\" stroke-width=\"4\" "
                    "stroke-dasharray=\"0.5\" stroke-linecap=\"" + caps + "\"/>";
        return Svg(1000, 1000, body);
    };
    // 400 lines (or curves) across 1600 x 1000 in a group whose pattern has 5,001 entries, a and b
    // in turn: a period of 2501 a and 2500 b, twice, with a dash of every entry in turn.
    const auto longPattern = [](bool curves, const char* a, const char* b) {
        std::string pattern;
        for (int i = 0; i < 5001; ++i)
            pattern += std::string(i ? " " : "") + (i % 2 ? b : a);
        std::string body = "<g fill=\"none\" stroke=\"#000\" stroke-dasharray=\"" + pattern + "\">";
        for (int i = 0; i < 400; ++i) {
            const std::string y = std::to_string(i * 2.5);
            body += curves ? "<path d=\"M0 " + y + " C400 " + y + " 1200 " + y + " 1600 " + y + "\"/>"
                           : "<path d=\"M0 " + y + " H1600\"/>";
        }
        return Svg(1600, 1000, body + "</g>");
    };
    std::string circles = CorvelTest::SVGDashedCircles("none");
    const auto circlesWith = [&](const std::string& from, const std::string& to, const std::string& prologue = "") {
        std::string text = circles;
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text.insert(text.find('>') + 1, prologue);
    };
    const std::string dashes = "dashes of its strokes' dash patterns";
    const CSVGCanvas image{1e6, 1e6, 1.0};
    const struct {
        const char* name;
        std::string text;
        CSVGCanvas canvas;
        bool drawn;
    } cases[] = {
        {"80 texts of 150 characters dashed by 0.2", CorvelTest::SVGDashedTexts("0.2"), {1.6e6, 1.6e6, 1.0}, false},
        {"the same without dashes", CorvelTest::SVGDashedTexts("none"), {1.6e6, 1.6e6, 1.0}, true},
        {"40 circles of radius 3000 dashed by 0.05", CorvelTest::SVGDashedCircles("0.05"), image, false},
        {"the same drawn at a tenth of their size", CorvelTest::SVGDashedCircles("0.05"), {1e4, 1e6, 0.1}, true},
        {"the same dashed by 4 4", CorvelTest::SVGDashedCircles("4 4"), image, true},
        {"the same without dashes", circles, image, true},
        {"a pattern of 0.05 on the group around them",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"1000\"><g stroke-dasharray=\"0.05\">" +
             circles.substr(circles.find('>') + 1, circles.rfind('<') - circles.find('>') - 1) + "</g></svg>",
         image, false},
        {"a pattern of 0.05 from a style sheet",
         circlesWith("stroke-dasharray=\"none\"", "class=\"ring\"", "<style>.ring { stroke-dasharray: 0.05 }</style>"), image,
         false},
        {"a pattern in percentages", CorvelTest::SVGDashedCircles("0.001% 0.001%"), image, false},
        {"a pattern of 40 40 along a path length of 1e7",
         circlesWith("stroke-dasharray=\"none\"", "stroke-dasharray=\"40 40\" pathLength=\"1e7\""), image, false},
        {"400 lines of 1600 dashed by 5,001 entries of 0.02 and 0.01", longPattern(false, "0.02", "0.01"), {1.6e6, 1.6e6, 1.0},
         false},
        {"400 curves the same", longPattern(true, "0.02", "0.01"), {1.6e6, 1.6e6, 1.0}, false},
        {"400 lines dashed by 5,001 entries of 2 and 1", longPattern(false, "2", "1"), {1.6e6, 1.6e6, 1.0}, true},
        {"200 diagonal lines of 1000 pixels, 4 wide, dashed by 0.5", lines("butt"), image, true},
        {"the same with round caps", lines("round"), image, false},
    };
    for (const auto& c : cases) {
        const std::string refusal = SVGWorkRefusal(EstimateSVGWork(c.text), c.canvas);
        EXPECT_EQ(refusal.empty(), c.drawn) << c.name << ": " << refusal;
        if (!c.drawn) {
            EXPECT_NE(refusal.find(dashes), std::string::npos) << c.name << ": " << refusal;
        }
    }
    // A refusal is a warning, on every path a picture is loaded by.
    testing::internal::CaptureStderr();
    const CLoadings loadings = LoadEachWay(CorvelTest::SVGDashedCircles("0.05"), false);
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(loadings.image || loadings.scaledImage || loadings.canvas);
    EXPECT_NE(logged.find("Corvel: Warning: SVG image"), std::string::npos) << logged;
    EXPECT_NE(logged.find(dashes), std::string::npos) << logged;
    EXPECT_EQ(logged.find("Error"), std::string::npos) << logged;
}

// librsvg 2.54 aborts the process on a feTile whose input, another primitive's result, covers no
// pixel. A tile of a flood or a picture whose subregion lies in the image draws as a skin's IMAGE or
// a canvas's picture; drawn inline, on a surface it may cover only in part, it is refused, as is
// every tile of a result that may be empty.
TEST(SVGWork, TilesOfResultsDrawOnlyWhereTheResultCoversTheImage)
{
    const auto tiled = [](const std::string& primitives, const std::string& rect) {
        return Svg(100, 100, "<filter id=\"t\">" + primitives + "<feTile/></filter><rect " + rect +
                                 " width=\"60\" height=\"60\" filter=\"url(#t)\"/>");
    };
    const std::string flood = "<feFlood flood-color=\"#0a0\" x=\"10\" y=\"10\" width=\"8\" height=\"8\"/>";
    const struct {
        const char* name;
        std::string text;
        bool drawn; // as an IMAGE and by a canvas
    } cases[] = {
        {"a tile of a flood's square in the image", tiled(flood, "x=\"5\" y=\"5\""), true},
        {"a tile of the source, partly outside the image",
         Svg(100, 100, "<filter id=\"t\"><feTile in=\"SourceGraphic\"/></filter><rect x=\"-30\" width=\"60\" "
                       "height=\"60\" filter=\"url(#t)\"/>"),
         true},
        {"a tile of a flood's square, its element outside the image", tiled(flood, "x=\"-300\""), false},
        {"a tile of a flood of no width", tiled("<feFlood x=\"10\" y=\"10\" width=\"0\" height=\"8\"/>", ""), false},
        {"a tile of an offset", tiled("<feOffset dx=\"2\"/>", ""), false},
        {"a tile of a result named nowhere",
         Svg(100, 100, "<filter id=\"t\"><feFlood/><feTile in=\"other\"/></filter><rect width=\"60\" height=\"60\" "
                       "filter=\"url(#t)\"/>"),
         false},
    };
    for (const auto& c : cases) {
        const CLoadings loadings = LoadEachWay(c.text, false);
        EXPECT_EQ(loadings.image, c.drawn) << c.name << ": " << loadings.refusal;
        EXPECT_EQ(loadings.canvas, c.drawn) << c.name;
        if (!c.drawn) {
            EXPECT_NE(loadings.refusal.find("feTile"), std::string::npos) << c.name << ": " << loadings.refusal;
        }
        const bool source = c.text.find("SourceGraphic") != std::string::npos;
        EXPECT_EQ(loadings.inlineDrawn, source) << c.name << " inline";
    }
}

// librsvg scales the input of a convolution with a kernelUnitLength to one pixel per kernel unit,
// and a morphology's radius spans the pixels its transform gives it: both are counted through the
// element's transform, and refused where that is not read.
TEST(SVGWork, KernelUnitsAndRadiiCountThroughTransforms)
{
    const auto convolution = [](const std::string& unit, const std::string& around) {
        return Svg(200, 200, "<filter id=\"k\" x=\"0\" y=\"0\" width=\"1\" height=\"1\"><feConvolveMatrix kernelMatrix=\"1 1 1 1 1 1 "
                             "1 1 1\" kernelUnitLength=\"" + unit + "\"/></filter><g " + around + "><rect width=\"200\" "
                             "height=\"200\" fill=\"red\" filter=\"url(#k)\"/></g>");
    };
    const auto morphology = [](const std::string& radius, const std::string& around) {
        return Svg(400, 400, "<filter id=\"m\" x=\"0\" y=\"0\" width=\"1\" height=\"1\"><feTurbulence baseFrequency=\"0.05\"/>"
                             "<feMorphology operator=\"dilate\" radius=\"" + radius + "\"/></filter><g " + around + "><rect width=\"400\" "
                             "height=\"400\" filter=\"url(#m)\"/></g>");
    };
    const struct {
        const char* name;
        std::string text;
        const char* refusal; // empty: drawn
    } cases[] = {
        {"a kernel unit of one pixel", convolution("1", ""), ""},
        {"a kernel unit of a fiftieth of a pixel", convolution("0.02", ""), "filters would take too long"},
        {"a kernel unit of a pixel under a scale of a fiftieth", convolution("1", "transform=\"scale(0.02)\""),
         "filters would take too long"},
        {"a kernel unit of a pixel through a use",
         Svg(200, 200, "<filter id=\"k\"><feConvolveMatrix kernelMatrix=\"1 1 1 1 1 1 1 1 1\" kernelUnitLength=\"1\"/></filter>"
                       "<defs><rect id=\"r\" width=\"200\" height=\"200\" filter=\"url(#k)\"/></defs><use href=\"#r\"/>"),
         "transform is not read here"},
        {"a morphology of radius 2", morphology("2", ""), ""},
        {"a morphology of radius 2 under a scale of 40", morphology("2", "transform=\"scale(40)\""), "filters would take too long"},
        {"a morphology of radius 60", morphology("60", ""), "filters would take too long"},
    };
    for (const auto& c : cases)
        ExpectLoadedEachWay(c.name, c.text, *c.refusal == '\0', c.refusal, true);
}

// librsvg draws recursively on the caller's stack: a chain of uses a thousand long overflows a
// thread's 8 MB. The nesting its drawing reaches is bounded; the deepest nesting libxml2 accepts
// loads.
TEST(SVGWork, DrawingNestedBeyondTheStackIsRefused)
{
    const auto chain = [](int length, const std::string& link, const std::string& end) {
        std::string body = "<defs>";
        for (int i = 0; i < length; ++i) {
            std::string step = link;
            for (std::size_t at = step.find('N'); at != std::string::npos; at = step.find('N', at))
                step.replace(at, 1, std::to_string(i));
            for (std::size_t at = step.find('M'); at != std::string::npos; at = step.find('M', at))
                step.replace(at, 1, std::to_string(i + 1));
            body += step;
        }
        return Svg(16, 16, body + std::string(end).replace(end.find('N'), 1, std::to_string(length)) + "</defs>" +
                               "<use href=\"#a0\"/><rect width=\"4\" height=\"4\" fill=\"url(#a0)\"/>");
    };
    const std::string nests = "nests its drawing";
    const struct {
        const char* name;
        std::string text;
        bool drawn;
    } cases[] = {
        {"255 nested groups", Svg(16, 16, Repeat("<g>", 254) + "<rect width=\"8\" height=\"8\"/>" + Repeat("</g>", 254)), true},
        {"a chain of 20 uses", chain(20, "<use id=\"aN\" href=\"#aM\"/>", "<rect id=\"aN\" width=\"8\" height=\"8\"/>"), true},
        {"a chain of 2000 uses", chain(2000, "<use id=\"aN\" href=\"#aM\"/>", "<rect id=\"aN\" width=\"8\" height=\"8\"/>"), false},
        {"a chain of 1000 groups of uses",
         chain(1000, "<g id=\"aN\"><use href=\"#aM\"/></g>", "<rect id=\"aN\" width=\"8\" height=\"8\"/>"), false},
        {"a chain of 200 patterns",
         chain(200, "<pattern id=\"aN\" width=\"8\" height=\"8\" patternUnits=\"userSpaceOnUse\"><rect width=\"8\" height=\"8\" "
                    "fill=\"url(#aM)\"/></pattern>",
               "<pattern id=\"aN\" width=\"8\" height=\"8\" patternUnits=\"userSpaceOnUse\"><rect width=\"8\" height=\"8\"/></pattern>"),
         false},
    };
    for (const auto& c : cases)
        ExpectLoadedEachWay(c.name, c.text, c.drawn, nests);
}

// librsvg lays out a text element in time that grows with the square of its characters, and draws
// its glyphs in time that grows with the root of the size they are drawn at, whatever the image's
// size (7000 characters at 16 pixels take seconds, 2000 at 480); cairo sweeps each pair of a
// shape's edges that cross apart (10000 random lines over 100 x 100 pixels take seconds). Text is
// counted at its size through every transform above it, and a refusal names what it counted.
TEST(SVGWork, TextAndCrossingEdgesAreCountedWhateverTheImagesSize)
{
    const auto text = [](const std::string& characters, int nodes, const std::string& transform = "",
                         const std::string& size = "16") {
        std::string body = "<g transform=\"" + transform + "\">";
        for (int i = 0; i < nodes; ++i)
            body += "<text x=\"0\" y=\"20\" font-size=\"" + size + "\">" + characters + "</text>";
        return Svg(100, 100, body + "</g>");
    };
    const auto letters = [](int count) { return Repeat("abcdefghij", count / 10); };
    const auto path = [](int lines, bool crossing) {
        std::string d = "M0 0";
        std::uint32_t seed = 7;
        for (int i = 0; i < lines; ++i) {
            seed = seed * 1103515245u + 12345u;
            const int x = crossing ? static_cast<int>(seed >> 16) % 100 : i % 100;
            seed = seed * 1103515245u + 12345u;
            const int y = crossing ? static_cast<int>(seed >> 16) % 100 : i / 100;
            d += " L" + std::to_string(x) + " " + std::to_string(y);
        }
        return Svg(100, 100, "<path fill=\"none\" stroke=\"black\" d=\"" + d + "\"/>");
    };
    const std::string enlarged = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"3000\" height=\"3000\" viewBox=\"0 0 100 "
                                 "100\"><text y=\"20\">" + letters(2000) + "</text></svg>";
    const std::string tooLong = "the SVG image would take too long to draw";
    const std::string at480 = "a text of 2000 characters, 0 of them past the Latin letters, drawn at 480 pixels";
    const std::string other = "a text of 2000 characters, 2000 of them past the Latin letters";
    // Refused before librsvg reads them, each way; those drawn take a while, and each way draws
    // them alike: a canvas does.
    const struct {
        const char* name;
        std::string text;
        std::string refusal; // empty: drawn
    } cases[] = {
        {"a text of 1000 characters", text(letters(1000), 1), ""},
        {"a text of 7000 characters", text(letters(7000), 1), tooLong + " (at most 36000000 pixel-units): 7000 characters "
                                                                        "of text (the costliest a text of 7000 characters, 0 "
                                                                        "of them past the Latin letters, drawn at 16 pixels)"},
        {"the same in a CDATA section", text("<![CDATA[" + letters(7000) + "]]>", 1), "a text of 7000 characters"},
        {"10000 characters in 100 texts", text(letters(100), 100), ""},
        {"10000 characters in 100 spans of a text",
         Svg(100, 100, "<text y=\"20\">" + Repeat("<tspan>" + letters(100) + "</tspan>", 100) + "</text>"), ""},
        {"2000 characters", text(letters(2000), 1), ""},
        {"the same under a scale of 30", text(letters(2000), 1, "scale(30)"), at480},
        {"the same under a viewBox that enlarges it 30 times", enlarged, at480},
        {"the same at a font size of 480 pixels", text(letters(2000), 1, "", "480"), at480},
        {"2000 characters outside ASCII", text(Repeat("\xe6\xbc\xa2", 2000), 1), other},
        {"2000 Latin letters with accents", text(Repeat("\xc3\xa9\xc5\x93", 1000), 1), ""},
        {"the same written as references", text(Repeat("&#x6F22;", 2000), 1), other},
        {"a path of 1000 random lines", path(1000, true), ""},
        {"a path of 10000 random lines", path(10000, true), "crossings of its paths' edges"},
        {"a path of 5000 lines that do not cross", path(5000, false), ""},
    };
    for (const auto& c : cases) {
        const bool drawn = c.refusal.empty();
        ExpectLoadedEachWay(c.name, c.text, drawn, c.refusal, drawn);
        if (!drawn) {
            const std::string refusal = LoadEachWay(c.text, true).refusal;
            EXPECT_EQ(refusal.find(" 0 pixels"), std::string::npos) << c.name << ": " << refusal;
            EXPECT_EQ(refusal.find("layers"), std::string::npos) << c.name << ": " << refusal;
        }
    }
}

// librsvg 2.54 hands the font library a text's font size times the square of the scale it is
// drawn at (above 1), which the font library cannot draw from 65536 pixels on: it complains, and
// draws the text amiss. Such text is refused at the scale it is drawn at, as is a negative size
// and text under a transform not read here; text just within the bound is drawn.
TEST(SVGWork, TextTheFontLibraryCannotDrawIsRefused)
{
    const auto text = [](const std::string& size, const std::string& transform, const std::string& around = "") {
        return Svg(100, 100, around + "<g transform=\"" + transform + "\"><text x=\"1\" y=\"1\" font-size=\"" + size +
                                 "\">abc</text></g>");
    };
    const std::string library = "its text would reach the font library at ";
    const std::string unread = "its text may be drawn under a transform not read here";
    const struct {
        const char* name;
        std::string text;
        std::string refusal; // empty: drawn
    } cases[] = {
        {"16 pixels under a scale of 63", text("16", "scale(63)"), ""},
        {"16 pixels under a scale of 64", text("16", "scale(64)"), library + "6.55e+04 pixels"},
        {"16 pixels under a scale of 3000", text("16", "scale(3000)"), library + "1.44e+08 pixels"},
        {"16 pixels under a scale of 64 in one direction", text("16", "scale(1 64)"), library},
        {"a font size of 65535 pixels", text("65535", ""), ""},
        {"a font size of 65536 pixels", text("65536", ""), library + "6.55e+04 pixels"},
        {"a font size of a million pixels", text("1e6", ""), library + "1e+06 pixels"},
        {"3 em of a size of 30000 pixels", text("3em", "", "<style>svg { font-size: 30000px }</style>"), library},
        {"a negative font size", text("-5", ""), "negative font size"},
        {"text through a use of scale(2)",
         Svg(100, 100, "<defs><text id=\"t\" y=\"10\">abc</text></defs><use href=\"#t\" transform=\"scale(2)\"/>"), ""},
        {"text of a pattern",
         Svg(100, 100, "<pattern id=\"p\" width=\"10\" height=\"10\"><text y=\"5\">a</text></pattern><rect width=\"100\" "
                       "height=\"100\" fill=\"url(#p)\"/>"),
         unread},
    };
    // Those at the bound are drawn at the image's own size (a canvas's); the refused ones at none.
    for (const auto& c : cases)
        ExpectLoadedEachWay(c.name, c.text, c.refusal.empty(), c.refusal, c.refusal.empty());

    // At twice its size, the text under a scale of 40 reaches the font library at 16 x 80 x 80.
    const CLoadings scaled = LoadEachWay(text("16", "scale(40)"), false);
    EXPECT_TRUE(scaled.image);
    EXPECT_FALSE(scaled.scaledImage);
}

// Without a base location librsvg loads no file a document names, relative or absolute, by an
// xml-stylesheet instruction or an @import: only data: URLs, which are refused however they are
// spelled.
TEST(SVGWork, StyleSheetsLoadOnlyFromDataURLsWhichAreRefused)
{
    const std::string sheet = TempPath("green.css");
    std::ofstream(sheet, std::ios::trunc) << "rect { fill: #00ff00 }";
    const std::string rect = "<rect width=\"16\" height=\"16\" fill=\"#ff0000\"/>";
    const std::string dataSheet = "data:text/css,rect%7Bfill:%2300ff00%7D";
    const struct {
        const char* name;
        std::string text;
        const char* refusal; // empty: drawn red
    } cases[] = {
        {"an instruction naming a sheet beside the document",
         Svg(16, 16, rect, "<?xml-stylesheet type=\"text/css\" href=\"green.css\"?>"), ""},
        {"an instruction naming the sheet's absolute path",
         Svg(16, 16, rect, "<?xml-stylesheet type=\"text/css\" href=\"file://" + sheet + "\"?>"), ""},
        {"an import of the sheet's absolute path", Svg(16, 16, "<style>@import url(file://" + sheet + ");</style>" + rect), ""},
        {"an instruction loading a data: URL",
         Svg(16, 16, rect, "<?xml-stylesheet type=\"text/css\" href=\"" + dataSheet + "\"?>"), "data: URL"},
        {"the same inside the document type",
         Svg(16, 16, rect, "<!DOCTYPE svg [<?xml-stylesheet type=\"text/css\" href=\"" + dataSheet + "\"?>]>"), "data: URL"},
        {"the same spelled with a character reference",
         Svg(16, 16, rect, "<?xml-stylesheet type=\"text/css\" href=\"&#100;" + dataSheet.substr(1) + "\"?>"), "references"},
        {"an import of a data: URL", Svg(16, 16, "<style>@import url(" + dataSheet + ");</style>" + rect), "data: URL"},
    };
    const std::string path = TempPath("styled.svg");
    for (const auto& c : cases) {
        std::ofstream(path, std::ios::trunc) << c.text;
        std::string refusal;
        bool hasAlpha = false;
        NativeBitmap loaded = LoadImageFile(path.c_str(), &hasAlpha, &refusal);
        EXPECT_EQ(loaded != nullptr, *c.refusal == '\0') << c.name << ": " << refusal;
        EXPECT_NE(refusal.find(c.refusal), std::string::npos) << c.name << ": " << refusal;
        if (loaded != nullptr) {
            CBitmapAdapter bitmap(loaded);
            EXPECT_EQ(CorvelTest::StoredPixel(bitmap, 8, 8), (CorvelTest::CStoredPixel{255, 255, 0, 0}))
                << c.name << ": drawn red, the sheet not applied";
        }
    }
}

// A filter's region around a path is read from the path's box: each point the path reaches,
// its control points and its arcs included, must be inside the box read, or a filter over a
// larger region than counted would be admitted. librsvg's own box of each path is the reference.
TEST(SVGWork, PathBoxesHoldWhatLibrsvgDraws)
{
    const char* paths[] = {
        "M10 10 L90 90",
        "M10 10 h50 v30 H5 V80 z m5 5 l10 0",
        "M0 0 C100 -50 -50 150 80 80 S0 200 40 40",
        "M10 50 Q50 -40 90 50 T150 50 T200 90 t20 -40 t10 80",
        "M50 50 A10 10 0 1 1 60 50",
        "M50 50 A1 1 0 0 0 90 50",
        "M50 50 a1000 1 30 1 0 10 10",
        "M20 20 a 5 8 -45 1 1 30 0 a5,5 0 0,0 -10,30",
        "M1.5.5.5 1e1-2E0 10z",
        "m10 10 c5 5 10 -40 20 0 s5 40 20 0 q10 -30 20 0",
    };
    for (const char* d : paths) {
        const std::string text = Svg(400, 400, std::string("<path id=\"p\" d=\"") + d + "\"/>");
        GError* error = nullptr;
        RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()), text.size(), &error);
        ASSERT_NE(handle, nullptr) << d;
        const RsvgRectangle viewport{0.0, 0.0, 400.0, 400.0};
        RsvgRectangle ink{}, logical{};
        ASSERT_TRUE(rsvg_handle_get_geometry_for_layer(handle, "#p", &viewport, &ink, &logical, &error)) << d;
        g_object_unref(handle);
        CSVGBox box;
        ASSERT_TRUE(ReadSVGPathBox(d, box)) << d;
        constexpr double kSlack = 1e-6;
        EXPECT_LE(box.x0, logical.x + kSlack) << d;
        EXPECT_LE(box.y0, logical.y + kSlack) << d;
        EXPECT_GE(box.x1, logical.x + logical.width - kSlack) << d;
        EXPECT_GE(box.y1, logical.y + logical.height - kSlack) << d;
    }
    CSVGBox box;
    EXPECT_FALSE(ReadSVGPathBox("M10 10 L20", box)) << "a pair cut short";
    EXPECT_FALSE(ReadSVGPathBox("M10 10 X20 20", box)) << "an unknown command";
}
