#pragma once

// Drops from other programs on our X windows (XDND). The drag reaches the framework's drop target
// under the pointer as DragEnter, DragOver and DragLeave, and the drop as QueryDrop and Drop, as
// drags between our own widgets do; each answer goes back to the source (accept or refuse, with
// the operation), and after a drop the source learns what was done. The data is read from the
// source on demand: a text/uri-list as the framework's file list (decoded local paths), UTF-8 text
// as its text, any other type under its own name. Our own drags that leave our windows go on over
// other programs' windows (CX11DragSource). GUI thread; the X11 window host drives both.

#include "core/desktop/Clipboard.h"
#include "gui/dragdrop/DragDrop.h"
#include "gui/dragdrop/DragDropLoop.h"
#include "gui/windows/WindowTable.h"
#include "platform/windowing/X11Display.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Corvel::GUI {

// The data of a drag from another program, read from its source when first asked for.
class CX11DragDataClipboard : public System::IClipboard {
public:
    CX11DragDataClipboard(Platform::CX11Display& display, std::vector<std::string> xTypes);
    // The source's time stamp that reads name (the last position, then the drop).
    void SetTime(unsigned long time) { m_time = time; }

    bool Clear() override { return false; }
    bool SetData(const void*, int, const char*) override { return false; }
    bool HasData(const char* type) override;
    unsigned GetSequenceNumber() override { return 0xFFFFFFFFu; }
    Core::IConstBuffer* GetData(const char* type) override;
    Containers::IConstValueIterator<const char*>* CreateFormatsIterator() override;

private:
    bool Offers(const char* xType) const;
    void Fetch(const std::string& type);

    Platform::CX11Display& m_display;
    std::vector<std::string> m_xTypes;
    unsigned long m_time = 0;
    std::set<std::string> m_fetched; // asked once each, found or not
    System::CInProcessClipboard m_blocks;
};

// Our drags over other programs' windows (XDND): the back end of the drag loop's foreign targets.
// The drag's data goes out as X targets when it first reaches another program: a file list as a
// text/uri-list of file:// URIs, text as UTF-8 under the usual text types. Positions follow the
// pointer, the program's answers come back as the drag's feedback, and a release over a program
// that accepts drops there; each wait for the program is bounded and pumps the thread's own loop.
class CX11DragSource : public IForeignDropTargets {
public:
    // xWindowOf: the X window of one of the thread's top-level windows, 0 for none.
    CX11DragSource(Platform::CX11Display& display, std::function<Platform::X11Window(Windows::WindowHandle)> xWindowOf);
    ~CX11DragSource() override;
    CX11DragSource(const CX11DragSource&) = delete;
    CX11DragSource& operator=(const CX11DragSource&) = delete;

    bool DragOver(Windows::WindowHandle sourceWindow, const C2DPoint& point, System::IClipboard& data, unsigned allowed,
                  std::uint32_t keyState, DragDropOperation& answer) override;
    void DragLeave() override;
    bool Drop(Windows::WindowHandle sourceWindow, const C2DPoint& point, System::IClipboard& data, unsigned allowed,
              std::uint32_t keyState, DragDropOperation& result) override;

    // The X targets of a drag's data, in the order they are offered.


private:
    // The other program's window at the point, after leaving the one the drag was over when they
    // differ and entering it (with the data published first); false where none is.
    bool MoveTo(Windows::WindowHandle sourceWindow, const C2DPoint& point, System::IClipboard& data,
                Platform::X11Window& grabWindow, int& rootX, int& rootY);
    void End();

    Platform::CX11Display& m_display;
    std::function<Platform::X11Window(Windows::WindowHandle)> m_xWindowOf;
    bool m_published = false;      // the data is ours to serve (XdndSelection)
    bool m_nothingToOffer = false; // the data has no type other programs know
    std::vector<std::string> m_types;
    Platform::CX11DragTarget m_target; // the window the drag is over, if another program's
};

class CX11DropTarget {
public:
    explicit CX11DropTarget(Platform::CX11Display& display);
    ~CX11DropTarget();
    CX11DropTarget(const CX11DropTarget&) = delete;
    CX11DropTarget& operator=(const CX11DropTarget&) = delete;

    // A drag event of xWindow, the X window of the table's top-level window.
    void Handle(Windows::WindowHandle window, Platform::X11Window xWindow, const Platform::CX11Event& event);

private:
    struct CDrag;

    void Move(CDrag& drag, const Platform::CX11Event& event);
    void Drop(CDrag& drag, const Platform::CX11Event& event);
    void Leave(CDrag& drag);
    // The target under the drag's last point, with that point in the target widget's window.
    IDragDropTarget* FindTarget(CDrag& drag, Windows::WindowHandle& helperWindow, C2DPoint& local);
    // The drag's current target when it is still registered where it was.
    IDragDropTarget* CurrentTarget(const CDrag& drag) const;
    // Leaves the current target and enters the new one when they differ (answer: the enter's);
    // false when the target stays.
    bool SwitchTo(CDrag& drag, Windows::WindowHandle helperWindow, IDragDropTarget* target, const IMouseEvent& event,
                  unsigned allowed, DragDropOperation& answer);
    std::uint32_t KeyState();

    Platform::CX11Display& m_display;
    // Shared with the call that handles it: a target's call may run a loop that meets the next drag.
    std::shared_ptr<CDrag> m_drag;
};

} // namespace Corvel::GUI
