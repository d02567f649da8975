/*
 * Hosts a plug-in's own editor in a frame window, with an X window when the thread has a display.
 * Open closes the previous editor and SetEditor makes the window; its creation event opens the
 * editor inside it, sizes the window to the editor and places it. A timer then idles the editor
 * until the window is destroyed. The editor is borrowed: it is closed here but never deleted, and
 * it has to be closed before the window it was opened in goes.
 */
#include "audio/pluginhost/windows/PluginEditorWindow.h"

#include "audio/pluginhost/vst2/VST2EditorAdapter.h"
#include "core/desktop/Desktop.h"
#include "gui/x11/X11WindowHost.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace Corvel::Audio::PluginHost {

namespace Windows = GUI::Windows;

namespace {

// The editor's Idle runs from this timer, so about 20 times a second at most.
constexpr int kIdlePeriodMs = 50;

// Close box (1), minimize box (2) and a title bar (0x20): no pop-up, no resizing by the user.
constexpr std::uint32_t kEditorWindowFlags = GUI::CGenericWindow::kEnableClose | GUI::CGenericWindow::kEnableMinimize |
                                             GUI::CGenericWindow::kEnableTitleBar;

// Raises each side on its own; a last size of 0 by 0 gives a square of kMinimumSide.
GUI::C2DSize AtLeastMinimum(const GUI::C2DSize& size)
{
    return GUI::C2DSize(std::max(size.width, CPluginEditorWindow::kMinimumSide),
                        std::max(size.height, CPluginEditorWindow::kMinimumSide));
}

} // namespace

CPluginEditorWindow::CWindowEvents::CWindowEvents(CPluginEditorWindow& owner) : m_owner(owner)
{
    // The qualified call takes the frame window's own target, so events go on to it after this
    // object.
    SetNextTarget(&owner.CFrameWindow::GetEventsTarget());
}

// The timer starts even when the editor did not open, and m_idling records that it has to be
// removed. The base class handles the event in both cases, being first in the condition; a failed
// editor then still makes the creation fail.
bool CPluginEditorWindow::CWindowEvents::OnCreate(const GUI::IWindowCreateEvent& event)
{
    const bool opened = m_owner.OpenEditorInWindow();
    m_owner.GetTimerProvider().AddTimer(kIdlePeriodMs, &m_owner.m_idleCommand);
    m_owner.m_idling = true;
    return CWidgetEventsTarget::OnCreate(event) && opened;
}

void CPluginEditorWindow::CWindowEvents::OnDestroy(const GUI::IEvent& event)
{
    // The editor lets go of our window while it still exists, on the screen too.
    if (m_owner.m_editor != nullptr)
        m_owner.m_editor->Close();
    // The destructor removes the timer too; the flag makes sure that only the first of the two
    // does.
    if (m_owner.m_idling) {
        m_owner.GetTimerProvider().RemoveTimer(&m_owner.m_idleCommand, false);
        m_owner.m_idling = false;
    }
    // The X window is given up after the editor's Close, as the editor may be embedded in it.
    m_owner.DetachFromDisplay();
    CWidgetEventsTarget::OnDestroy(event);
}

CPluginEditorWindow::CWindowKeyEvents::CWindowKeyEvents(CPluginEditorWindow& owner, GUI::IWidget* skinWidget)
    : GUI::CKeyboardTarget(&owner.CFrameWindow::GetKeyboardTarget()), m_skinWidget(skinWidget)
{
}

// With a skin widget every key is accepted, since Pass hands them on to the skin; without one the
// base class decides.
bool CPluginEditorWindow::CWindowKeyEvents::AcceptsKey(const GUI::IKeyEvent& event)
{
    return m_skinWidget != nullptr || CKeyboardTarget::AcceptsKey(event);
}

// The message is sent synchronously, so a key that the skin returns arrives here before the first
// call has ended and finds the caller's counter raised. At kMaxKeyNesting it is dropped. Without a
// skin the counter is not used.
void CPluginEditorWindow::CWindowKeyEvents::Pass(const GUI::IKeyEvent& event, int& nesting)
{
    if (m_skinWidget == nullptr) {
        const GUI::INativeEvent& native = event.GetNativeEvent();
        if (native.GetMessage() == Platform::Messages::kKeyUp)
            CKeyboardTarget::OnKeyUp(event);
        else
            CKeyboardTarget::OnKeyDown(event);
        return;
    }
    // A skin that sends the key back to us would otherwise bounce it for ever.
    if (nesting >= kMaxKeyNesting)
        return;
    ++nesting;
    const GUI::INativeEvent& native = event.GetNativeEvent();
    Windows::SendMessage(m_skinWidget->GetHandle(), native.GetMessage(), native.GetWParam(), native.GetLParam());
    --nesting;
}

