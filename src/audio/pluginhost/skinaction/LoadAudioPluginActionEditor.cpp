// The hosted plug-in's editor window, its bypass and the tracking of edits made to its parameters.
// Everything here runs on the model thread but the three edit notifications and the processor's own
// bypass event, which the plug-in sends from threads of its own: those touch only the edit counters
// under the edit lock and leave the rest to the model thread.

#include "audio/pluginhost/skinaction/LoadAudioPluginAction.h"

#include "core/desktop/Desktop.h"
#include "gui/widgets/NativeWidget.h"

#include <cmath>
#include <utility>

namespace Corvel::Audio::PluginHost {

namespace {

// A position parameter's value in pixels. The parameter's range is the skin's: anything beyond the
// no-position mark (or not a number) counts as no position rather than overflowing the integer.
int ToPixels(double value)
{
    if (std::isnan(value) || std::fabs(value) >= CLoadAudioPluginAction::kNoEditorPosition)
        return static_cast<int>(CLoadAudioPluginAction::kNoEditorPosition);
    return static_cast<int>(value);
}

bool IsNoPosition(int pixels) { return pixels == static_cast<int>(CLoadAudioPluginAction::kNoEditorPosition); }

// One write as the user would make it, so that the model records it as one step.
void WriteCaptured(DataModel::Objects::ICaptureParam& param, double value)
{
    param.BeginCapture();
    param.SetValue(value);
    param.EndCapture();
}

} // namespace

bool CLoadAudioPluginAction::IsEditorShown() const
{
    if (m_showEditor)
        return m_showEditor->GetValue() != 0;
    return m_editorWindow && m_editorWindow->IsCreated();
}

bool CLoadAudioPluginAction::HasEditorPosition() const
{
    return m_editorHPosition && !IsNoPosition(ToPixels(m_editorHPosition->GetValue())) &&
           (!m_editorVPosition || !IsNoPosition(ToPixels(m_editorVPosition->GetValue())));
}

void CLoadAudioPluginAction::SetEditorShown(bool show, bool updateParam)
{
    const bool loaded = IsPluginLoaded();
    if (loaded) {
        if (show && m_widget)
            OpenEditorWindow();
        else if (m_editorWindow)
            m_editorWindow->Destroy();
    }
    if (updateParam && m_showEditor) {
        // Our own write: its listener must not open or close the window a second time.
        m_followShowEditor = false;
        WriteCaptured(*m_showEditor, show && loaded ? 1.0 : 0.0);
        m_followShowEditor = true;
    }
}

void CLoadAudioPluginAction::OpenEditorWindow()
{
    Plugin::IAudioPlugin* plugin = GetLoadedPlugin();
    if (!plugin)
        return;
    if (!m_editorWindow) {
        m_editorWindow = std::make_unique<CPluginEditorWindow>(m_widget);
        m_editorWindow->GetClosedByUserEventProvider().AddListener(m_editorWindowClosedCommand);
        m_editorWindow->GetMovedEventProvider().AddListener(m_editorWindowMovedCommand);
        m_editorWindow->SetTitlePrefix(m_displayPrefix.GetString());
    }
    // Made hidden and placed before it shows, so that it never flashes where it was last.
    m_editorWindow->Show(false);
    m_editorWindow->GetMovedEventProvider().RemoveListener(&m_editorWindowMovedCommand);
    m_editorWindow->Open(GetGenericEditor(*plugin), &plugin->GetProductInfo(), m_widget);
    if (m_alwaysOnTop && m_alwaysOnTop->GetValue() != 0)
        m_editorWindow->SetTopMost();
    else
        m_editorWindow->BringToFront();
    m_editorWindow->GetMovedEventProvider().AddListener(m_editorWindowMovedCommand);
    RestoreEditorPosition();
    if (m_pluginCustomName && !Core::IsStringEmpty(m_pluginCustomName->GetValue())) {
        Core::CCharString prefix = m_displayPrefix;
        prefix.Append(m_pluginCustomName->GetValue());
        prefix.Append(" / ");
        m_editorWindow->SetTitlePrefix(prefix.GetString());
    }
    if (!m_alive || m_alive->GetValue() != 0)
        m_editorWindow->Show(true);
}

void CLoadAudioPluginAction::RestoreEditorPosition()
{
    // While the skin is not alive (a preset or state is being read) the parameters may be half set.
    if (!m_editorWindow || (m_alive && m_alive->GetValue() == 0))
        return;
    const GUI::C2DPoint current = m_editorWindow->GetPosition();
    GUI::C2DPoint position = current;
    if (m_editorHPosition)
        position.x = ToPixels(m_editorHPosition->GetValue());
    if (m_editorVPosition)
        position.y = ToPixels(m_editorVPosition->GetValue());
    if (HasEditorPosition())
        System::FitToScreen(position, GUI::C2DRectangle(position, m_editorWindow->GetSize()));
    if (position == current)
        return;
    m_editorWindow->GetMovedEventProvider().RemoveListener(&m_editorWindowMovedCommand);
    if (IsNoPosition(position.x) || IsNoPosition(position.y))
        GUI::CenterWindow(*m_editorWindow);
    else
        m_editorWindow->SetPosition(position);
    m_editorWindow->GetMovedEventProvider().AddListener(m_editorWindowMovedCommand);
}

Plugin::IPluginEditor* CLoadAudioPluginAction::GetGenericEditor(Plugin::IAudioPlugin& plugin)
{
    if (Plugin::IPluginEditor* own = plugin.GetEditor())
        return own;
    if (m_genericEditorSkinPath.GetLength() == 0)
        return nullptr;
    if (!m_genericEditor) {
        m_genericEditor = std::make_unique<Plugin::CSkinPluginEditor>(&plugin);
        m_genericEditor->SetSkinFile(m_genericEditorSkinPath.GetString());
    }
    return &m_genericEditor->GetEditor();
}

void CLoadAudioPluginAction::OnTrackUndoChanged()
{
    m_trackUndo = !m_trackPluginUndo || m_trackPluginUndo->GetValue() != 0;
}

void CLoadAudioPluginAction::OnAliveChanged()
{
    if (!m_editorWindow || !m_alive || m_alive->GetValue() == 0)
        return;
    RestoreEditorPosition();
    if (m_showEditor && m_followShowEditor)
        m_editorWindow->Show(m_showEditor->GetValue() != 0);
    else
        m_editorWindow->Show(true);
}

void CLoadAudioPluginAction::OnBypassChanged()
{
    if (Plugin::IAudioPlugin* plugin = GetLoadedPlugin(); plugin && m_pluginBypass)
        plugin->GetAudioProcessor().SetBypass(m_pluginBypass->GetValue() != 0);
}

void CLoadAudioPluginAction::OnPluginBypassChanged()
{
    RunOnModelThread(m_readPluginBypassCommand);
}

void CLoadAudioPluginAction::ReadPluginBypass()
{
    if (Plugin::IAudioPlugin* plugin = GetLoadedPlugin(); plugin && m_pluginBypass)
        m_pluginBypass->SetValue(plugin->GetAudioProcessor().IsBypassed() ? 1.0 : 0.0);
}

void CLoadAudioPluginAction::OnShowEditorChanged()
{
    if (!m_followShowEditor || !m_showEditor || !IsPluginLoaded())
        return;
    if (m_showEditor->GetValue() != 0 && m_widget)
        OpenEditorWindow();
    else if (m_editorWindow)
        m_editorWindow->Destroy();
}

void CLoadAudioPluginAction::OnEditorPositionChanged()
{
    RestoreEditorPosition();
}

void CLoadAudioPluginAction::OnEditBegun()
{
    System::CScopedLock lock(m_editLock);
    ++m_editNesting;
}

void CLoadAudioPluginAction::OnParameterValueChanged()
{
    bool firstOfEdit = false;
    {
        System::CScopedLock lock(m_editLock);
        if (!m_stateChangedDuringEdit) {
            m_stateChangedDuringEdit = true;
            firstOfEdit = true;
        }
    }
    if (firstOfEdit)
        RunOnModelThread(m_runStateCommand);
}

void CLoadAudioPluginAction::OnEditEnded()
{
    bool report = false;
    {
        System::CScopedLock lock(m_editLock);
        if (m_editNesting > 0)
            --m_editNesting;
        if (m_editNesting == 0) {
            if (m_trackUndo)
                report = m_threadInvoker != nullptr;
            else
                // Nothing reports this edit, so the next one must find its first change again.
                m_stateChangedDuringEdit = false;
        }
    }
    if (report)
        RunOnModelThread(m_reportStateChangeCommand);
}

void CLoadAudioPluginAction::RunStateCommand()
{
    if (m_stateChangedCommand)
        m_stateChangedCommand->Execute();
}

void CLoadAudioPluginAction::ReportStateChange()
{
    if (!m_trackUndo)
        return;
    bool changed = false;
    {
        System::CScopedLock lock(m_editLock);
        // An edit that began since this report was posted keeps the change for its own end, where
        // it is reported with the edit's own changes.
        if (m_editNesting == 0) {
            changed = m_stateChangedDuringEdit;
            m_stateChangedDuringEdit = false;
        }
    }
    if (!changed || !m_stateChangedCommand)
        return;
    System::CScopedLock appLock(m_appLock);
    m_stateChangedCommand->Execute();
}

void CLoadAudioPluginAction::OnTopWindowChanged()
{
    if (IsEditorShown() && (!m_editorWindow || !m_editorWindow->IsCreated())) {
        SetEditorShown(true, true);
        return;
    }
    if (!m_editorWindow || !m_editorWindow->IsCreated() || !m_widget)
        return;
    const GUI::WindowHandle owner = m_widget->GetParentWindowHandle();
    if (!owner)
        return;
    m_editorWindow->GetMovedEventProvider().RemoveListener(&m_editorWindowMovedCommand);
    m_editorWindow->SetOwnerHandle(owner);
    if (m_alwaysOnTop && m_alwaysOnTop->GetValue() != 0)
        m_editorWindow->SetTopMost();
    else
        m_editorWindow->BringToFront();
    m_editorWindow->GetMovedEventProvider().AddListener(m_editorWindowMovedCommand);
    RestoreEditorPosition();
    m_editorWindow->Show(!m_alive || m_alive->GetValue() != 0);
}

void CLoadAudioPluginAction::OnWidgetCreated()
{
    if (m_editorWindow && m_widget && IsEditorShown())
        OpenEditorWindow();
}

void CLoadAudioPluginAction::OnWidgetDestroyed()
{
    if (m_editorWindow)
        m_editorWindow->Destroy();
}

void CLoadAudioPluginAction::OnEditorWindowClosed()
{
    if (!m_showEditor)
        return;
    m_followShowEditor = false;
    {
        System::CScopedLock appLock(m_appLock);
        WriteCaptured(*m_showEditor, 0.0);
    }
    m_followShowEditor = true;
}

void CLoadAudioPluginAction::OnEditorWindowMoved()
{
    if (!m_editorWindow)
        return;
    // With the parameters out of reach, their listener leaves the window where the user put it.
    Param* horizontal = std::exchange(m_editorHPosition, nullptr);
    Param* vertical = std::exchange(m_editorVPosition, nullptr);
    const GUI::C2DPoint position = m_editorWindow->GetPosition();
    if (horizontal)
        WriteCaptured(*horizontal, position.x);
    if (vertical)
        WriteCaptured(*vertical, position.y);
    m_editorHPosition = horizontal;
    m_editorVPosition = vertical;
}

} // namespace Corvel::Audio::PluginHost
