// The parts of the X11 connection that need no display: reading file lists and packing positions.

#include "platform/windowing/WindowMessages.h"
#include "platform/windowing/X11Display.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(X11DisplayUriList, DecodesLocalFileUrisOnly)
{
    struct Case {
        const char* list;
        std::vector<std::string> paths;
    };
    // Lines may end in CR LF, a bare LF or the end of the text. "localhost" counts as local, any
    // other host does not. A cut-off or non-hexadecimal escape, or an encoded zero byte, drops
    // only its own line, so the last path of the fourth list still comes through.
    const Case cases[] = {
        {"file:///tmp/a%20b/%C3%A9.txt\r\n", {"/tmp/a b/\xC3\xA9.txt"}},
        {"# comment\r\nfile:///one\r\nfile://localhost/two\nhttp://example.org/x\r\n", {"/one", "/two"}},
        {"file://otherhost/three\r\n", {}},
        {"file:///bad%2\r\nfile:///nul%00byte\r\nfile:///broken%G1\r\nfile:///ok%2f", {"/ok/"}},
        {"file://", {}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Corvel::Platform::DecodeFileUriList(c.list), c.paths) << c.list;
}

TEST(X11DisplayUriList, EncodedPathsDecodeToThemselves)
{
    // The second path contains a literal "%25". Its percent sign has to be encoded too, or
    // decoding would shorten it to "%".
    for (const std::string path : {"/tmp/plain.wav", "/a b/%25/\xC3\xA9#?.txt", "/"}) {
        const std::string uri = Corvel::Platform::EncodeFileUri(path);
        EXPECT_EQ(uri.find_first_of(" #?%\x80", 7) == std::string::npos || uri.find('%') != std::string::npos, true);
        EXPECT_EQ(Corvel::Platform::DecodeFileUriList(uri + "\r\n"), std::vector<std::string>{path}) << uri;
    }
    EXPECT_EQ(Corvel::Platform::EncodeFileUri("/a b"), "file:///a%20b");
}

TEST(X11DisplayUriList, FarPositionsAreClampedNotWrapped)
{
    using Corvel::Platform::MakePositionLParam;
    // The position holds x in the low 16 bits and y in the next 16. The signed cast brings
    // negatives back: -5 is stored as 0xFFFB.
    const auto x = [](Corvel::Platform::MessageLParam l) { return static_cast<std::int16_t>(l & 0xFFFF); };
    const auto y = [](Corvel::Platform::MessageLParam l) { return static_cast<std::int16_t>((l >> 16) & 0xFFFF); };
    // Merely cut to 16 bits, 40000 would read as -25536, on the opposite side. The lower limit is
    // -32767, not -32768.
    EXPECT_EQ(x(MakePositionLParam(40000, -40000)), 32767);
    EXPECT_EQ(y(MakePositionLParam(40000, -40000)), -32767);
    EXPECT_EQ(x(MakePositionLParam(-5, 7)), -5);
    EXPECT_EQ(y(MakePositionLParam(-5, 7)), 7);
}

} // namespace
