/*
 * Caches image bitmaps and the one-bit and alpha bitmaps derived from them, and draws them as
 * graphics. A request looks its key up under the manager's lock; a miss calls a virtual loader,
 * stores one share and gives the caller another. Loaders in the file-backed manager call GetImage
 * again while that lock is held, so the lock must be re-entrant. The proxy's loaders ask a target
 * manager instead, and its purges release its own shares before the target looks for unshared
 * entries. Graphics keep a share of their own and fetch another when the device scale changes.
 */
#include "graphics/GraphicResources.h"

#include "core/text/Hash.h"
#include "graphics/DrawingUtilities.h"
#include "graphics/ImageDrawers.h"
#include "graphics/ImageLoading.h"

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace Corvel::Graphics {

std::size_t CResourceKeyHash::operator()(const CResourceKey& key) const
{
    // The key's path is hashed as stored, so a suffixed or joined path such as "a.png:alpha"
    // hashes apart from "a.png".
    const std::size_t path = static_cast<std::size_t>(Core::Fnv1a64(key.path.data(), key.path.size()));
    // 0.0 and -0.0 are equal keys and must hash alike.
    const std::size_t scale = std::hash<double>()(key.scale == 0.0 ? 0.0 : key.scale);
    return path ^ (scale + 0x9e3779b97f4a7c15ULL + (path << 6) + (path >> 2));
}

namespace {

// Multiplies in 64 bits before dividing, so 16 x 16 at 32 bits gives 1024 bytes, and 10 x 10 at 1
// bit gives 100 / 8 = 12, rounded down without row padding. Insertion and removal must both use
// this formula, or the unsigned totals drift and can wrap below zero.
std::uint64_t CachedBytes(const IBitmap* bitmap)
{
    if (bitmap == nullptr)
        return 0;
    const C2DSize size = bitmap->GetSize();
    return static_cast<std::uint64_t>(size.width) * static_cast<std::uint64_t>(size.height) *
           static_cast<std::uint64_t>(bitmap->GetBitsPerPixel()) / 8;
}

// Null passes through, which lets a failed load be stored and returned like any other entry.
ISharedBitmap* NewShare(ISharedBitmap* bitmap)
{
    return bitmap ? bitmap->CreateSharedBitmap() : nullptr;
}

bool IsEmptyText(const char* text)
{
    return text == nullptr || *text == '\0';
}

// Collects the unshared entries of a cache, drops their shares and bytes, then erases them.
template <class Cache, class BitmapOf>
void DropUnshared(Cache& cache, std::uint64_t& bytes, BitmapOf bitmapOf)
{
    std::vector<CResourceKey> dropped;
    for (auto& entry : cache) {
        ISharedBitmap* bitmap = bitmapOf(entry.second);
        // A count of 1 means the cache's own share is the last one. A bitmap that a caller still
        // holds has at least 2 and stays cached, along with its bytes.
        if (bitmap != nullptr && bitmap->GetShareCount() == 1) {
            // The size has to be read before the delete, as it comes from the bitmap itself.
            bytes -= CachedBytes(bitmap);
            delete bitmap;
            // The key is copied and erased after the loop, so the iteration never runs over a
            // changing map. Until then the entry holds a deleted pointer, so the caller must hold
            // the lock for the whole call.
            dropped.push_back(entry.first);
        }
    }
    for (const CResourceKey& key : dropped)
        cache.erase(key);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// CGraphicResourcesManagerBase

CGraphicResourcesManagerBase::~CGraphicResourcesManagerBase()
{
    // Only the cache's shares are released here; shares held by callers are theirs to delete.
    for (auto& entry : m_bitmaps)
        delete entry.second;
    for (auto& entry : m_images)
        delete entry.second.first;
}

// The key identifies the entry, while path is the plain file path for the loader. They differ for
// alpha bitmaps, which share this map with the one-bit ones.
ISharedBitmap* CGraphicResourcesManagerBase::GetCachedBitmap(const CResourceKey& key, const char* path, bool alpha)
{
    System::CScopedLock lock(m_lock);
    auto found = m_bitmaps.find(key);
    if (found != m_bitmaps.end())
        return NewShare(found->second);
    const CResourceKey plain{path, key.scale};
    ISharedBitmap* loaded = alpha ? LoadAlphaBitmap(plain) : LoadMonochromeBitmap(plain);
    // The insertion looks the key up afresh, because the loader may have run nested requests that
    // changed the caches. A null result is stored too, so a failed load is not repeated until
    // Purge(true) clears the entry.
    auto inserted = m_bitmaps.emplace(key, nullptr);
    if (inserted.second) {
        // The loaded bitmap itself goes to the caller and the cache keeps a second share, so an
        // entry just made counts as shared until the caller deletes its own.
        inserted.first->second = NewShare(loaded);
        m_bitmapBytes += CachedBytes(inserted.first->second);
    }
    return loaded;
}

ISharedBitmap* CGraphicResourcesManagerBase::GetMonochromeBitmap(const char* path, double scale)
{
    if (IsEmptyText(path))
        return nullptr;
    return GetCachedBitmap({path, scale}, path, false);
}

ISharedBitmap* CGraphicResourcesManagerBase::GetAlphaBitmap(const char* path, double scale)
{
    if (IsEmptyText(path))
        return nullptr;
    // The suffix keeps the alpha bitmap of a file apart from its one-bit bitmap at the same scale:
    // "a.png" and "a.png:alpha" are two entries.
    return GetCachedBitmap({std::string(path) + ":alpha", scale}, path, true);
}

// Stores a share of loaded with its alpha flag and returns loaded unchanged for the caller. The
// lock must be held. Bytes are added only for a new entry, so none is counted twice.
ISharedBitmap* CGraphicResourcesManagerBase::CacheImage(const CResourceKey& key, ISharedBitmap* loaded, bool hasAlpha)
{
    auto inserted = m_images.emplace(key, std::make_pair(static_cast<ISharedBitmap*>(nullptr), hasAlpha));
    if (inserted.second) {
        inserted.first->second.first = NewShare(loaded);
        m_imageBytes += CachedBytes(inserted.first->second.first);
    }
    return loaded;
}

ISharedBitmap* CGraphicResourcesManagerBase::GetImage(const char* path, double scale, bool* hasAlpha)
{
    // Cleared first, so that the flag is defined on each early return.
    if (hasAlpha != nullptr)
        *hasAlpha = false;
    if (IsEmptyText(path))
        return nullptr;
    System::CScopedLock lock(m_lock);
    const CResourceKey key{path, scale};
    auto found = m_images.find(key);
    if (found != m_images.end()) {
        // A cached null reports no alpha, whatever flag was stored with it.
        if (hasAlpha != nullptr)
            *hasAlpha = found->second.first != nullptr && found->second.second;
        return NewShare(found->second.first);
    }
    bool alpha = false;
    ISharedBitmap* loaded = LoadImage(key, alpha);
    if (hasAlpha != nullptr)
        *hasAlpha = loaded != nullptr && alpha;
    return CacheImage(key, loaded, alpha);
}

ISharedBitmap* CGraphicResourcesManagerBase::GetMaskedImage(const char* path, const char* maskPath, double scale,
                                                           bool* hasAlpha)
{
    // Without a mask the request uses the plain image's entry. Reload depends on this, since it
    // passes an empty mask path for unmasked images.
    if (IsEmptyText(maskPath))
        return GetImage(path, scale, hasAlpha);
    if (hasAlpha != nullptr)
        *hasAlpha = false;
    if (IsEmptyText(path))
        return nullptr;
    System::CScopedLock lock(m_lock);
    // Masked results live in the same map as plain images under a joined path: "a.png" with mask
    // "m.png" becomes "a.png<+>m.png".
    const CResourceKey key{std::string(path) + "<+>" + maskPath, scale};
    auto found = m_images.find(key);
    if (found != m_images.end()) {
        if (hasAlpha != nullptr)
            *hasAlpha = found->second.first != nullptr && found->second.second;
        return NewShare(found->second.first);
    }
    bool error = false;
    bool alpha = false;
    ISharedBitmap* loaded = LoadMaskedImage(path, maskPath, scale, error, alpha);
    if (hasAlpha != nullptr)
        *hasAlpha = alpha;
    // A result made without its mask is returned but not stored, so the joined key never stands
    // for the unmasked picture here.
    return error ? loaded : CacheImage(key, loaded, alpha);
}

void CGraphicResourcesManagerBase::Purge(bool all)
{
    System::CScopedLock lock(m_lock);
    if (!all) {
        PurgeUnshared();
        return;
    }
    for (auto& entry : m_bitmaps)
        delete entry.second;
    for (auto& entry : m_images)
        delete entry.second.first;
    m_bitmaps.clear();
    m_images.clear();
    // Every entry is gone, so both totals restart at zero without subtracting bitmap by bitmap.
    // Bitmaps that callers still hold are no longer counted.
    m_imageBytes = 0;
    m_bitmapBytes = 0;
}

void CGraphicResourcesManagerBase::PurgeUnshared()
{
    DropUnshared(m_bitmaps, m_bitmapBytes, [](ISharedBitmap* bitmap) { return bitmap; });
    DropUnshared(m_images, m_imageBytes, [](const std::pair<ISharedBitmap*, bool>& entry) { return entry.first; });
}

void CGraphicResourcesManagerBase::PurgeIfOverLimit()
{
    System::CScopedLock lock(m_lock);
    // The comparison is strict: with a limit of 1000, a total of 1000 stays and 1001 purges. The
    // total can remain above the limit afterwards, because shared entries are kept. With the
    // initial limit of 0, one cached byte is enough.
    if (m_memoryLimit < m_imageBytes + m_bitmapBytes)
        PurgeUnshared();
}

// Only records the limit; nothing is dropped until PurgeIfOverLimit is called.
void CGraphicResourcesManagerBase::SetMemoryLimit(std::uint64_t bytes)
{
    System::CScopedLock lock(m_lock);
    m_memoryLimit = bytes;
}

std::uint64_t CGraphicResourcesManagerBase::GetImageBytes()
{
    System::CScopedLock lock(m_lock);
    return m_imageBytes;
}

std::uint64_t CGraphicResourcesManagerBase::GetBitmapBytes()
{
    System::CScopedLock lock(m_lock);
    return m_bitmapBytes;
}

int CGraphicResourcesManagerBase::GetImageEntryCount()
{
    System::CScopedLock lock(m_lock);
    return static_cast<int>(m_images.size());
}

int CGraphicResourcesManagerBase::GetBitmapEntryCount()
{
    System::CScopedLock lock(m_lock);
    return static_cast<int>(m_bitmaps.size());
}

// The share fetched here passes to the new graphics, which deletes it. The bitmap is requested at
// the product of both scales, for example 1.5 x 2.0 = 3.0, while the graphics keeps the factors
// apart so that it can replace the device scale alone.
I2DGraphics* CGraphicResourcesManagerBase::CreateMonochromeGraphics(const char* path, double baseScale, double deviceScale)
{
    ISharedBitmap* bitmap = GetMonochromeBitmap(path, baseScale * deviceScale);
    return bitmap ? new CSharedResourceGraphics(*this, CSharedResourceGraphics::kMonochrome, path, "", baseScale,
                                                deviceScale, bitmap, false)
                  : nullptr;
}

I2DGraphics* CGraphicResourcesManagerBase::CreateAlphaGraphics(const char* path, double baseScale, double deviceScale)
{
    ISharedBitmap* bitmap = GetAlphaBitmap(path, baseScale * deviceScale);
    return bitmap ? new CSharedResourceGraphics(*this, CSharedResourceGraphics::kAlpha, path, "", baseScale, deviceScale,
                                                bitmap, false)
                  : nullptr;
}

I2DGraphics* CGraphicResourcesManagerBase::CreateImageGraphics(const char* path, double baseScale, double deviceScale)
{
    bool hasAlpha = false;
    ISharedBitmap* bitmap = GetImage(path, baseScale * deviceScale, &hasAlpha);
    return bitmap ? new CSharedResourceGraphics(*this, CSharedResourceGraphics::kImage, path, "", baseScale, deviceScale,
                                                bitmap, hasAlpha)
                  : nullptr;
}

I2DGraphics* CGraphicResourcesManagerBase::CreateMaskedImageGraphics(const char* path, const char* maskPath,
                                                                     double baseScale, double deviceScale)
{
    bool hasAlpha = false;
    ISharedBitmap* bitmap = GetMaskedImage(path, maskPath, baseScale * deviceScale, &hasAlpha);
    // Masked images use kImage as well; the stored mask path is what makes Reload ask for the mask
    // again.
    return bitmap ? new CSharedResourceGraphics(*this, CSharedResourceGraphics::kImage, path, maskPath, baseScale,
                                                deviceScale, bitmap, hasAlpha)
                  : nullptr;
}

// ---------------------------------------------------------------------------------------------
// CSharedResourceGraphics

CSharedResourceGraphics::CSharedResourceGraphics(IGraphicResourcesManager& manager, int kind, const char* path,
                                                 const char* maskPath, double baseScale, double deviceScale,
                                                 ISharedBitmap* bitmap, bool hasAlpha)
    : m_baseScale(baseScale), m_path(path ? path : ""), m_maskPath(maskPath ? maskPath : ""), m_kind(kind),
      m_deviceScale(deviceScale), m_bitmap(bitmap), m_hasAlpha(hasAlpha), m_manager(&manager)
{
}

CSharedResourceGraphics::~CSharedResourceGraphics()
{
    delete m_bitmap;
}

void CSharedResourceGraphics::Reload()
{
    // The old share is kept until the new one has been fetched, then released at the end. A failed
    // fetch leaves m_bitmap null.
    ISharedBitmap* old = m_bitmap;
    const double scale = m_deviceScale * m_baseScale;
    switch (m_kind) {
    case kMonochrome:
        m_bitmap = m_manager->GetMonochromeBitmap(m_path.c_str(), scale);
        m_hasAlpha = true;
        break;
    case kAlpha:
        m_bitmap = m_manager->GetAlphaBitmap(m_path.c_str(), scale);
        m_hasAlpha = true;
        break;
    default:
        m_bitmap = m_manager->GetMaskedImage(m_path.c_str(), m_maskPath.c_str(), scale, &m_hasAlpha);
        break;
    }
    delete old;
}

void CSharedResourceGraphics::Draw(IDrawSurface& surface)
{
    if (m_bitmap == nullptr)
        return;
    const double deviceScale = surface.GetDeviceScale().x;
    if (deviceScale != m_deviceScale) {
        // Must be set before Reload, which computes the new scale from it. Only the surface's x
        // scale is considered.
        m_deviceScale = deviceScale;
        Reload();
        // After a failed reload the graphics draws nothing, and later calls return at the first
        // check without another fetch.
        if (m_bitmap == nullptr)
            return;
    }
    const C2DSize bitmapSize = m_bitmap->GetSize();
    const C2DSize size = GetSize();
    DrawBitmap(surface, *m_bitmap, C2DRectangle(0, 0, bitmapSize.width, bitmapSize.height),
               C2DRectangle(0, 0, size.width, size.height), kFilterBilinear, m_opacity);
}

bool CSharedResourceGraphics::HitTest(const C2DPoint& point)
{
    if (m_bitmap == nullptr)
        return false;
    const C2DSize size = m_bitmap->GetSize();
    // The far edges are outside: in a bitmap 16 wide, x = 16 misses. The test must come before the
    // pixel is read.
    if (point.x < 0 || point.y < 0 || point.x >= size.width || point.y >= size.height)
        return false;
    return IsBrightEnough(GetPixelColor(*m_bitmap, point), 0.2f);
}

bool CSharedResourceGraphics::SetOpacity(double opacity)
{
    // Takes effect at the next Draw, which passes the value on as it was given.
    m_opacity = opacity;
    return true;
}

// ---------------------------------------------------------------------------------------------
// CGraphicResourcesManager

ISharedBitmap* CGraphicResourcesManager::LoadImage(const CResourceKey& key, bool& hasAlpha)
{
    hasAlpha = false;
    // Also ends the recursion below: the nested GetImage call asks for scale 1.0 and so lands in
    // this branch.
    if (key.scale == 1.0) {
        NativeBitmap native = LoadImageFile(key.path.c_str(), &hasAlpha);
        return native ? new CSharedBitmap(native) : nullptr;
    }
    const std::size_t dot = key.path.rfind('.');
    // The whole ending must match, in lower case: "a.SVG" and "a.svg.png" both take the resampling
    // path.
    if (dot != std::string::npos && key.path.compare(dot, std::string::npos, ".svg") == 0) {
        NativeBitmap native = RenderSVGFile(key.path.c_str(), key.scale, &hasAlpha);
        return native ? new CSharedBitmap(native) : nullptr;
    }
    // Going through GetImage leaves the scale-1 original in the cache, so scales 1.5 and 2.0 are
    // both made from one decoded file and never from each other. The unique_ptr drops only this
    // call's share.
    std::unique_ptr<ISharedBitmap> original(GetImage(key.path.c_str(), 1.0, &hasAlpha));
    return original ? Rescale(*original, key.scale) : nullptr;
}

ISharedBitmap* CGraphicResourcesManager::LoadMonochromeBitmap(const CResourceKey& key)
{
    // Starts from the cached image at the same scale, so this request also leaves an entry in the
    // image cache.
    std::unique_ptr<ISharedBitmap> image(GetImage(key.path.c_str(), key.scale, nullptr));
    if (!image)
        return nullptr;
    auto* bits = new CDIBBitmap(image->GetSize(), 1);
    DrawImageInto(*image, *bits, C2DPoint(0, 0));
    return bits;
}

ISharedBitmap* CGraphicResourcesManager::LoadAlphaBitmap(const CResourceKey& key)
{
    bool hasAlpha = false;
    std::unique_ptr<ISharedBitmap> image(GetImage(key.path.c_str(), key.scale, &hasAlpha));
    // An image without alpha yields null, which GetCachedBitmap then remembers for this key.
    return image && hasAlpha ? ExtractAlpha(*image) : nullptr;
}

ISharedBitmap* CGraphicResourcesManager::LoadMaskedImage(const char* path, const char* maskPath, double scale,
                                                         bool& error, bool& hasAlpha)
{
    bool flag = false;
    std::unique_ptr<ISharedBitmap> image(GetImage(path, scale, &flag));
    ISharedBitmap* result = nullptr;
    if (image) {
        std::unique_ptr<ISharedBitmap> mask(GetImage(maskPath, scale, nullptr));
        if (mask) {
            // The masked result counts as having alpha even when the plain image had none.
            result = ApplyMask(*image, *mask);
            flag = true;
        } else {
            // Error is set only when the image exists but its mask does not. A missing image
            // leaves it false, so that null result is cached under the joined key.
            error = true;
            // Ownership of the image share moves to the caller; hasAlpha keeps the plain image's
            // own value.
            result = image.release();
        }
    }
    hasAlpha = flag;
    return result;
}

// ---------------------------------------------------------------------------------------------
// CGraphicResourcesManagerProxy

CGraphicResourcesManagerProxy::~CGraphicResourcesManagerProxy()
{
    // Runs while the target is still in use, so the target must outlive the proxy. The base
    // destructor then finds both maps empty.
    CGraphicResourcesManagerProxy::Purge(true);
}

void CGraphicResourcesManagerProxy::Purge(bool all)
{
    System::CScopedLock lock(*this);
    // The proxy's shares must go first. While it holds one, the target sees a count above 1 and
    // would keep the bitmap.
    CGraphicResourcesManagerBase::Purge(all);
    m_target->Purge(false);
}

void CGraphicResourcesManagerProxy::PurgeIfOverLimit()
{
    // The base call takes the same lock again; holding it here keeps the proxy locked through the
    // target's purge as well.
    System::CScopedLock lock(*this);
    CGraphicResourcesManagerBase::PurgeIfOverLimit();
    m_target->Purge(false);
}

namespace {

// Takes ownership of the target's share and puts it under a count of the proxy's own. That count
// leaves out the share in the target's cache, so the proxy can tell when its cache is the last
// holder on its side.
ISharedBitmap* WrapTargetShare(ISharedBitmap* share)
{
    return share ? new CSharedBitmapProxy(share) : nullptr;
}

} // namespace

ISharedBitmap* CGraphicResourcesManagerProxy::LoadImage(const CResourceKey& key, bool& hasAlpha)
{
    return WrapTargetShare(m_target->GetImage(key.path.c_str(), key.scale, &hasAlpha));
}

ISharedBitmap* CGraphicResourcesManagerProxy::LoadMonochromeBitmap(const CResourceKey& key)
{
    return WrapTargetShare(m_target->GetMonochromeBitmap(key.path.c_str(), key.scale));
}

ISharedBitmap* CGraphicResourcesManagerProxy::LoadAlphaBitmap(const CResourceKey& key)
{
    return m_target->GetAlphaBitmap(key.path.c_str(), key.scale);
}

ISharedBitmap* CGraphicResourcesManagerProxy::LoadMaskedImage(const char* path, const char* maskPath, double scale,
                                                              bool&, bool& hasAlpha)
{
    return WrapTargetShare(m_target->GetMaskedImage(path, maskPath, scale, &hasAlpha));
}

// ---------------------------------------------------------------------------------------------
// CSharedBitmapProxy

CSharedBitmapProxy::CSharedBitmapProxy(ISharedBitmap* inner) : m_record(new CRecord)
{
    // The new record's count already starts at 1, which stands for this object.
    m_record->inner = inner;
}

CSharedBitmapProxy::~CSharedBitmapProxy()
{
    --m_record->count;
    // Listeners are told after the count has changed but before the record can be deleted, since
    // the event lives inside it.
    m_record->shared.Notify();
    if (m_record->count == 0) {
        // Deleting inner gives the single share back to the target's bitmap, which a later
        // Purge(false) on the target may then drop.
        delete m_record->inner;
        delete m_record;
    }
}

ISharedBitmap* CSharedBitmapProxy::CreateSharedBitmap() const
{
    // Only the record's count rises; inner is not shared again. Three proxy shares therefore still
    // count as one in the target. The private constructor does not count, so the increment has to
    // happen here.
    ++m_record->count;
    m_record->shared.Notify();
    return new CSharedBitmapProxy(m_record);
}

ISharedBitmap* CSharedBitmapProxy::CreateSharedBitmap()
{
    // The cast selects the const overload; without it this method would call itself without end.
    return static_cast<const CSharedBitmapProxy*>(this)->CreateSharedBitmap();
}

} // namespace Corvel::Graphics
