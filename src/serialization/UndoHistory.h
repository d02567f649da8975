#pragma once

// The undo history of one serializable target. Each snapshot is the target written into an
// in-memory data object in which every entry equal to the same entry of the snapshot before is
// shared with it instead of stored again. Undo and Redo hand the target either the whole
// snapshot reached or, in incremental-restore mode, only the entries that differ. Snapshots and
// differences carry the applicative context "Undo".

#include "core/events/Events.h"
#include "core/text/Hash.h"
#include "core/containers/NamedAttributes.h"
#include "serialization/DataStreams.h"

#include <cstdint>
#include <list>

namespace Corvel::Serialization {

class IHistoryManager {
public:
    virtual bool CanRedo() const = 0;
    virtual bool CanUndo() const = 0;
    virtual void Redo() = 0;
    virtual void Undo() = 0;
    virtual void TakeSnapshot() = 0;
    virtual void UpdateSnapshot() = 0;
    virtual void Clear() = 0;
    virtual bool IsRestoring() const = 0;
    virtual Core::IEventProvider& GetRedoStateChangedEventProvider() = 0;
    virtual Core::IEventProvider& GetUndoStateChangedEventProvider() = 0;
    virtual ~IHistoryManager() = default;
};

class CIncrementalMemDataObject;

// One typed value (the type codes of CDataBuffer); an Object holds a nested data object.
class CIncrementalDataBuffer {
public:
    enum EType { kNone = 0, kObject, kBool, kInt32, kFloat32, kFloat64, kString, kBytes, kInt64 };
    static constexpr std::uint64_t kObjectLength = 128;

    explicit CIncrementalDataBuffer(const Containers::IConstNamedAttributes* context) : m_context(context) {}
    virtual ~CIncrementalDataBuffer();
    CIncrementalDataBuffer(const CIncrementalDataBuffer&) = delete;
    CIncrementalDataBuffer& operator=(const CIncrementalDataBuffer&) = delete;

    int GetType() const { return m_type; }
    CIncrementalMemDataObject* GetNestedObject() const { return m_type == kObject ? m_object : nullptr; }

    virtual bool GetObject(IDeSerialize& object) const;
    virtual bool GetData(char*& data, std::uint64_t& size) const;
    virtual bool GetData(char*& data, int& size) const;
    virtual bool GetString(char*& text) const;
    virtual bool GetDouble(double& value) const;
    virtual bool GetFloat(float& value) const;
    virtual bool GetInt64(std::int64_t& value) const;
    virtual bool GetInt(int& value) const;
    virtual bool GetBool(bool& value) const;
    virtual bool GetDataToBuffer(void* buffer, std::uint64_t& size) const;

    // Writes object into a new nested data object written against reference (a buffer of the
    // snapshot before, may be null); unchanged tells whether it equals the reference's.
    virtual bool SetObject(const ISerialize& object, const CIncrementalDataBuffer* reference, bool& unchanged);
    virtual bool SetData(const void* data, std::uint64_t size);
    virtual bool SetString(const char* text);
    virtual bool SetDouble(double value);
    virtual bool SetFloat(float value);
    virtual bool SetInt64(std::int64_t value);
    virtual bool SetInt(int value);
    virtual bool SetBool(bool value);
    // Takes a nested object built elsewhere (a difference).
    void SetNestedObject(CIncrementalMemDataObject* object);

    virtual bool IsEqual(const CIncrementalDataBuffer& other) const;
    virtual bool IsEqualData(const void* data, std::uint64_t size) const;
    virtual bool IsEqualString(const char* text) const;
    virtual bool IsEqualDouble(double value) const;
    virtual bool IsEqualFloat(float value) const;
    virtual bool IsEqualInt64(std::int64_t value) const;
    virtual bool IsEqualInt(int value) const;
    virtual bool IsEqualBool(bool value) const;

private:
    void Release();
    bool SetBytes(int type, const void* data, std::uint64_t size);
    bool HoldsFixed(int type, std::uint64_t size) const { return m_type == type && m_length == size && m_bytes; }
    bool IsEqualBytes(int type, const void* data, std::uint64_t size) const;

    std::uint64_t m_length = 0;
    int m_type = kNone;
    char* m_bytes = nullptr;
    CIncrementalMemDataObject* m_object = nullptr;
    const Containers::IConstNamedAttributes* m_context;
};

// A buffer shared by every snapshot whose entry of that name holds the same value; never changed
// once filled, deleted with its last reference.
class CSharedEntry : public Core::CEventProvider {
public:
    explicit CSharedEntry(CIncrementalDataBuffer* buffer) : m_buffer(buffer) {}
    CIncrementalDataBuffer& GetBuffer() const { return *m_buffer; }
    void AddRef();
    void Release();

private:
    ~CSharedEntry() override;

    CIncrementalDataBuffer* m_buffer;
    int m_references = 1;
};

class CIncrementalMemDataObject : public virtual IReadWriteDataStream {
public:
    // A snapshot or nested object written against reference (not owned, may be null).
    CIncrementalMemDataObject(CIncrementalMemDataObject* reference, bool incremental,
                              const Containers::IConstNamedAttributes* context);
    // A difference: no reference, not incremental until filled.
    explicit CIncrementalMemDataObject(const Containers::IConstNamedAttributes* context);
    ~CIncrementalMemDataObject() override;
    CIncrementalMemDataObject(const CIncrementalMemDataObject&) = delete;
    CIncrementalMemDataObject& operator=(const CIncrementalMemDataObject&) = delete;

