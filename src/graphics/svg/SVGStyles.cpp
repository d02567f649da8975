/*
 * Reads style properties into a CSVGStyleEffect, which records the costliest drawing they may
 * cause instead of the cascade's exact outcome. ApplySVGProperty is the hub: a presentation
 * attribute comes to it directly, while style attributes and rule blocks are first split into
 * declarations by SVGCss::ApplyDeclarationList. CSVGStyleSheets::Add cleans a sheet, AddRules
 * walks its blocks and AddRule files each effect under one key taken from the end of a selector.
 * Collect then merges whatever is filed under an element's name, id and classes, so the sheets
 * have to be added before elements are looked up. Specificity, source order and media conditions
 * are ignored throughout, so that where rules compete the larger cost counts.
 */
#include "graphics/svg/SVGStyles.h"

#include "graphics/svg/SVGGeometry.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <utility>

namespace Corvel::Graphics {

// Named rather than anonymous: the module is compiled in unity batches with its neighbours.
namespace SVGCss {

// The white space of CSS, spelled out because std::isspace also takes the vertical tab and depends
// on the locale.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The result is a view into the same characters, so it lives only as long as the caller's text.
std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Works byte by byte, so the copy has the length of the original and an offset found in one holds
// in the other; AddURLs depends on this. The cast to unsigned char is needed because std::tolower
// is undefined for negative values.
std::string Lower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Only the value is lowered, so keyword must be passed in lower case.
bool IsKeyword(std::string_view value, std::string_view keyword)
{
    return Lower(Trim(value)) == keyword;
}

// Bytes from 0x80 up count as name characters, which keeps a UTF-8 name in one piece.
bool IsNameCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// The closing bracket of the one at at, brackets nested and quoted text skipped; npos when it
// never closes.
std::size_t FindClosing(std::string_view text, std::size_t at)
{
    // The text at at must be the opening bracket itself: it raises depth to 1, and the bracket
    // that brings depth back to 0 is the answer. In "(a(b)c)" from 0, depth goes 1, 2, 1, 0 and
    // the result is 6. The three kinds share one counter and are not matched against each other.
    int depth = 0;
    char quote = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (quote != 0) {
            quote = c == quote ? 0 : quote;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if ((c == ')' || c == ']' || c == '}') && --depth == 0) {
            return at;
        }
    }
    return std::string_view::npos;
}

// Past the closing bracket of the one at at; the text's end when it never closes.
std::size_t SkipBracketed(std::string_view text, std::size_t at)
{
    const std::size_t close = FindClosing(text, at);
    return close == std::string_view::npos ? text.size() : close + 1;
}

// The parts of text between separators outside brackets and quotes.
template <typename Visit>
void SplitOutside(std::string_view text, char separator, Visit visit)
{
    // In "url(a;b);c" split at semicolons, the bracketed one is skipped and the parts are
    // "url(a;b)" and "c". Curly brackets are not skipped here.
    std::size_t start = 0;
    char quote = 0;
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (quote != 0) {
            quote = c == quote ? 0 : quote;
            ++at;
        } else if (c == '"' || c == '\'') {
            quote = c;
            ++at;
        } else if (c == '(' || c == '[') {
            at = SkipBracketed(text, at);
        } else if (c == separator) {
            visit(text.substr(start, at - start));
            start = ++at;
        } else {
            ++at;
        }
    }
    // The last part is visited even when empty, so "a;" gives "a" and "", and an empty text gives
    // one empty part. Visitors must cope with that.
    visit(text.substr(start));
}

// Opacity of 1 or more (100 %) makes no layer; anything else may.
bool IsOpaque(std::string_view value)
{
    // "1" and "100%" are opaque, "50%" is not. Anything that does not start with a number, such as
    // inherit, is reported as not opaque, so the estimate assumes a layer.
    value = Trim(value);
    double number = 0.0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error != std::errc())
        return false;
    // What follows the number decides its scale: nothing for a plain factor, a percent sign for
    // hundredths. Any other remainder is taken as not opaque.
    const std::string_view rest = Trim(value.substr(static_cast<std::size_t>(end - value.data())));
    return (rest.empty() && number >= 1.0) || (rest == "%" && number >= 100.0);
}

