#pragma once

// Copy and paste of serializable objects through the system clipboard, between instances and
// between programs built on the framework. An object is written as the compact XML text of a
// "ClipboardData" document ("DataType": the class of a typed object; "Data": the object) under
// the format "_OstrelAudio_-[<applicative type>]-<data type>".
//
// A data type T on the clipboard matches a requested type R when T equals R or the object registry
// holds class T for interface R; an applicative type matches when none is asked for or it is equal.
// Among several matching formats the first in the clipboard's order decides.

#include "core/text/CharString.h"
#include "core/desktop/Clipboard.h"
#include "serialization/DataStreams.h"

namespace Corvel::Serialization {

inline constexpr char kClipboardFormatPrefix[] = "_OstrelAudio_-[";

// "_OstrelAudio_-[" applicativeType "]-" dataType; a null type adds nothing.
void BuildClipboardFormatName(const char* dataType, const char* applicativeType, Core::CCharString& name);
// The two types of an object format; false for any other format name.
bool ParseClipboardFormatName(const char* name, Core::CCharString& applicativeType, Core::CCharString& dataType);

class IObjectClipboard {
public:
    virtual bool Clear() = 0;
    virtual bool CopyObject(const ISerialize& object, const char* dataType, const char* applicativeType) = 0;
    // The data type defaults to the object's own type identifier.
    virtual bool CopyTypedObject(const ITypeSerializable& object, const char* dataType,
                                 const char* applicativeType) = 0;
    virtual bool CanPasteObject(const char* dataType, const char* applicativeType) = 0;
    virtual bool CanPasteTypedObject(const char* interfaceId, const char* applicativeType) = 0;
    // False, with the object untouched, when no format matches or its text is not a document with
    // "Data"; otherwise what the object's read returns.
    virtual bool PasteObject(IDeSerialize& object, const char* dataType, const char* applicativeType) = 0;
    // A new object (as interfaceId, owned by the caller) of the class named by the first matching
    // content's "DataType"; null without one. Fill it with PasteObject.
    virtual void* CreateTypedObject(const char* interfaceId, const char* applicativeType) = 0;
    virtual ~IObjectClipboard() = default;
};

class CObjectClipboard : public IObjectClipboard {
public:
    // The clipboard is not owned and must outlive this object.
    explicit CObjectClipboard(System::IClipboard& clipboard) : m_clipboard(clipboard) {}

    // Given to every document written or read; not owned, may be null.
    void SetContext(const Containers::IConstNamedAttributes* context) { m_context = context; }

    bool Clear() override;
    bool CopyObject(const ISerialize& object, const char* dataType, const char* applicativeType) override;
    bool CopyTypedObject(const ITypeSerializable& object, const char* dataType, const char* applicativeType) override;
    bool CanPasteObject(const char* dataType, const char* applicativeType) override;
    bool CanPasteTypedObject(const char* interfaceId, const char* applicativeType) override;
    bool PasteObject(IDeSerialize& object, const char* dataType, const char* applicativeType) override;
    void* CreateTypedObject(const char* interfaceId, const char* applicativeType) override;

private:
    bool Copy(const ISerialize& object, const char* typeId, const char* dataType, const char* applicativeType);
    // The first object format of the applicative type whose data type matches dataType (any with
    // a null one); false when there is none.
    bool FindFormat(const char* dataType, const char* applicativeType, Core::CCharString& format,
                    Core::CCharString& formatDataType);
    // The "DataType" of the document under format; false when the text is missing, not XML or
    // without it.
    bool ReadContentDataType(const char* format, Core::CCharString& typeId);

    System::IClipboard& m_clipboard;
    const Containers::IConstNamedAttributes* m_context = nullptr;
};

} // namespace Corvel::Serialization
