#pragma once

#include "X11Private.h"

#include <cstddef>
#include <cstdint>

namespace Corvel::Platform::X11Detail {

// Puts parts of cairo image surfaces on windows of a connection's default visual as they are,
// through memory shared with the server when it shares it, else over the connection. Cairo's Xlib
// surfaces would swap the process's error handler; its XCB ones draw an image on a window many
// times slower than a plain put. Every answer of the server it waits for, it waits for itself
// (never in Xlib or XCB), so that a connection that broke for want of memory ends the wait. Events
// read meanwhile stay with XCB until Xlib reads the connection again: a caller syncs after a put.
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
    // How the frame's memory reaches the server, best first. A descriptor of memory of our own,
    // passed over a local connection, leaves nothing of the system's behind however the process
    // ends; a System V segment is the way of servers that take no descriptors; the connection
    // itself that of servers that share no memory.
    enum class EShared { Descriptor, SystemV, Connection };

    void AskForSharedMemory();
    bool HoldSegment(std::size_t bytes);
    bool AttachDescriptor(std::size_t bytes);
    bool AttachSystemV(std::size_t bytes);
    bool Attached(std::uint32_t segment, unsigned request);
    void DropSegment();
    // A round trip of the putter's own; false without its answer (a connection that broke).
    bool RoundTrip(const char* step);
    // Tells, the first time, that the connection broke while step was under way.
    void TellIfBroken(const char* step);

    Display* m_display;
    Visual* m_visual = nullptr;
    int m_depth = 0;
    bool m_direct = false;
    // The best way neither the server nor the system refused yet; the held segment's way.
    EShared m_shared = EShared::Connection;
    std::uint32_t m_segment = 0;    // the server's name of the held segment
    unsigned char* m_memory = nullptr;
    std::size_t m_segmentBytes = 0; // 0: no segment held
    bool m_putSent = false;         // a put from the held segment went out
    unsigned m_lastPut = 0;         // the request number of the last one
    bool m_toldBroken = false;
};

} // namespace Corvel::Platform::X11Detail
