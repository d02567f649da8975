// IMAGE and IMAGE_GROUP_BOX: pictures found beside the skin, sized in skin units and drawn at the
// pixel scale, tiled or stretched, and a frame of nine pictures around nested elements.

#include "appengine/ui/attributes/SkinUIImageSupport.h"
#include "appengine/ui/widget/OffscreenSkinWidget.h"
#include "graphics/DeviceBridge.h"
#include "graphics/DrawingUtilities.h"

#include "SkinTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Named, so that its helpers stay apart from the other files of a batched build.
namespace ImageElementsTest {

using namespace Corvel;
using AppEngine::COffscreenSkinWidget;

struct CBand {
    Core::C2DRectangle area;
    std::uint32_t color; // 0xAARRGGBB
};

// A picture of width x height made of solid rectangles.
void WritePicture(const std::filesystem::path& path, int width, int height, const std::vector<CBand>& bands)
{
    Graphics::CDIBBitmap picture(Core::C2DSize(width, height), 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(picture.CreateDrawSurface());
    for (const CBand& band : bands) {
        const std::uint8_t rgb[3] = {static_cast<std::uint8_t>(band.color >> 16), static_cast<std::uint8_t>(band.color >> 8),
                                     static_cast<std::uint8_t>(band.color)};
        Graphics::SetSourceColor(*surface, rgb, 1.0);
        Graphics::FillRectangle(*surface, band.area);
    }
    surface->Flush();
    ASSERT_TRUE(Graphics::SaveBitmapAsPNG(picture, path.string().c_str()));
}

void WriteSolid(const std::filesystem::path& path, int width, int height, std::uint32_t color)
{
    WritePicture(path, width, height, {{Core::C2DRectangle(0, 0, width, height), color}});
}

constexpr std::uint32_t kBlack = 0xFF000000u, kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;

struct CSkinInFolder {
    // Writes the skin beside the pictures already in folder and loads it.
    CSkinInFolder(const SkinTest::CTempSkinFolder& folder, const std::string& xml, double scale = 1.0)
    {
        widget.SetScale(scale);
        loaded = widget.LoadFile(folder.Write("skin.xml", xml).c_str());
    }
    std::string Log() const { return SkinTest::LogLines(log, true); }

    CoreUtilities::CMemMessageLog log;
    COffscreenSkinWidget widget{log};
    bool loaded = false;
};

std::string BlackSkin(const std::string& content, int width = 400, int height = 300)
{
    return "<SKIN width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) +
           "\" background_color=\"#000000\">" + content + "</SKIN>";
}

TEST(SkinUIImage, APictureKeepsItsFileSizeInUnitsAndFollowsTheScaling)
{
    SkinTest::CTempSkinFolder folder;
    WriteSolid(folder.Path() / "wide.png", 200, 100, kRed);
    const std::string skin = folder.Write("skin.xml", BlackSkin("<COLUMN scaling=\"2\"><IMAGE image=\"wide.png\"/></COLUMN>"));
    // As an author sees it: the picture fills a cell of its own size in units, drawn twice as
    // large in the column scaled by 2.
    const std::string out = (folder.Path() / "out.png").string();
    const SkinTest::CToolRun run = SkinTest::RunProgram({CORVEL_SKINRENDER_EXE, skin, "--dump-tree", "--out", out});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("CBitmapLightWidget at 0,50 size 400x200"), std::string::npos) << run.output;

    struct Case {
        const char* content;
        double scale;
        Core::C2DSize size;
    } cases[] = {
        {"<COLUMN scaling=\"2\"><IMAGE image=\"wide.png\"/></COLUMN>", 1.0, {400, 200}},
        {"<COLUMN><IMAGE image=\"wide.png\" scaling=\"2\"/></COLUMN>", 1.0, {400, 200}},
        {"<COLUMN scaling=\"0.5\"><IMAGE image=\"wide.png\"/></COLUMN>", 1.0, {100, 50}},
        {"<COLUMN><IMAGE image=\"wide.png\"/></COLUMN>", 2.0, {400, 200}},
    };
    for (const Case& c : cases) {
        CSkinInFolder loaded(folder, BlackSkin(c.content), c.scale);
        ASSERT_TRUE(loaded.loaded) << c.content << "\n" << loaded.Log();
        const std::string dump = loaded.widget.DumpTree();
        const std::string size = "size " + std::to_string(c.size.width) + "x" + std::to_string(c.size.height);
        EXPECT_NE(dump.find("CBitmapLightWidget at "), std::string::npos) << dump;
        EXPECT_NE(dump.find(size), std::string::npos) << c.content << " at " << c.scale << "\n" << dump;
        // The whole picture is drawn at that size, centred: red at both of its inner corners, the
        // background above it.
        const Core::C2DSize skinSize = loaded.widget.GetSize();
        const int left = (skinSize.width - c.size.width) / 2, top = (skinSize.height - c.size.height) / 2;
        EXPECT_EQ(loaded.widget.GetPixel(left + 1, top + 1), kRed) << c.content;
        EXPECT_EQ(loaded.widget.GetPixel(left + c.size.width - 2, top + c.size.height - 2), kRed) << c.content;
        EXPECT_EQ(loaded.widget.GetPixel(left + 1, top - 2), kBlack) << c.content;
    }
}

// Above scale 1 a picture drawn at twice the size beside the file is shown instead of the file
// enlarged: here the file is red and its double-size picture green on the left, blue on the right.
TEST(SkinUIImage, ADoubleSizePictureBesideTheFileServesScalesAboveOne)
{
    SkinTest::CTempSkinFolder folder;
    WriteSolid(folder.Path() / "pic.png", 20, 10, kRed);
    WritePicture(folder.Path() / "pic@2x.png", 40, 20,
                 {{Core::C2DRectangle(0, 0, 20, 20), kGreen}, {Core::C2DRectangle(20, 0, 20, 20), kBlue}});
    WriteSolid(folder.Path() / "odd.png", 20, 10, kRed);
    WriteSolid(folder.Path() / "odd@2x.png", 30, 20, kGreen);
    struct Case {
        const char* file;
        double scale;
        std::uint32_t left, right; // colours at a quarter and three quarters of the picture's width
        bool warned;
    } cases[] = {
        {"pic.png", 1.0, kRed, kRed, false},     {"pic.png", 2.0, kGreen, kBlue, false},
        {"pic.png", 3.0, kGreen, kBlue, false},  {"pic.png", 1.5, kGreen, kBlue, false},
        {"odd.png", 2.0, kRed, kRed, true},
    };
    for (const Case& c : cases) {
        const std::string content = std::string(R"(<IMAGE image=")") + c.file + "\"/>";
        CSkinInFolder skin(folder, BlackSkin(content, 100, 50), c.scale);
        ASSERT_TRUE(skin.loaded) << c.file << " at " << c.scale << "\n" << skin.Log();
        // The picture keeps its size in units whichever file it came from.
        const int width = static_cast<int>(20 * c.scale), height = static_cast<int>(10 * c.scale);
        const std::string size = "size " + std::to_string(width) + "x" + std::to_string(height);
        EXPECT_NE(skin.widget.DumpTree().find(size), std::string::npos) << c.file << " at " << c.scale << "\n"
                                                                        << skin.widget.DumpTree();
        // Centred in the skin.
        const Core::C2DSize skinSize = skin.widget.GetSize();
        const int left = (skinSize.width - width) / 2, top = (skinSize.height - height) / 2;
        EXPECT_EQ(skin.widget.GetPixel(left + width / 4, top + height / 2), c.left) << c.file << " at " << c.scale;
        EXPECT_EQ(skin.widget.GetPixel(left + width * 3 / 4, top + height / 2), c.right) << c.file << " at " << c.scale;
        EXPECT_EQ(skin.Log().find("is not twice the size") != std::string::npos, c.warned) << skin.Log();
    }
}

TEST(SkinUIImage, TheDoubleSizeNameGoesBeforeTheFileNamesExtension)
{
    const std::pair<const char*, const char*> cases[] = {
        {"knob.png", "knob@2x.png"},       {"/a/b.c/knob.png", "/a/b.c/knob@2x.png"},
        {"a.tar.png", "a.tar@2x.png"},     {"/a/b.c/knob", ""},
        {"noextension", ""},               {"/a/.hidden", ""},
    };
    for (const auto& [path, doubled] : cases)
        EXPECT_EQ(AppEngine::DoubleSizePicturePath(path), doubled) << path;
}

TEST(SkinUIImage, SizeAttributesRepeatAndStretch)
{
    SkinTest::CTempSkinFolder folder;
    // 20 x 10: red left half, blue right half.
    WritePicture(folder.Path() / "halves.png", 20, 10,
                 {{Core::C2DRectangle(0, 0, 10, 10), kRed}, {Core::C2DRectangle(10, 0, 10, 10), kBlue}});
    struct Case {
        const char* name;
        const char* image; // inside a 100-unit wide, left-aligned column
        Core::C2DSize size;
        std::vector<std::pair<int, std::uint32_t>> row5; // x and colour along y = 5
    } cases[] = {
        {"natural size", R"(<IMAGE image="halves.png"/>)", {20, 10}, {{5, kRed}, {15, kBlue}, {25, kBlack}}},
        {"a given width, natural height, drawn once", R"(<IMAGE image="halves.png" width="60"/>)", {60, 10},
         {{5, kRed}, {15, kBlue}, {25, kBlack}}},
        // A tiled picture follows the layout on the axes it is not given.
        {"tiled over the width the layout gives",
         R"(<ROW width="100"><IMAGE image="halves.png" repeat="true" height="10" flex="1"/></ROW>)", {100, 10},
         {{5, kRed}, {15, kBlue}, {25, kRed}, {95, kBlue}}},
        {"tiled with no room given: nothing shows", R"(<IMAGE image="halves.png" repeat="true" height="10"/>)", {0, 10},
         {{5, kBlack}}},
        {"drawn once over the width the layout gives",
         R"(<ROW width="100"><IMAGE image="halves.png" height="10" width="20" flex="1"/></ROW>)", {100, 10},
         {{5, kRed}, {15, kBlue}, {25, kBlack}}},
        {"tiled over a given width", R"(<IMAGE image="halves.png" repeat="1" width="40" height="10"/>)", {40, 10},
         {{25, kRed}, {35, kBlue}}},
        {"stretched", R"(<IMAGE image="halves.png" stretch="true" width="60"/>)", {60, 10},
         {{25, kRed}, {35, kBlue}, {59, kBlue}}},
        {"stretch wins over repeat", R"(<IMAGE image="halves.png" repeat="true" stretch="true" width="60" height="10"/>)", {60, 10},
         {{25, kRed}, {35, kBlue}}},
        {"stretched keeps its natural width", R"(<IMAGE image="halves.png" stretch="true"/>)", {20, 10},
         {{5, kRed}, {15, kBlue}, {25, kBlack}}},
        {"repeat is off unless true", R"(<IMAGE image="halves.png" repeat="yes" width="40"/>)", {40, 10},
         {{15, kBlue}, {25, kBlack}}},
    };
    for (const Case& c : cases) {
        // Each picture is placed at the column's left edge.
        std::string image = c.image;
        image.insert(image.find(' '), " h_align=\"left\"");
        CSkinInFolder skin(folder, BlackSkin("<COLUMN width=\"100\">" + image + "</COLUMN>", 100, 10));
        ASSERT_TRUE(skin.loaded) << c.name << "\n" << skin.Log();
        const std::string size = "CBitmapLightWidget at 0,0 size " + std::to_string(c.size.width) + "x" +
                                 std::to_string(c.size.height);
        EXPECT_NE(skin.widget.DumpTree().find(size), std::string::npos) << c.name << "\n" << skin.widget.DumpTree();
        for (const auto& [x, color] : c.row5)
            EXPECT_EQ(skin.widget.GetPixel(x, 5), color) << c.name << " at x " << x;
    }
}

TEST(SkinUIImage, AMissingPictureLeavesAnEmptyWidgetAndTheLoadGoesOn)
{
    SkinTest::CTempSkinFolder folder;
    CSkinInFolder skin(folder, BlackSkin(R"(<ROW><IMAGE image="missing.png"/><IMAGE/>
        <WIDGET width="10" height="10" background_color="#00FF00"/></ROW>)", 10, 10));
    EXPECT_TRUE(skin.loaded) << skin.Log();
    const std::string dump = skin.widget.DumpTree();
    EXPECT_NE(dump.find("CBitmapLightWidget at 0,5 size 0x0"), std::string::npos) << dump;
    EXPECT_EQ(skin.widget.GetPixel(5, 5), kGreen);
    // One message, at the element, with the file it looked for and why it is not there.
    EXPECT_EQ(SkinTest::LogLines(skin.log, false), "warning: skin.xml:1: IMAGE: cannot load the image '" +
                                                       (folder.Path() / "missing.png").string() +
                                                       "' of \"image\": the file does not exist.\n");
}

TEST(SkinUIImage, HugeSizesAreBoundedAndCostOnlyWhatShows)
{
    SkinTest::CTempSkinFolder folder;
    WriteSolid(folder.Path() / "dot.png", 1, 1, kRed);
    WriteSolid(folder.Path() / "frame_center.png", 1, 1, kGreen);
    struct Case {
        const char* element;
        std::uint32_t centre;
    } cases[] = {
        // A million by a million tiles of one pixel: only those under the skin are drawn.
        {R"(<IMAGE image="dot.png" repeat="true" width="2000000000" height="2000000000"/>)", kRed},
        {R"(<IMAGE_GROUP_BOX image="frame.png" width="2000000000" height="2000000000"/>)", kGreen},
        // Too large to stretch into a picture: refused by the graphics, nothing drawn.
        {R"(<IMAGE image="dot.png" stretch="true" width="2000000000" height="2000000000"/>)", kBlack},
    };
    for (const Case& c : cases) {
        CSkinInFolder skin(folder, BlackSkin(c.element, 100, 100));
        ASSERT_TRUE(skin.loaded) << c.element << "\n" << skin.Log();
        EXPECT_NE(skin.widget.DumpTree().find(" size 1048576x1048576"), std::string::npos) << skin.widget.DumpTree();
        EXPECT_EQ(skin.widget.GetPixel(50, 50), c.centre) << c.element;
    }
}

// An SVG picture that would keep librsvg busy for long, whatever reaches its costly parts (here a
// style sheet gives 30 rectangles a turbulence over 2000 x 2000 pixels, half a minute of work), is
// refused before it renders: the skin loads without it, and an ordinary SVG beside it is drawn.
TEST(SkinUIImage, AnSVGPictureTooCostlyToRenderIsLeftOut)
{
    SkinTest::CTempSkinFolder folder;
    std::string rectangles;
    for (int i = 0; i < 30; ++i)
        rectangles += "<rect width=\"2000\" height=\"2000\"/>";
    folder.Write("costly.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2000\" height=\"2000\"><style>rect { "
                               "filter: url(#f) }</style><filter id=\"f\"><feTurbulence baseFrequency=\"0.01\" "
                               "numOctaves=\"2\"/></filter>" + rectangles + "</svg>");
    folder.Write("plain.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><style>rect { fill: "
                              "#00ff00 }</style><rect width=\"10\" height=\"10\"/></svg>");
    CSkinInFolder skin(folder, BlackSkin(R"(<ROW><IMAGE image="costly.svg"/><IMAGE image="plain.svg"/></ROW>)", 10, 10));
    ASSERT_TRUE(skin.loaded) << skin.Log();
    EXPECT_NE(skin.widget.DumpTree().find("CBitmapLightWidget at 0,5 size 0x0"), std::string::npos) << skin.widget.DumpTree();
    // The author reads why, not that the file is no picture.
    EXPECT_NE(SkinTest::LogLines(skin.log, false).find("cannot load the image '" + (folder.Path() / "costly.svg").string() +
                                                       "' of \"image\": it is not drawn: the SVG image"),
              std::string::npos)
        << skin.Log();
    EXPECT_EQ(skin.Log().find("no picture this build reads"), std::string::npos) << skin.Log();
    EXPECT_EQ(skin.widget.GetPixel(5, 5), kGreen);
}

// The nine pictures of a frame, in the order top left, top, top right, left, centre, right, bottom
// left, bottom, bottom right; each a solid colour.
const std::array<const char*, 9> kFrameParts = {"_top_left", "_top",         "_top_right", "_left",        "_center",
                                                "_right",    "_bottom_left", "_bottom",    "_bottom_right"};
const std::array<std::uint32_t, 9> kFrameColors = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu,
                                                   0xFFFF00FFu, 0xFF800000u, 0xFF008000u, 0xFF000080u};

TEST(SkinUIImageGroupBox, NinePicturesFoundBesideTheBaseNameFrameTheBox)
{
    SkinTest::CTempSkinFolder folder;
    for (std::size_t i = 0; i < kFrameParts.size(); ++i)
        WriteSolid(folder.Path() / (std::string("frame") + kFrameParts[i] + ".png"), 10, 10, kFrameColors[i]);
    // Only "image" is given; frame.png itself does not exist.
    CSkinInFolder skin(folder, BlackSkin(R"(<ROW><IMAGE_GROUP_BOX image="frame.png" width="100" height="50"/></ROW>)",
                                         100, 50));
    ASSERT_TRUE(skin.loaded) << skin.Log();
    const struct {
        int x, y;
        std::size_t part;
    } places[] = {{0, 0, 0},  {50, 0, 1},  {99, 0, 2},  {0, 25, 3},  {50, 25, 4},
                  {99, 25, 5}, {0, 49, 6}, {50, 49, 7}, {99, 49, 8}};
    for (const auto& p : places)
        EXPECT_EQ(skin.widget.GetPixel(p.x, p.y), kFrameColors[p.part]) << kFrameParts[p.part];
    EXPECT_NE(skin.widget.DumpTree().find("CGUIImageGroupBox at 0,0 size 100x50"), std::string::npos)
        << skin.widget.DumpTree();
    EXPECT_EQ(SkinTest::LogLines(skin.log, false), "");
}

TEST(SkinUIImageGroupBox, NamedPicturesStretchScaleAndNestedElements)
{
    SkinTest::CTempSkinFolder folder;
    for (std::size_t i = 0; i < kFrameParts.size(); ++i)
        WriteSolid(folder.Path() / (std::string("frame") + kFrameParts[i] + ".png"), 10, 10, kFrameColors[i]);
    // A top edge of two halves shows whether it is tiled or stretched across 80 pixels.
    WritePicture(folder.Path() / "top.png", 10, 10,
                 {{Core::C2DRectangle(0, 0, 5, 10), kRed}, {Core::C2DRectangle(5, 0, 5, 10), kBlue}});
    const std::string box = R"(<IMAGE_GROUP_BOX image="frame.png" image_top="top.png" width="100" height="50" %s>
        <WIDGET width="20" height="20" background_color="#FFFFFF"/></IMAGE_GROUP_BOX>)";
    const auto skinWith = [&](const char* extra) {
        char text[512];
        std::snprintf(text, sizeof text, box.c_str(), extra);
        return BlackSkin(std::string("<ROW>") + text + "</ROW>", 100, 50);
    };

