/*
 * Fixes the data layout and the virtual calls through which a host drives audio processing.
 * ProcessSetup announces sample format, rate and largest block ahead of time; ProcessData then
 * carries one block, pointing at the bus buffers, parameter changes, events and the transport
 * context. Both sides are compiled separately, so field order, enum values and the order of the
 * virtual methods are a binary contract: reordering or inserting anything breaks communication
 * with existing hosts.
 */
#pragma once

// Audio processing: speaker arrangements, processing setup, the data of one block with its
// transport context, and the processor interface.

#include "vst3/interfaces/IEvents.h"
#include "vst3/interfaces/IParameterChanges.h"

namespace CorvelExt::VST3Interfaces {

// Speaker bits of a SpeakerArrangement.
namespace Speakers {
// An arrangement is the OR of these bits, and the host uses the same positions, so they must not
// be renumbered.
inline constexpr Speaker kSpeakerL = 1ull << 0;
inline constexpr Speaker kSpeakerR = 1ull << 1;
inline constexpr Speaker kSpeakerC = 1ull << 2;
inline constexpr Speaker kSpeakerLfe = 1ull << 3;
inline constexpr Speaker kSpeakerLs = 1ull << 4;
inline constexpr Speaker kSpeakerRs = 1ull << 5;
inline constexpr Speaker kSpeakerLc = 1ull << 6;
inline constexpr Speaker kSpeakerRc = 1ull << 7;
inline constexpr Speaker kSpeakerS = 1ull << 8; // centre surround
// A second name for bit 8: combining it with kSpeakerS still counts as one channel.
inline constexpr Speaker kSpeakerCs = kSpeakerS;
inline constexpr Speaker kSpeakerSl = 1ull << 9;
inline constexpr Speaker kSpeakerSr = 1ull << 10;
inline constexpr Speaker kSpeakerTc = 1ull << 11;
inline constexpr Speaker kSpeakerTfl = 1ull << 12;
inline constexpr Speaker kSpeakerTfc = 1ull << 13;
inline constexpr Speaker kSpeakerTfr = 1ull << 14;
inline constexpr Speaker kSpeakerTrl = 1ull << 15;
inline constexpr Speaker kSpeakerTrc = 1ull << 16;
inline constexpr Speaker kSpeakerTrr = 1ull << 17;
inline constexpr Speaker kSpeakerLfe2 = 1ull << 18;
inline constexpr Speaker kSpeakerM = 1ull << 19; // mono: a bit of its own, not L|R
inline constexpr Speaker kSpeakerACN0 = 1ull << 20;
inline constexpr Speaker kSpeakerACN1 = 1ull << 21;
inline constexpr Speaker kSpeakerACN2 = 1ull << 22;
inline constexpr Speaker kSpeakerACN3 = 1ull << 23;
inline constexpr Speaker kSpeakerTsl = 1ull << 24;
inline constexpr Speaker kSpeakerTsr = 1ull << 25;
inline constexpr Speaker kSpeakerLcs = 1ull << 26;
inline constexpr Speaker kSpeakerRcs = 1ull << 27;
inline constexpr Speaker kSpeakerBfl = 1ull << 28;
inline constexpr Speaker kSpeakerBfc = 1ull << 29;
inline constexpr Speaker kSpeakerBfr = 1ull << 30;
} // namespace Speakers

// A few common arrangements.
namespace SpeakerArr {
using namespace Speakers;
inline constexpr SpeakerArrangement kEmpty = 0;
// Differs from kSpeakerL alone, though GetChannelCount gives 1 for both.
inline constexpr SpeakerArrangement kMono = kSpeakerM;
inline constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;
inline constexpr SpeakerArrangement k30Cine = kSpeakerL | kSpeakerR | kSpeakerC;
inline constexpr SpeakerArrangement k40Cine = kSpeakerL | kSpeakerR | kSpeakerC | kSpeakerS;
inline constexpr SpeakerArrangement k50 = kSpeakerL | kSpeakerR | kSpeakerC | kSpeakerLs | kSpeakerRs;
// Adds bit 3 to k50: 0x37 becomes 0x3F, six channels.
inline constexpr SpeakerArrangement k51 = k50 | kSpeakerLfe;
// 0x3F with bit 8 is 0x13F, seven channels.
inline constexpr SpeakerArrangement k61Cine = k51 | kSpeakerCs;
inline constexpr SpeakerArrangement k71Cine = k51 | kSpeakerLc | kSpeakerRc;
} // namespace SpeakerArr

// Number of speakers (set bits) of an arrangement.
constexpr int32 GetChannelCount(SpeakerArrangement arrangement)
{
    int32 count = 0;
    // Each pass clears the lowest set bit, so the loop runs once per speaker. For k50: 0x37, 0x36,
    // 0x34, 0x30, 0x20, 0, which makes five passes; kEmpty gives 0 without entering the loop.
    for (; arrangement; arrangement &= arrangement - 1)
        ++count;
    return count;
}

enum ProcessModes : int32 {
    kRealtime = 0,
    kPrefetch = 1,
    kOffline = 2,
};

// Selectors, not byte or bit counts: they decide which member of the AudioBusBuffers union is in
// use.
enum SymbolicSampleSizes : int32 {
    kSample32 = 0,
    kSample64 = 1,
};

inline constexpr uint32 kNoTail = 0;
// The largest uint32, so test for it before adding to a tail length: the sum would wrap around.
inline constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;

struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    // Upper bound for ProcessData::numSamples; a block may be shorter, so buffers are sized by
    // this and loops run to numSamples.
    int32 maxSamplesPerBlock;
    SampleRate sampleRate;
};

