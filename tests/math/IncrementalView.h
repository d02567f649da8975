/*
 * Wraps a read stream so that readers see it as incremental, whatever the stream itself reports.
 * Reads of plain values go straight to the wrapped stream with their results unchanged. Reading an
 * object passes a wrapper in its place, which wraps the nested stream again before the real object
 * sees it, so the setting reaches any depth.
 */
#pragma once

// Reads a stream as if it were incremental, nested objects included: what an undo difference
// looks like to a reader.

#include "serialization/DataStreams.h"

namespace CorvelTest {

class CIncrementalView : public Corvel::Serialization::IReadDataStream {
public:
    // Keeps a reference, so the wrapped stream must outlive the view.
    explicit CIncrementalView(const Corvel::Serialization::IReadDataStream& stream) : m_stream(stream) {}

    bool IsIncremental() const override { return true; }
    bool ReadObject(const char* name, Corvel::Serialization::IDeSerialize& object) const override
    {
        // Passing the object on directly would let it see the nested stream's own flag, and
        // missing attributes inside it could then be reset to defaults.
        CNested nested(object);
        return m_stream.ReadObject(name, nested);
    }
    bool ReadData(const char* name, char*& data, std::uint64_t& size) const override
    {
        return m_stream.ReadData(name, data, size);
    }
    bool ReadData(const char* name, char*& data, int& size) const override { return m_stream.ReadData(name, data, size); }
    bool ReadString(const char* name, char*& text) const override { return m_stream.ReadString(name, text); }
    bool ReadDouble(const char* name, double& value) const override { return m_stream.ReadDouble(name, value); }
    bool ReadFloat(const char* name, float& value) const override { return m_stream.ReadFloat(name, value); }
    bool ReadInt64(const char* name, std::int64_t& value) const override { return m_stream.ReadInt64(name, value); }
    bool ReadInt(const char* name, int& value) const override { return m_stream.ReadInt(name, value); }
    bool ReadBool(const char* name, bool& value) const override { return m_stream.ReadBool(name, value); }
    bool ReadDataToBuffer(const char* name, void* buffer, std::uint64_t& size) const override
    {
        return m_stream.ReadDataToBuffer(name, buffer, size);
    }
    const Corvel::Containers::IConstNamedAttributes* GetContext() const override { return m_stream.GetContext(); }

private:
    class CNested : public Corvel::Serialization::IDeSerialize {
    public:
        explicit CNested(Corvel::Serialization::IDeSerialize& object) : m_object(object) {}
        bool DeSerializeFrom(const Corvel::Serialization::IReadDataStream& stream) override
        {
            // The view exists for this call alone, so the object must not keep a pointer to the
            // stream it reads from.
            const CIncrementalView view(stream);
            return m_object.DeSerializeFrom(view);
        }

    private:
        Corvel::Serialization::IDeSerialize& m_object;
    };

    const Corvel::Serialization::IReadDataStream& m_stream;
};

} // namespace CorvelTest
