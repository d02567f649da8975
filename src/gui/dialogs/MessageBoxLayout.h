#pragma once

// Where the parts of a message box go: the message wrapped to a readable width (line feeds kept,
// words too wide for a line broken between characters), the icon beside it, and a row of buttons
// along the bottom, right-aligned. Measured with the default GUI font, so the box fits its text;
// a box that would be taller than the screen keeps the lines that fit and ends with an ellipsis.
// The box has the control kit's look; its own sizes are below.

#include "core/desktop/Desktop.h"
#include "core/Geometry.h"
#include "gui/controls/ControlTheme.h"

#include <cstdint>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_scaled_font cairo_scaled_font_t;

namespace Corvel::GUI {

// The message box's look: the control kit's one theme (window and text colours are those of
// System::GetSystemColor), with the icons' colours and the box's own sizes.
inline constexpr System::CSystemColor MessageBoxColor(const ControlTheme::CColor& c) { return {c.r, c.g, c.b}; }

struct CMessageBoxTheme {
    using CColor = System::CSystemColor;
    static constexpr CColor kBackground = System::kThemeWindowColor;
    static constexpr CColor kText = System::kThemeWindowTextColor;
    static constexpr CColor kButtonBand = MessageBoxColor(ControlTheme::kWindowBackground);
    static constexpr CColor kButtonFace = MessageBoxColor(ControlTheme::kButtonFace);
    static constexpr CColor kButtonPressed = MessageBoxColor(ControlTheme::kButtonPressed);
    static constexpr CColor kButtonBorder = MessageBoxColor(ControlTheme::kBorder);
    static constexpr CColor kDefaultButtonBorder = MessageBoxColor(ControlTheme::kFocusBorder);
    static constexpr CColor kInfoIcon{0, 102, 204};
    static constexpr CColor kErrorIcon{210, 40, 40};
    static constexpr CColor kWarningIcon{245, 190, 30};

    static constexpr int kMargin = 12;
    static constexpr int kIconSize = 32;
    static constexpr int kIconGap = 12;
    static constexpr int kMaxTextWidth = 420;
    static constexpr int kMinClientWidth = 160;
    static constexpr int kButtonHeight = 26;
    static constexpr int kButtonMinWidth = 80;
    static constexpr int kButtonMaxWidth = 240;
    static constexpr int kButtonPadding = 12;
    static constexpr int kButtonSpacing = 8;
    static constexpr int kButtonBandPadding = 11;
    static constexpr double kFontPixelSize = 13.0; // the default GUI font's character height
};

struct CMessageBoxLayout {
    Core::C2DSize clientSize;
    Core::C2DRectangle icon; // empty without an icon
    Core::C2DRectangle text;
    std::vector<std::string> lines;
    int lineHeight = 0;
    int ascent = 0;
    int buttonBandTop = 0;
    std::vector<Core::C2DRectangle> buttons;
    std::vector<std::string> buttonLabels; // shortened with an ellipsis when wider than a button
};

// The default GUI font at the theme's size, for measuring and drawing; the caller destroys it.
// Null when no font can be made.
cairo_scaled_font_t* CreateMessageBoxFont();

// Lays out a box with the icon (or none), the message and the button labels, within the screen.
CMessageBoxLayout LayOutMessageBox(cairo_scaled_font_t* font, const std::string& message, bool hasIcon,
                                   const std::vector<std::string>& labels, const Core::C2DSize& screen);

// The message as lines at most maxWidth wide (pixels); at most maxLines lines, the last one ending
// with an ellipsis when text was left out.
std::vector<std::string> WrapMessageText(cairo_scaled_font_t* font, const std::string& message, double maxWidth,
                                         std::size_t maxLines);

} // namespace Corvel::GUI
