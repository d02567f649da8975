#pragma once

// The MIDI setup windows of one control: CGUIControlSetupDialog edits the MIDI CC setting of a
// plug-in parameter (MIDI and automation on or off, channel, controller number, learning, response
// curve and range), CGUIActionTriggerSetupDialog the trigger of an action (MIDI on or off, channel,
// controller number, learning). Both apply every change at once and have no Ok or Cancel.

#include "audio/plugin/dialogs/MIDILearners.h"
#include "audio/plugin/dialogs/MIDISetupDialogBase.h"

#include <string>

namespace Corvel::Audio::Plugin {

class CGUIControlSetupDialog : public CMIDISetupDialogBase {
public:
    // All must outlive the dialog; the descriptor is the parameter's.
    CGUIControlSetupDialog(IMIDICCSetting& setting, const IConstMIDICCMessage& learnSource,
                           const DataModel::Objects::IConstParamInfo& parameterDescriptor, Core::ILock& editLock, bool output);
    ~CGUIControlSetupDialog() override;

    CMIDILearner& GetLearner() { return m_learner; }

protected:
    std::string GetDialogTitle() const override;
    void BuildTable(GUI::Layout::CTableLayoutCell& table, const CDialogFonts& fonts) override;
    void StopLearning() override { m_learner.SetEnabled(false); }

private:
    IMIDICCSetting& m_setting;
    std::string m_name;
    bool m_output;
    CMIDILearner m_learner;
};

class CGUIActionTriggerSetupDialog : public CMIDISetupDialogBase {
public:
    CGUIActionTriggerSetupDialog(IMIDIActionTriggerSetting& trigger, const IConstMIDICCMessage& learnSource, const char* actionName,
                                 Core::ILock& editLock);
    ~CGUIActionTriggerSetupDialog() override;

    CMIDITriggerLearner& GetLearner() { return m_learner; }

protected:
    std::string GetDialogTitle() const override;
    void BuildTable(GUI::Layout::CTableLayoutCell& table, const CDialogFonts& fonts) override;
    void StopLearning() override { m_learner.SetEnabled(false); }

private:
    IMIDIActionTriggerSetting& m_trigger;
    std::string m_name;
    CMIDITriggerLearner m_learner;
};

} // namespace Corvel::Audio::Plugin
