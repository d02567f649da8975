#pragma once

// The skin GUI's questions to the user on a desktop: errors in the system's error message box
// owned by the skin window, file choices in the desktop's file-open and file-save dialogs. Both
// leave the user's answer to the GUI layer, which never blocks a run without a display (the box
// goes to standard error, a dialog without its program counts as cancelled).

#include "audio/plugin/gui/AudioPluginSkinGUI.h"

namespace Corvel::Audio::Plugin {

class CSkinGUIDialogs : public ISkinGUIDialogs {
public:
    // The widget owns the dialogs' windows and must outlive them.
    explicit CSkinGUIDialogs(IPluginSkinWidget& owner) : m_owner(owner) {}

    void ShowError(const char* caption, const char* message) override;
    void ChooseFile(const char* title, const char* filterName, const char* pattern, const char* proposal, bool save,
                    std::function<void(const std::string& chosen)> onChosen) override;

private:
    IPluginSkinWidget& m_owner;
};

} // namespace Corvel::Audio::Plugin
