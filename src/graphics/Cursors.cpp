/*
 * Loads mouse cursors from files, shares their native handles by count and caches them by path.
 * LoadCursorFromFile looks at the first four bytes: X cursor files go to the platform by path,
 * while "RIFF" files and icon directories are decoded here into CCursorFrame lists.
 * Platform::CreateNativeCursor turns either result into a handle, which a CCursor then owns
 * through a CSharedHandle record. CResourcesManager holds one clone per path and gives callers
 * others, so a handle outlives the cache entry while a clone is in use. The decoders check a range
 * with Fits before reading file bytes from it.
 */
#include "graphics/Cursors.h"

#include "graphics/DeviceBridge.h"
#include "graphics/ImageLoading.h"
#include "graphics/SharedHandle.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Corvel::Graphics {

using Platform::CCursorFrame;

// ---------------------------------------------------------------------------------------------
// CCursor

namespace {

void DestroyCursorHandle(void* handle)
{
    Platform::DestroyNativeCursor(static_cast<NativeCursor>(handle));
}

} // namespace

CCursor::CCursor(NativeCursor cursor) : m_shared(new CSharedHandle(cursor, true, &DestroyCursorHandle)) {}

// Adds a share for this object. The caller's own share, if it has one, is still the caller's to
// release.
CCursor::CCursor(CSharedHandle* shared) : m_shared(shared->AddShare()) {}

CCursor::~CCursor()
{
    m_shared->Release();
}

NativeCursor CCursor::GetHandle() const
{
    return static_cast<NativeCursor>(m_shared->GetHandle());
}

NativeCursor CCursor::GetHandle()
{
    return static_cast<NativeCursor>(m_shared->GetHandle());
}

ICursor* CCursor::Clone() const
{
    return new CCursor(m_shared);
}

ICursor* CCursor::Clone()
{
    return new CCursor(m_shared);
}

// Moves this object alone to a new record that owns cursor. Clones made earlier keep the former
// record and its handle.
void CCursor::Attach(NativeCursor cursor)
{
    m_shared->Release();
    m_shared = new CSharedHandle(cursor, true, &DestroyCursorHandle);
}

int CCursor::GetShareCount() const
{
    return m_shared->GetShareCount();
}

ICursor* CreateSystemCursor(int kind)
{
    NativeCursor cursor = Platform::GetSystemCursor(kind);
    if (cursor == nullptr)
        return nullptr;
    // System cursors belong to the platform: the record never destroys them.
    auto* shared = new CSharedHandle(cursor, false, nullptr);
    CCursor* result = nullptr;
    // A new record starts with one share, held here, and CCursor adds its own. The local share is
    // therefore released on both paths; otherwise the record would never be freed.
    try {
        result = new CCursor(shared);
    } catch (...) {
        shared->Release();
        throw;
    }
    shared->Release();
    return result;
}

// ---------------------------------------------------------------------------------------------
// Cursor files

