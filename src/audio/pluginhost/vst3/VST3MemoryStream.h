#pragma once

// A growable in-memory byte stream handed to plug-ins for their state, and its file round trip.

#include "vst3/interfaces/IBStream.h"

#include <string>
#include <vector>

namespace Corvel::Audio::VST3Host {

class CMemoryStream final : public CorvelExt::VST3Interfaces::IBStream,
                      public CorvelExt::VST3Interfaces::ISizeableStream {
public:
    using int32 = CorvelExt::VST3Interfaces::int32;
    using int64 = CorvelExt::VST3Interfaces::int64;
    using tresult = CorvelExt::VST3Interfaces::tresult;

    // A plug-in's state larger than this is refused.
    static constexpr int64 kMaxSize = int64(1) << 30;

    // The creator holds the first reference.
    static CMemoryStream* Create();

    const std::vector<unsigned char>& GetData() const { return m_data; }
    void SetData(std::vector<unsigned char> data);
    void Rewind() { m_position = 0; }

    // Whole-file reads and writes; false with a message in error.
    bool LoadFile(const std::string& path, std::string& error);
    bool SaveFile(const std::string& path, std::string& error) const;

    // FUnknown
    tresult queryInterface(const CorvelExt::VST3Interfaces::TUID iid, void** obj) override;
    CorvelExt::VST3Interfaces::uint32 addRef() override { return m_refCount.AddRef(); }
    CorvelExt::VST3Interfaces::uint32 release() override;

    // IBStream
    tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override;
    tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) override;
    tresult seek(int64 pos, int32 mode, int64* result) override;
    tresult tell(int64* pos) override;

    // ISizeableStream
    tresult getStreamSize(int64& size) override;
    tresult setStreamSize(int64 size) override;

private:
    CMemoryStream() = default;
    ~CMemoryStream() = default;

    CorvelExt::VST3Interfaces::CRefCount m_refCount;
    std::vector<unsigned char> m_data;
    int64 m_position = 0;
};

} // namespace Corvel::Audio::VST3Host
