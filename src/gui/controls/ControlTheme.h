#pragma once

// The one look of the control kit (edit boxes, buttons, check boxes, tabs, lists, scroll bars): a
// plain light theme with the default GUI font, close to a plain GTK light theme. Every control
// takes its colours, sizes and font from here, so the kit changes its look in one place.

#include "core/desktop/Desktop.h"
#include "platform/windowing/NativeFonts.h"

#include <cstdint>
#include <string>

typedef struct _cairo cairo_t;

namespace Corvel::GUI::ControlTheme {

// Red, green, blue bytes; native colour values hold red in the low byte (see ToNative).
struct CColor {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const CColor&) const = default;
};

inline constexpr std::uint32_t ToNative(const CColor& c) { return c.r | (c.g << 8) | (static_cast<std::uint32_t>(c.b) << 16); }
inline constexpr CColor FromNative(std::uint32_t v) { return {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>((v >> 8) & 0xFF), static_cast<std::uint8_t>((v >> 16) & 0xFF)}; }

inline constexpr CColor FromSystem(const System::CSystemColor& c) { return {c.red, c.green, c.blue}; }

// Fields and text are the desktop's own window colours, so that system colours and the kit agree.
inline constexpr CColor kWindowBackground{246, 245, 244}; // behind controls, tab pages, button faces
inline constexpr CColor kFieldBackground = FromSystem(System::kThemeWindowColor); // inside edit boxes and lists
inline constexpr CColor kText = FromSystem(System::kThemeWindowTextColor);
inline constexpr CColor kDisabledText{146, 149, 149};
inline constexpr CColor kBorder{192, 188, 184};
inline constexpr CColor kFocusBorder{53, 132, 228}; // the accent: focus rings, check boxes, selection
inline constexpr CColor kSelectionText{255, 255, 255};
inline constexpr CColor kButtonFace{246, 245, 244};
inline constexpr CColor kButtonHover{248, 248, 247};
inline constexpr CColor kButtonPressed{214, 209, 205};
inline constexpr CColor kCheckMark{255, 255, 255};
inline constexpr CColor kScrollTrough{236, 236, 236};
inline constexpr CColor kScrollThumb{140, 140, 140};

inline constexpr int kCornerRadius = 3;
inline constexpr int kTextPadding = 5;   // between a control's edge and its text
inline constexpr int kCheckBoxSize = 14; // the box of a check box
inline constexpr int kTabHeight = 24;    // the strip of a tab control

void SetSource(cairo_t* context, const CColor& color);
// Fills (and strokes with border when given) a rectangle with rounded corners.
void RoundedRectangle(cairo_t* context, double x, double y, double width, double height, double radius);

// The kit's font: the given native font, else the default GUI font; applied to the context at
// its pixel size.
void SelectFont(cairo_t* context, Platform::NativeFont font);
double MeasureText(cairo_t* context, const std::string& text);
// Draws text with its baseline placed so that the line is vertically centred in [top, top + height].
void DrawTextCentredVertically(cairo_t* context, const std::string& text, double x, double top, double height);
// The longest start of text, cut between whole UTF-8 characters, that fits in width with "…"
// added; the text itself when it fits.
std::string FitText(cairo_t* context, const std::string& text, double width);

// A field frame (edit box, list): white inside, border, accent border when focused.
void DrawField(cairo_t* context, int width, int height, bool focused, bool enabled, const CColor& background);
// A button face in its state.
void DrawButtonFace(cairo_t* context, double x, double y, double width, double height, bool hot, bool pressed,
                    bool focused, bool isDefault, bool enabled);
// A dotted focus ring just inside the rectangle.
void DrawFocusRing(cairo_t* context, double x, double y, double width, double height);

} // namespace Corvel::GUI::ControlTheme
