#include "X11FramePut.h"

#include <X11/Xutil.h>
#include <cairo.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace Corvel::Platform::X11Detail {

namespace {

// Cairo keeps a pixel in a 32-bit word of the machine's order, red in bits 16..23; the server takes
// such words as they are for a true-colour visual with those masks and 32 bits a pixel.
bool TakesCairoPixels(Display* display, Visual* visual, int depth)
{
    const int hostOrder = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    if (visual == nullptr || visual->c_class != TrueColor || visual->red_mask != 0xFF0000 || visual->green_mask != 0xFF00 ||
        visual->blue_mask != 0xFF || ImageByteOrder(display) != hostOrder || (depth != 24 && depth != 32))
        return false;
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    bool found = false;
    for (int i = 0; i < count && !found; ++i)
        found = formats[i].depth == depth && formats[i].bits_per_pixel == 32;
    if (formats != nullptr)
        XFree(formats);
    return found;
}

} // namespace

CX11FramePut::CX11FramePut(Display* display) : m_display(display)
{
    const int screen = DefaultScreen(display);
    m_visual = DefaultVisual(display, screen);
    m_depth = DefaultDepth(display, screen);
    m_direct = TakesCairoPixels(display, m_visual, m_depth);
    m_shm = m_direct && XShmQueryExtension(display);
}

CX11FramePut::~CX11FramePut() { DropSegment(); }

void CX11FramePut::DropSegment()
{
    if (m_segment == nullptr)
        return;
    XShmDetach(m_display, m_segment.get());
    // The server is done with the segment, and with any put from it, before it goes.
    XSync(m_display, False);
    shmdt(m_segment->shmaddr);
    m_segment.reset();
    m_segmentBytes = 0;
}

bool CX11FramePut::HoldSegment(std::size_t bytes)
{
    if (m_segment != nullptr && m_segmentBytes >= bytes)
        return true;
    DropSegment();
    auto segment = std::make_unique<XShmSegmentInfo>();
    segment->shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (segment->shmid < 0)
        return false;
    segment->shmaddr = static_cast<char*>(shmat(segment->shmid, nullptr, 0));
    segment->readOnly = True;
    bool attached = segment->shmaddr != reinterpret_cast<char*>(-1);
    if (attached) {
        // A server on another machine refuses; the error stays with the trap.
        CErrorTrap trap(m_display);
        attached = XShmAttach(m_display, segment.get()) != 0 && !trap.Failed();
    }
    // Gone once both sides let go, also when the process ends first.
    shmctl(segment->shmid, IPC_RMID, nullptr);
    if (!attached) {
        if (segment->shmaddr != reinterpret_cast<char*>(-1))
            shmdt(segment->shmaddr);
        return false;
    }
    m_segment = std::move(segment);
    m_segmentBytes = bytes;
    return true;
}

bool CX11FramePut::Put(unsigned long window, cairo_surface_t* image, int x, int y, int width, int height, int windowWidth,
                       int windowHeight)
{
    if (!m_direct || cairo_surface_get_type(image) != CAIRO_SURFACE_TYPE_IMAGE)
        return false;
    const cairo_format_t format = cairo_image_surface_get_format(image);
    if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32)
        return false;
    cairo_surface_flush(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    const int left = std::max(x, 0);
    const int top = std::max(y, 0);
    const int right = std::min({x + width, cairo_image_surface_get_width(image), windowWidth});
    const int bottom = std::min({y + height, cairo_image_surface_get_height(image), windowHeight});
    if (data == nullptr)
        return false;
    if (right <= left || bottom <= top)
        return true;
    const int columns = right - left;
    const int rows = bottom - top;
    const GC gc = DefaultGC(m_display, DefaultScreen(m_display));
    const std::size_t rowBytes = static_cast<std::size_t>(columns) * 4;
    // A segment the server or the system refused once is not asked for again.
    m_shm = m_shm && HoldSegment(rowBytes * static_cast<std::size_t>(rows));
    if (m_shm) {
        // The server reads the segment after the request: the last put must be done before it is
        // written again (a caller's sync has mostly seen to that already).
        if (static_cast<long>(LastKnownRequestProcessed(m_display) - m_lastPut) < 0)
            XSync(m_display, False);
        for (int row = 0; row < rows; ++row)
            std::memcpy(m_segment->shmaddr + rowBytes * row, data + static_cast<std::size_t>(top + row) * stride + left * 4, rowBytes);
        XImage* shared = XShmCreateImage(m_display, m_visual, static_cast<unsigned>(m_depth), ZPixmap, m_segment->shmaddr,
                                         m_segment.get(), static_cast<unsigned>(columns), static_cast<unsigned>(rows));
        if (shared != nullptr) {
            m_lastPut = NextRequest(m_display);
            XShmPutImage(m_display, window, gc, shared, 0, 0, left, top, static_cast<unsigned>(columns),
                         static_cast<unsigned>(rows), False);
            XFree(shared);
            return true;
        }
    }
    // The image's own memory, sent over the connection.
    XImage* wrapped = XCreateImage(m_display, m_visual, static_cast<unsigned>(m_depth), ZPixmap, 0, reinterpret_cast<char*>(data),
                                   static_cast<unsigned>(cairo_image_surface_get_width(image)),
                                   static_cast<unsigned>(cairo_image_surface_get_height(image)), 32, stride);
    if (wrapped == nullptr)
        return false;
    XPutImage(m_display, window, gc, wrapped, left, top, left, top, static_cast<unsigned>(columns), static_cast<unsigned>(rows));
    wrapped->data = nullptr; // cairo's
    XDestroyImage(wrapped);
    return true;
}

} // namespace Corvel::Platform::X11Detail
