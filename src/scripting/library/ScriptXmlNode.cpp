#include "scripting/library/ScriptXmlNode.h"

#include "core/files/FileSystem.h"
#include "scripting/engine/ASEngine.h"
#include "scripting/types/ScriptDictionary.h"
#include "scripting/limits/ScriptNativeWork.h"
#include "serialization/XmlDataObject.h"

#include <angelscript/scriptarray.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <string>
#include <sys/stat.h>

using namespace AngelScript;

namespace Corvel::AngelScriptEngine {

namespace {

// The reader refuses deeper documents; the writer refuses deeper trees, which also bounds its
// recursion.
constexpr int kMaxDepth = TINYXML2_MAX_ELEMENT_DEPTH;

// What tinyxml2 may take from the system for a document. Parsing: its copy of the text and a node
// of at most 120 bytes in its pools for every 4 characters ("<a/>"), or a text node and an element
// for every 5 ("x<a/>"): 48 bytes a character covers every case, with its pools' first blocks and
// the printer's stack of names as a fixed part. Writing: each node and attribute in its pool, and
// each name and value copied into a block of its own.
constexpr std::size_t kXmlParseBytesPerChar = 48;
constexpr std::size_t kXmlDocumentFixedBytes = std::size_t{24} << 10;
constexpr std::size_t kXmlNodeBytes = 120;
constexpr std::size_t kXmlAttributeBytes = 80;

std::size_t XmlTextBlockBytes(std::size_t length)
{
    return ((length + 1 + 15) & ~std::size_t{15}) + 16;
}

void XmlRaiseOutOfMemory()
{
    RaiseScriptException("Out of memory");
}

// What the functions need of the engine, found once at registration: on the audio thread a
// look-up by declaration would take the engine's lock and its memory. The engine owns it.
struct SXmlTypes {
    asIScriptEngine* engine;
    int stringTypeId;
    asITypeInfo* stringType;
    asITypeInfo* nodeArrayType;

    // The script functions, called on this.
    CScriptXmlNode* Parse(const CScriptString& text);
    CScriptXmlNode* ParseFile(const CScriptString& path);
    bool Write(const CScriptXmlNode& node, CScriptString& text, bool sortAttributes);
    bool WriteFile(const CScriptXmlNode& node, const CScriptString& path, bool sortAttributes);
};

constexpr asPWORD kXmlTypesUserData = 0xC0DE5713;

// The system memory a call's document holds on the audio thread, counted while the call runs.
// Elsewhere nothing is counted: the document is gone when the call returns, as before.
class CXmlDocumentCharge {
public:
    CXmlDocumentCharge() : m_counted(CRealTimeMemoryScope::Current() != nullptr) {}
    ~CXmlDocumentCharge() { ReleaseScriptHeapBytes(m_bytes); }
    CXmlDocumentCharge(const CXmlDocumentCharge&) = delete;
    CXmlDocumentCharge& operator=(const CXmlDocumentCharge&) = delete;

