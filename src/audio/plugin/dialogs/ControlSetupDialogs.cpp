/*
 * Builds the two setup windows for a single control. Each constructor wraps the properties of its
 * setting, and the on/off state of its learner, as named model objects; BuildTable later fetches
 * them by the same names and puts a check box, edit box, button, list or range text on each. An
 * edit thus goes from the widget through the model object into the setting, with no copy held by
 * the dialog. The names used in a constructor and in its BuildTable must therefore stay in step.
 */
#include "audio/plugin/dialogs/ControlSetupDialogs.h"

#include "audio/plugin/dialogs/SettingsPaneSupport.h"
#include "gui/layout/WidgetLayoutCell.h"

namespace Corvel::Audio::Plugin {

namespace {

using GUI::Layout::CLayoutOptions;

// The learner's state as a boolean value that follows the learner.
ICaptureParam* NewLearnValue(Core::IEnable& learner)
{
    // The event provider matters as much as the two lambdas: learning can be switched off by code,
    // as StopLearning does, and the value needs the event to notice that.
    auto* wrapper = new CEnableWrapper(
        &learner, [](Core::IEnable* e) { return e->IsEnabled(); }, [](Core::IEnable* e, bool on) { e->SetEnabled(on); },
        &learner.GetEnabledChangedEventProvider());
    wrapper->GetWritableInfo().CopyFrom(MakeSettingsParamInfo(kSettingsBooleanType, 0, 1, 0));
    return wrapper;
}

// Binds one property of the trigger through a pair of member function pointers. The trigger's
// changed event goes along, so that the field can follow changes made elsewhere, such as by
// learning. Getter and setter are separate template types because their signatures differ.
template <class TGet, class TSet>
ICaptureParam* NewTriggerField(IMIDIActionTriggerSetting& trigger, const CSettingsParamInfo& info, TGet getter, TSet setter)
{
    return DataModel::CreateCaptureValueWrapper(&trigger, static_cast<const ISettingsParamInfo&>(info), getter, setter,
                                                &trigger.GetChangedEventProvider());
}

// Adds one two-line header cell. secondBold tells a second line that belongs to the title, such as
// "Response", from a range hint such as "(0-127)", which is set in the plain font.
void AddHeader(CDialogLabels& labels, GUI::Layout::CTableLayoutCell& table, const char* first, const char* second, bool secondBold,
               const CDialogFonts& fonts)
{
    CLayoutOptions top;
    top.SetVAlign(GUI::Layout::kAlignTop);
    table.AddCell(labels.HeaderCell(first, second, *fonts.bold, secondBold ? *fonts.bold : *fonts.plain), top, true);
}

} // namespace

// The name is copied into a string, with a null name taken as empty, while the setting is kept by
// reference and edited in place.
CGUIControlSetupDialog::CGUIControlSetupDialog(IMIDICCSetting& setting, const IConstMIDICCMessage& learnSource,
                                               const DataModel::Objects::IConstParamInfo& parameterDescriptor, Core::ILock& editLock,
                                               bool output)
    : CMIDISetupDialogBase(editLock), m_setting(setting),
      m_name(parameterDescriptor.GetName() != nullptr ? parameterDescriptor.GetName() : ""), m_output(output),
      m_learner(learnSource, setting)
{
    // The fields share the setting's own changed event, so a value that reaches the setting by
    // another way than its widget can still be shown.
    Core::IEventProvider* changed = &setting.GetChangedEventProvider();
    const struct {
        const char* id;
        EMIDISettingField field;
    } fields[] = {{"automationEnabled", EMIDISettingField::kAutomation}, {"midiEnabled", EMIDISettingField::kMIDI},
                  {"channel", EMIDISettingField::kChannel},             {"number", EMIDISettingField::kNumber},
                  {"curve", EMIDISettingField::kCurve},                 {"min", EMIDISettingField::kMin},
                  {"max", EMIDISettingField::kMax}};
    // Automation exists for outputs only. For an input its id is not registered, and BuildTable
    // does not ask for it either, so an input dialog has six setting fields and an output dialog
    // seven.
    for (const auto& f : fields)
        if (output || f.field != EMIDISettingField::kAutomation)
            AddModelObject(f.id, NewMIDISettingParam(setting, f.field, output, &parameterDescriptor, changed));
    // m_learner is a member and so is complete before this body runs; the learn value refers to it
    // for as long as the dialog lives.
    AddModelObject("learn", NewLearnValue(m_learner));
}

CGUIControlSetupDialog::~CGUIControlSetupDialog()
{
    // This has to happen here and not in the base destructor: once this body ends, m_learner is
    // destroyed and a call to StopLearning no longer reaches this class.
    CloseAndTearDown();
}

std::string CGUIControlSetupDialog::GetDialogTitle() const
{
    return "\"" + m_name + (m_output ? " - MIDI & Automation Output Settings" : " - MIDI & Automation Input Settings");
}

// Fills a header row and one row of controls. The cells have no column numbers, so both rows must
// add theirs in the same order and number: ten for an output, nine for an input, which lacks
// "Autom.".
void CGUIControlSetupDialog::BuildTable(GUI::Layout::CTableLayoutCell& table, const CDialogFonts& fonts)
{
    CDialogLabels& labels = GetWritableLabels();
    if (m_output)
        AddHeader(labels, table, "Enable", "Autom.", true, fonts);
    AddHeader(labels, table, "Enable", "MIDI", true, fonts);
    AddHeader(labels, table, "Channel", m_output ? "(1-16)" : "(0-16)", false, fonts);
    AddHeader(labels, table, "CC", "(0-127)", false, fonts);
    // The Learn button has no title, so the three blanks stand over that button and the two empty
    // cells that follow it.
    for (int i = 0; i < 3; ++i)
        table.AddCell(NewEmptyCell(), CLayoutOptions(), true);
    AddHeader(labels, table, "Control", "Response", true, fonts);
    AddHeader(labels, table, "Control", "Min", true, fonts);
    AddHeader(labels, table, "Control", "Max", true, fonts);

    table.AddRow(GUI::Layout::CTableRowOptions());
    CMIDISettingControls& c = GetWritableControls();
    GUI::CLightWidgetAdapter& host = GetBackground();
    // The controls are stored in the base class's set first and placed in the table afterwards. A
    // field without a model object simply leaves its control null.
    if (ICaptureParam* value = m_output ? GetCapturedModelObject("automationEnabled") : nullptr)
        c.automation = NewSettingCheckBox(value, host);
    if (ICaptureParam* value = GetCapturedModelObject("midiEnabled"))
        c.midi = NewSettingCheckBox(value, host);
    if (ICaptureParam* value = GetCapturedModelObject("channel"))
        c.channel = NewSettingEditBox(value, host);
    if (ICaptureParam* value = GetCapturedModelObject("number"))
        c.number = NewSettingEditBox(value, host);
    if (ICaptureParam* value = GetCapturedModelObject("learn"))
        c.learn = NewLearnButton(value, host);
    if (ICaptureParam* value = GetCapturedModelObject("curve"))
        c.response = NewResponseList(value, m_output, *fonts.plain, host);
    if (ICaptureParam* value = GetCapturedModelObject("min"))
        c.min = NewRangeText(value, *fonts.plain, host);
    if (ICaptureParam* value = GetCapturedModelObject("max"))
        c.max = NewRangeText(value, *fonts.plain, host);
    // The casts give the list one element type, which a braced list in a range-based for needs.
    // For an input the automation box is null and is skipped, matching the header that was left
    // out above.
    for (GUI::IWidget* widget : {static_cast<GUI::IWidget*>(c.automation.get()), static_cast<GUI::IWidget*>(c.midi.get()),
                                 static_cast<GUI::IWidget*>(c.channel.get()), static_cast<GUI::IWidget*>(c.number.get()),
                                 static_cast<GUI::IWidget*>(c.learn.get())})
        if (widget != nullptr)
            table.AddCell(ControlCell(widget), CLayoutOptions(), true);
    for (int i = 0; i < 2; ++i)
        table.AddCell(NewEmptyCell(), CLayoutOptions(), true);
    table.AddCell(ControlCell(c.response.get()), CLayoutOptions(), true);
    // The range texts are light widgets and so need a different kind of layout cell from the
    // window controls before them.
    for (auto* text : {c.min.get(), c.max.get()})
        if (text != nullptr)
            table.AddCell(new GUI::CLightWidgetLayoutCell(*text, 0, 0, 0, GUI::Layout::kLayoutColumn), CLayoutOptions(), true);
}

// Channel accepts 0 to 16 and the controller number 0 to 127, the same ranges as the header texts
// in BuildTable; change them together.
CGUIActionTriggerSetupDialog::CGUIActionTriggerSetupDialog(IMIDIActionTriggerSetting& trigger, const IConstMIDICCMessage& learnSource,
                                                           const char* actionName, Core::ILock& editLock)
    : CMIDISetupDialogBase(editLock), m_trigger(trigger), m_name(actionName != nullptr ? actionName : ""),
      m_learner(learnSource, trigger)
{
    AddModelObject("midiEnabled", NewTriggerField(trigger, MakeSettingsParamInfo(kSettingsBooleanType, 0, 1, 0),
                                                  &IMIDIActionTriggerSetting::IsMIDIEnabled, &IMIDIActionTriggerSetting::SetMIDIEnabled));
    AddModelObject("channel", NewTriggerField(trigger, MakeSettingsParamInfo(kSettingsIntegerType, 0, 16, 0),
                                              &IMIDIActionTriggerSetting::GetChannel, &IMIDIActionTriggerSetting::SetChannel));
    AddModelObject("number", NewTriggerField(trigger, MakeSettingsParamInfo(kSettingsIntegerType, 0, 127, 65),
                                             &IMIDIActionTriggerSetting::GetControlNumber, &IMIDIActionTriggerSetting::SetControlNumber));
    AddModelObject("learn", NewLearnValue(m_learner));
}

CGUIActionTriggerSetupDialog::~CGUIActionTriggerSetupDialog()
{
    // As in the other dialog, the teardown must run while m_learner and this class's overrides
    // still exist.
    CloseAndTearDown();
}

std::string CGUIActionTriggerSetupDialog::GetDialogTitle() const
{
    return "\"" + m_name + " - MIDI Control Settings";
}

void CGUIActionTriggerSetupDialog::BuildTable(GUI::Layout::CTableLayoutCell& table, const CDialogFonts& fonts)
{
    CDialogLabels& labels = GetWritableLabels();
    AddHeader(labels, table, "Enable", "MIDI", true, fonts);
    AddHeader(labels, table, "Channel", "(0-16)", false, fonts);
    AddHeader(labels, table, "CC", "(0-127)", false, fonts);
    table.AddCell(NewEmptyCell(), CLayoutOptions(), true);

    table.AddRow(GUI::Layout::CTableRowOptions());
    CMIDISettingControls& c = GetWritableControls();
    GUI::CLightWidgetAdapter& host = GetBackground();
    // The lookups are passed on without a null test, which relies on the constructor registering
    // these four ids in every case. A field made conditional there needs a test here.
    c.midi = NewSettingCheckBox(GetCapturedModelObject("midiEnabled"), host);
    c.channel = NewSettingEditBox(GetCapturedModelObject("channel"), host);
    c.number = NewSettingEditBox(GetCapturedModelObject("number"), host);
    c.learn = NewLearnButton(GetCapturedModelObject("learn"), host);
    for (GUI::IWidget* widget : {static_cast<GUI::IWidget*>(c.midi.get()), static_cast<GUI::IWidget*>(c.channel.get()),
                                 static_cast<GUI::IWidget*>(c.number.get()), static_cast<GUI::IWidget*>(c.learn.get())})
        table.AddCell(ControlCell(widget), CLayoutOptions(), true);
    for (int i = 0; i < 2; ++i)
        table.AddCell(NewEmptyCell(), CLayoutOptions(), true);
}

} // namespace Corvel::Audio::Plugin