void AddURLs(std::string_view value, ESVGReach reach, CSVGStyleEffect& effect)
{
    // The lowered copy serves only to find "url(" in any case. The id is cut from value at the
    // same offsets, because ids are case-sensitive.
    const std::string lower = Lower(value);
    for (std::size_t at = lower.find("url("); at != std::string::npos; at = lower.find("url(", at + 4)) {
        std::size_t start = at + 4;
        while (start < value.size() && IsSpace(value[start]))
            ++start;
        // For "url( '#a' )" the space is passed, the quote is remembered and the text up to the
        // matching quote, "#a", is taken, giving the reference "a". Without a quote the address
        // ends at the first closing bracket.
        const char quote = start < value.size() && (value[start] == '"' || value[start] == '\'') ? value[start] : 0;
        start += quote != 0 ? 1 : 0;
        std::size_t end = start;
        while (end < value.size() && (quote != 0 ? value[end] != quote : value[end] != ')'))
            ++end;
        const std::string_view url = Trim(value.substr(start, end - start));
        // Only the document's own elements: a file is never loaded without a base location.
        if (url.size() > 1 && url.front() == '#')
            effect.AddReference(std::string(url.substr(1)), reach);
    }
}

// CSS filter functions, each a primitive librsvg runs over the image: a blur costs as much as
// feGaussianBlur, a drop shadow is a blur, an offset, a flood and their composition.
void AddFilterFunctions(std::string_view value, CSVGStyleEffect& effect)
{
    for (std::size_t at = 0; at < value.size();) {
        if (!IsNameCharacter(value[at])) {
            ++at;
            continue;
        }
        const std::size_t start = at;
        while (at < value.size() && IsNameCharacter(value[at]))
            ++at;
        // A word with no bracket after it, such as inherit, is no function and adds nothing. The
        // position is already past the word, so the loop still advances.
        if (at >= value.size() || value[at] != '(')
            continue;
        const std::string name = Lower(value.substr(start, at - start));
        // Skipping the arguments keeps words inside them, such as a colour function in a drop
        // shadow, from being counted as filters.
        at = SkipBracketed(value, at);
        // AddURLs records a referenced filter, so counting it here too would charge for it twice.
        if (name == "url")
            continue;
        const bool shadow = name == "drop-shadow";
        // Functions in one value run one after another, so their costs add up: "blur(2px)
        // drop-shadow(1px 1px 2px)" gives 1.6 + 3.0 = 4.6 units and 1 + 5 = 6 results. Merge, in
        // contrast, takes the larger of two effects.
        effect.filterUnits += name == "blur" ? 1.6 : shadow ? 3.0 : 1.0;
        effect.filterResults += shadow ? 5 : 1;
    }
}

