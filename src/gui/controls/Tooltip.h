#pragma once

// Tooltips over native widgets: one tooltip control (TooltipControl.h) owned by the widget's
// window holds one tool covering that whole window. Most skin controls are light widgets inside
// one native window, so the tooltip keeps tracked areas, each a widget with its own text; the
// area under the mouse puts its text into the tool. The tooltip watches each area's widget and
// relays its mouse to the control, which it also hides when a button goes down (unless it stays
// on clicks) and when the mouse leaves. Texts are observable values, so a tip can follow a
// parameter's current text.

#include "core/events/Capture.h"
#include "core/events/Command.h"
#include "core/objects/Ownership.h"
#include "core/events/Values.h"
#include "graphics/Font.h"
#include "gui/widgets/NativeWidget.h"

#include <vector>

namespace Corvel::GUI::Widgets {

using TooltipText = Core::TIConstValue<const char*>;

class CTooltipBase : public CWidget {
public:
    // One tracked area: a widget and the text shown while the mouse is over it.
    class TTArea {
    public:
        TTArea(CTooltipBase& tooltip, IWidgetBase* target, ILightWidget* lightWidget, const TooltipText* text, bool textOwned);
        ~TTArea();
        TTArea(const TTArea&) = delete;
        TTArea& operator=(const TTArea&) = delete;

        void Register();
        // Stops watching the widget and the text; final also lets go of the text.
        void Disconnect(bool final);
        // What the window's destruction undoes; the area stays and registers again later.
        void Unregister();
        IWidgetBase* GetTarget() const { return m_target; }
        bool IsActive() const { return m_active; }

    private:
        void OnTextChanged();
        void OnMouseOverChanged();
        void ShowOwnText();

        Core::TCommand<TTArea> m_textCommand{this, &TTArea::OnTextChanged};
        Core::TOwnership<const TooltipText> m_text;
        Core::ICommand* m_mouseOverListener = nullptr;
        Core::TIArgCommand<const IEvent&>* m_eventsListener = nullptr;
        IWidgetBase* m_target;
        ILightWidget* m_lightWidget;
        CTooltipBase& m_tooltip;
        bool m_active;
        bool m_textListening = false;
    };

    static constexpr int kBalloonStyle = 1;

    CTooltipBase(const TooltipText* text, int style, bool textOwned);
    ~CTooltipBase() override;

    // The light widget becomes mouse sensitive and gets an area of its own.
    bool AddArea(ILightWidget& lightWidget, const TooltipText* text, bool textOwned);
    void RemoveAllAreas(bool final);
    // Before the window exists these do nothing: text and font are applied at creation.
    void SetText(const char* text);
    void SetFont(const Graphics::IFont& font);
    // The font the tooltip control draws with (the desktop's tooltip font unless one was set).
    Graphics::IFont& GetFont();
    void SetShowOnClick(bool showOnClick) { m_showOnClick = showOnClick; }
    std::size_t GetAreaCount() const { return m_areas.size(); }

    bool CreateInLightWidgetImpl(ILightWidget& host) override;
    bool CreateInWidgetImpl(IWidget& parent) override;
    IWidgetEventsTarget& GetEventsTarget() override { return m_eventsTarget; }

private:
    class CEventsTarget : public CWidgetEventsTarget {
    public:
        CEventsTarget(CTooltipBase& tooltip, IWidgetEventsTarget& next) : CWidgetEventsTarget(&next), m_tooltip(tooltip) {}
        void OnDestroy(const IEvent& event) override;

    private:
        CTooltipBase& m_tooltip;
    };

    bool CreateNative(IWidget& owner);
    bool HasArea(const IWidgetBase* target) const;
    void OnTargetEvent(const IEvent& event);
    void Relay(unsigned message);
    void Activate(bool active);
    const TooltipText* GetOwnText() const { return m_text.Get(); }

    CEventsTarget m_eventsTarget;
    WindowHandle m_ownerWindow = nullptr;
    int m_style;
    bool m_showOnClick = false;
    Graphics::IFont* m_font;
    bool m_fontSet = false;
    Platform::NativeFont m_adoptedFont = nullptr; // the control's font that m_font was made from
    Core::TOwnership<const TooltipText> m_text;
    std::vector<TTArea*> m_areas;
};

namespace TooltipDetail {
// The text value a CTooltip holds, made before the tooltip that shows it.
struct CTooltipOwnText {
    DataModel::CCaptureText ownText{""};
};
} // namespace TooltipDetail

// A tooltip with a text of its own, empty at first.
class CTooltip : private TooltipDetail::CTooltipOwnText, public CTooltipBase {
public:
    explicit CTooltip(int style) : CTooltipBase(&ownText, style, false) {}
    DataModel::CCaptureText& GetTextValue() { return ownText; }
};

} // namespace Corvel::GUI::Widgets
