#pragma once

// What the fake VST2 module records and how a test steers it. The module keeps one state per
// instance behind AEffect::object; the tests read it there (both sides compile this header).

#include "audio/pluginhost/vst2/VST2Interface.h"

#include <atomic>

namespace CorvelTest::FakeVST2 {

// Sub-plug-ins of the shell module, and the identifier for which its entry point answers with a
// record that is no effect.
inline constexpr int kGainID = CorvelExt::VST2Interface::FourCharCode('F', 'k', 'G', 'n');
inline constexpr int kSynthID = CorvelExt::VST2Interface::FourCharCode('F', 'k', 'S', 'y');
inline constexpr int kBadMagicID = CorvelExt::VST2Interface::FourCharCode('B', 'A', 'D', '!');
// The plug-in the main-only module gives.
inline constexpr int kLegacyID = CorvelExt::VST2Interface::FourCharCode('F', 'k', 'L', 'g');

inline constexpr int kParameterCount = 3;
inline constexpr int kProgramCount = 2;
inline constexpr int kEditorWidth = 300;
inline constexpr int kEditorHeight = 200;
// The size the editor asks for with audioMasterSizeWindow once it is open.
inline constexpr int kResizedWidth = 640;
inline constexpr int kResizedHeight = 480;

// effVendorSpecific requests (index) a test sends to make the plug-in act as from its own thread.
enum EVendorRequest : int {
    kSendMidiNow = 1,        // sends a note on (value = key) to the host from the calling thread
    kAutomateNow = 2,        // audioMasterAutomate for parameter value, option as value
    kBeginEditNow = 3,       // audioMasterBeginEdit for parameter value
    kEndEditNow = 4,         // audioMasterEndEdit for parameter value
    kSetLatency = 5,         // initialDelay = value
    kAutomateInProcess = 6,  // the next processReplacing reports parameter value as automated
    kAskTimeInProcess = 7,   // every processReplacing asks audioMasterGetTime
};

inline constexpr int kLogCapacity = 4096;

struct SState {
    // The dispatcher's opcodes, in call order.
    std::atomic<int> opcodeCount{0};
    int opcodes[kLogCapacity] = {};
    // The lengths of the processReplacing calls, in order.
    std::atomic<int> processCount{0};
    int processLengths[kLogCapacity] = {};
    // The events of the last effProcessEvents.
    int lastEventCount = 0;
    int lastEventFrames[8] = {};
    unsigned char lastEventData[8][4] = {};
    // audioMasterCurrentId as the entry point and effOpen heard it.
    int idAskedByEntry = -1;
    int idAskedInOpen = -1;
    int blockSizeAskedInOpen = -1;
    // The last audioMasterGetTime answer seen in processReplacing.
    bool timeAnswered = false;
    CorvelExt::VST2Interface::VstTimeInfo lastTime{};
    // Requests for effSetBypass with their values, and speaker arrangements received.
    int lastBypassValue = -1;
    int inputArrangementChannels = -1;
    int outputArrangementChannels = -1;
    int automateInProcess = -1;
    bool askTimeInProcess = false;
    float parameters[kParameterCount] = {0.5f, 0.0f, 1.0f};
    int program = 0;
    float gain = 1.0f;

    int CountOf(int opcode) const
    {
        int count = 0;
        for (int i = 0; i < opcodeCount.load() && i < kLogCapacity; ++i)
            count += opcodes[i] == opcode ? 1 : 0;
        return count;
    }
};

inline SState& StateOf(CorvelExt::VST2Interface::AEffect* effect)
{
    return *static_cast<SState*>(effect->object);
}

} // namespace CorvelTest::FakeVST2
