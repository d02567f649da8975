/*
 * Writes a polymorphic object as a null flag, its type and its content, and finds that content
 * again when reading. MakeTypeContentName serves both directions, so a change to it makes content
 * already stored under the old names unreachable, except what lies under the plain name that
 * ReadTypeContent tries last.
 */
#include "serialization/TypeSerializers.h"

#include "serialization/Base64.h"

namespace Corvel::Serialization {

namespace {
const char* const kContentName = "content";
}

void MakeTypeContentName(const char* typeId, Core::CCharString& name)
{
    if (!typeId) {
        name.Assign(kContentName);
        return;
    }
    Core::CCharString text(kContentName);
    text.Append(typeId);
    // For a braced GUID this encodes 7 + 38 = 45 bytes, which gives 45 / 3 * 4 = 60 characters.
    name.Attach(NameSafeBase64Encode(text.GetString(), static_cast<std::uint64_t>(text.GetLength())));
}

bool ReadTypeContent(const IReadDataStream& stream, IDeSerialize& object, const char* typeId)
{
    Core::CCharString name;
    MakeTypeContentName(typeId, name);
    if (stream.ReadObject(name.GetString(), object))
        return true;
    return stream.ReadObject(kContentName, object);
}

bool CTypeSerializer::SerializeTo(IWriteDataStream& stream) const
{
    if (!stream.WriteBool("isNull", m_object == nullptr))
        return false;
    if (!m_object)
        return true;
    const char* type = m_object->GetTypeID();
    if (!type)
        return true;
    if (!stream.WriteString("type", type))
        return false;
    Core::CCharString name;
    MakeTypeContentName(type, name);
    return stream.WriteObject(name.GetString(), *m_object);
}

bool CTypeDeSerializerTester::DeSerializeFrom(const IReadDataStream& stream)
{
    m_read = true;
    m_incremental = stream.IsIncremental();
    if (m_incremental) {
        bool isNull = false;
        m_hasIsNull = stream.ReadBool("isNull", isNull);
        // Only the presence of the type matters here; the text is freed at once.
        char* type = nullptr;
        m_hasType = stream.ReadString("type", type);
        delete[] type;
    }
    return true;
}

} // namespace Corvel::Serialization
