/*
 * Holds one value of a type chosen at run time: a scalar, a string, a byte block or a nested data
 * object. Type, size and storage change together: scalars, strings and blocks live in one owned
 * byte array, an object in an owned CMemDataObject, and Release drops both. Writes replace the
 * value and its type, while reads succeed only for the very type that is stored, without
 * conversion. The value goes to a stream in two forms: WriteTo puts it plainly under a name, and
 * SerializeTo adds a type name, which DeSerializeFrom uses to choose how to read it back.
 */
#include "serialization/DataBuffer.h"

#include "serialization/MemDataObject.h"

#include <cstring>

CORVEL_REGISTER_CLASS(Corvel::Serialization::CDataBuffer, Corvel::Serialization::CDataBuffer);

namespace Corvel::Serialization {

namespace {

// Indexed by the type constants, so the order must match theirs. SerializeTo writes these names
// into streams and DeSerializeFrom compares them exactly: a renamed type would no longer be
// recognised in data already stored.
constexpr const char* kTypeNames[CDataBuffer::kTypeCount] = {
    "None", "Object", "Bool", "Int32", "Float32", "Float64", "String", "Bytes", "Int64",
};

// Any fixed non-zero size marks an Object entry.
constexpr std::uint64_t kObjectMarker = 1;

// The copy comes from array new and belongs to whoever receives it. For strings the size must
// include the terminator, as nothing is added here.
char* CopyBytes(const char* bytes, std::uint64_t size)
{
    char* copy = new char[size];
    std::memcpy(copy, bytes, size);
    return copy;
}

} // namespace

// The initial bytes are left uninitialised. The context is not freed by the buffer; it is kept to
// be handed on to nested objects.
CDataBuffer::CDataBuffer(std::uint64_t initialSize, const Containers::IConstNamedAttributes* context)
    : m_context(context)
{
    if (initialSize) {
        m_bytes = new char[initialSize];
        m_size = initialSize;
    }
}

CDataBuffer::~CDataBuffer()
{
    Release();
}

const char* CDataBuffer::GetTypeName(int type)
{
    return type >= 0 && type < kTypeCount ? kTypeNames[type] : nullptr;
}

// The pointers are cleared as well as freed, because the writers test m_bytes to decide whether
// they must allocate, and the destructor calls this again.
void CDataBuffer::Release()
{
    delete m_object;
    m_object = nullptr;
    delete[] m_bytes;
    m_bytes = nullptr;
    m_size = 0;
    m_type = kNone;
}

// Type, size and block must all agree. Writers use this to decide whether the block can be reused,
// readers to decide whether the value may be copied out.
bool CDataBuffer::HoldsFixed(int type, std::uint64_t size) const
{
    return m_type == type && m_size == size && m_bytes;
}

// Writing the same type again reuses the block: a second int goes into the same 4 bytes. A double
// after an int releases them first, which leaves m_bytes null, and 8 new bytes are allocated.
template <class T>
bool CDataBuffer::WriteFixed(int type, const T& value)
{
    if (!HoldsFixed(type, sizeof(T)))
        Release();
    m_size = sizeof(T);
    if (!m_bytes)
        m_bytes = new char[sizeof(T)];
    std::memcpy(m_bytes, &value, sizeof(T));
    m_type = type;
    return true;
}

// On a mismatch value stays untouched. An Int32 is not widened for a reader that asks for Int64,
// nor a Float32 for one that asks for Float64.
template <class T>
bool CDataBuffer::ReadFixed(int type, T& value) const
{
    if (!HoldsFixed(type, sizeof(T)))
        return false;
    std::memcpy(&value, m_bytes, sizeof(T));
    return true;
}

// Whatever was held is freed first, so pointers to an earlier nested object are invalid
// afterwards. The buffer owns the returned object. The marker size is what WriteTo checks before
// it writes an object.
CMemDataObject* CDataBuffer::MakeNestedObject()
{
    Release();
    m_object = new CMemDataObject(m_context);
    m_size = kObjectMarker;
    m_type = kObject;
    return m_object;
}

// ---- writes

bool CDataBuffer::WriteBool(const bool& value)
{
    // Stored as one byte of 0 or 1 whatever the size of bool is; SerializeTo expects exactly that
    // size.
    const unsigned char byte = value ? 1 : 0;
    return WriteFixed(kBool, byte);
}

bool CDataBuffer::WriteInt(const int& value)
{
    return WriteFixed(kInt32, static_cast<std::int32_t>(value));
}

bool CDataBuffer::WriteFloat(const float& value)
{
    return WriteFixed(kFloat32, value);
}

bool CDataBuffer::WriteDouble(const double& value)
{
    return WriteFixed(kFloat64, value);
}

bool CDataBuffer::WriteInt64(const std::int64_t& value)
{
    return WriteFixed(kInt64, value);
}

bool CDataBuffer::WriteString(const char* text)
{
    Release();
    if (text) {
        // The terminator is counted: "abc" takes 4 bytes and "" takes 1. A null text leaves no
        // bytes at all but still sets the type, so null and "" remain distinct.
        m_size = std::strlen(text) + 1;
        m_bytes = CopyBytes(text, m_size);
    }
    m_type = kString;
    return true;
}

bool CDataBuffer::WriteData(const void* data, const std::uint64_t& size)
{
    if (!data && size)
        return false;
    // A block of the same size is overwritten in place; any other size or type is released first.
    // A size of 0 gives a Bytes value without a block, which the readers treat as empty and not as
    // an error.
    if (!(m_type == kBytes && m_size == size))
        Release();
    m_size = size;
    if (size && !m_bytes)
        m_bytes = new char[size];
    if (size)
        std::memcpy(m_bytes, data, size);
    m_type = kBytes;
    return true;
}

bool CDataBuffer::WriteObject(const ISerialize& object)
{
    // An existing nested object is written over: entries the object does not write stay.
    CMemDataObject* nested = m_type == kObject && m_object ? m_object : MakeNestedObject();
    object.SerializeTo(*nested);
    return true;
}

// ---- reads

bool CDataBuffer::ReadBool(bool& value) const
{
    unsigned char byte = 0;
    if (!ReadFixed(kBool, byte))
        return false;
    value = byte != 0;
    return true;
}

bool CDataBuffer::ReadInt(int& value) const
{
    std::int32_t stored = 0;
    if (!ReadFixed(kInt32, stored))
        return false;
    value = stored;
    return true;
}

bool CDataBuffer::ReadFloat(float& value) const
{
    return ReadFixed(kFloat32, value);
}

bool CDataBuffer::ReadDouble(double& value) const
{
    return ReadFixed(kFloat64, value);
}

bool CDataBuffer::ReadInt64(std::int64_t& value) const
{
    return ReadFixed(kInt64, value);
}

bool CDataBuffer::ReadString(char*& text) const
{
    if (m_type != kString)
        return false;
    // The caller owns the copy and frees it with delete[]. A stored null string is a successful
    // read that gives null, so the result must be checked apart from the pointer.
    text = m_bytes && m_size ? CopyBytes(m_bytes, m_size) : nullptr;
    return true;
}

bool CDataBuffer::ReadData(char*& data, std::uint64_t& size) const
{
    if (m_type != kBytes)
        return false;
    if (m_bytes && m_size) {
        data = CopyBytes(m_bytes, m_size);
        size = m_size;
    } else {
        // An empty block also reads successfully, as null with size 0.
        data = nullptr;
        size = 0;
    }
    return true;
}

bool CDataBuffer::ReadData(char*& data, int& size) const
{
    std::uint64_t size64 = 0;
    const bool ok = ReadData(data, size64);
    size = ok ? static_cast<int>(static_cast<std::uint32_t>(size64)) : 0;
    return ok;
}

bool CDataBuffer::ReadObject(IDeSerialize& object) const
{
    if (m_type != kObject || !m_object)
        return false;
    return object.DeSerializeFrom(*m_object);
}

// ---- own operations

bool CDataBuffer::GetData(void* buffer, std::uint64_t& size) const
{
    if (m_type != kBytes)
        return false;
    // A null buffer only asks for the size. Otherwise size carries the room in and the stored size
    // out: with 10 bytes stored and room for 4, nothing is copied, size becomes 10 and the result
    // is false, so the caller can retry with enough room.
    if (!buffer) {
        size = m_size;
        return true;
    }
    if (!m_bytes || !m_size) {
        size = 0;
        return true;
    }
    if (size < m_size) {
        size = m_size;
        return false;
    }
    std::memcpy(buffer, m_bytes, m_size);
    size = m_size;
    return true;
}

bool CDataBuffer::IsEqual(const void* data, std::uint64_t size) const
{
    if (m_type != kBytes)
        return false;
    // Without a stored block only null data matches, and the size is not compared.
    if (!m_bytes && !data)
        return true;
    return m_bytes && data && m_size == size && std::memcmp(m_bytes, data, size) == 0;
}

bool CDataBuffer::IsEqual(const char* text) const
{
    if (m_type != kString)
        return false;
    // Null equals null only; a null string differs from "".
    if (!m_bytes || !text)
        return !m_bytes && !text;
    return std::strcmp(m_bytes, text) == 0;
}

bool CDataBuffer::IsEqual(double value) const
{
    double stored = 0;
    // The type must match as well as the value, and the comparison is exact, without tolerance: a
    // stored NaN equals nothing, itself included.
    return ReadFixed(kFloat64, stored) && stored == value;
}

bool CDataBuffer::IsEqual(float value) const
{
    float stored = 0;
    return ReadFixed(kFloat32, stored) && stored == value;
}

bool CDataBuffer::IsEqual(std::int64_t value) const
{
    std::int64_t stored = 0;
    return ReadFixed(kInt64, stored) && stored == value;
}

bool CDataBuffer::IsEqual(int value) const
{
    std::int32_t stored = 0;
    return ReadFixed(kInt32, stored) && stored == value;
}

bool CDataBuffer::IsEqual(bool value) const
{
    bool stored = false;
    return ReadBool(stored) && stored == value;
}

const char* CDataBuffer::GetClassID() const
{
    return Guids::kCDataBuffer;
}

bool CDataBuffer::WriteTo(IWriteDataStream& stream, const char* name) const
{
    if (m_type == kObject) {
        if (!m_object || m_size != kObjectMarker)
            return false;
        // The wrapper writes the nested entries plainly through their own WriteTo. Passing the
        // object itself, as SerializeTo does, would write its self-describing form.
        return stream.WriteObject(name, CMemDataObjectWriter(m_object));
    }
    // An empty byte block is the only value allowed through without bytes. A null string and a
    // buffer of type None end here and write nothing.
    if (!m_bytes && m_type != kBytes)
        return false;
    switch (m_type) {
    case kBool: {
        bool value = false;
        // The value is read back through the checked readers, so a block of the wrong size makes
        // the write fail before the stream is touched.
        return ReadBool(value) && stream.WriteBool(name, value);
    }
    case kInt32: {
        int value = 0;
        return ReadInt(value) && stream.WriteInt(name, value);
    }
    case kFloat32: {
        float value = 0;
        return ReadFixed(kFloat32, value) && stream.WriteFloat(name, value);
    }
    case kFloat64: {
        double value = 0;
        return ReadFixed(kFloat64, value) && stream.WriteDouble(name, value);
    }
    case kInt64: {
        std::int64_t value = 0;
        return ReadFixed(kInt64, value) && stream.WriteInt64(name, value);
    }
    case kString:
        return stream.WriteString(name, m_bytes);
    case kBytes:
        return stream.WriteData(name, m_bytes, m_size);
    default:
        return false;
    }
}

// ---- self-describing form

bool CDataBuffer::SerializeTo(IWriteDataStream& stream) const
{
    // The type goes into its own entry beside "value". For None it is the only entry.
    const bool typeWritten = stream.WriteString("type", kTypeNames[m_type]);
    switch (m_type) {
    case kNone:
        return typeWritten;
    case kObject:
        if (m_object)
            stream.WriteObject("value", *m_object); // its own form: "ids" and "data"
        return typeWritten;
    case kString:
        return stream.WriteString("value", m_bytes) && typeWritten;
    case kBytes:
        return stream.WriteData("value", m_bytes, m_size) && typeWritten;
    default: {
        // Fixed-size types: the value only when its size is right.
        std::uint64_t expected = 0;
        switch (m_type) {
        case kBool: expected = 1; break;
        case kInt32:
        case kFloat32: expected = 4; break;
        default: expected = 8; break;
        }
        // This guards against a block whose size does not fit its type. The plain form under the
        // name "value" is then all that is needed, so WriteTo does the rest.
        if (m_size != expected || !m_bytes)
            return false;
        return WriteTo(stream, "value") && typeWritten;
    }
    }
}

bool CDataBuffer::DeSerializeFrom(const IReadDataStream& stream)
{
    const bool incremental = stream.IsIncremental();
    int type = -1;
    char* typeName = nullptr;
    if (stream.ReadString("type", typeName) && typeName) {
        for (int i = 0; i < kTypeCount; ++i) {
            if (std::strcmp(typeName, kTypeNames[i]) == 0) {
                type = i;
                break;
            }
        }
    }
    delete[] typeName;
    const bool matched = type >= 0;
    if (!matched) {
        if (!incremental)
            return false; // the buffer stays as it was
        // An incremental stream may leave the type out, and the value is then read as the type
        // already held. In the object, string and bytes cases matched is still returned, so the
        // result is false there even when a value was taken over.
        type = m_type;
    }

    switch (type) {
    case kNone:
        Release();
        return true;

    case kObject: {
        // An object already held is read into in place, so an incremental stream can change some
        // of its entries and leave the others. If the stream has no readable "value", such an
        // object survives only when the stream is incremental; a newly made one is dropped.
        const bool reused = m_type == kObject && m_object;
        CMemDataObject* nested = reused ? m_object : MakeNestedObject();
        if (stream.ReadObject("value", *nested))
            return matched;
        if (incremental && reused)
            return matched;
        Release();
        return false;
    }

    case kString: {
        char* text = nullptr;
        if (stream.ReadString("value", text)) {
            // The old value is released only once the new text has arrived, so that an incremental
            // stream without a "value" can keep the old string. The text is adopted, not copied:
            // the destructor or a later Release frees it.
            Release();
            if (text) {
                m_bytes = text;
                m_size = std::strlen(text) + 1;
            }
            m_type = kString;
            return matched;
        }
        if (incremental && m_type == kString)
            return matched;
        Release();
        return false;
    }

    case kBytes: {
        char* block = nullptr;
        int size = 0;
        // As with strings, the block read is adopted and the old one freed only after success. A
        // block that is not adopted is deleted on each path, also when its size is 0.
        if (stream.ReadData("value", block, size) && size >= 0) {
            Release();
            if (size > 0) {
                m_bytes = block;
                m_size = static_cast<std::uint64_t>(size);
            } else {
                delete[] block;
            }
            m_type = kBytes;
            return matched;
        }
        delete[] block;
        if (incremental && m_type == kBytes)
            return matched;
        Release();
        return false;
    }

    default: {
        bool ok = false;
        switch (type) {
        case kBool: {
            bool value = false;
            // The value goes into a local first and is stored by the ordinary writer, so a failed
            // read does not disturb the bytes held.
            ok = stream.ReadBool("value", value) && WriteBool(value);
            break;
        }
        case kInt32: {
            int value = 0;
            ok = stream.ReadInt("value", value) && WriteInt(value);
            break;
        }
        case kFloat32: {
            float value = 0;
            ok = stream.ReadFloat("value", value) && WriteFloat(value);
            break;
        }
        case kFloat64: {
            double value = 0;
            ok = stream.ReadDouble("value", value) && WriteDouble(value);
            break;
        }
        case kInt64: {
            std::int64_t value = 0;
            ok = stream.ReadInt64("value", value) && WriteInt64(value);
            break;
        }
        default:
            break;
        }
        if (ok)
            return true;
        // After a failed read the old value stays only if the stream is incremental and the type
        // is unchanged. Otherwise the buffer ends as None, so that a value of another type is not
        // taken for the new one.
        if (!(incremental && m_type == type))
            Release();
        return false;
    }
    }
}

bool CMemDataObjectWriter::SerializeTo(IWriteDataStream& stream) const
{
    if (!m_object)
        return false;
    bool ok = true;
    // The call stands before "&& ok" so that each entry is still written after one has failed. One
    // entry without a plain form, such as a null string, makes the whole result false while the
    // others reach the stream.
    for (const auto& [name, buffer] : m_object->m_entries)
        ok = buffer->WriteTo(stream, name) && ok;
    return ok;
}

} // namespace Corvel::Serialization
