/*
 * Checks how UTF-8 strings are turned into clipboard blocks for text and file lists, and back,
 * using in-process clipboards. The round-trip tests write with the ClipboardUtils setters, read
 * with the getters and inspect the stored bytes through Block. The tests for foreign data store
 * hand-built blocks directly with SetData, so the getters meet odd sizes, bad offsets and
 * unterminated names. A getter hands its string to the caller as an array to be freed with
 * delete[], which TakeText does.
 */
#include "gui/dragdrop/ClipboardFormats.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Corvel;
using namespace Corvel::System;

namespace {

// Copies the stored bytes so that they outlive the buffer, which the caller of GetData must
// delete. A type that is not on the clipboard gives an empty vector, the same as a block of no
// bytes.
std::vector<unsigned char> Block(IClipboard& clipboard, const char* type)
{
    std::unique_ptr<Core::IConstBuffer> buffer(clipboard.GetData(type));
    if (!buffer)
        return {};
    const auto* bytes = static_cast<const unsigned char*>(buffer->GetData());
    return std::vector<unsigned char>(bytes, bytes + buffer->GetSize());
}

// Takes ownership of the array. A null pointer becomes "(null)", which keeps it distinct from an
// empty string, and delete[] on null does nothing.
std::string TakeText(char* text)
{
    std::string out = text ? text : "(null)";
    delete[] text;
    return out;
}

// A file list as another program writes it: a header, then names.
std::vector<unsigned char> FileList(std::uint32_t offset, std::uint32_t wide, const std::vector<unsigned char>& names)
{
    // The header takes 20 bytes: the offset at 0, the wide flag at 16, zeros between. The names go
    // in at byte 20 whatever the offset says, so a case can store an offset that does not match.
    std::vector<unsigned char> block(20 + names.size(), 0);
    std::memcpy(block.data(), &offset, 4);
    std::memcpy(block.data() + 16, &wide, 4);
    std::copy(names.begin(), names.end(), block.begin() + 20);
    return block;
}

// Adds no terminator: "abc" gives 6 bytes. A case that needs a NUL has to put it in the text.
std::vector<unsigned char> Wide(const std::u16string& text)
{
    std::vector<unsigned char> out(text.size() * 2);
    std::memcpy(out.data(), text.data(), out.size());
    return out;
}

} // namespace

TEST(ClipboardFormats, TextRoundTripsThroughUTF16)
{
    CInProcessClipboard clipboard;
    const char* texts[] = {"plain", "caf\xC3\xA9 \xF0\x9F\x8E\xB5", "line\r\nbreak"};
    for (const char* text : texts) {
        ASSERT_TRUE(ClipboardUtils::SetText(clipboard, text));
        char* read = nullptr;
        ASSERT_TRUE(ClipboardUtils::GetText(clipboard, read));
        EXPECT_EQ(TakeText(read), text);
    }
    // "é" and the non-BMP note: 1 + 2 UTF-16 units and the NUL.
    ClipboardUtils::SetText(clipboard, "\xC3\xA9\xF0\x9F\x8E\xB5");
    // Those three units and the terminator make four units of 2 bytes each.
    EXPECT_EQ(Block(clipboard, kClipboardTextType).size(), 8u);

    ASSERT_TRUE(ClipboardUtils::SetText(clipboard, ""));
    // Empty text still stores its terminator, one 2-byte unit.
    EXPECT_EQ(Block(clipboard, kClipboardTextType).size(), 2u);
    char* read = nullptr;
    // Reading empty text succeeds but leaves the pointer null, so a caller cannot take success to
    // mean there is a string.
    EXPECT_TRUE(ClipboardUtils::GetText(clipboard, read));
    EXPECT_EQ(read, nullptr);

    EXPECT_FALSE(ClipboardUtils::SetText(clipboard, nullptr));
    // A lead byte without its continuation byte is not valid UTF-8 and is refused.
    EXPECT_FALSE(ClipboardUtils::SetText(clipboard, "\xC3"));
    CInProcessClipboard empty;
    EXPECT_FALSE(ClipboardUtils::GetText(empty, read));
    EXPECT_FALSE(ClipboardUtils::HasText(empty));
}