// The sizes a font-size (or the font shorthand) may set: each number with its unit, as pixels, a
// factor of the parent's size or of the root's. A unit not known here counts every way; a number
// without one (a size in user units, or the shorthand's weight or line height) counts as pixels.
void AddFontSizes(std::string_view value, CSVGStyleEffect& effect)
{
    const std::string text = Lower(value);
    // Any of these words counts as 48 pixels, whichever size it names. They are searched as
    // substrings, so "smaller" is caught by "small", and "larger" by "large" besides setting the
    // factor below.
    static constexpr std::string_view kKeywords[] = {"xx-small", "x-small", "small", "medium", "large",
                                                     "x-large",  "xx-large", "xxx-large", "inherit", "initial"};
    for (std::string_view keyword : kKeywords)
        if (text.find(keyword) != std::string::npos)
            effect.fontPixels = std::max(effect.fontPixels, 48.0);
    if (text.find("larger") != std::string::npos)
        effect.fontFactor = std::max(effect.fontFactor, 1.2);
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.')) {
            ++at;
            continue;
        }
        // In "-2px" the number starts at 1 right after the sign, so the size is negative; in
        // "foo-2" the character before the sign belongs to a name, so it is not. The number itself
        // is read without its sign.
        const std::size_t start = at;
        // A minus sign of its own, not one inside a name ("Foo-2").
        effect.negativeFont = effect.negativeFont || (start > 0 && text[start - 1] == '-' &&
                                                      (start == 1 || !IsNameCharacter(text[start - 2])));
        while (at < text.size() && (std::isdigit(static_cast<unsigned char>(text[at])) || text[at] == '.'))
            ++at;
        // An "e" begins an exponent only when a digit or a sign follows: "2e3" is one number,
        // while "2em" leaves "em" to be read as the unit.
        if (at + 1 < text.size() && text[at] == 'e' &&
            (std::isdigit(static_cast<unsigned char>(text[at + 1])) || text[at + 1] == '+' || text[at + 1] == '-')) {
            at += 2;
            while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
                ++at;
        }
        double number = 0.0;
        // A number that double cannot hold is taken as infinite, so it raises the estimate instead
        // of dropping out of it. A lone dot is no number and is passed over.
        const auto [end, error] = std::from_chars(text.data() + start, text.data() + at, number);
        if (error == std::errc::result_out_of_range || !std::isfinite(number))
            number = HUGE_VAL;
        else if (error != std::errc())
            continue;
        // Never steps back before the scanned run: for "1.2.3" from_chars stops after "1.2", but
        // the rest is not read again as a number of its own.
        at = std::max(at, static_cast<std::size_t>(end - text.data()));
        std::size_t unitEnd = at;
        while (unitEnd < text.size() &&
               (std::isalpha(static_cast<unsigned char>(text[unitEnd])) || text[unitEnd] == '%'))
            ++unitEnd;
        const std::string_view unit = std::string_view(text).substr(at, unitEnd - at);
        at = unitEnd;
        const double scale = SVGUserUnitsPer(unit);
        // A unit of fixed length becomes pixels at once; the relative ones stay factors, because
        // neither the parent's nor the root's size is known here. So "150%" gives a factor of 1.5,
        // and an ex counts as a whole em.
        if (scale > 0.0) {
            effect.fontPixels = std::max(effect.fontPixels, number * scale);
        } else if (unit == "em" || unit == "ex" || unit == "%") {
            effect.fontFactor = std::max(effect.fontFactor, unit == "%" ? number / 100.0 : number);
        } else if (unit == "rem") {
            effect.fontRootFactor = std::max(effect.fontRootFactor, number);
        } else {
            effect.fontPixels = std::max(effect.fontPixels, number);
            effect.fontFactor = std::max(effect.fontFactor, number);
            effect.fontRootFactor = std::max(effect.fontRootFactor, number);
        }
    }
}

// The pattern a stroke-dasharray sets: the length of outline per dash, in user units, its
// period (the sum of its lengths, twice for an odd count, as cairo repeats them) over the dashes
// drawn in it, and those dashes. None (or all zero, which librsvg draws solid) is infinitely
// spaced; what is not read here (percentages, font-relative units, negative lengths) is spaced by
// 0, its entries still counted.
void AddDashes(std::string_view value, CSVGStyleEffect& effect)
{
    const std::string text = Lower(Trim(value));
    double spacing = HUGE_VAL;
    double dashes = 0.0;
    // For none, spacing stays infinite and dashes 0, yet setsDashes is still set below, so the
    // element is known to have a pattern of its own.
    if (text != "none" && text != "initial") {
        double sum = 0.0;
        double count = 0.0;
        bool read = true;
        SplitOutside(text, ',', [&](std::string_view part) {
            for (std::size_t at = 0; at < part.size();) {
                while (at < part.size() && IsSpace(part[at]))
                    ++at;
                std::size_t end = at;
                while (end < part.size() && !IsSpace(part[end]))
                    ++end;
                if (end == at)
                    break;
                double length = 0.0;
                bool percentage = false;
                // After the first entry that cannot be read, read stays false and later entries
                // are no longer parsed, only counted. The sum is not used in that case.
                read = read && ReadSVGLength(part.substr(at, end - at), length, percentage) && !percentage &&
                       length >= 0.0;
                sum += length;
                count += 1.0;
                at = end;
            }
        });
        // "4 2" has one dash in a period of 6. "5 3 2" repeats with the roles swapped, so a period
        // of 20 has 3 dashes.
        dashes = std::fmod(count, 2.0) == 1.0 ? count : count / 2.0;
        // A spacing of 0 is the densest pattern there is, so whatever could not be read is
        // estimated at its worst, with at least one dash per period.
        if (!read || count == 0.0 || !std::isfinite(sum)) {
            spacing = 0.0;
            dashes = std::max(dashes, 1.0);
        } else if (sum > 0.0) {
            // The same formula serves odd and even counts: "4 2" gives 2 * 6 / 2 = 6 and "5 3 2"
            // gives 2 * 10 / 3, about 6.67.
            spacing = 2.0 * sum / count;
        } else {
            dashes = 0.0;
        }
    }
    // The first pattern is taken as it is, because the initial dashSpacing of 0 would win any
    // minimum. setsDashes must therefore be raised only after this line.
    effect.dashSpacing = effect.setsDashes ? std::min(effect.dashSpacing, spacing) : spacing;
    effect.dashesPerPeriod = std::max(effect.dashesPerPeriod, dashes);
    effect.setsDashes = true;
}

