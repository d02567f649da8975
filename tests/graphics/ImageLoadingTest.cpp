/*
 * Tests the loading of PNG, BMP and SVG pictures into 32-bit premultiplied bitmaps, and the
 * refusal of input that is damaged or too costly. Files are fixtures, or are built byte by byte by
 * the helpers below, so that one field at a time can be made wrong. Loaders answer with a null
 * bitmap on refusal, and CLoaded wraps whatever comes back so that tests can ask for success and
 * then for pixels. The later SVG tests pair small documents with large ones of the same
 * construction, to show that the limits depend on the work and memory a document needs.
 */
#include "graphics/Bitmap.h"
#include "graphics/DeviceBridge.h"
#include "graphics/ImageLoading.h"

#include "graphics/GraphicsTestSupport.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace Corvel::Graphics;
using CorvelTest::CStoredPixel;

namespace {

std::string ImageFixture(const char* name)
{
    return std::string(CORVEL_TEST_DATA_DIR) + "/" + name;
}

// Opened in binary mode so that no byte is translated. A file that cannot be opened gives an empty
// vector and no error.
std::vector<unsigned char> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Computes the CRC-32 that ends a PNG chunk, one bit at a time. The register starts with all bits
// set and is inverted at the end, so empty input gives 0.
std::uint32_t PNGCrc(const unsigned char* data, std::size_t size)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // Subtracting the low bit from zero gives all ones or all zeros, so the polynomial is
        // applied just when the bit shifted out was 1.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

// PNG stores its numbers with the highest byte first: 13 becomes 0, 0, 0, 13.
void PutBigEndian(std::vector<unsigned char>& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(v >> shift));
}

// A PNG signature and a valid IHDR chunk claiming the size, with no image data after it.
std::vector<unsigned char> PNGHeaderOnly(std::uint32_t width, std::uint32_t height)
{
    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> chunk = {'I', 'H', 'D', 'R'};
    PutBigEndian(chunk, width);
    PutBigEndian(chunk, height);
    // Bit depth 8 and colour type 6 (red, green, blue, alpha), then the standard compression and
    // filter methods and no interlacing.
    chunk.insert(chunk.end(), {8, 6, 0, 0, 0});
    // The length counts the body alone: 4 + 4 + 5 = 13 bytes, without the four letters of the
    // type.
    PutBigEndian(png, 13);
    png.insert(png.end(), chunk.begin(), chunk.end());
    // The checksum covers type and body but not the length. It has to be right, or a loader could
    // refuse the file for that and never look at the size.
    PutBigEndian(png, PNGCrc(chunk.data(), chunk.size()));
    return png;
}

// Appends a complete chunk: length, type, body and checksum. The type must have four characters;
// an empty body is fine and gives a length of 0 and a checksum over the type alone.
void PutPNGChunk(std::vector<unsigned char>& png, const char* type, const std::vector<unsigned char>& body)
{
    std::vector<unsigned char> chunk(type, type + 4);
    chunk.insert(chunk.end(), body.begin(), body.end());
    PutBigEndian(png, static_cast<std::uint32_t>(body.size()));
    png.insert(png.end(), chunk.begin(), chunk.end());
    PutBigEndian(png, PNGCrc(chunk.data(), chunk.size()));
}

// Holds the result of a load, which may be null. Tests ask Loaded() before they rely on the size
// or pixels.
struct CLoaded {
    explicit CLoaded(NativeBitmap native) : bitmap(native) {}
    CBitmap bitmap;
    CStoredPixel At(int x, int y) const { return CorvelTest::StoredPixel(bitmap, x, y); }
    bool Loaded() const { return bitmap.GetHandle() != nullptr; }
};

// BMP stores the lowest byte first. The value is taken as unsigned, so a width of -2 cast by the
// caller goes out as FE FF FF FF and a reader sees it as negative again.
void PutLittleEndian(std::vector<unsigned char>& out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// A bottom-up BMP with a 40-byte header; pixels are the rows as stored (padding included).
std::vector<unsigned char> MakeBMP(int width, int height, int bits, const std::vector<unsigned char>& palette,
                                   const std::vector<unsigned char>& pixels)
{
    std::vector<unsigned char> bmp = {'B', 'M'};
    // Pixels start after the 14-byte file header, the 40-byte info header and the palette: at 54
    // without a palette, at 62 with two colours of four bytes.
    const std::uint32_t offset = 14 + 40 + static_cast<std::uint32_t>(palette.size());
    // The total file size comes first, then a reserved zero, then the offset of the pixels.
    PutLittleEndian(bmp, offset + static_cast<std::uint32_t>(pixels.size()), 4);
    PutLittleEndian(bmp, 0, 4);
    PutLittleEndian(bmp, offset, 4);
    PutLittleEndian(bmp, 40, 4);
    PutLittleEndian(bmp, static_cast<std::uint32_t>(width), 4);
    // A positive height is what makes the rows bottom-up.
    PutLittleEndian(bmp, static_cast<std::uint32_t>(height), 4);
    PutLittleEndian(bmp, 1, 2);
    PutLittleEndian(bmp, static_cast<std::uint32_t>(bits), 2);
    // Compression, picture size, two resolutions and two colour counts, all zero. Their 24 bytes
    // and the 16 before them make up the 40 of the header, and the zero compression means plain
    // rows.
    for (int i = 0; i < 6; ++i)
        PutLittleEndian(bmp, 0, 4);
    bmp.insert(bmp.end(), palette.begin(), palette.end());
    bmp.insert(bmp.end(), pixels.begin(), pixels.end());
    return bmp;
}

// TMPDIR must be set in the environment: getenv gives null otherwise, and a std::string cannot be
// built from that.
std::string TempImagePath(const char* name)
{
    return std::string(std::getenv("TMPDIR")) + "/" + name;
}

// A black grey-scale PNG of the size, written row by row so that the test never holds its pixels;
// libpng compresses the rows to about a thousandth.
bool WriteBlackPNG(const std::string& path, std::uint32_t width, std::uint32_t height)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // The row is created before setjmp, so an error that jumps back does not skip its destructor.
    // One row is enough because the picture repeats it.
    std::vector<unsigned char> row(width, 0);
    bool written = false;
    // When libpng meets an error it jumps back to here with a non-zero result. The block is then
    // skipped, `written` stays false and the cleanup below still runs.
    if (png != nullptr && info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        // Filtering gains nothing on rows of zeros, and level 1 is zlib's fastest, which matters
        // with 16000 rows.
        png_set_filter(png, 0, PNG_FILTER_NONE);
        png_set_compression_level(png, 1);
        png_write_info(png, info);
        for (std::uint32_t y = 0; y < height; ++y)
            png_write_row(png, row.data());
        png_write_end(png, nullptr);
        written = true;
    }
    // Reached after success and after an error alike, so neither the libpng structures nor the
    // file stay open.
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return written;
}

