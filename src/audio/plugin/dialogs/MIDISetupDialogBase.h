#pragma once

// The frame the two small MIDI setup windows share: a modeless window owned by the editor, with a
// table of a header row and a row of controls over named values of the dialog. Every change is
// applied at once; while the user holds a control, the editor's edit lock is held, and the edit
// event tells the opener once per gesture that the user edited the setting. The window may be
// created and destroyed any number of times; each creation builds fresh controls.

#include "audio/plugin/dialogs/MIDISettingControls.h"
#include "audio/plugin/dialogs/MIDISetupInterfaces.h"
#include "core/events/Command.h"
#include "core/threads/CriticalSection.h"
#include "gui/layout/LayoutTable.h"
#include "gui/windows/Window.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Corvel::Audio::Plugin {

class CMIDISetupDialogBase : public GUI::CWindow, public GUI::CWidgetEventsTarget {
public:
    // The lock must outlive the dialog.
    explicit CMIDISetupDialogBase(Core::ILock& editLock);
    ~CMIDISetupDialogBase() override;

    Core::IEventProvider& GetEditEventProvider() { return m_editEvent; }

    // The dialog's value of that name; null when it has none.
    ICaptureParam* GetModelObject(const char* id) const;
    const CMIDISettingControls& GetControls() const { return m_controls; }
    const CDialogLabels& GetLabels() const { return m_labels; }

    bool CreateNativeWindow(GUI::WindowHandle owner) override { return CreateToolFrameWindow(owner); }
    GUI::IWidgetEventsTarget& GetEventsTarget() override { return *this; }
    bool OnCreate(const GUI::IWindowCreateEvent& event) override;
    void OnDestroy(const GUI::IEvent& event) override;

protected:
    // Subclasses' destructors call it first: the window goes and learning stops while the
    // subclass still lives.
    void CloseAndTearDown();
    // Taken over.
    void AddModelObject(const char* id, ICaptureParam* value);
    // The window's title.
    virtual std::string GetDialogTitle() const = 0;
    // Fills the header row and the control row of the table (the current row is the header's).
    virtual void BuildTable(GUI::Layout::CTableLayoutCell& table, const CDialogFonts& fonts) = 0;
    // Learning stops when the window goes.
    virtual void StopLearning() = 0;
    // The dialog's value of that name, for a control: while the user holds a gesture on it, the
    // edit lock is held. Null when it has none.
    ICaptureParam* GetCapturedModelObject(const char* id);
    // The controls' host, for the subclasses' controls and labels.
    GUI::CLightWidgetAdapter& GetBackground() { return m_background; }
    CMIDISettingControls& GetWritableControls() { return m_controls; }
    CDialogLabels& GetWritableLabels() { return m_labels; }
    // The dialog's own setting values are writes of the user, whatever the control.
    static GUI::Layout::ILayoutCell* ControlCell(GUI::IWidget* widget);

private:
    void TearDown();
    void ReleaseControls();
    void OnBeginCapture();
    void OnEndCapture();

    Core::ILock& m_editLock;
    // Gestures that hold the edit lock now; the window may close in the middle of one (Escape in an
    // edit box), whose end then never comes.
    int m_heldGestures = 0;
    std::map<std::string, std::unique_ptr<ICaptureParam>> m_model;
    GUI::CLightWidgetAdapter m_background;
    CDialogLabels m_labels;
    CMIDISettingControls m_controls;
    std::vector<ICaptureParam*> m_captureSources;
    Core::CEventProvider m_editEvent;
    Core::TCommand<CMIDISetupDialogBase> m_beginCommand;
    Core::TCommand<CMIDISetupDialogBase> m_endCommand;
};

// What a control's MIDI menu keeps (IMIDISetupDialog): the dialog, owned, whose edit event it
// listens to. The window's own event providers keep their names.
class CMIDISetupDialogHolder : public IMIDISetupDialog {
public:
    explicit CMIDISetupDialogHolder(std::unique_ptr<CMIDISetupDialogBase> dialog) : m_dialog(std::move(dialog)) {}
    Core::IEventProvider& GetEventProvider() override { return m_dialog->GetEditEventProvider(); }
    CMIDISetupDialogBase& GetDialog() const { return *m_dialog; }

private:
    std::unique_ptr<CMIDISetupDialogBase> m_dialog;
};

} // namespace Corvel::Audio::Plugin