// A stroke-width in user units, or as a fraction of the viewport's normalized diagonal; infinite
// where not read here.
void AddStrokeWidth(std::string_view value, CSVGStyleEffect& effect)
{
    double width = 0.0;
    bool percentage = false;
    if (!ReadSVGLength(Trim(value), width, percentage))
        width = HUGE_VAL;
    // A percentage depends on the viewport, which is not known here, so it is kept apart from the
    // widths in user units. The sign is dropped, so a negative width counts by its size.
    effect.setsStrokeWidth = true;
    if (percentage)
        effect.strokeWidthPart = std::max(effect.strokeWidthPart, std::fabs(width));
    else
        effect.strokeWidth = std::max(effect.strokeWidth, std::fabs(width));
}

// CSS escapes spell names and URLs this reading would not see, and a data: URL loads a sheet or a
// picture it does not read: a text with either is refused, with the reason in unreadable.
bool IsReadable(std::string_view text, const char* what, std::string& unreadable)
{
    // Escapes are looked for first, so a text with both problems is refused for its escapes. When
    // the text is readable, unreadable is left as it was.
    const char* problem = text.find('\\') != std::string_view::npos ? " uses escapes, which are not read here"
                          : MentionsDataURL(text)                    ? " loads a data: URL"
                                                                     : nullptr;
    if (problem)
        unreadable = std::string(what) + problem;
    return problem == nullptr;
}

// "name: value; ..." as a style attribute or a rule's block holds them.
void ApplyDeclarationList(std::string_view text, CSVGStyleEffect& effect)
{
    // Only the first colon separates name from value, so later ones stay in the value. Parts
    // without a colon, such as the empty one after a final semicolon, are dropped. The name is
    // lowered because ApplySVGProperty compares it exactly.
    SplitOutside(text, ';', [&](std::string_view declaration) {
        const std::size_t colon = declaration.find(':');
        if (colon != std::string_view::npos)
            ApplySVGProperty(Lower(Trim(declaration.substr(0, colon))), declaration.substr(colon + 1), effect);
    });
}

} // namespace SVGCss

// Repeated ids are kept and counted each time. The 65th reference is not stored but raises
// tooManyReferences, so the list stays bounded for hostile or generated documents alike.
void CSVGStyleEffect::AddReference(std::string id, ESVGReach reach)
{
    if (references.size() < kMostReferences)
        references.push_back({std::move(id), reach});
    else
        tooManyReferences = true;
}

