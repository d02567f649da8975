/*
 * Converts XML text to a tree of reference-counted script nodes and back, with a tinyxml2 document
 * as the step between. Reading parses into a document, whose root element FromXml copies
 * recursively; writing lets CXmlWriter build a document from the tree, which is then printed to a
 * string or saved to a file. The tree shares nothing with the document and outlives it. Parsing
 * and writing find the engine through the script context active on the thread, and fail without
 * one.
 */
#include "scripting/ScriptXmlNode.h"

#include "core/files/FileSystem.h"
#include "serialization/XmlDataObject.h"

#include <angelscript/scriptarray.h>
#include <angelscript/scriptdictionary.h>
#include <tinyxml2.h>

#include <algorithm>
#include <vector>

using namespace AngelScript;

namespace Corvel::AngelScriptEngine {

namespace {

// The reader refuses deeper documents; the writer refuses deeper trees, which also bounds its
// recursion.
constexpr int kMaxDepth = TINYXML2_MAX_ELEMENT_DEPTH;

asIScriptEngine* ActiveEngine()
{
    asIScriptContext* context = asGetActiveContext();
    return context ? context->GetEngine() : nullptr;
}

// The caller owns the one reference of the node returned. The root has depth 0, and the children
// of an element at kMaxDepth are left out.
CScriptXmlNode* FromXml(asIScriptEngine* engine, const tinyxml2::XMLNode& xml, int depth)
{
    CScriptXmlNode* node = CScriptXmlNode::Create(engine);
    if (!node)
        return nullptr;
    // For an element this is the tag; for a comment or a text it is the content itself.
    node->name = xml.Value() ? xml.Value() : "";
    if (xml.ToComment()) {
        node->type = kXmlComment;
    } else if (xml.ToText()) {
        node->type = kXmlText;
    } else if (const tinyxml2::XMLElement* element = xml.ToElement()) {
        const int stringTypeId = engine->GetTypeIdByDecl("string");
        for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
            std::string value = a->Value() ? a->Value() : "";
            node->attributes->Set(a->Name(), &value, stringTypeId);
        }
        if (depth < kMaxDepth) {
            for (const tinyxml2::XMLNode* child = xml.FirstChild(); child; child = child->NextSibling()) {
                CScriptXmlNode* converted = FromXml(engine, *child, depth + 1);
                if (!converted)
                    continue;
                node->childNodes->InsertLast(&converted);
                // InsertLast took a reference for the array, so the one from creation is given
                // back: the count goes 1, 2, 1. Without this the child would outlive its tree.
                converted->Release();
            }
        }
    }
    return node;
}

CScriptXmlNode* FromDocument(tinyxml2::XMLDocument& document)
{
    asIScriptEngine* engine = ActiveEngine();
    if (!engine || document.Error())
        return nullptr;
    const tinyxml2::XMLElement* root = document.RootElement();
    // A document that was never parsed has no error but no root either, which is how a file that
    // could not be read ends as null. Comments and declarations outside the root are dropped.
    return root ? FromXml(engine, *root, 0) : nullptr;
}

// Builds the tinyxml2 nodes for one tree. The document owns them from their creation, even before
// they are inserted, so a conversion given up halfway has nothing to free.
class CXmlWriter {
public:
    CXmlWriter(tinyxml2::XMLDocument& document, int stringTypeId, bool sortAttributes)
        : m_document(document), m_stringTypeId(stringTypeId), m_sortAttributes(sortAttributes)
    {
    }

    // Null when the node converts to nothing; m_failed is set for a tree that cannot be written.
    tinyxml2::XMLNode* Convert(const CScriptXmlNode& node)
    {
        switch (node.type) {
        case kXmlComment:
            return m_document.NewComment(node.name.c_str());
        case kXmlText:
            return m_document.NewText(node.name.c_str());
        case kXmlElement:
            return ConvertElement(node);
        // Scripts can set type to a number outside the enum. Such a child is skipped, and such a
        // root makes the whole write fail.
        default:
            return nullptr;
        }
    }

