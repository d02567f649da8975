/*
 * Computes the geometry of a message box from measured text. LayOutMessageBox drives the rest: it
 * shortens the button labels, has WrapMessageText split the message into lines, and derives the
 * client size from whichever of content, buttons and minimum needs most. Text is cleaned before it
 * is measured, as the helpers that step through it by character rely on valid UTF-8. Drawing must
 * use the font that was measured, or lines and labels would not fit their rectangles. A null font
 * measures as zero width, so nothing is then wrapped or shortened to a width.
 */
#include "gui/dialogs/MessageBoxLayout.h"

#include "platform/windowing/NativeFonts.h"

#include <cairo.h>
#include <utf8.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace Corvel::GUI {

namespace {

using BoxTheme = CMessageBoxTheme;

const char kMessageEllipsis[] = "\xE2\x80\xA6";

// cairo refuses a whole drawing for one bad byte: invalid sequences become U+FFFD, control
// characters blanks.
std::string CleanMessageText(const std::string& text)
{
    std::string valid;
    valid.reserve(text.size());
    utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(valid));
    // Bytes of multi-byte characters are 0x80 or higher, so a test byte by byte cannot damage
    // them. Tabs and carriage returns become blanks, and so does a zero byte, which would
    // otherwise end the text early in the c_str() calls. Line feeds stay for WrapMessageText to
    // split at.
    for (char& c : valid)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n')
            c = ' ';
    return valid;
}

// The length in bytes of the UTF-8 character that starts with lead (valid text).
std::size_t UTF8CharacterLength(unsigned char lead)
{
    // The lead byte alone gives the length: 0xC3 starts 2 bytes, 0xE2 starts 3. A continuation
    // byte would be misread as a lead, so callers must step from one character start to the next.
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

double MessageTextWidth(cairo_scaled_font_t* font, const char* text)
{
    if (font == nullptr)
        return 0.0;
    cairo_text_extents_t extents;
    cairo_scaled_font_text_extents(font, text, &extents);
    return extents.x_advance;
}

// The longest prefix of label, ending in an ellipsis when cut, no wider than width.
std::string FitMessageLabel(cairo_scaled_font_t* font, const std::string& label, double width)
{
    if (MessageTextWidth(font, label.c_str()) <= width)
        return label;
    std::string fitted = label;
    while (!fitted.empty()) {
        // Drops one whole character from the end. Continuation bytes have the form 10xxxxxx, so
        // the cut moves back over them to the lead byte: for the bytes C3 A9 both go.
        std::size_t cut = fitted.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(fitted[cut]) & 0xC0) == 0x80)
            --cut;
        fitted.resize(cut);
        if (MessageTextWidth(font, (fitted + kMessageEllipsis).c_str()) <= width)
            break;
    }
    // When not even one character fits, the result is the ellipsis alone, whatever its width.
    return fitted + kMessageEllipsis;
}

// Greedy wrapping of one paragraph: breaks after the last blank that fits, or between characters
// when a word alone is too wide. Stops adding once lines holds maxLines.
void WrapMessageParagraph(cairo_scaled_font_t* font, const std::string& paragraph, double maxWidth, std::size_t maxLines,
                   std::vector<std::string>& lines, bool& truncated)
{
    std::string line;
    double width = 0.0;
    std::size_t blank = std::string::npos; // the last blank of line
    double widthAfterBlank = 0.0;          // the width of what follows it
    // Fails, and marks the text as truncated, when a further line is wanted but lines is full. A
    // text that needs exactly maxLines lines is therefore not truncated.
    auto emit = [&](std::string text) {
        if (lines.size() >= maxLines) {
            truncated = true;
            return false;
        }
        lines.push_back(std::move(text));
        return true;
    };
    for (std::size_t at = 0; at < paragraph.size();) {
        const std::size_t length = std::min(UTF8CharacterLength(static_cast<unsigned char>(paragraph[at])), paragraph.size() - at);
        const std::string character = paragraph.substr(at, length);
        at += length;
        const double advance = MessageTextWidth(font, character.c_str());
        // The test for an empty line guarantees progress: a character wider than maxWidth is still
        // placed, on a line of its own.
        if (width + advance > maxWidth && !line.empty()) {
            if (character == " ") {
                // A blank at the end of a line is the break itself.
                if (!emit(line))
                    return;
                line.clear();
                width = 0.0;
                blank = std::string::npos;
                continue;
            }
            // Breaks at the last blank and carries the rest over. With 10 pixels a character and a
            // maxWidth of 50, "ab cdef" overflows at the "e": "ab" is emitted, "cd" stays with its
            // width of 20, and the line goes on to "cdef". The blank itself is dropped.
            if (blank != std::string::npos) {
                if (!emit(line.substr(0, blank)))
                    return;
                line.erase(0, blank + 1);
                width = widthAfterBlank;
            } else {
                if (!emit(line))
                    return;
                line.clear();
                width = 0.0;
            }
            // blank was the last one in the line, so what is carried over holds none.
            blank = std::string::npos;
        }
        if (character == " ") {
            blank = line.size();
            widthAfterBlank = 0.0;
        } else if (blank != std::string::npos) {
            widthAfterBlank += advance;
        }
        line += character;
        width += advance;
    }
    // Also runs for an empty paragraph, which gives an empty line and so keeps blank lines in the
    // message.
    emit(line);
}

} // namespace

