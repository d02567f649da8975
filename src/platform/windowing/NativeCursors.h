#pragma once

// Native cursors: the frames of a cursor (pictures with a hot spot and a delay), turned into an X
// cursor for a display when a window shows it. Without a display a cursor is its frames alone,
// which is how cursors are loaded and tested headless. System cursors map to the X cursor font.

#include <cstdint>
#include <vector>

namespace Corvel::Platform {

struct CCursorFrame {
    int width = 0;
    int height = 0;
    int hotX = 0;
    int hotY = 0;
    unsigned delayMilliseconds = 0;
    // Premultiplied 0xAARRGGBB, rows top-down.
    std::vector<std::uint32_t> pixels;
};

// The size of cursor pictures chosen from files that hold several.
inline constexpr int kDefaultCursorSize = 32;
// Kinds of system cursors.
enum : int {
    kCursorArrow = 0, kCursorHand, kCursorCross, kCursorWait, kCursorUpArrow, kCursorSizeAll, kCursorSizeWE,
    kCursorSizeNS, kCursorSizeNWSE, kCursorSizeNESW, kCursorNo, kCursorAppStarting, kCursorIBeam, kCursorOpenHand,
    kCursorKindCount
};

struct CNativeCursor;
using NativeCursor = CNativeCursor*;

// Null for no frames or a frame whose pixels do not match its size; the caller owns the cursor.
NativeCursor CreateNativeCursor(std::vector<CCursorFrame> frames);
// Nothing for null or a system cursor.
void DestroyNativeCursor(NativeCursor cursor);
// The system cursor of a kind (never destroyed, the same at every call), null for another kind.
NativeCursor GetSystemCursor(int kind);
bool IsSystemCursor(NativeCursor cursor);
// The frames of a file cursor; empty for a system cursor or null.
const std::vector<CCursorFrame>& GetCursorFrames(NativeCursor cursor);
// The X cursor font shape of a system cursor, -1 otherwise.
int GetCursorFontShape(NativeCursor cursor);
// The X cursor (an XID) on display (an Xlib Display*), made on first use and kept with the cursor;
// 0 without a display or when the server refuses.
unsigned long GetX11Cursor(NativeCursor cursor, void* display);
// Frees the X cursors made on display, before the connection closes: a later connection makes its
// own, however Xlib allocates it.
void ReleaseX11Cursors(void* display);

// A file in the X cursor format (libxcursor), frames at the default size; empty when the file is
// not one or cannot be read.
std::vector<CCursorFrame> LoadXcursorFile(const char* path);

} // namespace Corvel::Platform
