#include "X11FramePut.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <xcb/shm.h>

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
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

// What xcb_generate_id gives when the connection has no identifier left, or is broken.
constexpr xcb_shm_seg_t kNoSegment = ~xcb_shm_seg_t{0};

// Descriptors pass over a socket of this machine only.
bool OnLocalSocket(int connection)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    return getsockname(connection, reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.ss_family == AF_UNIX;
}

// Whether the server took a request: its error comes back here with it, never to the connection's
// error handling, and a connection that broke took nothing.
bool Attached(xcb_connection_t* connection, xcb_void_cookie_t request)
{
    xcb_generic_error_t* error = xcb_request_check(connection, request);
    const bool taken = error == nullptr && xcb_connection_has_error(connection) == 0;
    std::free(error);
    return taken;
}

} // namespace

CX11FramePut::CX11FramePut(Display* display) : m_display(display)
{
    const int screen = DefaultScreen(display);
    m_visual = DefaultVisual(display, screen);
    m_depth = DefaultDepth(display, screen);
    m_direct = TakesCairoPixels(display, m_visual, m_depth);
    int major = 0;
    int minor = 0;
    Bool sharedPixmaps = False;
    // Asked first, because the version's query writes a line where the extension is missing.
    if (m_direct && XShmQueryExtension(display) && XShmQueryVersion(display, &major, &minor, &sharedPixmaps))
        m_shared = (major > 1 || minor >= 2) && OnLocalSocket(ConnectionNumber(display)) ? EShared::Descriptor : EShared::SystemV;
}

CX11FramePut::~CX11FramePut() { DropSegment(); }

void CX11FramePut::DropSegment()
{
    if (m_segmentBytes == 0)
        return;
    XShmDetach(m_display, &m_segment);
    // The server is done with the segment, and with any put from it, before it goes.
    XSync(m_display, False);
    if (m_shared == EShared::Descriptor)
        munmap(m_segment.shmaddr, m_segmentBytes);
    else
        shmdt(m_segment.shmaddr);
    m_segment = {};
    m_segmentBytes = 0;
}

bool CX11FramePut::HoldSegment(std::size_t bytes)
{
    if (m_segmentBytes >= bytes)
        return true;
    DropSegment();
    // A way the system or the server refused once is not asked for again.
    while (m_shared != EShared::Connection) {
        if (m_shared == EShared::Descriptor ? AttachDescriptor(bytes) : AttachSystemV(bytes)) {
            m_segmentBytes = bytes;
            return true;
        }
        m_shared = m_shared == EShared::Descriptor ? EShared::SystemV : EShared::Connection;
    }
    return false;
}

bool CX11FramePut::AttachDescriptor(std::size_t bytes)
{
    const int descriptor = memfd_create("corvel-frame", MFD_CLOEXEC);
    if (descriptor < 0)
        return false;
    // The pages are taken now, where a shortage is a failure to tell, not a signal at the first copy.
    void* memory = fallocate(descriptor, 0, 0, static_cast<off_t>(bytes)) == 0
                       ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0)
                       : MAP_FAILED;
    xcb_connection_t* connection = XGetXCBConnection(m_display);
    const xcb_shm_seg_t segment = memory != MAP_FAILED ? xcb_generate_id(connection) : kNoSegment;
    if (segment == kNoSegment) {
        close(descriptor);
        if (memory != MAP_FAILED)
            munmap(memory, bytes);
        return false;
    }
    // xcb closes the descriptor once it is sent, or could not be.
    if (!Attached(connection, xcb_shm_attach_fd_checked(connection, segment, descriptor, 1))) {
        munmap(memory, bytes);
        return false;
    }
    m_segment.shmseg = segment;
    m_segment.shmid = -1;
    m_segment.shmaddr = static_cast<char*>(memory);
    m_segment.readOnly = True;
    return true;
}

bool CX11FramePut::AttachSystemV(std::size_t bytes)
{
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0)
        return false;
    void* memory = shmat(id, nullptr, 0);
    // Marked before anything else runs: the system removes the segment once the last attachment
    // goes, ours at whatever end of the process, and Linux lets the server attach it still.
    shmctl(id, IPC_RMID, nullptr);
    if (memory == reinterpret_cast<void*>(-1))
        return false;
    xcb_connection_t* connection = XGetXCBConnection(m_display);
    const xcb_shm_seg_t segment = xcb_generate_id(connection);
    // A server on another machine, or one that cannot tell who we are, refuses.
    if (segment == kNoSegment || !Attached(connection, xcb_shm_attach_checked(connection, segment, static_cast<uint32_t>(id), 1))) {
        shmdt(memory);
        return false;
    }
    m_segment.shmseg = segment;
    m_segment.shmid = id;
    m_segment.shmaddr = static_cast<char*>(memory);
    m_segment.readOnly = True;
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
    if (HoldSegment(rowBytes * static_cast<std::size_t>(rows))) {
        // The server reads the segment after the request: the last put must be done before it is
        // written again (a caller's sync has mostly seen to that already).
        if (static_cast<long>(LastKnownRequestProcessed(m_display) - m_lastPut) < 0)
            XSync(m_display, False);
        for (int row = 0; row < rows; ++row)
            std::memcpy(m_segment.shmaddr + rowBytes * row, data + static_cast<std::size_t>(top + row) * stride + left * 4, rowBytes);
        XImage* shared = XShmCreateImage(m_display, m_visual, static_cast<unsigned>(m_depth), ZPixmap, m_segment.shmaddr, &m_segment, static_cast<unsigned>(columns), static_cast<unsigned>(rows));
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
