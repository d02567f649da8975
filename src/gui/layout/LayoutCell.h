#pragma once

// Layout cells: boxes with an integer size, a position in their parent's box, limits, an offset,
// a scaling and a display flag. Groups arrange children (LayoutGroup.h), widget cells move and
// resize their widget (WidgetLayoutCell.h). Each child's options (alignment, explicit position,
// relative size, flex) belong to its place in the parent and are owned by the parent.
//
// Layout runs synchronously on the GUI thread: while auto layout is off, changes only mark the
// cell dirty, so that a tree can be built and then laid out once.

#include "core/events/Events.h"
#include "core/Geometry.h"
#include "graphics/Graphics2D.h"

#include <cstdint>

namespace Corvel::GUI::Layout {

using Core::C2DDoublePoint;
using Core::C2DPoint;
using Core::C2DSize;

enum EHAlign : std::int32_t { kAlignLeft = 0, kAlignHCenter = 1, kAlignRight = 2 };
enum EVAlign : std::int32_t { kAlignTop = 0, kAlignVCenter = 1, kAlignBottom = 2 };

// Layout arithmetic is integer: doubles go to the nearest integer, halves away from zero. Values
// beyond the int32 range (huge skin numbers, a flex near zero) saturate, NaN gives 0.
std::int32_t RoundToInt(double value);
// Toward zero, saturated the same way.
std::int32_t TruncateToInt(double value);
std::int32_t SaturateToInt(std::int64_t value);

class ILayoutOptions {
public:
    virtual void SetVAlign(EVAlign align) = 0;
    virtual void SetHAlign(EHAlign align) = 0;
    virtual void SetHPosition(int position) = 0;
    virtual void SetVPosition(int position) = 0;
    virtual void SetRelativeWidth(float ratio) = 0;
    virtual void SetRelativeHeight(float ratio) = 0;
    virtual void SetFlex(float flex) = 0;
    virtual EVAlign GetVAlign() const = 0;
    virtual EHAlign GetHAlign() const = 0;
    virtual int GetHPosition() const = 0;
    virtual int GetVPosition() const = 0;
    virtual float GetRelativeWidth() const = 0;
    virtual float GetRelativeHeight() const = 0;
    virtual float GetFlex() const = 0;
    virtual Core::IEventProvider& GetChangedEventProvider() = 0;
    virtual ~ILayoutOptions() = default;
};

class CLayoutOptions : public virtual ILayoutOptions {
public:
    CLayoutOptions() = default;
    // Copies the values, never the listeners.
    CLayoutOptions(const CLayoutOptions& other);
    CLayoutOptions& operator=(const CLayoutOptions& other) = delete;

    void SetVAlign(EVAlign align) override;
    void SetHAlign(EHAlign align) override;
    void SetHPosition(int position) override;
    void SetVPosition(int position) override;
    void SetRelativeWidth(float ratio) override;
    void SetRelativeHeight(float ratio) override;
    void SetFlex(float flex) override;
    EVAlign GetVAlign() const override { return m_vAlign; }
    EHAlign GetHAlign() const override { return m_hAlign; }
    int GetHPosition() const override { return m_hPosition; }
    int GetVPosition() const override { return m_vPosition; }
    float GetRelativeWidth() const override { return static_cast<float>(m_relativeWidth); }
    float GetRelativeHeight() const override { return static_cast<float>(m_relativeHeight); }
    float GetFlex() const override { return static_cast<float>(m_flex); }
    Core::IEventProvider& GetChangedEventProvider() override { return m_changed; }

    bool IsHPositionSet() const { return m_hPositionSet; }
    bool IsVPositionSet() const { return m_vPositionSet; }
    double GetRelativeWidthValue() const { return m_relativeWidth; }
    double GetRelativeHeightValue() const { return m_relativeHeight; }
    double GetFlexValue() const { return m_flex; }

private:
    void SetRatio(double& stored, float value);

    EHAlign m_hAlign = kAlignHCenter;
    EVAlign m_vAlign = kAlignVCenter;
    std::int32_t m_hPosition = 0;
    std::int32_t m_vPosition = 0;
    bool m_hPositionSet = false;
    bool m_vPositionSet = false;
    double m_relativeWidth = -1.0;
    double m_relativeHeight = -1.0;
    double m_flex = 0.0;
    Core::CEventProvider m_changed;
};

class IGroupLayoutCell;

class ILayoutCell : public virtual Graphics::I2DSize {
public:
    // Groups remove and delete their children.
    virtual void Clear() = 0;
    // Layout at the stored origin.
    virtual void Relayout() = 0;
    // Lays the cell out as a root: UpdateSize, then Place at position (0, 0).
    virtual void Layout(const C2DDoublePoint& origin) = 0;
    virtual void UpdateSize() = 0;
    virtual void UpdateVisibility() = 0;
    // origin: window pixels; position: in the parent's box, the parent's units.
    virtual void Place(const C2DDoublePoint& origin, const C2DPoint& position) = 0;
    virtual ILayoutCell* GetParent() const = 0;
    virtual void SetParent(IGroupLayoutCell* parent, ILayoutOptions* options) = 0;
    virtual void RemoveFromParent() = 0;
    virtual void SetDisplay(bool display) = 0;
    virtual bool GetDisplay() const = 0;
    virtual bool IsDisplayed() const = 0;
    virtual void SetScaling(double scaling) = 0;
    virtual double GetScaling() const = 0;
    virtual double GetAbsoluteScaling() const = 0;
    virtual void SetAutoLayout(bool enable, bool now) = 0;
    virtual bool IsAutoLayout() const = 0;
    virtual void UpdateLayout() = 0;
    // Returns the previous state; enabling notifies a size or position that changed meanwhile.
    virtual bool EnableEvents(bool enable) = 0;
    virtual C2DPoint GetPosition() const = 0;
    virtual Core::IEventProvider& GetPositionChangedEventProvider() = 0;
    // The fixed setters bypass the limits.
    virtual void SetFixedSize(const C2DSize& size) = 0;
    virtual void SetFixedHeight(const C2DSize& size) = 0;
    virtual void SetFixedWidth(const C2DSize& size) = 0;
    // A negative component means no limit.
    virtual void SetMaxSize(const C2DSize& size) = 0;
    virtual C2DSize GetMaxSize() const = 0;
    virtual void SetMinSize(const C2DSize& size) = 0;
    virtual C2DSize GetMinSize() const = 0;
    virtual C2DPoint GetOffset() const = 0;
    virtual void SetOffset(const C2DPoint& offset) = 0;
};

class CLayoutCell : public virtual ILayoutCell {
public:
    CLayoutCell() = default;
    ~CLayoutCell() override = default;
    CLayoutCell(const CLayoutCell&) = delete;
    CLayoutCell& operator=(const CLayoutCell&) = delete;

