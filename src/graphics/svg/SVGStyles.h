#pragma once

// The properties of an SVG element that make librsvg do more than draw it once, read from its
// attributes, its style attribute and the rules of the document's style sheets. Only the estimate
// of an SVG document's work uses it.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Corvel::Graphics {

// How often the element a reference names is drawn for each time the referring element is.
enum class ESVGReach : unsigned char {
    kHref,      // an href (<use>, feImage, a pattern's template): once
    kOnce,      // a mask or a clip path: once
    kFilter,    // a filter: once, over the region it gives the referring element
    kPerShape,  // a paint or an end marker, inherited: once for each shape drawn under the element
    kPerVertex, // a middle marker, inherited: at every vertex of the paths drawn under it
    kPerVertexAndEnds,
};

struct CSVGReference {
    std::string id;
    ESVGReach reach;
};

// What properties make librsvg do: a layer, filter functions (filter: blur(4px)), references.
struct CSVGStyleEffect {
    // More references than an element of an ordinary document makes: they are not kept, and the
    // document is not read further.
    static constexpr std::size_t kMostReferences = 64;

    bool layer = false;
    double filterUnits = 0.0;
    int filterResults = 0;
    // A declaration sets geometry (x, width, r ... or a transform), which librsvg takes from
    // declarations too: the element's box and transform are then not read from its attributes.
    bool geometry = false;
    // The largest font size it may set, in pixels; the largest factor it may set one by, of the
    // parent's (em, %, larger) and of the root's (rem); 0 where it sets none.
    double fontPixels = 0.0;
    double fontFactor = 0.0;
    double fontRootFactor = 0.0;
    // It may set a negative font size, which librsvg hands the font library as it is.
    bool negativeFont = false;
    // A stroke's dash pattern: the shortest length of outline per dash it may set, in user units
    // (its period over the dashes drawn in it); 0 where its lengths are not read here (percentages,
    // font-relative units, what librsvg may drop as invalid), and infinite for none (no dashes).
    // And the most dashes a period of a pattern it may set draws: cairo makes one of each odd
    // entry, and repeats an odd count with the entries' roles swapped.
    bool setsDashes = false;
    double dashSpacing = 0.0;
    double dashesPerPeriod = 0.0;
    // The widest stroke it may set, in user units (infinite where not read here), and the widest
    // as a fraction of the viewport's normalized diagonal (a percentage).
    bool setsStrokeWidth = false;
    double strokeWidth = 0.0;
    double strokeWidthPart = 0.0;
    // Round or square caps, which cairo draws at both ends of every dash.
    bool capsDashes = false;
    // A stroke not scaled with its element (vector-effect), whose dashes are counted on the device.
    bool unscaledStroke = false;
    // It sets what moves or spaces text otherwise than its characters' advances from its x and y
    // (spacing, writing mode, baseline shifts): text boxes are then not known; or what may end
    // text at its x rather than start it there (an anchor, a direction).
    bool placesText = false;
    bool anchorsText = false;
    std::vector<CSVGReference> references;
    bool tooManyReferences = false;

    bool Empty() const
    {
        return !layer && filterUnits == 0.0 && !geometry && fontPixels == 0.0 && fontFactor == 0.0 &&
               fontRootFactor == 0.0 && !negativeFont && !setsDashes && !setsStrokeWidth && !capsDashes &&
               !unscaledStroke && !placesText && !anchorsText && references.empty() && !tooManyReferences;
    }
    void AddReference(std::string id, ESVGReach reach);
    // Both together, as when either may apply.
    void Merge(const CSVGStyleEffect& other);
};

// The first of the characters stops at or after from that is outside quoted text (quoted with '
// or "); npos without one.
std::size_t FindOutsideQuotes(std::string_view text, std::size_t from, std::string_view stops);

// Whether a URL that names a data: source is in text, as a URL parser reads it (letters in any
// case, tabs and line breaks left out).
bool MentionsDataURL(std::string_view text);

// Properties that place or size what an element draws (x, width, r, transform ...): the document
// reader reads the attributes of those names apart; from declarations they set geometry.
bool IsSVGGeometryProperty(std::string_view name);

// One property by its name in lower case (a presentation attribute's or a declaration's).
void ApplySVGProperty(std::string_view name, std::string_view value, CSVGStyleEffect& effect);
// Declarations as a style attribute holds them; false, with the reason in unreadable, when they
// use escapes or data: URLs, which hide from this reading what the renderer sees.
bool ApplySVGDeclarations(std::string_view text, CSVGStyleEffect& effect, std::string& unreadable);

// The rules of a document's style sheets, by the part of the element their selectors end with:
// an id, else a class, else an element name, else any element.
class CSVGStyleSheets {
public:
    // False, with the reason in unreadable, for a sheet that escapes names or loads a data: URL.
    bool Add(std::string_view sheet, std::string& unreadable);
    bool Empty() const { return m_empty; }
    // Into effect, what the rules that may apply to an element give it.
    void Collect(const std::string& name, const std::string& id, std::string_view classes,
                 CSVGStyleEffect& effect) const;

private:
    void AddRules(std::string_view text, std::string& unreadable, int depth);
    void AddRule(std::string_view selectors, const CSVGStyleEffect& effect);

    bool m_empty = true;
    CSVGStyleEffect m_any;
    std::unordered_map<std::string, CSVGStyleEffect> m_names;
    std::unordered_map<std::string, CSVGStyleEffect> m_classes;
    std::unordered_map<std::string, CSVGStyleEffect> m_ids;
};

} // namespace Corvel::Graphics
