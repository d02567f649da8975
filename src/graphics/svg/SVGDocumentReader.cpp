#include "graphics/svg/SVGDocumentReader.h"

#include "graphics/svg/SVGElementReading.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <unordered_map>
#include <utility>

namespace Corvel::Graphics {

// Named rather than anonymous: the module is compiled in unity batches with its neighbours.
namespace SVGXml {

// The first character past ASCII, Latin-1 and Latin Extended-A and -B (up to U+023F), whose
// letters every font for Latin scripts has: others may be in no font on the machine.
constexpr std::uint32_t kFirstOtherCharacter = 0x240;
// More elements than a document of ordinary size holds: the reading stops there.
constexpr std::size_t kMaxSVGElements = 1000000;
// Entities nest and repeat: the text they spell out is bounded as the document's is.
constexpr int kMaxEntityDepth = 16;
constexpr double kMaxEntityBytes = 64.0 * 1024 * 1024;

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsNameCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '-' || c == '_' || c == '.' ||
           static_cast<unsigned char>(c) >= 0x80;
}

std::string_view LocalName(std::string_view name)
{
    const std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

} // namespace SVGXml

double SVGMorphologyUnits(double radiusX, double radiusY)
{
    return 1.0 + (2.0 * radiusX + 1.0) * (2.0 * radiusY + 1.0) / 8.0;
}

namespace SVGXml {

// Units of work per pixel of a filter primitive over its region, fitted to librsvg 2.54's times
// (bench/graphics_bench.cpp), its pictures in memory kept for reuse: a turbulence's octave is 1, a
// blur 1.5 whatever its deviation, an offset 0.1, a kernel's pixel a twelfth (a convolution's) or
// an eighth (a morphology's, all of it read for each pixel); a displacement reads its two inputs
// at scattered places. librsvg 2.54 draws nothing of an element with a feDropShadow, in next to
// no time.
double PrimitiveUnits(std::string_view name, const CSVGAttributes& attributes)
{
    const auto value = [&](std::string_view attribute) -> std::string_view {
        for (const auto& [key, text] : attributes)
            if (LocalName(key) == attribute)
                return text;
        return {};
    };
    double a = 0.0, b = 0.0;
    if (name == "feTurbulence") {
        ReadSVGTwoNumbers(value("numOctaves"), 1.0, a, b);
        return 3.0 + std::max(a, 1.0);
    }
    if (name == "feGaussianBlur")
        return 1.5;
    if (name == "feColorMatrix")
        return 0.45;
    if (name == "feOffset")
        return 0.1;
    if (name == "feFlood")
        return 0.5;
    if (name == "feMorphology") {
        ReadSVGTwoNumbers(value("radius"), 0.0, a, b);
        return SVGMorphologyUnits(a, b);
    }
    if (name == "feConvolveMatrix") {
        ReadSVGTwoNumbers(value("order"), 3.0, a, b);
        return 1.0 + a * b / 12.0;
    }
    if (name == "feDiffuseLighting" || name == "feSpecularLighting")
        return 1.5;
    if (name == "feDisplacementMap")
        return 16.0;
    return 1.0;
}

// The vertices a path's markers may stand at: no more than its numbers and commands.
double PathVertices(std::string_view data)
{
    double count = 2.0;
    bool inNumber = false;
    for (const char c : data) {
        const bool digit = std::isdigit(static_cast<unsigned char>(c)) || c == '.';
        count += (digit && !inNumber) || std::isalpha(static_cast<unsigned char>(c)) ? 1.0 : 0.0;
        inNumber = digit || ((c == 'e' || c == 'E') && inNumber);
    }
    return count;
}

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Elements drawn only where something refers to them.
bool IsTemplate(std::string_view name)
{
    return IsOneOf(name, {"defs", "symbol", "pattern", "marker", "mask", "clipPath", "filter", "linearGradient",
                          "radialGradient", "style", "script", "title", "desc", "metadata"});
}

bool IsShape(std::string_view name)
{
    return IsOneOf(name, {"path", "rect", "circle", "ellipse", "line", "polyline", "polygon", "text", "image"});
}

bool IsRasterDataURL(std::string_view value)
{
    while (!value.empty() && IsSpace(value.front()))
        value.remove_prefix(1);
    std::string head(value.substr(0, 16));
    for (char& c : head)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* type : {"data:image/png", "data:image/jpeg", "data:image/gif"})
        if (head.starts_with(type) && head.size() > std::strlen(type) &&
            (head[std::strlen(type)] == ';' || head[std::strlen(type)] == ','))
            return true;
    return false;
}

// The document's elements as libxml2 hands them to librsvg: entities expanded, character
// references decoded, attributes defaulted from the document's own declarations.
class CDocumentReader {
public:
    explicit CDocumentReader(CSVGDocument& document) : m_document(document) {}

