// The XML side of the skin parser: the SAX2 reader of one document whose callbacks become the
// parser's element events, with the places of elements and attributes read from the text itself.

#include "appengine/parser/SkinDocumentReader.h"

#include "core/text/TextEncoding.h"
#include "serialization/NamedAttributesSerializers.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLPScanToken.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <algorithm>
#include <string>
#include <string_view>

namespace Corvel::AppEngine {

namespace xc = XERCES_CPP_NAMESPACE;

// Named rather than anonymous: the module is compiled in unity batches with its neighbours.
namespace DocumentReader {

// Entity expansions allowed in one document (there are no DTDs, so only the predefined ones).
constexpr XMLSize_t kEntityExpansionLimit = 10000;

// Attributes whose value is script code: "script", "render_script", "on_value_changed_script" ...
bool IsScriptAttributeName(const std::string& name)
{
    return name == "script" || (name.size() > 7 && name.compare(name.size() - 7, 7, "_script") == 0);
}

} // namespace DocumentReader
using namespace DocumentReader;

bool IsUtf8Document(const char* bytes, std::size_t length)
{
    if (length >= 2 && ((bytes[0] == '\xFE' && bytes[1] == '\xFF') || (bytes[0] == '\xFF' && bytes[1] == '\xFE')))
        return false;
    if (length >= 4 && bytes[0] == 0)
        return false;
    const std::string_view text(bytes, std::min<std::size_t>(length, 256));
    if (text.substr(0, 5) != "<?xml")
        return true;
    const std::size_t end = text.find("?>");
    const std::size_t encoding = text.find("encoding", 5);
    if (encoding == std::string_view::npos || encoding > end)
        return true;
    const std::size_t quote = text.find_first_of("\"'", encoding);
    if (quote == std::string_view::npos || quote > end)
        return true;
    const std::size_t close = text.find(text[quote], quote + 1);
    if (close == std::string_view::npos)
        return true;
    std::string name(text.substr(quote + 1, close - quote - 1));
    for (char& c : name) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return name == "UTF-8" || name == "UTF8";
}

// The bridge of the SAX2 reader's callbacks to the parser.
class CSkinParser::CReader::CHandler : public xc::DefaultHandler {
public:
    explicit CHandler(CSkinParser& parser) : m_parser(parser) {}

