#pragma once

// Drag and drop between the widgets of this process. Every native widget keeps its sources and
// targets in a CDragDropHelper; a helper whose window has targets is listed by window, so that a
// drag can find the target under the pointer. A press on a source followed by a move beyond the
// drag threshold starts a drag: from then on the source window holds the mouse capture and its
// mouse messages drive the drag (enter, over and leave of the targets under the pointer, the drop
// on release, a cancel on Escape or when the window goes). The source's EndDrag always follows.
// The data travels as a clipboard that asks the source for each type on first use. Over other
// programs' windows the thread's foreign targets take the drag (IForeignDropTargets). GUI thread.

#include "core/desktop/Clipboard.h"
#include "gui/dragdrop/DragDrop.h"
#include "gui/windows/Events.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Corvel::GUI {

// Half the system's drag rectangle, as a distance from the press point.
inline constexpr int kDragThresholdX = 2;
inline constexpr int kDragThresholdY = 2;
bool IsBeyondDragThreshold(const C2DPoint& press, const C2DPoint& point);

// A new iterator that owns the names it walks, for the caller.
TypeNameIterator* NewTypeNameIterator(std::vector<std::string> names);

// The data of a drag: what the source stored, and on request what it can still provide.
class CDragDataClipboard : public System::IClipboard {
public:
    explicit CDragDataClipboard(IDragDropSource& source) : m_source(source) {}
    bool Clear() override { return false; }
    bool SetData(const void* bytes, int size, const char* type) override;
    bool HasData(const char* type) override;
    unsigned GetSequenceNumber() override { return 0xFFFFFFFFu; }
    Core::IConstBuffer* GetData(const char* type) override;
    Containers::IConstValueIterator<const char*>* CreateFormatsIterator() override;

private:
    IDragDropSource& m_source;
    System::CInProcessClipboard m_stored;
};

// Other programs' windows, for a drag of ours that leaves our windows (on X: XDND). A back end
// with a display installs one for its thread; without one a drag stays among our widgets.
class IForeignDropTargets {
public:
    // The pointer moved to a point of the source's window (its client coordinates): true when it
    // is over another program's window that takes drags, with that program's latest answer; false
    // (after leaving the program it was over) where our own windows or none are.
    virtual bool DragOver(WindowHandle sourceWindow, const C2DPoint& point, System::IClipboard& data, unsigned allowed,
                          std::uint32_t keyState, DragDropOperation& answer) = 0;
    // The drag goes on without other programs, or was cancelled.
    virtual void DragLeave() = 0;
    // Released at the point: true when it is over another program's window, with what that
    // program did (none when it refused, went away or stayed silent past a bounded wait). Pumps
    // the thread's own loop while it waits.
    virtual bool Drop(WindowHandle sourceWindow, const C2DPoint& point, System::IClipboard& data, unsigned allowed,
                      std::uint32_t keyState, DragDropOperation& result) = 0;
    virtual ~IForeignDropTargets() = default;
};

// The calling thread's; null removes it.
void SetForeignDropTargets(IForeignDropTargets* targets);
IForeignDropTargets* GetForeignDropTargets();

class CDragDropHelper {
public:
    CDragDropHelper();
    ~CDragDropHelper();
    CDragDropHelper(const CDragDropHelper&) = delete;
    CDragDropHelper& operator=(const CDragDropHelper&) = delete;

    bool AddDragSource(IDragDropSource* source) { return m_registry.AddSource(source); }
    bool RemoveDragSource(IDragDropSource* source);
    bool AddDropTarget(IDragDropTarget* target);
    bool RemoveDropTarget(IDragDropTarget* target);
    void SetWindow(WindowHandle window);
    WindowHandle GetWindow() const { return m_window; }
    bool IsRegistered() const { return m_registered; }
    CDragDropRegistry& GetRegistry() { return m_registry; }

    // A left press: remembers the source under it (true when there is one) and the point.
    bool OnMouseDown(const IMouseEvent& event);
    void CancelPendingDrag() { m_pendingSource = nullptr; }
    // A move with the button held: starts a drag when a source was pressed and the pointer went
    // beyond the threshold; true when the drag started (the window now holds the capture for it).
    bool TryStartDrag(const IMouseEvent& event);
    bool IsDragging() const { return m_drag != nullptr; }
    // Mouse and key messages of the window while it drags; true when the message was the drag's.
    bool OnDragMouseMessage(const INativeEvent& event);
    bool OnDragKeyMessage(const INativeEvent& event);
    // Ends a running drag without a drop.
    void CancelDrag();

    // The helper listed for a window that has drop targets, null for none.
    static CDragDropHelper* FromWindow(WindowHandle window);

private:
    struct CDrag;

    void Register(bool registered);
    void EndDrag(bool dropped, const C2DPoint& screen, std::uint32_t keyState);
    // The source of a drop another program is taking hears the end now (its window or it goes).
    void EndForeignDrop();
    // The target helper under a screen point, with the point in its window's coordinates.
    static CDragDropHelper* FindHelperAt(const C2DPoint& screen, C2DPoint& local);

    CDragDropRegistry m_registry;
    WindowHandle m_window = nullptr;
    bool m_registered = false;
    IDragDropSource* m_pendingSource = nullptr;
    C2DPoint m_pressPoint;
    std::unique_ptr<CDrag> m_drag;
    // Tells a wait inside the drop that the helper went meanwhile; the drag being dropped then,
    // whose source hears its end when the helper goes.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    CDrag* m_ending = nullptr;
    // The target side of a drag over this window.
    IDragDropTarget* m_currentTarget = nullptr;
};

} // namespace Corvel::GUI
