/*
 * Draws the shared parts of the controls with cairo: text, field frames, button faces and focus
 * rings. The text functions work with whatever font the context holds, so SelectFont comes first,
 * and FitText must measure with the same font that later draws its result.
 * DrawTextCentredVertically also uses the current source colour, which the caller sets. The frame
 * functions set their own colours and build their outlines with RoundedRectangle.
 */
#include "gui/controls/ControlTheme.h"

#include <cairo.h>

#include <cmath>

namespace Corvel::GUI::ControlTheme {

namespace {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

} // namespace

void SetSource(cairo_t* context, const CColor& color)
{
    cairo_set_source_rgb(context, color.r / 255.0, color.g / 255.0, color.b / 255.0);
}

// Only adds the outline to the current path; filling or stroking it is left to the caller.
void RoundedRectangle(cairo_t* context, double x, double y, double width, double height, double radius)
{
    // Corners may take at most half the shorter side, or the arcs would overlap: a 10 by 4 box
    // asked for radius 3 gets 2.
    radius = std::fmin(radius, std::fmin(width, height) / 2.0);
    if (radius <= 0.0) {
        cairo_rectangle(context, x, y, width, height);
        return;
    }
    // Without a new sub-path cairo would draw a line from the current point to the first arc. The
    // straight sides need no calls, since each arc is joined to the end of the one before.
    cairo_new_sub_path(context);
    cairo_arc(context, x + width - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(context, x + width - radius, y + height - radius, radius, 0, M_PI / 2);
    cairo_arc(context, x + radius, y + height - radius, radius, M_PI / 2, M_PI);
    cairo_arc(context, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(context);
}

void SelectFont(cairo_t* context, Platform::NativeFont font)
{
    if (font == nullptr)
        font = Platform::GetDefaultGuiFont();
    cairo_font_face_t* face = Platform::GetNativeFontFace(font);
    // With no face to use, the context keeps the font and size it had.
    if (face == nullptr)
        return;
    cairo_set_font_face(context, face);
    cairo_set_font_size(context, Platform::GetNativeFontPixelSize(font));
}

double MeasureText(cairo_t* context, const std::string& text)
{
    if (text.empty())
        return 0.0;
    cairo_text_extents_t extents;
    cairo_text_extents(context, text.c_str(), &extents);
    // The advance rather than the inked width, so that trailing spaces count too.
    return extents.x_advance;
}

void DrawTextCentredVertically(cairo_t* context, const std::string& text, double x, double top, double height)
{
    if (text.empty())
        return;
    cairo_font_extents_t font;
    cairo_font_extents(context, &font);
    // The line box (ascent plus descent) is centred; its baseline lies ascent below its top.
    const double baseline = top + (height - (font.ascent + font.descent)) / 2.0 + font.ascent;
    // Rounded so the baseline sits on a whole pixel: height 24, ascent 11 and descent 3 give 5 +
    // 11 = 16 below top.
    cairo_move_to(context, x, std::round(baseline));
    cairo_show_text(context, text.c_str());
}

std::string FitText(cairo_t* context, const std::string& text, double width)
{
    if (MeasureText(context, text) <= width)
        return text;
    static const std::string kEllipsis = "\xE2\x80\xA6";
    // The longest start that fits, found by halving (a long text costs a few measures, not one
    // per character); ends are moved back to the start of their character.
    const auto characterStart = [&text](std::size_t end) {
        while (end > 0 && end < text.size() && IsContinuationByte(text[end]))
            --end;
        return end;
    };
    std::size_t fits = 0;         // a start known to fit (0: only the ellipsis, if that)
    std::size_t tooLong = text.size(); // a start known not to fit
    while (true) {
        // Each pass either raises fits or lowers tooLong, so the search ends; both stay on
        // character boundaries.
        const std::size_t middle = characterStart(fits + (tooLong - fits) / 2);
        // For "aé" with fits 1 and tooLong 3, the middle 2 falls back to 1. The next boundary is
        // then 3, already too long, so the loop stops and the result is "a…".
        if (middle <= fits) {
            // No character boundary between: try the one just after fits.
            std::size_t next = fits + 1;
            while (next < tooLong && IsContinuationByte(text[next]))
                ++next;
            if (next >= tooLong || MeasureText(context, text.substr(0, next) + kEllipsis) > width)
                break;
            fits = next;
            continue;
        }
        if (MeasureText(context, text.substr(0, middle) + kEllipsis) <= width)
            fits = middle;
        else
            tooLong = middle;
    }
    if (fits > 0)
        return text.substr(0, fits) + kEllipsis;
    // Where even the ellipsis is too wide, nothing is drawn at all.
    return MeasureText(context, kEllipsis) <= width ? kEllipsis : std::string();
}

void DrawField(cairo_t* context, int width, int height, bool focused, bool enabled, const CColor& background)
{
    // A disabled field ignores the background passed in. The fill covers the full rectangle, so
    // the pixels outside the rounded corners take this colour as well.
    SetSource(context, enabled ? background : kWindowBackground);
    cairo_rectangle(context, 0, 0, width, height);
    cairo_fill(context);
    cairo_set_line_width(context, 1.0);
    SetSource(context, focused ? kFocusBorder : kBorder);
    // A one-pixel line is centred on its path, so the half-pixel inset makes it cover whole pixels
    // instead of blurring over two.
    RoundedRectangle(context, 0.5, 0.5, width - 1.0, height - 1.0, kCornerRadius);
    cairo_stroke(context);
    if (focused) {
        // A second outline one pixel further in makes the focused frame two pixels thick.
        RoundedRectangle(context, 1.5, 1.5, width - 3.0, height - 3.0, kCornerRadius - 1);
        cairo_stroke(context);
    }
}

void DrawButtonFace(cairo_t* context, double x, double y, double width, double height, bool hot, bool pressed,
                    bool focused, bool isDefault, bool enabled)
{
    // Disabled wins over pressed, and pressed over hot. A disabled button also loses the accent
    // border and the focus ring.
    const CColor face = !enabled ? kWindowBackground : pressed ? kButtonPressed : hot ? kButtonHover : kButtonFace;
    RoundedRectangle(context, x + 0.5, y + 0.5, width - 1.0, height - 1.0, kCornerRadius);
    SetSource(context, face);
    // Keeps the path so that the stroke below follows the same outline.
    cairo_fill_preserve(context);
    cairo_set_line_width(context, 1.0);
    SetSource(context, isDefault && enabled ? kFocusBorder : kBorder);
    cairo_stroke(context);
    if (focused && enabled)
        DrawFocusRing(context, x + 2, y + 2, width - 4, height - 4);
}

void DrawFocusRing(cairo_t* context, double x, double y, double width, double height)
{
    // Saved and restored so that the dash pattern, colour and line width do not carry over into
    // what the caller draws next.
    cairo_save(context);
    SetSource(context, kFocusBorder);
    cairo_set_line_width(context, 1.0);
    const double dash[] = {1.0, 1.0};
    cairo_set_dash(context, dash, 2, 0.0);
    RoundedRectangle(context, x + 0.5, y + 0.5, width - 1.0, height - 1.0, kCornerRadius - 1);
    cairo_stroke(context);
    cairo_restore(context);
}

} // namespace Corvel::GUI::ControlTheme
