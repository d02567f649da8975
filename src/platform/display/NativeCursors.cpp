/*
 * Holds cursors as pixel frames or as a shape of the X cursor font, and turns them into X cursors
 * only when one is asked for on a display. GetX11Cursor makes the X cursor and caches it in the
 * CNativeCursor together with its display; ReleaseX11Cursors empties those caches for one display
 * and has to run before that connection closes. One mutex guards the cached fields and the set of
 * cursors that have them. System cursors are static and shared, while those from
 * CreateNativeCursor last until DestroyNativeCursor.
 */
#include "platform/windowing/NativeCursors.h"

#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/cursorfont.h>

#include <cstdio>
#include <mutex>
#include <set>

namespace Corvel::Platform {

struct CNativeCursor {
    std::vector<CCursorFrame> frames;
    // -1 means the cursor is drawn from its frames. 0 is a real shape, XC_X_cursor, so tests use
    // >= 0.
    int fontShape = -1;
    bool system = false;
    // The connection x11 was made on; the two are only meaningful together, and are read and
    // written under the cursors lock.
    void* display = nullptr;
    unsigned long x11 = 0;
};

namespace {

// The X cursors made so far, by the connection they were made on: a connection that closes takes
// its cursors along, and a later connection (which Xlib may give the same address) must make its own.
std::mutex& X11CursorsLock()
{
    static std::mutex lock;
    return lock;
}

// Holds plain pointers and owns nothing, so a cursor must leave the set before it is deleted.
std::set<CNativeCursor*>& CursorsWithX11()
{
    static std::set<CNativeCursor*> cursors;
    return cursors;
}

// Indexed by cursor kind, so the order must follow the numbering of the kinds.
const int kCursorFontShapes[kCursorKindCount] = {
    XC_left_ptr,          // arrow
    XC_hand2,             // hand
    XC_crosshair,         // cross
    XC_watch,             // wait
    XC_sb_up_arrow,       // up arrow
    XC_fleur,             // size all
    XC_sb_h_double_arrow, // size west-east
    XC_sb_v_double_arrow, // size north-south
    XC_bottom_right_corner, // size north-west/south-east
    XC_bottom_left_corner,  // size north-east/south-west
    XC_X_cursor,          // no
    XC_watch,             // application starting
    XC_xterm,             // I-beam
    XC_hand1,             // open hand
};

// Returns 0 when no cursor could be made. GetX11Cursor calls it with the lock held.
unsigned long MakeX11Cursor(CNativeCursor& cursor, Display* display)
{
    if (cursor.fontShape >= 0)
        return XCreateFontCursor(display, static_cast<unsigned int>(cursor.fontShape));
    XcursorImages* images = XcursorImagesCreate(static_cast<int>(cursor.frames.size()));
    if (images == nullptr)
        return 0;
    // The image list starts with nimage at 0 and grows as images are made. A frame that gets no
    // memory is left out and the next takes its slot: three frames with the second failing give
    // nimage 2.
    for (const CCursorFrame& frame : cursor.frames) {
        XcursorImage* image = XcursorImageCreate(frame.width, frame.height);
        if (image == nullptr)
            continue;
        image->xhot = static_cast<XcursorDim>(frame.hotX);
        image->yhot = static_cast<XcursorDim>(frame.hotY);
        image->delay = frame.delayMilliseconds;
        // CreateNativeCursor has checked that there are exactly width times height pixels, which
        // is what the image has room for. They are copied unchanged, so frames must already be in
        // Xcursor's premultiplied ARGB.
        for (std::size_t i = 0; i < frame.pixels.size(); ++i)
            image->pixels[i] = frame.pixels[i];
        images->images[images->nimage++] = image;
    }
    // Several images become one animated cursor, using their delays.
    const Cursor made = images->nimage > 0 ? XcursorImagesLoadCursor(display, images) : 0;
    // Frees the images in the list as well.
    XcursorImagesDestroy(images);
    return made;
}

} // namespace

NativeCursor CreateNativeCursor(std::vector<CCursorFrame> frames)
{
    if (frames.empty())
        return nullptr;
    // One bad frame refuses the whole cursor. A 32 by 32 frame must bring exactly 1024 pixels.
    for (const CCursorFrame& frame : frames)
        if (frame.width < 1 || frame.height < 1 || frame.width > 0x7FFF || frame.height > 0x7FFF ||
            frame.pixels.size() != static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height))
            return nullptr;
    auto* cursor = new CNativeCursor;
    cursor->frames = std::move(frames);
    return cursor;
}

