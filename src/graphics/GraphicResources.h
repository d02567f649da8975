#pragma once

// The graphic caches: images, one-bit bitmaps and alpha bitmaps of image files, keyed by path and
// scale, each entry holding one share of a bitmap while callers hold their own. A proxy is a
// per-skin cache in front of the process-wide one, so that closing a skin drops what it used.
//
// Locks: a proxy's operations take the proxy's lock, then (inside the target's own operations) the
// target's. Purges follow the same order, so that two threads never wait on each other.

#include "core/threads/CriticalSection.h"
#include "graphics/Bitmap.h"
#include "graphics/Graphics2D.h"

#include <boost/unordered_map.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace Corvel::Graphics {

// Every returned bitmap is a new share for the caller; null on failure.
class IGraphicResourcesManager : public virtual Core::ILock {
public:
    virtual ISharedBitmap* GetMonochromeBitmap(const char* path, double scale) = 0;
    virtual ISharedBitmap* GetAlphaBitmap(const char* path, double scale) = 0;
    virtual ISharedBitmap* GetImage(const char* path, double scale, bool* hasAlpha) = 0;
    virtual ISharedBitmap* GetMaskedImage(const char* path, const char* maskPath, double scale, bool* hasAlpha) = 0;
    // Graphics drawing one cached bitmap fetched at base scale x device scale, fetched again when
    // drawn on a surface of another device scale; null when there is no bitmap. For the caller.
    virtual I2DGraphics* CreateMonochromeGraphics(const char* path, double baseScale, double deviceScale) = 0;
    virtual I2DGraphics* CreateAlphaGraphics(const char* path, double baseScale, double deviceScale) = 0;
    virtual I2DGraphics* CreateImageGraphics(const char* path, double baseScale, double deviceScale) = 0;
    virtual I2DGraphics* CreateMaskedImageGraphics(const char* path, const char* maskPath, double baseScale,
                                                   double deviceScale) = 0;
    // all: every entry; otherwise the entries that only the cache holds (null entries stay).
    virtual void Purge(bool all) = 0;
    // Purge(false) when the cached bytes exceed the limit.
    virtual void PurgeIfOverLimit() = 0;
    virtual void SetMemoryLimit(std::uint64_t bytes) = 0;
};

struct CResourceKey {
    std::string path;
    double scale = 1.0;

    bool operator==(const CResourceKey& other) const { return path == other.path && scale == other.scale; }
};

struct CResourceKeyHash {
    std::size_t operator()(const CResourceKey& key) const;
};

class CGraphicResourcesManagerBase : public virtual IGraphicResourcesManager {
public:
    CGraphicResourcesManagerBase() = default;
    ~CGraphicResourcesManagerBase() override;
    CGraphicResourcesManagerBase(const CGraphicResourcesManagerBase&) = delete;
    CGraphicResourcesManagerBase& operator=(const CGraphicResourcesManagerBase&) = delete;

    void Lock() override { m_lock.Lock(); }
    void Unlock() override { m_lock.Unlock(); }

    ISharedBitmap* GetMonochromeBitmap(const char* path, double scale) override;
    ISharedBitmap* GetAlphaBitmap(const char* path, double scale) override;
    ISharedBitmap* GetImage(const char* path, double scale, bool* hasAlpha) override;
    ISharedBitmap* GetMaskedImage(const char* path, const char* maskPath, double scale, bool* hasAlpha) override;
    I2DGraphics* CreateMonochromeGraphics(const char* path, double baseScale, double deviceScale) override;
    I2DGraphics* CreateAlphaGraphics(const char* path, double baseScale, double deviceScale) override;
    I2DGraphics* CreateImageGraphics(const char* path, double baseScale, double deviceScale) override;
    I2DGraphics* CreateMaskedImageGraphics(const char* path, const char* maskPath, double baseScale,
                                           double deviceScale) override;
    void Purge(bool all) override;
    void PurgeIfOverLimit() override;
    void SetMemoryLimit(std::uint64_t bytes) override;

    std::uint64_t GetImageBytes();
    std::uint64_t GetBitmapBytes();
    // Entries, null ones included.
    int GetImageEntryCount();
    int GetBitmapEntryCount();

protected:
    // Results are new bitmaps for the caller (the cache takes its own share).
    virtual ISharedBitmap* LoadMonochromeBitmap(const CResourceKey& key) = 0;
    virtual ISharedBitmap* LoadAlphaBitmap(const CResourceKey& key) = 0;
    virtual ISharedBitmap* LoadImage(const CResourceKey& key, bool& hasAlpha) = 0;
    // error: the mask could not be had; the result is then the plain image, not cached as masked.
    virtual ISharedBitmap* LoadMaskedImage(const char* path, const char* maskPath, double scale, bool& error,
                                           bool& hasAlpha) = 0;

private:
    using CBitmapCache = boost::unordered_map<CResourceKey, ISharedBitmap*, CResourceKeyHash>;
    using CImageCache = boost::unordered_map<CResourceKey, std::pair<ISharedBitmap*, bool>, CResourceKeyHash>;

    ISharedBitmap* GetCachedBitmap(const CResourceKey& key, const char* path, bool alpha);
    ISharedBitmap* CacheImage(const CResourceKey& key, ISharedBitmap* loaded, bool hasAlpha);
    void PurgeUnshared();

