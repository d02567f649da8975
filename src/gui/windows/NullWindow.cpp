/*
 * Creates a hidden frame window without an owner, and keeps it marked in WindowLinks from its
 * creation until just before it is destroyed.
 */
#include "gui/windows/NullWindow.h"

#include "gui/windows/WindowTable.h"

namespace Corvel::GUI {

CNullWindow::CNullWindow()
{
    // The qualified call fetches the base class's target; the override would return this object as
    // its own successor.
    SetNextTarget(&CWindow::GetEventsTarget());
    Show(false);
}

CNullWindow::~CNullWindow()
{
    if (GetHandle() != nullptr) {
        WindowLinks::MarkNullWindow(GetHandle(), false);
        Destroy();
    }
}

bool CNullWindow::CreateNativeWindow(WindowHandle)
{
    if (!CreateFrameWindow(nullptr, 0, 0))
        return false;
    WindowLinks::MarkNullWindow(GetHandle(), true);
    Windows::ShowWindow(GetHandle(), false);
    return true;
}

bool CNullWindow::OnCreate(const IWindowCreateEvent&)
{
    return true;
}

} // namespace Corvel::GUI
