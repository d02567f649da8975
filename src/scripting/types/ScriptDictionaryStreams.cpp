/*
 * Lets native objects read and write themselves as named entries of a script dictionary. The
 * shared base looks up the string and dictionary handle type ids once, and the streams pass them
 * to the dictionary's Get and Set. A nested object gets its own dictionary and a temporary stream
 * over it, and then runs its own DeSerializeFrom or SerializeTo. Numbers are read in typed form
 * first and from text second, while binary data travels as Base64 text. References obtained from
 * Get, GetKeys and Create are given back with Release in the same method.
 */
#include "scripting/types/ScriptDictionaryStreams.h"

#include "scripting/types/ScriptDictionary.h"
#include "serialization/Base64.h"

#include <angelscript/scriptarray.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <locale>
#include <sstream>

using namespace AngelScript;

namespace Corvel::AngelScriptEngine {

namespace {

constexpr const char* kMetadataKey = "[@METADATA]";

// Reads one value from the text in the classic locale; true when neither fail nor bad is set.
template <class T>
bool ParseText(const std::string& text, T& value)
{
    std::istringstream stream(text);
    // A new stream starts with the global locale. The classic one keeps the dot as decimal mark,
    // so "1.5" reads as 1.5 even where the host uses a comma.
    stream.imbue(std::locale::classic());
    // Extraction can write to its target even when it fails: "abc" read as an int stores 0. The
    // local keeps that away from the caller's value.
    T parsed{};
    stream >> parsed;
    if (stream.fail() || stream.bad())
        return false;
    value = parsed;
    return true;
}

// The caller owns the result and must free it with delete[]. The extra byte is the terminator:
// "abc" takes 4 bytes.
char* CopyText(const std::string& text)
{
    auto* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

float NarrowToFloat(double value)
{
    // Converting a finite double beyond the float range is undefined in C++, so it becomes an
    // infinity by hand: 1e39 gives plus infinity, -1e39 minus infinity. NaN and infinities skip
    // this branch and survive the cast.
    if (std::isfinite(value) && std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max()))
        return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

} // namespace

// ---------------------------------------------------------------------------------------------

CASDictionaryStream::CASDictionaryStream(asIScriptEngine* engine, CScriptDictionary* dictionary,
                                         const CASDictionaryStream* contextSource)
    : m_engine(engine), m_dictionary(dictionary), m_contextSource(contextSource ? contextSource : this)
{
    if (m_engine) {
        // A failed lookup gives a negative id and a null engine leaves 0, hence the "> 0" checks
        // elsewhere. The "@" makes the second id that of a handle, so Get and Set exchange a
        // CScriptDictionary pointer through its address.
        m_stringTypeId = m_engine->GetTypeIdByDecl("string");
        m_dictionaryTypeId = m_engine->GetTypeIdByDecl("dictionary@");
    }
}

CASDictionaryStream::~CASDictionaryStream() = default;

const Containers::IConstNamedAttributes* CASDictionaryStream::GetStreamContext() const
{
    // Follows the sources to the stream that is its own source; that one builds and keeps the
    // context. The source is a raw pointer and must outlive this stream.
    if (m_contextSource != this)
        return m_contextSource->GetStreamContext();
    // Once built, the context is not refreshed, so later changes to the metadata entry do not show
    // in it.
    if (m_context)
        return m_context.get();
    if (!m_dictionary || m_dictionaryTypeId <= 0)
        return nullptr;
    CScriptDictionary* metadata = nullptr;
    if (!m_dictionary->Get(kMetadataKey, &metadata, m_dictionaryTypeId) || !metadata)
        return nullptr;
    auto context = std::make_unique<Containers::CNamedAttributes>();
    if (CScriptArray* keys = metadata->GetKeys()) {
        for (asUINT i = 0; i < keys->GetSize(); ++i) {
            // The key lives inside the array, so the array is released only after the loop.
            const auto& key = *static_cast<const std::string*>(keys->At(i));
            std::string value;
            if (metadata->Get(key, &value, m_stringTypeId))
                context->SetAttribute(key.c_str(), value.c_str());
        }
        keys->Release();
    }
    metadata->Release();
    // Kept only when complete, so an exception during the filling leaves no partial context
    // behind. The stream owns it, and the returned pointer is valid no longer than the stream.
    m_context = std::move(context);
    return m_context.get();
}

// ---------------------------------------------------------------------------------------------
// Read stream

bool CASDictionaryReadDataStream::GetString(const char* name, std::string& text) const
{
    // The common gate for text entries: a null name, a missing dictionary or an unregistered
    // string type gives false before Get is reached.
    return name && m_dictionary && m_stringTypeId > 0 && m_dictionary->Get(name, &text, m_stringTypeId);
}

bool CASDictionaryReadDataStream::ReadObject(const char* name, Serialization::IDeSerialize& object) const
{
    if (!name || !m_dictionary || m_dictionaryTypeId <= 0)
        return false;
    CScriptDictionary* nested = nullptr;
    if (!m_dictionary->Get(name, &nested, m_dictionaryTypeId) || !nested)
        return false;
    bool result;
    {
        // The inner block ends the stream before nested is released, as the stream holds only a
        // raw pointer to it. Passing m_contextSource instead of this makes every depth share one
        // context source.
        CASDictionaryReadDataStream stream(m_engine, nested, m_contextSource);
        result = object.DeSerializeFrom(stream);
    }
    nested->Release();
    return result;
}

bool CASDictionaryReadDataStream::ReadData(const char* name, char*& data, std::uint64_t& size) const
{
    std::string text;
    // Padded Base64 uses 4 characters for up to 3 bytes, so any other length is refused before
    // decoding. An empty text passes this check.
    if (!GetString(name, text) || text.size() % 4 != 0)
        return false;
    std::uint64_t decodedSize = 0;
    char* decoded = Serialization::Base64Decode(text.c_str(), decodedSize);
    if (!decoded)
        return false;
    // The buffer passes to the caller. Both outputs are set only on success.
    data = decoded;
    size = decodedSize;
    return true;
}

bool CASDictionaryReadDataStream::ReadData(const char* name, char*& data, int& size) const
{
    std::string text;
    if (!GetString(name, text) || text.size() % 4 != 0)
        return false;
    int decodedSize = 0;
    char* decoded = Serialization::Base64Decode(text.c_str(), decodedSize);
    if (!decoded)
        return false;
    data = decoded;
    size = decodedSize;
    return true;
}

bool CASDictionaryReadDataStream::ReadString(const char* name, char*& text) const
{
    std::string value;
    if (!GetString(name, value))
        return false;
    text = CopyText(value);
    return true;
}

bool CASDictionaryReadDataStream::ReadDouble(const char* name, double& value) const
{
    if (!name || !m_dictionary)
        return false;
    // A separate local leaves value untouched when the typed read fails and the text has to be
    // tried.
    double typed = 0.0;
    if (m_dictionary->Get(name, &typed, asTYPEID_DOUBLE)) {
        value = typed;
        return true;
    }
    std::string text;
    return GetString(name, text) && ParseText(text, value);
}

bool CASDictionaryReadDataStream::ReadFloat(const char* name, float& value) const
{
    double wide = value;
    if (ReadDouble(name, wide)) {
        value = NarrowToFloat(wide);
        return true;
    }
    std::string text;
    return GetString(name, text) && ParseText(text, value);
}

bool CASDictionaryReadDataStream::ReadInt64(const char* name, std::int64_t& value) const
{
    if (!name || !m_dictionary)
        return false;
    asINT64 typed = 0;
    if (m_dictionary->Get(name, &typed, asTYPEID_INT64)) {
        value = typed;
        return true;
    }
    std::string text;
    return GetString(name, text) && ParseText(text, value);
}

bool CASDictionaryReadDataStream::ReadInt(const char* name, int& value) const
{
    std::int64_t wide = value;
    if (ReadInt64(name, wide)) {
        // Goes through unsigned types to keep the low 32 bits: 4294967297 reads as 1, and
        // 3000000000 as -1294967296.
        value = static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide)));
        return true;
    }
    std::string text;
    return GetString(name, text) && ParseText(text, value);
}