    void Read(std::string_view text) { ReadContent(text, 0); }

private:
    bool Refuse(std::string reason)
    {
        if (m_document.unreadable.empty())
            m_document.unreadable = std::move(reason);
        return false;
    }
    bool Failed() const { return !m_document.unreadable.empty(); }

    // Counts the bytes entities spell out.
    bool Expand(std::size_t bytes, int depth)
    {
        m_expanded += static_cast<double>(bytes);
        if (depth > kMaxEntityDepth)
            return Refuse("its entities nest more than 16 deep");
        if (m_expanded > kMaxEntityBytes)
            return Refuse("its entities spell out more than 64 MB");
        return true;
    }

    void ReadContent(std::string_view text, int depth)
    {
        std::size_t at = 0;
        while (at < text.size() && !Failed()) {
            const std::size_t open = text.find('<', at);
            ReadText(text.substr(at, open == std::string_view::npos ? open : open - at), depth);
            if (open == std::string_view::npos)
                return;
            const std::string_view rest = text.substr(open);
            if (rest.starts_with("<!--")) {
                at = Past(text, "-->", open + 4);
            } else if (rest.starts_with("<![CDATA[")) {
                const std::size_t end = text.find("]]>", open + 9);
                const std::string_view content = text.substr(open + 9, end == std::string_view::npos ? end : end - open - 9);
                if (InStyle())
                    m_style += content;
                else
                    CountCharacters(content, false);
                at = end == std::string_view::npos ? text.size() : end + 3;
            } else if (rest.starts_with("<?")) {
                at = Past(text, "?>", open + 2);
                ReadInstruction(text.substr(open, at - open));
            } else if (rest.starts_with("<!")) {
                at = ReadDeclarations(text, open + 2);
            } else if (rest.starts_with("</")) {
                at = Past(text, ">", open + 2);
                EndElement();
            } else {
                at = ReadStartTag(text, open + 1, depth);
            }
        }
    }

    // A processing instruction, in the document or its document type: librsvg loads the sheet an
    // xml-stylesheet one names, and reads its pseudo-attributes as an element's, references
    // decoded. Without a base location only a data: URL loads, which this reading does not read.
    void ReadInstruction(std::string_view instruction)
    {
        std::string target(instruction.substr(2, std::min<std::size_t>(instruction.size(), 16) - 2));
        for (char& c : target)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (MentionsDataURL(instruction))
            Refuse("it loads a style sheet from a data: URL");
        else if (target.starts_with("xml-stylesheet") && instruction.find('&') != std::string_view::npos)
            Refuse("its xml-stylesheet instruction spells its text with references, which are not read here");
    }

    static std::size_t Past(std::string_view text, std::string_view end, std::size_t from)
    {
        const std::size_t found = text.find(end, from);
        return found == std::string_view::npos ? text.size() : found + end.size();
    }

    bool InStyle() const
    {
        return !m_open.empty() && m_document.elements[static_cast<std::size_t>(m_open.back())].style;
    }