// The pixels of a bitmap that are not fully transparent.
int PaintedPixels(const IBitmap& bitmap)
{
    int painted = 0;
    for (int y = 0; y < bitmap.GetSize().height; ++y)
        for (int x = 0; x < bitmap.GetSize().width; ++x)
            painted += CorvelTest::StoredPixel(bitmap, x, y) == CStoredPixel{0, 0, 0, 0} ? 0 : 1;
    return painted;
}

} // namespace

TEST(ImageFiles, OnlyRegularFilesAreReadAndUpToTheirLimit)
{
    const std::string fifo = TempImagePath("fifo.png");
    // mkfifo fails when the name already exists, so the temporary folder must not hold a fifo.png
    // from before.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string sparse = TempImagePath("sparse.png");
    {
        const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // Extending the file sets its length to 2147483648 bytes without writing any data, so the
        // size check meets a huge file that costs hardly any disk space where sparse files are
        // supported.
        ASSERT_EQ(::ftruncate(fd, 2ll * 1024 * 1024 * 1024), 0);
        ::close(fd);
    }
    const std::string empty = TempImagePath("empty.bmp");
    std::ofstream(empty).close();
    // Each path goes with the words that its refusal must log, so a load that fails for some other
    // reason does not pass.
    struct CCase {
        std::string path;
        const char* logged;
    };
    const CCase cases[] = {
        {fifo, "is not a regular file"},
        {"/dev/zero", "is not a regular file"},
        {"/dev/stdin", "is not a regular file"},
        {sparse, "is too large"},
        {empty, "is empty"},
    };
    for (const CCase& c : cases) {
        // Capturing starts before the loading thread and ends after its result is fetched, so the
        // log holds all that this load wrote.
        testing::internal::CaptureStderr();
        // The load runs on its own thread because opening a FIFO for reading blocks until a writer
        // appears, which would otherwise hang the whole test program.
        auto load = std::async(std::launch::async, [&c] { return LoadImageFile(c.path.c_str(), nullptr); });
        if (load.wait_for(TestSupport::kHangLimit) != std::future_status::ready) {
            // A reader blocked in open() on the FIFO is released by a writer that comes and goes.
            const int writer = ::open(c.path.c_str(), O_WRONLY | O_NONBLOCK);
            // Opening a FIFO for writing without blocking fails when nobody is reading it, so
            // there may be no descriptor to close.
            if (writer >= 0)
                ::close(writer);
            ADD_FAILURE() << c.path << " blocked the load";
        }
        // get() waits for the thread to finish, which is why a blocked reader had to be released
        // first.
        CLoaded image(load.get());
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(image.Loaded()) << c.path;
        // /dev/stdin of a test runner may be a file or a pipe: only its refusal matters.
        if (c.path != "/dev/stdin") {
            EXPECT_NE(log.find(c.logged), std::string::npos) << c.path << ": " << log;
        }
    }
}

TEST(ImageFiles, APictureOverThePixelBudgetIsRefusedBeforeDecoding)
{
    const std::string path = TempImagePath("huge.png");
    // 16000 x 16000 is 256 million pixels, or 1024000000 bytes at 32 bits each.
    ASSERT_TRUE(WriteBlackPNG(path, 16000, 16000));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The file itself stays under 2 MiB, so a limit on file size cannot be what refuses it: the
    // dimensions must be.
    EXPECT_LT(info.st_size, 2 * 1024 * 1024);
    testing::internal::CaptureStderr();
    CLoaded image(LoadImageFile(path.c_str(), nullptr));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(image.Loaded());
    EXPECT_NE(log.find("16000 x 16000 pixels exceeds the budget"), std::string::npos) << log;

    // A large picture inside the budget still loads.
    ASSERT_TRUE(WriteBlackPNG(path, 4096, 2048));
    CLoaded inside(LoadImageFile(path.c_str(), nullptr));
    ASSERT_TRUE(inside.Loaded());
    EXPECT_EQ(inside.bitmap.GetSize(), Corvel::Core::C2DSize(4096, 2048));

    // The bitmap reader keeps the same budget: a header claiming 16000 x 16000 is refused.
    const std::vector<unsigned char> bmp =
        MakeBMP(16000, 16000, 1, std::vector<unsigned char>(8, 0), std::vector<unsigned char>(2000u * 16000u, 0));
    // At one bit a pixel a row takes 16000 / 8 = 2000 bytes, already a multiple of four, so the
    // 32000000 bytes supplied are complete. The refusal therefore comes from the budget and not
    // from missing pixels.
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadBMPData(bmp.data(), bmp.size(), nullptr, "huge.bmp"), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("exceeds the budget"), std::string::npos);
}

