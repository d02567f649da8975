#pragma once

// The MIDI menus of one control or preset trigger: learn and unlearn, automation, the control's
// setup window and the settings of all controls. The whole menu, from its opening to the chosen
// item's effect when it closes, runs inside one gesture of the skin, so the plug-in records one
// change.

#include "audio/plugin/gui/MIDIControlSetupCommands.h"
#include "core/Geometry.h"

#include <functional>
#include <memory>

namespace Corvel::GUI {
class CPopupMenu;
} // namespace Corvel::GUI

namespace Corvel::Audio::Plugin {

class IPluginMenuPresenter;

class CMIDISetupMenus : public IMIDISetupMenu {
public:
    // The presenter is not owned; null: the framework's popup menu.
    explicit CMIDISetupMenus(IPluginMenuPresenter* presenter = nullptr);
    // An open menu closes with it; its choice is dropped.
    ~CMIDISetupMenus() override;
    CMIDISetupMenus(const CMIDISetupMenus&) = delete;
    CMIDISetupMenus& operator=(const CMIDISetupMenus&) = delete;
    void SetPresenter(IPluginMenuPresenter* presenter) { m_presenter = presenter; }

    void ShowParamMenu(CMIDIAutomSetupCommand& command) override;
    void ShowTriggerMenu(CMIDITriggerSetupCommand& command) override;

private:
    // Shows the menu (taken) and returns at once; onChosen runs with the chosen position once it
    // closed, at once with -1 when it cannot show.
    void Present(std::unique_ptr<GUI::CPopupMenu> menu, GUI::IWidget* widget, const Core::C2DPoint& mouse,
                 std::function<void(int chosen)> onChosen);

    IPluginMenuPresenter* m_presenter;
    std::unique_ptr<GUI::CPopupMenu> m_shownMenu;
};

} // namespace Corvel::Audio::Plugin
