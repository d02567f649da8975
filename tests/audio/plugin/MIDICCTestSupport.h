#pragma once

// Small helpers of the plug-in settings tests: XML documents in the framework's data format, read
// as full or incremental streams, and a counting listener.

#include "core/events/Command.h"
#include "serialization/XmlDataObject.h"

#include <memory>
#include <string>

namespace Corvel::Audio::Plugin::Testing {

// An XML data object whose reads say the stream is incremental.
class CIncrementalXmlDataObject : public Serialization::CXmlDataObject {
public:
    explicit CIncrementalXmlDataObject(const char* root) : CXmlDataObject(root) { m_incremental = true; }
};

inline std::unique_ptr<Serialization::CXmlDataObject> ParseXml(const std::string& text, bool incremental = false)
{
    std::unique_ptr<Serialization::CXmlDataObject> document;
    if (incremental)
        document = std::make_unique<CIncrementalXmlDataObject>("root");
    else
        document = std::make_unique<Serialization::CXmlDataObject>("root");
    if (!document->Parse(text.c_str()))
        return nullptr;
    return document;
}

inline std::string PrintXml(const Serialization::CXmlDataObject& document)
{
    char* text = nullptr;
    if (!document.PrintToString(text) || !text)
        return {};
    std::string result(text);
    delete[] text;
    return result;
}

class CCounter : public Core::ICommand {
public:
    void Execute() override { ++count; }
    int count = 0;
};

} // namespace Corvel::Audio::Plugin::Testing
