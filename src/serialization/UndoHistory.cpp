/*
 * Keeps a linear undo history by having a target write itself into in-memory data objects and read
 * one of them back. Each value written is compared with the entry of the same name in the
 * preceding snapshot; a match shares that reference-counted entry, anything else gets a new
 * buffer. Sharing turns equality between snapshots into a pointer comparison, which the difference
 * step uses to skip entries. Taking a snapshot cuts off those after the current one, while undo
 * and redo only move the current position.
 */
#include "serialization/UndoHistory.h"

#include "core/text/StringFunctions.h"

#include <climits>
#include <cstring>
#include <iterator>

namespace Corvel::Serialization {

// Buffer.

CIncrementalDataBuffer::~CIncrementalDataBuffer()
{
    Release();
}

void CIncrementalDataBuffer::Release()
{
    delete[] m_bytes;
    m_bytes = nullptr;
    delete m_object;
    m_object = nullptr;
    m_length = 0;
    m_type = kNone;
}

// The non-object setters end here. The old content is freed first, so data must not point into
// this buffer. Null or zero-sized input still records the type, with no bytes and length 0.
bool CIncrementalDataBuffer::SetBytes(int type, const void* data, std::uint64_t size)
{
    Release();
    m_type = type;
    if (data && size > 0) {
        m_bytes = new char[size];
        std::memcpy(m_bytes, data, size);
        m_length = size;
    }
    return true;
}

bool CIncrementalDataBuffer::GetObject(IDeSerialize& object) const
{
    if (m_type != kObject || !m_object)
        return false;
    return object.DeSerializeFrom(*m_object);
}

// Hands out a new[] copy that the caller must delete[]. An empty value succeeds with null and size
// 0; a type mismatch leaves both arguments untouched.
bool CIncrementalDataBuffer::GetData(char*& data, std::uint64_t& size) const
{
    if (m_type != kBytes)
        return false;
    data = nullptr;
    size = 0;
    if (m_bytes && m_length > 0) {
        data = new char[m_length];
        std::memcpy(data, m_bytes, m_length);
        size = m_length;
    }
    return true;
}

bool CIncrementalDataBuffer::GetData(char*& data, int& size) const
{
    size = 0;
    if (m_type != kBytes || m_length > static_cast<std::uint64_t>(INT_MAX))
        return false;
    std::uint64_t length = 0;
    if (!GetData(data, length))
        return false;
    size = static_cast<int>(length);
    return true;
}

bool CIncrementalDataBuffer::GetString(char*& text) const
{
    if (m_type != kString)
        return false;
    text = nullptr;
    if (m_bytes) {
        text = new char[m_length];
        std::memcpy(text, m_bytes, m_length);
    }
    return true;
}

bool CIncrementalDataBuffer::GetDouble(double& value) const
{
    // HoldsFixed demands the exact type and length, so nothing is converted: a value stored as
    // kFloat32 is refused here and the argument keeps its old content.
    if (!HoldsFixed(kFloat64, sizeof(double)))
        return false;
    std::memcpy(&value, m_bytes, sizeof(double));
    return true;
}

bool CIncrementalDataBuffer::GetFloat(float& value) const
{
    if (!HoldsFixed(kFloat32, sizeof(float)))
        return false;
    std::memcpy(&value, m_bytes, sizeof(float));
    return true;
}

bool CIncrementalDataBuffer::GetInt64(std::int64_t& value) const
{
    if (!HoldsFixed(kInt64, sizeof(std::int64_t)))
        return false;
    std::memcpy(&value, m_bytes, sizeof(std::int64_t));
    return true;
}

bool CIncrementalDataBuffer::GetInt(int& value) const
{
    if (!HoldsFixed(kInt32, sizeof(std::int32_t)))
        return false;
    std::int32_t stored = 0;
    std::memcpy(&stored, m_bytes, sizeof(stored));
    value = stored;
    return true;
}

bool CIncrementalDataBuffer::GetBool(bool& value) const
{
    if (!HoldsFixed(kBool, 1))
        return false;
    value = m_bytes[0] != 0;
    return true;
}

// Serves a two-step read: a null buffer asks for the size, a second call copies. With size 10 and
// 16 bytes stored, nothing is copied, size becomes 16 and the result is false.
bool CIncrementalDataBuffer::GetDataToBuffer(void* buffer, std::uint64_t& size) const
{
    if (m_type != kBytes)
        return false;
    if (!buffer) {
        size = m_length;
        return true;
    }
    if (size < m_length) {
        size = m_length;
        return false;
    }
    if (m_bytes && m_length > 0)
        std::memcpy(buffer, m_bytes, m_length);
    size = m_length;
    return true;
}

// Writes into a fresh nested object, compared with the one in reference if that buffer holds an
// object. The old content goes first, so reference must not be this buffer. The result reports
// only whether serializing succeeded.
bool CIncrementalDataBuffer::SetObject(const ISerialize& object, const CIncrementalDataBuffer* reference, bool& unchanged)
{
    Release();
    CIncrementalMemDataObject* nestedReference = reference ? reference->GetNestedObject() : nullptr;
    auto* nested = new CIncrementalMemDataObject(nestedReference, false, m_context);
    const bool ok = object.SerializeTo(*nested);
    // Must be read before the reference is cleared below, because IsUnchanged is false without a
    // reference.
    unchanged = nested->IsUnchanged();
    // The reference serves only while writing: it may go before this snapshot does.
    nested->SetReference(nullptr);
    m_object = nested;
    m_type = kObject;
    m_length = kObjectLength;
    return ok;
}

void CIncrementalDataBuffer::SetNestedObject(CIncrementalMemDataObject* object)
{
    Release();
    m_object = object;
    m_type = kObject;
    m_length = kObjectLength;
}

bool CIncrementalDataBuffer::SetData(const void* data, std::uint64_t size)
{
    return SetBytes(kBytes, data, size);
}

bool CIncrementalDataBuffer::SetString(const char* text)
{
    // The terminator is stored too, so "abc" takes 4 bytes; a null text takes 0 and is read back
    // as null.
    return SetBytes(kString, text, text ? std::strlen(text) + 1 : 0);
}

bool CIncrementalDataBuffer::SetDouble(double value)
{
    return SetBytes(kFloat64, &value, sizeof(value));
}

bool CIncrementalDataBuffer::SetFloat(float value)
{
    return SetBytes(kFloat32, &value, sizeof(value));
}

bool CIncrementalDataBuffer::SetInt64(std::int64_t value)
{
    return SetBytes(kInt64, &value, sizeof(value));
}

bool CIncrementalDataBuffer::SetInt(int value)
{
    const std::int32_t stored = value;
    return SetBytes(kInt32, &stored, sizeof(stored));
}

bool CIncrementalDataBuffer::SetBool(bool value)
{
    const char stored = value ? 1 : 0;
    return SetBytes(kBool, &stored, 1);
}

// Compares raw bytes and treats null data as length 0, just as SetBytes stores it. For floating
// point, a NaN therefore equals the same bit pattern and 0.0 differs from -0.0, so only
// bit-identical values are shared.
bool CIncrementalDataBuffer::IsEqualBytes(int type, const void* data, std::uint64_t size) const
{
    if (m_type != type)
        return false;
    const std::uint64_t length = data ? size : 0;
    if (m_length != length)
        return false;
    if (!m_bytes || !data)
        return m_bytes == nullptr && (data == nullptr || length == 0);
    return std::memcmp(m_bytes, data, length) == 0;
}

bool CIncrementalDataBuffer::IsEqual(const CIncrementalDataBuffer& other) const
{
    if (m_type == kObject || other.m_type == kObject)
        return false; // nested objects are compared entry by entry while written
    return IsEqualBytes(other.m_type, other.m_bytes, other.m_length);
}

bool CIncrementalDataBuffer::IsEqualData(const void* data, std::uint64_t size) const
{
    return IsEqualBytes(kBytes, size ? data : nullptr, size);
}

bool CIncrementalDataBuffer::IsEqualString(const char* text) const
{
    return IsEqualBytes(kString, text, text ? std::strlen(text) + 1 : 0);
}

bool CIncrementalDataBuffer::IsEqualDouble(double value) const
{
    return IsEqualBytes(kFloat64, &value, sizeof(value));
}

bool CIncrementalDataBuffer::IsEqualFloat(float value) const
{
    return IsEqualBytes(kFloat32, &value, sizeof(value));
}

bool CIncrementalDataBuffer::IsEqualInt64(std::int64_t value) const
{
    return IsEqualBytes(kInt64, &value, sizeof(value));
}

bool CIncrementalDataBuffer::IsEqualInt(int value) const
{
    const std::int32_t stored = value;
    return IsEqualBytes(kInt32, &stored, sizeof(stored));
}

bool CIncrementalDataBuffer::IsEqualBool(bool value) const
{
    const char stored = value ? 1 : 0;
    return IsEqualBytes(kBool, &stored, 1);
}

// Shared entry.

CSharedEntry::~CSharedEntry()
{
    delete m_buffer;
}

void CSharedEntry::AddRef()
{
    ++m_references;
    Notify();
}

// Gives up one reference; the count starts at 1 for the creator. Notify must come before the
// delete because it still uses this object.
void CSharedEntry::Release()
{
    --m_references;
    Notify();
    if (m_references <= 0)
        delete this;
}

// Data object.

CIncrementalMemDataObject::CIncrementalMemDataObject(CIncrementalMemDataObject* reference, bool incremental,
                                                     const Containers::IConstNamedAttributes* context)
    : m_reference(reference), m_unchanged(reference != nullptr), m_incremental(incremental), m_context(context)
{
}

CIncrementalMemDataObject::CIncrementalMemDataObject(const Containers::IConstNamedAttributes* context)
    : m_reference(nullptr), m_unchanged(false), m_incremental(false), m_context(context)
{
}

CIncrementalMemDataObject::~CIncrementalMemDataObject()
{
    Clear();
}

// Frees the names and drops one reference per entry, so entries shared with other snapshots live
// on. The reference object is kept but m_unchanged becomes false, which a caller that writes again
// must account for.
void CIncrementalMemDataObject::Clear()
{
    for (auto& [name, entry] : m_entries) {
        delete[] name;
        entry->Release();
    }
    m_entries.clear();
    m_unchanged = false;
}

bool CIncrementalMemDataObject::HasAttribute(const char* name) const
{
    return Find(name) != nullptr;
}

bool CIncrementalMemDataObject::RemoveAttribute(const char* name)
{
    if (!name)
        return true;
    auto found = m_entries.find(name);
    if (found != m_entries.end()) {
        const char* key = found->first;
        CSharedEntry* entry = found->second;
        m_entries.erase(found);
        delete[] key;
        entry->Release();
    }
    return true;
}

// A differing write clears m_unchanged, so while it is set the entries present match the
// reference's. Equal counts then rule out a missing entry: 2 entries written against a reference
// with 3 is a change.
bool CIncrementalMemDataObject::IsUnchanged() const
{
    return m_unchanged && m_reference && m_entries.size() == m_reference->m_entries.size();
}

CSharedEntry* CIncrementalMemDataObject::Find(const char* name) const
{
    if (!name)
        return nullptr;
    auto found = m_entries.find(name);
    return found == m_entries.end() ? nullptr : found->second;
}

const CSharedEntry* CIncrementalMemDataObject::FindEntry(const char* name) const
{
    return Find(name);
}

void CIncrementalMemDataObject::Insert(const char* name, CSharedEntry* entry)
{
    if (!name || !*name) {
        entry->Release();
        return;
    }
    RemoveAttribute(name);
    m_entries.emplace(Core::DuplicateString(name), entry);
}

// An equal value takes the reference's entry with one more count; a different or new one gets its
// own entry and marks the object changed. Later writes do not undo that mark: writing 5 and then
// the reference's 4 under one name still counts as changed.
template <class Equal, class Set>
bool CIncrementalMemDataObject::WriteValue(const char* name, Equal equal, Set set)
{
    RemoveAttribute(name);
    CSharedEntry* reference = m_reference ? m_reference->Find(name) : nullptr;
    if (reference && equal(reference->GetBuffer())) {
        reference->AddRef();
        Insert(name, reference);
        return true;
    }
    m_unchanged = false;
    auto* entry = new CSharedEntry(new CIncrementalDataBuffer(m_context));
    const bool result = set(entry->GetBuffer());
    Insert(name, entry);
    return result;
}

// Whether a nested object changed is known only after writing it, so it first goes into a new
// entry. On failure the name stays absent, because its older entry was already removed.
bool CIncrementalMemDataObject::WriteObject(const char* name, const ISerialize& object)
{
    RemoveAttribute(name);
    CSharedEntry* reference = m_reference ? m_reference->Find(name) : nullptr;
    auto* entry = new CSharedEntry(new CIncrementalDataBuffer(m_context));
    bool nestedUnchanged = false;
    const bool ok = entry->GetBuffer().SetObject(object, reference ? &reference->GetBuffer() : nullptr, nestedUnchanged);
    m_unchanged = m_unchanged && nestedUnchanged;
    if (!ok) {
        entry->Release();
        return false;
    }
    // The new copy is dropped in favour of the reference's entry, so that both snapshots hold the
    // same pointer and BuildDifference can skip it.
    if (nestedUnchanged && reference) {
        entry->Release();
        reference->AddRef();
        entry = reference;
    }
    Insert(name, entry);
    return true;
}

bool CIncrementalMemDataObject::WriteData(const char* name, const void* data, const std::uint64_t& size)
{
    return WriteValue(
        name, [&](const CIncrementalDataBuffer& b) { return b.IsEqualData(data, size); },
        [&](CIncrementalDataBuffer& b) { return b.SetData(data, size); });
}

bool CIncrementalMemDataObject::WriteString(const char* name, const char* text)
{
    return WriteValue(
        name, [&](const CIncrementalDataBuffer& b) { return b.IsEqualString(text); },
        [&](CIncrementalDataBuffer& b) { return b.SetString(text); });
}

bool CIncrementalMemDataObject::WriteDouble(const char* name, const double& value)
{
    return WriteValue(
        name, [&](const CIncrementalDataBuffer& b) { return b.IsEqualDouble(value); },
        [&](CIncrementalDataBuffer& b) { return b.SetDouble(value); });
}

bool CIncrementalMemDataObject::WriteFloat(const char* name, const float& value)
{
    return WriteValue(
        name, [&](const CIncrementalDataBuffer& b) { return b.IsEqualFloat(value); },
        [&](CIncrementalDataBuffer& b) { return b.SetFloat(value); });
}

bool CIncrementalMemDataObject::WriteInt64(const char* name, const std::int64_t& value)
{
    return WriteValue(
        name, [&](const CIncrementalDataBuffer& b) { return b.IsEqualInt64(value); },
        [&](CIncrementalDataBuffer& b) { return b.SetInt64(value); });
}

bool CIncrementalMemDataObject::WriteInt(const char* name, const int& value)
{
    return WriteValue(
        name, [&](const CIncrementalDataBuffer& b) { return b.IsEqualInt(value); },
        [&](CIncrementalDataBuffer& b) { return b.SetInt(value); });
}

bool CIncrementalMemDataObject::WriteBool(const char* name, const bool& value)
{
    return WriteValue(
        name, [&](const CIncrementalDataBuffer& b) { return b.IsEqualBool(value); },
        [&](CIncrementalDataBuffer& b) { return b.SetBool(value); });
}

bool CIncrementalMemDataObject::ReadObject(const char* name, IDeSerialize& object) const
{
    const CSharedEntry* entry = Find(name);
    return entry && entry->GetBuffer().GetObject(object);
}

bool CIncrementalMemDataObject::ReadData(const char* name, char*& data, std::uint64_t& size) const
{
    const CSharedEntry* entry = Find(name);
    return entry && entry->GetBuffer().GetData(data, size);
}

bool CIncrementalMemDataObject::ReadData(const char* name, char*& data, int& size) const
{
    const CSharedEntry* entry = Find(name);
    return entry && entry->GetBuffer().GetData(data, size);
}

bool CIncrementalMemDataObject::ReadString(const char* name, char*& text) const
{
    const CSharedEntry* entry = Find(name);
    return entry && entry->GetBuffer().GetString(text);
}

bool CIncrementalMemDataObject::ReadDouble(const char* name, double& value) const
{
    const CSharedEntry* entry = Find(name);
    return entry && entry->GetBuffer().GetDouble(value);
}

bool CIncrementalMemDataObject::ReadFloat(const char* name, float& value) const
{
    const CSharedEntry* entry = Find(name);
    return entry && entry->GetBuffer().GetFloat(value);
}

bool CIncrementalMemDataObject::ReadInt64(const char* name, std::int64_t& value) const
{
    const CSharedEntry* entry = Find(name);
    return entry && entry->GetBuffer().GetInt64(value);
}

bool CIncrementalMemDataObject::ReadInt(const char* name, int& value) const
{
    const CSharedEntry* entry = Find(name);
    return entry && entry->GetBuffer().GetInt(value);
}

bool CIncrementalMemDataObject::ReadBool(const char* name, bool& value) const
{
    const CSharedEntry* entry = Find(name);
    return entry && entry->GetBuffer().GetBool(value);
}

bool CIncrementalMemDataObject::ReadDataToBuffer(const char* name, void* buffer, std::uint64_t& size) const
{
    const CSharedEntry* entry = Find(name);
    return entry && entry->GetBuffer().GetDataToBuffer(buffer, size);
}

// Entries are matched by pointer, not by value, so an equal value stored separately is merely sent
// again. From {a: E1, b: E2} to {a: E1, b: E3, c: E4}, with plain values, the output is b and c,
// incremental; if the target had no b, it would be a and c, complete. Output is cleared first, so
// it must be neither of the two objects.
bool CIncrementalMemDataObject::BuildDifference(const CIncrementalMemDataObject& target,
                                                CIncrementalMemDataObject& output) const
{
    output.Clear();
    // An entry that the target lacks cannot be told to an incremental reader (it would keep
    // it): then the target's state is handed over whole.
    bool removed = false;
    for (const auto& [name, entry] : m_entries)
        if (!target.Find(name)) {
            removed = true;
            break;
        }

    bool complete = true;
    for (const auto& [name, entry] : target.m_entries) {
        CSharedEntry* mine = Find(name);
        if (!removed && mine == entry) {
            complete = false;
            continue;
        }
        CIncrementalMemDataObject* mineNested = mine ? mine->GetBuffer().GetNestedObject() : nullptr;
        CIncrementalMemDataObject* theirNested = entry->GetBuffer().GetNestedObject();
        // Both sides hold an object under this name, so only their inner difference is sent. A
        // name removed inside it makes just that nested output whole; the outer one can still be
        // incremental.
        if (!removed && mineNested && theirNested) {
            auto* nested = new CIncrementalMemDataObject(output.m_context);
            mineNested->BuildDifference(*theirNested, *nested);
            auto* difference = new CSharedEntry(new CIncrementalDataBuffer(output.m_context));
            difference->GetBuffer().SetNestedObject(nested);
            output.Insert(name, difference);
            // An incremental nested part means output lacks some of the target's state, even if no
            // entry was skipped at this level.
            if (nested->IsIncremental())
                complete = false;
            continue;
        }
        entry->AddRef();
        output.Insert(name, entry);
    }
    output.m_incremental = !complete;
    return true;
}

// History.

CIncrementalHistoryManager::CIncrementalHistoryManager(ISerializable* target)
    : m_current(m_snapshots.end()), m_target(target)
{
    m_context.SetAttribute("ApplicativeContext", "Undo");
}

CIncrementalHistoryManager::~CIncrementalHistoryManager()
{
    Clear();
}

// m_current is end() only while the history is empty; that is tested first because std::next must
// not step past end().
bool CIncrementalHistoryManager::CanRedo() const
{
    return m_current != m_snapshots.end() && std::next(m_current) != m_snapshots.end();
}

bool CIncrementalHistoryManager::CanUndo() const
{
    return m_current != m_snapshots.end() && m_current != m_snapshots.begin();
}

// Writes the target against the current snapshot and keeps the result only if something differs,
// so an unchanged target leaves the redo snapshots in place. Undo and redo states are read up
// front to report only transitions.
void CIncrementalHistoryManager::TakeSnapshot()
{
    const bool couldRedo = CanRedo();
    const bool couldUndo = CanUndo();
    if (!m_target || m_maximum == 0)
        return;
    CIncrementalMemDataObject* reference = m_current != m_snapshots.end() ? *m_current : nullptr;
    auto* snapshot = new CIncrementalMemDataObject(reference, false, &m_context);
    m_target->SerializeTo(*snapshot);
    if (snapshot->IsUnchanged()) {
        delete snapshot;
        return;
    }
    // The snapshots after the current one must go before the new one is appended, so that a
    // snapshot's reference is its predecessor in the list.
    if (m_current != m_snapshots.end()) {
        for (auto it = std::next(m_current); it != m_snapshots.end();) {
            delete *it;
            it = m_snapshots.erase(it);
            --m_count;
        }
    }
    m_current = m_snapshots.insert(m_snapshots.end(), snapshot);
    ++m_count;
    // With a maximum of 3, the fourth snapshot pushes out the first. Entries it shared with later
    // snapshots survive through their reference counts.
    if (m_maximum != -1 && m_count > m_maximum) {
        const bool wasCurrent = m_current == m_snapshots.begin();
        delete m_snapshots.front();
        m_snapshots.pop_front();
        --m_count;
        if (!m_snapshots.empty()) {
            // The new front was written against the deleted snapshot, so its pointer must be
            // cleared or UpdateSnapshot would follow it.
            m_snapshots.front()->SetReference(nullptr);
            m_snapshots.front()->SetUnchanged(false);
        }
        if (wasCurrent)
            m_current = m_snapshots.begin();
    }
    m_snapshotAdded.Notify();
    if (!couldUndo && CanUndo())
        m_undoStateChanged.Notify();
    if (couldRedo)
        m_redoStateChanged.Notify();
}

// Rewrites the current snapshot in place; its position, the count and the redo snapshots are kept.
// With an empty history it takes a first snapshot instead.
void CIncrementalHistoryManager::UpdateSnapshot()
{
    if (!m_target)
        return;
    if (m_current == m_snapshots.end()) {
        TakeSnapshot();
        return;
    }
    CIncrementalMemDataObject* current = *m_current;
    current->Clear();
    // Clear has just reset the flag and writes can only lower it, so it must start as true again
    // when there is a reference to compare with.
    current->SetUnchanged(current->GetReference() != nullptr);
    m_target->SerializeTo(*current);
}

// Both iterators are passed by value, so moving m_current leaves left at the starting snapshot.
// CanUndo and CanRedo already describe the reached position while the target reads.
void CIncrementalHistoryManager::Restore(CSnapshots::iterator left, CSnapshots::iterator reached)
{
    m_current = reached;
    if (!m_incrementalRestore) {
        m_target->DeSerializeFrom(**reached);
        return;
    }
    // Differences are taken between the two snapshots' own entries, so that a snapshot rewritten
    // by UpdateSnapshot still restores exactly.
    CIncrementalMemDataObject difference(&m_context);
    (*left)->BuildDifference(**reached, difference);
    m_target->DeSerializeFrom(difference);
}

// IsRestoring stays true through the notifications too. With three snapshots and the last one
// current, the first undo reports that redo became possible, the second that undo no longer is.
void CIncrementalHistoryManager::Undo()
{
    if (!CanUndo() || !m_target)
        return;
    const bool couldRedo = CanRedo();
    m_restoring = true;
    Restore(m_current, std::prev(m_current));
    if (!CanUndo())
        m_undoStateChanged.Notify();
    if (!couldRedo)
        m_redoStateChanged.Notify();
    m_restoring = false;
}

// Mirrors Undo: leaving the first snapshot makes undo possible, and reaching the last one ends
// redo. Without a target or a following snapshot nothing happens.
void CIncrementalHistoryManager::Redo()
{
    if (!CanRedo() || !m_target)
        return;
    const bool couldUndo = CanUndo();
    m_restoring = true;
    Restore(m_current, std::next(m_current));
    if (!CanRedo())
        m_redoStateChanged.Notify();
    if (!couldUndo)
        m_undoStateChanged.Notify();
    m_restoring = false;
}

void CIncrementalHistoryManager::Clear()
{
    const bool couldRedo = CanRedo();
    const bool couldUndo = CanUndo();
    for (CIncrementalMemDataObject* snapshot : m_snapshots)
        delete snapshot;
    m_snapshots.clear();
    // Clearing the list invalidates the iterator, so it must return to end(), the mark of an empty
    // history, before listeners ask CanUndo or CanRedo.
    m_current = m_snapshots.end();
    m_count = 0;
    if (couldRedo)
        m_redoStateChanged.Notify();
    if (couldUndo)
        m_undoStateChanged.Notify();
}

} // namespace Corvel::Serialization