void DestroyNativeCursor(NativeCursor cursor)
{
    // System cursors sit in a static array and must not be deleted, so they are passed over.
    if (cursor == nullptr || cursor->system)
        return;
    {
        // The lock keeps ReleaseX11Cursors from freeing the same X cursor meanwhile. After a
        // release x11 is 0, so nothing is sent to a closed connection.
        std::lock_guard<std::mutex> guard(X11CursorsLock());
        if (cursor->x11 != 0 && cursor->display != nullptr)
            XFreeCursor(static_cast<Display*>(cursor->display), cursor->x11);
        CursorsWithX11().erase(cursor);
    }
    delete cursor;
}

NativeCursor GetSystemCursor(int kind)
{
    if (kind < 0 || kind >= kCursorKindCount)
        return nullptr;
    static CNativeCursor cursors[kCursorKindCount];
    static std::once_flag made;
    // Filled once, even when several threads ask first; the others wait until every shape is set.
    std::call_once(made, [] {
        for (int i = 0; i < kCursorKindCount; ++i) {
            cursors[i].fontShape = kCursorFontShapes[i];
            cursors[i].system = true;
        }
    });
    return &cursors[kind];
}

bool IsSystemCursor(NativeCursor cursor)
{
    return cursor != nullptr && cursor->system;
}

// The reference lasts as long as the cursor. System cursors give an empty list and are told by
// their font shape.
const std::vector<CCursorFrame>& GetCursorFrames(NativeCursor cursor)
{
    static const std::vector<CCursorFrame> none;
    return cursor ? cursor->frames : none;
}

int GetCursorFontShape(NativeCursor cursor)
{
    return cursor ? cursor->fontShape : -1;
}

unsigned long GetX11Cursor(NativeCursor cursor, void* display)
{
    if (cursor == nullptr || display == nullptr)
        return 0;
    // Held while the cursor is made, so two threads cannot each make one and lose the other's. The
    // result stays owned by the cache; callers must not free it.
    std::lock_guard<std::mutex> guard(X11CursorsLock());
    if (cursor->x11 != 0 && cursor->display == display)
        return cursor->x11;
    // One display per process in practice; a cursor asked for on another one is made again there.
    if (cursor->x11 != 0)
        XFreeCursor(static_cast<Display*>(cursor->display), cursor->x11);
    // After a failure x11 is 0, so the next call tries again.
    cursor->x11 = MakeX11Cursor(*cursor, static_cast<Display*>(display));
    cursor->display = display;
    if (cursor->x11 != 0)
        CursorsWithX11().insert(cursor);
    else
        CursorsWithX11().erase(cursor);
    return cursor->x11;
}

// Frees the X cursors over the given connection, which must still be open. The CNativeCursor
// objects stay valid, and GetX11Cursor makes their X cursors anew when asked.
void ReleaseX11Cursors(void* display)
{
    std::lock_guard<std::mutex> guard(X11CursorsLock());
    auto& cursors = CursorsWithX11();
    for (auto it = cursors.begin(); it != cursors.end();) {
        CNativeCursor* cursor = *it;
        if (cursor->display != display) {
            ++it;
            continue;
        }
        if (cursor->x11 != 0)
            XFreeCursor(static_cast<Display*>(display), cursor->x11);
        cursor->x11 = 0;
        cursor->display = nullptr;
        // Erasing hands back the next element, so the loop does not advance by itself here.
        it = cursors.erase(it);
    }
}

std::vector<CCursorFrame> LoadXcursorFile(const char* path)
{
    std::vector<CCursorFrame> frames;
    if (path == nullptr || *path == '\0')
        return frames;
    // Loads the images of the size in the file nearest to the default; several of them are the
    // steps of an animation.
    XcursorImages* images = XcursorFilenameLoadImages(path, kDefaultCursorSize);
    if (images == nullptr)
        return frames;
    for (int i = 0; i < images->nimage; ++i) {
        const XcursorImage* image = images->images[i];
        // Unusable images are skipped, with the same size limits as CreateNativeCursor, so the
        // frames returned pass its checks. If none is left the list is empty, which it answers
        // with null.
        if (image == nullptr || image->width == 0 || image->height == 0 || image->width > 0x7FFF || image->height > 0x7FFF)
            continue;
        CCursorFrame frame;
        frame.width = static_cast<int>(image->width);
        frame.height = static_cast<int>(image->height);
        frame.hotX = static_cast<int>(image->xhot);
        frame.hotY = static_cast<int>(image->yhot);
        frame.delayMilliseconds = image->delay;
        // Copied, because the images are destroyed before returning.
        frame.pixels.assign(image->pixels, image->pixels + static_cast<std::size_t>(image->width) * image->height);
        frames.push_back(std::move(frame));
    }
    XcursorImagesDestroy(images);
    return frames;
}

} // namespace Corvel::Platform
