#pragma once

// The plug-in's global settings as the settings dialog edits them: the dialog works on copies of
// the default settings (skin file, output data refresh rate, MIDI CC settings), which are applied
// and saved to the global preferences file only when the user says Ok. The page last shown is
// kept for the next opening, after Cancel too.

#include "audio/plugin/dialogs/PluginSettingsDialog.h"
#include "audio/plugin/settings/DefaultSettings.h"
#include "serialization/XmlDataObject.h"

#include <functional>
#include <memory>
#include <string>

namespace Corvel::Audio::Plugin {

class CGlobalSettingsEditor {
public:
    // All must outlive the editor; the parameter vectors are the plug-in's input and output
    // parameters, one per CC setting.
    CGlobalSettingsEditor(IAudioPluginDefaultSettings& defaults, const IConstMIDICCMessage& lastMessage,
                          const CMIDICCSettingsPane::CParams& inputParams, const CMIDICCSettingsPane::CParams& outputParams);

    // Runs the modal dialog owned by owner (may be null). productName may be null. whileOpen, when
    // given, runs inside the modal run once the dialog shows (tests play the user there). True when
    // the user said Ok and the settings were applied; saved tells whether the file was written.
    bool Run(GUI::WindowHandle owner, const char* productName, bool skinChoice, bool& saved,
             const std::function<void(CPluginSettingsDialog&)>& whileOpen = {});

private:
    IAudioPluginDefaultSettings& m_defaults;
    const IConstMIDICCMessage& m_lastMessage;
    const CMIDICCSettingsPane::CParams& m_inputParams;
    const CMIDICCSettingsPane::CParams& m_outputParams;
    std::unique_ptr<Serialization::CXmlDataObject> m_state;
};

} // namespace Corvel::Audio::Plugin
