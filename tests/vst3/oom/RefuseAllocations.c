/* A library to preload into a host (LD_PRELOAD) that numbers the process's allocations from 0 in
 * the order they come, on every thread (malloc, calloc, realloc, memalign, posix_memalign,
 * aligned_alloc, valloc, pvalloc, and operator new, which RefuseNew.cpp makes allocate through
 * malloc), and refuses some of them as a system out of memory does: returns null, ENOMEM from
 * posix_memalign, std::bad_alloc from operator new.
 *
 *   CORVEL_REFUSE_FROM=K     the first allocation refused (none without it)
 *   CORVEL_REFUSE_COUNT=W    how many in a row are refused from K on; 0 or less, or unset: every
 *                            one from K on
 *   CORVEL_REFUSE_TRACE=1    also writes the stack of the first refused allocation
 *   CORVEL_REFUSE_THREAD=N   numbers and refuses only the allocations of the threads named N (as
 *                            the system knows them: the first 15 bytes), such as an instance's
 *                            command thread, where its script loads
 *
 * Refusing, it writes "refuse: first refused allocation K" to standard error when the first is
 * refused, and on SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP (GLib's end when it cannot
 * allocate) or SIGQUIT (a run that hangs is sent it) a line "refuse: signal N" with the stack's
 * frames, one a line as "refuse-frame: <object>+0x<offset>(<symbol>)", before the signal ends the
 * process as it would have. The host may read the count so far with
 * corvel_refuse_allocation_count() (found with dlsym), to tell where its steps begin, and move the
 * first refusal with corvel_refuse_from(K). */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <signal.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

typedef void* (*MallocFunction)(size_t);
typedef void* (*CallocFunction)(size_t, size_t);
typedef void* (*ReallocFunction)(void*, size_t);
typedef void* (*MemalignFunction)(size_t, size_t);
typedef int (*PosixMemalignFunction)(void**, size_t, size_t);

static MallocFunction g_malloc;
static CallocFunction g_calloc;
static ReallocFunction g_realloc;
static MemalignFunction g_memalign;
static MemalignFunction g_alignedAlloc;
static PosixMemalignFunction g_posixMemalign;
static MallocFunction g_valloc;
static MallocFunction g_pvalloc;

static atomic_long g_count;
/* CORVEL_REFUSE_THREAD's name; empty: every thread. */
static char g_threadName[16];
static atomic_long g_refuseFrom = -1;
static long g_refuseCount = 0; /* 0: every one from g_refuseFrom on */
static atomic_int g_told;
/* Set while dlsym looks the allocator up: its calls, and those made before the allocator can be
 * found (a sanitizer's run-time starting up), are served from here, never refused. */
static _Thread_local volatile int g_resolving __attribute__((tls_model("initial-exec")));
static char g_bootstrap[1 << 16] __attribute__((aligned(16)));
static size_t g_bootstrapUsed;

static void* Bootstrap(size_t size)
{
    size = (size + 15) & ~(size_t)15;
    if (g_bootstrapUsed + size > sizeof g_bootstrap)
        return NULL;
    void* memory = g_bootstrap + g_bootstrapUsed;
    g_bootstrapUsed += size;
    return memory;
}

static void Resolve(void)
{
    if (g_malloc || g_resolving)
        return;
    g_resolving = 1;
    g_calloc = (CallocFunction)dlsym(RTLD_NEXT, "calloc");
    g_realloc = (ReallocFunction)dlsym(RTLD_NEXT, "realloc");
    g_memalign = (MemalignFunction)dlsym(RTLD_NEXT, "memalign");
    g_alignedAlloc = (MemalignFunction)dlsym(RTLD_NEXT, "aligned_alloc");
    g_posixMemalign = (PosixMemalignFunction)dlsym(RTLD_NEXT, "posix_memalign");
    g_valloc = (MallocFunction)dlsym(RTLD_NEXT, "valloc");
    g_pvalloc = (MallocFunction)dlsym(RTLD_NEXT, "pvalloc");
    g_malloc = (MallocFunction)dlsym(RTLD_NEXT, "malloc");
    g_resolving = 0;
}

static void WriteText(const char* text)
{
    ssize_t ignored = write(STDERR_FILENO, text, strlen(text));
    (void)ignored;
}

static int g_traceFirst;

static void WriteFrames(void)
{
    void* frames[64];
    const int count = backtrace(frames, 64);
    for (int i = 0; i < count; ++i) {
        Dl_info info;
        memset(&info, 0, sizeof info);
        char text[512];
        if (dladdr(frames[i], &info) && info.dli_fname) {
            /* The object's offset too: most symbols of a plug-in are hidden from dladdr. */
            const long offset = (long)((char*)frames[i] - (char*)info.dli_fbase);
            snprintf(text, sizeof text, "refuse-frame: %s+0x%lx(%s)\n", info.dli_fname, offset,
                     info.dli_sname ? info.dli_sname : "?");
        } else {
            snprintf(text, sizeof text, "refuse-frame: ?+0x0(%p)\n", frames[i]);
        }
        WriteText(text);
    }
}

/* Whether the calling thread's allocations count: asked at each call, as a thread is named after it
 * starts. */
