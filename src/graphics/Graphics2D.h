#pragma once

// Widget graphics: something with a size that draws itself on a draw surface, answers hit tests
// and reports the areas it needs repainted. C2DGraphicsBase keeps the size and the two providers.

#include "core/events/Events.h"
#include "core/Geometry.h"
#include "graphics/DrawSurface.h"

namespace Corvel::Graphics {

using Core::C2DPoint;
using Core::C2DRectangle;
using Core::C2DSize;

class IConst2DSize {
public:
    virtual C2DSize GetSize() const = 0;
    virtual Core::IEventProvider& GetSizeChangedEventProvider() = 0;
    virtual ~IConst2DSize() = default;
};

class I2DSize : public virtual IConst2DSize {
public:
    virtual void SetSize(const C2DSize& size) = 0;
};

class I2DDrawer {
public:
    virtual void Draw(IDrawSurface& surface) = 0;
    virtual bool HitTest(const C2DPoint& point) = 0;
    // True when the drawer applies the opacity itself; otherwise the caller composes it.
    virtual bool SetOpacity(double opacity) = 0;
    virtual ~I2DDrawer() = default;
};

class I2DGraphics : public virtual I2DDrawer, public virtual I2DSize {
public:
    virtual Core::TIArgEventProvider<const C2DRectangle&>& GetInvalidateEventProvider() = 0;
    virtual bool IsTransparent() const = 0;
};

class C2DGraphicsBase : public virtual I2DGraphics {
public:
    C2DGraphicsBase() = default;
    C2DGraphicsBase(const C2DGraphicsBase&) = delete;
    C2DGraphicsBase& operator=(const C2DGraphicsBase&) = delete;

    C2DSize GetSize() const override { return m_size; }
    Core::IEventProvider& GetSizeChangedEventProvider() override { return m_sizeChanged; }
    // Negative components become 0; an equal size notifies nobody.
    void SetSize(const C2DSize& size) override;
    Core::TIArgEventProvider<const C2DRectangle&>& GetInvalidateEventProvider() override { return m_invalidate; }
    bool SetOpacity(double) override { return false; }
    bool IsTransparent() const override { return true; }

    // Notifies the whole area (0, 0, width, height).
    void Invalidate();

protected:
    void Invalidate(const C2DRectangle& area) { m_invalidate.Notify(area); }

private:
    C2DSize m_size;
    Core::CEventProvider m_sizeChanged;
    Core::TArgEventProvider<const C2DRectangle&> m_invalidate;
};

} // namespace Corvel::Graphics
