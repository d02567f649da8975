// XML text from the fuzzer parsed as a data document and read through in-memory data objects,
// in every entry mode, complete and incremental; what was read is written and printed again.
#include "serialization/DataBuffer.h"
#include "serialization/MemDataObject.h"
#include "serialization/NamedAttributesSerializers.h"
#include "serialization/XmlDataObject.h"

#include <tinyxml2.h>

#include <cstddef>
#include <cstdint>
#include <string>

using namespace Corvel::Serialization;

namespace {

// Asks for one name as every type in turn, whatever the entry really holds, so mismatched and
// absent entries go through each conversion.
void ReadEveryKind(const IReadDataStream& stream, const char* name)
{
    int i = 0;
    std::int64_t l = 0;
    double d = 0;
    float f = 0;
    bool b = false;
    stream.ReadInt(name, i);
    stream.ReadInt64(name, l);
    stream.ReadDouble(name, d);
    stream.ReadFloat(name, f);
    stream.ReadBool(name, b);
    char* text = nullptr;
    // A successful read hands over an array that the caller must free with delete[].
    if (stream.ReadString(name, text))
        delete[] text;
    char* block = nullptr;
    int size = 0;
    if (stream.ReadData(name, block, size))
        delete[] block;
    std::uint64_t bufferSize = 0;
    // The null buffer asks only for the size; the second call then fills a buffer of that size.
    // The cap keeps a large claimed size from turning into a large allocation.
    if (stream.ReadDataToBuffer(name, nullptr, bufferSize) && bufferSize <= 4096) {
        std::string buffer(bufferSize, '\0');
        stream.ReadDataToBuffer(name, buffer.data(), bufferSize);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // Mode and flag share the byte, yet all six pairs occur: 0 and 6 give mode 0, 1 and 4 mode 1,
    // 2 and 5 mode 2, the second of each pair being incremental.
    const int mode = data[0] % 3;
    const bool incremental = (data[0] & 0x04) != 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    CXmlDataObject document("Root", mode);
    if (!document.Parse(text.c_str(), static_cast<int>(text.size())))
        return 0;

    // The text is parsed a second time because the stream wraps a tinyxml2 element. The document
    // owns that element, so raw must outlive stream.
    tinyxml2::XMLDocument raw(true, tinyxml2::PRESERVE_WHITESPACE);
    if (raw.Parse(text.c_str(), text.size()) != tinyxml2::XML_SUCCESS || !raw.FirstChildElement())
        return 0;
    const CXmlBaseDataObject stream(raw.FirstChildElement(), mode, nullptr, incremental);

    CMemDataObject object;
    object.DeSerializeFrom(stream);
    object.DeSerializeFrom(stream); // again, over the entries of the first read
    const CMemDataObject copy(object);

    CDataBuffer buffer;
    buffer.DeSerializeFrom(stream);

    Corvel::Containers::CNamedAttributes attributes;
    CNamedAttributesDeSerializer attributesReader(attributes);
    stream.ReadObject("attributes", attributesReader);

    for (const char* name : {"ids", "data", "value", "type", "idCount", "id0", "x"})
        ReadEveryKind(stream, name);

    // Writes the copy rather than the object, so what the copy constructor produced is exercised
    // too.
    CXmlDataObject written("Root", mode);
    copy.SerializeTo(written);
    written.WriteObject("buffer", buffer);
    written.WriteObject("attributes", CNamedAttributesSerializer(attributes));
    char* printed = nullptr;
    if (written.PrintToString(printed)) {
        CXmlDataObject reparsed("Root", mode);
        // The result is ignored: reparsing only has to end without harm, not succeed.
        reparsed.Parse(printed);
        delete[] printed;
    }
    const CXmlDataObject documentCopy(document);
    return 0;
}