namespace {

constexpr std::size_t kMaxCursorFileBytes = 16u * 1024u * 1024u;
// Also bounds the rate and sequence lists read from an animated cursor; entries past it are
// ignored.
constexpr std::uint32_t kMaxAnimationSteps = 256;
constexpr std::uint32_t kMaxAnimationFrames = 256;

// Assembles little-endian bytes one at a time, so neither alignment nor the host's byte order
// matters. The caller must have checked the range first; the same holds for Read32.
std::uint32_t Read16(const unsigned char* p)
{
    return p[0] | (p[1] << 8);
}

std::uint32_t Read32(const unsigned char* p)
{
    // The top byte is widened to unsigned before the shift, because 128 or more shifted by 24 does
    // not fit a signed int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Subtracts instead of adding offset and length, so a huge length from the file cannot wrap round.
// With size 100, offset 90 and length 20, the test is 20 <= 10 and fails.
bool Fits(std::size_t size, std::size_t offset, std::size_t length)
{
    return offset <= size && length <= size - offset;
}

// Returns false so that callers can report and fail in one expression, either by returning it or
// after an ||.
bool CursorFailure(const char* name, const char* reason)
{
    std::fprintf(stderr, "Corvel: Error: cursor \"%s\" could not be read: %s\n", name, reason);
    return false;
}

bool ReadPNGPicture(const unsigned char* data, std::size_t size, CCursorFrame& frame, const char* name)
{
    NativeBitmap bitmap = LoadPNGData(data, size, nullptr, name);
    if (bitmap == nullptr)
        return false;
    const C2DSize bitmapSize = GetBitmapSize(bitmap);
    const unsigned char* bits = GetBitmapPixels(bitmap);
    const int stride = GetBitmapStride(bitmap);
    bool ok = bits != nullptr && bitmapSize.width <= 256 && bitmapSize.height <= 256;
    if (ok) {
        // The frame's rows are packed without gaps while the bitmap's rows lie stride bytes apart,
        // hence one copy per row.
        frame.width = bitmapSize.width;
        frame.height = bitmapSize.height;
        frame.pixels.resize(static_cast<std::size_t>(frame.width) * frame.height);
        // Premultiplied ARGB32 words are what X cursors take.
        for (int y = 0; y < frame.height; ++y)
            std::memcpy(&frame.pixels[static_cast<std::size_t>(y) * frame.width], bits + static_cast<std::size_t>(y) * stride,
                        static_cast<std::size_t>(frame.width) * 4);
    }
    Platform::ReleaseNativeBitmap(bitmap);
    return ok || CursorFailure(name, "picture too large");
}

// A device-independent picture: colour rows, then a one-bit AND mask, both bottom-up, at twice
// the height in the header.
bool ReadDIBPicture(const unsigned char* data, std::size_t size, CCursorFrame& frame, const char* name)
{
    // The header gives its own length. At least 40 bytes guarantees the fields read below, and a
    // longer header is accepted because the palette is located from that length.
    if (!Fits(size, 0, 40) || Read32(data) < 40 || Read32(data) > size)
        return CursorFailure(name, "truncated picture header");
    const std::size_t header = Read32(data);
    const std::int32_t width = static_cast<std::int32_t>(Read32(data + 4));
    const std::int32_t doubleHeight = static_cast<std::int32_t>(Read32(data + 8));
    const std::uint32_t bitCount = Read16(data + 14);
    const std::uint32_t compression = Read32(data + 16);
    std::uint32_t colorsUsed = Read32(data + 32);
    // The stored height counts colour and mask rows together, so 64 means a picture 32 high. A
    // negative height fails the range check that follows.
    const std::int32_t height = doubleHeight / 2;
    if (width < 1 || height < 1 || width > 256 || height > 256)
        return CursorFailure(name, "picture size out of bounds");
    if (compression != 0 || (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32))
        return CursorFailure(name, "unsupported picture format");
    // A count of zero, or one larger than the depth allows, means a full table: 256 entries at 8
    // bits. A 4-bit picture may declare 10, and then indices 10 to 15 find no entry and get black.
    std::uint32_t paletteSize = 0;
    if (bitCount <= 8)
        paletteSize = colorsUsed == 0 || colorsUsed > (1u << bitCount) ? (1u << bitCount) : colorsUsed;
    const std::size_t palette = header;
    // Rows are padded to four bytes. At 1 bit per pixel, a width of 33 gives (33 + 31) / 32 = 2
    // words, or 8 bytes. The limits of 256 checked above keep these products small.
    const std::size_t colorStride = ((static_cast<std::size_t>(width) * bitCount + 31) / 32) * 4;
    const std::size_t maskStride = ((static_cast<std::size_t>(width) + 31) / 32) * 4;
    const std::size_t colors = palette + paletteSize * 4u;
    const std::size_t mask = colors + colorStride * static_cast<std::size_t>(height);
    // The mask comes last, so this one check also covers the palette and the colour rows before
    // it.
    if (!Fits(size, mask, maskStride * static_cast<std::size_t>(height)))
        return CursorFailure(name, "truncated picture");
    frame.width = width;
    frame.height = height;
    frame.pixels.assign(static_cast<std::size_t>(width) * height, 0);
    bool anyAlpha = false;
    for (int y = 0; y < height; ++y) {
        // Stored rows run bottom-up and the frame's run top-down, so output row 0 comes from
        // stored row height - 1.
        const unsigned char* row = data + colors + colorStride * static_cast<std::size_t>(height - 1 - y);
        const unsigned char* maskRow = data + mask + maskStride * static_cast<std::size_t>(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            std::uint32_t r = 0, g = 0, b = 0, a = 0;
            if (bitCount <= 8) {
                const std::size_t bit = static_cast<std::size_t>(x) * bitCount;
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4 and
                // takes the upper half of the byte, and x = 1 shifts by 0 and takes the lower
                // half.
                const unsigned index = (row[bit / 8] >> (8 - bitCount - bit % 8)) & ((1u << bitCount) - 1u);
                if (index < paletteSize) {
                    const unsigned char* entry = data + palette + index * 4u;
                    b = entry[0];
                    g = entry[1];
                    r = entry[2];
                }
            } else {
                const unsigned char* p = row + static_cast<std::size_t>(x) * (bitCount / 8);
                b = p[0];
                g = p[1];
                r = p[2];
                if (bitCount == 32)
                    a = p[3];
            }
            // Whether a 32-bit picture uses its alpha at all is known only after the last pixel,
            // so this is collected here and acted on after the loop.
            anyAlpha = anyAlpha || a != 0;
            const bool transparent = (maskRow[x / 8] >> (7 - x % 8)) & 1;
            if (bitCount != 32 || a == 0) {
                // Without alpha the mask decides; pixels that would invert the screen show black.
                if (transparent && (r | g | b) == 0) {
                    frame.pixels[static_cast<std::size_t>(y) * width + x] = 0;
                    continue;
                }
                if (transparent)
                    r = g = b = 0;
                // A 32-bit pixel gets here only with alpha 0 and is stored as fully clear. That
                // result is provisional: the second pass replaces it if the whole picture has no
                // alpha.
                a = bitCount == 32 ? 0 : 255;
            }
            // Frames hold premultiplied colour: red 200 at alpha 128 is stored as 200 * 128 / 255
            // = 100.
            frame.pixels[static_cast<std::size_t>(y) * width + x] =
                (a << 24) | ((r * a / 255) << 16) | ((g * a / 255) << 8) | (b * a / 255);
        }
    }
    // 32-bit pictures without any alpha use their mask, as the older formats do.
    if (bitCount == 32 && !anyAlpha)
        for (int y = 0; y < height; ++y) {
            const unsigned char* row = data + colors + colorStride * static_cast<std::size_t>(height - 1 - y);
            const unsigned char* maskRow = data + mask + maskStride * static_cast<std::size_t>(height - 1 - y);
            for (int x = 0; x < width; ++x) {
                const bool transparent = (maskRow[x / 8] >> (7 - x % 8)) & 1;
                const unsigned char* p = row + static_cast<std::size_t>(x) * 4;
                // Here a masked pixel is clear whatever its colour, unlike in the first pass,
                // where a coloured one turns black. The others get full alpha, so their colours
                // need no premultiplying.
                frame.pixels[static_cast<std::size_t>(y) * width + x] =
                    transparent ? 0 : (0xFF000000u | (static_cast<std::uint32_t>(p[2]) << 16) | (p[1] << 8) | p[0]);
            }
        }
    return true;
}

// A .cur or .ico file: the picture whose size is nearest the default cursor size, the deeper one
// between equals.
bool ReadIconDirectory(const unsigned char* data, std::size_t size, CCursorFrame& frame, const char* name)
{
    // The second word tells the kinds apart: 1 for icons, 2 for cursors.
    if (!Fits(size, 0, 6) || Read16(data) != 0 || (Read16(data + 2) != 1 && Read16(data + 2) != 2))
        return CursorFailure(name, "not a cursor or icon file");
    const bool cursor = Read16(data + 2) == 2;
    const std::uint32_t count = Read16(data + 4);
    if (count == 0 || !Fits(size, 6, count * 16u))
        return CursorFailure(name, "truncated directory");
    int best = -1;
    int bestDistance = 0;
    std::uint32_t bestDepth = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const unsigned char* entry = data + 6 + i * 16u;
        // The width is a single byte, in which 0 stands for 256. Only widths are compared, not
        // heights.
        const int width = entry[0] == 0 ? 256 : entry[0];
        const int distance = std::abs(width - Platform::kDefaultCursorSize);
        // In a cursor file these two bytes hold the hot spot's y, not a depth. Cursor entries
        // therefore all count as depth 0, and the first of equally near ones wins.
        const std::uint32_t depth = cursor ? 0 : Read16(entry + 6);
        if (best < 0 || distance < bestDistance || (distance == bestDistance && depth > bestDepth)) {
            best = static_cast<int>(i);
            bestDistance = distance;
            bestDepth = depth;
        }
    }
    const unsigned char* entry = data + 6 + static_cast<std::uint32_t>(best) * 16u;
    const std::uint32_t length = Read32(entry + 8);
    const std::uint32_t offset = Read32(entry + 12);
    // Offset and length come from the file, so they are checked before a pointer is formed from
    // them.
    if (!Fits(size, offset, length))
        return CursorFailure(name, "picture outside the file");
    const unsigned char* picture = data + offset;
    static const unsigned char kPNGSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The picture's own first bytes decide its format. Testing the length first keeps memcmp
    // inside the picture; anything shorter than 8 bytes goes to the DIB reader, which rejects it.
    const bool ok = length >= 8 && std::memcmp(picture, kPNGSignature, 8) == 0
                        ? ReadPNGPicture(picture, length, frame, name)
                        : ReadDIBPicture(picture, length, frame, name);
    if (!ok)
        return false;
    // Done after decoding because it needs the picture's real size. A hot spot outside the picture
    // falls back to the top-left corner; icons carry none, so their centre is used.
    if (cursor) {
        frame.hotX = static_cast<int>(Read16(entry + 4));
        frame.hotY = static_cast<int>(Read16(entry + 6));
        if (frame.hotX >= frame.width || frame.hotY >= frame.height)
            frame.hotX = frame.hotY = 0;
    } else {
        frame.hotX = frame.width / 2;
        frame.hotY = frame.height / 2;
    }
    return true;
}

// An animated cursor: a RIFF "ACON" with a header, the frames (each an icon file), and optional
// rates (in 1/60 s) and a sequence of frame numbers.
bool ReadAnimatedCursor(const unsigned char* data, std::size_t size, std::vector<CCursorFrame>& frames, const char* name)
{
    if (!Fits(size, 0, 12) || std::memcmp(data + 8, "ACON", 4) != 0)
        return CursorFailure(name, "not an animated cursor");
    std::vector<CCursorFrame> pictures;
    std::vector<std::uint32_t> rates;
    std::vector<std::uint32_t> sequence;
    std::uint32_t defaultRate = 0;
    std::uint32_t steps = 0;
    bool haveHeader = false;
    std::size_t position = 12;
    int depth = 0;
    std::size_t listEnd = size;
    // Walks the chunks up to the end of the data, ignoring the RIFF header's own length. Each turn
    // advances by at least 8 bytes, so the loop ends.
    while (Fits(size, position, 8)) {
        const unsigned char* chunk = data + position;
        const std::uint32_t length = Read32(chunk + 4);
        if (std::memcmp(chunk, "LIST", 4) == 0 && Fits(size, position + 8, 4) && depth == 0) {
            if (!Fits(size, position + 8, length))
                return CursorFailure(name, "truncated list");
            listEnd = position + 8 + length;
            // Steps over the list's header and type (8 + 4 bytes) but not its contents, so the
            // same loop reads the chunks inside it. A list within a list is skipped whole as an
            // unknown chunk.
            position += 12;
            depth = 1;
            continue;
        }
        if (!Fits(size, position + 8, length))
            return CursorFailure(name, "truncated chunk");
        const unsigned char* body = chunk + 8;
        if (std::memcmp(chunk, "anih", 4) == 0) {
            if (length < 36)
                return CursorFailure(name, "short header");
            steps = Read32(body + 8);
            defaultRate = Read32(body + 28);
            haveHeader = true;
        } else if (std::memcmp(chunk, "rate", 4) == 0 || std::memcmp(chunk, "seq ", 4) == 0) {
            auto& list = chunk[0] == 'r' ? rates : sequence;
            // One to three leftover bytes at the end of the chunk are ignored.
            for (std::uint32_t i = 0; i + 4 <= length && list.size() < kMaxAnimationSteps; i += 4)
                list.push_back(Read32(body + i));
        } else if (std::memcmp(chunk, "icon", 4) == 0) {
            if (pictures.size() >= kMaxAnimationFrames)
                return CursorFailure(name, "too many frames");
            CCursorFrame frame;
            // The chunk body is a complete icon or cursor file, with offsets counted from the
            // body's start. One unreadable frame fails the whole animation.
            if (!ReadIconDirectory(body, length, frame, name))
                return false;
            pictures.push_back(std::move(frame));
        }
        // Chunks are padded to an even length: 5 bytes of data advance by 8 + 5 + 1 = 14.
        position += 8 + static_cast<std::size_t>(length) + (length & 1);
        if (depth == 1 && position >= listEnd)
            depth = 0;
    }
    if (!haveHeader || pictures.empty())
        return CursorFailure(name, "no header or no frames");
    // A step count of zero or above the limit is replaced by the sequence's length, or by the
    // number of pictures when there is no sequence.
    if (steps == 0 || steps > kMaxAnimationSteps)
        steps = static_cast<std::uint32_t>(sequence.empty() ? pictures.size() : sequence.size());
    steps = std::min<std::uint32_t>(steps, kMaxAnimationSteps);
    for (std::uint32_t step = 0; step < steps; ++step) {
        // Steps beyond the end of the sequence use their own number as the frame index. The index
        // comes from the file, so it is checked before use.
        const std::uint32_t index = step < sequence.size() ? sequence[step] : step;
        if (index >= pictures.size())
            return CursorFailure(name, "a step names a missing frame");
        // Copied, not moved, because a sequence may name the same picture more than once.
        CCursorFrame frame = pictures[index];
        const std::uint32_t jiffies = step < rates.size() ? rates[step] : defaultRate;
        // Ten units of 1/60 s become 10 * 1000 / 60 = 166 ms. The 64-bit product cannot wrap, and
        // one step lasts at most a minute.
        frame.delayMilliseconds = static_cast<unsigned>(std::min<std::uint64_t>(static_cast<std::uint64_t>(jiffies) * 1000 / 60, 60000));
        frames.push_back(std::move(frame));
    }
    return true;
}

} // namespace

