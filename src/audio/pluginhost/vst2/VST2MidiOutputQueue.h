#pragma once

// MIDI that a hosted plug-in sends while no block of ours is running (from its editor thread, a
// timer, or a block without a MIDI output), kept until the next block hands it to that block's
// MIDI output. Any number of threads add, the audio thread alone takes: no lock, no allocation
// after construction. A full queue refuses further events.

#include "audio/dsp/MIDITarget.h"

#include <atomic>
#include <cstddef>
#include <memory>

namespace Corvel::Audio::VSTHost {

class CVST2MidiOutputQueue {
public:
    explicit CVST2MidiOutputQueue(int capacity);
    CVST2MidiOutputQueue(const CVST2MidiOutputQueue&) = delete;
    CVST2MidiOutputQueue& operator=(const CVST2MidiOutputQueue&) = delete;
    ~CVST2MidiOutputQueue();

    // Any thread. False when the queue is full.
    bool TryPush(const unsigned char (&data)[4], int timeStamp);
    // The consuming thread only: sends every queued event, oldest first, to the target and
    // empties the queue. False when the target refused one (the event is dropped all the same).
    bool DrainTo(MIDI::IMIDITarget& target);
    // The consuming thread only.
    bool IsEmpty() const;

private:
    struct SSlot {
        std::atomic<std::size_t> sequence{0};
        unsigned char data[4] = {0, 0, 0, 0};
        int timeStamp = 0;
    };

    std::unique_ptr<SSlot[]> m_slots;
    const std::size_t m_capacity;
    std::atomic<std::size_t> m_tail{0}; // next slot to write, claimed by producers
    std::size_t m_head = 0;             // next slot to read, the consumer's own
};

} // namespace Corvel::Audio::VSTHost