    bool Read(const char* bytes, std::size_t length, const char* systemId)
    {
        // Where elements and attributes begin is read from the text itself, when it is UTF-8.
        if (IsUtf8Document(bytes, length))
            m_source = std::make_unique<CSkinSourceText>(std::string_view(bytes, length));
        // Declared first: the reader refers to it until the reader is gone.
        xc::SecurityManager security;
        security.setEntityExpansionLimit(kEntityExpansionLimit);
        std::unique_ptr<xc::SAX2XMLReader> reader(xc::XMLReaderFactory::createXMLReader());
        reader->setContentHandler(this);
        reader->setErrorHandler(this);
        reader->setEntityResolver(this);
        reader->setLexicalHandler(this);
        // Names are kept as written, prefixes included; no prefix needs a declaration.
        reader->setFeature(xc::XMLUni::fgSAX2CoreNameSpaces, false);
        // Skins are untrusted: nothing outside the document is ever fetched.
        reader->setFeature(xc::XMLUni::fgXercesLoadExternalDTD, false);
        reader->setFeature(xc::XMLUni::fgXercesLoadSchema, false);
        reader->setFeature(xc::XMLUni::fgXercesSchema, false);
        reader->setProperty(xc::XMLUni::fgXercesSecurityManager, &security);

        System::CUTF8Converter converter;
        const char16_t* id = converter.ToWide(systemId ? systemId : "");
        xc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes), length, id ? id : u"", false);
        xc::XMLPScanToken token;
        try {
            // Token by token, so that a stopped parse leaves the document at once.
            if (reader->parseFirst(source, token) && !m_parser.m_stopped) {
                while (!m_parser.m_stopped && reader->parseNext(token)) {
                }
            }
            if (m_parser.m_stopped)
                reader->parseReset(token);
        } catch (const xc::OutOfMemoryException&) {
            m_parser.Log(Core::IMessageLog::kError, "Out of memory");
            return false;
        } catch (...) {
            m_parser.Log(Core::IMessageLog::kError, "Internal error");
            return false;
        }
        return true;
    }

    std::uint64_t GetLine() const { return m_locator ? m_locator->getLineNumber() : 0; }

    void setDocumentLocator(const xc::Locator* const locator) override { m_locator = locator; }

    void startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname,
                      const xc::Attributes& attributes) override
    {
        CXMLNamedAttributes set;
        const XMLSize_t count = attributes.getLength();
        for (XMLSize_t i = 0; i < count; ++i)
            set.SetAttribute(attributes.getQName(i), attributes.getValue(i));
        m_parser.m_readerElementLine = 0;
        m_parser.m_attributePlaces.clear();
        CSourcePlace start;
        if (m_source && m_locator && m_source->FindStartTag(m_locator->getLineNumber(), m_locator->getColumnNumber(), start)) {
            m_parser.m_readerElementLine = start.line;
            for (const CRawAttribute& raw : m_source->ReadAttributes()) {
                m_parser.m_attributePlaces.emplace_back(raw.name, raw.valuePlace);
                // A script keeps its lines, so that its messages point where its author wrote.
                const char* value = set.GetAttribute(raw.name.c_str());
                if (!IsScriptAttributeName(raw.name) || !value)
                    continue;
                const CScriptValue script = ReadScriptValue(raw.written);
                if (script.normalized == value)
                    set.SetAttribute(raw.name.c_str(), script.script.c_str());
            }
        }
        m_parser.OnReaderStart(Name(qname), set);
    }

    void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname) override
    {
        m_parser.OnReaderEnd(Name(qname));
    }

    void startDTD(const XMLCh* const, const XMLCh* const, const XMLCh* const) override
    {
        // Refused before the internal subset is used: no entity of it is ever expanded.
        m_parser.Stop("Document type declarations (DTD) are not allowed in skins");
    }

    xc::InputSource* resolveEntity(const XMLCh* const, const XMLCh* const) override
    {
        // Never reached without a DTD; an empty document stands for anything asked all the same.
        static const XMLByte kNothing[1] = {0};
        return new xc::MemBufInputSource(kNothing, 0, u"", false);
    }

    void warning(const xc::SAXParseException& exception) override
    {
        Report(Core::IMessageLog::kWarning, "Warning", exception);
    }
    void error(const xc::SAXParseException& exception) override
    {
        m_parser.m_success = false;
        m_parser.m_markupError = true;
        Report(Core::IMessageLog::kError, "Error", exception);
    }
    void fatalError(const xc::SAXParseException& exception) override
    {
        m_parser.m_success = false;
        m_parser.m_markupError = true;
        Report(Core::IMessageLog::kError, "Fatal error", exception);
    }

private:
    const char* Name(const XMLCh* qname)
    {
        const char* name = m_names.ToUTF8(qname);
        return name ? name : "";
    }

    void Report(int type, const char* kind, const xc::SAXParseException& exception)
    {
        System::CUTF8Converter converter;
        const char* text = converter.ToUTF8(exception.getMessage());
        m_parser.OnReaderMessage(type, kind, exception.getLineNumber(), exception.getColumnNumber(), text ? text : "");
    }

    CSkinParser& m_parser;
    const xc::Locator* m_locator = nullptr;
    System::CUTF8Converter m_names;
    std::unique_ptr<CSkinSourceText> m_source;
};

CSkinParser::CReader::CReader(CSkinParser& parser) : m_handler(std::make_unique<CHandler>(parser)) {}

CSkinParser::CReader::~CReader() = default;

bool CSkinParser::CReader::Read(const char* bytes, std::size_t length, const char* systemId)
{
    return m_handler->Read(bytes, length, systemId);
}

std::uint64_t CSkinParser::CReader::GetLine() const { return m_handler->GetLine(); }

} // namespace Corvel::AppEngine
