#pragma once

// The script type "XmlNode" (a small XML tree) with XmlParse, XmlParseFile, XmlWrite and
// XmlWriteFile, converting to and from tinyxml2 documents.
//
// On the audio thread the nodes, their names and the texts written come from the script's pool;
// tinyxml2 takes its documents from the system heap, so a call counts what its document may take
// against the script's budget while it holds it; the attributes a parse adds are the dictionary's
// keys, in the script's memory.

#include "scripting/types/ScriptString.h"

#include <angelscript.h>

#include <cstddef>

namespace AngelScript {
class CScriptArray;
}

namespace Corvel::AngelScriptEngine {

class CScriptDictionary;

enum EXmlNodeType { kXmlElement = 0, kXmlComment = 1, kXmlText = 2 };

// Reference-counted; owns its attributes dictionary and its array of child handles.
class CScriptXmlNode {
public:
    // Null when the script's memory has no room (its exception raised, or its pool marked used up).
    static CScriptXmlNode* Create(AngelScript::asIScriptEngine* engine, AngelScript::asITypeInfo* childArrayType);

    void AddRef() { ++m_refCount; }
    void Release();

    // From the script's memory (its pool on the audio thread); null when it has no room.
    static void* operator new(std::size_t bytes) noexcept;
    static void operator delete(void* memory) noexcept;

    int type = kXmlElement;
    CScriptString name;
    CScriptDictionary* attributes = nullptr;
    AngelScript::CScriptArray* childNodes = nullptr;

private:
    CScriptXmlNode() = default;
    ~CScriptXmlNode();

    int m_refCount = 1;
};

// Registers XmlNodeType, XmlNode and the functions XmlParse, XmlParseFile, XmlWrite and
// XmlWriteFile; string, array and dictionary first. XmlParse answers null on a parse or load error
// or without an element; XmlWrite false for a tree that cannot be written (a node that contains
// itself, or nesting deeper than a reader accepts).
void RegisterXmlNode(AngelScript::asIScriptEngine* engine);

} // namespace Corvel::AngelScriptEngine