    // To be asked even when Convert gave a node: a failure deep in the tree returns null to its
    // parent only, and the elements above it are still returned.
    bool Failed() const { return m_failed; }

private:
    tinyxml2::XMLNode* ConvertElement(const CScriptXmlNode& node)
    {
        // m_path holds the elements above this one. With a inside b inside a, the second a finds
        // the path a, b and fails. A node that merely hangs under two parents is no loop and is
        // written twice.
        if (m_path.size() >= static_cast<std::size_t>(kMaxDepth) ||
            std::find(m_path.begin(), m_path.end(), &node) != m_path.end()) {
            m_failed = true;
            return nullptr;
        }
        tinyxml2::XMLElement* element = m_document.NewElement(node.name.c_str());
        WriteAttributes(node, *element);
        m_path.push_back(&node);
        const asUINT count = node.childNodes ? node.childNodes->GetSize() : 0;
        for (asUINT i = 0; i < count && !m_failed; ++i) {
            // At gives the address of the array's slot, which holds the handle, hence the second
            // dereference. A slot may hold a null handle.
            const auto* child = *static_cast<CScriptXmlNode* const*>(node.childNodes->At(i));
            if (!child)
                continue;
            if (tinyxml2::XMLNode* converted = Convert(*child))
                element->InsertEndChild(converted);
        }
        // Taken off again so that the next sibling sees only its own ancestors.
        m_path.pop_back();
        return element;
    }

    void WriteAttributes(const CScriptXmlNode& node, tinyxml2::XMLElement& element)
    {
        if (!node.attributes)
            return;
        std::vector<std::string> keys;
        for (auto it = node.attributes->begin(); it != node.attributes->end(); ++it)
            keys.push_back(it.GetKey());
        // Without sorting, the order is whatever the dictionary's iteration gives. Sorting
        // compares bytes, so "B" comes before "a".
        if (m_sortAttributes)
            std::sort(keys.begin(), keys.end());
        for (const std::string& key : keys) {
            std::string value;
            // Get fails for a value that is not a string, so a number a script stored here is left
            // out of the XML.
            if (key.empty() || !node.attributes->Get(key, &value, m_stringTypeId))
                continue;
            element.SetAttribute(key.c_str(), value.c_str());
        }
    }

    tinyxml2::XMLDocument& m_document;
    int m_stringTypeId;
    bool m_sortAttributes;
    bool m_failed = false;
    std::vector<const CScriptXmlNode*> m_path;
};

bool ToDocument(const CScriptXmlNode& node, bool sortAttributes, tinyxml2::XMLDocument& document)
{
    asIScriptEngine* engine = ActiveEngine();
    if (!engine)
        return false;
    CXmlWriter writer(document, engine->GetTypeIdByDecl("string"), sortAttributes);
    tinyxml2::XMLNode* root = writer.Convert(node);
    if (!root || writer.Failed())
        return false;
    // The declaration must come first in the document, and it goes in only once the whole tree has
    // converted.
    document.InsertEndChild(document.NewDeclaration());
    document.InsertEndChild(root);
    return true;
}

// Takes the engine from the call itself. The reference made by Create passes to the script's
// handle, which is null when Create failed.
void FactoryGeneric(asIScriptGeneric* generic)
{
    CScriptXmlNode* node = CScriptXmlNode::Create(generic->GetEngine());
    *static_cast<CScriptXmlNode**>(generic->GetAddressOfReturnLocation()) = node;
}

} // namespace

