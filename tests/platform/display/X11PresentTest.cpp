// A frame presented on a window of ours, on screens of the depths a server may have and through
// each way its memory may reach the server: the part asked for shows as the image has it, the rest
// of the window keeps its background. At 24 bits the image's pixels go to the server as they are; at
// 16 cairo converts them. Memory shared with the server is never a System V segment that the system
// keeps after the process: memory passed by its descriptor, or a segment marked for removal.

// Before Xlib, whose macro None breaks GoogleTest's type of that name.
#include <gtest/gtest.h>

#include "platform/windowing/X11Display.h"
#include "support/XConnectionErrors.h"
#include "support/XvfbServer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A system without memory descriptors (an old kernel, a sandbox that forbids them) while set: the
// test program's calls of memfd_create, ours among them, come here.
std::atomic<bool> g_noMemoryDescriptors{false};

class CNoMemoryDescriptors {
public:
    explicit CNoMemoryDescriptors(bool none) { g_noMemoryDescriptors = none; }
    ~CNoMemoryDescriptors() { g_noMemoryDescriptors = false; }
    CNoMemoryDescriptors(const CNoMemoryDescriptors&) = delete;
    CNoMemoryDescriptors& operator=(const CNoMemoryDescriptors&) = delete;
};

} // namespace

extern "C" int memfd_create(const char* name, unsigned int flags) noexcept
{
    if (g_noMemoryDescriptors) {
        errno = ENOSYS;
        return -1;
    }
    return static_cast<int>(syscall(SYS_memfd_create, name, flags));
}

namespace {

using Corvel::Platform::CX11Display;
using Corvel::Platform::X11Window;

// A pixel's colour as 0xRRGGBB, each channel scaled to 8 bits.
unsigned long ColourAt(Display* display, Window window, int x, int y)
{
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return 0xFFFFFFFFul;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    unsigned long colour = 0;
    for (const unsigned long mask : {image->red_mask, image->green_mask, image->blue_mask}) {
        int shift = 0;
        while (mask != 0 && ((mask >> shift) & 1) == 0)
            ++shift;
        const unsigned long maximum = mask >> shift;
        colour = colour << 8 | (maximum != 0 ? ((pixel & mask) >> shift) * 255 / maximum : 0);
    }
    XDestroyImage(image);
    return colour;
}

// An 80 x 60 window of ours, shown, with a blue frame holding a red square at (10, 10) to (29, 29)
// presented from (5, 5) to (44, 34): user, another program's connection, sees that part as the frame
// has it and the window's white background around it. With whole, the whole frame is presented
// after that part, and seen too.
void PresentAndLook(CX11Display& ours, Display* user, bool whole = false)
{
    const X11Window window = ours.CreateWindow(0, 0, 0, 80, 60);
    ASSERT_NE(window, 0u);
    ours.Show(window, true);
    ours.Sync();
    cairo_surface_t* frame = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 80, 60);
    cairo_t* context = cairo_create(frame);
    cairo_set_source_rgb(context, 0, 0, 1);
    cairo_paint(context);
    cairo_set_source_rgb(context, 1, 0, 0);
    cairo_rectangle(context, 10, 10, 20, 20);
    cairo_fill(context);
    cairo_destroy(context);
    ours.Present(window, frame, 5, 5, 40, 30);
    ours.Sync();

    struct Point {
        int x, y;
        unsigned long colour;
    };
    const Point points[] = {{10, 10, 0xFF0000}, {29, 29, 0xFF0000}, {5, 5, 0x0000FF}, {44, 34, 0x0000FF},
                            {30, 20, 0x0000FF}, {4, 4, 0xFFFFFF}, {45, 20, 0xFFFFFF}, {20, 35, 0xFFFFFF}};
    for (const Point& point : points)
        EXPECT_EQ(ColourAt(user, window, point.x, point.y), point.colour) << point.x << ", " << point.y;
    if (whole) {
        // More than the memory shared for the first put holds.
        ours.Present(window, frame, 0, 0, 80, 60);
        ours.Sync();
        for (const Point& point : {Point{0, 0, 0x0000FF}, Point{79, 59, 0x0000FF}, Point{20, 20, 0xFF0000}})
            EXPECT_EQ(ColourAt(user, window, point.x, point.y), point.colour) << point.x << ", " << point.y;
    }
    cairo_surface_destroy(frame);
}

TEST(X11Present, TheAskedPartOfTheFrameShowsAtEachDepth)
{
    for (const char* screen : {"320x240x24", "320x240x16"}) {
        SCOPED_TRACE(screen);
        CorvelTest::CXvfbServer server(screen);
        if (!server.IsRunning())
            GTEST_SKIP() << "X11 tests skipped: " << server.GetProblem();
        Display* user = XOpenDisplay(server.GetDisplayName().c_str());
        ASSERT_NE(user, nullptr);
        CorvelTest::DropErrorsOf(user);
        {
            CX11Display ours(server.GetDisplayName().c_str());
            ASSERT_TRUE(ours.IsOpen());
            PresentAndLook(ours, user);
        }
        XCloseDisplay(user);
    }
}

