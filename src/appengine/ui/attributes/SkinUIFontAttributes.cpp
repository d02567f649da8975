// The font attributes every element may carry: they change the font it inherits, and so the
// font of everything inside it.

#include "appengine/ui/SkinUIElementsHandler.h"
#include "core/text/StringFunctions.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Corvel::AppEngine {

// Named rather than anonymous: the module is compiled in unity batches with its neighbours.
namespace FontAttributes {

// The leading base-10 integer (sign allowed), clamped to int; false when there is none.
bool ReadLeadingInteger(const char* text, int& value)
{
    if (!text)
        return false;
    char* end = nullptr;
    // Parsing skips leading white space and stops at the first character that is no digit, so
    // "50%" gives 50 and "+3" gives 3. The sign and the percent mark are left for the caller to
    // look for in the text.
    const long long parsed = std::strtoll(text, &end, 10);
    // No digits were consumed; value keeps what the caller had in it.
    if (end == text)
        return false;
    value = static_cast<int>(std::clamp<long long>(parsed, INT_MIN, INT_MAX));
    return true;
}

// Sizes stay below what any surface draws; a hostile percentage cannot overflow.
int ClampSize(double size) { return static_cast<int>(std::clamp(size, 0.0, 4096.0)); }

// Gives the position of text in words, or current when text is null or matches none. Callers
// therefore list the words in the order of the numbers they store.
int Keyword(const char* text, std::initializer_list<const char*> words, int current)
{
    int index = 0;
    for (const char* word : words) {
        if (text && std::strcmp(text, word) == 0)
            return index;
        ++index;
    }
    return current;
}

} // namespace FontAttributes

// Only reports and changes no font field. An absent attribute is silent; the list of known words
// grows during the search and is used only when none of them matched.
void CSkinUIElementsHandler::WarnUnlessKeyword(const Attributes& attributes, const char* name,
                                               std::initializer_list<const char*> words)
{
    const char* text = attributes.GetAttribute(name);
    if (!text)
        return;
    std::string known;
    for (const char* word : words) {
        if (std::strcmp(text, word) == 0)
            return;
        known += known.empty() ? "" : ", ";
        known += word;
    }
    Log(Core::IMessageLog::kWarning, m_parser.GetMessagePrefix() + Core::OrEmpty(m_parser.GetCurrentElementName()) + ": " +
                                         name + "=\"" + text + "\" is none of " + known + "; the default applies");
}

// The font arrives holding the inherited values and is changed in place, so a field whose
// attribute is absent stays inherited. The size is worked out before the new size mode is stored,
// because the warning about mixed modes compares the two.
void CSkinUIElementsHandler::CreateFontFromAttributes(CStateFont& font, const Attributes& attributes)
{
    using FontAttributes::ClampSize, FontAttributes::Keyword, FontAttributes::ReadLeadingInteger;
    if (const char* face = attributes.GetAttribute("font_face"))
        font.face = face;
    const char* modeText = attributes.GetAttribute("font_size_mode");
    // Any text other than "character" keeps the inherited mode, just as an absent attribute does.
    const int mode = modeText && std::strcmp(modeText, "character") == 0 ? 1 : font.sizeMode;

    const char* sizeText = attributes.GetAttribute("font_size");
    int n = 0;
    // This pass only warns, and it covers both attributes, even a font_height that a valid
    // font_size will override. The n it leaves behind is not relied on: the size is read again
    // below.
    for (const char* name : {"font_size", "font_height"})
        if (const char* text = attributes.GetAttribute(name); text && !ReadLeadingInteger(text, n))
            Log(Core::IMessageLog::kWarning, m_parser.GetMessagePrefix() + Core::OrEmpty(m_parser.GetCurrentElementName()) + ": " +
                                                 name + "=\"" + text +
                                                 "\" is not a size (a number, +n, -n or n%); the inherited size is kept");
    // font_size comes first; font_height counts only when font_size is absent or has no leading
    // number. A null sizeText afterwards means that neither gave a size and the height stays.
    if (!ReadLeadingInteger(sizeText, n)) {
        sizeText = attributes.GetAttribute("font_height");
        if (!ReadLeadingInteger(sizeText, n))
            sizeText = nullptr;
    }
    if (sizeText) {
        // At pixel scale 1.5, "+3" gives 4.5 and so 5, and "-3" gives -5.
        const double scaled = std::round(GetPixelScale() * n); // halves away from zero
        // A sign makes the number a change to the inherited height, so a negative number is never
        // taken as an absolute size. The sign also takes precedence over a percent mark.
        const bool relative = std::strpbrk(sizeText, "+-") != nullptr;
        const bool percent = std::strchr(sizeText, '%') != nullptr;
        if (relative || percent) {
            if (mode != font.sizeMode)
                Log(Core::IMessageLog::kWarning, std::string(m_parser.GetCurrentElementName()) + " font_size=" + sizeText +
                                                     ": mixing font size modes may result in unexpected font size");
            // The percentage uses the unscaled n, since it is a ratio applied to the inherited
            // height: 15 at "50%" is 7.5, cut to 7. With a scaled change of 5, a height of 20
            // becomes 25.
            font.height = relative ? ClampSize(scaled + font.height)
                                   : ClampSize(std::trunc(static_cast<double>(font.height) * n / 100.0));
        } else {
            font.height = ClampSize(scaled);
        }
    }
    // Stored only now, as the comparison above needs the inherited mode.
    font.sizeMode = mode;
    WarnUnlessKeyword(attributes, "font_weight", {"bold", "normal"});
    WarnUnlessKeyword(attributes, "font_style", {"normal", "italic"});
    WarnUnlessKeyword(attributes, "text_decoration", {"none", "underline"});
    WarnUnlessKeyword(attributes, "font_quality", {"default", "anti_alias", "cleartype", "no_anti_alias"});
    // Another weight keeps the inherited one.
    const int weight = Keyword(attributes.GetAttribute("font_weight"), {"bold", "normal"}, -1);
    if (weight != -1)
        font.weight = weight == 0 ? 700 : 400;
    font.italic = Keyword(attributes.GetAttribute("font_style"), {"normal", "italic"}, font.italic ? 1 : 0) == 1;
    font.underline = Keyword(attributes.GetAttribute("text_decoration"), {"none", "underline"}, font.underline ? 1 : 0) == 1;
    // The index itself is stored, so "cleartype" gives 2; the order of this list must not change
    // on its own.
    font.quality = Keyword(attributes.GetAttribute("font_quality"), {"default", "anti_alias", "cleartype", "no_anti_alias"},
                           font.quality);
}

} // namespace Corvel::AppEngine