struct AudioBusBuffers {
    int32 numChannels;
    // A silent stereo bus has the value 3. With 64 bits, channels from 64 up cannot be flagged.
    uint64 silenceFlags; // bit n: channel n is silent
    // One pointer seen as two types; symbolicSampleSize tells which to read. It leads to an array
    // of numChannels channel pointers.
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};

// The nominal rate is a whole number and the flags refine it: 29.97 arrives as 30 with
// kPullDownRate, and its drop-frame form has both flags set, value 3.
struct FrameRate {
    enum FrameRateFlags : uint32 {
        kPullDownRate = 1 << 0,
        kDropRate = 1 << 1,
    };

    uint32 framesPerSecond;
    uint32 flags;
};

struct Chord {
    uint8 keyNote;
    uint8 rootNote;
    int16 chordMask;
};

// Transport state of one block; each field counts only when its flag in state is set.
struct ProcessContext {
    // The first three bits are states in themselves: a clear kPlaying means stopped, not unknown.
    // The bits from kSystemTimeValid on say whether the matching fields may be read.
    enum StatesAndFlags : uint32 {
        kPlaying = 1 << 1,
        kCycleActive = 1 << 2,
        kRecording = 1 << 3,
        kSystemTimeValid = 1 << 8,
        kProjectTimeMusicValid = 1 << 9,
        kTempoValid = 1 << 10,
        kBarPositionValid = 1 << 11,
        kCycleValid = 1 << 12,
        kTimeSigValid = 1 << 13,
        kSmpteValid = 1 << 14,
        kClockValid = 1 << 15,
        kContTimeValid = 1 << 17,
        kChordValid = 1 << 18,
    };

    uint32 state;
    // No flag above covers this field or projectTimeSamples, so CVST3TransportInfo reads both
    // without testing state.
    double sampleRate;
    TSamples projectTimeSamples;
    int64 systemTime; // nanoseconds
    TSamples continousTimeSamples; // the interface's spelling
    TQuarterNotes projectTimeMusic;
    TQuarterNotes barPositionMusic;
    // Start and end share kCycleValid; whether looping is switched on is told separately by
    // kCycleActive.
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    double tempo; // beats per minute
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    // Shares kSmpteValid with frameRate. It is signed, and 80 sub-frames make one frame.
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    int32 samplesToNextClock;
};

struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    // Can be 0 when the host calls only to deliver parameter changes, so no code may count on at
    // least one sample.
    int32 numSamples;
    int32 numInputs;
    int32 numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    // CVST3TransportInfo accepts null here and then answers 0 or false.
    ProcessContext* processContext;
};

// The host calls setupProcessing while the component is inactive, then activates it, and process
// follows only after that. Memory sized by the setup therefore belongs in the preparation, not in
// process.
class IAudioProcessor : public FUnknown {
public:
    virtual tresult CORVEL_VST3_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                       SpeakerArrangement* outputs, int32 numOuts) = 0;
    virtual tresult CORVEL_VST3_API getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    virtual tresult CORVEL_VST3_API canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 CORVEL_VST3_API getLatencySamples() = 0;
    virtual tresult CORVEL_VST3_API setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult CORVEL_VST3_API setProcessing(TBool state) = 0;
    virtual tresult CORVEL_VST3_API process(ProcessData& data) = 0;
    virtual uint32 CORVEL_VST3_API getTailSamples() = 0;

    CORVEL_VST3_DECLARE_IID(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
};

class IProcessContextRequirements : public FUnknown {
public:
    // These bits are numbered apart from ProcessContext::StatesAndFlags: tempo is bit 6 here but
    // bit 10 there, so the two masks cannot be exchanged. Asking for a field does not promise it;
    // the reader still tests its valid flag.
    enum Flags : uint32 {
        kNeedSystemTime = 1 << 0,
        kNeedContinousTimeSamples = 1 << 1,
        kNeedProjectTimeMusic = 1 << 2,
        kNeedBarPositionMusic = 1 << 3,
        kNeedCycleMusic = 1 << 4,
        kNeedSamplesToNextClock = 1 << 5,
        kNeedTempo = 1 << 6,
        kNeedTimeSignature = 1 << 7,
        kNeedChord = 1 << 8,
        kNeedFrameRate = 1 << 9,
        kNeedTransportState = 1 << 10,
    };

    virtual uint32 CORVEL_VST3_API getProcessContextRequirements() = 0;

    CORVEL_VST3_DECLARE_IID(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
};

} // namespace CorvelExt::VST3Interfaces
