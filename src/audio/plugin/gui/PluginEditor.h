#pragma once

// The editor interface through which a host of plug-ins opens, closes and sizes an editor, and
// its adapter over the plug-in GUI application: an editor drawn from a skin can stand for a
// processor that has none of its own.

#include "audio/plugin/PluginGUI.h"
#include "graphics/Graphics2D.h"

namespace Corvel::Audio::Plugin {

// Every call on the GUI thread. GetSize is the editor's size in pixels (0 x 0 while closed); its
// event is notified whenever that size changes.
class IPluginEditor : public virtual Graphics::IConst2DSize {
public:
    // Opens the editor inside the parent window and shows it, closing an earlier opening first; the
    // size is known when it returns. False when it could not open there.
    virtual bool Open(IPluginGUI::WindowHandle parent) = 0;
    // Does nothing while closed; the size becomes 0 x 0.
    virtual void Close() = 0;
    // The host's scale or zoom (1 = 100 %); false when the editor cannot scale.
    virtual bool SetScale(double scale) = 0;
    // Called about every 50 ms by the window that shows the editor, while it is open.
    virtual void Idle() = 0;
};

class CPluginEditor : public IPluginEditor {
public:
    // gui is not owned and outlives the adapter.
    explicit CPluginEditor(IPluginGUI& gui) : m_gui(gui) {}

    bool Open(IPluginGUI::WindowHandle parent) override;
    void Close() override { m_gui.Close(); }
    // A scale equal to the current one reloads nothing (the GUI compares).
    bool SetScale(double scale) override { return m_gui.SetScaleFactor(scale); }
    // The GUI runs on its own timers.
    void Idle() override {}
    Core::C2DSize GetSize() const override { return m_gui.GetSize(); }
    Core::IEventProvider& GetSizeChangedEventProvider() override { return m_gui.GetSizeChangedEventProvider(); }

private:
    IPluginGUI& m_gui;
};

} // namespace Corvel::Audio::Plugin
