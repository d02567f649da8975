/*
 * Keeps MIDI connections in one sorted vector, which Connect and Disconnect edit and which is
 * saved as a counted list of numbered entries. The sort order lets Connect find the insertion
 * point by binary search and lets IsEqual compare tables element by element. Loading works on a
 * copy of the vector: a nested serializer fills the copy, then it is filtered, sorted and stripped
 * of duplicates before it replaces the live list. A refused count therefore leaves the live list
 * untouched.
 */
#include "audio/dsp/MIDIRoutingTable.h"

#include "core/text/CharString.h"
#include "core/text/StringFunctions.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace Corvel::Audio::MIDI {

namespace {

constexpr int kMaxMIDIChannel = 16;

Core::CCharString ConnectionEntryName(int index)
{
    Core::CCharString number;
    Core::IntToString(index, number);
    Core::CCharString name("c");
    name.Append(number);
    return name;
}

bool IsRoutingTableId(const char* interfaceId)
{
    return interfaceId && std::strcmp(interfaceId, Guids::kCMIDIRoutingTable) == 0;
}

} // namespace

using Connection = CMIDIRoutingTable::MIDIConnection;

bool Connection::operator==(const MIDIConnection& other) const
{
    return IsSameRoute(other) && channel == other.channel;
}

// Channel is compared last, so the connections of one route sit next to each other, with the
// all-channels one (0) ahead of channels 1 to 16.
bool Connection::operator<(const MIDIConnection& other) const
{
    return std::tie(sourceType, sourceIndex, destinationType, destinationIndex, channel) <
           std::tie(other.sourceType, other.sourceIndex, other.destinationType, other.destinationIndex, other.channel);
}

bool Connection::IsSameRoute(const MIDIConnection& other) const
{
    return sourceType == other.sourceType && sourceIndex == other.sourceIndex &&
           destinationType == other.destinationType && destinationIndex == other.destinationIndex;
}

// The match is one-way: only the pattern's -1 and 0 are wildcards. A pattern on channel 5 does not
// match a stored all-channels connection, while a pattern on channel 0 matches the route on every
// channel.
bool Connection::Matches(const MIDIConnection& pattern) const
{
    const auto fieldMatches = [](int field, int wanted) { return wanted == -1 || field == wanted; };
    return fieldMatches(sourceType, pattern.sourceType) && fieldMatches(sourceIndex, pattern.sourceIndex) &&
           fieldMatches(destinationType, pattern.destinationType) &&
           fieldMatches(destinationIndex, pattern.destinationIndex) &&
           (pattern.channel == 0 || channel == pattern.channel);
}

bool Connection::IsValid() const
{
    return sourceType >= 0 && sourceIndex >= 0 && destinationType >= 0 && destinationIndex >= 0 && channel >= 0 &&
           channel <= kMaxMIDIChannel;
}

bool Connection::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    bool ok = stream.WriteInt("sourceType", sourceType);
    // The call stands before "&& ok" so that it runs even after an earlier failure; with the
    // operands swapped, one failed field would skip the rest.
    ok = stream.WriteInt("sourceIndex", sourceIndex) && ok;
    ok = stream.WriteInt("destinationType", destinationType) && ok;
    ok = stream.WriteInt("destinationIndex", destinationIndex) && ok;
    return stream.WriteInt("channel", channel) && ok;
}

// Each field is read straight into its member, and a failed read does not stop the later ones. No
// range is checked here, so callers have to apply IsValid themselves.
bool Connection::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    bool ok = stream.ReadInt("sourceType", sourceType);
    ok = stream.ReadInt("sourceIndex", sourceIndex) && ok;
    ok = stream.ReadInt("destinationType", destinationType) && ok;
    ok = stream.ReadInt("destinationIndex", destinationIndex) && ok;
    ok = stream.ReadInt("channel", channel) && ok;
    return ok || stream.IsIncremental();
}

// The "connections" object: writes the list, or reads into a list given for it.
class CMIDIRoutingTable::CConnectionsSerializer : public virtual Serialization::ISerializable {
public:
    // Both lists are borrowed and must outlive the serializer. Saving passes a null target, which
    // makes the object write-only; loading passes the copy that is to be filled.
    CConnectionsSerializer(const std::vector<MIDIConnection>& source, std::vector<MIDIConnection>* target)
        : m_source(source), m_target(target)
    {
    }

    bool SerializeTo(Serialization::IWriteDataStream& stream) const override
    {
        stream.WriteInt("cCount", static_cast<int>(m_source.size()));
        for (std::size_t i = 0; i < m_source.size(); ++i)
            stream.WriteObject(ConnectionEntryName(static_cast<int>(i)).GetString(), m_source[i]);
        return true;
    }

