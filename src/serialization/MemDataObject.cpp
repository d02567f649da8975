/*
 * Keeps named CDataBuffer values in a hash map that owns both the name copies and the buffers, and
 * answers the stream interface from it. Writes go through WriteEntry, which replaces an entry as a
 * whole; reads look the name up with Find and hand the call to the buffer. The saved form is a
 * sorted name list under "ids" and the buffers under "data". Loading takes the list first, because
 * it decides which entries are dropped, kept or created before their contents are read.
 */
#include "serialization/MemDataObject.h"

#include "core/text/StringFunctions.h"
#include "serialization/ContainerSerializers.h"

#include <cstring>
#include <unordered_set>
#include <string_view>

namespace Corvel::Serialization {

namespace {

// Without this, a list of char pointers would sort by address. The order does not depend on the
// locale: "Z" (0x5A) comes before "a" (0x61), and bytes from 0x80 up follow all ASCII.
bool ByteLess(const char* a, const char* b)
{
    return std::strcmp(a, b) < 0; // strcmp compares bytes as unsigned
}

} // namespace

// Writes every entry as an object holding the buffer's self-describing form.
class CMemDataObject::CMemDataSerializer : public virtual ISerialize {
public:
    explicit CMemDataSerializer(const CMemDataObject& object) : m_object(object) {}

    bool SerializeTo(IWriteDataStream& stream) const override
    {
        bool ok = true;
        // The call stands to the left of && so that one failed entry does not stop the others. Map
        // order is good enough here, since the reader asks for each entry by name.
        for (const auto& [name, buffer] : m_object.m_entries)
            ok = stream.WriteObject(name, *buffer) && ok;
        return ok;
    }

private:
    const CMemDataObject& m_object;
};

// Reads the entries of a name list: existing buffers in place, others into new buffers.
class CMemDataObject::CMemDataDeSerializer : public virtual IDeSerialize {
public:
    CMemDataDeSerializer(CMemDataObject& object, const std::list<const char*>& names) : m_object(object), m_names(names) {}

