#pragma once

// Which hosted plug-in parameter drives each mapping slot of a skin: entry k of the table belongs
// to slot k. A custom property value, so that the player saves it with its state and presets and
// undoes its edits; the load-plug-in actions edit a copy and write the copy back.

#include "core/containers/Array.h"
#include "core/objects/ClassIds.h"
#include "core/objects/ObjectRegistry.h"
#include "datamodel/values/DynamicPropertyValue.h"

namespace Corvel::Audio::PluginHost {

// Stored tables with more entries than this (far more than any skin has mapping slots) are refused
// before anything is allocated.
inline constexpr int kMaxParamsMappingEntries = 1 << 16;

class CParamsMappingTable : public virtual DataModel::Objects::IDynamicPropertyValue {
public:
    class PluginParamIndex : public virtual Serialization::ISerializable {
    public:
        PluginParamIndex() = default;
        PluginParamIndex(int pluginPropIndex, int paramIndex) : pluginPropIndex(pluginPropIndex), paramIndex(paramIndex)
        {
        }
        PluginParamIndex(const PluginParamIndex& other) = default;
        PluginParamIndex& operator=(const PluginParamIndex& other) = default;

        bool operator==(const PluginParamIndex& other) const
        {
            return pluginPropIndex == other.pluginPropIndex && paramIndex == other.paramIndex;
        }
        bool operator!=(const PluginParamIndex& other) const { return !(*this == other); }

        // Either field names nothing. Stored files may hold negative numbers other than -1: those
        // name nothing either.
        bool IsUnassigned() const { return pluginPropIndex < 0 || paramIndex < 0; }
        void Clear() { pluginPropIndex = paramIndex = -1; }

        // "pluginPropIndex", then "paramIndex"; false when a write failed.
        bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
        // Both fields are read; a missing one keeps its value. True when both were read or the
        // stream is incremental.
        bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;

        // The number after "dsp.input_property" in the identifier of the custom property that holds
        // the plug-in; -1 for none.
        int pluginPropIndex = -1;
        // The parameter's index in the plug-in's processor; -1 for none.
        int paramIndex = -1;
    };

    using Entries = Core::Array<PluginParamIndex>;

    // count unassigned entries (none for a count below 1).
    explicit CParamsMappingTable(int count = 0);
    CParamsMappingTable(const CParamsMappingTable& other) = default;
    CParamsMappingTable& operator=(const CParamsMappingTable& other) = default;

    // In slot order; callers read, write and resize them (new entries are unassigned).
    Entries& GetEntries() { return m_entries; }
    const Entries& GetEntries() const { return m_entries; }

    IDynamicPropertyValue* Clone() const override { return new CParamsMappingTable(*this); }
    // Another mapping table with the same entries in the same order.
    bool IsEqual(const IDynamicPropertyValue& other) const override;
    // Answers only its class GUID.
    const void* GetInterface(const char* interfaceId) const override;
    void* GetInterface(const char* interfaceId) override;
    const char* GetTypeID() const override { return Guids::kCParamsMappingTable; }

    // One object "map": "mCount", then each entry as "m0", "m1" ... in slot order. False when a
    // write failed.
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    // The entries are resized to the stored count and read in place. From a complete stream, a
    // missing "map", "mCount" or entry fails (the entries read so far stay, the others are
    // unassigned); an incremental one keeps what it lacks. A count out of range leaves the table as
    // it was and fails.
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;

private:
    class CEntriesSerializer;

    Entries m_entries;
};

} // namespace Corvel::Audio::PluginHost

CORVEL_DECLARE_GUID(Corvel::Guids::kCParamsMappingTable, Corvel::Audio::PluginHost::CParamsMappingTable);