    // Text between tags matters for the entities it refers to, which may hold elements, and for
    // the sheets of style elements.
    void ReadText(std::string_view text, int depth)
    {
        if (InStyle()) {
            m_style += Decode(text, depth);
            return;
        }
        CountCharacters(text, true);
        for (std::size_t at = text.find('&'); at != std::string_view::npos && !Failed(); at = text.find('&', at + 1)) {
            const std::size_t end = text.find(';', at);
            if (end == std::string_view::npos)
                return;
            const auto entity = m_entities.find(std::string(text.substr(at + 1, end - at - 1)));
            if (entity != m_entities.end() && Expand(entity->second.size(), depth + 1))
                ReadContent(entity->second, depth + 1);
        }
    }

    // The code of a character reference's name ("#65", "#x41").
    static std::uint32_t CharacterCode(std::string_view name)
    {
        const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
        std::uint32_t code = 0;
        const std::string_view digits = name.substr(hex ? 2 : 1);
        std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
        return code;
    }

    static bool IsPredefinedEntity(std::string_view name)
    {
        return name == "lt" || name == "gt" || name == "amp" || name == "quot" || name == "apos";
    }

    // The characters of text inside a text element, counted on it: UTF-8 sequences, and with
    // references, each character reference and predefined entity as one (another entity's
    // text is counted as it is read). Those past the Latin letters (U+023F, led by 0xC9 and up in
    // UTF-8) apart.
    void CountCharacters(std::string_view text, bool references)
    {
        if (m_open.empty())
            return;
        CSVGElement& open = m_document.elements[static_cast<std::size_t>(m_open.back())];
        if (!open.inText)
            return;
        for (std::size_t at = 0; at < text.size(); ++at) {
            const auto c = static_cast<unsigned char>(text[at]);
            const std::size_t end = references && c == '&' ? text.find(';', at) : std::string_view::npos;
            if (end != std::string_view::npos) {
                const std::string_view name = text.substr(at + 1, end - at - 1);
                at = end;
                const bool character = name.starts_with('#');
                if (character || IsPredefinedEntity(name)) {
                    open.characters += 1.0;
                    open.otherCharacters += character && CharacterCode(name) >= kFirstOtherCharacter ? 1.0 : 0.0;
                }
            } else if ((c & 0xC0) != 0x80) {
                open.characters += 1.0;
                open.otherCharacters += c >= 0xC9 ? 1.0 : 0.0;
            }
        }
    }

    // Character and entity references decoded, as an attribute's value or a sheet's text is read.
    std::string Decode(std::string_view text, int depth)
    {
        std::string decoded;
        decoded.reserve(text.size());
        for (std::size_t at = 0; at < text.size() && !Failed();) {
            const std::size_t end = text[at] == '&' ? text.find(';', at) : std::string_view::npos;
            if (end == std::string_view::npos) {
                decoded += text[at++];
                continue;
            }
            const std::string_view name = text.substr(at + 1, end - at - 1);
            at = end + 1;
            if (name.starts_with('#')) {
                const std::uint32_t code = CharacterCode(name);
                // Only ASCII means anything here; any other character stands as one byte that is
                // no space, quote or sign.
                decoded += code < 0x80 ? static_cast<char>(code) : '\x80';
            } else if (IsPredefinedEntity(name)) {
                decoded += name == "lt" ? '<' : name == "gt" ? '>' : name == "amp" ? '&' : name == "quot" ? '"' : '\'';
            } else if (const auto entity = m_entities.find(std::string(name)); entity != m_entities.end()) {
                if (Expand(entity->second.size(), depth + 1))
                    decoded += Decode(entity->second, depth + 1);
            }
        }
        return decoded;
    }

