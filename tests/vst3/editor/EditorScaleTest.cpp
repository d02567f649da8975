// The host tool's editor snapshot at a content scale factor, as a host on a high-density screen
// asks for it: the default skin drawn on twice the pixels, and factors out of range refused.

#include "platform/processes/Process.h"
#include "support/CommandOutput.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <filesystem>
#include <string>

using CorvelTest::ShellQuoted;

#if defined(CORVEL_BUNDLE_DIR) && defined(CORVEL_VST3HOST_EXE)

namespace EditorScaleTesting {

namespace fs = std::filesystem;

int RunEditor(const std::string& arguments, std::string& output)
{
    return Corvel::Platform::RunShellCommand(
        ("env -u DISPLAY " + ShellQuoted(CORVEL_VST3HOST_EXE) + " editor " + ShellQuoted(CORVEL_BUNDLE_DIR) + " " + arguments + " 2>&1").c_str(),
        &output);
}

TEST(EditorScale, SnapshotAtAScaleDrawsTheSkinOnMorePixels)
{
    const fs::path png = fs::temp_directory_path() / "editor-scale-snapshot.png";
    std::string output;
    ASSERT_EQ(RunEditor("--scale 2 --snapshot " + ShellQuoted(png.string()), output), 0) << output;
    EXPECT_NE(output.find("(840x480)"), std::string::npos) << output;
    cairo_surface_t* picture = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(picture), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(picture), 840);
    EXPECT_EQ(cairo_image_surface_get_height(picture), 480);
    cairo_surface_destroy(picture);
    fs::remove(png);
}

TEST(EditorScale, FactorsOutOfRangeAreRefused)
{
    for (const char* factor : {"0", "-1", "9", "big"}) {
        std::string output;
        EXPECT_EQ(RunEditor(std::string("--scale ") + factor + " --snapshot /dev/null", output), 2) << factor << ": " << output;
        EXPECT_NE(output.find("--scale needs a factor"), std::string::npos) << output;
    }
}

} // namespace EditorScaleTesting

#endif