// Replaces the contents of frames; after a failure the list is empty. A plain cursor or icon file
// yields exactly one frame.
bool ReadCursorData(const unsigned char* data, std::size_t size, std::vector<CCursorFrame>& frames, const char* name)
{
    frames.clear();
    name = name ? name : "";
    if (data == nullptr || size < 4)
        return CursorFailure(name, "empty file");
    if (std::memcmp(data, "RIFF", 4) == 0) {
        if (!ReadAnimatedCursor(data, size, frames, name)) {
            // Steps before a bad one have already been added, so the partial animation is thrown
            // away.
            frames.clear();
            return false;
        }
        return true;
    }
    CCursorFrame frame;
    if (!ReadIconDirectory(data, size, frame, name))
        return false;
    frames.push_back(std::move(frame));
    return true;
}

NativeCursor LoadCursorFromFile(const char* path)
{
    if (path == nullptr || *path == '\0')
        return nullptr;
    std::string bytes;
    if (!ReadImageFileBytes(path, kMaxCursorFileBytes, bytes))
        return nullptr;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::vector<CCursorFrame> frames;
    bool read = false;
    // For an X cursor the bytes read so far serve just to recognise the format; the platform loads
    // the file again from its path.
    if (size >= 4 && std::memcmp(data, "Xcur", 4) == 0) {
        frames = Platform::LoadXcursorFile(path);
        read = !frames.empty() || CursorFailure(path, "not a valid X cursor file");
    } else {
        read = ReadCursorData(data, size, frames, path);
    }
    return read ? Platform::CreateNativeCursor(std::move(frames)) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Resources managers

CResourcesManager::~CResourcesManager()
{
    Purge(true);
}

ICursor* CResourcesManager::GetCursor(const char* path)
{
    if (path == nullptr || *path == '\0')
        return nullptr;
    // Held while the file loads, so a second thread asking for the same path waits and then gets a
    // clone instead of loading it again.
    System::CScopedLock lock(m_lock);
    auto found = m_cursors.find(path);
    if (found != m_cursors.end())
        return found->second->Clone();
    NativeCursor native = LoadCursorFromFile(path);
    // Failures are not remembered; the next request for this path reads the file again.
    if (native == nullptr)
        return nullptr;
    auto* cursor = new CCursor(native);
    // The map keeps a clone of its own and the caller owns the returned object. The two share one
    // native handle, so deleting either leaves the other usable.
    m_cursors.emplace(path, cursor->Clone());
    return cursor;
}

// Call with m_lock held, as both purge methods do. Deleting an entry gives up the cache's share;
// clones already handed out keep the native cursor alive.
void CResourcesManager::DropCursors()
{
    for (auto& entry : m_cursors)
        delete entry.second;
    m_cursors.clear();
}

// The flag affects the graphics manager alone; cached cursors are dropped for either value.
void CResourcesManager::Purge(bool all)
{
    System::CScopedLock lock(m_lock);
    m_graphics.Purge(all);
    DropCursors();
}

void CResourcesManager::PurgeIfOverLimit()
{
    System::CScopedLock lock(m_lock);
    m_graphics.PurgeIfOverLimit();
    // Cursors have no limit of their own here, so they are dropped whether or not the graphics
    // were over theirs.
    DropCursors();
}

int CResourcesManager::GetCursorCount()
{
    System::CScopedLock lock(m_lock);
    return static_cast<int>(m_cursors.size());
}

// Stores a pointer to target without owning it. The destructor still calls it, so target must
// outlive the proxy.
CResourcesManagerProxy::CResourcesManagerProxy(IResourcesManager& target)
    : m_target(&target), m_graphics(target.GetGraphicResourcesManager())
{
}

CResourcesManagerProxy::~CResourcesManagerProxy()
{
    m_graphics.Purge(true);
    m_target->Purge(false);
}

void CResourcesManagerProxy::Purge(bool all)
{
    m_graphics.Purge(all);
    // Passes false whatever all is: a full purge of the proxy empties its own graphics manager but
    // asks the target for a lesser one.
    m_target->Purge(false);
}

void CResourcesManagerProxy::PurgeIfOverLimit()
{
    m_graphics.PurgeIfOverLimit();
    m_target->Purge(false);
}

IResourcesManager& GetResourcesManager()
{
    // Constructed on the first call and destroyed at program exit, when the destructor purges
    // everything still cached.
    static CResourcesManager manager;
    return manager;
}

} // namespace Corvel::Graphics
