#pragma once

#include "X11Private.h"

#include <X11/extensions/XShm.h>

#include <cstddef>
#include <memory>

namespace Corvel::Platform::X11Detail {

// Puts parts of cairo image surfaces on windows of a connection's default visual as they are,
// through memory shared with the server when it shares it, else over the connection. Cairo's Xlib
// surfaces would swap the process's error handler; its XCB ones draw an image on a window many
// times slower than a plain put.
class CX11FramePut {
public:
    explicit CX11FramePut(Display* display);
    ~CX11FramePut();
    CX11FramePut(const CX11FramePut&) = delete;
    CX11FramePut& operator=(const CX11FramePut&) = delete;

    // The image's rectangle (x, y, width, height) at the same place of window, clipped to the image
    // and to the window's size; the image may change once this returns. False when the visual or the
    // image's format takes no plain copy: the caller draws with cairo.
    bool Put(unsigned long window, cairo_surface_t* image, int x, int y, int width, int height, int windowWidth,
             int windowHeight);

private:
    bool HoldSegment(std::size_t bytes);
    void DropSegment();

    Display* m_display;
    Visual* m_visual = nullptr;
    int m_depth = 0;
    bool m_direct = false;
    bool m_shm = false; // the server has MIT-SHM; cleared when it refuses our segment
    std::unique_ptr<XShmSegmentInfo> m_segment;
    std::size_t m_segmentBytes = 0;
    unsigned long m_lastPut = 0; // the request number of the last put from the segment
};

} // namespace Corvel::Platform::X11Detail
