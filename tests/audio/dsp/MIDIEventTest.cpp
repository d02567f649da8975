/*
 * Checks the copying of MIDI event records and their sorting by time stamp. MakeEvents writes the
 * input position of a record into its data bytes, and ExpectSortedLikeStableSort sorts one copy
 * with SortEventsByTime and another with std::stable_sort, then compares them slot by slot. The
 * tests vary length, number of ties and starting order, and look at heap use and NaN stamps.
 * Random input comes from engines with fixed seeds.
 */
#include "audio/dsp/MIDIEvent.h"

#include "support/HeapCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using Corvel::Audio::MIDI::CMIDIEvent;
using Corvel::Audio::MIDI::IConstMIDIEvent;
using Corvel::Audio::MIDI::SortEventsByTime;
using TestSupport::CountAllocationsIn;

namespace {

// Records whose bytes carry their input position, so that stability can be checked.
std::vector<CMIDIEvent> MakeEvents(const std::vector<double>& stamps)
{
    std::vector<CMIDIEvent> events(stamps.size());
    for (size_t i = 0; i < stamps.size(); ++i) {
        events[i].SetTimeStamp(stamps[i]);
        unsigned char* data = events[i].GetData();
        // The position is stored low byte first: record 300 gets 44, 1, 0.
        data[0] = static_cast<unsigned char>(i);
        data[1] = static_cast<unsigned char>(i >> 8);
        data[2] = static_cast<unsigned char>(i >> 16);
        data[3] = 0x90;
        // Sizes cycle through 0 to 3, so a sort that moves bytes and stamp but not the size is
        // noticed.
        events[i].SetSize(static_cast<int>(i % 4));
    }
    return events;
}

// Reverses the packing in MakeEvents: 44 | (1 << 8) | (0 << 16) gives 300 again.
int OriginalIndex(const CMIDIEvent& e)
{
    const unsigned char* d = e.GetData();
    return d[0] | (d[1] << 8) | (d[2] << 16);
}

// Compares all four bytes even when the size is smaller. A NaN stamp is unequal to itself, so this
// cannot be used on records that carry one.
bool SameRecord(const CMIDIEvent& a, const CMIDIEvent& b)
{
    return std::equal(a.GetData(), a.GetData() + 4, b.GetData()) && a.GetSize() == b.GetSize() &&
           a.GetTimeStamp() == b.GetTimeStamp();
}

void ExpectSortedLikeStableSort(const std::vector<double>& stamps)
{
    std::vector<CMIDIEvent> events = MakeEvents(stamps);
    std::vector<CMIDIEvent> reference = events;
    std::stable_sort(reference.begin(), reference.end(),
                     [](const CMIDIEvent& a, const CMIDIEvent& b) { return a.GetTimeStamp() < b.GetTimeStamp(); });
    SortEventsByTime(events.data(), static_cast<int>(events.size()));
    for (size_t i = 0; i < events.size(); ++i) {
        if (!SameRecord(events[i], reference[i])) {
            // FAIL returns from this helper only, which is why callers with loops ask
            // HasFatalFailure before they go on.
            FAIL() << "count " << events.size() << " slot " << i << ": got index " << OriginalIndex(events[i])
                   << ", expected " << OriginalIndex(reference[i]);
        }
    }
}

// Draws stamps from distinct values 0, 0.5, 1 and so on; a small number forces many ties. distinct
// must be at least 1, or the range of the distribution is empty.
std::vector<double> RandomStamps(std::mt19937& rng, int count, int distinct)
{
    std::uniform_int_distribution<int> pick(0, distinct - 1);
    std::vector<double> stamps(count);
    for (double& s : stamps)
        s = pick(rng) * 0.5;
    return stamps;
}

} // namespace