    bool DeSerializeFrom(const IReadDataStream& stream) override
    {
        bool ok = true;
        for (const char* name : m_names) {
            // DeSerializeFrom leaves a null where no name was read and, for an incremental stream,
            // no current name could fill the slot.
            if (!name)
                continue;
            auto found = m_object.m_entries.find(name);
            if (found != m_object.m_entries.end()) {
                // The buffer is not replaced, so its old value is still there when the stream
                // leaves out what did not change.
                ok = stream.ReadObject(name, *found->second) && ok;
                continue;
            }
            // Nested objects of a new entry share the context of the object they live in.
            auto* buffer = new CDataBuffer(0, m_object.m_context);
            ok = stream.ReadObject(name, *buffer) && ok;
            // The key must be a copy, because names read from the stream are freed when
            // DeSerializeFrom returns. A name listed twice finds this entry the second time and is
            // read in place.
            m_object.m_entries.emplace(Core::DuplicateString(name), buffer);
        }
        return ok;
    }

private:
    CMemDataObject& m_object;
    const std::list<const char*>& m_names;
};

CMemDataObject::CMemDataObject(const Containers::IConstNamedAttributes* context) : m_entries(4), m_context(context)
{
    m_entries.max_load_factor(1.0f);
}

// A deep copy: WriteTo calls the typed write methods of the new object, which duplicate the name
// and fill a fresh buffer. Only the context pointer is shared. As the delegated constructor has
// finished by then, the destructor still frees the entries if the loop throws.
CMemDataObject::CMemDataObject(const CMemDataObject& other) : CMemDataObject(other.m_context)
{
    for (const auto& [name, buffer] : other.m_entries)
        buffer->WriteTo(*this, name); // empty entries are refused and left out
}

CMemDataObject::~CMemDataObject()
{
    Clear();
}

void CMemDataObject::Clear()
{
    // The map holds raw pointers, so clear() releases just its nodes; names and buffers have to be
    // deleted here.
    for (auto& [name, buffer] : m_entries) {
        delete buffer;
        delete[] name;
    }
    m_entries.clear();
}

bool CMemDataObject::HasAttribute(const char* name) const
{
    return Find(name) != nullptr;
}

// Returns true for a null or unknown name too: the result says that no such entry exists
// afterwards.
bool CMemDataObject::RemoveAttribute(const char* name)
{
    if (!name)
        return true;
    auto found = m_entries.find(name);
    if (found != m_entries.end()) {
        // Both pointers are saved because erase invalidates the iterator. The key text is freed
        // last, as erase may still hash it to find its bucket.
        const char* key = found->first;
        CDataBuffer* buffer = found->second;
        m_entries.erase(found);
        delete buffer;
        delete[] key;
    }
    return true;
}

const CDataBuffer* CMemDataObject::Find(const char* name) const
{
    if (!name)
        return nullptr;
    auto found = m_entries.find(name);
    return found != m_entries.end() ? found->second : nullptr;
}

// Shared path of the typed writes; the callback fills a new buffer, which enters the map only on
// success. The old entry goes first, so after a failed write the name is absent.
template <class Write>
bool CMemDataObject::WriteEntry(const char* name, Write write)
{
    if (!name)
        return false;
    RemoveAttribute(name);
    auto* buffer = new CDataBuffer(0, m_context);
    if (!write(*buffer)) {
        delete buffer;
        return false;
    }
    m_entries.emplace(Core::DuplicateString(name), buffer);
    return true;
}

bool CMemDataObject::WriteObject(const char* name, const ISerialize& object)
{
    return WriteEntry(name, [&](CDataBuffer& buffer) { return buffer.WriteObject(object); });
}

bool CMemDataObject::WriteData(const char* name, const void* data, const std::uint64_t& size)
{
    return WriteEntry(name, [&](CDataBuffer& buffer) { return buffer.WriteData(data, size); });
}

bool CMemDataObject::WriteString(const char* name, const char* text)
{
    return WriteEntry(name, [&](CDataBuffer& buffer) { return buffer.WriteString(text); });
}

bool CMemDataObject::WriteDouble(const char* name, const double& value)
{
    return WriteEntry(name, [&](CDataBuffer& buffer) { return buffer.WriteDouble(value); });
}

bool CMemDataObject::WriteFloat(const char* name, const float& value)
{
    return WriteEntry(name, [&](CDataBuffer& buffer) { return buffer.WriteFloat(value); });
}

bool CMemDataObject::WriteInt64(const char* name, const std::int64_t& value)
{
    return WriteEntry(name, [&](CDataBuffer& buffer) { return buffer.WriteInt64(value); });
}

bool CMemDataObject::WriteInt(const char* name, const int& value)
{
    return WriteEntry(name, [&](CDataBuffer& buffer) { return buffer.WriteInt(value); });
}

bool CMemDataObject::WriteBool(const char* name, const bool& value)
{
    return WriteEntry(name, [&](CDataBuffer& buffer) { return buffer.WriteBool(value); });
}

// As in the other reads, a missing name ends the && before the buffer is asked, so the output
// stays untouched.
bool CMemDataObject::ReadObject(const char* name, IDeSerialize& object) const
{
    const CDataBuffer* buffer = Find(name);
    return buffer && buffer->ReadObject(object);
}

bool CMemDataObject::ReadData(const char* name, char*& data, std::uint64_t& size) const
{
    const CDataBuffer* buffer = Find(name);
    return buffer && buffer->ReadData(data, size);
}

bool CMemDataObject::ReadData(const char* name, char*& data, int& size) const
{
    const CDataBuffer* buffer = Find(name);
    // This overload sets size to 0 for a missing entry, as CDataBuffer does when its own read
    // fails; the 64-bit overload leaves size alone.
    if (!buffer) {
        size = 0;
        return false;
    }
    return buffer->ReadData(data, size);
}

bool CMemDataObject::ReadString(const char* name, char*& text) const
{
    const CDataBuffer* buffer = Find(name);
    return buffer && buffer->ReadString(text);
}

bool CMemDataObject::ReadDouble(const char* name, double& value) const
{
    const CDataBuffer* buffer = Find(name);
    return buffer && buffer->ReadDouble(value);
}

bool CMemDataObject::ReadFloat(const char* name, float& value) const
{
    const CDataBuffer* buffer = Find(name);
    return buffer && buffer->ReadFloat(value);
}

bool CMemDataObject::ReadInt64(const char* name, std::int64_t& value) const
{
    const CDataBuffer* buffer = Find(name);
    return buffer && buffer->ReadInt64(value);
}

bool CMemDataObject::ReadInt(const char* name, int& value) const
{
    const CDataBuffer* buffer = Find(name);
    return buffer && buffer->ReadInt(value);
}

bool CMemDataObject::ReadBool(const char* name, bool& value) const
{
    const CDataBuffer* buffer = Find(name);
    return buffer && buffer->ReadBool(value);
}

bool CMemDataObject::ReadDataToBuffer(const char* name, void* data, std::uint64_t& size) const
{
    const CDataBuffer* buffer = Find(name);
    return buffer && buffer->GetData(data, size);
}

// The pointers are the map's own keys, not copies: each is valid only until its entry is removed
// or replaced.
std::list<const char*> CMemDataObject::GetSortedNames() const
{
    std::list<const char*> names;
    for (const auto& entry : m_entries)
        names.push_back(entry.first);
    names.sort(ByteLess);
    return names;
}

std::vector<std::string> CMemDataObject::GetEntryNames() const
{
    const std::list<const char*> sorted = GetSortedNames();
    return std::vector<std::string>(sorted.begin(), sorted.end());
}

bool CMemDataObject::SerializeTo(IWriteDataStream& stream) const
{
    const std::list<const char*> names = GetSortedNames();
    // Both parts are written even if the first fails. The sorted order gives each name a fixed
    // position, on which incremental loading relies.
    const bool idsWritten = stream.WriteObject("ids", TStdContainerSerializer<std::list<const char*>>(&names, "id"));
    const bool dataWritten = stream.WriteObject("data", CMemDataSerializer(*this));
    return idsWritten && dataWritten;
}

bool CMemDataObject::DeSerializeFrom(const IReadDataStream& stream)
{
    const bool incremental = stream.IsIncremental();

    // Starts with one null slot per current entry, so a slot the stream leaves out can be told
    // from a name that was read.
    std::list<char*> readNames(m_entries.size(), nullptr);
    TStdContainerDeSerializer<char*> namesReader(&readNames, "id");
    const bool result = stream.ReadObject("ids", namesReader);
    // Frees the read names on the early return as well as at the end. They must last that long
    // because newNames points to them.
    struct CFreeNames {
        std::list<char*>& names;
        ~CFreeNames()
        {
            for (char* name : names)
                delete[] name;
        }
    } freeNames{readNames};

    // A complete stream without a readable name list is corrupt: keep every entry as it is.
    if (!result && !incremental)
        return false;

    // An incremental stream leaves out the names that did not change.
    const std::list<const char*> currentNames = GetSortedNames();
    std::list<const char*> newNames;
    auto current = currentNames.begin();
    for (char* name : readNames) {
        const char* kept = current != currentNames.end() ? *current : nullptr;
        // Slots are matched by position in sorted order. With entries a, b, c and an incremental
        // list of null, x, null, the result is a, x, c: b is dropped and x is created. In a
        // complete stream a null stays null and keeps nothing.
        newNames.push_back(name || !incremental ? name : kept);
        if (current != currentNames.end())
            ++current;
    }

    // Remove the entries that the new list does not name. Kept names point into keys that stay.
    std::unordered_set<std::string_view, Core::CKeyedStringHash> wanted;
    for (const char* name : newNames) {
        if (name)
            wanted.insert(name);
    }
    // Collected first, because erasing inside the range loop would invalidate its iterator.
    std::list<const char*> dropped;
    for (const auto& entry : m_entries) {
        if (!wanted.count(entry.first))
            dropped.push_back(entry.first);
    }
    for (const char* name : dropped) {
        // The lookup cannot miss, since each dropped name is a key of this map. It is also the
        // text being freed, hence the delete comes after erase.
        auto found = m_entries.find(name);
        const char* key = found->first;
        delete found->second;
        m_entries.erase(found);
        delete[] key;
    }

    // Runs after the removal, so names still found in the map are read in place and the rest get
    // new buffers.
    CMemDataDeSerializer entriesReader(*this, newNames);
    stream.ReadObject("data", entriesReader);
    return result;
}

} // namespace Corvel::Serialization
