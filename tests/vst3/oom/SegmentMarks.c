/* A library to preload into a host after the refusing library (RefuseAllocations.c), for the sweep
 * of the memory an editor shares with the X server (segment-sweep.py). It tells the sweep, on
 * standard error, when the process makes such memory and when it asks the server to attach it:
 *
 *   mark: segment <allocations so far>      a System V segment is made
 *   mark: descriptor <allocations so far>   a memory descriptor is made
 *   mark: attach <allocations so far>       the server is asked to attach either (by Xlib or xcb)
 *
 * and plays these conditions:
 *
 *   CORVEL_NO_MEMFD=1           the system makes no memory descriptors (memfd_create fails ENOSYS)
 *   CORVEL_HOLD_AT_ATTACH=1     the attach request waits (for the sweep's kill) before it is made
 *   CORVEL_REFUSE_AFTER=<step>  the refusing library refuses from the first allocation after the
 *                               first mark of that step on (CORVEL_REFUSE_COUNT tells how many):
 *                               the allocations' count differs a little from run to run, the place
 *                               of a step's first allocation never
 *
 * The marks are written without the heap, so that they leave the allocations' count as it is. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <xcb/shm.h>

/* Longer than any sweep waits for a held run to reach its kill: a sweep that went away leaves no
 * process waiting for good. */
#define HOLD_LIMIT_S 300

typedef long (*CountFunction)(void);
typedef void (*RefuseFromFunction)(long);
typedef int (*ShmgetFunction)(key_t, size_t, int);
typedef int (*MemfdFunction)(const char*, unsigned int);
typedef Bool (*XShmAttachFunction)(Display*, XShmSegmentInfo*);
typedef xcb_void_cookie_t (*AttachFunction)(xcb_connection_t*, xcb_shm_seg_t, uint32_t, uint8_t);
typedef xcb_void_cookie_t (*AttachFdFunction)(xcb_connection_t*, xcb_shm_seg_t, int32_t, uint8_t);

static CountFunction g_count;
static RefuseFromFunction g_refuseFrom;
static const char* g_refuseAfter;
/* The libraries' own functions, found at the start where the host links their libraries: later, a
 * look-up may meet a refused allocation. */
static ShmgetFunction g_shmget;
static MemfdFunction g_memfdCreate;
static XShmAttachFunction g_xShmAttach;
static AttachFunction g_attach;
static AttachFunction g_attachChecked;
static AttachFdFunction g_attachFd;
static AttachFdFunction g_attachFdChecked;
static int g_noMemfd;
static int g_holdAtAttach;

static void Mark(const char* step)
{
    const long count = g_count ? g_count() : -1L;
    char line[96];
    snprintf(line, sizeof line, "mark: %s %ld\n", step, count);
    ssize_t ignored = write(STDERR_FILENO, line, strlen(line));
    (void)ignored;
    if (g_refuseAfter && g_refuseFrom && strcmp(step, g_refuseAfter) == 0) {
        g_refuseFrom(count);
        g_refuseAfter = NULL;
    }
}

static void Attaching(void)
{
    Mark("attach");
    if (!g_holdAtAttach)
        return;
    struct timespec second = {1, 0};
    for (int waited = 0; waited < HOLD_LIMIT_S; ++waited)
        nanosleep(&second, NULL);
}

/* The library's own function: found in the process's global scope, or in the library the plug-in
 * loaded in a scope of its own. */
static void* Next(void* found, const char* library, const char* name)
{
    void* function = found ? found : dlsym(RTLD_NEXT, name);
    if (!function) {
        void* loaded = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
        function = loaded ? dlsym(loaded, name) : NULL;
    }
    if (!function) {
        static const char kMissing[] = "segment-marks: a library function was not found\n";
        ssize_t ignored = write(STDERR_FILENO, kMissing, sizeof kMissing - 1);
        (void)ignored;
        abort();
    }
    return function;
}

__attribute__((visibility("default"))) int shmget(key_t key, size_t size, int flags)
{
    g_shmget = (ShmgetFunction)Next((void*)g_shmget, "libc.so.6", "shmget");
    Mark("segment");
    return g_shmget(key, size, flags);
}

