#pragma once

// Heap allocations made while a callable runs, through the operator new hook of this test program
// (MIDIEventTest.cpp).

long CountAllocations(void (*body)(void*), void* context);

template <class F>
long CountAllocationsIn(F&& body)
{
    return CountAllocations([](void* context) { (*static_cast<F*>(context))(); },
                            const_cast<void*>(static_cast<const void*>(&body)));
}
