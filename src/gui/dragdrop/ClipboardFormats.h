#pragma once

// The clipboard's type names and the helpers that read and write plain text and a file path on
// any IClipboard, so that copy and paste, drag and drop and other programs agree on the bytes.
//
// Text: UTF-16 (native byte order) with its terminating NUL. File lists: a 20-byte header of five
// 32-bit fields (offset of the list, drop point x and y, non-client flag, wide flag), then the
// names, each NUL-terminated, and one more NUL ending the list. Names are UTF-8 on this platform
// (wide flag 0); lists written with the wide flag hold UTF-16 names and are read as well.

#include "core/desktop/Clipboard.h"

#include <cstdint>

namespace Corvel::System {

inline constexpr const char* kClipboardTextType = "Corvel::Win32::CF_UNICODETEXT";
inline constexpr const char* kClipboardFileListType = "Corvel::Win32::CF_HDROP";

struct CFileListHeader {
    std::uint32_t filesOffset = 20;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t nonClient = 0;
    std::uint32_t wide = 0;
};
static_assert(sizeof(CFileListHeader) == 20);

namespace ClipboardUtils {

bool HasText(IClipboard& clipboard);
bool HasFilePath(IClipboard& clipboard);
// False without a text block or for one that is not UTF-16 text; otherwise true, with text a new
// UTF-8 string for the caller (delete[]), or null for an empty text.
bool GetText(IClipboard& clipboard, char*& text);
// False without a file list or for a list that is malformed (offsets outside the block, names
// without their NUL) or empty; otherwise true, with path the first name as a new UTF-8 string for
// the caller (delete[]).
bool GetFilePath(IClipboard& clipboard, char*& path);
// False for null text or text that is not UTF-8.
bool SetText(IClipboard& clipboard, const char* text);
// False for a null or empty path, or one that is not UTF-8.
bool SetFilePath(IClipboard& clipboard, const char* path);

} // namespace ClipboardUtils

} // namespace Corvel::System
