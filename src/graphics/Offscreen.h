#pragma once

// What sits between windows and draw surfaces: rectangular regions (update and dirty regions),
// offscreen back buffers, and draw surfaces adapted to the device context of a paint.

#include "core/Geometry.h"
#include "graphics/CairoDrawSurface.h"
#include "graphics/SharedHandle.h"
#include "platform/windowing/DeviceContext.h"

namespace Corvel::Graphics {

using Core::C2DPoint;
using Core::C2DRectangle;
using Core::C2DSize;

class ISimple2DRegion {
public:
    // (0, 0, 0, 0) for an empty region.
    virtual C2DRectangle GetBoundingBox() const = 0;
    virtual bool IsEmpty() const = 0;
    // A new independent copy for the caller.
    virtual ISimple2DRegion* Clone() const = 0;
    virtual void IntersectWithRectangle(const C2DRectangle& rectangle) = 0;
    virtual void Offset(const C2DPoint& offset) = 0;
    // The bounding box of the part inside rectangle; the region stays as it is.
    virtual C2DRectangle GetIntersectionBox(const C2DRectangle& rectangle) const = 0;
    virtual ~ISimple2DRegion() = default;
};

class CSimple2DRegion : public virtual ISimple2DRegion {
public:
    // A negative extent counts as 0.
    explicit CSimple2DRegion(const C2DRectangle& rectangle);
    ~CSimple2DRegion() override;
    CSimple2DRegion(const CSimple2DRegion&) = delete;
    CSimple2DRegion& operator=(const CSimple2DRegion&) = delete;

    C2DRectangle GetBoundingBox() const override;
    bool IsEmpty() const override;
    ISimple2DRegion* Clone() const override;
    void IntersectWithRectangle(const C2DRectangle& rectangle) override;
    void Offset(const C2DPoint& offset) override;
    C2DRectangle GetIntersectionBox(const C2DRectangle& rectangle) const override;

    // The region itself, for the window system (update regions are read into it).
    cairo_region_t* GetRegion() const { return m_region; }

private:
    cairo_region_t* m_region;
};

class IOffscreen {
public:
    virtual Platform::NativeBitmap GetHandle() const = 0;
    virtual Platform::NativeBitmap GetHandle() = 0;
    virtual C2DSize GetSize() const = 0;
    virtual IDrawSurface* CreateDrawSurface(const IDrawSurface* compatible) const = 0;
    // A new surface drawing into the offscreen, for the caller; null without a bitmap.
    virtual IDrawSurface* CreateDrawSurface(const IDrawSurface* compatible) = 0;
    virtual ~IOffscreen() = default;
};

class COffscreen : public virtual IOffscreen {
public:
    COffscreen();
    ~COffscreen() override;
    COffscreen(const COffscreen&) = delete;
    COffscreen& operator=(const COffscreen&) = delete;

    Platform::NativeBitmap GetHandle() const override;
    Platform::NativeBitmap GetHandle() override;
    C2DSize GetSize() const override;
    IDrawSurface* CreateDrawSurface(const IDrawSurface* compatible) const override;
    IDrawSurface* CreateDrawSurface(const IDrawSurface* compatible) override;

protected:
    // Owns bitmap (may be null) from now on.
    void SetBitmap(Platform::NativeBitmap bitmap);

private:
    CSharedHandle* m_shared;
};

// A back buffer that copies fast to the device of the compatible surface (the screen without
// one). A size that is not positive, or too large, leaves it without a bitmap.
class CDDBOffscreen : public COffscreen {
public:
    CDDBOffscreen(const C2DSize& size, const IDrawSurface* compatible);
};

class IAdaptedDrawSurface : public virtual IDrawSurface {
public:
    // Flushes the drawing into the device context and gives it back; null when detached before.
    // Only destruction may follow.
    virtual Platform::CDeviceContext* Detach() = 0;
};

class CAdaptedCairoSurface : public virtual IAdaptedDrawSurface, public CairoDrawSurface {
public:
    CAdaptedCairoSurface(cairo_t* context, Platform::CDeviceContext* dc);
    ~CAdaptedCairoSurface() override;

    Platform::CDeviceContext* Detach() override;

private:
    Platform::CDeviceContext* m_dc;
};

// A draw surface for one paint on dc (origin and clip carried over), for the caller; null for a
// null dc or when no cairo context can be made on it.
IAdaptedDrawSurface* CreateAdaptedDrawSurface(Platform::CDeviceContext* dc);

} // namespace Corvel::Graphics