// Returns a node with a count of 1 that belongs to the caller, or null without an engine, when the
// array type is unknown, or when either container could not be made; the other container is then
// released.
CScriptXmlNode* CScriptXmlNode::Create(asIScriptEngine* engine)
{
    if (!engine)
        return nullptr;
    asITypeInfo* arrayType = engine->GetTypeInfoByDecl("array<XmlNode@>");
    CScriptDictionary* attributes = CScriptDictionary::Create(engine);
    CScriptArray* children = arrayType ? CScriptArray::Create(arrayType) : nullptr;
    if (!attributes || !children) {
        if (attributes)
            attributes->Release();
        if (children)
            children->Release();
        return nullptr;
    }
    auto* node = new CScriptXmlNode();
    // The node takes over the references from creation, without adding any; its destructor
    // releases them.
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

// The count is a plain int, so two threads must not add or release references to one node at the
// same time.
void CScriptXmlNode::Release()
{
    if (--m_refCount == 0)
        delete this;
}

CScriptXmlNode* XmlParse(const std::string& text)
{
    // Entities are decoded, and spaces around text are kept: "<a> x </a>" gives the text " x ".
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    document.Parse(text.c_str(), text.size());
    return FromDocument(document);
}

CScriptXmlNode* XmlParseFile(const std::string& path)
{
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    std::string text;
    std::string problem;
    // The text is parsed only after a complete read within the size limit. The reason for a
    // failure is not passed on; the caller sees null.
    if (System::ReadRegularFileText(path.c_str(), Serialization::kMaxXmlFileSize, text, problem))
        document.Parse(text.data(), text.size());
    return FromDocument(document);
}

bool XmlWrite(const CScriptXmlNode& node, std::string& text, bool sortAttributes)
{
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (!ToDocument(node, sortAttributes, document))
        return false;
    // Compact output without line breaks or indentation, unlike XmlWriteFile, which prints for
    // reading.
    tinyxml2::XMLPrinter printer(nullptr, true);
    document.Print(&printer);
    // An out argument may sit unaligned on the script stack: the engine's own string type
    // assigns it.
    asIScriptEngine* engine = ActiveEngine();
    const std::string printed = printer.CStr();
    engine->AssignScriptObject(&text, const_cast<std::string*>(&printed),
                               engine->GetTypeInfoById(engine->GetTypeIdByDecl("string")));
    return true;
}

bool XmlWriteFile(const CScriptXmlNode& node, const std::string& path, bool sortAttributes)
{
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (!ToDocument(node, sortAttributes, document))
        return false;
    tinyxml2::XMLPrinter printer(nullptr, false);
    document.Print(&printer);
    // CStrSize counts the terminating null, which must stay out of the file: for "<a/>" it is 5,
    // and 4 bytes are saved.
    return System::SaveFileAtomically(path.c_str(), printer.CStr(), static_cast<std::size_t>(printer.CStrSize() - 1));
}

// The order matters: a declaration can name only types the engine already knows, so the enum and
// XmlNode come before the properties and functions that use them.
void RegisterXmlNode(asIScriptEngine* engine)
{
    if (!engine)
        return;
    engine->RegisterEnum("XmlNodeType");
    engine->RegisterEnumValue("XmlNodeType", "kXmlElement", kXmlElement);
    engine->RegisterEnumValue("XmlNodeType", "kXmlComment", kXmlComment);
    engine->RegisterEnumValue("XmlNodeType", "kXmlText", kXmlText);

    engine->RegisterObjectType("XmlNode", 0, asOBJ_REF);
    engine->RegisterObjectBehaviour("XmlNode", asBEHAVE_FACTORY, "XmlNode@ f()", asFUNCTION(FactoryGeneric),
                                    asCALL_GENERIC);
    engine->RegisterObjectBehaviour("XmlNode", asBEHAVE_ADDREF, "void f()", asMETHOD(CScriptXmlNode, AddRef),
                                    asCALL_THISCALL);
    engine->RegisterObjectBehaviour("XmlNode", asBEHAVE_RELEASE, "void f()", asMETHOD(CScriptXmlNode, Release),
                                    asCALL_THISCALL);

    // The engine reads and writes an enum property as a 32-bit integer at this offset, which is
    // why the member is an int.
    engine->RegisterObjectProperty("XmlNode", "XmlNodeType type", asOFFSET(CScriptXmlNode, type));
    engine->RegisterObjectProperty("XmlNode", "string name", asOFFSET(CScriptXmlNode, name));
    // A reference property: the member holds the address of the object.
    engine->RegisterObjectProperty("XmlNode", "dictionary& attributes", asOFFSET(CScriptXmlNode, attributes));
    engine->RegisterObjectProperty("XmlNode", "array<XmlNode@>& childNodes", asOFFSET(CScriptXmlNode, childNodes));

    engine->RegisterGlobalFunction("XmlNode@ XmlParseFile(const string& file)", asFUNCTION(XmlParseFile),
                                   asCALL_CDECL);
    engine->RegisterGlobalFunction("XmlNode@ XmlParse(const string& str)", asFUNCTION(XmlParse), asCALL_CDECL);
    engine->RegisterGlobalFunction("bool XmlWriteFile(const XmlNode& in xml,const string& file,bool sortAttributes=false)",
                                   asFUNCTION(XmlWriteFile), asCALL_CDECL);
    engine->RegisterGlobalFunction("bool XmlWrite(const XmlNode& in xml,string& out str,bool sortAttributes=false)",
                                   asFUNCTION(XmlWrite), asCALL_CDECL);
}

} // namespace Corvel::AngelScriptEngine
