#pragma once

// The editor interface through which a host of plug-ins opens, closes and sizes an editor, and
// its adapter over the plug-in GUI application: an editor drawn from a skin can stand for a
// processor that has none of its own.

#include "audio/plugin/PluginGUI.h"
#include "graphics/Graphics2D.h"

namespace Corvel::Audio::Plugin {

class IPluginEditor : public virtual Graphics::IConst2DSize {
public:
    // Opens the editor inside the parent window and shows it; false when it could not open there.
    virtual bool Open(IPluginGUI::WindowHandle parent) = 0;
    virtual void Close() = 0;
    // The host's scale (1 = 100 %).
    virtual void SetScale(double scale) = 0;
};

class CPluginEditor : public IPluginEditor {
public:
    // gui is not owned and outlives the adapter.
    explicit CPluginEditor(IPluginGUI& gui) : m_gui(gui) {}

    bool Open(IPluginGUI::WindowHandle parent) override;
    void Close() override { m_gui.Close(); }
    // A scale equal to the current one reloads nothing (the GUI compares).
    void SetScale(double scale) override { m_gui.SetScaleFactor(scale); }
    Core::C2DSize GetSize() const override { return m_gui.GetSize(); }
    Core::IEventProvider& GetSizeChangedEventProvider() override { return m_gui.GetSizeChangedEventProvider(); }

private:
    IPluginGUI& m_gui;
};

} // namespace Corvel::Audio::Plugin