struct SSegment {
    unsigned mode = 0; // the permissions with the system's state bits
    int attachments = 0;
};

// The System V segments this process made, as the system lists them.
std::vector<SSegment> SegmentsOfOurs()
{
    std::ifstream list("/proc/sysvipc/shm");
    std::string line;
    std::getline(list, line); // the heading
    std::vector<SSegment> found;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        long key = 0, id = 0, size = 0, creator = 0, lastUser = 0;
        std::string mode;
        SSegment segment;
        if (fields >> key >> id >> mode >> size >> creator >> lastUser >> segment.attachments && creator == getpid()) {
            segment.mode = static_cast<unsigned>(std::stoul(mode, nullptr, 8));
            found.push_back(segment);
        }
    }
    return found;
}

// Mappings of memory made with memfd_create ("/memfd:<name> (deleted)" in the process's maps).
int MemoryDescriptorMappings()
{
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);)
        count += line.find("/memfd:") != std::string::npos ? 1 : 0;
    return count;
}

int g_processErrors = 0;
int CountProcessError(Display*, XErrorEvent*)
{
    ++g_processErrors;
    return 0;
}

// The process's error handler counts the errors that reach it while this lives, as a host's would.
class CCountedProcessErrors {
public:
    CCountedProcessErrors() : m_hostHandler(XSetErrorHandler(&CountProcessError)) { g_processErrors = 0; }
    ~CCountedProcessErrors() { XSetErrorHandler(m_hostHandler); }
    CCountedProcessErrors(const CCountedProcessErrors&) = delete;
    CCountedProcessErrors& operator=(const CCountedProcessErrors&) = delete;

private:
    XErrorHandler m_hostHandler;
};

// Each way a frame's memory may reach a server, as the best one a server and the system leave: the
// frame looks the same through each, the process's error handler never hears of a way the server
// refused, a System V segment is marked for removal while in use and none is left once the window's
// connection closes.
TEST(X11Present, EachWayTheMemoryGoesShowsTheFrameAndLeavesNoSegment)
{
    enum class EWay { Descriptor, MarkedSegment, Connection };
    struct SCase {
        const char* name;
        std::vector<const char*> serverOptions;
        bool overTcp;
        bool noMemoryDescriptors;
        EWay way;
    };
    const SCase cases[] = {
        {"a local server that takes descriptors", {}, false, false, EWay::Descriptor},
        {"a system without memory descriptors", {}, false, true, EWay::MarkedSegment},
        // The server cannot tell who made the segment, and refuses it; it takes no descriptors there.
        {"a server over TCP", {"-listen", "tcp"}, true, false, EWay::Connection},
        {"a server without MIT-SHM", {"-extension", "MIT-SHM"}, false, false, EWay::Connection},
    };
    const CCountedProcessErrors processErrors;
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.name);
        CorvelTest::CXvfbServer server("320x240x24", test.serverOptions);
        if (!server.IsRunning())
            GTEST_SKIP() << "X11 tests skipped: " << server.GetProblem();
        Display* user = XOpenDisplay(server.GetDisplayName().c_str());
        ASSERT_NE(user, nullptr);
        CorvelTest::DropErrorsOf(user);
        const int mappingsBefore = MemoryDescriptorMappings();
        {
            const CNoMemoryDescriptors system(test.noMemoryDescriptors);
            CX11Display ours(((test.overTcp ? "127.0.0.1" : "") + server.GetDisplayName()).c_str());
            ASSERT_TRUE(ours.IsOpen());
            PresentAndLook(ours, user, true);
            const std::vector<SSegment> segments = SegmentsOfOurs();
            EXPECT_EQ(MemoryDescriptorMappings() - mappingsBefore, test.way == EWay::Descriptor ? 1 : 0);
            ASSERT_EQ(segments.size(), test.way == EWay::MarkedSegment ? 1u : 0u);
            if (test.way == EWay::MarkedSegment) {
                EXPECT_NE(segments[0].mode & SHM_DEST, 0u) << std::oct << segments[0].mode;
                EXPECT_EQ(segments[0].attachments, 2) << "ours and the server's";
            }
        }
        EXPECT_EQ(SegmentsOfOurs().size(), 0u);
        EXPECT_EQ(MemoryDescriptorMappings(), mappingsBefore);
        XCloseDisplay(user);
        EXPECT_EQ(g_processErrors, 0);
    }
}

} // namespace