// Flags are joined and sizes take the larger value, so the order of merging affects only the order
// of the references. The one minimum is dashSpacing, where shorter means more dashes. other must
// not be this same object, since its references are walked while this list grows.
void CSVGStyleEffect::Merge(const CSVGStyleEffect& other)
{
    layer = layer || other.layer;
    geometry = geometry || other.geometry;
    fontPixels = std::max(fontPixels, other.fontPixels);
    fontFactor = std::max(fontFactor, other.fontFactor);
    fontRootFactor = std::max(fontRootFactor, other.fontRootFactor);
    negativeFont = negativeFont || other.negativeFont;
    // A side that sets no pattern holds a meaningless 0, so it must not enter the minimum. This
    // reads setsDashes before it is updated further down.
    if (other.setsDashes)
        dashSpacing = setsDashes ? std::min(dashSpacing, other.dashSpacing) : other.dashSpacing;
    dashesPerPeriod = std::max(dashesPerPeriod, other.dashesPerPeriod);
    setsDashes = setsDashes || other.setsDashes;
    setsStrokeWidth = setsStrokeWidth || other.setsStrokeWidth;
    strokeWidth = std::max(strokeWidth, other.strokeWidth);
    strokeWidthPart = std::max(strokeWidthPart, other.strokeWidthPart);
    capsDashes = capsDashes || other.capsDashes;
    unscaledStroke = unscaledStroke || other.unscaledStroke;
    placesText = placesText || other.placesText;
    anchorsText = anchorsText || other.anchorsText;
    filterUnits = std::max(filterUnits, other.filterUnits);
    filterResults = std::max(filterResults, other.filterResults);
    tooManyReferences = tooManyReferences || other.tooManyReferences;
    for (const CSVGReference& reference : other.references)
        AddReference(reference.id, reference.reach);
}

// Brackets are not skipped, only quotes, and from must itself lie outside a quoted text. A quote
// that never closes hides everything after it, which gives npos.
std::size_t FindOutsideQuotes(std::string_view text, std::size_t from, std::string_view stops)
{
    char quote = 0;
    for (std::size_t at = from; at < text.size(); ++at) {
        const char c = text[at];
        if (quote != 0)
            quote = c == quote ? 0 : quote;
        else if (c == '"' || c == '\'')
            quote = c;
        else if (stops.find(c) != std::string_view::npos)
            return at;
    }
    return std::string_view::npos;
}

// Tries a match from every position, so the scheme is found wherever it stands, even as the end of
// a longer word.
bool MentionsDataURL(std::string_view text)
{
    static constexpr std::string_view kScheme = "data:";
    for (std::size_t at = 0; at < text.size(); ++at) {
        std::size_t matched = 0;
        for (std::size_t next = at; next < text.size() && matched < kScheme.size(); ++next) {
            const char c = text[next];
            // Tabs and line breaks are passed without ending the match, so "da", a line break and
            // "ta:" still count as the scheme.
            if (c == '\t' || c == '\n' || c == '\r')
                continue;
            if (std::tolower(static_cast<unsigned char>(c)) != kScheme[matched])
                break;
            ++matched;
        }
        if (matched == kScheme.size())
            return true;
    }
    return false;
}

