#include "serialization/XmlDataObject.h"

#include "serialization/Base64.h"

#include "core/files/FileSystem.h"

#include <tinyxml2.h>

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <type_traits>

namespace Corvel::Serialization {

namespace {

const char* const kKindElementInt = "INTEGER";
const char* const kKindElementFloat = "FLOAT";
const char* const kKindElementDouble = "DOUBLE";
const char* const kKindElementInt64 = "INTEGER64";
const char* const kKindElementBool = "BOOL";
const char* const kKindElementString = "STRING";
const char* const kKindElementData = "DATA";
const char* const kKindElementObject = "OBJECT";
const char* const kNameAttribute = "name";

char* CopyText(const char* text)
{
    const std::size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

// The names tinyxml2 reads back: a letter, "_", ":" or a byte of 0x80 and above first, then also
// digits, "." and "-". Other names would give a document that does not load again.
bool IsXmlName(const char* name)
{
    if (!name || !*name)
        return false;
    auto isStart = [](unsigned char c) {
        return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    };
    if (!isStart(static_cast<unsigned char>(*name)))
        return false;
    for (const char* p = name + 1; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!isStart(c) && !(c >= '0' && c <= '9') && c != '.' && c != '-')
            return false;
    }
    return true;
}

// ---- numbers in the classic "C" locale, whatever the process or thread locale is

struct CNumberText {
    char text[64];
};

template <class T>
bool FormatNumber(const T& value, CNumberText& out)
{
    std::to_chars_result result;
    char* last = out.text + sizeof(out.text) - 1;
    if constexpr (std::is_same_v<T, double>)
        result = std::to_chars(out.text, last, value, std::chars_format::general, 20);
    else if constexpr (std::is_same_v<T, float>)
        result = std::to_chars(out.text, last, value, std::chars_format::general, 11);
    else
        result = std::to_chars(out.text, last, value);
    if (result.ec != std::errc())
        return false;
    *result.ptr = '\0';
    return true;
}

// Stored files rely on the stream extraction's leniency: "12abc" reads 12, "0x10" reads 0, an
// out-of-range value reads the nearest limit, a boolean "2" reads true, and text that is no number
// at all reads 0. The read itself succeeds whenever the entry has text; callers range-check what
// they convert further.
// Whether text, after white space and a sign, starts with word (lower case), in any letter case.
bool StartsWithWord(const char* text, const char* word, bool& negative)
{
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r')
        ++text;
    negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    for (; *word; ++word, ++text)
        if ((*text | 0x20) != *word)
            return false;
    return true;
}

template <class T>
void ParseNumber(const char* text, T& value)
{
    if constexpr (std::is_floating_point_v<T>) {
        // The writer spells non-finite values "nan" and "inf"; they read back as such (extraction
        // would give 0), so that the readers' own checks for finite values still refuse them.
        bool negative = false;
        if (StartsWithWord(text, "nan", negative)) {
            value = std::numeric_limits<T>::quiet_NaN();
            return;
        }
        if (StartsWithWord(text, "inf", negative)) {
            value = negative ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
            return;
        }
    }
    std::istringstream stream(text);
    stream.imbue(std::locale::classic());
    stream >> value;
}

} // namespace

// ---- CXmlBaseDataObject

CXmlBaseDataObject::CXmlBaseDataObject(tinyxml2::XMLElement* element, int mode,
                                       const Containers::IConstNamedAttributes* context, bool incremental)
    : m_element(element), m_mode(mode), m_context(context), m_incremental(incremental)
{
}

tinyxml2::XMLElement* CXmlBaseDataObject::FindEntryElement(const char* name) const
{
    if (!m_element || !name)
        return nullptr;
    if (m_mode != kXmlTypedElementMode)
        return m_element->FirstChildElement(name);
    for (tinyxml2::XMLElement* child = m_element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        const char* entryName = child->Attribute(kNameAttribute);
        if (entryName && std::strcmp(entryName, name) == 0)
            return child;
    }
    return nullptr;
}

const char* CXmlBaseDataObject::GetEntryText(const char* name) const
{
    if (!m_element || !name)
        return nullptr;
    if (m_mode == kXmlAttributeMode)
        return m_element->Attribute(name);
    const tinyxml2::XMLElement* element = FindEntryElement(name);
    return element ? element->GetText() : nullptr;
}

const char* CXmlBaseDataObject::GetElementName() const
{
    return m_element ? m_element->Name() : nullptr;
}

bool CXmlBaseDataObject::HasAttribute(const char* name) const
{
    if (!m_element || !name)
        return false;
    if (m_mode == kXmlAttributeMode && m_element->FindAttribute(name))
        return true;
    return FindEntryElement(name) != nullptr;
}

bool CXmlBaseDataObject::RemoveAttribute(const char* name)
{
    if (!m_element)
        return false;
    if (!name)
        return true;
    if (m_mode == kXmlAttributeMode)
        m_element->DeleteAttribute(name);
    if (tinyxml2::XMLElement* child = FindEntryElement(name))
        m_element->DeleteChild(child);
    return true;
}

void CXmlBaseDataObject::Clear()
{
    if (!m_element)
        return;
    if (m_mode == kXmlAttributeMode) {
        while (const tinyxml2::XMLAttribute* attribute = m_element->FirstAttribute()) {
            const std::string name = attribute->Name();
            m_element->DeleteAttribute(name.c_str());
        }
    }
    m_element->DeleteChildren();
}

bool CXmlBaseDataObject::CanWrite(const char* name) const
{
    if (!m_element || !name)
        return false;
    // Entry names become element and attribute names outside the typed-element mode.
    return m_mode == kXmlTypedElementMode || IsXmlName(name);
}

// Stores a value text under the entry; kindElement names the element of the typed-element mode.
bool CXmlBaseDataObject::StoreText(const char* name, const char* text, const char* kindElement)
{
    RemoveAttribute(name);
    switch (m_mode) {
    case kXmlAttributeMode:
        m_element->SetAttribute(name, text);
        break;
    case kXmlElementMode:
        m_element->InsertNewChildElement(name)->SetText(text);
        break;
    case kXmlTypedElementMode: {
        tinyxml2::XMLElement* child = m_element->InsertNewChildElement(kindElement);
        child->SetAttribute(kNameAttribute, name);
        child->SetText(text);
        break;
    }
    default:
        break; // other modes write nothing
    }
    return true;
}

bool CXmlBaseDataObject::WriteString(const char* name, const char* text)
{
    if (!CanWrite(name))
        return false;
    return StoreText(name, text ? text : "", kKindElementString);
}

bool CXmlBaseDataObject::WriteInt(const char* name, const int& value)
{
    CNumberText text;
    return CanWrite(name) && FormatNumber(value, text) && StoreText(name, text.text, kKindElementInt);
}

bool CXmlBaseDataObject::WriteInt64(const char* name, const std::int64_t& value)
{
    CNumberText text;
    return CanWrite(name) && FormatNumber(value, text) && StoreText(name, text.text, kKindElementInt64);
}

bool CXmlBaseDataObject::WriteFloat(const char* name, const float& value)
{
    CNumberText text;
    return CanWrite(name) && FormatNumber(value, text) && StoreText(name, text.text, kKindElementFloat);
}

bool CXmlBaseDataObject::WriteDouble(const char* name, const double& value)
{
    CNumberText text;
    return CanWrite(name) && FormatNumber(value, text) && StoreText(name, text.text, kKindElementDouble);
}

bool CXmlBaseDataObject::WriteBool(const char* name, const bool& value)
{
    return CanWrite(name) && StoreText(name, value ? "1" : "0", kKindElementBool);
}

bool CXmlBaseDataObject::WriteData(const char* name, const void* data, const std::uint64_t& size)
{
    if (!CanWrite(name))
        return false;
    char* text = Base64Encode(data, size);
    if (!text)
        return false;
    StoreText(name, text, kKindElementData);
    delete[] text;
    return true;
}

bool CXmlBaseDataObject::WriteObject(const char* name, const ISerialize& object)
{
    if (!CanWrite(name))
        return false;
    RemoveAttribute(name);
    tinyxml2::XMLElement* child = nullptr;
    if (m_mode == kXmlTypedElementMode) {
        child = m_element->InsertNewChildElement(kKindElementObject);
        child->SetAttribute(kNameAttribute, name);
    } else {
        child = m_element->InsertNewChildElement(name);
    }
    CXmlBaseDataObject nested(child, m_mode, m_context, m_incremental);
    return object.SerializeTo(nested); // the element stays even when this fails
}

template <class T>
bool CXmlBaseDataObject::ReadNumber(const char* name, T& value) const
{
    const char* text = GetEntryText(name);
    if (!text)
        return false;
    ParseNumber(text, value);
    return true;
}

bool CXmlBaseDataObject::ReadInt(const char* name, int& value) const
{
    return ReadNumber(name, value);
}

bool CXmlBaseDataObject::ReadInt64(const char* name, std::int64_t& value) const
{
    return ReadNumber(name, value);
}

bool CXmlBaseDataObject::ReadFloat(const char* name, float& value) const
{
    return ReadNumber(name, value);
}

bool CXmlBaseDataObject::ReadDouble(const char* name, double& value) const
{
    return ReadNumber(name, value);
}

bool CXmlBaseDataObject::ReadBool(const char* name, bool& value) const
{
    const char* text = GetEntryText(name);
    if (!text)
        return false;
    ParseNumber(text, value);
    return true;
}

bool CXmlBaseDataObject::ReadString(const char* name, char*& text) const
{
    if (!HasAttribute(name))
        return false;
    const char* stored = GetEntryText(name);
    text = CopyText(stored ? stored : "");
    return true;
}

bool CXmlBaseDataObject::ReadData(const char* name, char*& data, std::uint64_t& size) const
{
    if (!HasAttribute(name))
        return false;
    const char* text = GetEntryText(name);
    if (!text) {
        data = nullptr; // an entry without text: an empty block
        return true;
    }
    // Text that is not base64 gives a null block; the size stays as it was.
    std::uint64_t decoded = 0;
    data = Base64Decode(text, decoded);
    if (data)
        size = decoded;
    return true;
}

bool CXmlBaseDataObject::ReadData(const char* name, char*& data, int& size) const
{
    if (!HasAttribute(name)) {
        size = 0;
        return false;
    }
    const char* text = GetEntryText(name);
    if (!text) {
        data = nullptr;
        size = 0;
        return true;
    }
    int decoded = 0;
    data = Base64Decode(text, decoded);
    size = data ? decoded : 0;
    return true;
}

bool CXmlBaseDataObject::ReadDataToBuffer(const char* name, void* buffer, std::uint64_t& size) const
{
    if (!HasAttribute(name))
        return false;
    const char* text = GetEntryText(name);
    if (!text)
        return true;
    // Text that is not base64 decodes to nothing.
    const std::uint64_t length = std::strlen(text);
    const std::uint64_t decoded = IsValidBase64(text, length) ? Base64DecodedSize(text, length) : 0;
    if (buffer) {
        if (size < decoded) {
            size = decoded;
            return false;
        }
        if (decoded)
            Base64DecodeInto(buffer, text);
    }
    size = decoded;
    return true;
}

bool CXmlBaseDataObject::ReadObject(const char* name, IDeSerialize& object) const
{
    tinyxml2::XMLElement* child = FindEntryElement(name);
    if (!child)
        return false;
    const CXmlBaseDataObject nested(child, m_mode, m_context, m_incremental);
    return object.DeSerializeFrom(nested);
}

// ---- documents

CXmlDocHolder::CXmlDocHolder() : m_document(new tinyxml2::XMLDocument(true, tinyxml2::PRESERVE_WHITESPACE)) {}

CXmlDocHolder::~CXmlDocHolder()
{
    delete m_document;
}

CXmlDataObject::CXmlDataObject(const char* rootName, int mode) : CXmlBaseDataObject(nullptr, mode)
{
    m_document->InsertEndChild(m_document->NewDeclaration());
    if (IsXmlName(rootName))
        m_element = m_document->InsertEndChild(m_document->NewElement(rootName))->ToElement();
}

CXmlDataObject::CXmlDataObject(const CXmlDataObject& other)
    : CXmlDocHolder(), CXmlBaseDataObject(nullptr, other.m_mode, other.m_context, other.m_incremental)
{
    tinyxml2::XMLPrinter printer(nullptr, true);
    other.m_document->Print(&printer);
    if (m_document->Parse(printer.CStr()) == tinyxml2::XML_SUCCESS)
        m_element = m_document->FirstChildElement();
}

bool CXmlDataObject::LoadFile(const char* path)
{
    m_element = nullptr;
    m_document->Clear();
    if (!path)
        return false;
    std::string text;
    std::string problem;
    if (!System::ReadRegularFileText(path, kMaxXmlFileSize, text, problem)) {
        // A missing file is an ordinary first run; anything else is worth a line.
        if (System::FileExists(path))
            std::fprintf(stderr, "Corvel: Error: the file \"%s\" %s\n", path, problem.c_str());
        return false;
    }
    if (m_document->Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS)
        return false;
    m_element = m_document->FirstChildElement();
    return m_element != nullptr;
}

bool CXmlDataObject::Parse(const char* text, int length)
{
    m_element = nullptr;
    m_document->Clear();
    if (!text || length < -1)
        return false;
    const std::size_t size = length == -1 ? std::strlen(text) : static_cast<std::size_t>(length);
    if (m_document->Parse(text, size) != tinyxml2::XML_SUCCESS)
        return false;
    m_element = m_document->FirstChildElement();
    return m_element != nullptr;
}

bool CXmlDataObject::SaveFile(const char* path) const
{
    if (!path)
        return false;
    tinyxml2::XMLPrinter printer(nullptr, false);
    m_document->Print(&printer);
    return System::SaveFileAtomically(path, printer.CStr(), static_cast<std::size_t>(printer.CStrSize() - 1));
}

bool CXmlDataObject::PrintToString(char*& text) const
{
    tinyxml2::XMLPrinter printer(nullptr, true);
    m_document->Print(&printer);
    text = CopyText(printer.CStr());
    return true;
}

// ---- escaping

char* EscapeXmlString(const char* text)
{
    if (!text || !*text)
        return nullptr;
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    const std::size_t length = std::strlen(text);
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20) {
            out += "&#x";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
            out += ';';
            continue;
        }
        switch (c) {
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&':
            if (i + 2 < length && text[i + 1] == '#' && text[i + 2] == 'x') {
                // A character reference stays as it is, up to its ";".
                const char* end = std::strchr(text + i, ';');
                const std::size_t stop = end ? static_cast<std::size_t>(end - text) : length - 1;
                out.append(text + i, stop - i + 1);
                i = stop;
            } else {
                out += "&amp;";
            }
            break;
        default: out += static_cast<char>(c); break;
        }
    }
    return CopyText(out.c_str());
}

} // namespace Corvel::Serialization
