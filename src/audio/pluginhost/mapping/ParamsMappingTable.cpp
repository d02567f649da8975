/*
 * Stores the table that assigns plug-in parameters to slots and reads it back. The table hands its
 * entries to CEntriesSerializer, which writes or reads the count and then each entry under a name
 * built from its index. Complete and incremental streams part ways here: what is missing fails the
 * first kind, while in the second it leaves the present value alone. A count out of range fails in
 * both.
 */
#include "audio/pluginhost/mapping/ParamsMappingTable.h"

#include "core/text/CharString.h"
#include "core/text/StringFunctions.h"

#include <cstring>

namespace Corvel::Audio::PluginHost {

namespace {

Core::CCharString MappingEntryName(int index)
{
    Core::CCharString number;
    Core::IntToString(index, number);
    Core::CCharString name("m");
    name.Append(number);
    return name;
}

bool IsMappingTableId(const char* interfaceId)
{
    return interfaceId && std::strcmp(interfaceId, Guids::kCParamsMappingTable) == 0;
}

} // namespace

using Entry = CParamsMappingTable::PluginParamIndex;

bool Entry::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    const bool ok = stream.WriteInt("pluginPropIndex", pluginPropIndex);
    // The call stands before the && so that the second field is written even when the first one
    // failed.
    return stream.WriteInt("paramIndex", paramIndex) && ok;
}

bool Entry::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    const bool ok = stream.ReadInt("pluginPropIndex", pluginPropIndex);
    return (stream.ReadInt("paramIndex", paramIndex) && ok) || stream.IsIncremental();
}

// The "map" object: writes the entries, or reads them in place.
class CParamsMappingTable::CEntriesSerializer : public virtual Serialization::ISerializable {
public:
    // Built from a const table it can only write: m_target stays null and reading returns false.
    explicit CEntriesSerializer(const Entries& source) : m_source(source) {}
    explicit CEntriesSerializer(Entries& target) : m_source(target), m_target(&target) {}

    bool SerializeTo(Serialization::IWriteDataStream& stream) const override
    {
        bool ok = stream.WriteInt("mCount", m_source.GetSize());
        for (int i = 0; i < m_source.GetSize(); ++i)
            ok = stream.WriteObject(MappingEntryName(i).GetString(), m_source[i]) && ok;
        return ok;
    }

    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override
    {
        if (!m_target)
            return false;
        const bool incremental = stream.IsIncremental();
        int count = 0;
        if (stream.ReadInt("mCount", count)) {
            // The count comes from the file: it must not decide how much memory is taken.
            if (count < 0 || count > kMaxParamsMappingEntries) {
                m_refused = true;
                return false;
            }
            // Resizing comes before the reads because they go straight into the slots; an
            // incremental stream without a count keeps the present size.
            m_target->Resize(count);
        } else if (!incremental) {
            return false;
        }
        // A complete table says what every slot holds: a slot it lacks must not keep an older
        // assignment.
        if (!incremental)
            for (int i = 0; i < m_target->GetSize(); ++i)
                (*m_target)[i].Clear();
        bool ok = true;
        // A failed entry does not stop the loop: if m1 of three is missing, m0 and m2 are still
        // read, and m1 stays unassigned in a complete table.
        for (int i = 0; i < m_target->GetSize(); ++i)
            if (!stream.ReadObject(MappingEntryName(i).GetString(), (*m_target)[i]))
                ok = false;
        return ok || incremental;
    }

    // The stored count was out of range: the entries were left as they were.
    bool IsRefused() const { return m_refused; }

private:
    const Entries& m_source;
    Entries* m_target = nullptr;
    bool m_refused = false;
};

// The limit is the one the reader enforces, so a new table never starts with more entries than can
// be loaded back.
CParamsMappingTable::CParamsMappingTable(int count)
    : m_entries(count < kMaxParamsMappingEntries ? count : kMaxParamsMappingEntries)
{
}

bool CParamsMappingTable::IsEqual(const IDynamicPropertyValue& other) const
{
    const auto* table = static_cast<const CParamsMappingTable*>(other.GetInterface(Guids::kCParamsMappingTable));
    if (!table || table->m_entries.GetSize() != m_entries.GetSize())
        return false;
    for (int i = 0; i < m_entries.GetSize(); ++i)
        if (table->m_entries[i] != m_entries[i])
            return false;
    return true;
}

const void* CParamsMappingTable::GetInterface(const char* interfaceId) const
{
    // The void pointer must carry the address of this class and not of a base, because IsEqual
    // casts it straight back to this type.
    return IsMappingTableId(interfaceId) ? this : nullptr;
}

void* CParamsMappingTable::GetInterface(const char* interfaceId)
{
    return IsMappingTableId(interfaceId) ? this : nullptr;
}

bool CParamsMappingTable::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    return stream.WriteObject("map", CEntriesSerializer(m_entries));
}

bool CParamsMappingTable::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    CEntriesSerializer serializer(m_entries);
    const bool read = stream.ReadObject("map", serializer);
    // A refused count fails even an incremental stream, which otherwise passes whatever the read
    // returned.
    return !serializer.IsRefused() && (read || stream.IsIncremental());
}

} // namespace Corvel::Audio::PluginHost

CORVEL_REGISTER_CLASS(Corvel::Audio::PluginHost::CParamsMappingTable, Corvel::DataModel::Objects::IDynamicPropertyValue);