    // False (the script's exception raised) when the budget has no room.
    bool Take(std::size_t bytes)
    {
        if (!m_counted)
            return true;
        if (!ChargeScriptHeapBytes(bytes)) {
            XmlRaiseOutOfMemory();
            return false;
        }
        m_bytes += bytes;
        return true;
    }

private:
    bool m_counted;
    std::size_t m_bytes = 0;
};

CScriptXmlNode* FromXml(const SXmlTypes& types, const tinyxml2::XMLNode& xml, int depth, CNativeWork& work);

// The node's name, attributes and children from xml; false when the script's memory has no room
// (its exception raised, or its pool marked used up) or the time limit stopped the script.
bool FillFromXml(CScriptXmlNode& node, const SXmlTypes& types, const tinyxml2::XMLNode& xml, int depth,
                 CNativeWork& work)
{
    node.name = xml.Value() ? xml.Value() : "";
    if (!work.Advance(node.name.size() + kNativeWorkElementBytes))
        return false;
    if (xml.ToComment()) {
        node.type = kXmlComment;
    } else if (xml.ToText()) {
        node.type = kXmlText;
    } else if (const tinyxml2::XMLElement* element = xml.ToElement()) {
        for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
            const std::string_view key = a->Name() ? a->Name() : "";
            const CScriptString value = a->Value() ? a->Value() : "";
            if (!node.attributes->Set(key, const_cast<CScriptString*>(&value), types.stringTypeId))
                return false;
            if (ScriptExceptionRaised() || !work.Advance(key.size() + value.size() + kNativeWorkElementBytes))
                return false;
        }
        if (depth < kMaxDepth) {
            for (const tinyxml2::XMLNode* child = xml.FirstChild(); child; child = child->NextSibling()) {
                CScriptXmlNode* converted = FromXml(types, *child, depth + 1, work);
                if (!converted)
                    return false;
                // An array that cannot grow raises the exception and keeps what it had.
                node.childNodes->InsertLast(&converted);
                converted->Release();
                if (ScriptExceptionRaised())
                    return false;
            }
        }
    }
    return true;
}

// Null when a node could not be made or filled.
CScriptXmlNode* FromXml(const SXmlTypes& types, const tinyxml2::XMLNode& xml, int depth, CNativeWork& work)
{
    CScriptXmlNode* node = CScriptXmlNode::Create(types.engine, types.nodeArrayType);
    if (!node)
        return nullptr;
    bool filled = false;
    try {
        filled = FillFromXml(*node, types, xml, depth, work);
    } catch (const std::bad_alloc&) {
        XmlRaiseOutOfMemory();
    }
    if (filled)
        return node;
    node->Release();
    return nullptr;
}

CScriptXmlNode* FromDocument(const SXmlTypes& types, tinyxml2::XMLDocument& document)
{
    if (!asGetActiveContext() || document.Error())
        return nullptr;
    const tinyxml2::XMLElement* root = document.RootElement();
    CNativeWork work;
    return root ? FromXml(types, *root, 0, work) : nullptr;
}

// tinyxml2's printer writing into a script string instead of its own buffer on the system heap.
class CXmlStringPrinter final : public tinyxml2::XMLPrinter {
public:
    explicit CXmlStringPrinter(bool compact) : XMLPrinter(nullptr, compact) {}

    const CScriptString& Text() const { return m_text; }

protected:
    void Print(const char* format, ...) override
    {
        char text[256];
        va_list arguments;
        va_start(arguments, format);
        const int length = std::vsnprintf(text, sizeof text, format, arguments);
        va_end(arguments);
        if (length <= 0)
            return;
        if (static_cast<std::size_t>(length) < sizeof text) {
            m_text.append(text, static_cast<std::size_t>(length));
            return;
        }
        const std::size_t at = m_text.size();
        m_text.resize(at + static_cast<std::size_t>(length) + 1);
        va_start(arguments, format);
        std::vsnprintf(m_text.data() + at, static_cast<std::size_t>(length) + 1, format, arguments);
        va_end(arguments);
        m_text.resize(at + static_cast<std::size_t>(length));
    }
    void Write(const char* data, std::size_t size) override { m_text.append(data, size); }
    void Putc(char ch) override { m_text.push_back(ch); }

private:
    CScriptString m_text;
};

class CXmlWriter {
public:
    CXmlWriter(tinyxml2::XMLDocument& document, CXmlDocumentCharge& charge, int stringTypeId, bool sortAttributes)
        : m_document(document), m_charge(charge), m_stringTypeId(stringTypeId), m_sortAttributes(sortAttributes)
    {
    }

    // Null when the node converts to nothing; m_failed is set for a tree that cannot be written
    // and when the budget has no room for its document.
    tinyxml2::XMLNode* Convert(const CScriptXmlNode& node)
    {
        if (node.type < kXmlElement || node.type > kXmlText)
            return nullptr;
        if (!m_charge.Take(kXmlNodeBytes + XmlTextBlockBytes(node.name.size())) ||
            !m_work.Advance(node.name.size() + kNativeWorkElementBytes)) {
            m_failed = true;
            return nullptr;
        }
        switch (node.type) {
        case kXmlComment:
            return m_document.NewComment(node.name.c_str());
        case kXmlText:
            return m_document.NewText(node.name.c_str());
        default:
            return ConvertElement(node);
        }
    }