// No window is made yet. The skin widget given here receives keys; the one given to Open only
// supplies the owner window.
CPluginEditorWindow::CPluginEditorWindow(GUI::IWidget* skinWidget)
    : m_sizeCommand(this, &CPluginEditorWindow::ResizeToEditor), m_idleCommand(this, &CPluginEditorWindow::OnIdle),
      m_events(*this), m_keys(*this, skinWidget)
{
}

// The size listener is removed before Close, so a size change raised by closing does not reach
// this object. Clearing m_editor keeps the destroy event from closing the editor a second time.
CPluginEditorWindow::~CPluginEditorWindow()
{
    if (m_editor != nullptr) {
        m_editor->GetSizeChangedEventProvider().RemoveListener(&m_sizeCommand);
        m_editor->Close();
        m_editor = nullptr;
    }
    if (m_idling) {
        GetTimerProvider().RemoveTimer(&m_idleCommand, false);
        m_idling = false;
    }
    DetachFromDisplay();
    CWindowRoot::Destroy();
}

bool CPluginEditorWindow::CreateNativeWindow(GUI::WindowHandle owner) { return CreateGenericWindow(owner, kEditorWindowFlags); }

// The current editor is closed first, whatever follows. A skin widget without a parent window ends
// the call there with no editor set; no skin widget at all means a window without owner.
void CPluginEditorWindow::Open(Plugin::IPluginEditor* editor, const DSP::IConstFilterProductInfo* product, GUI::IWidget* skinWidget)
{
    CloseEditorAndWindow();
    GUI::WindowHandle owner = nullptr;
    if (skinWidget != nullptr) {
        owner = skinWidget->GetParentWindowHandle();
        if (owner == nullptr)
            return;
    }
    SetEditor(editor, product, owner);
}

// m_editor stays set until the window is destroyed, and the destroy event calls Close on it as
// well, so an editor's Close must bear being repeated.
void CPluginEditorWindow::CloseEditorAndWindow()
{
    if (m_editor == nullptr)
        return;
    m_editor->GetSizeChangedEventProvider().RemoveListener(&m_sizeCommand);
    m_editor->Close();
    CWindowRoot::Destroy();
    m_editor = nullptr;
}

// A null editor only closes the current one. On failure m_editor stays set, so the next close
// still removes the size listener.
bool CPluginEditorWindow::SetEditor(Plugin::IPluginEditor* editor, const DSP::IConstFilterProductInfo* product, GUI::WindowHandle owner)
{
    CloseEditorAndWindow();
    m_editor = editor;
    if (m_editor == nullptr)
        return false;
    const bool wasShown = IsShown();
    Show(false);
    // The listener has to be in place before Create, because the editor opens during that call and
    // may change its size then.
    m_editor->GetSizeChangedEventProvider().AddListener(&m_sizeCommand);
    SetTitle("Loading...");
    // The window is made where it was last, at its last size, inside the screen as it is now; the
    // editor's own size follows once it is open.
    if (m_lastSize.width > 0 && m_lastSize.height > 0) {
        GUI::C2DPoint position;
        System::FitToScreen(position, GUI::C2DRectangle(CWindowRoot::GetPosition(), m_lastSize));
        CWindowRoot::SetPosition(position);
    }
    CSystemObjectRoot::SetSize(AtLeastMinimum(m_lastSize));
    // The creation event opens the editor, so the result also tells whether that worked. The real
    // title follows only now, and "Loading..." stands while the plug-in is busy opening.
    const bool created = Create(owner);
    m_pluginName = product != nullptr ? Core::CCharString(product->GetName()) : Core::CCharString(kDefaultPluginName);
    UpdateTitle();
    if (wasShown)
        Show(true);
    return created;
}

// The X window comes first because EditorParent may have to return it. Sizing comes before
// placing, since Place centres and fits the window by its size.
bool CPluginEditorWindow::OpenEditorInWindow()
{
    if (m_editor == nullptr)
        return false;
    AttachToDisplay();
    const GUI::WindowHandle parent = EditorParent();
    const bool opened = parent != nullptr && m_editor->Open(parent);
    if (!opened) {
        std::fputs(parent == nullptr ? "Corvel: the plug-in's editor opens only in an X window, and there is no display\n"
                                     : "Corvel: the plug-in's editor did not open in its window\n",
                   stderr);
        DetachFromDisplay();
        return false;
    }
    ResizeToEditor();
    Place();
    return true;
}

