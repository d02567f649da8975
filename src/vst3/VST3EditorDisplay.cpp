#include "vst3/VST3EditorDisplay.h"

#include "core/desktop/Clipboard.h"
#include "core/desktop/Desktop.h"
#include "gui/windows/WindowTable.h"
#include "gui/x11/X11Clipboard.h"
#include "gui/x11/X11DesktopServices.h"
#include "gui/x11/X11WindowHost.h"
#include "platform/X11Display.h"

#include <cstdlib>

namespace CorvelExt::VST3Plugin {

namespace {
thread_local std::weak_ptr<CVST3EditorDisplay> t_display;
}

std::shared_ptr<CVST3EditorDisplay> CVST3EditorDisplay::Acquire()
{
    std::shared_ptr<CVST3EditorDisplay> display = t_display.lock();
    if (!display) {
        display.reset(new CVST3EditorDisplay());
        t_display = display;
    }
    return display;
}

CVST3EditorDisplay::CVST3EditorDisplay()
{
    // Without DISPLAY, Xlib would not find a server anyway: the editor then runs on the table's
    // offscreen windows only.
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
        return;
    m_display = std::make_unique<Corvel::Platform::CX11Display>(name);
    if (!m_display->IsOpen()) {
        m_display.reset();
        return;
    }
    m_host = std::make_unique<Corvel::GUI::CX11WindowHost>(*m_display);
    m_clipboard = std::make_unique<Corvel::GUI::CX11Clipboard>(*m_display);
    m_services = std::make_unique<Corvel::GUI::CX11DesktopServices>(*m_display, *m_host);
    Corvel::System::SetSystemClipboard(m_clipboard.get());
    Corvel::System::SetDesktopServices(m_services.get());
}

CVST3EditorDisplay::~CVST3EditorDisplay()
{
    if (m_services) {
        Corvel::System::SetDesktopServices(nullptr);
        Corvel::System::SetSystemClipboard(nullptr);
    }
    m_services.reset();
    m_clipboard.reset();
    m_host.reset();
    m_display.reset();
}

int CVST3EditorDisplay::GetFd() const
{
    return m_display ? m_display->GetFd() : -1;
}

int CVST3EditorDisplay::Pump(bool readConnection)
{
    return m_host ? m_host->Pump(readConnection) : Corvel::GUI::Windows::ProcessMessages();
}

bool CVST3EditorDisplay::HasPendingEvents() const
{
    return m_display && m_display->WaitForEvents(0);
}

bool CVST3EditorDisplay::HasEventsToRead() const
{
    return m_display && m_display->HasEventsToRead();
}

bool CVST3EditorDisplay::HasQueuedEvents() const
{
    return m_display && m_display->HasQueuedEvents();
}

} // namespace CorvelExt::VST3Plugin