__attribute__((visibility("default"))) int memfd_create(const char* name, unsigned int flags)
{
    if (g_noMemfd) {
        errno = ENOSYS;
        return -1;
    }
    g_memfdCreate = (MemfdFunction)Next((void*)g_memfdCreate, "libc.so.6", "memfd_create");
    Mark("descriptor");
    return g_memfdCreate(name, flags);
}

__attribute__((visibility("default"))) Bool XShmAttach(Display* display, XShmSegmentInfo* segment)
{
    g_xShmAttach = (XShmAttachFunction)Next((void*)g_xShmAttach, "libXext.so.6", "XShmAttach");
    Attaching();
    return g_xShmAttach(display, segment);
}

__attribute__((visibility("default"))) xcb_void_cookie_t xcb_shm_attach(xcb_connection_t* connection, xcb_shm_seg_t segment,
                                                                          uint32_t id, uint8_t readOnly)
{
    g_attach = (AttachFunction)Next((void*)g_attach, "libxcb-shm.so.0", "xcb_shm_attach");
    Attaching();
    return g_attach(connection, segment, id, readOnly);
}

__attribute__((visibility("default"))) xcb_void_cookie_t xcb_shm_attach_checked(xcb_connection_t* connection,
                                                                                  xcb_shm_seg_t segment, uint32_t id,
                                                                                  uint8_t readOnly)
{
    g_attachChecked = (AttachFunction)Next((void*)g_attachChecked, "libxcb-shm.so.0", "xcb_shm_attach_checked");
    Attaching();
    return g_attachChecked(connection, segment, id, readOnly);
}

__attribute__((visibility("default"))) xcb_void_cookie_t xcb_shm_attach_fd(xcb_connection_t* connection, xcb_shm_seg_t segment,
                                                                             int32_t descriptor, uint8_t readOnly)
{
    g_attachFd = (AttachFdFunction)Next((void*)g_attachFd, "libxcb-shm.so.0", "xcb_shm_attach_fd");
    Attaching();
    return g_attachFd(connection, segment, descriptor, readOnly);
}

__attribute__((visibility("default"))) xcb_void_cookie_t xcb_shm_attach_fd_checked(xcb_connection_t* connection,
                                                                                     xcb_shm_seg_t segment,
                                                                                     int32_t descriptor, uint8_t readOnly)
{
    g_attachFdChecked = (AttachFdFunction)Next((void*)g_attachFdChecked, "libxcb-shm.so.0", "xcb_shm_attach_fd_checked");
    Attaching();
    return g_attachFdChecked(connection, segment, descriptor, readOnly);
}

__attribute__((constructor)) static void Start(void)
{
    g_count = (CountFunction)dlsym(RTLD_DEFAULT, "corvel_refuse_allocation_count");
    g_refuseFrom = (RefuseFromFunction)dlsym(RTLD_DEFAULT, "corvel_refuse_from");
    g_refuseAfter = getenv("CORVEL_REFUSE_AFTER");
    g_noMemfd = getenv("CORVEL_NO_MEMFD") != NULL;
    g_holdAtAttach = getenv("CORVEL_HOLD_AT_ATTACH") != NULL;
    g_shmget = (ShmgetFunction)dlsym(RTLD_NEXT, "shmget");
    g_memfdCreate = (MemfdFunction)dlsym(RTLD_NEXT, "memfd_create");
    g_xShmAttach = (XShmAttachFunction)dlsym(RTLD_NEXT, "XShmAttach");
    g_attach = (AttachFunction)dlsym(RTLD_NEXT, "xcb_shm_attach");
    g_attachChecked = (AttachFunction)dlsym(RTLD_NEXT, "xcb_shm_attach_checked");
    g_attachFd = (AttachFdFunction)dlsym(RTLD_NEXT, "xcb_shm_attach_fd");
    g_attachFdChecked = (AttachFdFunction)dlsym(RTLD_NEXT, "xcb_shm_attach_fd_checked");
}