TEST(MIDIEvent, RecordConstructionAndCopies)
{
    const CMIDIEvent fresh;
    EXPECT_EQ(fresh.GetSize(), 3);
    EXPECT_EQ(fresh.GetTimeStamp(), 0.0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(fresh.GetData()[i], 0);

    CMIDIEvent source;
    source.SetSize(1);
    source.SetTimeStamp(12.5);
    // The size is 1, so the bytes 1, 2 and 3 lie beyond it and show whether a copy stops at the
    // size.
    const unsigned char bytes[4] = {0xF8, 1, 2, 3};
    std::copy(bytes, bytes + 4, source.GetData());
    const IConstMIDIEvent& view = source;
    const CMIDIEvent fromInterface(view);
    EXPECT_TRUE(SameRecord(fromInterface, source)) << "all four bytes are copied whatever the size";
    CMIDIEvent assigned;
    assigned = source;
    EXPECT_TRUE(SameRecord(assigned, source));
}

TEST(MIDIEvent, SortLeavesInvalidArgumentsAlone)
{
    // Falling stamps make any unwanted sorting visible, since it would move the first record.
    std::vector<CMIDIEvent> events = MakeEvents({3, 2, 1});
    SortEventsByTime(nullptr, 3);
    SortEventsByTime(events.data(), 0);
    SortEventsByTime(events.data(), -5);
    SortEventsByTime(events.data(), 1);
    EXPECT_EQ(OriginalIndex(events[0]), 0);
    EXPECT_EQ(OriginalIndex(events[2]), 2);
    // Only the first count records are sorted.
    SortEventsByTime(events.data(), 2);
    // Stamps 3, 2, 1 become 2, 3, 1: the first two records swap, and the third keeps its place
    // although its stamp is the smallest.
    EXPECT_EQ(OriginalIndex(events[0]), 1);
    EXPECT_EQ(OriginalIndex(events[1]), 0);
    EXPECT_EQ(OriginalIndex(events[2]), 2);
}

TEST(MIDIEvent, SortMatchesStableSortAtEverySize)
{
    std::mt19937 rng(1234);
    const int sizes[] = {2,  3,  4,   5,   6,   7,   8,   9,   15,  16,   17,   31,   63,   64,  65,
                         127, 255, 256, 257, 511, 512, 513, 1023, 1024, 1025, 2048, 4097, 9000};
    for (int size : sizes) {
        // With one distinct value the result must equal the input order; with size values ties are
        // rarer and the stamps decide more of the order.
        for (int distinct : {1, 2, 5, size}) {
            ExpectSortedLikeStableSort(RandomStamps(rng, size, distinct));
            if (HasFatalFailure())
                return;
        }
        // Already ordered, reversed, and runs in order with reversed blocks.
        std::vector<double> ordered(size);
        // Integer division gives groups of three equal stamps, 0, 0, 0, 1, 1, 1. In the reversed
        // copy these ties remain, so merely turning the array around would break stability.
        for (int i = 0; i < size; ++i)
            ordered[i] = i / 3;
        ExpectSortedLikeStableSort(ordered);
        std::vector<double> reversed(ordered.rbegin(), ordered.rend());
        ExpectSortedLikeStableSort(reversed);
        if (HasFatalFailure())
            return;
    }
}

TEST(MIDIEvent, SortMatchesStableSortOnThousandsOfArrays)
{
    std::mt19937 rng(42);
    // Length 0 is included, so empty arrays go through the sort as well.
    std::uniform_int_distribution<int> length(0, 1500);
    std::uniform_int_distribution<int> spread(1, 40);
    for (int round = 0; round < 3000; ++round) {
        ExpectSortedLikeStableSort(RandomStamps(rng, length(rng), spread(rng)));
        if (HasFatalFailure())
            return;
    }
}

TEST(MIDIEvent, SortNeverAllocates)
{
    std::mt19937 rng(7);
    for (int size : {2, 3, 7, 8, 63, 64, 255, 256, 1024, 5000}) {
        // The records are built outside the counted call, so that only the allocations of the sort
        // are counted.
        std::vector<CMIDIEvent> events = MakeEvents(RandomStamps(rng, size, 4));
        const long count = CountAllocationsIn([&] { SortEventsByTime(events.data(), size); });
        EXPECT_EQ(count, 0) << "size " << size;
    }
}

TEST(MIDIEvent, SortSurvivesNaNTimeStamps)
{
    // Not an ordering, but the records must stay a permutation of the input.
    std::vector<double> stamps(700);
    // Every seventh stamp is NaN, 100 of 700, and the others fall from 699. Comparisons with NaN
    // are false, so no particular order can be expected.
    for (size_t i = 0; i < stamps.size(); ++i)
        stamps[i] = i % 7 == 0 ? std::nan("") : double(stamps.size() - i);
    std::vector<CMIDIEvent> events = MakeEvents(stamps);
    SortEventsByTime(events.data(), static_cast<int>(events.size()));
    std::vector<int> seen;
    for (const CMIDIEvent& e : events)
        seen.push_back(OriginalIndex(e));
    // Once sorted, the positions must read 0 to 699; a lost or doubled record would leave a gap or
    // a repeat.
    std::sort(seen.begin(), seen.end());
    for (size_t i = 0; i < seen.size(); ++i)
        ASSERT_EQ(seen[i], static_cast<int>(i));
}