TEST(ClipboardFormats, ForeignTextWithoutTerminatorOrWithBadSurrogatesIsBounded)
{
    CInProcessClipboard clipboard;
    const std::vector<unsigned char> unterminated = Wide(u"abc");
    // Five of the six bytes are stored: two whole units and half of the third.
    clipboard.SetData(unterminated.data(), static_cast<int>(unterminated.size()) - 1, kClipboardTextType); // odd size
    char* read = nullptr;
    ASSERT_TRUE(ClipboardUtils::GetText(clipboard, read));
    EXPECT_EQ(TakeText(read), "ab"); // the half unit at the end is dropped
    // A high surrogate must be followed by a low one; here an "x" follows, so the whole text is
    // refused instead of being read in part.
    const std::vector<unsigned char> lone = Wide(std::u16string(1, u'\xD800') + u"x");
    clipboard.SetData(lone.data(), static_cast<int>(lone.size()), kClipboardTextType);
    EXPECT_FALSE(ClipboardUtils::GetText(clipboard, read));
    EXPECT_EQ(read, nullptr);
}

TEST(ClipboardFormats, FilePathRoundTripsAsAUTF8FileList)
{
    CInProcessClipboard clipboard;
    const char* path = "/home/me/Mus\xC3\xAFk/take 1.wav";
    ASSERT_TRUE(ClipboardUtils::SetFilePath(clipboard, path));
    EXPECT_TRUE(ClipboardUtils::HasFilePath(clipboard));
    const auto block = Block(clipboard, kClipboardFileListType);
    // The two extra bytes are the NUL that ends the name and the NUL that ends the list.
    ASSERT_EQ(block.size(), 20 + std::strlen(path) + 2);
    CFileListHeader header;
    std::memcpy(&header, block.data(), sizeof header);
    EXPECT_EQ(header.filesOffset, 20u);
    EXPECT_EQ(header.wide, 0u);
    EXPECT_EQ(block[block.size() - 1], 0);
    EXPECT_EQ(block[block.size() - 2], 0);
    char* read = nullptr;
    ASSERT_TRUE(ClipboardUtils::GetFilePath(clipboard, read));
    EXPECT_EQ(TakeText(read), path);

    EXPECT_FALSE(ClipboardUtils::SetFilePath(clipboard, ""));
    EXPECT_FALSE(ClipboardUtils::SetFilePath(clipboard, nullptr));
    // The byte FF cannot occur in UTF-8.
    EXPECT_FALSE(ClipboardUtils::SetFilePath(clipboard, "/bad\xFF"));
}

TEST(ClipboardFormats, ForeignFileListsGiveTheirFirstNameOrAreRefused)
{
    // The NULs are appended one by one, because building a string from a plain literal would stop
    // at the first of them.
    const auto twoWide = Wide(std::u16string(u"/a/\u00E9.wav") + u'\0' + u"/b.wav" + u'\0' + u'\0');
    const std::string narrow = std::string("/x.wav") + '\0' + "/y.wav" + '\0' + '\0';
    const std::vector<unsigned char> narrowBytes(narrow.begin(), narrow.end());
    // Offsets count from the start of the block. With offset 24, the four zero bytes at 20 to 23
    // are skipped and the name "p" starts at 24; offset 8 points into the 20-byte header and is
    // refused.
    struct Case {
        const char* name;
        std::vector<unsigned char> block;
        const char* expected; // null: refused
    } cases[] = {
        {"wide, two files", FileList(20, 1, twoWide), "/a/\xC3\xA9.wav"},
        {"narrow, two files", FileList(20, 0, narrowBytes), "/x.wav"},
        {"names after padding", FileList(24, 0, std::vector<unsigned char>{0, 0, 0, 0, 'p', 0, 0}), "p"},
        {"offset past the end", FileList(4000, 0, narrowBytes), nullptr},
        {"offset inside the header", FileList(8, 0, narrowBytes), nullptr},
        {"name without NUL", FileList(20, 0, std::vector<unsigned char>{'/', 'a'}), nullptr},
        {"wide name without NUL", FileList(20, 1, Wide(u"/ab")), nullptr},
        {"empty list", FileList(20, 0, std::vector<unsigned char>{0, 0}), nullptr},
        {"header cut short", std::vector<unsigned char>(12, 0), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CInProcessClipboard clipboard;
        clipboard.SetData(c.block.data(), static_cast<int>(c.block.size()), kClipboardFileListType);
        char* path = nullptr;
        const bool found = ClipboardUtils::GetFilePath(clipboard, path);
        EXPECT_EQ(found, c.expected != nullptr);
        // For a refused block this also checks that the path stayed null, since TakeText gives
        // "(null)" for it.
        EXPECT_EQ(TakeText(path), c.expected ? c.expected : "(null)");
    }
}
