#include "X11FramePut.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <xcb/shm.h>
#include <xcb/xcbext.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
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

// The reply to request, waited for here; null without one. XCB's own wait for a reply polls the
// socket on after it read a packet it had no memory to keep: it marks the connection broken, and
// waits for good for a reply that is lost or lies read and unparsed. This wait ends with the reply,
// with an answer to a later request (XCB then gives no reply) or with the connection's error, and
// needs no bound of its own: a server that is there answers every request. One thread uses a
// connection, so no other reader takes what comes meanwhile.
void* AwaitReply(xcb_connection_t* connection, unsigned request)
{
    xcb_flush(connection);
    void* reply = nullptr;
    while (xcb_poll_for_reply(connection, request, &reply, nullptr) == 0) {
        if (xcb_connection_has_error(connection) != 0)
            return nullptr;
        pollfd readable{xcb_get_file_descriptor(connection), POLLIN, 0};
        if (poll(&readable, 1, -1) < 0 && errno != EINTR)
            return nullptr;
    }
    return reply;
}

const char* ConnectionError(int code)
{
    switch (code) {
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
        return "out of memory";
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
        return "an extension it lacks";
    case XCB_CONN_CLOSED_FDPASSING_FAILED:
        return "a descriptor that did not pass";
    default:
        return "a socket or protocol error";
    }
}

} // namespace

CX11FramePut::CX11FramePut(Display* display) : m_display(display)
{
    const int screen = DefaultScreen(display);
    m_visual = DefaultVisual(display, screen);
    m_depth = DefaultDepth(display, screen);
    m_direct = TakesCairoPixels(display, m_visual, m_depth);
    if (m_direct)
        AskForSharedMemory();
}

CX11FramePut::~CX11FramePut() { DropSegment(); }

bool CX11FramePut::RoundTrip(const char* step)
{
    xcb_connection_t* connection = XGetXCBConnection(m_display);
    void* reply = AwaitReply(connection, xcb_get_input_focus(connection).sequence);
    if (reply == nullptr) {
        TellIfBroken(step);
        return false;
    }
    std::free(reply);
    return true;
}

void CX11FramePut::TellIfBroken(const char* step)
{
    const int code = xcb_connection_has_error(XGetXCBConnection(m_display));
    // Xlib ends the process at its next request on a broken connection (through the host's
    // handler of such ends): the line tells why.
    if (code != 0 && !m_toldBroken) {
        m_toldBroken = true;
        std::fprintf(stderr, "Corvel: the X connection broke (%s) while %s\n", ConnectionError(code), step);
    }
}

void CX11FramePut::AskForSharedMemory()
{
    xcb_connection_t* connection = XGetXCBConnection(m_display);
    // XCB asks for an extension once per connection, and its requests of the extension wait for
    // that answer in XCB: it is asked for here and taken after a round trip of our own, so that
    // those requests find it.
    xcb_prefetch_extension_data(connection, &xcb_shm_id);
    if (!RoundTrip("asking whether the server shares memory"))
        return;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_shm_id);
    // A request of a missing extension would break the connection.
    if (extension == nullptr || extension->present == 0)
        return;
    auto* version = static_cast<xcb_shm_query_version_reply_t*>(
        AwaitReply(connection, xcb_shm_query_version(connection).sequence));
    if (version == nullptr) {
        TellIfBroken("asking which memory the server shares");
        return;
    }
    const bool descriptors = version->major_version > 1 || version->minor_version >= 2;
    std::free(version);
    m_shared = descriptors && OnLocalSocket(ConnectionNumber(m_display)) ? EShared::Descriptor : EShared::SystemV;
}

void CX11FramePut::DropSegment()
{
    if (m_segmentBytes == 0)
        return;
    xcb_shm_detach(XGetXCBConnection(m_display), m_segment);
    // The server is done with the segment, and with any put from it, before it goes.
    RoundTrip("letting go of the memory shared with the server");
    m_putSent = false;
    if (m_shared == EShared::Descriptor)
        munmap(m_memory, m_segmentBytes);
    else
        shmdt(m_memory);
    m_segment = 0;
    m_memory = nullptr;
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

// Whether the server took the attach request of segment: its error comes back here with it, never
// to the connection's error handling, and a connection that broke took nothing.
bool CX11FramePut::Attached(std::uint32_t segment, unsigned request)
{
    // The request's error, if it failed, has come with the answer to a later request; XCB's check
    // then takes it without waiting.
    if (!RoundTrip("sharing the frame's memory with the server"))
        return false;
    xcb_connection_t* connection = XGetXCBConnection(m_display);
    xcb_generic_error_t* error = xcb_request_check(connection, xcb_void_cookie_t{request});
    const bool taken = error == nullptr && xcb_connection_has_error(connection) == 0;
    std::free(error);
    if (!taken)
        return false;
    m_segment = segment;
    return true;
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
    if (!Attached(segment, xcb_shm_attach_fd_checked(connection, segment, descriptor, 1).sequence)) {
        munmap(memory, bytes);
        return false;
    }
    m_memory = static_cast<unsigned char*>(memory);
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
    if (segment == kNoSegment ||
        !Attached(segment, xcb_shm_attach_checked(connection, segment, static_cast<uint32_t>(id), 1).sequence)) {
        shmdt(memory);
        return false;
    }
    m_memory = static_cast<unsigned char*>(memory);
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
        xcb_connection_t* connection = XGetXCBConnection(m_display);
        // The server reads the segment after the request: the last put must be done before it is
        // written again. It is once XCB read an answer to it or to a later request (a caller's
        // sync mostly saw to that); else a round trip waits for it.
        void* none = nullptr;
        if (m_putSent && xcb_poll_for_reply(connection, m_lastPut, &none, nullptr) == 0)
            RoundTrip("waiting for the last frame's put");
        std::free(none);
        for (int row = 0; row < rows; ++row)
            std::memcpy(m_memory + rowBytes * row, data + static_cast<std::size_t>(top + row) * stride + left * 4, rowBytes);
        // Xlib keeps a GC's changes until a request of its own uses it.
        XFlushGC(m_display, gc);
        // Through XCB, which knows the extension already: Xlib's put would ask for it again and
        // wait for the answer itself.
        const auto gcId = static_cast<xcb_gcontext_t>(XGContextFromGC(gc));
        const auto width16 = static_cast<uint16_t>(columns);
        const auto height16 = static_cast<uint16_t>(rows);
        m_lastPut = xcb_shm_put_image(connection, static_cast<xcb_drawable_t>(window), gcId, width16, height16, 0, 0, width16,
                                      height16, static_cast<int16_t>(left), static_cast<int16_t>(top),
                                      static_cast<uint8_t>(m_depth), XCB_IMAGE_FORMAT_Z_PIXMAP, 0, m_segment, 0)
                        .sequence;
        m_putSent = true;
        return true;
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