TEST(PNGLoading, ImageMagickFilesLoadToPremultipliedPixels)
{
    struct CCase {
        const char* file;
        int x;
        CStoredPixel expected; // alpha, red, green, blue as stored
        bool hasAlpha;
    };
    // A stored red of 100 under alpha 128 stands for a straight red of about 200. The 16-bit file
    // arrives reduced to 8 bits a channel, and the transparent palette entry becomes all zeros
    // whatever its colour was.
    const CCase cases[] = {
        {"rgba-half-alpha.png", 0, {128, 100, 50, 25}, true},
        {"rgba-half-alpha.png", 1, {255, 0, 0, 255}, true},
        {"rgb-16bit.png", 0, {255, 200, 100, 50}, false},
        {"rgb-16bit.png", 1, {255, 10, 20, 30}, false},
        {"palette-trns.png", 0, {255, 255, 0, 0}, true},
        {"palette-trns.png", 1, {0, 0, 0, 0}, true},
        {"palette-trns.png", 2, {255, 0, 0, 255}, true},
        {"grey-1bit.png", 0, {255, 0, 0, 0}, false},
        {"grey-1bit.png", 1, {255, 255, 255, 255}, false},
        {"interlaced.png", 0, {255, 255, 0, 0}, false},
    };
    for (const CCase& c : cases) {
        // The flag starts as the opposite of what is expected, so a loader that never writes it
        // fails the check.
        bool hasAlpha = !c.hasAlpha;
        CLoaded image(LoadPNGFile(ImageFixture(c.file).c_str(), &hasAlpha));
        // The later checks read the bitmap, so a failed load has to end the test here.
        ASSERT_TRUE(image.Loaded()) << c.file;
        EXPECT_EQ(image.bitmap.GetBitsPerPixel(), 32);
        EXPECT_EQ(image.At(c.x, 0), c.expected) << c.file << " pixel " << c.x;
        EXPECT_EQ(hasAlpha, c.hasAlpha) << c.file;
    }
    // Interlaced rows all arrive in place.
    CLoaded interlaced(LoadPNGFile(ImageFixture("interlaced.png").c_str(), nullptr));
    EXPECT_EQ(interlaced.bitmap.GetSize(), Corvel::Core::C2DSize(16, 16));
    // Down this column red falls and blue rises by 17 a row: row 1 has 255 - 17 = 238 and 17, row
    // 15 has 0 and 255. A row put in the wrong place would show at once.
    EXPECT_EQ(interlaced.At(0, 1), (CStoredPixel{255, 238, 0, 17}));
    EXPECT_EQ(interlaced.At(0, 15), (CStoredPixel{255, 0, 0, 255}));
}

