/*
 * Gives code written against the stream interfaces a place in memory to write to and read from.
 * The entries are CDataBuffer objects held by pointer in m_entries, and the typed read and write
 * methods give access to them by name. IsIncremental and GetContext just report settings kept
 * beside the entries.
 */
#pragma once

// The in-memory data stream: a dictionary of typed buffers under their entry names, itself
// serializable into any stream as "ids" (the sorted names) and "data" (one object per entry).

#include "core/text/Hash.h"
#include "serialization/DataBuffer.h"

#include <list>

namespace Corvel::Serialization {

// Being both a stream and an ISerializable, an instance can itself be passed to WriteObject or
// ReadObject of another stream.
class CMemDataObject : public virtual IReadWriteDataStream, public virtual ISerializable, public IEntryNamesSource {
public:
    explicit CMemDataObject(const Containers::IConstNamedAttributes* context = nullptr);
    // A deep copy, entry by entry; empty entries (None, String without text) are not copied.
    CMemDataObject(const CMemDataObject& other);
    // Deleted because a member-wise assignment would copy the pointers in m_entries and leave two
    // objects with the same buffers.
    CMemDataObject& operator=(const CMemDataObject&) = delete;
    ~CMemDataObject() override;

    virtual bool HasAttribute(const char* name) const;
    virtual bool RemoveAttribute(const char* name); // true in every case
    virtual void Clear();

    // Changes only the flag, not the entries. Readers such as CNamedAttributesDeSerializer then
    // take a missing entry as "unchanged" instead of failing.
    void SetIncremental(bool incremental) { m_incremental = incremental; }

    // IReadDataStream
    bool IsIncremental() const override { return m_incremental; }
    bool ReadObject(const char* name, IDeSerialize& object) const override;
    bool ReadData(const char* name, char*& data, std::uint64_t& size) const override;
    bool ReadData(const char* name, char*& data, int& size) const override;
    // Callers Attach the returned text or delete[] it, so it must be a new[] array of its own, not
    // a pointer into the entry.
    bool ReadString(const char* name, char*& text) const override;
    bool ReadDouble(const char* name, double& value) const override;
    bool ReadFloat(const char* name, float& value) const override;
    bool ReadInt64(const char* name, std::int64_t& value) const override;
    bool ReadInt(const char* name, int& value) const override;
    bool ReadBool(const char* name, bool& value) const override;
    bool ReadDataToBuffer(const char* name, void* buffer, std::uint64_t& size) const override;
    const Containers::IConstNamedAttributes* GetContext() const override { return m_context; }

    // IWriteDataStream
    bool WriteObject(const char* name, const ISerialize& object) override;
    bool WriteData(const char* name, const void* data, const std::uint64_t& size) override;
    bool WriteString(const char* name, const char* text) override;
    bool WriteDouble(const char* name, const double& value) override;
    bool WriteFloat(const char* name, const float& value) override;
    bool WriteInt64(const char* name, const std::int64_t& value) override;
    bool WriteInt(const char* name, const int& value) override;
    bool WriteBool(const char* name, const bool& value) override;

    bool SerializeTo(IWriteDataStream& stream) const override;
    bool DeSerializeFrom(const IReadDataStream& stream) override;

    std::vector<std::string> GetEntryNames() const override;

private:
    friend class CMemDataObjectWriter;
    class CMemDataSerializer;
    class CMemDataDeSerializer;
    using CEntries = Core::TStoredNameMap<CDataBuffer*>; // names come from stored data

    const CDataBuffer* Find(const char* name) const;
    template <class Write>
    bool WriteEntry(const char* name, Write write);
    // Holds pointers, not copies, so the list must not outlive the names it points to.
    std::list<const char*> GetSortedNames() const;

    CEntries m_entries;
    // Has no initializer here, unlike m_incremental, so each constructor must set it.
    const Containers::IConstNamedAttributes* m_context;
    bool m_incremental = false;
};

} // namespace Corvel::Serialization
