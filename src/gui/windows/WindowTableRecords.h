#pragma once

// What the window table's parts share (WindowTable.cpp: windows and their geometry;
// WindowTableMessages.cpp: queues, dispatch and input; WindowTablePainting.cpp: update regions and
// painting): the window records, the per-thread message queues and the one table that holds them.
// Private to the window table.

#include "gui/windows/WindowTable.h"

#include "platform/events/DescriptorSet.h"
#include "platform/events/WakeupFd.h"

#include <cairo.h>

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Corvel::GUI::Windows::Detail {

using Clock = std::chrono::steady_clock;

struct CTimer {
    std::uintptr_t id;
    unsigned period;
    Clock::time_point due;
};

struct CRecord {
    WindowHandle handle = nullptr;
    Platform::ThreadId thread = 0;
    WindowProcedure procedure = nullptr;
    unsigned style = 0;
    unsigned exStyle = 0;
    std::string className;
    unsigned classStyle = 0;
    std::string text;
    int alpha = 255;
    WindowHandle parent = nullptr; // child windows
    WindowHandle owner = nullptr;  // top-level windows
    std::vector<WindowHandle> children; // bottom of the Z order first
    C2DRectangle rectangle;
    // Found without a copy of the name: every message a widget gets looks one up.
    std::map<std::string, void*, std::less<>> properties;
    cairo_region_t* update = nullptr; // guarded by the table lock
    std::vector<CTimer> timers;
    cairo_surface_t* backBuffer = nullptr;
    unsigned paints = 0; // top-level windows: paints into the back buffer so far
    bool destroying = false;

    ~CRecord()
    {
        if (update != nullptr)
            cairo_region_destroy(update);
        if (backBuffer != nullptr)
            cairo_surface_destroy(backBuffer);
    }
    bool IsChild() const { return (style & Styles::kChild) != 0; }
};

struct CQueue;

struct CSendWait {
    bool done = false;
    bool delivered = false;
    MessageResult result = 0;
    std::shared_ptr<CQueue> sender;
};

struct CQueued {
    WindowHandle window;
    unsigned message;
    MessageParam wParam;
    MessageLParam lParam;
    std::shared_ptr<CSendWait> wait;
};

struct CQueue {
    CQueue();

    std::mutex mutex;
    std::deque<CQueued> posted;
    std::deque<CQueued> sent;
    Platform::CWakeupFd wake;
    // The wake descriptor and the watched ones: what loops serving the queue poll.
    Platform::CDescriptorSet wakeOrWatched;
    bool served = false; // guarded by mutex
    // Owning thread only.
    WindowHandle focus = nullptr;
    WindowHandle capture = nullptr;
    WindowHandle active = nullptr;
    WindowHandle mouseLeave = nullptr;
    // Hover tracking: the window, when its message is due, and where the pointer rests (screen).
    WindowHandle hover = nullptr;
    unsigned hoverTime = 0;
    Clock::time_point hoverDue;
    C2DPoint hoverAnchor;
    unsigned mouseKeys = 0; // flags of the last mouse message
    WindowHandle mouseTopLevel = nullptr; // the top-level window of the last mouse message
    WindowHandle lastPress = nullptr; // the window the last button press went to
    Platform::NativeCursor cursor = nullptr;
    WindowHandle cursorTopLevel = nullptr; // where the cursor was last shown
    std::function<void(WindowHandle, Platform::NativeCursor)> cursorHandler;
    int sourceFd = -1;
    std::function<int()> sourcePump;
    std::function<bool()> sourcePending;
    std::map<int, std::function<void()>> watched;
    ITopLevelPresenter* presenter = nullptr;
    std::deque<std::function<void()>> tasks;
};

struct CTable {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, std::unique_ptr<CRecord>> records;
    // Looked up by a name of any string type without a copy of it: classes go as modules unload,
    // perhaps with memory short.
    std::map<std::string, CWindowClass, std::less<>> classes;
    std::unordered_map<Platform::ThreadId, std::shared_ptr<CQueue>> queues;
    std::uintptr_t nextId = 0x1000;
    C2DPoint cursor;
};

CTable& Table();
std::uintptr_t Key(WindowHandle window);
CRecord* FindLocked(WindowHandle window);
CRecord* Find(WindowHandle window);
// The record of a window of the calling thread.
CRecord* FindOwn(WindowHandle window);
std::shared_ptr<CQueue> QueueOf(Platform::ThreadId thread, bool create);
std::shared_ptr<CQueue> OwnQueue();
MessageResult Dispatch(WindowHandle window, unsigned message, MessageParam wParam, MessageLParam lParam);
void Complete(CSendWait& wait, MessageResult result, bool delivered);
int ProcessSent(CQueue& queue);
C2DRectangle ClientRectangle(const CRecord& record);
cairo_rectangle_int_t ToCairo(const C2DRectangle& r);
// Adds a rectangle (client coordinates) to the window's update region and to its visible
// descendants under it. Table lock held.
void InvalidateTreeLocked(CRecord& record, const C2DRectangle& area);
void SignalOwner(Platform::ThreadId thread);
void InvalidateTree(WindowHandle window, const C2DRectangle& area);
// The area a child covers, repainted in its parent (and what lies there).
void InvalidateInParent(const CRecord& record);
bool HasPendingUpdateLocked(const CRecord& record);
void ForgetInQueue(CQueue& queue, WindowHandle window);
// A window and its children told that they go, then erased; a handler's failure is kept in failure
// (the first one) and stops nothing.
void SendDestroy(WindowHandle window, std::exception_ptr& failure);
void SendNcDestroyAndErase(WindowHandle window, CQueue& queue, std::exception_ptr& failure);
// The deepest visible, enabled window at a screen point below window (window included).
WindowHandle FindWindowAt(WindowHandle window, const C2DPoint& screen);
C2DPoint OffsetInTopLevel(WindowHandle window);
void SubtractRectangle(cairo_region_t* region, const C2DRectangle& r);
void IntersectRectangle(cairo_region_t* region, const C2DRectangle& r);

} // namespace Corvel::GUI::Windows::Detail
