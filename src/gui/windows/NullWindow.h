#pragma once

// A hidden top-level window that stands in for a host's window before the host gives one: an
// editor opens its GUI here to learn the GUI's size. It is marked, so that no framework window
// takes it as its owner (a dialog owned by an invisible window would never be seen).

#include "gui/widgets/NativeWidget.h"
#include "gui/windows/Window.h"

namespace Corvel::GUI {

class CNullWindow : public CWindow, public CWidgetEventsTarget {
public:
    CNullWindow();
    ~CNullWindow() override;
    CNullWindow(const CNullWindow&) = delete;
    CNullWindow& operator=(const CNullWindow&) = delete;

    // A frame window without owner (the owner asked for is ignored), hidden, marked.
    bool CreateNativeWindow(WindowHandle owner) override;
    IWidgetEventsTarget& GetEventsTarget() override { return *this; }
    // The window's creation needs nothing of the default handler.
    bool OnCreate(const IWindowCreateEvent& event) override;
};

} // namespace Corvel::GUI