TEST(PNGLoading, DamagedFilesGiveNull)
{
    for (const char* file : {"rgba-half-alpha.png", "interlaced.png", "palette-trns.png"}) {
        const std::vector<unsigned char> bytes = FileBytes(ImageFixture(file));
        // Guards the subtraction of 20 below and makes sure that the cuts are real ones.
        ASSERT_GT(bytes.size(), 60u);
        // Cuts in the middle, near the end, right after the 8-byte signature and inside it. Taking
        // 20 bytes off the end removes the closing chunk of 12 bytes and 8 bytes of what precedes
        // it.
        for (std::size_t length : {bytes.size() / 2, bytes.size() - 20, std::size_t{8}, std::size_t{3}}) {
            std::vector<unsigned char> truncated(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
            EXPECT_EQ(LoadPNGData(truncated.data(), truncated.size(), nullptr, file), nullptr) << file << " " << length;
        }
    }
    // A billion pixels in a single row, then 400 million in a square: one claim breaks the width,
    // the other the total.
    const std::vector<unsigned char> huge = PNGHeaderOnly(1000000000u, 1);
    EXPECT_EQ(LoadPNGData(huge.data(), huge.size(), nullptr, "huge"), nullptr);
    const std::vector<unsigned char> big = PNGHeaderOnly(20000, 20000);
    EXPECT_EQ(LoadPNGData(big.data(), big.size(), nullptr, "big"), nullptr);
    // Claims that would make the loader allocate far more than the file holds.
    std::vector<unsigned char> bigText = FileBytes(ImageFixture("rgba-half-alpha.png"));
    // The closing chunk takes 12 bytes (length, type and checksum, with no body). Removing it lets
    // another chunk follow the picture's real data.
    bigText.resize(bigText.size() - 12);
    // The chunk claims 1500000000 bytes, but just three follow its type.
    PutBigEndian(bigText, 1500000000u);
    bigText.insert(bigText.end(), {'t', 'E', 'X', 't', 'a', 'b', 'c'});
    EXPECT_EQ(LoadPNGData(bigText.data(), bigText.size(), nullptr, "text chunk"), nullptr);
    // Here the checksums are right and the file is properly closed, but eight bytes of image data
    // stand against a claim of 256 million pixels.
    std::vector<unsigned char> bomb = PNGHeaderOnly(16000, 16000);
    PutPNGChunk(bomb, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    PutPNGChunk(bomb, "IEND", {});
    EXPECT_EQ(LoadPNGData(bomb.data(), bomb.size(), nullptr, "too little data"), nullptr);
    // Starting from true shows that the flag is written even when the file is missing and the
    // result is null.
    bool hasAlpha = true;
    EXPECT_EQ(LoadPNGFile(ImageFixture("missing.png").c_str(), &hasAlpha), nullptr);
    EXPECT_FALSE(hasAlpha);
}

TEST(ImageFiles, ExtensionChoosesTheLoader)
{
    const std::string folder = std::getenv("TMPDIR");
    // The name ends in capitals, so the loader has to be chosen without regard to case.
    const std::string upper = folder + "/COPY.PNG";
    {
        const std::vector<unsigned char> bytes = FileBytes(ImageFixture("rgb-16bit.png"));
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete on disk before it is loaded.
        std::ofstream(upper, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    CLoaded png(LoadImageFile(upper.c_str(), nullptr));
    EXPECT_EQ(png.At(0, 0), (CStoredPixel{255, 200, 100, 50}));
    // No extension: the bitmap reader, which refuses a PNG.
    const std::string bare = folder + "/image";
    // Renaming keeps the bytes as they are, so the name alone makes the difference between this
    // refusal and the successful load above.
    std::rename(upper.c_str(), bare.c_str());
    EXPECT_EQ(LoadImageFile(bare.c_str(), nullptr), nullptr);
    EXPECT_EQ(LoadImageFile("", nullptr), nullptr);
    EXPECT_EQ(LoadImageFile(nullptr, nullptr), nullptr);
}

TEST(BMPLoading, DepthsBecomeThirtyTwoBits)
{
    // 2 x 2, bottom-up: the first stored row is the bottom one.
    const std::vector<unsigned char> bgr24 = {255, 0, 0, 0, 255, 0, 0, 0, /* bottom: blue, green */
                                              0, 0, 255, 255, 255, 255, 0, 0 /* top: red, white */};
    // Palette entries are blue, green, red and an unused byte, so the second one reads as red 255,
    // green 128, blue 0.
    const std::vector<unsigned char> palette = {0, 0, 0, 0, 0, 128, 255, 0}; // black, orange
    // Rows are padded to four bytes and the highest bit is the leftmost pixel. 0x40 sets the
    // second pixel of the bottom row and 0x80 the first of the top row, so the orange ones are at
    // 1,1 and 0,0.
    const std::vector<unsigned char> indices = {0x40, 0, 0, 0, 0x80, 0, 0, 0}; // 1-bit rows
    // All four alpha bytes are zero. Taken literally the picture would be invisible, so such a
    // file counts as having no alpha and loads opaque.
    const std::vector<unsigned char> zeroAlpha32 = {10, 20, 30, 0, 10, 20, 30, 0, 10, 20, 30, 0, 10, 20, 30, 0};
    // The first pixel is blue 100, green 50, red 200 with alpha 128. Multiplied by 128 / 255 that
    // is 50, 25 and 100, and it lies at 0,1 because the bottom row comes first.
    const std::vector<unsigned char> straight32 = {100, 50, 200, 128, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    struct CCase {
        const char* name;
        std::vector<unsigned char> file;
        int x, y;
        CStoredPixel expected;
        bool hasAlpha;
    };
    const CCase cases[] = {
        {"24-bit top-left", MakeBMP(2, 2, 24, {}, bgr24), 0, 0, {255, 255, 0, 0}, false},
        {"24-bit bottom-right", MakeBMP(2, 2, 24, {}, bgr24), 1, 1, {255, 0, 255, 0}, false},
        {"1-bit palette", MakeBMP(2, 2, 1, palette, indices), 0, 0, {255, 255, 128, 0}, false},
        {"1-bit palette second", MakeBMP(2, 2, 1, palette, indices), 1, 1, {255, 255, 128, 0}, false},
        {"32-bit without alpha is opaque", MakeBMP(2, 2, 32, {}, zeroAlpha32), 0, 0, {255, 30, 20, 10}, false},
        {"32-bit alpha premultiplied", MakeBMP(2, 2, 32, {}, straight32), 0, 1, {128, 100, 25, 50}, true},
    };
    for (const CCase& c : cases) {
        bool hasAlpha = !c.hasAlpha;
        CLoaded image(LoadBMPData(c.file.data(), c.file.size(), &hasAlpha, c.name));
        ASSERT_TRUE(image.Loaded()) << c.name;
        EXPECT_EQ(image.At(c.x, c.y), c.expected) << c.name;
        EXPECT_EQ(hasAlpha, c.hasAlpha) << c.name;
    }
}

TEST(BMPLoading, MalformedFilesGiveNull)
{
    // Sixteen bytes are exactly right for 2 x 2 at 24 bits: 6 bytes a row padded to 8, twice. The
    // 24-bit files of that size below thus fail for their damaged header and not for their pixels.
    const std::vector<unsigned char> pixels(16, 0);
    std::vector<unsigned char> huge = MakeBMP(1000000000, 1, 24, {}, pixels);
    std::vector<unsigned char> negativeWidth = MakeBMP(-2, 2, 24, {}, pixels);
    // 100 pixels of three bytes make rows of 300, so the file would need 30000 bytes and has 16.
    std::vector<unsigned char> shortPixels = MakeBMP(100, 100, 24, {}, pixels);
    std::vector<unsigned char> oddDepth = MakeBMP(2, 2, 7, {}, pixels);
    std::vector<unsigned char> rle = MakeBMP(2, 2, 8, {}, pixels);
    // The compression field is 16 bytes into the info header, which itself starts at 14.
    rle[30] = 1; // BI_RGB8 run-length compression
    // Eight-bit pixels are indices, and this file brings no palette to look them up in.
    std::vector<unsigned char> noPalette = MakeBMP(2, 2, 8, {}, pixels);
    std::vector<unsigned char> badHeader = MakeBMP(2, 2, 24, {}, pixels);
    // Bytes 14 to 17 hold the info header's own size, lowest byte first. The change turns 40 into
    // 0x7F0000FF, about 2.1 billion, which would put everything after it far beyond the file.
    badHeader[14] = 0xFF;
    badHeader[17] = 0x7F;
    // Twenty bytes end six bytes into the info header, before its height has been stored.
    std::vector<unsigned char> truncated(huge.begin(), huge.begin() + 20);
    for (const auto* file : {&huge, &negativeWidth, &shortPixels, &oddDepth, &rle, &noPalette, &badHeader, &truncated})
        EXPECT_EQ(LoadBMPData(file->data(), file->size(), nullptr, "bad"), nullptr);
}

TEST(SVGRendering, EqualsRsvgConvertAtScaleOneAndTwo)
{
    // The shell returns a non-zero status when the tool cannot be found; the test is then skipped
    // and does not fail.
    if (std::system("command -v rsvg-convert > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is not installed";
    const std::string svg = ImageFixture("shapes.svg");
    const std::string folder = std::getenv("TMPDIR");
    for (int scale : {1, 2}) {
        const std::string reference = folder + "/shapes-" + std::to_string(scale) + ".png";
        // The paths stand in single quotes for the shell, so they may contain spaces but no single
        // quote.
        const std::string command = "rsvg-convert -z " + std::to_string(scale) + " -o '" + reference + "' '" + svg + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        CLoaded expected(LoadPNGFile(reference.c_str(), nullptr));
        bool hasAlpha = false;
        CLoaded rendered(RenderSVGFile(svg.c_str(), scale, &hasAlpha));
        EXPECT_TRUE(hasAlpha);
        // Both pictures must have loaded and agree in size before the loop below compares them
        // pixel by pixel.
        ASSERT_TRUE(expected.Loaded());
        ASSERT_TRUE(rendered.Loaded());
        CorvelTest::Snapshot(rendered.bitmap, scale == 1 ? "svg-shapes-1" : "svg-shapes-2");
        ASSERT_EQ(rendered.bitmap.GetSize(), Corvel::Core::C2DSize(40 * scale, 30 * scale));
        ASSERT_EQ(expected.bitmap.GetSize(), rendered.bitmap.GetSize());
        // Counts all the pixels that differ, while just the first three are described, so a badly
        // wrong picture does not flood the log.
        int differing = 0;
        for (int y = 0; y < 30 * scale; ++y)
            for (int x = 0; x < 40 * scale; ++x)
                if (!(rendered.At(x, y) == expected.At(x, y)) && differing++ < 3)
                    ADD_FAILURE() << "scale " << scale << " at " << x << "," << y << ": " << rendered.At(x, y)
                                  << " != " << expected.At(x, y);
        EXPECT_EQ(differing, 0) << "scale " << scale;
    }
}

TEST(SVGRendering, SizesRoundHalfAwayAndInlineDocumentsGetNamespaces)
{
    const std::string thin = ImageFixture("thin.svg");
    EXPECT_EQ(RenderSVGFile(thin.c_str(), 1.0, nullptr), nullptr) << "0.4 rounds to no pixel";
    CLoaded doubled(RenderSVGFile(thin.c_str(), 2.0, nullptr));
    // The document's height of 0.4 becomes 0.8 at this scale and rounds up to one row, where scale
    // one left none.
    ASSERT_TRUE(doubled.Loaded());
    EXPECT_EQ(doubled.bitmap.GetSize(), Corvel::Core::C2DSize(21, 1));
    EXPECT_EQ(RenderSVGFile(thin.c_str(), 1e9, nullptr), nullptr) << "beyond the bitmap bounds";

    // The text has no xmlns attribute, without which an XML parser would not take the elements for
    // SVG, and an image has to come out all the same.
    std::unique_ptr<IConstSVGImage> inline_(CreateSVGImage(
        "<svg width=\"20\" height=\"10\"><rect width=\"20\" height=\"10\" fill=\"#00ff00\"/></svg>"));
    ASSERT_NE(inline_, nullptr);
    EXPECT_EQ(inline_->GetWidth(), 20.0);
    EXPECT_EQ(inline_->GetHeight(), 10.0);
    CDIBBitmap target({20, 10}, 32);
    std::unique_ptr<IDrawSurface> surface(target.CreateDrawSurface());
    inline_->Draw(*surface);
    surface->Flush();
    EXPECT_EQ(CorvelTest::StoredPixel(target, 10, 5), (CStoredPixel{255, 0, 255, 0}));

    // Without width and height the size comes from the last two numbers of the viewBox.
    std::unique_ptr<IConstSVGImage> viewBoxOnly(CreateSVGImage("<svg viewBox=\"0 0 30 15\"/>"));
    ASSERT_NE(viewBoxOnly, nullptr);
    EXPECT_EQ(viewBoxOnly->GetWidth(), 30.0);
    // Text that breaks off inside a tag and a null pointer both give null.
    EXPECT_EQ(CreateSVGImage("<svg><rect"), nullptr);
    EXPECT_EQ(CreateSVGImage(nullptr), nullptr);
}

// librsvg renders each filter primitive over the image's pixels and cannot be stopped: a document
// whose filters would take seconds at its size is refused before it renders, with the reason,
// and renders at a size where they take a fraction of that. Inline documents drawn on a surface
// are held to the same bound over their area in pixels of the surface, whatever the clip.
TEST(SVGRendering, FiltersAreBoundedByTheirWorkOverThePixelsRendered)
{
    const std::string folder = std::getenv("TMPDIR");
    // Builds a square document with one filter and the given number of full-size rectangles that
    // use it. The prefix `s` is bound to the SVG namespace too, so a prefixed filter element means
    // the same as a plain one.
    const auto document = [](int side, const std::string& filter, int filtered) {
        const std::string size = std::to_string(side);
        std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:s=\"http://www.w3.org/2000/svg\" width=\"" +
                           size + "\" height=\"" + size + "\"><filter id=\"f\">" + filter + "</filter>";
        for (int i = 0; i < filtered; ++i)
            text += "<rect width=\"" + size + "\" height=\"" + size + "\" fill=\"red\" filter=\"url(#f)\"/>";
        return text + "</svg>";
    };
    const std::string turbulence = "<feTurbulence baseFrequency=\"0.01\" numOctaves=\"10\"/>";
    // At a scale of 0.05 the 8000 x 8000 document shrinks to 400 x 400 pixels, a 400th of the
    // work, and is drawn. A flood is cheap by itself, but 1000 of them over 2000 x 2000 come to
    // four billion pixels.
    const struct {
        const char* name;
        std::string text;
        double scale;
        bool rendered;
    } cases[] = {
        {"a turbulence of 10 octaves over 8000 x 8000", document(8000, turbulence, 1), 1.0, false},
        {"a blur of 2000 over 8000 x 8000", document(8000, "<feGaussianBlur stdDeviation=\"2000\"/>", 1), 1.0, false},
        {"a prefixed turbulence over 8000 x 8000", document(8000, "<s:feTurbulence numOctaves=\"10\"/>", 1), 1.0, false},
        {"a flood drawn by 1000 rectangles over 2000 x 2000", document(2000, "<feFlood/>", 1000), 1.0, false},
        {"a turbulence of 10 octaves at a twentieth of 8000 x 8000", document(8000, turbulence, 1), 0.05, true},
        {"a blur over 200 x 200", document(200, "<feGaussianBlur stdDeviation=\"4\"/>", 1), 1.0, true},
        {"no filter over 2000 x 2000", document(2000, "", 1), 1.0, true},
    };
    // The capital W stands for the side length and occurs nowhere else in the text, so replacing
    // each one is enough to size the document.
    const std::string nested = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"W\" height=\"W\"><g opacity=\"0.9\">"
                               "<g style=\"opacity: 0.8\"><g clip-path=\"url(#c)\"><rect width=\"W\" height=\"W\" "
                               "fill-opacity=\"0.5\"/></g></g></g><rect width=\"W\" height=\"W\" opacity=\"0.5\"/>"
                               "<clipPath id=\"c\"><rect width=\"W\" height=\"W\"/></clipPath></svg>";
    const auto sized = [&](const char* side) {
        std::string text = nested;
        // The search goes on from the place just replaced; the digits put there contain no W, so
        // the loop comes to an end.
        for (std::size_t at = text.find('W'); at != std::string::npos; at = text.find('W', at))
            text.replace(at, 1, side);
        return text;
    };
    // Pictures held at once: the image, and three layers nested (the last rectangle's is apart).
    const struct {
        const char* name;
        std::string text;
        bool rendered;
    } layered[] = {
        {"three layers nested over 8000 x 8000", sized("8000"), false},
        {"three layers nested over 2000 x 2000", sized("2000"), true},
    };
    for (const auto& c : layered) {
        const std::string path = folder + "/layered.svg";
        // The temporary stream closes at the end of the statement, so the whole document is in the
        // file before it is rendered.
        std::ofstream(path, std::ios::trunc) << c.text;
        std::string refusal;
        CLoaded loaded(RenderSVGFile(path.c_str(), 1.0, nullptr, &refusal));
        EXPECT_EQ(loaded.Loaded(), c.rendered) << c.name;
        // Compares two truths: the refusal names four pictures exactly when the document was not
        // to be rendered.
        EXPECT_EQ(refusal.find("would hold 4 pictures") != std::string::npos, !c.rendered) << c.name << ": " << refusal;
    }
    for (const auto& c : cases) {
        const std::string path = folder + "/filtered.svg";
        std::ofstream(path, std::ios::trunc) << c.text;
        std::string refusal;
        CLoaded loaded(RenderSVGFile(path.c_str(), c.scale, nullptr, &refusal));
        EXPECT_EQ(loaded.Loaded(), c.rendered) << c.name;
        if (c.rendered)
            EXPECT_EQ(refusal, "") << c.name;
        else
            EXPECT_NE(refusal.find("the SVG image's filters would take too long"), std::string::npos) << c.name;
    }

    // Creating the inline image succeeds; the bound is applied when it is drawn, because just then
    // is the scale known.
    std::unique_ptr<IConstSVGImage> inline_(CreateSVGImage(document(2048, turbulence, 1).c_str()));
    ASSERT_NE(inline_, nullptr);
    CDIBBitmap target({100, 100}, 32);
    std::unique_ptr<IDrawSurface> surface(target.CreateDrawSurface());
    inline_->Draw(*surface);
    surface->Flush();
    // The target shows merely 100 x 100 of the 2048 x 2048 pixels, yet the whole area counts and
    // nothing is drawn.
    EXPECT_EQ(CorvelTest::StoredPixel(target, 10, 10), (CStoredPixel{0, 0, 0, 0})) << "refused over 2048 x 2048";
    EXPECT_EQ(CorvelTest::StoredPixel(target, 90, 90), (CStoredPixel{0, 0, 0, 0})) << "refused over 2048 x 2048";
    // The transform stays on the surface for the next drawing. 2048 x 0.05 is about 102, so the
    // picture now just covers the target, and the same image object is accepted.
    surface->GetTransform().Scale(0.05, 0.05);
    inline_->Draw(*surface);
    surface->Flush();
    // Turbulence is noise, so the test asks for a good part of the 10000 pixels to be painted and
    // not for particular colours.
    EXPECT_GT(PaintedPixels(target), 1000) << "drawn at a twentieth";
}

// librsvg draws what a document's style sheets, references and declarations reach as it draws what
// the attributes say, so the bound counts them all: each document here is refused before librsvg
// renders it, or drawn. The refused ones would keep librsvg busy for tens of seconds (a turbulence
// of 2 octaves over 2000 x 2000 pixels, 30 times) or hold gigabytes (40 nested layers over 4000 x
// 4000); the drawn ones reach the same things in an ordinary measure. Inline documents drawn on a
// surface are held to the same bound.
TEST(SVGRendering, WhatStylesAndReferencesReachIsBoundedAsAttributesAre)
{
    // The prologue goes in front of the root element, which is where a document type with its
    // entities and default attributes has to stand.
    const auto svg = [](int side, const std::string& body, const std::string& prologue = "") {
        const std::string size = std::to_string(side);
        return prologue + "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
               size + "\" height=\"" + size + "\">" + body + "</svg>";
    };
    const auto repeat = [](const std::string& text, int count) {
        std::string repeated;
        for (int i = 0; i < count; ++i)
            repeated += text;
        return repeated;
    };
    // The filter is named f, which the cases refer to as url(#f). One use over 2000 x 2000 covers
    // 4 million pixels and thirty cover 120 million, with two octaves on each.
    const std::string turbulence = "<filter id=\"f\"><feTurbulence baseFrequency=\"0.01\" numOctaves=\"2\"/></filter>";
    // Some cases cut the last two characters, the closing of the tag, off this text so that they
    // can add a filter attribute to it.
    const std::string full = "<rect width=\"2000\" height=\"2000\"/>";
    // Refers to whatever carries the id r; a case that uses this text must define that element
    // itself.
    const std::string uses = "<use xlink:href=\"#r\"/>";
    // Builds a zigzag of 31 points, x in steps of 60 and y changing between 60 and 0. A marker-mid
    // is drawn at the inner vertices, so the first and last points do not count and 29 markers
    // remain.
    std::string vertices = "M0 0";
    for (int i = 1; i <= 30; ++i)
        vertices += " L" + std::to_string(i * 60) + " " + std::to_string(i % 2 * 60);
    const std::string filters = "the SVG image's filters would take too long";
    // The image itself and one layer for each of the 40 nested groups. At 4000 x 4000 and four
    // bytes a pixel that is 41 x 64000000, about 2.6 billion bytes.
    const std::string pictures = "the SVG image would hold 41 pictures";
    const std::string shapes = "the SVG image would take too long to draw";
    const std::string unreadable = "the SVG image cannot be bounded before it is drawn";
    const std::string png = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC";
    // Multiplication is what many cases are about: three levels of four uses draw one rectangle 4
    // x 4 x 4 = 64 times, and three entities of ten make 30. A closing tag inside a comment must
    // not count as closing a group, and a group that uses itself would never end.
    const struct {
        const char* name;
        std::string text;
        // Holds the start of the expected reason; the rest of the message may vary.
        std::string refusal; // empty: drawn
    } cases[] = {
        {"a turbulence on 30 rectangles by a sheet's rule for their name",
         svg(2000, "<style>rect { filter: url(#f) }</style>" + turbulence + repeat(full, 30)), filters},
        {"the same by a class rule inside a media rule",
         svg(2000, "<style>@media screen { .a.t { filter: url('#f') } }</style>" + turbulence +
                       repeat("<rect class=\"a t\" width=\"2000\" height=\"2000\"/>", 30)),
         filters},
        {"the same by a rule that ends with a child's name",
         svg(2000, "<style>svg g > rect:first-child { filter: url(#f) }</style>" + turbulence + repeat("<g>" + full + "</g>", 30)),
         filters},
        {"the same by a property spelled with a character reference",
         svg(2000, "<style>rect { &#102;ilter: url(#f) }</style>" + turbulence + repeat(full, 30)), filters},
        {"blurs on 30 rectangles by a sheet's filter function",
         svg(2000, "<style>rect { filter: blur(20px) }</style>" + repeat(full, 30)), filters},
        {"30 uses of one filtered rectangle",
         svg(2000, "<defs>" + turbulence + "<rect id=\"r\" width=\"2000\" height=\"2000\" filter=\"url(#f)\"/></defs>" +
                       repeat(uses, 30)),
         filters},
        {"uses of 4 uses of 4 uses of a filtered rectangle",
         svg(2000, "<defs>" + turbulence + "<rect id=\"a\" width=\"2000\" height=\"2000\" filter=\"url(#f)\"/><g id=\"b\">" +
                       repeat("<use href=\"#a\"/>", 4) + "</g><g id=\"r\">" + repeat("<use href=\"#b\"/>", 4) +
                       "</g></defs>" + repeat(uses, 4)),
         filters},
        {"a filtered marker at each vertex of a path, inherited from its group",
         svg(2000, "<defs>" + turbulence + "<marker id=\"m\" markerUnits=\"userSpaceOnUse\" markerWidth=\"2000\" "
                                  "markerHeight=\"2000\">" + full.substr(0, full.size() - 2) + " filter=\"url(#f)\"/></marker></defs>"
                       "<g style=\"marker-mid: url(#m)\"><path d=\"" + vertices + "\"/></g>"),
         filters},
        {"a pattern whose tile is filtered, painted by 30 rectangles of a group",
         svg(2000, turbulence + "<pattern id=\"p\" width=\"2000\" height=\"2000\" patternUnits=\"userSpaceOnUse\">" +
                       full.substr(0, full.size() - 2) + " filter=\"url(#f)\"/></pattern><g fill=\"url(#p)\">" +
                       repeat(full, 30) + "</g>"),
         filters},
        {"30 filtered rectangles spelled out by entities",
         svg(2000, turbulence + "&r10;&r10;&r10;",
             "<!DOCTYPE svg [<!ENTITY r '<rect width=\"2000\" height=\"2000\" filter=\"url(#f)\"/>'>"
             "<!ENTITY r10 '&r;&r;&r;&r;&r;&r;&r;&r;&r;&r;'>]>"),
         filters},
        {"a filter the document type gives every rectangle",
         svg(2000, turbulence + repeat(full, 30), "<!DOCTYPE svg [<!ATTLIST rect filter CDATA \"url(#f)\">]>"), filters},
        {"opacity by a sheet on 40 nested groups over 4000 x 4000",
         svg(4000, "<style>g { opacity: 0.9 }</style>" + repeat("<g>", 40) + "<rect width=\"4000\" height=\"4000\"/>" +
                       repeat("</g>", 40)),
         pictures},
        {"40 nested groups with opacity, each after a comment that closes one",
         svg(4000, repeat("<g opacity=\"0.9\"><!-- </g> -->", 40) + "<rect width=\"4000\" height=\"4000\"/>" + repeat("</g>", 40)),
         pictures},
        {"a group that uses itself", svg(200, "<g id=\"r\"><rect width=\"9\" height=\"9\"/>" + uses + "</g>"), shapes},
        {"a sheet imported from a data: URL",
         svg(200, "<style>@import url(data:text/css,rect%7Bfilter:blur(9px)%7D);</style><rect width=\"9\" height=\"9\"/>"),
         unreadable},
        {"an SVG picture from a data: URL",
         svg(200, "<image width=\"9\" height=\"9\" xlink:href=\"data:image/svg+xml,%3Csvg/%3E\"/>"), unreadable},
        {"a sheet whose property names are escaped",
         svg(200, "<style>rect { fil\\74 er: url(#f) }</style><rect width=\"9\" height=\"9\"/>"), unreadable},
        // Ordinary documents reach the same things in a measure librsvg draws quickly.
        {"a turbulence on 30 rectangles by a sheet over 100 x 100",
         svg(100, "<style>rect { filter: url(#f) }</style>" + turbulence + repeat("<rect width=\"100\" height=\"100\"/>", 30)), ""},
        {"an icon whose sheet sets opacity and fills by class",
         svg(64, "<style>.a { opacity: .5 } .b { fill: #fff; }</style><rect class=\"a\" width=\"64\" height=\"64\"/>"
                 "<path class=\"b\" d=\"M0 0L10 10 20 0z\"/>"),
         ""},
        {"a knob with a drop shadow and 36 ticks through use",
         svg(200, "<defs><filter id=\"s\"><feGaussianBlur stdDeviation=\"2\"/><feOffset dx=\"1\" dy=\"1\"/><feMerge>"
                  "<feMergeNode/><feMergeNode in=\"SourceGraphic\"/></feMerge></filter><rect id=\"r\" x=\"99\" y=\"4\" "
                  "width=\"2\" height=\"10\"/></defs><circle cx=\"100\" cy=\"100\" r=\"90\" filter=\"url(#s)\"/>" +
                      repeat(uses, 36) + "<rect width=\"20\" height=\"20\"/>"),
         ""},
        {"a pattern painted by 20 rectangles",
         svg(200, "<pattern id=\"p\" width=\"10\" height=\"10\" patternUnits=\"userSpaceOnUse\"><rect width=\"5\" "
                  "height=\"5\" opacity=\"0.5\"/></pattern><g fill=\"url(#p)\">" +
                      repeat("<rect width=\"200\" height=\"200\"/>", 20) + "</g>"),
         ""},
        {"a raster picture from a data: URL",
         svg(64, "<image width=\"64\" height=\"64\" preserveAspectRatio=\"none\" xlink:href=\"" + png + "\"/>"), ""},
        {"entities for names, as drawing programs write them",
         "<!DOCTYPE svg [<!ENTITY ns_svg \"http://www.w3.org/2000/svg\"><!ENTITY fill \"#00f\">]>"
         "<svg xmlns=\"&ns_svg;\" width=\"64\" height=\"64\"><rect width=\"64\" height=\"64\" fill=\"&fill;\"/></svg>",
         ""},
    };
    // All cases share this one file, which is emptied and written again for each of them.
    const std::string path = std::string(std::getenv("TMPDIR")) + "/reached.svg";
    for (const auto& c : cases) {
        std::ofstream(path, std::ios::trunc) << c.text;
        std::string refusal;
        // A hostile document the bound missed would take a minute or more; this only stops the wait.
        auto rendering = std::async(std::launch::async, [&] { return RenderSVGFile(path.c_str(), 1.0, nullptr, &refusal); });
        if (rendering.wait_for(std::chrono::minutes(2)) != std::future_status::ready)
            ADD_FAILURE() << c.name << ": still rendering after two minutes";
        // The thread writes to `refusal` and reads `path` and the case by reference, so get() has
        // to wait for it before any of these may go out of scope.
        CLoaded loaded(rendering.get());
        EXPECT_EQ(loaded.Loaded(), c.refusal.empty()) << c.name << ": " << refusal;
        // Compares as many characters as the expectation has. For a drawn case that is none, so
        // there the check on Loaded() carries the result.
        EXPECT_EQ(refusal.substr(0, c.refusal.size()), c.refusal) << c.name;

        // A document that cannot be bounded is refused before librsvg reads it (librsvg may abort
        // the process while reading one): the inline document gives no image.
        std::unique_ptr<IConstSVGImage> inline_(CreateSVGImage(c.text.c_str()));
        // This kind of refusal is made when the image is created, so there is no object to draw
        // and the rest does not apply.
        if (c.refusal == unreadable) {
            EXPECT_EQ(inline_, nullptr) << c.name;
            continue;
        }
        // The other refused documents still give an image object; their bound takes effect at
        // Draw, which must then leave the target empty.
        ASSERT_NE(inline_, nullptr) << c.name;
        // Just the top left 32 x 32 of a document lands here, so a drawn case needs something in
        // that corner. The knob's circle, centred at 100,100 with radius 90, does not reach it,
        // and its 20 x 20 rectangle does.
        CDIBBitmap target({32, 32}, 32);
        std::unique_ptr<IDrawSurface> surface(target.CreateDrawSurface());
        inline_->Draw(*surface);
        surface->Flush();
        // A drawn document must paint at least one pixel and a refused one none at all, so a
        // picture that stops halfway fails too.
        EXPECT_EQ(PaintedPixels(target) > 0, c.refusal.empty()) << c.name << " inline";
    }
}
