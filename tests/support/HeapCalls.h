#pragma once

// Heap calls counted by the program's replacement of the global operator new and delete, which
// comes with HeapCalls.cpp: a test or benchmark program that calls these functions gets it linked
// in. Built with CORVEL_HEAP_CALLS_MALLOC (benchmarks, no sanitizer) it replaces malloc, calloc,
// realloc and free as well and counts those; under a sanitizer, a count asked to counts them through
// the sanitizer's allocation hooks. One count runs at a time.

#include <type_traits>
#include <utility>
#include <vector>

namespace TestSupport {

enum class EHeapCallsScope {
    kThisThread, // only the calling thread's calls (other threads may allocate meanwhile)
    kAllThreads,
};

// Starts a count from 0 of allocations, and of frees too when countFrees is set. With countMalloc,
// calls of malloc, calloc, realloc and free count as well (C libraries and script engines allocate
// with them) where the program can see them: see CanCountMalloc.
void StartCountingHeapCalls(EHeapCallsScope scope, bool countFrees, bool countMalloc = false);
// Whether a count can include malloc's calls: in programs built with CORVEL_HEAP_CALLS_MALLOC (they
// always count them), and under a sanitizer that offers allocation hooks.
bool CanCountMalloc();
// Calls of the calling thread are never counted from now on (a thread beside the one measured).
void ExcludeThisThreadFromHeapCalls();
// Threads of this name (as the system knows it; up to 15 bytes) count along with the counting
// thread in kThisThread counts: a worker the measured thread hands its work to.
void AlsoCountThreadsNamed(const char* name);
// Pauses (false) and resumes the count of those threads: a worker that also serves other callers
// counts only while the measured thread waits for it.
void CountNamedThreads(bool on);
// Pauses (false) and resumes the calling thread's part of a kThisThread count that it started: a
// measured thread that runs work of its own between the calls it is measured for (a benchmark
// framework's loop, which locks at its start and end) counts only inside those calls.
void CountThisThread(bool on);
// Whether a call of the calling thread would be counted now (for other counters of the same
// threads).
bool IsCountedThread();
// Operator new of the calling thread makes after allocations more, then throws std::bad_alloc once
// (a process that ran out of memory for a moment); negative: none fails. The C allocator is left
// alone.
void FailOneNewOnThisThread(long after);
// Whether the failure asked for came (or none was asked for).
bool HasNewFailed();
// Allocation number after, counted over the calling thread and the threads named as in
// AlsoCountThreadsNamed together (a worker the call hands its work to), fails once: operator new
// throws std::bad_alloc, and in a program that wraps the C allocator (CanFailMalloc) malloc,
// calloc, realloc or aligned_alloc returns null. Negative: none fails.
void FailOneAllocationOfThreads(long after);
// The same with count allocations failing in a row from number after on (a system that stays out
// of memory a while); a negative count: every one from then on.
void FailAllocationsOfThreads(long after, long count);
// The failures asked for, as far as they came: the allocations still to pass before the first
// (negative once it came, or none was asked for), the failures of the run still to come after it
// (negative: no end) and the failures met so far.
struct SAllocationFailures {
    long before = -1;
    long runLeft = 0;
    long taken = 0;
};
// Takes back the failures asked for and returns where they stand: a test's own work between the
// calls it fails allocations of, resumed with ResumeAllocationFailures.
SAllocationFailures HoldAllocationFailures();
void ResumeAllocationFailures(const SAllocationFailures& held);
// How many allocations failed since the failures were asked for.
long AllocationFailuresTaken();
// Whether the program wraps the C allocator (tests/support/MallocFailures.cpp, linked with
// corvel_test_fails_malloc), so that allocations of the C allocator can fail as well.
bool CanFailMalloc();
// For the program's wrapper of the C allocator: whether the call the calling thread makes now is
// the one to fail.
bool TakeMallocFailure() noexcept;
// The allocation numbers a test fails from over a call that makes allocations of them: the first
// 64 one by one, then the others spread evenly over the rest (at most points in all).
std::vector<long> NewFailurePoints(long allocations, long points = 159);
// The bytes the program's allocations hold now, where the sanitizer can tell (-1 where not): what
// a run that must give back all it took leaves behind.
long LiveHeapBytes();
// Whether the program's leak checker, where it has one, finds memory that nothing holds any more
// (its report goes to standard error); false without one.
bool HasLeaks();
// The leak checker of the program, where it has one, ignores what this thread allocates while
// paused: a descriptor whose strings were copied halfway when an allocation failed leaves a few
// bytes behind, which a test of what users see lets pass.
void PauseLeakChecks(bool paused);

namespace Detail {
// Runs step with fail(k) in force, then fail(-1), its leaks ignored.
template <class F>
void WithFailure(void (*fail)(long), long k, F&& step)
{
    PauseLeakChecks(true);
    fail(k);
    try {
        step();
    } catch (...) {
        fail(-1);
        PauseLeakChecks(false);
        throw;
    }
    fail(-1);
    PauseLeakChecks(false);
}
} // namespace Detail

// Runs step with allocation number k of this thread failing, its leaks ignored.
template <class F>
void WithOneNewFailing(long k, F&& step)
{
    Detail::WithFailure(&FailOneNewOnThisThread, k, std::forward<F>(step));
}
// Runs step with allocation number k of this thread and the named threads failing (see
// FailOneAllocationOfThreads), its leaks ignored.
template <class F>
void WithOneAllocationOfThreadsFailing(long k, F&& step)
{
    Detail::WithFailure(&FailOneAllocationOfThreads, k, std::forward<F>(step));
}
// Runs step with count allocations of this thread and the named threads failing from number k on
// (negative count: all from k on); its leaks count.
template <class F>
void WithAllocationsOfThreadsFailing(long k, long count, F&& step)
{
    FailAllocationsOfThreads(k, count);
    try {
        step();
    } catch (...) {
        FailAllocationsOfThreads(-1, 0);
        throw;
    }
    FailAllocationsOfThreads(-1, 0);
}
// How many allocations of this thread and the named threads body makes that
// FailOneAllocationOfThreads can fail (none fails meanwhile).
long CountFailableAllocationsIn(void (*body)(void*), void* data);
template <class F>
long CountFailableAllocationsIn(F&& body)
{
    return CountFailableAllocationsIn([](void* f) { (*static_cast<std::remove_reference_t<F>*>(f))(); }, &body);
}
// Stops the count and returns it.
long StopCountingHeapCalls();

template <class F>
long CountHeapCallsIn(EHeapCallsScope scope, bool countFrees, F&& body)
{
    StartCountingHeapCalls(scope, countFrees);
    body();
    return StopCountingHeapCalls();
}

// Every heap call of this thread while body runs: allocations and frees, malloc's too where the
// program sees them (what an audio thread must not make).
template <class F>
long CountAllHeapCallsIn(F&& body)
{
    StartCountingHeapCalls(EHeapCallsScope::kThisThread, true, true);
    body();
    return StopCountingHeapCalls();
}

// Allocations made on any thread while body runs.
template <class F>
long CountAllocationsIn(F&& body)
{
    return CountHeapCallsIn(EHeapCallsScope::kAllThreads, false, body);
}

} // namespace TestSupport