// The names are compared exactly, so the caller passes them in lower case.
bool IsSVGGeometryProperty(std::string_view name)
{
    static constexpr std::string_view kNames[] = {"x",  "y",  "width", "height", "cx",        "cy",
                                                  "r",  "rx", "ry",    "d",      "transform", "transform-origin",
                                                  "x1", "y1", "x2",    "y2",     "points",    "transform-box"};
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// Flags are only ever raised here, so a later "opacity: 1" does not undo an earlier "opacity: 0.5"
// in the same effect. Properties not named below leave the effect unchanged.
void ApplySVGProperty(std::string_view name, std::string_view value, CSVGStyleEffect& effect)
{
    value = SVGCss::Trim(value);
    // "!important" is 10 characters long. It is cut off so that "none !important" is still
    // recognised as none; the priority it gives is not used.
    if (value.size() >= 10 && SVGCss::Lower(value.substr(value.size() - 10)) == "!important")
        value = SVGCss::Trim(value.substr(0, value.size() - 10));
    if (name == "opacity") {
        effect.layer = effect.layer || !SVGCss::IsOpaque(value);
    } else if (name == "filter") {
        if (!SVGCss::IsKeyword(value, "none")) {
            // Any filter other than none needs a layer, even one that yields neither a known
            // function nor a reference. A value may mix both, so it goes through both readers.
            effect.layer = true;
            SVGCss::AddFilterFunctions(value, effect);
            SVGCss::AddURLs(value, ESVGReach::kFilter, effect);
        }
    } else if (name == "mask" || name == "clip-path") {
        if (!SVGCss::IsKeyword(value, "none")) {
            effect.layer = true;
            SVGCss::AddURLs(value, ESVGReach::kOnce, effect);
        }
    } else if (name == "mix-blend-mode") {
        effect.layer = effect.layer || !SVGCss::IsKeyword(value, "normal");
    } else if (name == "isolation") {
        effect.layer = effect.layer || !SVGCss::IsKeyword(value, "auto");
    } else if (name == "fill" || name == "stroke" || name == "marker-start" || name == "marker-end") {
        // Plain colours and none hold no url( and so add nothing.
        SVGCss::AddURLs(value, ESVGReach::kPerShape, effect);
    } else if (name == "marker-mid") {
        SVGCss::AddURLs(value, ESVGReach::kPerVertex, effect);
    } else if (name == "marker") {
        SVGCss::AddURLs(value, ESVGReach::kPerVertexAndEnds, effect);
    } else if (IsSVGGeometryProperty(name)) {
        // The value is not looked at: it is enough to know that the attributes no longer tell the
        // whole geometry.
        effect.geometry = true;
    } else if (name == "font-size" || name == "font") {
        SVGCss::AddFontSizes(value, effect);
    } else if (name == "stroke-dasharray") {
        // inherit and unset take the parent's pattern, which the reading inherits anyway.
        if (!SVGCss::IsKeyword(value, "inherit") && !SVGCss::IsKeyword(value, "unset"))
            SVGCss::AddDashes(value, effect);
    } else if (name == "stroke-width") {
        if (!SVGCss::IsKeyword(value, "inherit") && !SVGCss::IsKeyword(value, "unset"))
            SVGCss::AddStrokeWidth(value, effect);
    } else if (name == "stroke-linecap") {
        effect.capsDashes = effect.capsDashes || !SVGCss::IsKeyword(value, "butt");
    } else if (name == "vector-effect") {
        effect.unscaledStroke = effect.unscaledStroke || !SVGCss::IsKeyword(value, "none");
    } else if (name == "text-anchor" || name == "direction") {
        // Anything but the two initial values counts, inherit included, because the parent's value
        // is not known here.
        effect.anchorsText = effect.anchorsText || !(SVGCss::IsKeyword(value, "start") || SVGCss::IsKeyword(value, "ltr"));
    } else if (name == "letter-spacing" || name == "word-spacing" || name == "writing-mode" || name == "text-orientation" || name == "glyph-orientation-vertical" ||
               name == "baseline-shift" || name == "dominant-baseline" || name == "alignment-baseline" ||
               name == "unicode-bidi" || name == "font-stretch") {
        // Their initial values keep text where its characters' advances put it.
        static constexpr std::string_view kInitial[] = {"normal", "horizontal-tb", "lr-tb", "lr", "mixed",
                                                         "auto",   "baseline",      "0"};
        // The initial words are shared by all these properties, so a word is accepted whichever of
        // them it belongs to. Anything else, inherit included, makes text positions unknown.
        effect.placesText = effect.placesText || std::none_of(std::begin(kInitial), std::end(kInitial), [&](std::string_view word) {
                                return SVGCss::IsKeyword(value, word);
                            });
    }
}

// The whole text is checked before any declaration is applied, so effect is untouched when this
// returns false.
bool ApplySVGDeclarations(std::string_view text, CSVGStyleEffect& effect, std::string& unreadable)
{
    if (!SVGCss::IsReadable(text, "a style attribute of it", unreadable))
        return false;
    SVGCss::ApplyDeclarationList(text, effect);
    return true;
}

// unreadable must be empty on entry, since AddRules stops as soon as it holds a reason and the
// result is taken from it. When the nesting limit refuses a sheet, the rules filed before that
// point remain.
bool CSVGStyleSheets::Add(std::string_view sheet, std::string& unreadable)
{
    // Comments, and the markup comment's ends that CSS passes over, go first.
    std::string text;
    text.reserve(sheet.size());
    for (std::size_t at = 0; at < sheet.size();) {
        // A comment that never closes swallows the rest of the sheet. Each one leaves a space
        // behind, so the words on either side of it do not run together.
        if (sheet.compare(at, 2, "/*") == 0) {
            const std::size_t end = sheet.find("*/", at + 2);
            at = end == std::string_view::npos ? sheet.size() : end + 2;
            text += ' ';
        } else if (sheet.compare(at, 4, "<!--") == 0 || sheet.compare(at, 3, "-->") == 0) {
            at += sheet[at] == '<' ? 4 : 3;
            text += ' ';
        } else {
            text += sheet[at++];
        }
    }
    // Checked after the comments are gone, so a backslash or a data: URL mentioned only in a
    // comment does not refuse the sheet.
    if (!SVGCss::IsReadable(text, "its style sheet", unreadable))
        return false;
    AddRules(text, unreadable, 0);
    return unreadable.empty();
}

// Handles a whole sheet and the inside of a conditional rule alike, calling itself for the latter
// with depth one higher.
void CSVGStyleSheets::AddRules(std::string_view text, std::string& unreadable, int depth)
{
    // Conditional rules nest; deeper than this, the sheet is no ordinary one.
    constexpr int kMaxRuleDepth = 32;
    // Bounds the recursion, whose depth the document decides. The sheet itself is depth 0, so 32
    // nested blocks are read and the 33rd is refused; the reason then ends the loops of all outer
    // calls.
    if (depth > kMaxRuleDepth) {
        unreadable = "its style sheet nests rules more than 32 deep";
        return;
    }
    std::size_t at = 0;
    while (at < text.size() && unreadable.empty()) {
        // The prelude runs to a block or, for an at-rule, a semicolon.
        const bool atRule = SVGCss::Trim(text.substr(at)).starts_with('@');
        // Only an at-rule may end at a semicolon. For an ordinary rule a semicolon is part of the
        // prelude, and the search goes on to the block.
        std::size_t end = FindOutsideQuotes(text, at, atRule ? "{;" : "{");
        if (end == std::string_view::npos)
            return;
        const std::string_view prelude = SVGCss::Trim(text.substr(at, end - at));
        if (text[end] == ';') {
            at = end + 1; // an import librsvg cannot load without a base location, a charset
            continue;
        }
        const std::size_t close = SVGCss::FindClosing(text, end);
        // A block that never closes runs to the end of the text, and is still read.
        const std::string_view block = text.substr(end + 1, close == std::string_view::npos ? close : close - end - 1);
        at = close == std::string_view::npos ? text.size() : close + 1;
        if (prelude.starts_with('@')) {
            // The name ends at white space or a bracket, so "@media(min-width:1px)" is recognised
            // as well.
            const std::string rule =
                SVGCss::Lower(prelude.substr(0, std::min(prelude.find_first_of(" \t\n\r\f("), prelude.size())));
            // The conditions are not evaluated: the rules inside count as if they applied. Other
            // at-rules, such as @font-face and @keyframes, are skipped together with their blocks.
            if (rule == "@media" || rule == "@supports" || rule == "@document" || rule == "@layer")
                AddRules(block, unreadable, depth + 1);
            continue;
        }
        CSVGStyleEffect effect;
        SVGCss::ApplyDeclarationList(block, effect);
        // Rules that cost nothing are not filed, so a sheet of plain colours leaves m_empty true
        // and Collect returns at once.
        if (!effect.Empty())
            AddRule(prelude, effect);
    }
}

// Each selector of a comma-separated list gets the whole effect, filed once under a single key.
void CSVGStyleSheets::AddRule(std::string_view selectors, const CSVGStyleEffect& effect)
{
    m_empty = false;
    SVGCss::SplitOutside(selectors, ',', [&](std::string_view selector) {
        // The compound after the last combinator is what the element itself must match.
        selector = SVGCss::Trim(selector);
        // start moves past every combinator, so "g > .a rect" leaves "rect". The ancestors are not
        // checked, which can only make the rule count for more elements. Trimming first matters: a
        // trailing space would leave an empty compound.
        std::size_t start = 0;
        for (std::size_t at = 0; at < selector.size();) {
            const char c = selector[at];
            if (c == '(' || c == '[') {
                at = SVGCss::SkipBracketed(selector, at);
            } else if (SVGCss::IsSpace(c) || c == '>' || c == '+' || c == '~') {
                start = ++at;
            } else {
                ++at;
            }
        }
        const std::string_view compound = selector.substr(start);
        std::string name;
        std::string className;
        std::string id;
        for (std::size_t at = 0; at < compound.size();) {
            const char c = compound[at];
            // Attribute tests and arguments of pseudo-classes are skipped, so the class in
            // ":not(.a)" is not mistaken for one the element must have.
            if (c == '(' || c == '[') {
                at = SVGCss::SkipBracketed(compound, at);
                continue;
            }
            // A leading mark belongs to the part, which then runs on over name characters:
            // "rect.a#b" splits into "rect", ".a" and "#b". A character that is neither mark nor
            // name is stepped over below, so the loop always advances.
            std::size_t end = at + (c == '#' || c == '.' || c == ':' || c == '|' || c == '*' ? 1 : 0);
            while (end < compound.size() && SVGCss::IsNameCharacter(compound[end]))
                ++end;
            if (end == at) {
                ++at;
                continue;
            }
            const std::string_view part = compound.substr(at, end - at);
            // Of several classes the first is kept; an element matching ".a.b" has class a and so
            // still finds the rule. In "svg|rect" the prefix is first taken as the name and then
            // replaced by "rect". Pseudo-classes are ignored.
            if (c == '#')
                id = part.substr(1);
            else if (c == '.' && className.empty())
                className = part.substr(1);
            else if (c == '|')
                name = part.substr(1);
            else if (c != ':' && c != '*' && at == 0)
                name = part;
            at = end;
        }
        if (name == "*")
            name.clear();
        // One key is enough, because an element that matches the whole compound also has its id,
        // class or name. "rect.a#b" goes under the id b alone, so Collect does not meet it twice.
        CSVGStyleEffect& into = !id.empty()          ? m_ids[id]
                                : !className.empty() ? m_classes[className]
                                : !name.empty()      ? m_names[name]
                                                     : m_any;
        into.Merge(effect);
    });
}

// Merges all that is filed for the element without ranking it, so the result bounds what the
// cascade could choose. Names, ids and classes are matched exactly as written, case included.
// classes is the class attribute as it stands, split here at white space.
void CSVGStyleSheets::Collect(const std::string& name, const std::string& id, std::string_view classes,
                              CSVGStyleEffect& effect) const
{
    if (m_empty)
        return;
    effect.Merge(m_any);
    if (const auto found = m_names.find(name); found != m_names.end())
        effect.Merge(found->second);
    if (!id.empty())
        if (const auto found = m_ids.find(id); found != m_ids.end())
            effect.Merge(found->second);
    // The maps are keyed by std::string, so each class is copied for its lookup; one string is
    // reused to spare an allocation per class.
    std::string className;
    for (std::size_t at = 0; at < classes.size();) {
        while (at < classes.size() && SVGCss::IsSpace(classes[at]))
            ++at;
        std::size_t end = at;
        while (end < classes.size() && !SVGCss::IsSpace(classes[end]))
            ++end;
        // Trailing white space ends in an empty word, which is not looked up. A class listed twice
        // is merged twice, which repeats its references but leaves the other fields as they are.
        if (end > at) {
            className.assign(classes.substr(at, end - at));
            if (const auto found = m_classes.find(className); found != m_classes.end())
                effect.Merge(found->second);
        }
        at = end;
    }
}

} // namespace Corvel::Graphics
