#pragma once

// One typed value: nothing, a boolean, a 32/64-bit integer, a 32/64-bit float, a string, a byte
// block or a nested in-memory data object. The entry type of CMemDataObject; readable and
// writable as a single-value holder and serializable in a self-describing form ("type", "value").

#include "core/objects/ObjectRegistry.h"
#include "serialization/DataStreams.h"

#include <cstdint>

namespace Corvel::Serialization {

class CMemDataObject;

class CDataBuffer : public virtual IReadWriteDataHolder, public virtual ISerializable {
public:
    // Type codes; their names are the "type" texts of the serialized form.
    enum EType { kNone = 0, kObject, kBool, kInt32, kFloat32, kFloat64, kString, kBytes, kInt64, kTypeCount };

    explicit CDataBuffer(std::uint64_t initialSize = 0, const Containers::IConstNamedAttributes* context = nullptr);
    CDataBuffer(const CDataBuffer&) = delete;
    CDataBuffer& operator=(const CDataBuffer&) = delete;
    ~CDataBuffer() override;

    int GetType() const { return m_type; }
    static const char* GetTypeName(int type); // null outside the table

    // IReadDataHolder
    bool IsIncremental() const override { return m_incremental; }
    bool ReadObject(IDeSerialize& object) const override;
    bool ReadData(char*& data, std::uint64_t& size) const override;
    bool ReadData(char*& data, int& size) const override; // size 0 when it fails
    bool ReadString(char*& text) const override;
    bool ReadDouble(double& value) const override;
    bool ReadFloat(float& value) const override;
    bool ReadInt64(std::int64_t& value) const override;
    bool ReadInt(int& value) const override;
    bool ReadBool(bool& value) const override;
    const Containers::IConstNamedAttributes* GetContext() const override { return m_context; }

    // IWriteDataHolder
    bool WriteObject(const ISerialize& object) override;
    bool WriteData(const void* data, const std::uint64_t& size) override;
    bool WriteString(const char* text) override;
    bool WriteDouble(const double& value) override;
    bool WriteFloat(const float& value) override;
    bool WriteInt64(const std::int64_t& value) override;
    bool WriteInt(const int& value) override;
    bool WriteBool(const bool& value) override;

    // ISerializable: the self-describing form.
    bool SerializeTo(IWriteDataStream& stream) const override;
    bool DeSerializeFrom(const IReadDataStream& stream) override;

    // A byte block into a caller's buffer; a null buffer only gives the size.
    virtual bool GetData(void* buffer, std::uint64_t& size) const;
    virtual bool IsEqual(const void* data, std::uint64_t size) const;
    virtual bool IsEqual(const char* text) const;
    virtual bool IsEqual(double value) const;
    virtual bool IsEqual(float value) const;
    virtual bool IsEqual(std::int64_t value) const;
    virtual bool IsEqual(int value) const;
    virtual bool IsEqual(bool value) const;
    virtual const char* GetClassID() const;
    // The value as one typed entry of a stream; false for an empty value (None, String without text).
    virtual bool WriteTo(IWriteDataStream& stream, const char* name) const;

private:
    void Release();
    template <class T>
    bool WriteFixed(int type, const T& value);
    template <class T>
    bool ReadFixed(int type, T& value) const;
    bool HoldsFixed(int type, std::uint64_t size) const;
    CMemDataObject* MakeNestedObject();

    bool m_incremental = false;
    std::uint64_t m_size = 0;
    int m_type = kNone;
    char* m_bytes = nullptr;          // every type but Object
    CMemDataObject* m_object = nullptr; // Object
    const Containers::IConstNamedAttributes* m_context;
};

// Writes the entries of one in-memory data object, one typed entry each.
class CMemDataObjectWriter : public virtual ISerialize {
public:
    explicit CMemDataObjectWriter(const CMemDataObject* object) : m_object(object) {}
    bool SerializeTo(IWriteDataStream& stream) const override;

private:
    const CMemDataObject* m_object;
};

} // namespace Corvel::Serialization

CORVEL_DECLARE_GUID(Corvel::Guids::kCDataBuffer, Corvel::Serialization::CDataBuffer);