    virtual bool HasAttribute(const char* name) const;
    virtual void Clear();
    virtual bool RemoveAttribute(const char* name); // true in every case

    // True when every entry written (recursively) equals the reference's, and the reference has
    // no entry that was not written again.
    bool IsUnchanged() const;
    void SetUnchanged(bool unchanged) { m_unchanged = unchanged; }
    CIncrementalMemDataObject* GetReference() const { return m_reference; }
    void SetReference(CIncrementalMemDataObject* reference) { m_reference = reference; }
    int GetCount() const { return static_cast<int>(m_entries.size()); }
    // The entry of that name, shared; null when absent.
    const CSharedEntry* FindEntry(const char* name) const;

    // Fills output with what a reader that holds this object's state needs to reach target's:
    // only the entries that differ (output then incremental), or all of target's entries when
    // target lacks an entry that this object has (output complete). Any two objects will do.
    bool BuildDifference(const CIncrementalMemDataObject& target, CIncrementalMemDataObject& output) const;

    bool IsIncremental() const override { return m_incremental; }
    bool ReadObject(const char* name, IDeSerialize& object) const override;
    bool ReadData(const char* name, char*& data, std::uint64_t& size) const override;
    bool ReadData(const char* name, char*& data, int& size) const override;
    bool ReadString(const char* name, char*& text) const override;
    bool ReadDouble(const char* name, double& value) const override;
    bool ReadFloat(const char* name, float& value) const override;
    bool ReadInt64(const char* name, std::int64_t& value) const override;
    bool ReadInt(const char* name, int& value) const override;
    bool ReadBool(const char* name, bool& value) const override;
    bool ReadDataToBuffer(const char* name, void* buffer, std::uint64_t& size) const override;
    const Containers::IConstNamedAttributes* GetContext() const override { return m_context; }

    bool WriteObject(const char* name, const ISerialize& object) override;
    bool WriteData(const char* name, const void* data, const std::uint64_t& size) override;
    bool WriteString(const char* name, const char* text) override;
    bool WriteDouble(const char* name, const double& value) override;
    bool WriteFloat(const char* name, const float& value) override;
    bool WriteInt64(const char* name, const std::int64_t& value) override;
    bool WriteInt(const char* name, const int& value) override;
    bool WriteBool(const char* name, const bool& value) override;

private:
    CSharedEntry* Find(const char* name) const;
    // Takes entry (one reference); a null or empty name releases it.
    void Insert(const char* name, CSharedEntry* entry);
    template <class Equal, class Set>
    bool WriteValue(const char* name, Equal equal, Set set);

    CIncrementalMemDataObject* m_reference;
    Core::TCharKeyMap<CSharedEntry*> m_entries;
    bool m_unchanged;
    bool m_incremental;
    const Containers::IConstNamedAttributes* m_context;
};

class CIncrementalHistoryManager : public virtual IHistoryManager {
public:
    // The target is not owned and may be null.
    explicit CIncrementalHistoryManager(ISerializable* target);
    ~CIncrementalHistoryManager() override;
    CIncrementalHistoryManager(const CIncrementalHistoryManager&) = delete;
    CIncrementalHistoryManager& operator=(const CIncrementalHistoryManager&) = delete;

    virtual Core::IEventProvider& GetSnapshotAddedEventProvider() { return m_snapshotAdded; }

    // -1: no limit; 0: no snapshots. A lowered maximum trims one snapshot per new snapshot.
    void SetMaxSnapshots(int maximum) { m_maximum = maximum; }
    void SetIncrementalRestore(bool incremental) { m_incrementalRestore = incremental; }
    int GetSnapshotCount() const { return m_count; }
    const Containers::IConstNamedAttributes& GetContext() const { return m_context; }

    bool CanRedo() const override;
    bool CanUndo() const override;
    void Redo() override;
    void Undo() override;
    void TakeSnapshot() override;
    void UpdateSnapshot() override;
    void Clear() override;
    bool IsRestoring() const override { return m_restoring; }
    Core::IEventProvider& GetRedoStateChangedEventProvider() override { return m_redoStateChanged; }
    Core::IEventProvider& GetUndoStateChangedEventProvider() override { return m_undoStateChanged; }

private:
    using CSnapshots = std::list<CIncrementalMemDataObject*>;

    void Restore(CSnapshots::iterator left, CSnapshots::iterator reached);

    CSnapshots m_snapshots;
    CSnapshots::iterator m_current;
    ISerializable* m_target;
    Core::CEventProvider m_undoStateChanged;
    Core::CEventProvider m_redoStateChanged;
    Core::CEventProvider m_snapshotAdded;
    Containers::CNamedAttributes m_context;
    int m_count = 0;
    int m_maximum = -1;
    bool m_incrementalRestore = false;
    bool m_restoring = false;
};

} // namespace Corvel::Serialization