    // Brings the target to the stored count while reusing what it holds. With 3 connections held
    // and a count of 5, c0 to c2 are read over the existing ones and c3 and c4 are appended; with
    // a count of 2, c0 and c1 are read and the third is dropped.
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override
    {
        if (!m_target)
            return false;
        std::vector<MIDIConnection>& list = *m_target;
        const bool incremental = stream.IsIncremental();
        const int size = static_cast<int>(list.size());
        // Starting from the present size means that an incremental stream without "cCount" updates
        // entries in place and neither grows nor shrinks the list.
        int count = size;
        if (!stream.ReadInt("cCount", count) && !incremental)
            return false;
        // The separate flag lets the caller tell a bad count, which voids the whole read, from
        // missing entries, where the rest is still used.
        if (count < 0 || count > kMaxMIDIRoutingConnections) {
            m_refused = true;
            return false;
        }
        bool ok = true;
        for (int i = 0; i < std::min(count, size); ++i)
            if (!stream.ReadObject(ConnectionEntryName(i).GetString(), list[static_cast<std::size_t>(i)]))
                ok = false;
        // Only what the stream holds is appended: a count alone never grows the list.
        for (int i = size; i < count; ++i) {
            // A fresh connection starts with -1 in its kinds and numbers, so an entry that was
            // stored only in part stays invalid and is filtered out by the table afterwards.
            MIDIConnection connection;
            if (!stream.ReadObject(ConnectionEntryName(i).GetString(), connection)) {
                ok = false;
                break;
            }
            list.push_back(connection);
        }
        if (count < size)
            list.resize(static_cast<std::size_t>(count));
        return ok || incremental;
    }

    // The stored count was out of range: nothing may be taken from the read.
    bool IsRefused() const { return m_refused; }

private:
    const std::vector<MIDIConnection>& m_source;
    std::vector<MIDIConnection>* m_target;
    bool m_refused = false;
};

bool CMIDIRoutingTable::Connect(const MIDIConnection& connection)
{
    if (!connection.IsValid())
        return false;
    if (std::find(m_connections.begin(), m_connections.end(), connection) != m_connections.end())
        return false;
    // A route is held either for all channels or for single ones. Adding channel 5 to a route held
    // on channel 0 removes the channel 0 entry first, so the route then carries channel 5 only.
    if (connection.channel != 0) {
        MIDIConnection allChannels = connection;
        allChannels.channel = 0;
        m_connections.erase(std::remove(m_connections.begin(), m_connections.end(), allChannels), m_connections.end());
    } else {
        // With channel 0 the connection serves as its own pattern and clears every channel of its
        // route. IsValid has already ruled out -1 fields, which would act as wildcards and remove
        // other routes too.
        Disconnect(connection);
    }
    // The position is searched after the removals above, since erasing shifts elements and
    // invalidates earlier iterators.
    m_connections.insert(std::lower_bound(m_connections.begin(), m_connections.end(), connection), connection);
    return true;
}

bool CMIDIRoutingTable::Disconnect(const MIDIConnection& pattern)
{
    const auto kept = std::remove_if(m_connections.begin(), m_connections.end(),
                                     [&pattern](const MIDIConnection& connection) { return connection.Matches(pattern); });
    const bool removed = kept != m_connections.end();
    m_connections.erase(kept, m_connections.end());
    return removed;
}

bool CMIDIRoutingTable::IsEqual(const IDynamicPropertyValue& other) const
{
    // The pointer comes back as void, so the cast must name exactly the type that GetInterface
    // returned it from, which is CMIDIRoutingTable and not a base class.
    const auto* table = static_cast<const CMIDIRoutingTable*>(other.GetInterface(Guids::kCMIDIRoutingTable));
    return table && table->m_connections == m_connections;
}

const void* CMIDIRoutingTable::GetInterface(const char* interfaceId) const
{
    return IsRoutingTableId(interfaceId) ? this : nullptr;
}

void* CMIDIRoutingTable::GetInterface(const char* interfaceId)
{
    return IsRoutingTableId(interfaceId) ? this : nullptr;
}

bool CMIDIRoutingTable::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    stream.WriteObject("connections", CConnectionsSerializer(m_connections, nullptr));
    return true;
}

bool CMIDIRoutingTable::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    // Starting from the present connections, not from an empty list, is what lets an incremental
    // stream change single fields and keep the others.
    std::vector<MIDIConnection> connections = m_connections;
    CConnectionsSerializer serializer(m_connections, &connections);
    bool ok = stream.ReadObject("connections", serializer);
    if (serializer.IsRefused())
        return false;
    // Stored values out of range never reach the routing; neither do duplicates.
    const auto valid = std::remove_if(connections.begin(), connections.end(),
                                      [](const MIDIConnection& connection) { return !connection.IsValid(); });
    if (valid != connections.end())
        ok = false;
    connections.erase(valid, connections.end());
    // Entries read in place may have changed their sort position. Sorting also has to come before
    // std::unique, which removes only neighbouring equals.
    std::stable_sort(connections.begin(), connections.end());
    connections.erase(std::unique(connections.begin(), connections.end()), connections.end());
    m_connections = std::move(connections);
    return ok || stream.IsIncremental();
}

} // namespace Corvel::Audio::MIDI

CORVEL_REGISTER_CLASS(Corvel::Audio::MIDI::CMIDIRoutingTable, Corvel::DataModel::Objects::IDynamicPropertyValue);
