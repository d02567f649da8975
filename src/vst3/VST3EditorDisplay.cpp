#include "vst3/VST3EditorDisplay.h"

#include "core/desktop/Clipboard.h"
#include "core/desktop/Desktop.h"
#include "gui/windows/WindowTable.h"
#include "gui/x11/X11Clipboard.h"
#include "gui/x11/X11DesktopServices.h"
#include "gui/x11/X11WindowHost.h"
#include "platform/windowing/X11Display.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace CorvelExt::VST3Plugin {

namespace {

// The display of each GUI thread. Not a thread-local object: the C library ends the process when
// one with a destructor is first used on a thread without the memory to record it, and editors
// open while memory is short.
struct SThreadDisplays {
    std::mutex lock;
    std::vector<std::pair<std::thread::id, std::weak_ptr<CVST3EditorDisplay>>> displays;
};

SThreadDisplays g_threadDisplays;

} // namespace

std::shared_ptr<CVST3EditorDisplay> CVST3EditorDisplay::Acquire()
{
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(g_threadDisplays.lock);
    auto& displays = g_threadDisplays.displays;
    std::erase_if(displays, [](const auto& entry) { return entry.second.expired(); });
    for (const auto& [thread, weak] : displays) {
        if (thread == self) {
            if (std::shared_ptr<CVST3EditorDisplay> display = weak.lock())
                return display;
        }
    }
    std::shared_ptr<CVST3EditorDisplay> display(new CVST3EditorDisplay());
    displays.emplace_back(self, display);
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
