#pragma once

// The script type "XmlNode" (a small XML tree) with XmlParse, XmlParseFile, XmlWrite and
// XmlWriteFile, converting to and from tinyxml2 documents.
//
// On the audio thread the nodes, their names and the texts written come from the script's pool;
// tinyxml2 takes its documents from the system heap, so a call counts what its document may take
// against the script's budget while it holds it, and the attributes a parse adds count as the
// dictionary's keys do.

#include "scripting/ScriptString.h"

#include <angelscript.h>

#include <cstddef>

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

    // From the script's memory (its pool on the audio thread); null when it has no room.
    static void* operator new(std::size_t bytes) noexcept;
    static void operator delete(void* memory) noexcept;

    int type = kXmlElement;
    CScriptString name;
    AngelScript::CScriptDictionary* attributes = nullptr;
    AngelScript::CScriptArray* childNodes = nullptr;

private:
    CScriptXmlNode() = default;
    ~CScriptXmlNode();

    int m_refCount = 1;
};

// Null on a parse or load error, without an element, or without an active script context.
CScriptXmlNode* XmlParse(const CScriptString& text);
CScriptXmlNode* XmlParseFile(const CScriptString& path);
// False without an active script context, or for a tree that cannot be written (a node that
// contains itself, or nesting deeper than a reader accepts).
bool XmlWrite(const CScriptXmlNode& node, CScriptString& text, bool sortAttributes);
bool XmlWriteFile(const CScriptXmlNode& node, const CScriptString& path, bool sortAttributes);

// Registers XmlNodeType, XmlNode and the four functions; string, array and dictionary first.
void RegisterXmlNode(AngelScript::asIScriptEngine* engine);

} // namespace Corvel::AngelScriptEngine