    // The size changed from inside: the parent (or, for a root, the cell) is laid out again.
    virtual void InvalidateSize();
    // The content must be placed again.
    virtual void InvalidateLayout();

    // I2DSize: applies the fixed flags and the limits; never lays out.
    C2DSize GetSize() const override { return m_size; }
    Core::IEventProvider& GetSizeChangedEventProvider() override { return m_sizeChanged; }
    void SetSize(const C2DSize& size) override;
    // ILayoutCell
    void Relayout() override;
    void Layout(const C2DDoublePoint& origin) override;
    void UpdateVisibility() override {}
    ILayoutCell* GetParent() const override;
    void SetParent(IGroupLayoutCell* parent, ILayoutOptions* options) override;
    void RemoveFromParent() override;
    void SetDisplay(bool display) override;
    bool GetDisplay() const override { return m_display; }
    bool IsDisplayed() const override;
    // Not finite or not positive is refused; kept within [1/64, 64] so that sizes stay in range.
    void SetScaling(double scaling) override;
    double GetScaling() const override { return m_scaling; }
    double GetAbsoluteScaling() const override;
    void SetAutoLayout(bool enable, bool now) override;
    bool IsAutoLayout() const override { return m_autoLayout; }
    void UpdateLayout() override;
    bool EnableEvents(bool enable) override;
    C2DPoint GetPosition() const override { return m_position; }
    Core::IEventProvider& GetPositionChangedEventProvider() override { return m_positionChanged; }
    void SetFixedSize(const C2DSize& size) override;
    void SetFixedHeight(const C2DSize& size) override;
    void SetFixedWidth(const C2DSize& size) override;
    void SetMaxSize(const C2DSize& size) override;
    C2DSize GetMaxSize() const override { return m_maxSize; }
    void SetMinSize(const C2DSize& size) override;
    C2DSize GetMinSize() const override { return m_minSize; }
    C2DPoint GetOffset() const override { return m_offset; }
    void SetOffset(const C2DPoint& offset) override;

    bool IsSizeDirty() const { return m_sizeDirty; }
    bool IsLayoutDirty() const { return m_layoutDirty; }
    const C2DDoublePoint& GetOrigin() const { return m_origin; }
    bool IsWidthFixed() const { return m_widthFixed; }
    bool IsHeightFixed() const { return m_heightFixed; }

protected:
    // The setters' common form: a new value is stored and the cell laid out again.
    template <class T>
    void StoreAndUpdate(T& field, const T& value)
    {
        if (field == value)
            return;
        field = value;
        UpdateLayout();
    }
    IGroupLayoutCell* GetParentGroup() const { return m_parent; }
    ILayoutOptions* GetOptions() const { return m_options; }
    void SetSizeDirty(bool dirty) { m_sizeDirty = dirty; }
    void StoreOrigin(const C2DDoublePoint& origin) { m_origin = origin; }
    // Stores the position, notifying when it moved; with clearLayoutDirty the content is placed.
    void StorePosition(const C2DPoint& position, bool clearLayoutDirty);

private:
    void StoreFixedSize(const C2DSize& size);

    bool m_sizeDirty = true;
    bool m_layoutDirty = false;
    C2DPoint m_offset;
    C2DDoublePoint m_origin;
    C2DPoint m_position;
    C2DSize m_size;
    C2DPoint m_savedPosition;
    C2DSize m_savedSize;
    IGroupLayoutCell* m_parent = nullptr;
    ILayoutOptions* m_options = nullptr;
    Core::CEventProvider m_sizeChanged;
    Core::CEventProvider m_positionChanged;
    bool m_eventsEnabled = true;
    bool m_autoLayout = false;
    bool m_display = true;
    bool m_displayChanged = false;
    bool m_scalingChanged = false;
    double m_scaling = 1.0;
    bool m_widthFixed = false;
    bool m_heightFixed = false;
    C2DSize m_maxSize{-1, -1};
    C2DSize m_minSize{-1, -1};
};

} // namespace Corvel::GUI::Layout
