/*
 * Builds cursor files byte by byte in memory and checks what ReadCursorData makes of them, then
 * how cursors are cached and shared. The helpers nest: a picture goes into a cursor file, and
 * whole cursor files go as chunks into an animated one. The reader turns these into frames of
 * premultiplied pixels, top row first, with a hot spot and, for animations, a delay for each step.
 * The later tests cover the manager, which keeps one native cursor for each file, the system
 * cursors, and the proxy through which a skin uses the manager.
 */
#include "graphics/Cursors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace Corvel::Graphics;
using Corvel::Platform::CCursorFrame;

namespace {

// Appends the lowest bytes of v, least significant first, as these formats store numbers: Put(out,
// 0x0102, 2) adds 0x02 and then 0x01.
void Put(std::vector<unsigned char>& out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Copies exactly four characters without looking for an end, so shorter tags need padding, as in
// "seq " with its space.
void PutTag(std::vector<unsigned char>& out, const char* tag)
{
    out.insert(out.end(), tag, tag + 4);
}

// A 2 x 2 cursor: 32-bit colours (bottom-up rows) and a 1-bit AND mask.
std::vector<unsigned char> TwoByTwoPicture(const std::vector<std::uint32_t>& bgra, std::uint8_t andRowTop, std::uint8_t andRowBottom)
{
    std::vector<unsigned char> dib;
    // The bitmap header's own size: the fields up to the depth take 16 bytes and the six zero
    // fields after it 24.
    Put(dib, 40, 4);
    Put(dib, 2, 4);
    // The header counts the colour rows and the mask rows together, 2 + 2.
    Put(dib, 4, 4); // twice the height
    Put(dib, 1, 2);
    Put(dib, 32, 2);
    for (int i = 0; i < 6; ++i)
        Put(dib, 0, 4);
    for (std::uint32_t pixel : bgra)
        Put(dib, pixel, 4);
    // The mask is stored bottom row first, like the colours, and each row fills four bytes. The
    // leftmost pixel is the top bit of the first byte, so 0x80 masks the left pixel only.
    Put(dib, andRowBottom, 4);
    Put(dib, andRowTop, 4);
    return dib;
}

std::vector<unsigned char> CursorFile(const std::vector<unsigned char>& picture, int hotX, int hotY, int width = 2)
{
    std::vector<unsigned char> file;
    Put(file, 0, 2);
    // Type 2 marks a cursor; an icon would have type 1.
    Put(file, 2, 2);
    Put(file, 1, 2);
    file.push_back(static_cast<unsigned char>(width));
    file.push_back(2);
    file.push_back(0);
    file.push_back(0);
    // In a cursor's directory entry the hot spot takes the place of an icon's planes and depth.
    Put(file, static_cast<std::uint32_t>(hotX), 2);
    Put(file, static_cast<std::uint32_t>(hotY), 2);
    Put(file, static_cast<std::uint32_t>(picture.size()), 4);
    // The picture follows directly after the 6 bytes of header and the single entry of 16.
    Put(file, 22, 4);
    file.insert(file.end(), picture.begin(), picture.end());
    return file;
}

// The size field gives the body's length without tag, size or padding. An odd body gets one more
// byte so that the next chunk starts at an even offset: 3 bytes take 4 + 4 + 3 + 1 = 12.
void PutChunk(std::vector<unsigned char>& out, const char* tag, const std::vector<unsigned char>& body)
{
    PutTag(out, tag);
    Put(out, static_cast<std::uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() & 1)
        out.push_back(0);
}

// Two frames shown as the steps 1, 0, 1 at 10, 20 and 30 jiffies.
std::vector<unsigned char> AnimatedCursor(const std::vector<unsigned char>& first, const std::vector<unsigned char>& second,
                                          std::uint32_t sequenceEntry = 1)
{
    std::vector<unsigned char> header;
    // Nine fields of four bytes. Two frames are stored but three steps are shown, which is why a
    // sequence is needed.
    Put(header, 36, 4);
    Put(header, 2, 4);
    Put(header, 3, 4);
    for (int i = 0; i < 4; ++i)
        Put(header, 0, 4);
    Put(header, 6, 4); // default rate
    Put(header, 3, 4); // flags: icon frames, sequence
    std::vector<unsigned char> rates, sequence, frames;
    for (std::uint32_t r : {10u, 20u, 30u})
        Put(rates, r, 4);
    // The first step's frame can be chosen by the caller, so that a file can name a frame it does
    // not have.
    for (std::uint32_t s : {sequenceEntry, 0u, 1u})
        Put(sequence, s, 4);
    // A list starts with its type, followed by the frames. Each "icon" chunk holds a complete
    // cursor file with directory and hot spot, not a bare picture.
    PutTag(frames, "fram");
    PutChunk(frames, "icon", first);
    PutChunk(frames, "icon", second);
    std::vector<unsigned char> body;
    PutTag(body, "ACON");
    PutChunk(body, "anih", header);
    PutChunk(body, "rate", rates);
    PutChunk(body, "seq ", sequence);
    PutChunk(body, "LIST", frames);
    std::vector<unsigned char> riff;
    PutChunk(riff, "RIFF", body);
    return riff;
}

// Colours as alpha, red, green, blue. The bottom row comes first: red and half-transparent blue,
// then the top row with an empty pixel and green.
const std::vector<std::uint32_t> kRedAndHalfBlue = {0xFFFF0000u, 0x800000FFu, 0x00000000u, 0xFF00FF00u};

} // namespace

TEST(CursorFiles, CursorPicturesBecomePremultipliedFrames)
{
    const auto file = CursorFile(TwoByTwoPicture(kRedAndHalfBlue, 0, 0), 1, 1);
    std::vector<CCursorFrame> frames;
    ASSERT_TRUE(ReadCursorData(file.data(), file.size(), frames, "red.cur"));
    ASSERT_EQ(frames.size(), 1u);
    const CCursorFrame& f = frames[0];
    EXPECT_EQ(f.width, 2);
    EXPECT_EQ(f.height, 2);
    EXPECT_EQ(f.hotX, 1);
    EXPECT_EQ(f.hotY, 1);
    // Rows are stored bottom-up: the file's first row is the picture's bottom one.
    EXPECT_EQ(f.pixels[2], 0xFFFF0000u);
    // Each channel is multiplied by its alpha: 255 * 128 / 255 = 128, which is 0x80. Left at 0xFF
    // the blue would be greater than its alpha, which a premultiplied pixel cannot have.
    EXPECT_EQ(f.pixels[3], 0x80000080u) << "half blue premultiplied";
    EXPECT_EQ(f.pixels[1], 0xFF00FF00u);

    // Without alpha bytes the AND mask says what is transparent.
    const std::vector<std::uint32_t> opaque = {0x00FF0000u, 0x00FF0000u, 0x0000FF00u, 0x0000FF00u};
    // These colours have alpha 0 throughout, and taking that literally would make the cursor
    // invisible. The mask bit hides the top-left pixel, and the others become opaque.
    const auto masked = CursorFile(TwoByTwoPicture(opaque, 0x80, 0x00), 0, 0);
    ASSERT_TRUE(ReadCursorData(masked.data(), masked.size(), frames, "masked.cur"));
    EXPECT_EQ(frames[0].pixels[0], 0u) << "top-left is masked out";
    EXPECT_EQ(frames[0].pixels[1], 0xFF00FF00u);
    EXPECT_EQ(frames[0].pixels[2], 0xFFFF0000u);
}

TEST(CursorFiles, AnimatedCursorsFollowTheirSequenceAndRates)
{
    const auto red = CursorFile(TwoByTwoPicture({0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u}, 0, 0), 0, 0);
    const auto green = CursorFile(TwoByTwoPicture({0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u}, 0, 0), 1, 0);
    const auto ani = AnimatedCursor(red, green);
    std::vector<CCursorFrame> frames;
    ASSERT_TRUE(ReadCursorData(ani.data(), ani.size(), frames, "busy.ani"));
    // There is one frame for each step, not for each stored picture, so the green cursor appears
    // twice, each time with its own hot spot.
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].pixels[0], 0xFF00FF00u);
    EXPECT_EQ(frames[1].pixels[0], 0xFFFF0000u);
    EXPECT_EQ(frames[2].hotX, 1);
    // A jiffy is a sixtieth of a second: 10 * 1000 / 60 = 166.7 is cut to 166, and 30 give 500.
    // The default rate of 6 would have given 100, so the rate chunk takes precedence.
    EXPECT_EQ(frames[0].delayMilliseconds, 166u);
    EXPECT_EQ(frames[2].delayMilliseconds, 500u);
}