    // A document type's internal subset: its entities, and the attributes it gives elements by
    // default, which libxml2 adds to every element of the name.
    std::size_t ReadDeclarations(std::string_view text, std::size_t at)
    {
        // <!DOCTYPE name ... [ subset ] >: the subset is what matters.
        const std::size_t end = FindOutsideQuotes(text, at, "[>");
        if (end == std::string_view::npos || text[end] == '>')
            return end == std::string_view::npos ? text.size() : end + 1;
        std::size_t position = end + 1;
        while (position < text.size() && !Failed()) {
            while (position < text.size() && IsSpace(text[position]))
                ++position;
            if (position >= text.size())
                return position;
            if (text[position] == ']')
                return Past(text, ">", position);
            if (text[position] == '%') {
                Refuse("its document type refers to parameter entities, which are not read here");
                return text.size();
            }
            const std::string_view rest = text.substr(position);
            if (rest.starts_with("<!--")) {
                position = Past(text, "-->", position + 4);
                continue;
            }
            if (rest.starts_with("<?")) {
                const std::size_t end = Past(text, "?>", position + 2);
                ReadInstruction(text.substr(position, end - position));
                position = end;
                continue;
            }
            // A declaration to its closing bracket outside quotes.
            const std::size_t close = std::min(FindOutsideQuotes(text, position + 1, ">"), text.size());
            const std::string_view declaration = text.substr(position, close - position);
            if (declaration.starts_with("<!ENTITY"))
                ReadEntity(declaration.substr(8));
            else if (declaration.starts_with("<!ATTLIST"))
                ReadAttributeList(declaration.substr(9));
            position = close + 1;
        }
        return position;
    }

    // Words and quoted strings of a declaration, in order.
    static std::vector<std::string_view> Tokens(std::string_view text)
    {
        std::vector<std::string_view> tokens;
        for (std::size_t at = 0; at < text.size();) {
            if (IsSpace(text[at])) {
                ++at;
                continue;
            }
            std::size_t end = at + 1;
            if (text[at] == '"' || text[at] == '\'') {
                end = text.find(text[at], at + 1);
                end = end == std::string_view::npos ? text.size() : end + 1;
            } else if (text[at] == '(') {
                end = text.find(')', at);
                end = end == std::string_view::npos ? text.size() : end + 1;
            } else {
                while (end < text.size() && !IsSpace(text[end]) && text[end] != '"' && text[end] != '\'' &&
                       text[end] != '(')
                    ++end;
            }
            tokens.push_back(text.substr(at, end - at));
            at = end;
        }
        return tokens;
    }

    static bool IsQuoted(std::string_view token)
    {
        return token.size() >= 2 && (token.front() == '"' || token.front() == '\'') && token.back() == token.front();
    }

    void ReadEntity(std::string_view declaration)
    {
        const std::vector<std::string_view> tokens = Tokens(declaration);
        if (tokens.empty() || tokens[0] == "%")
            return; // a parameter entity: its uses are refused
        if (tokens.size() >= 2 && IsQuoted(tokens[1])) {
            // Character references are replaced as the entity is declared; entity references when
            // it is used.
            std::string value;
            const std::string_view text = tokens[1].substr(1, tokens[1].size() - 2);
            for (std::size_t at = 0; at < text.size();) {
                const std::size_t end = text.compare(at, 2, "&#") == 0 ? text.find(';', at) : std::string_view::npos;
                if (end == std::string_view::npos) {
                    value += text[at++];
                    continue;
                }
                value += Decode(text.substr(at, end + 1 - at), 0);
                at = end + 1;
            }
            m_entities.emplace(std::string(tokens[0]), std::move(value));
        } else if (MentionsDataURL(declaration)) {
            Refuse("an entity of it loads a data: URL");
        }
    }

    void ReadAttributeList(std::string_view declaration)
    {
        const std::vector<std::string_view> tokens = Tokens(declaration);
        if (tokens.empty())
            return;
        std::vector<std::pair<std::string, std::string>>& defaults = m_defaults[std::string(tokens[0])];
        // name type [#FIXED] "default" | name type #REQUIRED | #IMPLIED
        for (std::size_t at = 1; at + 2 < tokens.size() + 1;) {
            const std::string_view name = tokens[at];
            std::size_t next = at + 2;
            if (next < tokens.size() && tokens[at + 1] == "NOTATION")
                ++next;
            if (next < tokens.size() && tokens[next] == "#FIXED")
                ++next;
            if (next >= tokens.size())
                return;
            if (IsQuoted(tokens[next]))
                defaults.emplace_back(std::string(name), std::string(tokens[next].substr(1, tokens[next].size() - 2)));
            at = next + 1;
        }
    }