bool CASDictionaryReadDataStream::ReadBool(const char* name, bool& value) const
{
    if (!name || !m_dictionary)
        return false;
    bool typed = false;
    // The add-on turns any object, a string too, into true: strings take the text path.
    if (m_dictionary->GetTypeId(name) != m_stringTypeId && m_dictionary->Get(name, &typed, asTYPEID_BOOL)) {
        value = typed;
        return true;
    }
    std::string text;
    // Without boolalpha the stream accepts only numeric booleans, so the text "true" fails and
    // value keeps its content.
    return GetString(name, text) && ParseText(text, value);
}

bool CASDictionaryReadDataStream::ReadDataToBuffer(const char* name, void* buffer, std::uint64_t& size) const
{
    std::string text;
    if (!GetString(name, text) || text.size() % 4 != 0)
        return false;
    // Checked before the size is computed, so the decoder below sees only text that passed.
    if (!Serialization::IsValidBase64(text.c_str(), text.size()))
        return false;
    const std::uint64_t needed = Serialization::Base64DecodedSize(text.c_str(), text.size());
    // A null buffer asks for the size. For a text that decodes to 3 bytes, this sets size to 3 and
    // returns true; a buffer with size 2 also gets size 3 but returns false, so the caller can
    // retry with enough room.
    if (!buffer) {
        size = needed;
        return true;
    }
    if (size < needed) {
        size = needed;
        return false;
    }
    size = needed == 0 ? 0 : Serialization::Base64DecodeInto(buffer, text.c_str());
    return true;
}

