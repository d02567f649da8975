#pragma once

// Serialization streams over a script "dictionary": each named entry is the dictionary entry of
// that key; nested objects are nested dictionaries held by handle. The applicative context comes
// from the entry "[@METADATA]", a dictionary of string attributes.

#include "core/containers/NamedAttributes.h"
#include "serialization/DataStreams.h"

#include <angelscript.h>

#include <memory>

namespace Corvel::AngelScriptEngine {

class CScriptDictionary;

// What the read and the write stream share. The dictionary is neither owned nor referenced.
class CASDictionaryStream {
public:
    CASDictionaryStream(AngelScript::asIScriptEngine* engine, CScriptDictionary* dictionary,
                        const CASDictionaryStream* contextSource);
    virtual ~CASDictionaryStream();
    CASDictionaryStream(const CASDictionaryStream&) = delete;
    CASDictionaryStream& operator=(const CASDictionaryStream&) = delete;

    // The context source's context: built on first request from "[@METADATA]", null (and looked
    // for again next time) when there is none.
    const Containers::IConstNamedAttributes* GetStreamContext() const;

protected:
    AngelScript::asIScriptEngine* m_engine;
    CScriptDictionary* m_dictionary;
    mutable std::unique_ptr<Containers::CNamedAttributes> m_context;
    const CASDictionaryStream* m_contextSource;
    int m_stringTypeId = 0;
    int m_dictionaryTypeId = 0;
};

class CASDictionaryReadDataStream : public CASDictionaryStream, public Serialization::IReadDataStream {
public:
    // A null context source means the stream itself.
    CASDictionaryReadDataStream(AngelScript::asIScriptEngine* engine, CScriptDictionary* dictionary,
                                const CASDictionaryStream* contextSource = nullptr)
        : CASDictionaryStream(engine, dictionary, contextSource)
    {
    }

    bool IsIncremental() const override { return false; }
    bool ReadObject(const char* name, Serialization::IDeSerialize& object) const override;
    bool ReadData(const char* name, char*& data, std::uint64_t& size) const override;
    bool ReadData(const char* name, char*& data, int& size) const override;
    bool ReadString(const char* name, char*& text) const override;
    // Numbers and booleans are tried in their typed form, then parsed from a string entry (classic
    // locale; "1"/"0" for booleans; trailing characters are left unread).
    bool ReadDouble(const char* name, double& value) const override;
    bool ReadFloat(const char* name, float& value) const override;
    bool ReadInt64(const char* name, std::int64_t& value) const override;
    // The low 32 bits of the int64 entry.
    bool ReadInt(const char* name, int& value) const override;
    bool ReadBool(const char* name, bool& value) const override;
    bool ReadDataToBuffer(const char* name, void* buffer, std::uint64_t& size) const override;
    const Containers::IConstNamedAttributes* GetContext() const override { return GetStreamContext(); }

private:
    bool GetString(const char* name, std::string& text) const;
};

class CASDictionaryWriteDataStream : public CASDictionaryStream, public Serialization::IWriteDataStream {
public:
    CASDictionaryWriteDataStream(AngelScript::asIScriptEngine* engine, CScriptDictionary* dictionary,
                                 const CASDictionaryStream* contextSource = nullptr)
        : CASDictionaryStream(engine, dictionary, contextSource)
    {
    }

    // Stores a handle to a new nested dictionary only when the object wrote itself successfully.
    bool WriteObject(const char* name, const Serialization::ISerialize& object) override;
    // Stored as a base64 string.
    bool WriteData(const char* name, const void* data, const std::uint64_t& size) override;
    bool WriteString(const char* name, const char* text) override;
    bool WriteDouble(const char* name, const double& value) override;
    // Stored as a double.
    bool WriteFloat(const char* name, const float& value) override;
    bool WriteInt64(const char* name, const std::int64_t& value) override;
    // Stored as an int64.
    bool WriteInt(const char* name, const int& value) override;
    bool WriteBool(const char* name, const bool& value) override;
    const Containers::IConstNamedAttributes* GetContext() const override { return GetStreamContext(); }
};

} // namespace Corvel::AngelScriptEngine
