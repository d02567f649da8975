/*
 * Copying prints an object as an XML document and puts the text on the clipboard under a format
 * name that carries both types. Pasting goes the other way: FindFormat picks a format by its name
 * alone, and only then is that block parsed. No result is kept between calls, so each one searches
 * the clipboard again. For a typed object, CreateTypedObject makes an empty instance and
 * PasteObject then fills it.
 */
#include "serialization/ObjectClipboard.h"

#include "core/objects/ObjectRegistry.h"
#include "serialization/XmlDataObject.h"

#include <climits>
#include <cstring>
#include <memory>

namespace Corvel::Serialization {

namespace {

constexpr char kClipboardTypesSeparator[] = "]-";
constexpr char kClipboardRoot[] = "ClipboardData";
constexpr char kClipboardDataType[] = "DataType";
constexpr char kClipboardData[] = "Data";

// The plain comparison comes first so that a type the registry does not know still matches itself.
bool DataTypeMatches(const char* formatDataType, const char* requested)
{
    return std::strcmp(formatDataType, requested) == 0 || Runtime::IsObjectRegistered(formatDataType, requested);
}

// Parses the block of format into document. Clipboard content comes from any program: the text
// is read up to its first NUL and never beyond the block, whether or not it holds a NUL.
bool ParseClipboardDocument(System::IClipboard& clipboard, const char* format, CXmlDataObject& document)
{
    const std::unique_ptr<Core::IConstBuffer> block(clipboard.GetData(format));
    if (!block || !block->GetData() || block->GetSize() == 0)
        return false;
    const char* text = static_cast<const char*>(block->GetData());
    const void* end = std::memchr(text, '\0', block->GetSize());
    // A 10-byte block with a NUL at offset 7 gives length 7; without a NUL it gives 10.
    const std::size_t length = end ? static_cast<std::size_t>(static_cast<const char*>(end) - text) : block->GetSize();
    // Parse takes an int, so a longer text is refused rather than cut by the cast. A block that
    // starts with a NUL counts as empty.
    if (length == 0 || length > INT_MAX)
        return false;
    return document.Parse(text, static_cast<int>(length));
}

} // namespace

// With applicative type "App" and data type "Curve" the name becomes "_OstrelAudio_-[App]-Curve".
// The separator is added even when both types are null, as the parser requires it.
void BuildClipboardFormatName(const char* dataType, const char* applicativeType, Core::CCharString& name)
{
    name = kClipboardFormatPrefix;
    if (applicativeType)
        name.Append(applicativeType);
    name.Append(kClipboardTypesSeparator);
    if (dataType)
        name.Append(dataType);
}

bool ParseClipboardFormatName(const char* name, Core::CCharString& applicativeType, Core::CCharString& dataType)
{
    // sizeof counts the closing NUL of the array, so the prefix is 15 characters and not 16.
    const std::size_t prefixLength = sizeof(kClipboardFormatPrefix) - 1;
    if (!name || std::strncmp(name, kClipboardFormatPrefix, prefixLength) != 0)
        return false;
    const char* types = name + prefixLength;
    // The first separator splits the name, so a data type may contain "]-" but an applicative type
    // must not: "A]-B" with "C" would come back as "A" and "B]-C".
    const char* separator = std::strstr(types, kClipboardTypesSeparator);
    if (!separator)
        return false;
    applicativeType.AssignLeft(types, static_cast<int>(separator - types));
    dataType = separator + sizeof(kClipboardTypesSeparator) - 1;
    return true;
}

bool CObjectClipboard::Clear()
{
    return m_clipboard.Clear();
}

bool CObjectClipboard::CopyObject(const ISerialize& object, const char* dataType, const char* applicativeType)
{
    return Copy(object, nullptr, dataType, applicativeType);
}

bool CObjectClipboard::CopyTypedObject(const ITypeSerializable& object, const char* dataType,
                                       const char* applicativeType)
{
    const char* typeId = object.GetTypeID();
    return Copy(object, typeId, dataType ? dataType : typeId, applicativeType);
}

bool CObjectClipboard::Copy(const ISerialize& object, const char* typeId, const char* dataType,
                            const char* applicativeType)
{
    // The clipboard is touched only by the last step, so a failure while the document is built or
    // printed leaves its content as it was. Without a typeId no "DataType" is written, and
    // CreateTypedObject then returns null for that content.
    Core::CCharString format;
    BuildClipboardFormatName(dataType, applicativeType, format);
    CXmlDataObject document(kClipboardRoot, kXmlAttributeMode);
    document.SetContext(m_context);
    if (typeId && !document.WriteString(kClipboardDataType, typeId))
        return false;
    if (!document.WriteObject(kClipboardData, object))
        return false;
    char* text = nullptr;
    if (!document.PrintToString(text) || !text)
        return false;
    const std::unique_ptr<char[]> owned(text);
    const std::size_t length = std::strlen(text);
    // The length passed on is one more, for the NUL, and must still fit an int; hence >= here.
    if (length >= INT_MAX)
        return false;
    return m_clipboard.SetData(text, static_cast<int>(length + 1), format.GetString());
}

bool CObjectClipboard::FindFormat(const char* dataType, const char* applicativeType, Core::CCharString& format,
                                  Core::CCharString& formatDataType)
{
    const std::unique_ptr<Containers::IConstValueIterator<const char*>> formats(m_clipboard.CreateFormatsIterator());
    if (!formats)
        return false;
    Core::CCharString formatApplicativeType;
    // Names that other programs registered fail to parse and are skipped. When nothing matches,
    // formatDataType may still hold the type of a rejected format, so callers use it only after
    // true.
    for (formats->First(); !formats->IsDone(); formats->Next()) {
        const char* name = formats->GetValue();
        if (!ParseClipboardFormatName(name, formatApplicativeType, formatDataType))
            continue;
        if (applicativeType && !(formatApplicativeType == applicativeType))
            continue;
        if (dataType && !DataTypeMatches(formatDataType.GetString(), dataType))
            continue;
        format = name;
        return true;
    }
    return false;
}

bool CObjectClipboard::ReadContentDataType(const char* format, Core::CCharString& typeId)
{
    CXmlDataObject document(kClipboardRoot, kXmlAttributeMode);
    document.SetContext(m_context);
    if (!ParseClipboardDocument(m_clipboard, format, document))
        return false;
    char* text = nullptr;
    if (!document.ReadString(kClipboardDataType, text) || !text) {
        delete[] text;
        return false;
    }
    typeId.Attach(text);
    return true;
}

bool CObjectClipboard::CanPasteObject(const char* dataType, const char* applicativeType)
{
    Core::CCharString format, formatDataType;
    return FindFormat(dataType, applicativeType, format, formatDataType);
}

bool CObjectClipboard::CanPasteTypedObject(const char* interfaceId, const char* applicativeType)
{
    if (!interfaceId)
        return false;
    Core::CCharString format, formatDataType;
    if (!FindFormat(interfaceId, applicativeType, format, formatDataType))
        return false;
    // An object copied without an explicit data type lies under its own class, so the format name
    // settles the answer and no XML is parsed.
    if (Runtime::IsObjectRegistered(formatDataType.GetString(), interfaceId))
        return true;
    // Copied under the interface itself: the content names the class.
    Core::CCharString typeId;
    return ReadContentDataType(format.GetString(), typeId) &&
           Runtime::IsObjectRegistered(typeId.GetString(), interfaceId);
}

bool CObjectClipboard::PasteObject(IDeSerialize& object, const char* dataType, const char* applicativeType)
{
    Core::CCharString format, formatDataType;
    if (!FindFormat(dataType, applicativeType, format, formatDataType))
        return false;
    CXmlDataObject document(kClipboardRoot, kXmlAttributeMode);
    document.SetContext(m_context);
    if (!ParseClipboardDocument(m_clipboard, format.GetString(), document))
        return false;
    return document.ReadObject(kClipboardData, object);
}

void* CObjectClipboard::CreateTypedObject(const char* interfaceId, const char* applicativeType)
{
    if (!interfaceId)
        return nullptr;
    // The class is taken from the content and not from the format name, which may name just the
    // interface.
    Core::CCharString format, formatDataType, typeId;
    if (!FindFormat(interfaceId, applicativeType, format, formatDataType) ||
        !ReadContentDataType(format.GetString(), typeId))
        return nullptr;
    // The pointer is void but was created as interfaceId, so the caller must cast it to that
    // interface and no other.
    return Runtime::CreateObject(typeId.GetString(), interfaceId);
}

} // namespace Corvel::Serialization
