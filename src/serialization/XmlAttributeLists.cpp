#include "serialization/XmlAttributeLists.h"

#include "serialization/XmlNameTable.h"

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace Corvel::Serialization {

namespace {

// The head of an element's attribute list, which tinyxml2 keeps private. An explicit
// instantiation may name a private member; the friend function hands the pointer out.
using CRootAttributeMember = tinyxml2::XMLAttribute* tinyxml2::XMLElement::*;
CRootAttributeMember RootAttributeMember();

template <CRootAttributeMember Member>
struct CRootAttributeAccess {
    friend CRootAttributeMember RootAttributeMember() { return Member; }
};
template struct CRootAttributeAccess<&tinyxml2::XMLElement::_rootAttribute>;

// Elements with more attributes than this are parsed by the table; below, tinyxml2's own search
// costs less than the detour.
constexpr std::size_t kManyAttributes = 32;
// Attributes handed to tinyxml2 at once, so that its search stays within a chunk.
constexpr std::size_t kAttributesPerChunk = 32;

// tinyxml2's classes of characters.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsNameStart(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x80 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == ':' || u == '_';
}

bool IsNameChar(char c)
{
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// The attributes of one start tag that has many: where each lies in the text.
struct CAttributeSpans {
    std::size_t begin = 0; // of the first attribute
    std::size_t end = 0;   // past the last one's closing quote
    std::vector<std::size_t> starts;
};

class CTagScanner {
public:
    CTagScanner(std::string_view text) : m_text(text) {}

    // Start tags with many attributes, in document order. Markup that is not a start tag
    // (comments, CDATA, declarations, end tags) is skipped whole, as tinyxml2 reads it.
    std::vector<CAttributeSpans> FindCrowdedTags()
    {
        std::vector<CAttributeSpans> found;
        std::size_t at = 0;
        while ((at = m_text.find('<', at)) != std::string_view::npos) {
            const std::string_view rest = m_text.substr(at);
            if (rest.rfind("<!--", 0) == 0)
                at = SkipPast(at, "-->");
            else if (rest.rfind("<![CDATA[", 0) == 0)
                at = SkipPast(at, "]]>");
            else if (rest.rfind("<?", 0) == 0)
                at = SkipPast(at, "?>");
            else if (rest.rfind("<!", 0) == 0 || rest.rfind("</", 0) == 0)
                at = SkipPast(at, ">");
            else
                at = ScanStartTag(at + 1, found);
        }
        return found;
    }

private:
    std::size_t SkipPast(std::size_t at, std::string_view end) const
    {
        const std::size_t found = m_text.find(end, at + 1);
        return found == std::string_view::npos ? m_text.size() : found + end.size();
    }

    std::size_t SkipSpace(std::size_t at) const
    {
        while (at < m_text.size() && IsSpace(m_text[at]))
            ++at;
        return at;
    }

    std::size_t SkipName(std::size_t at) const
    {
        if (at >= m_text.size() || !IsNameStart(m_text[at]))
            return at;
        while (at < m_text.size() && IsNameChar(m_text[at]))
            ++at;
        return at;
    }

    // Reads the tag whose name starts at; where scanning goes on. A tag tinyxml2 would refuse is
    // left to it.
    std::size_t ScanStartTag(std::size_t at, std::vector<CAttributeSpans>& found) const
    {
        std::size_t next = SkipName(at);
        if (next == at)
            return at;
        CAttributeSpans spans;
        for (;;) {
            next = SkipSpace(next);
            const std::size_t nameEnd = SkipName(next);
            if (nameEnd == next)
                break;
            std::size_t value = SkipSpace(nameEnd);
            if (value >= m_text.size() || m_text[value] != '=')
                return next;
            value = SkipSpace(value + 1);
            if (value >= m_text.size() || (m_text[value] != '"' && m_text[value] != '\''))
                return next;
            const std::size_t close = m_text.find(m_text[value], value + 1);
            if (close == std::string_view::npos)
                return m_text.size();
            spans.starts.push_back(next);
            spans.begin = spans.starts.size() == 1 ? next : spans.begin;
            spans.end = close + 1;
            next = close + 1;
        }
        if (spans.starts.size() > kManyAttributes)
            found.push_back(std::move(spans));
        return next;
    }

    std::string_view m_text;
};

// A name that the text does not hold, for the attribute that marks where crowded lists were.
std::string MarkerName(std::string_view text)
{
    std::string name = "corvel-attributes";
    while (text.find(name) != std::string_view::npos)
        name += "-x";
    return name;
}

// Adds the attributes of spans to element, chunk by chunk through a scratch document that decodes
// them as the document would; false on a name given twice or text tinyxml2 refuses.
bool AddAttributes(tinyxml2::XMLElement& element, std::string_view text, const CAttributeSpans& spans,
                   tinyxml2::XMLDocument& scratch)
{
    TNameTable<bool> names(spans.starts.size());
    tinyxml2::XMLAttribute* last = nullptr;
    std::string chunk;
    for (std::size_t first = 0; first < spans.starts.size(); first += kAttributesPerChunk) {
        const std::size_t stop = first + kAttributesPerChunk;
        const std::size_t begin = spans.starts[first];
        const std::size_t end = stop < spans.starts.size() ? spans.starts[stop] : spans.end;
        chunk.assign("<a ").append(text.substr(begin, end - begin)).append("/>");
        scratch.Clear();
        if (scratch.Parse(chunk.data(), chunk.size()) != tinyxml2::XML_SUCCESS)
            return false;
        for (const tinyxml2::XMLAttribute* attribute = scratch.RootElement()->FirstAttribute(); attribute;
             attribute = attribute->Next()) {
            if (names.Find(attribute->Name()))
                return false;
            last = AppendXmlAttribute(element, last, attribute->Name(), attribute->Value());
            // The element's copy of the name: the scratch document's goes with the next chunk.
            names.Insert(last->Name(), true);
        }
    }
    return true;
}

// The next element after element in document order.
tinyxml2::XMLElement* NextElement(tinyxml2::XMLElement* element)
{
    if (tinyxml2::XMLElement* child = element->FirstChildElement())
        return child;
    for (tinyxml2::XMLNode* node = element; node; node = node->Parent()) {
        if (tinyxml2::XMLElement* sibling = node->NextSiblingElement())
            return sibling;
    }
    return nullptr;
}

} // namespace

tinyxml2::XMLAttribute* AppendXmlAttribute(tinyxml2::XMLElement& element, tinyxml2::XMLAttribute* last,
                                           const char* name, const char* value)
{
    // tinyxml2 walks the list from its head to append: with last as the head for the call, the
    // walk is one step.
    tinyxml2::XMLAttribute*& head = element.*RootAttributeMember();
    tinyxml2::XMLAttribute* const first = head;
    head = last;
    element.SetAttribute(name, value);
    tinyxml2::XMLAttribute* added = last ? const_cast<tinyxml2::XMLAttribute*>(last->Next()) : head;
    head = first ? first : added;
    return added;
}

void CopyXmlAttributes(const tinyxml2::XMLElement& source, tinyxml2::XMLElement& target)
{
    tinyxml2::XMLAttribute* last = nullptr;
    for (const tinyxml2::XMLAttribute* attribute = source.FirstAttribute(); attribute; attribute = attribute->Next())
        last = AppendXmlAttribute(target, last, attribute->Name(), attribute->Value());
}

tinyxml2::XMLNode* CloneXmlNode(const tinyxml2::XMLNode& node, tinyxml2::XMLDocument& document)
{
    // tinyxml2's own clone of an element sets its attributes one by one, each after a search.
    const auto shallow = [&document](const tinyxml2::XMLNode& original) -> tinyxml2::XMLNode* {
        const tinyxml2::XMLElement* element = original.ToElement();
        if (!element)
            return original.ShallowClone(&document);
        tinyxml2::XMLElement* copy = document.NewElement(element->Name());
        CopyXmlAttributes(*element, *copy);
        return copy;
    };
    // Walks the original and the copy side by side in document order, so that no depth costs
    // stack.
    tinyxml2::XMLNode* const top = shallow(node);
    const tinyxml2::XMLNode* from = &node;
    tinyxml2::XMLNode* to = top;
    for (;;) {
        if (const tinyxml2::XMLNode* child = from->FirstChild()) {
            from = child;
            to = to->InsertEndChild(shallow(*child));
            continue;
        }
        while (from != &node && !from->NextSibling()) {
            from = from->Parent();
            to = to->Parent();
        }
        if (from == &node)
            return top;
        from = from->NextSibling();
        to = to->Parent()->InsertEndChild(shallow(*from));
    }
}

tinyxml2::XMLError ParseXmlDocument(tinyxml2::XMLDocument& document, const char* text, std::size_t size)
{
    const std::string_view source(text, size);
    const std::vector<CAttributeSpans> crowded = CTagScanner(source).FindCrowdedTags();
    if (crowded.empty())
        return document.Parse(text, size);

    // Each crowded list gives way to one marker attribute holding its number; line breaks stay, so
    // that tinyxml2's line numbers still match the text.
    const std::string marker = MarkerName(source);
    std::string edited;
    edited.reserve(size);
    std::size_t copied = 0;
    for (std::size_t i = 0; i < crowded.size(); ++i) {
        const CAttributeSpans& spans = crowded[i];
        edited.append(source.substr(copied, spans.begin - copied));
        edited.append(marker).append("=\"").append(std::to_string(i)).append("\"");
        for (std::size_t at = spans.begin; at < spans.end; ++at)
            if (source[at] == '\n')
                edited += '\n';
        copied = spans.end;
    }
    edited.append(source.substr(copied));
    const tinyxml2::XMLError parsed = document.Parse(edited.data(), edited.size());
    if (parsed != tinyxml2::XML_SUCCESS)
        return parsed;

    tinyxml2::XMLDocument scratch(document.ProcessEntities(), document.WhitespaceMode());
    for (tinyxml2::XMLElement* element = document.FirstChildElement(); element; element = NextElement(element)) {
        const tinyxml2::XMLAttribute* first = element->FirstAttribute();
        if (!first || marker != first->Name())
            continue;
        std::size_t index = crowded.size();
        const char* number = first->Value();
        std::from_chars(number, number + std::strlen(number), index);
        element->DeleteAttribute(marker.c_str());
        if (index >= crowded.size() || !AddAttributes(*element, source, crowded[index], scratch)) {
            document.Clear();
            return tinyxml2::XML_ERROR_PARSING_ATTRIBUTE;
        }
    }
    return tinyxml2::XML_SUCCESS;
}

} // namespace Corvel::Serialization
