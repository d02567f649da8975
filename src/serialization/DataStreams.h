#pragma once

// The vocabulary through which objects save and restore themselves: named, typed entries written
// into a write stream and read back by name from a read stream, and the holders of one unnamed
// value. Blocks and strings handed out by reads are array-new allocations owned by the caller.

#include <cstdint>
#include <string>
#include <vector>

namespace Corvel::Containers {
class IConstNamedAttributes;
}

namespace Corvel::Serialization {

class IWriteDataStream;
class IReadDataStream;

class ISerialize {
public:
    virtual bool SerializeTo(IWriteDataStream& stream) const = 0;
    virtual ~ISerialize() = default;
};

class IDeSerialize {
public:
    virtual bool DeSerializeFrom(const IReadDataStream& stream) = 0;
    virtual ~IDeSerialize() = default;
};

class ISerializable : public virtual ISerialize, public virtual IDeSerialize {};

// A serializable object that names its concrete class: the class GUID under which it is
// registered, written beside its content so that a reader can create it again.
class ITypeSerializable : public virtual ISerializable {
public:
    virtual const char* GetTypeID() const = 0;
};

class IReadDataStream {
public:
    // True when the stream holds only the entries that changed: a missing entry keeps its value.
    virtual bool IsIncremental() const = 0;
    // False, without calling object, when the entry is missing.
    virtual bool ReadObject(const char* name, IDeSerialize& object) const = 0;
    virtual bool ReadData(const char* name, char*& data, std::uint64_t& size) const = 0;
    virtual bool ReadData(const char* name, char*& data, int& size) const = 0;
    virtual bool ReadString(const char* name, char*& text) const = 0;
    virtual bool ReadDouble(const char* name, double& value) const = 0;
    virtual bool ReadFloat(const char* name, float& value) const = 0;
    virtual bool ReadInt64(const char* name, std::int64_t& value) const = 0;
    virtual bool ReadInt(const char* name, int& value) const = 0;
    virtual bool ReadBool(const char* name, bool& value) const = 0;
    // buffer may be null: then only the size is given.
    virtual bool ReadDataToBuffer(const char* name, void* buffer, std::uint64_t& size) const = 0;
    // The applicative context ("ApplicativeContext": "Preset", "Init", "Undo"); not owned, may be null.
    virtual const Containers::IConstNamedAttributes* GetContext() const = 0;
    virtual ~IReadDataStream() = default;
};

class IWriteDataStream {
public:
    // Writing a name that exists replaces the old entry, whatever its kind.
    virtual bool WriteObject(const char* name, const ISerialize& object) = 0;
    virtual bool WriteData(const char* name, const void* data, const std::uint64_t& size) = 0;
    virtual bool WriteString(const char* name, const char* text) = 0;
    virtual bool WriteDouble(const char* name, const double& value) = 0;
    virtual bool WriteFloat(const char* name, const float& value) = 0;
    virtual bool WriteInt64(const char* name, const std::int64_t& value) = 0;
    virtual bool WriteInt(const char* name, const int& value) = 0;
    virtual bool WriteBool(const char* name, const bool& value) = 0;
    virtual const Containers::IConstNamedAttributes* GetContext() const = 0;
    virtual ~IWriteDataStream() = default;
};

class IReadWriteDataStream : public virtual IReadDataStream, public virtual IWriteDataStream {
public:
    using IReadDataStream::GetContext;
};

// A stream that lists its entries, for a reader that must find one whose name it cannot know (a
// hand-edited reference kept as stored). The XML and memory streams are such streams.
class IEntryNamesSource {
public:
    // Every entry's name, once each.
    virtual std::vector<std::string> GetEntryNames() const = 0;

protected:
    ~IEntryNamesSource() = default;
};

// One unnamed typed value.
class IReadDataHolder {
public:
    virtual bool IsIncremental() const = 0;
    virtual bool ReadObject(IDeSerialize& object) const = 0;
    virtual bool ReadData(char*& data, std::uint64_t& size) const = 0;
    virtual bool ReadData(char*& data, int& size) const = 0;
    virtual bool ReadString(char*& text) const = 0;
    virtual bool ReadDouble(double& value) const = 0;
    virtual bool ReadFloat(float& value) const = 0;
    virtual bool ReadInt64(std::int64_t& value) const = 0;
    virtual bool ReadInt(int& value) const = 0;
    virtual bool ReadBool(bool& value) const = 0;
    virtual const Containers::IConstNamedAttributes* GetContext() const = 0;
    virtual ~IReadDataHolder() = default;
};

class IWriteDataHolder {
public:
    virtual bool WriteObject(const ISerialize& object) = 0;
    virtual bool WriteData(const void* data, const std::uint64_t& size) = 0;
    virtual bool WriteString(const char* text) = 0;
    virtual bool WriteDouble(const double& value) = 0;
    virtual bool WriteFloat(const float& value) = 0;
    virtual bool WriteInt64(const std::int64_t& value) = 0;
    virtual bool WriteInt(const int& value) = 0;
    virtual bool WriteBool(const bool& value) = 0;
    virtual ~IWriteDataHolder() = default;
};

class IReadWriteDataHolder : public virtual IReadDataHolder, public virtual IWriteDataHolder {};

} // namespace Corvel::Serialization
