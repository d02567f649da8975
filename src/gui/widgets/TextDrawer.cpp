/*
 * Measures, shortens and paints one text. The measurement is cached in m_extents and redone only
 * while m_remeasure is set, which a new text or font does; changes of format, scale or auto-size
 * reuse the extents and just work out the box again. UpdateAutoSize turns that box into the
 * drawer's size, and Draw fits the text to whatever size is then in force. Setters store their
 * state and flag before they call UpdateAutoSize, because it reads them.
 */
#include "gui/widgets/TextDrawer.h"

#include "core/text/TextAbbreviation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Corvel::Graphics {

namespace {

constexpr const char* kEllipsis = "...";

int RoundToInt(double value)
{
    return static_cast<int>(std::lround(value));
}

bool SameColor(const std::uint8_t a[3], const std::uint8_t b[3])
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

bool IsContinuationByte(unsigned char c)
{
    // Continuation bytes have the bit form 10xxxxxx, that is 0x80 to 0xBF.
    return (c & 0xC0) == 0x80;
}

// Drops the last whole character (a lead byte and its continuation bytes).
void RemoveLastCharacter(std::string& text)
{
    std::size_t end = text.size();
    while (end > 0 && IsContinuationByte(static_cast<unsigned char>(text[end - 1])))
        --end;
    // Takes the lead byte off too: for C3 A9 the loop stops at end = 1 and the text becomes empty.
    // Text of continuation bytes alone is emptied as well.
    text.resize(end > 0 ? end - 1 : 0);
}

} // namespace

// Looks only at the last character and drops it if its lead byte promises more bytes than are
// there. For 41 E2 82 the lead is E2, which needs 3 bytes but has 2, so the result is 1.
std::size_t TrimToUTF8Boundary(const char* text, std::size_t length)
{
    if (length == 0)
        return 0;
    // Find the start of the last character and whether it is complete.
    std::size_t start = length;
    while (start > 0 && IsContinuationByte(static_cast<unsigned char>(text[start - 1])))
        --start;
    if (start == 0)
        return 0; // only continuation bytes
    const auto lead = static_cast<unsigned char>(text[start - 1]);
    // A byte that is no valid lead counts as a one-byte character and is kept.
    const std::size_t need = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    return length - (start - 1) >= need ? length : start - 1;
}

CTextDrawer::CTextDrawer(const Core::TIConstValue<const char*>& text, bool autoSize)
    : m_text(text), m_font(GetDefaultFont().Clone()), m_autoWidth(autoSize), m_autoHeight(autoSize)
{
    m_format.flags = 1;
    m_format.verticalAlignment = kTextAlignMiddle;
    m_format.horizontalAlignment = kTextAlignCenter;
    m_text.GetValueChangedEventProvider().AddListener(m_textChanged);
    // m_remeasure starts out true, so this measures the initial text; without auto-size the
    // measuring waits until it is needed.
    UpdateAutoSize();
}

CTextDrawer::~CTextDrawer()
{
    // The source outlives the drawer, so a command left registered would be run on a destroyed
    // object at the next text change.
    m_text.GetValueChangedEventProvider().RemoveListener(&m_textChanged);
}

void CTextDrawer::SetColor(const std::uint8_t rgb[3])
{
    // An unchanged colour returns before Invalidate, so setting the same value repeatedly causes
    // no redraw.
    if (SameColor(rgb, m_color))
        return;
    std::memcpy(m_color, rgb, 3);
    Invalidate();
}

void CTextDrawer::SetBackgroundColor(const std::uint8_t rgb[3])
{
    if (SameColor(rgb, m_background))
        return;
    std::memcpy(m_background, rgb, 3);
    Invalidate();
}

void CTextDrawer::SetTransparent(bool transparent)
{
    if (transparent == m_transparent)
        return;
    m_transparent = transparent;
    Invalidate();
}

void CTextDrawer::SetFitMode(int mode)
{
    if (mode == m_fitMode)
        return;
    m_fitMode = mode;
    Invalidate();
}

void CTextDrawer::SetFont(const IFont& font)
{
    // The clone is made before the old font is released, so even the reference from GetFont may be
    // passed in.
    m_font.reset(font.Clone());
    m_remeasure = true;
    Invalidate();
    UpdateAutoSize();
}

void CTextDrawer::SetTextFormat(const CTextFormat& format)
{
    // No new measurement is needed: the format enters only when the box is computed and when the
    // text is drawn.
    m_format = format;
    Invalidate();
    UpdateAutoSize();
}

void CTextDrawer::SetAutoSize(bool width, bool height)
{
    if (width == m_autoWidth && height == m_autoHeight)
        return;
    m_autoWidth = width;
    m_autoHeight = height;
    UpdateAutoSize();
}

void CTextDrawer::OnTextChanged()
{
    m_remeasure = true;
    Invalidate();
    UpdateAutoSize();
}

void CTextDrawer::Measure(IDrawSurface* surface)
{
    m_remeasure = false;
    m_extents = MeasureText(m_text.GetValue(), m_font.get(), surface);
}

