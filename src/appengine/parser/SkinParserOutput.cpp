// The parser's state as a serializable view, and the parser that writes unhandled elements back
// out as XML text.
#include "appengine/parser/AttributeReaders.h"
#include "appengine/parser/SkinParser.h"
#include "core/text/StringFunctions.h"
#include "serialization/NamedAttributesSerializers.h"

#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace Corvel::AppEngine {

namespace {

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Length of a hexadecimal character reference "&#x<1 to 8 hex digits>;" at text, 0 when there is
// none. The scan never goes further than the longest such reference.
std::size_t HexReferenceLength(const char* text)
{
    if (std::strncmp(text, "&#x", 3) != 0)
        return 0;
    std::size_t i = 3;
    // The limit of 11 is the 3 characters of the prefix plus 8 digits. The terminator is no hex
    // digit, so the scan cannot run past the end of the text.
    while (i < 11 && IsHexDigit(text[i]))
        ++i;
    // "&#x1F;" stops at i = 5 and gives 6, the semicolon included. "&#x;" has no digit and gives
    // 0.
    return (i > 3 && text[i] == ';') ? i + 1 : 0;
}

// Every byte that AppendEscapedXml does not copy as it is (the control characters, then markup).
constexpr char kEscapedBytes[] = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10\x11\x12\x13"
                                 "\x14\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F&\"'<>";

} // namespace

// Appends text to out so that it can stand in an attribute value or as a name; null appends
// nothing. Hexadecimal references already in the text pass unchanged, while any other ampersand is
// escaped, so "&amp;" in the input becomes "&amp;amp;".
void AppendEscapedXml(std::string& out, const char* text)
{
    if (!text)
        return;
    for (const char* p = text; *p;) {
        // Runs of bytes that need no escaping are copied at once.
        const std::size_t plain = std::strcspn(p, kEscapedBytes);
        if (plain) {
            out.append(p, plain);
            p += plain;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '&') {
            // Without this test a reference such as "&#x41;" would have its ampersand escaped and
            // would read back as literal text.
            if (const std::size_t length = HexReferenceLength(p)) {
                out.append(p, length);
                p += length;
                continue;
            }
            out += "&amp;";
        } else if (c == '"') {
            out += "&quot;";
        } else if (c == '\'') {
            out += "&apos;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else {
            // Only the control characters 0x01 to 0x1F get here, and two digits are enough for
            // them. A newline becomes "&#x0A;", which an XML reader keeps as a newline, whereas a
            // raw one in an attribute value would be read as a blank.
            static const char kHex[] = "0123456789ABCDEF";
            out += "&#x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
            out += ';';
        }
        ++p;
    }
}

// Registered handlers run first, so preprocessor elements take effect and do not appear in the
// text. Start and end tags are judged separately: if only one of the two were handled, the output
// would hold an unmatched tag.
bool CSkinParserToXmlString::RunStartHandler(const char* name, const Containers::IConstNamedAttributes& attributes,
                                             bool& handled)
{
    // What no handler takes is written back out, not skipped.
    const bool result = RunRegisteredStartHandler(name, attributes, handled);
    if (!handled) {
        m_text += '<';
        AppendEscapedXml(m_text, name);
        ForEachAttribute(attributes, [this](const char* attributeName, const char* value) {
            m_text += ' ';
            AppendEscapedXml(m_text, attributeName);
            m_text += "=\"";
            AppendEscapedXml(m_text, value);
            m_text += '"';
        });
        m_text += ">\n";
    }
    // Set in both cases, so the caller sees a written-out element as dealt with.
    handled = true;
    return result;
}

bool CSkinParserToXmlString::RunEndHandler(const char* name, bool& handled)
{
    const bool result = CSkinParser::RunEndHandler(name, handled);
    if (!handled) {
        m_text += "</";
        AppendEscapedXml(m_text, name);
        m_text += ">\n";
        handled = true;
        // Writing the end tag counts as success whatever the base class returned for the unhandled
        // name.
        return true;
    }
    handled = true;
    return result;
}

// ---- public state ----

class CSkinParser::CPublicState : public Serialization::ISerializable {
public:
    // Keeps a reference to the parser, not a copy of its state, so the parser must outlive this
    // object. The mask selects the sections, and reading must use the same one as writing to find
    // them all.
    CPublicState(CSkinParser& parser, int mask) : m_parser(parser), m_mask(mask) {}