    std::size_t ReadStartTag(std::string_view text, std::size_t at, int depth)
    {
        std::size_t end = at;
        while (end < text.size() && IsNameCharacter(text[end]))
            ++end;
        if (end == at)
            return at; // a lone '<' libxml2 would have refused
        const std::string_view name = text.substr(at, end - at);
        CSVGAttributes attributes;
        bool closed = false;
        while (end < text.size()) {
            while (end < text.size() && IsSpace(text[end]))
                ++end;
            if (end >= text.size())
                break;
            if (text[end] == '>') {
                ++end;
                break;
            }
            if (text[end] == '/') {
                closed = true;
                ++end;
                continue;
            }
            const std::size_t start = end;
            while (end < text.size() && !IsSpace(text[end]) && text[end] != '=' && text[end] != '>' && text[end] != '/')
                ++end;
            const std::string_view attribute = text.substr(start, end - start);
            while (end < text.size() && IsSpace(text[end]))
                ++end;
            if (end >= text.size() || text[end] != '=') {
                end += end == start ? 1 : 0;
                continue;
            }
            ++end;
            while (end < text.size() && IsSpace(text[end]))
                ++end;
            if (end >= text.size())
                break;
            const char quote = text[end];
            std::size_t valueEnd = quote == '"' || quote == '\'' ? text.find(quote, end + 1) : end;
            if (valueEnd == std::string_view::npos)
                valueEnd = text.size();
            const std::size_t valueStart = quote == '"' || quote == '\'' ? end + 1 : end;
            attributes.emplace_back(attribute, Decode(text.substr(valueStart, valueEnd - valueStart), depth));
            end = valueEnd + 1;
        }
        StartElement(name, attributes, closed);
        return end;
    }