// ---------------------------------------------------------------------------------------------
// Write stream

bool CASDictionaryWriteDataStream::WriteObject(const char* name, const Serialization::ISerialize& object)
{
    if (!name || !m_dictionary || !m_engine || m_dictionaryTypeId <= 0)
        return false;
    CScriptDictionary* nested = CScriptDictionary::Create(m_engine);
    if (!nested)
        return false;
    bool result;
    {
        // With a null source the nested stream is its own context source, so its context comes
        // from the nested dictionary and not from this one.
        CASDictionaryWriteDataStream stream(m_engine, nested, nullptr);
        result = object.SerializeTo(stream);
    }
    // Must precede the Release below, which gives up the reference from Create; after a successful
    // Set the entry keeps the nested dictionary alive. If the object failed to write itself, that
    // Release drops the partly filled dictionary.
    if (result)
        result = m_dictionary->Set(name, &nested, m_dictionaryTypeId);
    nested->Release();
    return result;
}

bool CASDictionaryWriteDataStream::WriteData(const char* name, const void* data, const std::uint64_t& size)
{
    char* text = Serialization::Base64Encode(data, size);
    // A null result from the encoder is stored as an empty string. The outcome is kept in a local
    // so that the encoded text can be freed before returning.
    const bool written = WriteString(name, text ? text : "");
    delete[] text;
    return written;
}

bool CASDictionaryWriteDataStream::WriteString(const char* name, const char* text)
{
    if (!name || !m_dictionary || m_stringTypeId <= 0)
        return false;
    // Set reads a string object through its address, so the characters are copied into one first.
    // A null text is stored as an empty string.
    std::string value = text ? text : "";
    return m_dictionary->Set(name, &value, m_stringTypeId);
}

bool CASDictionaryWriteDataStream::WriteDouble(const char* name, const double& value)
{
    if (!name || !m_dictionary)
        return false;
    return m_dictionary->Set(name, value);
}

bool CASDictionaryWriteDataStream::WriteFloat(const char* name, const float& value)
{
    // Widening a float to double is exact, so ReadFloat gets the same number back.
    return WriteDouble(name, static_cast<double>(value));
}

bool CASDictionaryWriteDataStream::WriteInt64(const char* name, const std::int64_t& value)
{
    if (!name || !m_dictionary)
        return false;
    // An exact asINT64 selects the integer overload of Set; std::int64_t can be a different type
    // of the same width.
    const asINT64 stored = value;
    return m_dictionary->Set(name, stored);
}

bool CASDictionaryWriteDataStream::WriteInt(const char* name, const int& value)
{
    // The sign survives the round trip: -1 is stored as a 64-bit -1, whose low 32 bits ReadInt
    // turns back into -1.
    return WriteInt64(name, static_cast<std::int64_t>(value));
}

bool CASDictionaryWriteDataStream::WriteBool(const char* name, const bool& value)
{
    if (!name || !m_dictionary)
        return false;
    bool stored = value;
    // Passed by address with its type id so that the entry stays a bool and does not become a
    // number.
    return m_dictionary->Set(name, &stored, asTYPEID_BOOL);
}

} // namespace Corvel::AngelScriptEngine