// The result is null for a VST2 editor when there is no X window, which OpenEditorInWindow takes
// as a failure.
GUI::WindowHandle CPluginEditorWindow::EditorParent() const
{
    // A VST2 editor takes the X window itself (X11EmbedWindowID); every other editor a window of ours.
    if (dynamic_cast<VSTHost::CVST2EditorAdapter*>(m_editor) == nullptr)
        return m_window;
    const GUI::CX11WindowHost* host = GUI::CX11WindowHost::GetThreadHost();
    const Platform::X11Window xWindow = host != nullptr ? host->GetXWindow(m_window) : 0;
    // The handle carries the X window's number, not an address, and must not be dereferenced.
    return reinterpret_cast<GUI::WindowHandle>(static_cast<std::uintptr_t>(xWindow));
}

// Runs once after opening and again whenever the editor reports a new size. An empty size is
// ignored, so the window keeps the one it had.
void CPluginEditorWindow::ResizeToEditor()
{
    if (m_window == nullptr || m_editor == nullptr)
        return;
    const GUI::C2DSize size = m_editor->GetSize();
    if (size.width <= 0 || size.height <= 0)
        return;
    if (GUI::IWidget* client = GetWidget())
        client->SetSize(size);
    // The size is read back from the window, and SetEditor uses it for the next one.
    m_lastSize = GetClientSize();
    if (GUI::CX11WindowHost* host = GUI::CX11WindowHost::GetThreadHost())
        if (const Platform::X11Window xWindow = host->GetXWindow(m_window); xWindow != 0)
            host->GetDisplay().SetFixedSize(xWindow, m_lastSize.width, m_lastSize.height);
    SyncXGeometry();
}

// Only the first window is centred on its owner; later ones keep the last position, moved onto the
// screen if needed.
void CPluginEditorWindow::Place()
{
    const GUI::C2DSize size = GetSize();
    GUI::C2DPoint position = CWindowRoot::GetPosition();
    if (!m_placed)
        position = GUI::ComputeCenteredPosition(size, Windows::GetOwner(m_window));
    System::FitToScreen(position, GUI::C2DRectangle(position, size));
    m_placed = true;
    SetPosition(position);
}

// Moves the window and then its X window, so that the two do not drift apart.
void CPluginEditorWindow::SetPosition(const GUI::C2DPoint& position)
{
    CWindowRoot::SetPosition(position);
    SyncXGeometry();
}

// Copies the window's rectangle to the X window; without one there is nothing to do.
void CPluginEditorWindow::SyncXGeometry()
{
    GUI::CX11WindowHost* host = GUI::CX11WindowHost::GetThreadHost();
    if (host == nullptr || m_window == nullptr)
        return;
    const Platform::X11Window xWindow = host->GetXWindow(m_window);
    if (xWindow == 0)
        return;
    const GUI::C2DRectangle r = Windows::GetWindowRectangle(m_window);
    host->GetDisplay().SetGeometry(xWindow, r.origin.x, r.origin.y, r.size.width, r.size.height);
    host->GetDisplay().Flush();
}

void CPluginEditorWindow::AttachToDisplay()
{
    GUI::CX11WindowHost* host = GUI::CX11WindowHost::GetThreadHost();
    if (host == nullptr)
        return;
    // A window that is attached already is not attached again. After a failure a VST2 editor gets
    // no parent, while other editors can still open.
    if (host->GetXWindow(m_window) == 0 && !host->Attach(m_window)) {
        std::fprintf(stderr, "Corvel: the plug-in editor's window got no X window\n");
        return;
    }
    // Its place is read back from X as that of the window inside the window manager's frame, and
    // is asked for again as such: the window would otherwise move by the frame at every reopening.
    host->GetDisplay().SetPlacedByClientArea(host->GetXWindow(m_window));
}

void CPluginEditorWindow::DetachFromDisplay()
{
    if (GUI::CX11WindowHost* host = GUI::CX11WindowHost::GetThreadHost(); host != nullptr && m_window != nullptr) {
        host->Detach(m_window);
        host->GetDisplay().Flush();
    }
}

// The timer belongs to the window, not to the editor, so there may be none when it fires.
void CPluginEditorWindow::OnIdle()
{
    if (m_editor != nullptr)
        m_editor->Idle();
}

// Null counts as an empty prefix, and an unchanged prefix leaves the title alone.
void CPluginEditorWindow::SetTitlePrefix(const char* prefix)
{
    const Core::CCharString text(prefix != nullptr ? prefix : "");
    if (text == m_titlePrefix)
        return;
    m_titlePrefix = text;
    UpdateTitle();
}

void CPluginEditorWindow::UpdateTitle()
{
    const std::string title = std::string(m_titlePrefix.GetString()) + m_pluginName.GetString();
    SetTitle(title.c_str());
}

// Closes the editor while its window still exists. m_editor is kept, so CloseEditorAndWindow can
// later remove the size listener from it.
void CPluginEditorWindow::Destroy()
{
    if (m_editor != nullptr)
        m_editor->Close();
    CWindowRoot::Destroy();
}

} // namespace Corvel::Audio::PluginHost
