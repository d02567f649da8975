#pragma once

// MIDI connections between numbered sources and destinations, per MIDI channel or for all of
// them, kept sorted and without duplicates. What the kinds and numbers mean is the user's: the
// plug-in host connects sources of kind 0 to destinations of kind 1. A custom property value, so
// that a skin keeps it, undoes its edits and saves it.

#include "core/objects/ClassIds.h"
#include "core/objects/ObjectRegistry.h"
#include "datamodel/values/DynamicPropertyValue.h"

#include <vector>

namespace Corvel::Audio::MIDI {

// Stored tables longer than this are refused.
inline constexpr int kMaxMIDIRoutingConnections = 1 << 16;

class CMIDIRoutingTable : public virtual DataModel::Objects::IDynamicPropertyValue {
public:
    class MIDIConnection : public virtual Serialization::ISerializable {
    public:
        MIDIConnection() = default;
        MIDIConnection(int sourceType, int sourceIndex, int destinationType, int destinationIndex, int channel = 0)
            : sourceType(sourceType), sourceIndex(sourceIndex), destinationType(destinationType),
              destinationIndex(destinationIndex), channel(channel)
        {
        }
        MIDIConnection(const MIDIConnection& other) = default;
        MIDIConnection& operator=(const MIDIConnection& other) = default;

        bool operator==(const MIDIConnection& other) const;
        bool operator!=(const MIDIConnection& other) const { return !(*this == other); }
        // Field by field in declaration order.
        bool operator<(const MIDIConnection& other) const;
        // Same kinds and numbers, any channel.
        bool IsSameRoute(const MIDIConnection& other) const;
        // As a pattern: a kind or number of -1 and a channel of 0 match anything.
        bool Matches(const MIDIConnection& pattern) const;
        // No negative field and a channel from 0 to 16.
        bool IsValid() const;

        // "sourceType", "sourceIndex", "destinationType", "destinationIndex", "channel".
        bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
        // Missing entries keep their values; true when all five were read or the stream is
        // incremental.
        bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;

        int sourceType = -1;
        int sourceIndex = -1;
        int destinationType = -1;
        int destinationIndex = -1;
        // 1 to 16; 0 for every channel.
        int channel = 0;
    };

    CMIDIRoutingTable() = default;
    CMIDIRoutingTable(const CMIDIRoutingTable& other) = default;
    CMIDIRoutingTable& operator=(const CMIDIRoutingTable& other) = default;

    // True when the table changed. An invalid connection or one already held changes nothing. A
    // connection on one channel replaces the route's all-channels connection; an all-channels one
    // replaces every connection of its route.
    bool Connect(const MIDIConnection& connection);
    // Removes every connection that matches the pattern; true when one was removed.
    bool Disconnect(const MIDIConnection& pattern);

    // In ascending order.
    const std::vector<MIDIConnection>& GetConnections() const { return m_connections; }

    IDynamicPropertyValue* Clone() const override { return new CMIDIRoutingTable(*this); }
    // Another routing table with the same connections.
    bool IsEqual(const IDynamicPropertyValue& other) const override;
    // Answers only its class GUID.
    const void* GetInterface(const char* interfaceId) const override;
    void* GetInterface(const char* interfaceId) override;
    const char* GetTypeID() const override { return Guids::kCMIDIRoutingTable; }

    // One object "connections": "cCount", then each connection as "c0", "c1" ... in order.
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    // Connections read in place, new ones appended, surplus ones dropped, per the stored count.
    // A count out of range (or missing from a complete stream) leaves the table as it was; a
    // connection with a field out of range is dropped. False then, or when entries were missing
    // from a complete stream.
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;

private:
    class CConnectionsSerializer;

    std::vector<MIDIConnection> m_connections;
};

} // namespace Corvel::Audio::MIDI

CORVEL_DECLARE_GUID(Corvel::Guids::kCMIDIRoutingTable, Corvel::Audio::MIDI::CMIDIRoutingTable);
