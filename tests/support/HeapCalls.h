#pragma once

// Heap calls counted by the program's replacement of the global operator new and delete, which
// comes with HeapCalls.cpp: a test or benchmark program that calls these functions gets it linked
// in. Built with CORVEL_HEAP_CALLS_MALLOC (benchmarks, no sanitizer) it replaces malloc, calloc,
// realloc and free as well and counts those. One count runs at a time.

namespace TestSupport {

enum class EHeapCallsScope {
    kThisThread, // only the calling thread's calls (other threads may allocate meanwhile)
    kAllThreads,
};

// Starts a count from 0 of allocations, and of frees too when countFrees is set.
void StartCountingHeapCalls(EHeapCallsScope scope, bool countFrees);
// Calls of the calling thread are never counted from now on (a thread beside the one measured).
void ExcludeThisThreadFromHeapCalls();
// Threads of this name (as the system knows it; up to 15 bytes) count along with the counting
// thread in kThisThread counts: a worker the measured thread hands its work to.
void AlsoCountThreadsNamed(const char* name);
// Pauses (false) and resumes the count of those threads: a worker that also serves other callers
// counts only while the measured thread waits for it.
void CountNamedThreads(bool on);
// Whether a call of the calling thread would be counted now (for other counters of the same
// threads).
bool IsCountedThread();
// Stops the count and returns it.
long StopCountingHeapCalls();

template <class F>
long CountHeapCallsIn(EHeapCallsScope scope, bool countFrees, F&& body)
{
    StartCountingHeapCalls(scope, countFrees);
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
