// The attributes of elements that draw text: the inherited font and colour, and how the text is
// laid out in its widget.

#include "appengine/parser/AttributeReaders.h"
#include "appengine/ui/SkinUIElementsHandler.h"
#include "graphics/Font.h"
#include "gui/widgets/TextDrawer.h"
#include "gui/controls/Tooltip.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace Corvel::AppEngine {

// Named rather than anonymous: the module is compiled in unity batches with its neighbours.
namespace TextAttributes {

// The fit mode a keyword names; -1 for anything else, which keeps the drawer's own.
int ReadFitMode(const char* text)
{
    const std::string_view mode(text ? text : "");
    if (mode == "truncate")
        return Graphics::kFitTruncate;
    if (mode == "ellipsis")
        return Graphics::kFitEllipsis;
    if (mode == "abbreviate")
        return Graphics::kFitAbbreviate;
    return -1;
}

// Exact keywords; anything else centres.
int ReadAlignment(const Containers::IConstNamedAttributes& attributes, const char* name, const char* first,
                  const char* last)
{
    if (IsAttributeEqual(attributes, name, first))
        return 0;
    if (IsAttributeEqual(attributes, name, last))
        return 2;
    return 1;
}

// A font size to the nearest whole pixel, at least 1 and within what fonts are made at.
int PixelCount(double size)
{
    return static_cast<int>(std::clamp(std::round(size), 1.0, 4096.0));
}

} // namespace TextAttributes

void CSkinUIElementsHandler::DescribeFont(const CStateFont& font, Graphics::IFontDescription& description)
{
    description.SetFaceName(font.face.c_str());
    description.SetSize(font.height,
                        font.sizeMode == 1 ? Graphics::kFontSizeUnitCharacter : Graphics::kFontSizeUnitCell);
    description.SetWeight(font.weight);
    description.SetItalic(font.italic);
    description.SetUnderline(font.underline);
    // The skin's quality keywords are in the order of the antialias modes.
    description.SetAntialiasMode(font.quality);
}

Graphics::CSharedFont CSkinUIElementsHandler::GetCurrentSharedFont() const
{
    const CStateFont& font = GetCurrentFont();
    Graphics::CFontDescription description;
    DescribeFont(font, description);
    // A cell's characters are a whole number of pixels high: made at the scaled cell they would
    // round apart from the unscaled ones (10 pixels in a cell of 12, 21 in one of 24), and text
    // would lay out larger at one scale than at another. They take the unscaled characters'
    // height, scaled.
    const double scale = GetPixelScale();
    if (font.sizeMode != 1 && scale > 0.0 && scale != 1.0 && font.height > 0) {
        Graphics::CFontDescription unscaled;
        DescribeFont(font, unscaled);
        unscaled.SetSize(TextAttributes::PixelCount(font.height / scale), Graphics::kFontSizeUnitCell);
        const double characters = Graphics::CSharedFont(Graphics::GetFontManager(), unscaled).GetPixelSize(nullptr);
        if (characters > 0.0)
            description.SetSize(TextAttributes::PixelCount(characters * scale), Graphics::kFontSizeUnitCharacter);
    }
    return Graphics::CSharedFont(Graphics::GetFontManager(), description);
}

bool CSkinUIElementsHandler::ApplyTextAttributes(Graphics::CTextDrawer& drawer, const Attributes& attributes)
{
    drawer.SetAutoSize(false);
    drawer.SetPixelScale(GetPixelScale());
    drawer.SetFont(GetCurrentSharedFont());
    const std::uint32_t color = GetTextColor();
    const std::uint8_t rgb[3] = {static_cast<std::uint8_t>(color & 0xFF),
                                 static_cast<std::uint8_t>((color >> 8) & 0xFF),
                                 static_cast<std::uint8_t>((color >> 16) & 0xFF)};
    drawer.SetColor(rgb);
    drawer.SetTransparent(true);
    if (const int fit = TextAttributes::ReadFitMode(attributes.GetAttribute("fit_text")); fit != -1)
        drawer.SetFitMode(fit);

    WarnUnlessKeyword(attributes, "text_h_align", {"left", "center", "right"});
    WarnUnlessKeyword(attributes, "text_v_align", {"top", "center", "bottom"});
    Graphics::CTextFormat format;
    const unsigned singleLine = IsAttributeTrue(attributes, "multiline") ? 0u : 1u;
    format.flags = singleLine | (IsAttributeTrue(attributes, "word_break") ? 2u : 0u);
    format.horizontalAlignment = TextAttributes::ReadAlignment(attributes, "text_h_align", "left", "right");
    format.verticalAlignment = TextAttributes::ReadAlignment(attributes, "text_v_align", "top", "bottom");
    format.angle = GetFontEscapement();
    drawer.SetTextFormat(format);
    return true;
}

const Graphics::IFont& CSkinUIElementsHandler::GetTooltipFont()
{
    if (!m_tooltipFont) {
        // A tooltip made for the purpose draws with the system's tooltip font until told otherwise.
        GUI::Widgets::CTooltip probe(0);
        Graphics::IFont& font = probe.GetFont();
        m_tooltipFont.reset(font.GetHandle() ? font.Clone() : Graphics::GetDefaultFont().Clone());
    }
    return *m_tooltipFont;
}

void CSkinUIElementsHandler::ApplyTooltipAttributes(GUI::Widgets::CTooltipBase& tooltip, const Attributes& attributes)
{
    tooltip.SetShowOnClick(IsAttributeTrue(attributes, "show_on_click"));
    const Graphics::IFontDescription& system = GetTooltipFont().GetDescription();
    CStateFont font;
    font.face = system.GetFaceName() ? system.GetFaceName() : "";
    font.height = system.GetSize();
    font.weight = system.GetWeight();
    font.italic = system.IsItalic();
    font.underline = system.IsUnderline();
    font.quality = system.GetAntialiasMode();
    font.sizeMode = GetCurrentFont().sizeMode;
    CreateFontFromAttributes(font, attributes);
    Graphics::CFontDescription description;
    DescribeFont(font, description);
    tooltip.SetFont(Graphics::CSharedFont(Graphics::GetFontManager(), description));
}

} // namespace Corvel::AppEngine