    CSkinInFolder tiled(folder, skinWith(""));
    ASSERT_TRUE(tiled.loaded) << tiled.Log();
    EXPECT_EQ(tiled.widget.GetPixel(12, 5), kRed); // the named top picture, repeated every 10 px
    EXPECT_EQ(tiled.widget.GetPixel(17, 5), kBlue);
    EXPECT_EQ(tiled.widget.GetPixel(22, 5), kRed);
    // The nested widget is a child of the box, centred in it.
    const std::string dump = tiled.widget.DumpTree();
    EXPECT_NE(dump.find("CGUIImageGroupBox at 0,0 size 100x50\n    CGraphicsLightWidget at 40,15 size 20x20"),
              std::string::npos)
        << dump;
    EXPECT_EQ(tiled.widget.GetPixel(50, 25), 0xFFFFFFFFu);

    CSkinInFolder stretched(folder, skinWith("stretch=\"true\""));
    ASSERT_TRUE(stretched.loaded) << stretched.Log();
    EXPECT_EQ(stretched.widget.GetPixel(22, 5), kRed); // red over the left half of 10..89
    EXPECT_EQ(stretched.widget.GetPixel(45, 5), kRed);
    EXPECT_EQ(stretched.widget.GetPixel(55, 5), kBlue);
    EXPECT_EQ(stretched.widget.GetPixel(0, 0), kFrameColors[0]); // corners keep their size
    EXPECT_EQ(stretched.widget.GetPixel(10, 25), kFrameColors[4]);

    // At scale 2 the pictures are drawn at 20 x 20 pixels in a box of 200 x 100.
    CSkinInFolder scaled(folder, skinWith(""), 2.0);
    ASSERT_TRUE(scaled.loaded) << scaled.Log();
    EXPECT_EQ(scaled.widget.GetSize(), Core::C2DSize(200, 100));
    EXPECT_EQ(scaled.widget.GetPixel(19, 19), kFrameColors[0]);
    EXPECT_EQ(scaled.widget.GetPixel(19, 20), kFrameColors[3]);
    EXPECT_EQ(scaled.widget.GetPixel(199, 99), kFrameColors[8]);
}

} // namespace ImageElementsTest
