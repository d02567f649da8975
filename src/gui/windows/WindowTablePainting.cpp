/*
 * Gathers the parts of windows that need drawing and hands them out as cairo contexts on the back
 * buffer that a top-level window shares with its children. InvalidateRectangle adds to a window's
 * update region and signals the owner thread, where UpdateWindow sends the paint message down the
 * window tree. BeginPaint takes the region, clips it to what is visible and lets the window erase
 * its background; EndPaint flushes the drawing and frees the context. A paint handler that neither
 * begins a paint nor validates leaves the region in place and is asked again at the next update.
 * Regions change under the table lock, and messages are sent after it is released.
 */
#include "gui/windows/WindowTable.h"

#include "gui/windows/WindowTableRecords.h"

#include "platform/events/WakeupFd.h"
#include "platform/windowing/X11Input.h"

#include <cairo.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>

namespace Corvel::GUI::Windows {

using namespace Detail;

void InvalidateRectangle(WindowHandle window, const C2DRectangle* rectangle)
{
    Platform::ThreadId thread = 0;
    {
        std::lock_guard lock(Table().mutex);
        CRecord* record = FindLocked(window);
        if (record == nullptr)
            return;
        C2DRectangle area = ClientRectangle(*record);
        // A null or empty rectangle means the whole client area. Otherwise it is cut to that area:
        // in a 100 by 50 window, 50 by 50 at (80, 40) leaves 20 by 10.
        if (rectangle != nullptr && rectangle->size.width > 0 && rectangle->size.height > 0)
            area = C2DRectangle::Intersection(*rectangle, area);
        if (area.size.width <= 0 || area.size.height <= 0)
            return;
        // The region exists only while something is pending, so null means nothing to paint.
        if (record->update == nullptr)
            record->update = cairo_region_create();
        const cairo_rectangle_int_t part = ToCairo(area);
        cairo_region_union_rectangle(record->update, &part);
        thread = record->thread;
    }
    // Uses the copied thread id, since the record must not be touched once the lock is gone.
    SignalOwner(thread);
}

cairo_region_t* GetUpdateRegion(WindowHandle window)
{
    std::lock_guard lock(Table().mutex);
    const CRecord* record = FindLocked(window);
    // A copy that the caller must destroy; null when nothing is pending.
    return record != nullptr && record->update != nullptr ? cairo_region_copy(record->update) : nullptr;
}

void ValidateWindow(WindowHandle window)
{
    std::lock_guard lock(Table().mutex);
    if (CRecord* record = FindLocked(window); record != nullptr && record->update != nullptr) {
        cairo_region_destroy(record->update);
        record->update = nullptr;
    }
}

void UpdateWindow(WindowHandle window)
{
    bool paint = false;
    {
        std::lock_guard lock(Table().mutex);
        const CRecord* record = FindLocked(window);
        // A hidden window is skipped together with its children, and their regions are kept for
        // when it is shown.
        if (record == nullptr || record->thread != Platform::GetCurrentThreadId() || (record->style & Styles::kVisible) == 0)
            return;
        paint = record->update != nullptr && !cairo_region_is_empty(record->update);
    }
    if (paint)
        SendMessage(window, Messages::kPaint, 0, 0);
    // The children are listed after the parent's paint, so those its handler created or destroyed
    // are taken as they are now.
    for (WindowHandle child : GetChildren(window))
        UpdateWindow(child);
}

namespace {
// Gives back what a paint holds (what it drew reaches the back buffer when flush is set).
void ReleasePaint(CPaintContext& paint, bool flush)
{
    if (paint.context != nullptr) {
        // Must come before cairo_destroy, because the surface is reached through the context.
        if (flush)
            cairo_surface_flush(cairo_get_target(paint.context));
        cairo_destroy(paint.context);
        // The pointers are cleared so that a second release, such as the destructor's after
        // EndPaint, does nothing.
        paint.context = nullptr;
    }
    if (paint.region != nullptr) {
        cairo_region_destroy(paint.region);
        paint.region = nullptr;
    }
    paint.bounds = C2DRectangle();
}

// The paint context of BeginPaint, made under the table lock (no message is sent meanwhile).
bool PreparePaint(WindowHandle window, CPaintContext& paint)
{
    ReleasePaint(paint, false);
    const C2DPoint offset = OffsetInTopLevel(window);
    std::lock_guard lock(Table().mutex);
    CRecord* record = FindLocked(window);
    if (record == nullptr)
        return false;
    // The region now belongs to this call. An invalidation during the paint starts a new one, and
    // the old one is used up even if nothing turns out to be visible.
    cairo_region_t* region = std::exchange(record->update, nullptr);
    if (region == nullptr)
        return false;
    // The top-level window's back buffer changes: whoever shows it hears of it by the count.
    CRecord* top = record;
    while (top != nullptr && top->IsChild())
        top = FindLocked(top->parent);
    if (top != nullptr)
        ++top->paints;
    // The window may have shrunk since the region was gathered.
    IntersectRectangle(region, ClientRectangle(*record));
    // What lies over the window: its visible children, and at every level up the visible siblings
    // above; what lies outside: the client areas of the parents.
    for (WindowHandle child : record->children)
        if (const CRecord* c = FindLocked(child); c != nullptr && (c->style & Styles::kVisible) != 0)
            SubtractRectangle(region, c->rectangle);
    C2DPoint levelOffset; // the window's client origin in the coordinates of the level's parent
    bool visible = (record->style & Styles::kVisible) != 0;
    CRecord* backBufferOwner = record;
    for (CRecord* level = record; level->IsChild();) {
        CRecord* parent = FindLocked(level->parent);
        // Grows with each level. With the window at (10, 5) in its parent, a sibling at (30, 20)
        // is subtracted at (20, 15); with that parent at (100, 50) in the next one, the offset
        // there is (110, 55).
        levelOffset.x += level->rectangle.origin.x;
        levelOffset.y += level->rectangle.origin.y;
        // Children are held from bottom to top, so the ones after this window cover it.
        const auto self = std::find(parent->children.begin(), parent->children.end(), level->handle);
        for (auto above = self + 1; above < parent->children.end(); ++above)
            if (const CRecord* s = FindLocked(*above); s != nullptr && (s->style & Styles::kVisible) != 0)
                SubtractRectangle(region, C2DRectangle(s->rectangle.origin.x - levelOffset.x, s->rectangle.origin.y - levelOffset.y,
                                                       s->rectangle.size.width, s->rectangle.size.height));
        // The parent's client area in the window's own coordinates: for a window at (10, 5) it
        // starts at (-10, -5).
        IntersectRectangle(region, C2DRectangle(-levelOffset.x, -levelOffset.y, parent->rectangle.size.width,
                                                parent->rectangle.size.height));
        visible = visible && (parent->style & Styles::kVisible) != 0;
        level = parent;
        backBufferOwner = parent;
    }
    // `paint` does not own the region yet, so it has to be freed here.
    if (!visible || backBufferOwner->backBuffer == nullptr || cairo_region_is_empty(region)) {
        cairo_region_destroy(region);
        return false;
    }
    cairo_t* context = cairo_create(backBufferOwner->backBuffer);
    // Lets the window draw in its own client coordinates although the buffer belongs to the
    // top-level window.
    cairo_translate(context, offset.x, offset.y);
    for (int i = 0; i < cairo_region_num_rectangles(region); ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(region, i, &r);
        cairo_rectangle(context, r.x, r.y, r.width, r.height);
    }
    // The clip is the union of the rectangles; cairo_clip also clears the path, so the handler
    // starts with an empty one.
    cairo_clip(context);
    cairo_rectangle_int_t extents;
    cairo_region_get_extents(region, &extents);
    paint.context = context;
    paint.region = region;
    paint.bounds = C2DRectangle(extents.x, extents.y, extents.width, extents.height);
    return true;
}
} // namespace

bool BeginPaint(WindowHandle window, CPaintContext& paint)
{
    // On false `paint` is empty, and EndPaint has nothing to release.
    if (!PreparePaint(window, paint))
        return false;
    // The handler may draw into the context; it gets it back as it gave it.
    cairo_save(paint.context);
    SendMessage(window, Messages::kEraseBackground, reinterpret_cast<MessageParam>(paint.context), 0);
    cairo_restore(paint.context);
    return true;
}

bool DrawParentBackground(WindowHandle window, cairo_t* context)
{
    const CRecord* record = FindOwn(window);
    if (record == nullptr || !record->IsChild() || context == nullptr)
        return false;
    // Copied from the record now, because the handlers called below may change or destroy the
    // window.
    const WindowHandle parent = record->parent;
    const C2DRectangle area = record->rectangle;
    cairo_save(context);
    cairo_rectangle(context, 0, 0, area.size.width, area.size.height);
    cairo_clip(context);
    // The parent draws in its own coordinates: for a child at (30, 20), the parent's point (30,
    // 20) lands on the child's (0, 0). The clip set before keeps it inside the child.
    cairo_translate(context, -area.origin.x, -area.origin.y);
    cairo_save(context);
    const MessageResult erased = SendMessage(parent, Messages::kEraseBackground, reinterpret_cast<MessageParam>(context), 0);
    // Undoes state the erase handler changed, so that a print that follows starts from the same
    // offset and clip.
    cairo_restore(context);
    // A parent that erased has drawn what it wanted there; printing again would lay it twice.
    if (erased == 0)
        SendMessage(parent, Messages::kPrintClient, reinterpret_cast<MessageParam>(context), kPrintClientArea);
    cairo_restore(context);
    return true;
}

void EndPaint(WindowHandle, CPaintContext& paint)
{
    ReleasePaint(paint, true);
}

CPaintContext::~CPaintContext()
{
    // For a paint left without EndPaint: the context and region are freed, without the flush.
    ReleasePaint(*this, false);
}

unsigned GetPaintCount(WindowHandle window)
{
    std::lock_guard lock(Table().mutex);
    const CRecord* record = FindLocked(window);
    // PreparePaint raises the count on the top-level record, so ask with that window.
    return record != nullptr ? record->paints : 0;
}

cairo_surface_t* GetBackBuffer(WindowHandle window)
{
    const WindowHandle top = GetTopLevelWindow(window);
    const CRecord* record = Find(top);
    // The surface is lent without a new reference, so the caller must not destroy it.
    return record != nullptr ? record->backBuffer : nullptr;
}

bool WriteSnapshot(WindowHandle window, const char* path)
{
    // Takes the buffer as it stands; pending updates are not painted first.
    cairo_surface_t* buffer = GetBackBuffer(window);
    const CRecord* record = Find(window);
    if (buffer == nullptr || record == nullptr || path == nullptr || record->rectangle.size.width <= 0 ||
        record->rectangle.size.height <= 0)
        return false;
    const C2DPoint offset = OffsetInTopLevel(window);
    cairo_surface_t* image =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, record->rectangle.size.width, record->rectangle.size.height);
    cairo_t* context = cairo_create(image);
    // Shifts the buffer back by the window's offset, so that a child at (30, 20) starts at the
    // image's (0, 0).
    cairo_set_source_surface(context, buffer, -offset.x, -offset.y);
    // Copies the pixels with their alpha instead of blending them onto the empty image.
    cairo_set_operator(context, CAIRO_OPERATOR_SOURCE);
    cairo_paint(context);
    cairo_destroy(context);
    const bool written = cairo_surface_write_to_png(image, path) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(image);
    return written;
}

} // namespace Corvel::GUI::Windows
