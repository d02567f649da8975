#pragma once

// The script type "XmlNode" (a small XML tree) with XmlParse, XmlParseFile, XmlWrite and
// XmlWriteFile, converting to and from tinyxml2 documents.

#include <angelscript.h>

#include <string>

namespace AngelScript {
class CScriptArray;
class CScriptDictionary;
} // namespace AngelScript

namespace Corvel::AngelScriptEngine {

enum EXmlNodeType { kXmlElement = 0, kXmlComment = 1, kXmlText = 2 };

// Reference-counted; owns its attributes dictionary and its array of child handles.
class CScriptXmlNode {
public:
    static CScriptXmlNode* Create(AngelScript::asIScriptEngine* engine);

    void AddRef() { ++m_refCount; }
    void Release();

    int type = kXmlElement;
    std::string name;
    AngelScript::CScriptDictionary* attributes = nullptr;
    AngelScript::CScriptArray* childNodes = nullptr;

private:
    CScriptXmlNode() = default;
    ~CScriptXmlNode();

    int m_refCount = 1;
};

// Null on a parse or load error, without an element, or without an active script context.
CScriptXmlNode* XmlParse(const std::string& text);
CScriptXmlNode* XmlParseFile(const std::string& path);
// False without an active script context, or for a tree that cannot be written (a node that
// contains itself, or nesting deeper than a reader accepts).
bool XmlWrite(const CScriptXmlNode& node, std::string& text, bool sortAttributes);
bool XmlWriteFile(const CScriptXmlNode& node, const std::string& path, bool sortAttributes);

// Registers XmlNodeType, XmlNode and the four functions; string, array and dictionary first.
void RegisterXmlNode(AngelScript::asIScriptEngine* engine);

} // namespace Corvel::AngelScriptEngine
