#pragma once

// Heap calls counted by the program's replacement of the global operator new and delete, which
// comes with HeapCalls.cpp: a test or benchmark program that calls these functions gets it linked
// in. One count runs at a time.

namespace TestSupport {

enum class EHeapCallsScope {
    kThisThread, // only the calling thread's calls (other threads may allocate meanwhile)
    kAllThreads,
};

// Starts a count from 0 of allocations, and of frees too when countFrees is set.
void StartCountingHeapCalls(EHeapCallsScope scope, bool countFrees);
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
