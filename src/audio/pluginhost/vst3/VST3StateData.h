#pragma once

// The saved state of a hosted VST3 plug-in kept while the plug-in itself is not loaded (its module
// is missing, or it failed to load): the entries "version", "bypassed", "chunk" and
// "controllerChunk" that the plug-in adapter writes, held as they were read so that saving the
// player again gives them back unchanged and a later load can still restore them.

#include "serialization/MemDataObject.h"

namespace Corvel::Audio::VST3Host {

class CVST3StateData : public virtual Serialization::ISerializable {
public:
    CVST3StateData() = default;
    CVST3StateData(const CVST3StateData& other) : m_data(other.m_data) {}
    CVST3StateData& operator=(const CVST3StateData&) = delete;

    // Copies each of the four entries the stream has; a complete stream that lacks one drops it.
    // True when "version", "bypassed" and "chunk" were all read, or for an incremental stream.
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;
    // Every entry held, under its own name and with its own kind, in the adapter's order; false
    // when one could not be written.
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    // Whether no entry is held (a plug-in that never loaded left nothing).
    bool IsEmpty() const;

private:
    Serialization::CMemDataObject m_data;
};

} // namespace Corvel::Audio::VST3Host