    bool Failed() const { return m_failed; }

private:
    struct SAttribute {
        const CScriptString* key;
        const CScriptString* value;
    };

    tinyxml2::XMLNode* ConvertElement(const CScriptXmlNode& node)
    {
        if (m_depth >= static_cast<std::size_t>(kMaxDepth) || std::find(m_path, m_path + m_depth, &node) != m_path + m_depth) {
            m_failed = true;
            return nullptr;
        }
        tinyxml2::XMLElement* element = m_document.NewElement(node.name.c_str());
        if (!WriteAttributes(node, *element)) {
            m_failed = true;
            return element;
        }
        m_path[m_depth++] = &node;
        const asUINT count = node.childNodes ? node.childNodes->GetSize() : 0;
        for (asUINT i = 0; i < count && !m_failed; ++i) {
            const auto* child = *static_cast<CScriptXmlNode* const*>(node.childNodes->At(i));
            if (!child)
                continue;
            if (tinyxml2::XMLNode* converted = Convert(*child))
                element->InsertEndChild(converted);
        }
        --m_depth;
        return element;
    }

    // The string values under their keys, in the dictionary's order or sorted; the list is held
    // in script memory.
    bool WriteAttributes(const CScriptXmlNode& node, tinyxml2::XMLElement& element)
    {
        if (!node.attributes || node.attributes->GetSize() == 0)
            return true;
        const std::size_t capacity = node.attributes->GetSize();
        auto* list = static_cast<SAttribute*>(AllocateScriptMemory(
            capacity * sizeof(SAttribute), alignof(SAttribute), EScriptSystemHeap::kMalloc, EScriptPoolUse::kRefusable));
        if (!list) {
            XmlRaiseOutOfMemory();
            return false;
        }
        std::size_t count = 0;
        for (auto it = node.attributes->begin(); it != node.attributes->end() && count < capacity; ++it) {
            if (it.GetTypeId() != m_stringTypeId || it.GetKey().empty())
                continue;
            list[count++] = {&it.GetKey(), static_cast<const CScriptString*>(it.GetAddressOfValue())};
        }
        if (m_sortAttributes && m_work.Advance(count * kNativeWorkElementBytes))
            std::sort(list, list + count, [](const SAttribute& a, const SAttribute& b) { return *a.key < *b.key; });
        bool ok = true;
        for (std::size_t i = 0; i < count && ok; ++i) {
            ok = m_charge.Take(kXmlAttributeBytes + XmlTextBlockBytes(list[i].key->size()) +
                               XmlTextBlockBytes(list[i].value->size())) &&
                 m_work.Advance(list[i].key->size() + list[i].value->size() + kNativeWorkElementBytes);
            if (ok)
                element.SetAttribute(list[i].key->c_str(), list[i].value->c_str());
        }
        FreeScriptMemory(list, EScriptSystemHeap::kMalloc);
        return ok;
    }

