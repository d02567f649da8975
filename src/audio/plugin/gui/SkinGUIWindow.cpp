// The editor's side of the plug-in GUI: opening it in a host window, its size, scale and zoom, and
// suspending its skin from any thread.

#include "audio/plugin/gui/AudioPluginSkinGUI.h"
#include "audio/plugin/gui/SkinGUIDialogs.h"

#include "serialization/UndoHistory.h"

#include <memory>

namespace Corvel::Audio::Plugin {

namespace {

// Runs a method of the GUI where it was posted, unless the GUI went first; owned by the invoker.
class CPostedCall : public Core::ICommand {
public:
    CPostedCall(std::shared_ptr<CAudioPluginSkinGUI*> gui, void (CAudioPluginSkinGUI::*method)())
        : m_gui(std::move(gui)), m_method(method)
    {
    }
    void Execute() override
    {
        if (CAudioPluginSkinGUI* gui = *m_gui)
            (gui->*m_method)();
    }

private:
    std::shared_ptr<CAudioPluginSkinGUI*> m_gui;
    void (CAudioPluginSkinGUI::*m_method)();
};

} // namespace

void CAudioPluginSkinGUI::Post(void (CAudioPluginSkinGUI::*method)())
{
    m_skinWidget.GetThreadInvoker().InvokeAsync(new CPostedCall(m_self, method), true);
}

bool CAudioPluginSkinGUI::Open(WindowHandle parent)
{
    {
        System::CScopedLock lock(m_stateLock);
        m_parent = parent;
        if (!parent)
            return false;
        // An editor opens the GUI only in a window of a display, where the user can be asked.
        if (!m_dialogs) {
            if (!m_desktopDialogs)
                m_desktopDialogs = std::make_unique<CSkinGUIDialogs>(m_skinWidget);
            m_dialogs = m_desktopDialogs.get();
        }
        if (m_skinWidget.HasWindow())
            return m_skinWidget.MoveToParent(parent);
        m_skinWidget.SetBounds(Core::C2DRectangle(0, 0, 0, 0));
        if (!m_sizeListening) {
            m_skinWidget.GetSizeChangedEventProvider().AddListener(&m_sizeChangedCommand);
            m_sizeListening = true;
        }
        m_skinWidget.Show(true);
    }
    // Without the state lock, so that other threads save or restore the state meanwhile. The host
    // waits for this call: a skin that fails is only logged. A state restored while the widget
    // could not take it reaches the skin before it builds, or once its window serves it.
    HandPendingSkinStateToWidget();
    LoadSkinWithoutAsking();
    HandPendingSkinStateToWidget();
    RefreshCurrentPresetInfo();
    if (Serialization::IHistoryManager* history = m_connections.GetHistoryManager())
        history->UpdateSnapshot();
    return true;
}

void CAudioPluginSkinGUI::Close()
{
    {
        System::CScopedLock lock(m_stateLock);
        if (m_sizeListening) {
            m_skinWidget.GetSizeChangedEventProvider().RemoveListener(&m_sizeChangedCommand);
            m_sizeListening = false;
        }
        m_parent = nullptr;
        m_sizePending = false;
        m_reloadPending = false;
    }
    // What the user left in the skin is what the host saves while the editor is closed. Without the
    // memory to keep it, the state kept before stays (told in a line) and the window goes all the
    // same; nothing is thrown, since editors close from their hosts' error paths.
    try {
        KeepSkinState();
    } catch (...) {
        try {
            m_log.LogMessage(Core::IMessageLog::kError,
                             "The skin's state could not be kept as the editor closed (out of memory): the one kept "
                             "before stays",
                             0);
        } catch (...) {
        }
    }
    DestroyWindowUnlocked();
}

void CAudioPluginSkinGUI::DestroyWindowUnlocked()
{
    // Not under the state lock: the window's invoker runs what is still queued for it as it goes,
    // under its own lock, and that work takes the state lock; the other order could deadlock.
    CloseOpenDialogs();
    m_windowOpen = false;
    m_skinWidget.DestroyWindow();
}

bool CAudioPluginSkinGUI::SetScaleFactor(double scale)
{
    if (!(scale > 0 && scale < 16))
        return true;
    {
        System::CScopedLock lock(m_stateLock);
        if (scale == m_hostScale)
            return true;
        m_hostScale = scale;
    }
    RequestSkinReload();
    return true;
}

void CAudioPluginSkinGUI::Show(bool show) { m_skinWidget.Show(show); }

void CAudioPluginSkinGUI::SetBounds(const Core::C2DRectangle& bounds) { m_skinWidget.SetBounds(bounds); }

Core::C2DSize CAudioPluginSkinGUI::GetSize() const { return m_skinWidget.GetSize(); }

IPluginGUI::WindowHandle CAudioPluginSkinGUI::GetWindowHandle() const { return m_skinWidget.GetWindowHandle(); }

double CAudioPluginSkinGUI::GetWindowOpacity() const { return m_skinWidget.GetWindowOpacity(); }

bool CAudioPluginSkinGUI::GetBackgroundColor(std::uint8_t rgb[3]) const { return m_skinWidget.GetBackgroundColor(rgb); }

Core::IEventProvider& CAudioPluginSkinGUI::GetWindowOpacityChangedEventProvider()
{
    return m_skinWidget.GetWindowOpacityChangedEventProvider();
}

void CAudioPluginSkinGUI::RefreshSkinValues()
{
    // The current preset's name and paths, which a timer of the GUI's own reads again.
    if (m_presetTimerRunning)
        CheckPresetInfo();
    // A suspended skin reads nothing (its model is disabled, and reads all as it resumes).
    if (m_skinWidget.HasWindow())
        m_skinWidget.GetSkinModel().RefreshProxies();
}

bool CAudioPluginSkinGUI::MustPostToGUIThread() const
{
    // The window's handle belongs to the GUI thread: others read the flag that mirrors it.
    return m_windowOpen.load() && !m_skinWidget.GetThreadInvoker().IsCurrentThread();
}

void CAudioPluginSkinGUI::SuspendSkin()
{
    // The skin model belongs to the GUI thread: from another thread the work is posted, and
    // suspensions and resumptions run there in the order they were asked for.
    if (MustPostToGUIThread())
        Post(&CAudioPluginSkinGUI::SuspendSkinNow);
    else
        SuspendSkinNow();
}

void CAudioPluginSkinGUI::ResumeSkin()
{
    if (MustPostToGUIThread())
        Post(&CAudioPluginSkinGUI::ResumeSkinNow);
    else
        ResumeSkinNow();
}

void CAudioPluginSkinGUI::SuspendSkinNow()
{
    System::CScopedLock lock(m_stateLock);
    m_skinWidget.GetSkinModel().SetEnabled(false);
}

void CAudioPluginSkinGUI::ResumeSkinNow()
{
    System::CScopedLock lock(m_stateLock);
    m_skinWidget.GetSkinModel().SetEnabled(m_skinWidget.HasWindow());
}

void CAudioPluginSkinGUI::RequestSkinReload()
{
    if (m_reloadPending.exchange(true))
        return;
    if (!m_skinWidget.GetThreadInvoker().InvokeAsync(new CPostedCall(m_self, &CAudioPluginSkinGUI::RunPendingReload), true))
        m_reloadPending = false;
}

void CAudioPluginSkinGUI::RunPendingReload()
{
    if (!m_reloadPending.exchange(false))
        return;
    // A closed GUI (or one closing) loads its skin when it opens again.
    if (m_windowOpen.load())
        LoadSkinWithoutAsking();
}

void CAudioPluginSkinGUI::OnSkinSizeChanged()
{
    m_sizePending = true;
    DeliverSizeChange();
}

void CAudioPluginSkinGUI::OnWindowCreated()
{
    m_windowOpen = true;
    if (IConnectNotify* notify = m_connections.GetConnectNotify())
        notify->SetConnected(true);
}

void CAudioPluginSkinGUI::OnWindowDestroyed()
{
    m_windowOpen = false;
    if (IConnectNotify* notify = m_connections.GetConnectNotify())
        notify->SetConnected(false);
}

void CAudioPluginSkinGUI::AddUndoStep()
{
    Serialization::IHistoryManager* history = m_connections.GetHistoryManager();
    if (history && !history->IsRestoring())
        history->TakeSnapshot();
}

void CAudioPluginSkinGUI::PostUndoStep()
{
    Serialization::IHistoryManager* history = m_connections.GetHistoryManager();
    if (m_windowOpen.load() && history && !history->IsRestoring())
        Post(&CAudioPluginSkinGUI::AddUndoStep);
}

} // namespace Corvel::Audio::Plugin