    void StartElement(std::string_view qualifiedName, CSVGAttributes& attributes, bool closed)
    {
        if (Failed())
            return;
        if (m_document.elements.size() >= kMaxSVGElements) {
            Refuse("it has more than 1000000 elements");
            return;
        }
        if (const auto defaults = m_defaults.find(std::string(qualifiedName)); defaults != m_defaults.end())
            for (const auto& [attribute, value] : defaults->second)
                attributes.emplace_back(attribute, value);
        CSVGElement element;
        element.parent = m_open.empty() ? -1 : m_open.back();
        const std::string_view name = LocalName(qualifiedName);
        element.name = name;
        element.shape = IsShape(name);
        element.use = name == "use";
        element.style = name == "style";
        element.isTemplate = IsTemplate(name);
        element.inText = name == "text" ||
                         (element.parent >= 0 && m_document.elements[static_cast<std::size_t>(element.parent)].inText);
        if (element.parent >= 0) {
            const CSVGElement& parent = m_document.elements[static_cast<std::size_t>(element.parent)];
            element.nestedViewport = parent.nestedViewport || (parent.name == "svg" && parent.parent >= 0) ||
                                     parent.name == "symbol" || parent.name == "pattern" || parent.name == "marker";
        }
        if (element.inText)
            element.text = name == "text" ? static_cast<int>(m_document.elements.size())
                                          : m_document.elements[static_cast<std::size_t>(element.parent)].text;
        CSVGStyleEffect effect;
        // A mask's content and a pattern's tile are drawn into pictures of their own.
        effect.layer = name == "mask" || name == "pattern";
        for (const auto& [qualifiedAttribute, value] : attributes) {
            const std::string_view attribute = LocalName(qualifiedAttribute);
            // A picture's data: URL is decoded as a picture (of its type), anything else may draw.
            const bool picture = attribute == "href" && (name == "image" || name == "feImage") && IsRasterDataURL(value);
            if (!picture && MentionsDataURL(value)) {
                Refuse("it draws from a data: URL, which is not read here");
                return;
            }
            if (attribute == "id") {
                element.id = value;
            } else if (attribute == "class") {
                element.classes = value;
            } else if (attribute == "style") {
                if (!ApplySVGDeclarations(value, effect, m_document.unreadable))
                    return;
            } else if (attribute == "href") {
                std::string_view target = value;
                while (!target.empty() && IsSpace(target.front()))
                    target.remove_prefix(1);
                if (target.size() > 1 && target.front() == '#')
                    effect.AddReference(std::string(target.substr(1)), ESVGReach::kHref);
            } else if ((attribute == "d" && name == "path") || (attribute == "points" && name != "path")) {
                element.vertices = PathVertices(value);
            } else if (!IsSVGGeometryProperty(attribute)) {
                ApplySVGProperty(attribute, value, effect);
            }
        }
        if (name == "line")
            element.vertices = 2.0;
        if (name == "feConvolveMatrix") {
            if (std::string aborts = SVGConvolutionLibrsvgAbortsOn(attributes); !aborts.empty()) {
                Refuse(std::move(aborts));
                return;
            }
        }
        const bool primitive = name.size() > 2 && name.starts_with("fe") &&
                               std::isupper(static_cast<unsigned char>(name[2])) && !name.starts_with("feFunc") &&
                               !name.ends_with("Light") && name != "feMergeNode";
        if (name == "filter") {
            m_filterPrimitives = 0;
            m_lastPrimitive = -2;
            m_results.clear();
        } else if (primitive) {
            element.primitiveUnits = PrimitiveUnits(name, attributes);
            ++m_document.primitives;
            m_document.results = std::max(m_document.results, ++m_filterPrimitives);
            const std::string* input = FindSVGPlainAttribute(attributes, "in");
            if (name == "feTile" && !IsSVGSourceInput(input, m_filterPrimitives == 1)) {
                // The primitive it tiles: the one before, or the last before that names the result.
                element.tiles = -2;
                if (input == nullptr) {
                    element.tiles = m_lastPrimitive;
                } else if (const auto named = m_results.find(std::string(TrimSVGSpaces(*input))); named != m_results.end()) {
                    element.tiles = named->second;
                }
            }
            m_lastPrimitive = static_cast<int>(m_document.elements.size());
            if (const std::string* result = FindSVGPlainAttribute(attributes, "result"))
                m_results[std::string(TrimSVGSpaces(*result))] = m_lastPrimitive;
        } else if (name == "feMergeNode") {
            // Each input a merge composes is a pass over its region.
            element.primitiveUnits = 0.2;
        }
        ReadSVGElementGeometry(name, attributes, m_open.empty(), m_document, element);
        ReadSVGTextPlacement(name, attributes, m_document, element);
        if (m_open.empty() && name == "svg")
            ReadSVGViewport(attributes, element, m_document);
        element.region = ReadSVGRegion(name, attributes, primitive, m_document);
        m_document.primitives += effect.filterResults;
        if (!effect.Empty()) {
            element.effect = static_cast<int>(m_document.effects.size());
            m_document.effects.push_back(std::move(effect));
        }
        m_document.elements.push_back(std::move(element));
        if (!closed)
            m_open.push_back(static_cast<int>(m_document.elements.size() - 1));
    }

    void EndElement()
    {
        if (m_open.empty())
            return;
        const bool style = InStyle();
        m_open.pop_back();
        if (style) {
            m_document.sheets.push_back(std::move(m_style));
            m_style.clear();
        }
    }

    CSVGDocument& m_document;
    std::vector<int> m_open;
    std::string m_style;
    std::unordered_map<std::string, std::string> m_entities;
    std::unordered_map<std::string, std::vector<std::pair<std::string, std::string>>> m_defaults;
    double m_expanded = 0.0;
    int m_filterPrimitives = 0;
    // The current filter's last primitive, and its primitives by the result they name.
    int m_lastPrimitive = -2;
    std::unordered_map<std::string, int> m_results;
};

} // namespace SVGXml

CSVGDocument ReadSVGDocument(std::string_view text)
{
    CSVGDocument document;
    SVGXml::CDocumentReader(document).Read(text);
    return document;
}

} // namespace Corvel::Graphics
