/*
 * Presents one named entry of a data stream as a nameless holder, so that code written for a
 * single value need not know where it is stored. Apart from the object calls, each read or write
 * goes to the same call of the stream with the stored name added, and its result comes back
 * unchanged. A holder keeps its own name string but only refers to the stream, so it is cheap to
 * make for a single call.
 */
#pragma once

// One named entry of a stream seen as a single-value holder, so that a value serializer can read
// or write it. An empty name stands for the whole stream (objects only).

#include "core/text/CharString.h"
#include "serialization/ValueSerialization.h"

namespace Corvel::Serialization {

// Must not outlive its stream.
class CReadDataStreamAttribute : public virtual IReadDataHolder {
public:
    CReadDataStreamAttribute(const IReadDataStream& stream, const char* name) : m_name(name), m_stream(stream) {}

    bool IsIncremental() const override { return m_stream.IsIncremental(); }
    // The other reads pass even an empty name on to the stream as it is.
    bool ReadObject(IDeSerialize& object) const override;
    bool ReadData(char*& data, std::uint64_t& size) const override { return m_stream.ReadData(Name(), data, size); }
    // The type of the size variable picks the overload: both take a non-const reference, so no
    // other integer type converts.
    bool ReadData(char*& data, int& size) const override { return m_stream.ReadData(Name(), data, size); }
    bool ReadString(char*& text) const override { return m_stream.ReadString(Name(), text); }
    bool ReadDouble(double& value) const override { return m_stream.ReadDouble(Name(), value); }
    bool ReadFloat(float& value) const override { return m_stream.ReadFloat(Name(), value); }
    bool ReadInt64(std::int64_t& value) const override { return m_stream.ReadInt64(Name(), value); }
    bool ReadInt(int& value) const override { return m_stream.ReadInt(Name(), value); }
    bool ReadBool(bool& value) const override { return m_stream.ReadBool(Name(), value); }
    // The context is that of the whole stream, not one narrowed to this entry.
    const Containers::IConstNamedAttributes* GetContext() const override { return m_stream.GetContext(); }

private:
    const char* Name() const { return m_name.GetString(); }

    Core::CCharString m_name;
    const IReadDataStream& m_stream;
};

// Like the reader above, it refers to the stream and must not outlive it.
class CWriteDataStreamAttribute : public virtual IWriteDataHolder {
public:
    CWriteDataStreamAttribute(IWriteDataStream& stream, const char* name) : m_name(name), m_stream(stream) {}

    bool WriteObject(const ISerialize& object) override;
    bool WriteData(const void* data, const std::uint64_t& size) override { return m_stream.WriteData(Name(), data, size); }
    bool WriteString(const char* text) override { return m_stream.WriteString(Name(), text); }
    bool WriteDouble(const double& value) override { return m_stream.WriteDouble(Name(), value); }
    bool WriteFloat(const float& value) override { return m_stream.WriteFloat(Name(), value); }
    bool WriteInt64(const std::int64_t& value) override { return m_stream.WriteInt64(Name(), value); }
    bool WriteInt(const int& value) override { return m_stream.WriteInt(Name(), value); }
    bool WriteBool(const bool& value) override { return m_stream.WriteBool(Name(), value); }

private:
    const char* Name() const { return m_name.GetString(); }

    Core::CCharString m_name;
    IWriteDataStream& m_stream;
};

bool WriteValueAttribute(IWriteDataStream& stream, const char* name, const IValueSerialize& value);
bool ReadValueAttribute(const IReadDataStream& stream, const char* name, IValueDeSerialize& value);

} // namespace Corvel::Serialization