C2DSize CTextDrawer::GetBoxSize() const
{
    const double scale = m_pixelScale;
    if (scale == 1.0)
        return GetTextBoxSize(C2DDoublePoint(m_extents.width, m_extents.height), m_format);
    // Extents are in pixels, so they are divided down to units first and the finished box is
    // scaled up: at scale 2, a box of 16 units becomes 32 pixels.
    const C2DSize units = GetTextBoxSize(C2DDoublePoint(m_extents.width / scale, m_extents.height / scale), m_format);
    return C2DSize(RoundToInt(units.width * scale), RoundToInt(units.height * scale));
}

void CTextDrawer::SetPixelScale(double scale)
{
    // Bounded like the skin's scales, so that a box stays within what an int holds.
    scale = std::isfinite(scale) && scale > 0.0 ? std::clamp(scale, 1.0 / 64.0, 64.0) : 1.0;
    if (scale == m_pixelScale)
        return;
    m_pixelScale = scale;
    Invalidate();
    UpdateAutoSize();
}

void CTextDrawer::UpdateAutoSize()
{
    if (!m_autoWidth && !m_autoHeight)
        return;
    if (m_remeasure)
        Measure(nullptr);
    const C2DSize box = GetBoxSize();
    const C2DSize current = GetSize();
    // A dimension that is not automatic keeps its current value.
    SetSize(C2DSize(m_autoWidth ? box.width : current.width, m_autoHeight ? box.height : current.height));
}

void CTextDrawer::ComputeTextSize(C2DSize& size, int, IDrawSurface* surface)
{
    if (m_remeasure)
        Measure(surface);
    size = GetBoxSize();
}

bool CTextDrawer::SetOpacity(double opacity)
{
    m_opacity = m_transparent ? opacity : 1.0;
    return m_transparent;
}

// Expects the drawer's font to be set on the surface already, as both callers do, since widths are
// measured with it.
std::string CTextDrawer::FitText(IDrawSurface& surface, const std::string& text) const
{
    IDrawFont& font = surface.GetFont();
    const auto widthOf = [&font](const std::string& s) { return font.GetTextSize(s.c_str(), kTextAsTypographicLine).x; };
    std::string shown = text;
    int measured = static_cast<int>(std::ceil(widthOf(shown)));
    const int available = GetSize().width;
    // Each pass has to make shown shorter or the loop would not end; the empty test stops it when
    // not even one character fits.
    while (available < measured && !shown.empty()) {
        switch (m_fitMode) {
        case kFitTruncate:
            RemoveLastCharacter(shown);
            measured = RoundToInt(widthOf(shown));
            break;
        case kFitEllipsis:
            RemoveLastCharacter(shown);
            // Measured with the dots, though shown itself stays without them until the loop is
            // over; otherwise the next pass would remove a dot instead of a character.
            measured = RoundToInt(widthOf(shown + kEllipsis));
            break;
        default: { // abbreviate
            const std::size_t before = shown.size();
            // Starts again from the full text each time, asking for one byte less than is shown
            // now.
            const Core::CCharString shorter =
                Core::AbbreviateText(Core::CCharString(text.c_str()), static_cast<int>(before) - 1, false);
            const char* bytes = shorter.GetString() ? shorter.GetString() : "";
            // The abbreviation counts bytes: a character cut in two is dropped whole.
            shown.assign(bytes, TrimToUTF8Boundary(bytes, std::strlen(bytes)));
            if (shown.size() >= before) // no progress: take the last character off
                RemoveLastCharacter(shown);
            measured = RoundToInt(widthOf(shown));
            break;
        }
        }
    }
    // If every character had to go, the dots alone remain, whatever the width.
    if (shown != text && m_fitMode == kFitEllipsis)
        shown += kEllipsis;
    return shown;
}

std::string CTextDrawer::GetFittedText(IDrawSurface& surface)
{
    const char* value = m_text.GetValue();
    const std::string text = value ? value : "";
    if (m_fitMode == kFitNone)
        return text;
    // The state is saved because setting the font would otherwise change the surface for the
    // caller.
    surface.SaveState();
    surface.GetFont().SetFont(m_font.get());
    std::string shown = FitText(surface, text);
    surface.RestoreState();
    return shown;
}

void CTextDrawer::Draw(IDrawSurface& surface)
{
    surface.SaveState();
    const C2DSize size = GetSize();
    if (!m_transparent) {
        SetSourceColor(surface, m_background, m_opacity);
        FillRectangle(surface, C2DRectangle(0, 0, size.width, size.height));
    }
    SetSourceColor(surface, m_color, m_opacity);
    surface.GetFont().SetFont(m_font.get());
    const char* value = m_text.GetValue();
    const std::string text = value ? value : "";
    const std::string shown = m_fitMode != kFitNone ? FitText(surface, text) : text;
    const C2DRectangle box(0, 0, size.width, size.height);
    // m_extents describes the whole text, so it is passed on only when nothing was cut off. For a
    // shortened text the pending measurement also stays pending.
    if (shown == text) {
        if (m_remeasure)
            Measure(&surface);
        DrawText(surface, shown.c_str(), box, m_format, &m_extents);
    } else {
        DrawText(surface, shown.c_str(), box, m_format, nullptr);
    }
    surface.RestoreState();
}

} // namespace Corvel::Graphics