cairo_scaled_font_t* CreateMessageBoxFont()
{
    cairo_font_face_t* face = Platform::GetNativeFontFace(Platform::GetDefaultGuiFont());
    if (face == nullptr)
        return nullptr;
    cairo_matrix_t size;
    cairo_matrix_t identity;
    // The pixel size goes into the font matrix and the drawing transformation stays the identity,
    // so measured widths are in pixels.
    cairo_matrix_init_scale(&size, BoxTheme::kFontPixelSize, BoxTheme::kFontPixelSize);
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_scaled_font_t* font = cairo_scaled_font_create(face, &size, &identity, options);
    cairo_font_options_destroy(options);
    // cairo reports failure through the status of the returned object, not through a null pointer,
    // and the failed object is still released.
    if (cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS) {
        cairo_scaled_font_destroy(font);
        return nullptr;
    }
    return font;
}

std::vector<std::string> WrapMessageText(cairo_scaled_font_t* font, const std::string& message, double maxWidth,
                                         std::size_t maxLines)
{
    std::vector<std::string> lines;
    if (maxLines == 0)
        return lines;
    const std::string text = CleanMessageText(message);
    bool truncated = false;
    // The comparison includes the end of the text: an empty message gives one empty line, and
    // "a\n" gives "a" and an empty line.
    for (std::size_t start = 0; start <= text.size() && !truncated;) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        WrapMessageParagraph(font, text.substr(start, end - start), maxWidth, maxLines, lines, truncated);
        start = end + 1;
    }
    if (truncated && !lines.empty()) {
        std::string& last = lines.back();
        // If the line with its ellipsis is too wide, the first cut in FitMessageLabel removes that
        // ellipsis before any text goes, so the result never has two.
        last = FitMessageLabel(font, last + kMessageEllipsis, maxWidth);
    }
    return lines;
}