static int OnCountedThread(void)
{
    if (!g_threadName[0])
        return 1;
    char name[16] = {0};
    return prctl(PR_GET_NAME, name, 0, 0, 0) == 0 && strncmp(name, g_threadName, sizeof name) == 0;
}

/* Whether this allocation is to be refused; every call of a counted thread counts. A refusal sets
 * errno to ENOMEM, as the system's allocator does (the C library checks it). */
static int Refuse(void)
{
    if (!OnCountedThread())
        return 0;
    const long number = atomic_fetch_add(&g_count, 1);
    const long from = atomic_load(&g_refuseFrom);
    if (from < 0 || number < from)
        return 0;
    if (g_refuseCount > 0 && number >= from + g_refuseCount)
        return 0;
    if (atomic_exchange(&g_told, 1) == 0) {
        char line[96];
        snprintf(line, sizeof line, "refuse: first refused allocation %ld (pid %d)\n", number, (int)getpid());
        WriteText(line);
        if (g_traceFirst) {
            WriteFrames();
            WriteText("refuse: end of the first refusal's frames\n");
        }
    }
    errno = ENOMEM;
    return 1;
}

__attribute__((visibility("default"))) long corvel_refuse_allocation_count(void)
{
    return atomic_load(&g_count);
}

/* Makes allocation first the first refused (CORVEL_REFUSE_COUNT still tells how many), for a helper
 * preloaded with this library that knows when its moment comes (SegmentMarks.c). */
__attribute__((visibility("default"))) void corvel_refuse_from(long first)
{
    atomic_store(&g_refuseFrom, first);
}

__attribute__((visibility("default"))) void* malloc(size_t size)
{
    Resolve();
    if (!g_malloc)
        return Bootstrap(size);
    return Refuse() ? NULL : g_malloc(size);
}

__attribute__((visibility("default"))) void* calloc(size_t count, size_t size)
{
    Resolve();
    if (!g_calloc || !g_malloc) {
        if (size != 0 && count > sizeof g_bootstrap / size)
            return NULL;
        return Bootstrap(count * size); /* static memory is zeroed */
    }
    return Refuse() ? NULL : g_calloc(count, size);
}

__attribute__((visibility("default"))) void* realloc(void* memory, size_t size)
{
    Resolve();
    if (!g_realloc)
        return NULL;
    /* A size of 0 frees: that call never fails, and is no allocation. */
    if (size != 0 && Refuse())
        return NULL;
    return g_realloc(memory, size);
}

__attribute__((visibility("default"))) void* memalign(size_t alignment, size_t size)
{
    Resolve();
    return !g_memalign || Refuse() ? NULL : g_memalign(alignment, size);
}

__attribute__((visibility("default"))) void* aligned_alloc(size_t alignment, size_t size)
{
    Resolve();
    return !g_alignedAlloc || Refuse() ? NULL : g_alignedAlloc(alignment, size);
}

__attribute__((visibility("default"))) int posix_memalign(void** memory, size_t alignment, size_t size)
{
    Resolve();
    if (!g_posixMemalign || Refuse())
        return ENOMEM;
    return g_posixMemalign(memory, alignment, size);
}

__attribute__((visibility("default"))) void* valloc(size_t size)
{
    Resolve();
    return !g_valloc || Refuse() ? NULL : g_valloc(size);
}

__attribute__((visibility("default"))) void* pvalloc(size_t size)
{
    Resolve();
    return !g_pvalloc || Refuse() ? NULL : g_pvalloc(size);
}

/* Frees of the few blocks dlsym took before the allocator was known are never passed on. */
typedef void (*FreeFunction)(void*);
static FreeFunction g_free;

__attribute__((visibility("default"))) void free(void* memory)
{
    if ((char*)memory >= g_bootstrap && (char*)memory < g_bootstrap + sizeof g_bootstrap)
        return;
    if (!g_free && !g_resolving) {
        g_resolving = 1;
        g_free = (FreeFunction)dlsym(RTLD_NEXT, "free");
        g_resolving = 0;
    }
    if (g_free)
        g_free(memory);
}

static void OnSignal(int number)
{
    char line[64];
    snprintf(line, sizeof line, "refuse: signal %d\n", number);
    WriteText(line);
    WriteFrames();
    signal(number, SIG_DFL);
    raise(number);
}

__attribute__((constructor)) static void Start(void)
{
    Resolve();
    const char* from = getenv("CORVEL_REFUSE_FROM");
    const char* count = getenv("CORVEL_REFUSE_COUNT");
    const char* thread = getenv("CORVEL_REFUSE_THREAD");
    if (thread)
        strncpy(g_threadName, thread, sizeof g_threadName - 1);
    if (count)
        g_refuseCount = strtol(count, NULL, 10);
    if (!from || !*from)
        return;
    /* backtrace loads its unwinder on first use: here, while memory is plenty. */
    void* frames[4];
    backtrace(frames, 4);
    const long first = strtol(from, NULL, 10);
    g_traceFirst = getenv("CORVEL_REFUSE_TRACE") != NULL;
    static const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGTRAP};
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        signal(kSignals[i], OnSignal);
    atomic_store(&g_refuseFrom, first);
}
