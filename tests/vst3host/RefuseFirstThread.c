/* A library to preload into a tool (LD_PRELOAD) whose first pthread_create fails with EAGAIN, as
 * on a system out of threads for the user, and whose later ones start their threads. A tool makes
 * the thread that bounds its waits first, before any other. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdatomic.h>

typedef int (*CreateFunction)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

static atomic_int g_refused;

__attribute__((visibility("default"))) int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                                                          void* (*start)(void*), void* argument)
{
    if (atomic_exchange(&g_refused, 1) == 0)
        return EAGAIN;
    static _Atomic(CreateFunction) found;
    CreateFunction next = atomic_load(&found);
    if (!next) {
        next = (CreateFunction)dlsym(RTLD_NEXT, "pthread_create");
        atomic_store(&found, next);
    }
    return next ? next(thread, attributes, start, argument) : EAGAIN;
}