    bool SerializeTo(Serialization::IWriteDataStream& stream) const override
    {
        bool ok = true;
        if (m_mask & kStateFilePaths) {
            // The write stands left of && on purpose: it runs even when ok is already false, so
            // one failed item does not suppress the later ones.
            ok = stream.WriteString("rootFilePath", m_parser.m_rootFolder.GetString()) && ok;
            ok = stream.WriteString("currentFile", m_parser.m_currentFile.GetString()) && ok;
        }
        if (m_mask & kStateDefines)
            ok = stream.WriteObject("defines", m_parser.m_defines) && ok;
        if (m_mask & kStateTemplates)
            ok = stream.WriteObject("templates", m_parser.m_templates.GetTemplates()) && ok;
        if (m_mask & kStateVariables)
            ok = stream.WriteObject("variables", Serialization::CNamedAttributesSerializer(m_parser.m_variables)) && ok;
        if (m_mask & kStateAttributeCheck) {
            ok = stream.WriteInt("attributeCheck", static_cast<int>(m_parser.m_attributeCheck)) && ok;
            // Element names, each with the attribute names its pre-parse read, space-separated.
            Containers::CNamedAttributes reads;
            for (const auto& [element, attributes] : m_parser.m_preParseReads) {
                std::string list;
                // The separator goes in front of every name but the first, so reads of "x" and "y"
                // give "x y". ReadAttributeCheck splits at the same blanks.
                for (const std::string& attribute : attributes)
                    list += (list.empty() ? "" : " ") + attribute;
                reads.SetAttribute(element.c_str(), list.c_str());
            }
            ok = stream.WriteObject("attributesRead", Serialization::CNamedAttributesSerializer(reads)) && ok;
        }
        return ok;
    }

    // Reads the selected sections straight into the parser. There is no rollback: what was read
    // before a failure stays in place, and the later sections are still tried.
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override
    {
        bool ok = true;
        if (m_mask & kStateFilePaths) {
            char* text = nullptr;
            if (stream.ReadString("rootFilePath", text))
                m_parser.m_rootFolder.Attach(text);
            else
                ok = false;
            text = nullptr;
            if (stream.ReadString("currentFile", text))
                m_parser.m_currentFile.Attach(text);
            else
                ok = false;
        }
        if (m_mask & kStateDefines)
            ok = stream.ReadObject("defines", m_parser.m_defines) && ok;
        if (m_mask & kStateTemplates)
            ok = stream.ReadObject("templates", m_parser.m_templates.GetTemplates()) && ok;
        if (m_mask & kStateVariables) {
            Serialization::CNamedAttributesDeSerializer variables(m_parser.m_variables);
            ok = stream.ReadObject("variables", variables) && ok;
        }
        if (m_mask & kStateAttributeCheck)
            ok = ReadAttributeCheck(stream) && ok;
        // An incremental stream may leave sections out, so for it a failed read is not an error of
        // the whole.
        return ok || stream.IsIncremental();
    }

private:
    bool ReadAttributeCheck(const Serialization::IReadDataStream& stream)
    {
        int check = kAttributeCheckOff;
        Containers::CNamedAttributes reads;
        Serialization::CNamedAttributesDeSerializer readsReader(reads);
        // Both items are read into locals first, so if either is absent the parser's check mode
        // and recorded names stay as they were.
        if (!stream.ReadInt("attributeCheck", check) || !stream.ReadObject("attributesRead", readsReader))
            return false;
        // Only the two known active modes are accepted. Any other number turns the check off, so
        // no value outside the enumeration reaches the parser.
        m_parser.SetAttributeCheck(check == kAttributeCheckRecord || check == kAttributeCheckReport
                                       ? static_cast<EAttributeCheck>(check)
                                       : kAttributeCheckOff);
        // The recorded names are replaced, not merged with those the parser already had.
        m_parser.m_preParseReads.clear();
        std::unique_ptr<Containers::IConstValueIterator<const char*>> names(reads.CreateNamesIterator());
        if (!names)
            return true;
        for (names->First(); !names->IsDone(); names->Next()) {
            const char* element = names->GetValue();
            // The lookup creates the entry, so an element with an empty list is still recorded as
            // one that read no attributes.
            std::set<std::string>& read = m_parser.m_preParseReads[Core::OrEmpty(element)];
            std::istringstream list(Core::OrEmpty(reads.GetAttribute(element)));
            // The size limit applies to each element on its own and bounds what a stream can add;
            // names beyond it are ignored.
            for (std::string attribute; list >> attribute && read.size() < kMaxRecordedAttributeNames;)
                read.insert(attribute);
        }
        return true;
    }

    CSkinParser& m_parser;
    int m_mask;
};

// The caller owns the returned object and must delete it before this parser goes, because it works
// on the parser directly.
Serialization::ISerializable* CSkinParser::CreatePublicState(int mask)
{
    return new CPublicState(*this, mask);
}

} // namespace Corvel::AppEngine