    tinyxml2::XMLDocument& m_document;
    CXmlDocumentCharge& m_charge;
    int m_stringTypeId;
    bool m_sortAttributes;
    bool m_failed = false;
    CNativeWork m_work;
    const CScriptXmlNode* m_path[kMaxDepth] = {};
    std::size_t m_depth = 0;
};

bool ToDocument(const SXmlTypes& types, const CScriptXmlNode& node, bool sortAttributes,
                tinyxml2::XMLDocument& document, CXmlDocumentCharge& charge)
{
    if (!asGetActiveContext() || !charge.Take(kXmlDocumentFixedBytes))
        return false;
    CXmlWriter writer(document, charge, types.stringTypeId, sortAttributes);
    tinyxml2::XMLNode* root = writer.Convert(node);
    if (!root || writer.Failed())
        return false;
    document.InsertEndChild(document.NewDeclaration());
    document.InsertEndChild(root);
    return true;
}

// The parse of text into a node, its document counted; null on an error or without room.
CScriptXmlNode* XmlParseText(const SXmlTypes& types, const char* text, std::size_t length, CXmlDocumentCharge& charge)
{
    if (length > (static_cast<std::size_t>(-1) - kXmlDocumentFixedBytes) / (kXmlParseBytesPerChar + 1) ||
        !charge.Take(kXmlDocumentFixedBytes + length * (kXmlParseBytesPerChar + 1)))
        return nullptr;
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    document.Parse(text, length);
    if (!NativeWorkWithinLimit(length))
        return nullptr;
    return FromDocument(types, document);
}

void FactoryGeneric(asIScriptGeneric* generic)
{
    const auto* types = static_cast<const SXmlTypes*>(generic->GetAuxiliary());
    CScriptXmlNode* node = CScriptXmlNode::Create(types->engine, types->nodeArrayType);
    *static_cast<CScriptXmlNode**>(generic->GetAddressOfReturnLocation()) = node;
}

CScriptXmlNode* XmlParse(const CScriptString& text, SXmlTypes* types)
{
    CXmlDocumentCharge charge;
    return XmlParseText(*types, text.c_str(), text.size(), charge);
}

CScriptXmlNode* XmlParseFile(const CScriptString& path, SXmlTypes* types)
{
    CXmlDocumentCharge charge;
    // On the audio thread the text read from the file is counted before it is read.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return nullptr;
    const auto expected = static_cast<std::size_t>(std::clamp<std::int64_t>(status.st_size, 0, Serialization::kMaxXmlFileSize));
    if (!charge.Take(XmlTextBlockBytes(expected)))
        return nullptr;
    std::string text;
    std::string problem;
    if (!System::ReadRegularFileText(path.c_str(), Serialization::kMaxXmlFileSize, text, problem))
        return nullptr;
    // A file that grew since it was measured is counted for what was read.
    if (text.size() > expected && !charge.Take(XmlTextBlockBytes(text.size()) - XmlTextBlockBytes(expected)))
        return nullptr;
    return XmlParseText(*types, text.data(), text.size(), charge);
}

bool XmlWrite(const CScriptXmlNode& node, CScriptString& text, bool sortAttributes, SXmlTypes* types)
{
    CXmlDocumentCharge charge;
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (!ToDocument(*types, node, sortAttributes, document, charge))
        return false;
    CXmlStringPrinter printer(true);
    document.Print(&printer);
    if (!NativeWorkWithinLimit(printer.Text().size()))
        return false;
    // An out argument may sit unaligned on the script stack: the engine's own string type
    // assigns it.
    types->engine->AssignScriptObject(&text, const_cast<CScriptString*>(&printer.Text()), types->stringType);
    return true;
}

bool XmlWriteFile(const CScriptXmlNode& node, const CScriptString& path, bool sortAttributes, SXmlTypes* types)
{
    CXmlDocumentCharge charge;
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (!ToDocument(*types, node, sortAttributes, document, charge))
        return false;
    CXmlStringPrinter printer(false);
    document.Print(&printer);
    return NativeWorkWithinLimit(printer.Text().size()) &&
           System::SaveFileAtomically(path.c_str(), printer.Text().data(), printer.Text().size());
}

CScriptXmlNode* SXmlTypes::Parse(const CScriptString& text)
{
    return XmlParse(text, this);
}

CScriptXmlNode* SXmlTypes::ParseFile(const CScriptString& path)
{
    return XmlParseFile(path, this);
}

bool SXmlTypes::Write(const CScriptXmlNode& node, CScriptString& text, bool sortAttributes)
{
    return XmlWrite(node, text, sortAttributes, this);
}

bool SXmlTypes::WriteFile(const CScriptXmlNode& node, const CScriptString& path, bool sortAttributes)
{
    return XmlWriteFile(node, path, sortAttributes, this);
}

void FreeXmlTypes(asIScriptEngine* engine)
{
    DeleteInScriptMemory(static_cast<SXmlTypes*>(engine->GetUserData(kXmlTypesUserData)));
}

} // namespace

CScriptXmlNode* CScriptXmlNode::Create(asIScriptEngine* engine, asITypeInfo* childArrayType)
{
    if (!engine || !childArrayType)
        return nullptr;
    CScriptDictionary* attributes = CScriptDictionary::Create(engine);
    // Refused by the budget, an array comes without its elements and with the exception raised.
    CScriptArray* children = attributes && !ScriptExceptionRaised() ? CScriptArray::Create(childArrayType) : nullptr;
    auto* node = children && !ScriptExceptionRaised() ? new CScriptXmlNode() : nullptr;
    if (!node) {
        if (attributes)
            attributes->Release();
        if (children)
            children->Release();
        return nullptr;
    }
    node->attributes = attributes;
    node->childNodes = children;
    return node;
}

