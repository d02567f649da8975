#pragma once

// Native fonts: a cairo font face matched by fontconfig, with the record it was made from (the
// values of a GDI font record: a negative height is the character height in pixels, a positive one
// the cell height). Application fonts join the process's fontconfig set.

#include <string>

typedef struct _cairo_font_face cairo_font_face_t;
typedef struct _cairo_scaled_font cairo_scaled_font_t;

namespace Corvel::Platform {

// Rendering quality of a native font, with the GDI numbers.
enum : int { kFontQualityDefault = 0, kFontQualityNonAntialiased = 3, kFontQualityAntialiased = 4, kFontQualityClearType = 5 };

struct CNativeFontRecord {
    std::string faceName; // empty: the system's choice
    int height = 0;
    int weight = 400; // OpenType scale
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    int quality = kFontQualityDefault;
};

struct CNativeFont;
using NativeFont = CNativeFont*;

// Null when fontconfig finds no face at all (logged); the caller owns the font. A family, weight
// and slant are matched once and kept (up to a bound) until the process's font files change.
NativeFont CreateNativeFont(const CNativeFontRecord& record);
// Sets fontconfig up and matches the GUI's default font and the skins' default family, so that an
// editor opened again, perhaps with memory short, has no need to: fontconfig cannot survive a
// refused allocation while it reads its configuration or matches. Called as an editor first opens
// (never for an instance without one); later calls find what was kept. fontconfig's set-up starts
// only with headroom.
void PrepareNativeFonts() noexcept;
// Nothing for null or for the default GUI font, which lives as long as the process.
void DeleteNativeFont(NativeFont font);
// False (record untouched) for null.
bool GetNativeFontRecord(NativeFont font, CNativeFontRecord& record);
// The face (no reference added); null for null.
cairo_font_face_t* GetNativeFontFace(NativeFont font);
// The character height in pixels: minus a height of 0 or less, else the cell height without the
// internal leading (the face's ascent plus descent is the cell). 0 for null.
double GetNativeFontPixelSize(NativeFont font);

// Where a font's underline and strike-out lines go, in the font's user space: offsets of the
// lines' middles below the baseline (negative above it) and their thicknesses.
struct CFontDecorationMetrics {
    double underlineOffset = 0.0;
    double underlineThickness = 0.0;
    double strikeOutOffset = 0.0;
    double strikeOutThickness = 0.0;
};

// From the FreeType face's own metrics where it has them, otherwise fractions of the ascent.
// False (metrics untouched) for a null or failed font.
bool GetFontDecorationMetrics(cairo_scaled_font_t* font, CFontDecorationMetrics& metrics);

// The process's default GUI font: "sans-serif" at a 13-pixel character height (10 points at 96
// DPI). Never deleted.
NativeFont GetDefaultGuiFont();

// Adds a font file to the fonts the process finds by name; false (logged) when fontconfig refuses.
bool AddApplicationFont(const char* path);

// A font file private to the process, counted: every successful add needs one remove, and the
// font leaves the set with its last remove. False (logged) for a file that cannot be read or
// holds no font; such a call needs no remove.
bool AddPrivateFont(const char* path);
// Nothing for a path that was never added.
void RemovePrivateFont(const char* path);
// How many adds of the file are outstanding (0 when it is not in the set).
int GetPrivateFontCount(const char* path);

} // namespace Corvel::Platform