TEST(CursorFiles, MalformedFilesGiveNothing)
{
    const auto good = CursorFile(TwoByTwoPicture(kRedAndHalfBlue, 0, 0), 0, 0);
    std::vector<std::vector<unsigned char>> bad;
    // Ends 8 bytes into the 40-byte picture header.
    bad.emplace_back(good.begin(), good.begin() + 30);                // truncated picture
    bad.emplace_back(good.begin(), good.begin() + 10);                // truncated directory
    bad.push_back(good);
    bad.back()[18] = 0xFF; bad.back()[21] = 0x7F;                     // picture offset far outside
    bad.push_back(good);
    bad.back()[22 + 4] = 0xFF; bad.back()[22 + 7] = 0x7F;             // width 2^31
    bad.push_back(good);
    // The depth stands 14 bytes into the picture, which itself starts at 22.
    bad.back()[22 + 14] = 7;                                          // depth 7
    bad.push_back(good);
    // The count promises far more entries than the file has bytes for.
    bad.back()[4] = 0xFF; bad.back()[5] = 0xFF;                       // 65535 entries
    bad.push_back(AnimatedCursor(good, good, 9));                     // a step names frame 9
    const auto ani = AnimatedCursor(good, good);
    // Cuts off the end of the second frame, while the sizes in the enclosing chunks still count
    // the missing bytes.
    bad.emplace_back(ani.begin(), ani.begin() + static_cast<std::ptrdiff_t>(ani.size() - 40));
    bad.push_back({'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'C', 'O', 'N'}); // no header, no frames
    for (std::size_t i = 0; i < bad.size(); ++i) {
        std::vector<CCursorFrame> frames;
        EXPECT_FALSE(ReadCursorData(bad[i].data(), bad[i].size(), frames, "bad")) << "case " << i;
        // A failure must leave no frames behind, not even those read before the fault was found.
        EXPECT_TRUE(frames.empty()) << "case " << i;
    }
}

TEST(Cursors, ManagerSharesOneNativeCursorPerFile)
{
    const std::string path = std::string(std::getenv("TMPDIR")) + "/arrow.cur";
    const auto file = CursorFile(TwoByTwoPicture(kRedAndHalfBlue, 0, 0), 1, 0);
    // The stream is a temporary, so it is closed at the end of this statement and the file is
    // complete before the manager opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    CResourcesManager manager;
    // The caller owns each cursor it gets; what the two have in common is the native handle below.
    std::unique_ptr<ICursor> first(manager.GetCursor(path.c_str()));
    std::unique_ptr<ICursor> second(manager.GetCursor(path.c_str()));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->GetHandle(), second->GetHandle());
    EXPECT_EQ(dynamic_cast<CCursor&>(*first).GetShareCount(), 3) << "two callers and the cache";
    // Gives up the cache's share only. The two callers keep theirs, so the count falls from 3 to 2
    // and the handle still has its frame.
    manager.Purge(false);
    EXPECT_EQ(manager.GetCursorCount(), 0);
    EXPECT_EQ(dynamic_cast<CCursor&>(*first).GetShareCount(), 2);
    EXPECT_EQ(Corvel::Platform::GetCursorFrames(second->GetHandle()).size(), 1u);

    const std::string missing = std::string(std::getenv("TMPDIR")) + "/missing.cur";
    EXPECT_EQ(manager.GetCursor(missing.c_str()), nullptr);
    EXPECT_EQ(manager.GetCursorCount(), 0) << "a failure is not cached: the file is tried again";
    EXPECT_EQ(manager.GetCursor(""), nullptr);
}

TEST(Cursors, SystemCursorsAreSharedAndNeverDestroyed)
{
    std::unique_ptr<ICursor> a(CreateSystemCursor(Corvel::Platform::kCursorOpenHand));
    std::unique_ptr<ICursor> b(CreateSystemCursor(Corvel::Platform::kCursorOpenHand));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetHandle(), b->GetHandle());
    EXPECT_TRUE(Corvel::Platform::IsSystemCursor(a->GetHandle()));
    // Destroying one wrapper must leave the native cursor alone, because the other wrapper uses
    // the same handle.
    a.reset();
    EXPECT_GE(Corvel::Platform::GetCursorFontShape(b->GetHandle()), 0);
    // A number that stands for no system cursor gives null rather than some default shape.
    EXPECT_EQ(CreateSystemCursor(14), nullptr);
    EXPECT_EQ(CreateSystemCursor(-1), nullptr);
}

TEST(Cursors, SkinProxyPurgesThroughToTheProcessWideManager)
{
    // Declared outside the block so that it outlives the proxy, which refers to it.
    CResourcesManager global;
    const std::string image = std::string(CORVEL_TEST_DATA_DIR) + "/interlaced.png";
    {
        CResourcesManagerProxy skin(global);
        std::unique_ptr<ISharedBitmap> bitmap(skin.GetGraphicResourcesManager().GetImage(image.c_str(), 1.0, nullptr));
        ASSERT_NE(bitmap, nullptr);
        auto& globalGraphics = dynamic_cast<CGraphicResourcesManagerBase&>(global.GetGraphicResourcesManager());
        // The image was requested through the proxy, but the entry is in the process-wide manager.
        EXPECT_EQ(globalGraphics.GetImageEntryCount(), 1);
        // The caller's share goes first, so that the cache holds the image on its own when the
        // proxy is destroyed at the end of the block.
        bitmap.reset();
    }
    // The entry is gone although nothing was purged by hand: the end of the proxy did it.
    EXPECT_EQ(dynamic_cast<CGraphicResourcesManagerBase&>(global.GetGraphicResourcesManager()).GetImageEntryCount(), 0);
}
