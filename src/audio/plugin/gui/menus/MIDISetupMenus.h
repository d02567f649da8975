#pragma once

// The MIDI menus of one control or preset trigger: learn and unlearn, automation, the control's
// setup window and the settings of all controls. The whole menu, the chosen item's effect
// included, runs inside one gesture of the skin, so the plug-in records one change.

#include "audio/plugin/gui/MIDIControlSetupCommands.h"

namespace Corvel::Audio::Plugin {

class IPluginMenuPresenter;

class CMIDISetupMenus : public IMIDISetupMenu {
public:
    // The presenter is not owned; null: the framework's popup menu.
    explicit CMIDISetupMenus(IPluginMenuPresenter* presenter = nullptr) : m_presenter(presenter) {}
    void SetPresenter(IPluginMenuPresenter* presenter) { m_presenter = presenter; }

    void ShowParamMenu(CMIDIAutomSetupCommand& command) override;
    void ShowTriggerMenu(CMIDITriggerSetupCommand& command) override;

private:
    IPluginMenuPresenter* m_presenter;
};

} // namespace Corvel::Audio::Plugin
