#pragma once

// A child widget that shows one content widget larger than itself and scrolls it with scroll
// bars, the arrow and page keys and the mouse wheel. The content is a child window of the pane
// that scrolling moves; the pane clips it. The bars are small child widgets of the pane drawn
// here (a strip at the right and at the bottom), kept above the content.

#include "core/objects/Ownership.h"
#include "graphics/ImageDrawers.h"
#include "gui/widgets/NativeWidget.h"

#include <memory>

namespace Corvel::GUI::Widgets {

// The scroll requests of the bars, in the numbers of the native scroll messages.
namespace ScrollRequests {
inline constexpr int kLineUp = 0;
inline constexpr int kLineDown = 1;
inline constexpr int kPageUp = 2;
inline constexpr int kPageDown = 3;
inline constexpr int kThumbPosition = 4;
inline constexpr int kThumbTrack = 5;
inline constexpr int kTop = 6;
inline constexpr int kBottom = 7;
inline constexpr int kEndScroll = 8;
} // namespace ScrollRequests

// Message numbers of the scroll requests: the request in the low word of wParam, the track
// position in the high word.
inline constexpr unsigned kHScrollMessage = 0x0114;
inline constexpr unsigned kVScrollMessage = 0x0115;

class CScrollablePane : public CWidget {
public:
    static constexpr int kBarThickness = 10;

    // Range 0 to max, page visible at once, position within 0 to max - page.
    struct CScrollInfo {
        int max = 0;
        int page = 0;
        int position = 0;
    };

    CScrollablePane();
    ~CScrollablePane() override;

    // Replaces the content (an owned old content is deleted); the new one is put at (0, 0).
    void SetContent(Core::TOwnership<IWidget> content);
    IWidget* GetContent() const { return m_content.Get(); }
    void SetHorizontalLineStep(int step) { m_lineStep[0] = step; }
    void SetVerticalLineStep(int step) { m_lineStep[1] = step; }
    void ShowHorizontalScrollBar(bool show);
    void ShowVerticalScrollBar(bool show);
    bool HasHorizontalScrollBar() const { return m_barShown[0]; }
    bool HasVerticalScrollBar() const { return m_barShown[1]; }
    void ScrollHorizontally(int lines);
    void ScrollVertically(int lines);
    // axis 0 horizontal, 1 vertical.
    const CScrollInfo& GetScrollInfo(int axis) const { return m_info[axis]; }
    // A bar's request; returns whether the content moved.
    bool HandleScrollRequest(int axis, int request, int trackPosition);

    bool CreateInWidgetImpl(IWidget& parent) override;
    Graphics::I2DGraphics* GetGraphics() override { return &m_background; }
    IMouseTarget& GetMouseTarget() override { return m_mouseTarget; }
    IKeyboardTarget& GetKeyboardTarget() override { return m_keyboardTarget; }
    void OnNativeEvent(const INativeEvent& event) override;

private:
    class CBar;
    class CPaneMouseTarget : public CMouseTarget {
    public:
        explicit CPaneMouseTarget(CScrollablePane& pane) : m_pane(pane) {}
        void OnMouseWheel(const IMouseWheelEvent& event) override;

    private:
        CScrollablePane& m_pane;
    };
    class CPaneKeyboardTarget : public CKeyboardTarget {
    public:
        explicit CPaneKeyboardTarget(CScrollablePane& pane) : m_pane(pane) {}
        bool AcceptsKey(const IKeyEvent& event) override;
        void OnKeyDown(const IKeyEvent& event) override;

    private:
        CScrollablePane& m_pane;
    };

    // The area left to the content: the client size minus the shown bars.
    C2DSize GetViewportSize(const C2DSize& clientSize) const;
    void UpdateScrollRanges(const C2DSize& clientSize, bool force);
    void ScrollTo(int axis, std::int64_t position);
    void ScrollByLines(int axis, int lines);
    void PlaceBars(const C2DSize& clientSize);
    void OnContentSizeChanged();

    Graphics::CColorDrawer m_background;
    C2DSize m_contentSize;
    int m_lineStep[2] = {1, 1};
    bool m_barShown[2] = {false, false};
    CScrollInfo m_info[2];
    Core::TOwnership<IWidget> m_content;
    Core::TCommand<CScrollablePane> m_contentListener;
    CPaneMouseTarget m_mouseTarget;
    CPaneKeyboardTarget m_keyboardTarget;
    std::unique_ptr<CBar> m_bars[2];
};

} // namespace Corvel::GUI::Widgets
