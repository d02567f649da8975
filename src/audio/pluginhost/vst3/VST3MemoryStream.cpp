/*
 * Keeps a plug-in's state in a growable byte buffer behind the VST3 stream interfaces, and moves
 * it from and to files. Reading and writing share one position, so a reader must seek back to the
 * start after the state has been written. The position may lie beyond the end of the data: reads
 * there yield nothing, and a write fills the gap. Size limits are checked before the buffer grows
 * through a load, a write or a resize.
 */
#include "audio/pluginhost/vst3/VST3MemoryStream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace Corvel::Audio::VST3Host {

using namespace CorvelExt::VST3Interfaces;

CMemoryStream* CMemoryStream::Create()
{
    return new CMemoryStream();
}

void CMemoryStream::SetData(std::vector<unsigned char> data)
{
    // Takes over the bytes and rewinds, so the next read starts at the first byte.
    m_data = std::move(data);
    m_position = 0;
}

bool CMemoryStream::LoadFile(const std::string& path, std::string& error)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        error = "cannot open \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    std::vector<unsigned char> data;
    unsigned char chunk[65536];
    for (;;) {
        const std::size_t count = std::fread(chunk, 1, sizeof(chunk), file.get());
        // Checked before the chunk is appended, so a file that is too large never grows the buffer
        // past the limit.
        if (data.size() + count > static_cast<std::size_t>(kMaxSize)) {
            error = "\"" + path + "\" is too large for a state";
            return false;
        }
        data.insert(data.end(), chunk, chunk + count);
        if (count < sizeof(chunk))
            break;
    }
    // A short chunk ends the loop both at the end of the file and on a read error; only this check
    // tells them apart.
    if (std::ferror(file.get())) {
        error = "cannot read \"" + path + "\"";
        return false;
    }
    // The stream changes only here, after the whole file was read; a failed load keeps the earlier
    // data and position.
    SetData(std::move(data));
    return true;
}

bool CMemoryStream::SaveFile(const std::string& path, std::string& error) const
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "cannot create \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    // An empty state (a controller that keeps nothing) is an empty file; fwrite takes no null buffer.
    const bool written = m_data.empty() || std::fwrite(m_data.data(), 1, m_data.size(), file) == m_data.size();
    // Closing flushes what is still buffered, so a full disk may show up only here. The file is
    // closed even when the write failed.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        error = "cannot write \"" + path + "\"";
        return false;
    }
    return true;
}

tresult CMemoryStream::queryInterface(const TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    if (AnswerInterface<IBStream>(this, iid, obj) || AnswerInterface<ISizeableStream>(this, iid, obj))
        return kResultOk;
    // FUnknown is answered through IBStream each time, so callers comparing FUnknown pointers see
    // one identity despite the two interfaces.
    if (IsSameTUID(iid, FUnknown::iid)) {
        addRef();
        *obj = static_cast<IBStream*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 CMemoryStream::release()
{
    // The count is kept in a local because the member is gone once the object is deleted.
    const uint32 count = m_refCount.Release();
    if (count == 0)
        delete this;
    return count;
}

tresult CMemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
    if (numBytesRead)
        *numBytesRead = 0;
    if (numBytes < 0 || (numBytes > 0 && !buffer))
        return kInvalidArgument;
    const int64 size = static_cast<int64>(m_data.size());
    // A seek or a smaller stream size can leave the position past the end, which counts as nothing
    // available.
    const int64 available = m_position < size ? size - m_position : 0;
    // Asking for more than is left is a short read, not an error: with 10 bytes, position 6 and a
    // request for 8, 4 are read. At the end the result is kResultOk with a count of 0.
    const int32 count = static_cast<int32>(available < numBytes ? available : numBytes);
    if (count > 0) {
        std::memcpy(buffer, m_data.data() + m_position, static_cast<std::size_t>(count));
        m_position += count;
    }
    if (numBytesRead)
        *numBytesRead = count;
    return kResultOk;
}

tresult CMemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytesWritten)
        *numBytesWritten = 0;
    if (numBytes < 0 || (numBytes > 0 && !buffer))
        return kInvalidArgument;
    const int64 end = m_position + numBytes;
    // A write that would pass the limit is refused whole, with data and position unchanged.
    if (end > kMaxSize)
        return kOutOfMemory;
    // The buffer only grows here: overwriting 4 bytes at position 2 of 10 keeps the size at 10 and
    // the bytes behind them.
    if (end > static_cast<int64>(m_data.size()))
        m_data.resize(static_cast<std::size_t>(end)); // a gap left by a seek reads as zeros
    if (numBytes > 0)
        std::memcpy(m_data.data() + m_position, buffer, static_cast<std::size_t>(numBytes));
    m_position = end;
    if (numBytesWritten)
        *numBytesWritten = numBytes;
    return kResultOk;
}

tresult CMemoryStream::seek(int64 pos, int32 mode, int64* result)
{
    int64 base = 0;
    switch (mode) {
    case kIBSeekSet: base = 0; break;
    case kIBSeekCur: base = m_position; break;
    case kIBSeekEnd: base = static_cast<int64>(m_data.size()); break;
    default: return kInvalidArgument;
    }
    // Bounded first, so that the sum cannot overflow.
    if (pos < -kMaxSize || pos > kMaxSize || base + pos < 0 || base + pos > kMaxSize)
        return kInvalidArgument;
    // Seeking past the current size is allowed and does not change the size; only a later write
    // does.
    m_position = base + pos;
    if (result)
        *result = m_position;
    return kResultOk;
}

tresult CMemoryStream::tell(int64* pos)
{
    if (!pos)
        return kInvalidArgument;
    *pos = m_position;
    return kResultOk;
}

tresult CMemoryStream::getStreamSize(int64& size)
{
    size = static_cast<int64>(m_data.size());
    return kResultOk;
}

tresult CMemoryStream::setStreamSize(int64 size)
{
    if (size < 0 || size > kMaxSize)
        return kInvalidArgument;
    // Growing appends zeros and shrinking cuts the tail; the position stays where it was in both
    // cases.
    m_data.resize(static_cast<std::size_t>(size));
    return kResultOk;
}

} // namespace Corvel::Audio::VST3Host