    CBitmapCache m_bitmaps;
    CImageCache m_images;
    std::uint64_t m_imageBytes = 0;
    std::uint64_t m_bitmapBytes = 0;
    std::uint64_t m_memoryLimit = 0;
    System::CCriticalSection m_lock;
};

// Loads from files: raster images at other scales are resampled from the cached scale-1 image,
// SVG files rendered at each scale.
class CGraphicResourcesManager : public CGraphicResourcesManagerBase {
protected:
    ISharedBitmap* LoadMonochromeBitmap(const CResourceKey& key) override;
    ISharedBitmap* LoadAlphaBitmap(const CResourceKey& key) override;
    ISharedBitmap* LoadImage(const CResourceKey& key, bool& hasAlpha) override;
    ISharedBitmap* LoadMaskedImage(const char* path, const char* maskPath, double scale, bool& error,
                                   bool& hasAlpha) override;
};

class CGraphicResourcesManagerProxy : public CGraphicResourcesManagerBase {
public:
    explicit CGraphicResourcesManagerProxy(IGraphicResourcesManager& target) : m_target(&target) {}
    ~CGraphicResourcesManagerProxy() override;

    // The own caches, then the target drops what nobody else holds.
    void Purge(bool all) override;
    void PurgeIfOverLimit() override;

protected:
    ISharedBitmap* LoadMonochromeBitmap(const CResourceKey& key) override;
    ISharedBitmap* LoadAlphaBitmap(const CResourceKey& key) override;
    ISharedBitmap* LoadImage(const CResourceKey& key, bool& hasAlpha) override;
    ISharedBitmap* LoadMaskedImage(const char* path, const char* maskPath, double scale, bool& error,
                                   bool& hasAlpha) override;

private:
    IGraphicResourcesManager* m_target;
};

// One cached bitmap stretched over the graphics' size. The manager outlives its graphics.
class CSharedResourceGraphics : public C2DGraphicsBase {
public:
    enum : int { kImage = 0, kMonochrome = 1, kAlpha = 2 };

    // Owns bitmap (a share).
    CSharedResourceGraphics(IGraphicResourcesManager& manager, int kind, const char* path, const char* maskPath,
                            double baseScale, double deviceScale, ISharedBitmap* bitmap, bool hasAlpha);
    ~CSharedResourceGraphics() override;

    void Draw(IDrawSurface& surface) override;
    // In the bitmap's pixels: brightness 51 and above (of 255) hits.
    bool HitTest(const C2DPoint& point) override;
    bool SetOpacity(double opacity) override;
    bool IsTransparent() const override { return m_bitmap == nullptr || m_hasAlpha; }
    const ISharedBitmap* GetBitmap() const { return m_bitmap; }

private:
    void Reload();

    double m_baseScale;
    std::string m_path;
    std::string m_maskPath;
    int m_kind;
    double m_opacity = 1.0;
    double m_deviceScale;
    ISharedBitmap* m_bitmap;
    bool m_hasAlpha;
    IGraphicResourcesManager* m_manager;
};

// Shares of one per-skin record that holds one share of the target's bitmap. The record's count
// is plain: the shares of one proxy entry are used on one thread.
class CSharedBitmapProxy : public virtual ISharedBitmap {
public:
    // A new record holding inner (owned).
    explicit CSharedBitmapProxy(ISharedBitmap* inner);
    ~CSharedBitmapProxy() override;
    CSharedBitmapProxy(const CSharedBitmapProxy&) = delete;
    CSharedBitmapProxy& operator=(const CSharedBitmapProxy&) = delete;

    NativeBitmap GetHandle() const override { return m_record->inner->GetHandle(); }
    C2DSize GetSize() const override { return m_record->inner->GetSize(); }
    int GetBitsPerPixel() const override { return m_record->inner->GetBitsPerPixel(); }
    const unsigned char* GetBits() const override { return static_cast<const IBitmap*>(m_record->inner)->GetBits(); }
    unsigned char* GetBits() override { return m_record->inner->GetBits(); }
    IDrawSurface* CreateDrawSurface() const override { return static_cast<const IBitmap*>(m_record->inner)->CreateDrawSurface(); }
    IDrawSurface* CreateDrawSurface() override { return m_record->inner->CreateDrawSurface(); }
    void Clear() override { m_record->inner->Clear(); }
    IImage* CreateImage() override { return m_record->inner->CreateImage(); }
    IRGBPixelAccess* CreatePixelAccess() const override { return static_cast<const IBitmap*>(m_record->inner)->CreatePixelAccess(); }
    IRGBPixelAccess* CreatePixelAccess() override { return m_record->inner->CreatePixelAccess(); }
    ISharedBitmap* CreateSharedBitmap() const override;
    ISharedBitmap* CreateSharedBitmap() override;
    int GetShareCount() const override { return m_record->count; }

private:
    struct CRecord {
        Core::CEventProvider shared;
        ISharedBitmap* inner;
        int count = 1;
    };
    explicit CSharedBitmapProxy(CRecord* record) : m_record(record) {}

    CRecord* m_record;
};

} // namespace Corvel::Graphics
