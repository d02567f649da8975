#pragma once

// Group cells: rows, columns and layer stacks of child cells, optionally reflowed into lines.
// The table (LayoutTable.h) and the widget cells (WidgetLayoutCell.h) share the base group.

#include "core/events/Command.h"
#include "gui/layout/LayoutCell.h"

#include <list>
#include <memory>
#include <vector>

namespace Corvel::GUI::Layout {

enum ELayoutType : std::int32_t { kLayoutRow = 0, kLayoutColumn = 1, kLayoutLayerStack = 2 };

class IGroupLayoutCell : public virtual ILayoutCell {
public:
    // A null child is refused (null result). The result is the element's own options.
    virtual ILayoutOptions* AddCell(ILayoutCell* child, const CLayoutOptions& options, bool owned) = 0;
    virtual void RemoveCell(ILayoutCell* child, bool deleteOwned) = 0;
    virtual void SetInsertionCell(ILayoutCell* child) = 0;
    virtual ILayoutCell* GetInsertionCell() const = 0;
    virtual void SetAutoWidth(bool autoWidth) = 0;
    virtual void SetAutoHeight(bool autoHeight) = 0;
    virtual void SetPresetSize(const C2DSize& size) = 0;
    virtual void SetInternalAlign(std::int32_t hAlign, std::int32_t vAlign) = 0;
    virtual void SetInternalHAlign(std::int32_t align) = 0;
    virtual std::int32_t GetInternalHAlign() const = 0;
    virtual void SetInternalVAlign(std::int32_t align) = 0;
    virtual std::int32_t GetInternalVAlign() const = 0;
    virtual void SetHMargin(std::int32_t margin) = 0;
    virtual std::int32_t GetHMargin() const = 0;
    virtual void SetVMargin(std::int32_t margin) = 0;
    virtual std::int32_t GetVMargin() const = 0;
};

// One child of a group or a table row, with its options; an owned child goes with its element.
struct CLayoutElement {
    CLayoutElement(ILayoutCell* child_, const CLayoutOptions& options_, bool owned_)
        : child(child_), options(std::make_unique<CLayoutOptions>(options_)), owned(owned_)
    {
    }
    ILayoutCell* child;
    std::unique_ptr<CLayoutOptions> options;
    bool owned;
};
using CLayoutElements = std::list<CLayoutElement>;

// Rows and columns share their arithmetic: axis 0 is horizontal, 1 vertical.
namespace Detail {
inline std::int32_t& AxisOf(C2DSize& size, int axis) { return axis == 0 ? size.width : size.height; }
inline std::int32_t AxisOf(const C2DSize& size, int axis) { return axis == 0 ? size.width : size.height; }
inline std::int32_t& AxisOf(C2DPoint& point, int axis) { return axis == 0 ? point.x : point.y; }
inline bool IsPositionSet(const CLayoutOptions& options, int axis)
{
    return axis == 0 ? options.IsHPositionSet() : options.IsVPositionSet();
}
inline std::int32_t PositionOf(const CLayoutOptions& options, int axis)
{
    return axis == 0 ? options.GetHPosition() : options.GetVPosition();
}
inline std::int32_t AlignOf(const CLayoutOptions& options, int axis)
{
    return axis == 0 ? static_cast<std::int32_t>(options.GetHAlign()) : static_cast<std::int32_t>(options.GetVAlign());
}
inline double RatioOf(const CLayoutOptions& options, int axis)
{
    return axis == 0 ? options.GetRelativeWidthValue() : options.GetRelativeHeightValue();
}
// Offset of a box of length inner inside outer (margin on each side): 0 start, 1 centre (the
// middle of the whole box, margins ignored), 2 end.
inline std::int32_t AlignedOffset(std::int32_t align, std::int32_t outer, std::int32_t inner, std::int32_t margin)
{
    const std::int64_t spare = static_cast<std::int64_t>(outer) - inner;
    if (align == 1)
        return SaturateToInt(spare / 2 - margin);
    if (align == 2)
        return SaturateToInt(spare - 2 * static_cast<std::int64_t>(margin));
    return 0;
}
} // namespace Detail

class CBaseGroupLayoutCell : public CLayoutCell, public virtual IGroupLayoutCell {
public:
    CBaseGroupLayoutCell(const C2DSize& presetSize, std::int32_t hMargin, std::int32_t vMargin);

    virtual void SetAutoSize(bool autoSize);
    virtual void ComputeNaturalSize(bool update) = 0;
    // The child's size in this group's units; with update, its size is recomputed first and a
    // relative axis counts only the child's minimum.
    virtual C2DSize GetCellSize(const CLayoutElement& element, bool update);