CMessageBoxLayout LayOutMessageBox(cairo_scaled_font_t* font, const std::string& message, bool hasIcon,
                                   const std::vector<std::string>& labels, const Core::C2DSize& screen)
{
    CMessageBoxLayout layout;
    cairo_font_extents_t extents{};
    if (font != nullptr)
        cairo_scaled_font_extents(font, &extents);
    // At least 1, because the line height is a divisor below and a null font leaves the extents at
    // zero.
    layout.lineHeight = std::max(1, static_cast<int>(std::ceil(extents.height)));
    layout.ascent = static_cast<int>(std::ceil(extents.ascent));

    const int screenWidth = screen.width > 0 ? screen.width : 1920;
    const int screenHeight = screen.height > 0 ? screen.height : 1080;

    // The buttons: each as wide as its label needs, within the theme's limits and the screen.
    const int count = std::max(1, static_cast<int>(labels.size()));
    // The screen's width is shared among the buttons, then limited. Four buttons on a 320 pixel
    // screen get (320 - 24 - 24) / 4 = 68 each; on 1920 the share is 468 and the limit of 240
    // applies. The lower bound leaves 8 pixels for the label inside the padding.
    const int maxButtonWidth = std::clamp(
        (screenWidth - 2 * BoxTheme::kMargin - (count - 1) * BoxTheme::kButtonSpacing) / count, 2 * BoxTheme::kButtonPadding + 8,
        BoxTheme::kButtonMaxWidth);
    // Lowered to the maximum when that is smaller, as in the 68 pixel case, since std::clamp needs
    // its lower bound not to exceed the upper one.
    const int minButtonWidth = std::min(BoxTheme::kButtonMinWidth, maxButtonWidth);
    int buttonsWidth = 0;
    std::vector<int> buttonWidths;
    for (const std::string& label : labels) {
        const std::string fitted = FitMessageLabel(font, CleanMessageText(label), maxButtonWidth - 2 * BoxTheme::kButtonPadding);
        const int width = std::clamp(static_cast<int>(std::ceil(MessageTextWidth(font, fitted.c_str()))) + 2 * BoxTheme::kButtonPadding,
                                     minButtonWidth, maxButtonWidth);
        layout.buttonLabels.push_back(fitted);
        buttonWidths.push_back(width);
        // A sum above zero means a button came before, so the spacing is added between buttons and
        // not before the first: two of 80 take 168.
        buttonsWidth += width + (buttonsWidth > 0 ? BoxTheme::kButtonSpacing : 0);
    }
    const int bandHeight = BoxTheme::kButtonHeight + 2 * BoxTheme::kButtonBandPadding;

    // The message: as wide as the screen allows, as many lines as fit on it.
    const int iconWidth = hasIcon ? BoxTheme::kIconSize + BoxTheme::kIconGap : 0;
    const int maxTextWidth = std::max(40, std::min(BoxTheme::kMaxTextWidth, screenWidth - 2 * BoxTheme::kMargin - iconWidth));
    // With 1080 pixels of height, a band of 48 and a line height of 16 this is 1008 / 16 = 63
    // lines. At least one line is kept on a tiny screen.
    const int maxLines = std::max(1, (screenHeight - bandHeight - 2 * BoxTheme::kMargin) / layout.lineHeight);
    layout.lines = WrapMessageText(font, message, maxTextWidth, static_cast<std::size_t>(maxLines));
    int textWidth = 0;
    for (const std::string& line : layout.lines)
        textWidth = std::max(textWidth, static_cast<int>(std::ceil(MessageTextWidth(font, line.c_str()))));
    const int textHeight = static_cast<int>(layout.lines.size()) * layout.lineHeight;

    const int contentHeight = std::max(textHeight, hasIcon ? BoxTheme::kIconSize : 0);
    const int contentWidth = iconWidth + textWidth;
    // With an icon, a text 200 wide and two buttons of 80, the content needs 44 + 200 + 24 = 268
    // and the buttons 168 + 24 = 192, so the width is 268. One line of 16 beside the icon gives a
    // height of 32 + 24 + 48 = 104.
    layout.clientSize.width =
        std::max({contentWidth + 2 * BoxTheme::kMargin, buttonsWidth + 2 * BoxTheme::kMargin, BoxTheme::kMinClientWidth});
    layout.clientSize.height = contentHeight + 2 * BoxTheme::kMargin + bandHeight;
    if (hasIcon)
        layout.icon = Core::C2DRectangle(BoxTheme::kMargin, BoxTheme::kMargin + (contentHeight - BoxTheme::kIconSize) / 2,
                                         BoxTheme::kIconSize, BoxTheme::kIconSize);
    // A short message stands level with the middle of the icon.
    layout.text = Core::C2DRectangle(BoxTheme::kMargin + iconWidth, BoxTheme::kMargin + (contentHeight - textHeight) / 2,
                                     textWidth, textHeight);
    layout.buttonBandTop = layout.clientSize.height - bandHeight;

    // Starts so that the last button ends at the right margin: in a box 268 wide, 268 - 12 - 168 =
    // 88, the second button is at 176 and ends at 256. buttons and buttonLabels are filled in the
    // same order, and PaintButton uses one index for both.
    int x = layout.clientSize.width - BoxTheme::kMargin - buttonsWidth;
    for (int width : buttonWidths) {
        layout.buttons.emplace_back(x, layout.buttonBandTop + BoxTheme::kButtonBandPadding, width, BoxTheme::kButtonHeight);
        x += width + BoxTheme::kButtonSpacing;
    }
    return layout;
}

} // namespace Corvel::GUI
