/*
 * Converts between UTF-8 C strings and the byte blocks that an IClipboard holds for text and file
 * lists. The getters take a block, check its bounds, and hand back a new string through the
 * reference parameter, which is null after any failure. The setters validate the input, build the
 * whole block including its terminators, and pass it to SetData. Malformed blocks are logged to
 * stderr, while a missing block or a rejected setter argument just gives false.
 */
#include "gui/dragdrop/ClipboardFormats.h"

#include "core/text/StringFunctions.h"
#include "core/text/TextEncoding.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Corvel::System {

namespace {

std::unique_ptr<Core::IConstBuffer> ReadBlock(IClipboard& clipboard, const char* type)
{
    return std::unique_ptr<Core::IConstBuffer>(clipboard.GetData(type));
}

// The UTF-16 units of bytes up to the first NUL unit or the end of the block, whichever comes
// first (data from other programs may lack the NUL).
std::u16string ReadUTF16(const unsigned char* bytes, std::size_t size)
{
    std::u16string units;
    // The bound i + 1 < size drops an odd last byte: with size 5, units are read at 0 and 2, and
    // byte 4 is ignored. The memcpy below avoids assuming that the block is aligned for char16_t.
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        char16_t unit;
        std::memcpy(&unit, bytes + i, sizeof unit);
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    return units;
}

void LogClipboardError(const char* what)
{
    std::fprintf(stderr, "Corvel: Error: clipboard: %s\n", what);
}

// A new UTF-8 string of units for the caller; null (logged) when they are not UTF-16.
char* DetachUTF8(const std::u16string& units, const char* what)
{
    CUTF8Converter converter;
    char* text = converter.DetachUTF8(units.c_str());
    if (text == nullptr)
        LogClipboardError(what);
    return text;
}

bool IsValidUTF8(const char* text)
{
    CUTF8Converter converter;
    return converter.ToWide(text) != nullptr;
}

} // namespace

namespace ClipboardUtils {

// Tests just for the presence of the type; GetText can still fail on the content.
bool HasText(IClipboard& clipboard)
{
    return clipboard.HasData(kClipboardTextType);
}

bool HasFilePath(IClipboard& clipboard)
{
    return clipboard.HasData(kClipboardFileListType);
}

bool GetText(IClipboard& clipboard, char*& text)
{
    text = nullptr;
    auto block = ReadBlock(clipboard, kClipboardTextType);
    if (!block)
        return false;
    // A block without data counts as size 0, so nothing is read through the null pointer and the
    // text is taken as empty.
    const std::u16string units =
        ReadUTF16(static_cast<const unsigned char*>(block->GetData()), block->GetData() ? block->GetSize() : 0);
    // An empty text is a success with text left null, so callers must check the pointer as well as
    // the result.
    if (units.empty())
        return true;
    text = DetachUTF8(units, "the text on the clipboard is not valid UTF-16");
    return text != nullptr;
}

bool GetFilePath(IClipboard& clipboard, char*& path)
{
    path = nullptr;
    auto block = ReadBlock(clipboard, kClipboardFileListType);
    if (!block)
        return false;
    const auto* bytes = static_cast<const unsigned char*>(block->GetData());
    const std::size_t size = bytes ? block->GetSize() : 0;
    CFileListHeader header;
    // All 20 header bytes must be present before they are copied out.
    if (size < sizeof header) {
        LogClipboardError("the file list is shorter than its header");
        return false;
    }
    std::memcpy(&header, bytes, sizeof header);
    // An offset equal to size is refused too: offset 20 in a 20-byte block leaves no names. Past
    // this check the subtraction below cannot wrap, and available is at least 1.
    if (header.filesOffset < sizeof header || header.filesOffset >= size) {
        LogClipboardError("the file list's offset lies outside the block");
        return false;
    }
    const unsigned char* names = bytes + header.filesOffset;
    const std::size_t available = size - header.filesOffset;
    if (header.wide != 0) {
        const std::u16string first = ReadUTF16(names, available);
        // ReadUTF16 stops at a NUL or at the end of the block without telling which, so the size
        // decides. A name of 5 units needs 12 bytes with its NUL; if available is 10, the NUL is
        // missing and the list is refused.
        if (first.empty() || (first.size() + 1) * 2 > available) {
            LogClipboardError("the file list holds no terminated name");
            return false;
        }
        path = DetachUTF8(first, "a file name on the clipboard is not valid UTF-16");
        return path != nullptr;
    }
    // The search is bounded by available, so a list without a NUL is not read past its end. A NUL
    // in first place means an empty list.
    const void* end = std::memchr(names, 0, available);
    if (end == nullptr || end == names) {
        LogClipboardError("the file list holds no terminated name");
        return false;
    }
    path = Core::DuplicateString(std::string_view(reinterpret_cast<const char*>(names),
                                                  static_cast<const unsigned char*>(end) - names));
    return true;
}

bool SetText(IClipboard& clipboard, const char* text)
{
    if (text == nullptr)
        return false;
    CUTF8Converter converter;
    const char16_t* wide = converter.ToWide(text);
    if (wide == nullptr)
        return false;
    std::size_t units = 0;
    while (wide[units] != 0)
        ++units;
    // The terminating NUL is part of the block: "Hi" has 2 units and takes 6 bytes.
    const std::size_t bytes = (units + 1) * sizeof(char16_t);
    // SetData takes the size as an int, so a larger count would not survive the cast.
    if (bytes > static_cast<std::size_t>(INT32_MAX))
        return false;
    return clipboard.SetData(wide, static_cast<int>(bytes), kClipboardTextType);
}

bool SetFilePath(IClipboard& clipboard, const char* path)
{
    if (Core::IsStringEmpty(path) || !IsValidUTF8(path))
        return false;
    const std::size_t length = std::strlen(path);
    // The header and terminators are subtracted from the limit instead of being added to length,
    // so the check itself cannot overflow.
    if (length > static_cast<std::size_t>(INT32_MAX) - sizeof(CFileListHeader) - 2)
        return false;
    // The zero fill supplies the last two bytes, the NUL of the name and the one ending the list.
    // For "/tmp/a" the block has 28 bytes: header 0 to 19, name 20 to 25, zeros at 26 and 27.
    std::vector<unsigned char> block(sizeof(CFileListHeader) + length + 2, 0);
    // The defaults fit this layout: the names start at 20, right after the header, and wide is 0
    // for one-byte characters.
    const CFileListHeader header;
    std::memcpy(block.data(), &header, sizeof header);
    std::memcpy(block.data() + sizeof header, path, length);
    return clipboard.SetData(block.data(), static_cast<int>(block.size()), kClipboardFileListType);
}

} // namespace ClipboardUtils

} // namespace Corvel::System