    void UpdateSize() override;
    void SetAutoWidth(bool autoWidth) override;
    void SetAutoHeight(bool autoHeight) override;
    void SetPresetSize(const C2DSize& size) override;
    void SetInternalAlign(std::int32_t hAlign, std::int32_t vAlign) override;
    void SetInternalHAlign(std::int32_t align) override;
    std::int32_t GetInternalHAlign() const override { return m_internalHAlign; }
    void SetInternalVAlign(std::int32_t align) override;
    std::int32_t GetInternalVAlign() const override { return m_internalVAlign; }
    void SetHMargin(std::int32_t margin) override;
    std::int32_t GetHMargin() const override { return m_hMargin; }
    void SetVMargin(std::int32_t margin) override;
    std::int32_t GetVMargin() const override { return m_vMargin; }

    C2DSize GetPresetSize() const { return m_presetSize; }
    C2DSize GetNaturalSize() const { return m_naturalSize; }
    bool IsAutoWidth() const { return m_autoWidth; }
    bool IsAutoHeight() const { return m_autoHeight; }

protected:
    static C2DSize GetScaledSize(const CLayoutElement& element);
    // Divides by the child's scaling and hands it to the child's SetSize.
    static void SetScaledSize(const CLayoutElement& element, const C2DSize& size);
    // Window-pixel origin of a child at p in the content box.
    C2DDoublePoint GetChildOrigin(const C2DPoint& p) const;
    void AttachElement(CLayoutElement& element);
    void DetachElement(CLayoutElement& element, bool deleteOwned);
    void SetNaturalSize(const C2DSize& size) { m_naturalSize = size; }
    // Presets the size without layout (widget cells following their widget).
    void StorePresetSize(const C2DSize& size) { m_presetSize = size; }

private:
    void OnOptionsChanged() { UpdateLayout(); }

    Core::TCommand<CBaseGroupLayoutCell> m_optionsListener{this, &CBaseGroupLayoutCell::OnOptionsChanged};
    std::int32_t m_hMargin;
    std::int32_t m_vMargin;
    C2DSize m_presetSize;
    std::int32_t m_internalHAlign = 0;
    std::int32_t m_internalVAlign = 0;
    bool m_autoWidth = true;
    bool m_autoHeight = true;
    C2DSize m_naturalSize;
};

class CGroupLayoutCell : public CBaseGroupLayoutCell {
public:
    CGroupLayoutCell(std::int32_t width, std::int32_t height, std::int32_t hMargin, std::int32_t vMargin,
                     std::int32_t spacing, ELayoutType type);
    ~CGroupLayoutCell() override;

    ILayoutOptions* AddCell(ILayoutCell* child, const CLayoutOptions& options, bool owned) override;
    void RemoveCell(ILayoutCell* child, bool deleteOwned) override;
    void SetInsertionCell(ILayoutCell* child) override;
    ILayoutCell* GetInsertionCell() const override;
    void Clear() override;
    void UpdateVisibility() override;
    void Place(const C2DDoublePoint& origin, const C2DPoint& position) override;
    void SetAutoLayout(bool enable, bool now) override;
    bool EnableEvents(bool enable) override;
    void ComputeNaturalSize(bool update) override;

    void SetSpacing(std::int32_t spacing);
    std::int32_t GetSpacing() const { return m_spacing; }
    void SetSpacingFlex(double flex);
    double GetEffectiveSpacing() const { return m_effectiveSpacing; }
    void SetLayoutType(ELayoutType type);
    ELayoutType GetLayoutType() const { return m_type; }
    void SetReflow(bool reflow);
    bool GetReflow() const { return m_reflow; }
    void SetFlip(bool flip);

protected:
    // Visits the elements in placement order (reversed when flipped).
    template <class F>
    void ForEachElement(F&& visit);
    void PlaceHiddenChildren();

private:
    void ComputeLineNaturalSize(bool update, int mainAxis);
    void ComputeReflowNaturalSize(bool update, int mainAxis);
    void ComputeStackNaturalSize(bool update);
    void PlaceLine(int mainAxis);
    void PlaceStack();
    void PlaceReflowed(int mainAxis);
    bool ApplyFlex(double totalFlex);
    std::int32_t GetReflowAvailable(int mainAxis) const;

    CLayoutElements m_elements;
    CLayoutElements::iterator m_insertion;
    std::int32_t m_spacing;
    double m_spacingFlex = 0.0;
    double m_effectiveSpacing;
    ELayoutType m_type;
    bool m_reflow = false;
    bool m_flip = false;
};

} // namespace Corvel::GUI::Layout
