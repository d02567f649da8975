/*
 * Answers each named read and write with false, so code that takes a read or write stream runs its
 * path for missing entries from start to end. Output parameters and the object handed to
 * ReadObject are left untouched, so a reader keeps whatever its variables held before the call.
 * The two members are set by the constructor and changed by no method.
 */
#pragma once

// A stream without entries: it only carries a context and an incremental flag, so that a reader
// can be run "on nothing" and apply its rule for missing values.

#include "serialization/DataStreams.h"

namespace Corvel::Serialization {

class CEmptyDataObject : public virtual IReadWriteDataStream {
public:
    explicit CEmptyDataObject(const Containers::IConstNamedAttributes* context = nullptr, bool incremental = false)
        : m_incremental(incremental), m_context(context)
    {
    }

    // A reader asks this to choose its rule: with true a missing entry means "unchanged", with
    // false it means the data is not there.
    bool IsIncremental() const override { return m_incremental; }
    // This one override serves both the read and the write interface, which each declare
    // GetContext.
    const Containers::IConstNamedAttributes* GetContext() const override { return m_context; }

    // Every read and write fails and changes nothing.
    bool ReadObject(const char*, IDeSerialize&) const override { return false; }
    bool ReadData(const char*, char*&, std::uint64_t&) const override { return false; }
    // data and size keep their former values, so the caller must check the result before it uses
    // either.
    bool ReadData(const char*, char*&, int&) const override { return false; }
    bool ReadString(const char*, char*&) const override { return false; }
    bool ReadDouble(const char*, double&) const override { return false; }
    bool ReadFloat(const char*, float&) const override { return false; }
    bool ReadInt64(const char*, std::int64_t&) const override { return false; }
    bool ReadInt(const char*, int&) const override { return false; }
    bool ReadBool(const char*, bool&) const override { return false; }
    // A call with a null buffer, meant to ask for the size, fails as well and leaves size as it
    // was.
    bool ReadDataToBuffer(const char*, void*, std::uint64_t&) const override { return false; }

    bool WriteObject(const char*, const ISerialize&) override { return false; }
    bool WriteData(const char*, const void*, const std::uint64_t&) override { return false; }
    bool WriteString(const char*, const char*) override { return false; }
    bool WriteDouble(const char*, const double&) override { return false; }
    bool WriteFloat(const char*, const float&) override { return false; }
    bool WriteInt64(const char*, const std::int64_t&) override { return false; }
    bool WriteInt(const char*, const int&) override { return false; }
    bool WriteBool(const char*, const bool&) override { return false; }

private:
    bool m_incremental;
    // Not owned: the context must outlive this object. May be null.
    const Containers::IConstNamedAttributes* m_context;
};

} // namespace Corvel::Serialization
