#pragma once

// Native windows and widgets of a skin are not created while the skin is read: an open command
// creates each one in its parent when the window that holds them opens (the open list runs it).

#include "core/events/Command.h"
#include "gui/widgets/LightWidget.h"
#include "gui/widgets/NativeWidget.h"

namespace Corvel::AppEngine {

inline bool CreateChildIn(GUI::IChildCreate& child, GUI::ILightWidget& parent) { return child.CreateInLightWidget(parent); }
inline bool CreateChildIn(GUI::IChildCreate& child, GUI::IWidget& parent) { return child.CreateInWidget(parent); }

template <class TParent>
class TOpenWindowCommand : public Core::TIReturnCommand<bool> {
public:
    TOpenWindowCommand(GUI::IChildCreate& window, TParent& parent) : m_window(window), m_parent(parent) {}
    bool Execute() override { return CreateChildIn(m_window, m_parent); }

private:
    GUI::IChildCreate& m_window;
    TParent& m_parent;
};

// The widget goes above the native sibling made before it (null: to the back), so that the
// stacking follows the markup.
template <class TParent>
class TOpenWidgetCommand : public Core::TIReturnCommand<bool> {
public:
    TOpenWidgetCommand(GUI::ICreatableWidget& widget, TParent& parent, GUI::IWidget* previous)
        : m_widget(widget), m_parent(parent), m_previous(previous)
    {
    }
    bool Execute() override
    {
        if (!CreateChildIn(m_widget, m_parent))
            return false; // an uncreated widget has no place in the stacking
        if (m_previous)
            m_widget.PlaceAbove(*m_previous);
        else
            m_widget.SendToBack();
        return true;
    }

private:
    GUI::ICreatableWidget& m_widget;
    TParent& m_parent;
    GUI::IWidget* m_previous;
};

} // namespace Corvel::AppEngine
