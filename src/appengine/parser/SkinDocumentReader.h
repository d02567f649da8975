#pragma once

// The reader of one skin document: the XML library's SAX2 reader, whose callbacks become the
// parser's element events (with where each element and attribute begins in the text) and its
// messages. The library's own headers stay inside the reader's source.

#include "appengine/parser/SkinParser.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Corvel::AppEngine {

// True when the document is UTF-8 by its start: no byte order mark of UTF-16 or UTF-32 and no
// XML declaration naming another encoding.
bool IsUtf8Document(const char* bytes, std::size_t length);

class CSkinParser::CReader {
public:
    explicit CReader(CSkinParser& parser);
    ~CReader();
    CReader(const CReader&) = delete;
    CReader& operator=(const CReader&) = delete;

    // Reads the document to its end or until the parser stops; false when the reader itself failed
    // (out of memory, an internal error), which is logged. Markup errors are the parser's to count.
    bool Read(const char* bytes, std::size_t length, const char* systemId);
    // The line the reader stands on; 0 before the document starts.
    std::uint64_t GetLine() const;

private:
    class CHandler;
    std::unique_ptr<CHandler> m_handler;
};

} // namespace Corvel::AppEngine