CScriptXmlNode::~CScriptXmlNode()
{
    if (attributes)
        attributes->Release();
    if (childNodes)
        childNodes->Release();
}

void* CScriptXmlNode::operator new(std::size_t bytes) noexcept
{
    return AllocateScriptMemory(bytes, alignof(CScriptXmlNode), EScriptSystemHeap::kMalloc, EScriptPoolUse::kRefusable);
}

void CScriptXmlNode::operator delete(void* memory) noexcept
{
    FreeScriptMemory(memory, EScriptSystemHeap::kMalloc);
}

void CScriptXmlNode::Release()
{
    if (--m_refCount == 0)
        delete this;
}

void RegisterXmlNode(asIScriptEngine* engine)
{
    if (!engine)
        return;
    engine->RegisterEnum("XmlNodeType");
    engine->RegisterEnumValue("XmlNodeType", "kXmlElement", kXmlElement);
    engine->RegisterEnumValue("XmlNodeType", "kXmlComment", kXmlComment);
    engine->RegisterEnumValue("XmlNodeType", "kXmlText", kXmlText);

    // Without room for it the type is not registered: a script that uses it does not compile.
    auto* types = NewInScriptMemory<SXmlTypes>(engine, engine->GetTypeIdByDecl("string"), nullptr, nullptr);
    if (!types)
        return;
    engine->RegisterObjectType("XmlNode", 0, asOBJ_REF);
    types->stringType = engine->GetTypeInfoById(types->stringTypeId);
    engine->SetUserData(types, kXmlTypesUserData);
    engine->SetEngineUserDataCleanupCallback(FreeXmlTypes, kXmlTypesUserData);
    engine->RegisterObjectBehaviour("XmlNode", asBEHAVE_FACTORY, "XmlNode@ f()", asFUNCTION(FactoryGeneric),
                                    asCALL_GENERIC, types);
    engine->RegisterObjectBehaviour("XmlNode", asBEHAVE_ADDREF, "void f()", asMETHOD(CScriptXmlNode, AddRef),
                                    asCALL_THISCALL);
    engine->RegisterObjectBehaviour("XmlNode", asBEHAVE_RELEASE, "void f()", asMETHOD(CScriptXmlNode, Release),
                                    asCALL_THISCALL);

    engine->RegisterObjectProperty("XmlNode", "XmlNodeType type", asOFFSET(CScriptXmlNode, type));
    engine->RegisterObjectProperty("XmlNode", "string name", asOFFSET(CScriptXmlNode, name));
    // A reference property: the member holds the address of the object.
    engine->RegisterObjectProperty("XmlNode", "dictionary& attributes", asOFFSET(CScriptXmlNode, attributes));
    engine->RegisterObjectProperty("XmlNode", "array<XmlNode@>& childNodes", asOFFSET(CScriptXmlNode, childNodes));
    types->nodeArrayType = engine->GetTypeInfoByDecl("array<XmlNode@>");

    const asDWORD onTypes = asCALL_THISCALL_ASGLOBAL;
    engine->RegisterGlobalFunction("XmlNode@ XmlParseFile(const string& file)", asMETHOD(SXmlTypes, ParseFile), onTypes,
                                   types);
    engine->RegisterGlobalFunction("XmlNode@ XmlParse(const string& str)", asMETHOD(SXmlTypes, Parse), onTypes, types);
    engine->RegisterGlobalFunction("bool XmlWriteFile(const XmlNode& in xml,const string& file,bool sortAttributes=false)",
                                   asMETHOD(SXmlTypes, WriteFile), onTypes, types);
    engine->RegisterGlobalFunction("bool XmlWrite(const XmlNode& in xml,string& out str,bool sortAttributes=false)",
                                   asMETHOD(SXmlTypes, Write), onTypes, types);
}

} // namespace Corvel::AngelScriptEngine
