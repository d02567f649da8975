#pragma once

// Tests of the built bundle: a copy of it that a test may change, and the pictures its editor
// writes.

#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace BundleCopyTesting {

struct SColour {
    int r, g, b;
};

// A PNG's size and pixels.
class CPicture {
public:
    explicit CPicture(const std::string& path) : m_image(cairo_image_surface_create_from_png(path.c_str()))
    {
        cairo_surface_flush(m_image);
    }
    ~CPicture() { cairo_surface_destroy(m_image); }
    CPicture(const CPicture&) = delete;
    CPicture& operator=(const CPicture&) = delete;
    bool IsValid() const { return cairo_surface_status(m_image) == CAIRO_STATUS_SUCCESS; }
    int Width() const { return cairo_image_surface_get_width(m_image); }
    int Height() const { return cairo_image_surface_get_height(m_image); }
    SColour At(int x, int y) const
    {
        const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(m_image) +
                                                                 y * cairo_image_surface_get_stride(m_image));
        const std::uint32_t pixel = row[x];
        return {int(pixel >> 16 & 0xFF), int(pixel >> 8 & 0xFF), int(pixel & 0xFF)};
    }

private:
    cairo_surface_t* m_image;
};

inline ::testing::AssertionResult Near(const SColour& actual, const SColour& expected, int tolerance = 4)
{
    if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
        std::abs(actual.b - expected.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.r << "," << actual.g << "," << actual.b << ") is not ("
                                         << expected.r << "," << expected.g << "," << expected.b << ")";
}

// How many pixels of the PNG at png are near colour: in its middle row (a bar drawn across it) or
// in all of it; -1 without a picture.
enum class EPixelRows { kMiddle, kAll };
inline int PixelsNear(const std::filesystem::path& png, const SColour& colour, EPixelRows rows, int tolerance = 40)
{
    const CPicture picture(png.string());
    if (!picture.IsValid())
        return -1;
    const int first = rows == EPixelRows::kMiddle ? picture.Height() / 2 : 0;
    const int last = rows == EPixelRows::kMiddle ? first : picture.Height() - 1;
    int count = 0;
    for (int y = first; y <= last; ++y)
        for (int x = 0; x < picture.Width(); ++x)
            count += Near(picture.At(x, y), colour, tolerance) ? 1 : 0;
    return count;
}

inline std::string ReadWholeFile(const std::filesystem::path& path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A copy of the built bundle in a folder of its own (named after the test and this process, so
// that test programs running side by side never share it), removed at the end. The module is a
// copy, not a link: the loader would take a link for the module another test may have loaded.
class CBundleCopy {
public:
    CBundleCopy(const std::string& bundle, const std::string& name)
        : m_folder(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()))),
          m_bundle(m_folder / std::filesystem::path(bundle).filename())
    {
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        std::filesystem::copy(bundle, m_bundle, std::filesystem::copy_options::recursive);
    }
    ~CBundleCopy()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    CBundleCopy(const CBundleCopy&) = delete;
    CBundleCopy& operator=(const CBundleCopy&) = delete;

    const std::filesystem::path& Folder() const { return m_folder; }
    const std::filesystem::path& Bundle() const { return m_bundle; }
    std::filesystem::path DataFolder() const
    {
        return m_bundle / "Contents" / "x86_64-linux" / (m_bundle.stem().string() + " data");
    }
    std::filesystem::path Script() const { return DataFolder() / "Resources" / "dsp-scripts" / "default.cxx"; }
    std::filesystem::path Skin() const { return DataFolder() / "Skins" / "default.xml"; }

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_bundle;
};

} // namespace BundleCopyTesting
