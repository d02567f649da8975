#include "audio/dsp/MIDIEvent.h"

#include <algorithm>
#include <cstddef>

namespace Corvel::Audio::MIDI {

// CMIDIEvent

CMIDIEvent::CMIDIEvent(const CMIDIEvent& other)
    : IConstMIDIEvent(), IMIDIEvent(), m_size(other.m_size), m_timeStamp(other.m_timeStamp)
{
    std::copy(other.m_data, other.m_data + 4, m_data);
}

CMIDIEvent::CMIDIEvent(const IConstMIDIEvent& other)
{
    Assign(other);
}

CMIDIEvent& CMIDIEvent::operator=(const CMIDIEvent& other)
{
    std::copy(other.m_data, other.m_data + 4, m_data);
    m_size = other.m_size;
    m_timeStamp = other.m_timeStamp;
    return *this;
}

void CMIDIEvent::Assign(const IConstMIDIEvent& other)
{
    const unsigned char* data = other.GetData();
    for (int i = 0; i < 4; ++i)
        m_data[i] = data ? data[i] : 0;
    m_size = other.GetSize();
    m_timeStamp = other.GetTimeStamp();
}

// Sort: a bottom-up merge sort. Groups of up to 8 records are sorted by insertion; runs are then
// merged pairwise through a stack cache, and where neither run fits the cache the merge splits
// the pair by binary search and a rotation until one side does (stable, no heap).

namespace {

using Index = std::ptrdiff_t;

inline bool Before(const CMIDIEvent& a, const CMIDIEvent& b)
{
    const IConstMIDIEvent& ia = a;
    const IConstMIDIEvent& ib = b;
    return ia.GetTimeStamp() < ib.GetTimeStamp();
}

inline void Swap(CMIDIEvent& a, CMIDIEvent& b)
{
    CMIDIEvent t(a);
    a = b;
    b = t;
}

void InsertionSort(CMIDIEvent* e, Index count)
{
    for (Index i = 1; i < count; ++i) {
        if (!Before(e[i], e[i - 1]))
            continue;
        CMIDIEvent t(e[i]);
        Index j = i;
        do {
            e[j] = e[j - 1];
            --j;
        } while (j > 0 && Before(t, e[j - 1]));
        e[j] = t;
    }
}

void Reverse(CMIDIEvent* e, Index count)
{
    for (Index i = 0, j = count - 1; i < j; ++i, --j)
        Swap(e[i], e[j]);
}

// Exchanges the blocks [0, len1) and [len1, len1 + len2) of e.
void Rotate(CMIDIEvent* e, Index len1, Index len2, CMIDIEvent* cache, Index cacheSize)
{
    if (len1 == 0 || len2 == 0)
        return;
    if (len1 <= cacheSize) {
        for (Index i = 0; i < len1; ++i)
            cache[i] = e[i];
        for (Index i = 0; i < len2; ++i)
            e[i] = e[len1 + i];
        for (Index i = 0; i < len1; ++i)
            e[len2 + i] = cache[i];
    } else if (len2 <= cacheSize) {
        for (Index i = 0; i < len2; ++i)
            cache[i] = e[len1 + i];
        for (Index i = len1 - 1; i >= 0; --i)
            e[len2 + i] = e[i];
        for (Index i = 0; i < len2; ++i)
            e[i] = cache[i];
    } else {
        Reverse(e, len1);
        Reverse(e + len1, len2);
        Reverse(e, len1 + len2);
    }
}

// First position in e[0, count) whose record does not come before value.
Index LowerBound(const CMIDIEvent* e, Index count, const CMIDIEvent& value)
{
    Index lo = 0;
    while (count > 0) {
        const Index half = count / 2;
        if (Before(e[lo + half], value)) {
            lo += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return lo;
}

// First position in e[0, count) whose record comes after value.
Index UpperBound(const CMIDIEvent* e, Index count, const CMIDIEvent& value)
{
    Index lo = 0;
    while (count > 0) {
        const Index half = count / 2;
        if (!Before(value, e[lo + half])) {
            lo += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return lo;
}

// Merges the sorted runs e[0, len1) and e[len1, len1 + len2).
void Merge(CMIDIEvent* e, Index len1, Index len2, CMIDIEvent* cache, Index cacheSize)
{
    if (len1 == 0 || len2 == 0)
        return;
    CMIDIEvent* b = e + len1;
    if (!Before(b[0], b[-1]))
        return; // already in order
    if (Before(b[len2 - 1], e[0])) {
        Rotate(e, len1, len2, cache, cacheSize); // the second run lies wholly before the first
        return;
    }
    if (len1 <= cacheSize) {
        for (Index i = 0; i < len1; ++i)
            cache[i] = e[i];
        Index ia = 0, ib = 0, out = 0;
        while (ia < len1 && ib < len2)
            e[out++] = Before(b[ib], cache[ia]) ? b[ib++] : cache[ia++];
        while (ia < len1)
            e[out++] = cache[ia++];
        return;
    }
    if (len2 <= cacheSize) {
        for (Index i = 0; i < len2; ++i)
            cache[i] = b[i];
        Index ia = len1 - 1, ib = len2 - 1, out = len1 + len2 - 1;
        while (ia >= 0 && ib >= 0)
            e[out--] = Before(cache[ib], e[ia]) ? e[ia--] : cache[ib--];
        while (ib >= 0)
            e[out--] = cache[ib--];
        return;
    }
    // Neither run fits: split both around one pivot, bring the middle parts together, recurse.
    Index cut1, cut2;
    if (len1 >= len2) {
        cut1 = len1 / 2;
        cut2 = LowerBound(b, len2, e[cut1]);
    } else {
        cut2 = len2 / 2;
        cut1 = UpperBound(e, len1, b[cut2]);
    }
    Rotate(e + cut1, len1 - cut1, cut2, cache, cacheSize);
    const Index middle = cut1 + cut2;
    Merge(e, cut1, cut2, cache, cacheSize);
    Merge(e + middle, len1 - cut1, len2 - cut2, cache, cacheSize);
}

constexpr Index kGroupSize = 8;

template <int CacheSize>
void SortWithCache(CMIDIEvent* e, Index count)
{
    CMIDIEvent cache[CacheSize];
    for (Index start = 0; start < count; start += kGroupSize)
        InsertionSort(e + start, std::min(kGroupSize, count - start));
    for (Index width = kGroupSize; width < count; width *= 2) {
        for (Index lo = 0; lo < count - width; lo += 2 * width) {
            const Index len2 = std::min(width, count - lo - width);
            Merge(e + lo, width, len2, cache, CacheSize);
        }
    }
}

} // namespace

void SortEventsByTime(CMIDIEvent* events, int count)
{
    if (!events || count < 2)
        return;
    if (count == 2) {
        if (Before(events[1], events[0]))
            Swap(events[0], events[1]);
        return;
    }
    if (count == 3) {
        if (Before(events[1], events[0]))
            Swap(events[0], events[1]);
        if (Before(events[2], events[1])) {
            Swap(events[1], events[2]);
            if (Before(events[1], events[0]))
                Swap(events[0], events[1]);
        }
        return;
    }
    if (count < kGroupSize) {
        InsertionSort(events, count);
        return;
    }
    if (count < 64)
        SortWithCache<64>(events, count);
    else if (count < 256)
        SortWithCache<256>(events, count);
    else
        SortWithCache<512>(events, count);
}

} // namespace Corvel::Audio::MIDI
