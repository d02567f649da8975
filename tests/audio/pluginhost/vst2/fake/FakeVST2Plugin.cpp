// A VST2 module of our own for the hosting tests, built from our declaration of the interface. By
// default it is a shell with two sub-plug-ins (a gain and a synth); built with
// CORVEL_FAKE_VST2_MAIN_ONLY it is one gain plug-in that exports only the old entry point "main".
// It records what the host asks of it (FakeVST2State.h) and calls the host back as real plug-ins
// do: identifiers from its entry point, block size in effOpen, sizeWindow from its editor, MIDI
// and automation from process and from other threads.

#include "FakeVST2State.h"

#include <cstring>

using namespace CorvelExt::VST2Interface;
using namespace CorvelTest::FakeVST2;

namespace {

// One instance of the fake, created by NewEffect and deleted by effClose. The host sees only the
// address of effect, which must stay the first member because FakeOf casts that address back to
// the whole record.
struct SFakeEffect {
    AEffect effect{};
    audioMasterCallback host = nullptr;
    SState state;
    // Kept in the instance because effEditGetRect hands out its address, which must outlive the
    // call.
    ERect rect{0, 0, kEditorHeight, kEditorWidth};
    // The next sub-plug-in to list. It is not reset, so an instance lists its sub-plug-ins once.
    int shellIndex = 0;
    bool isShell = false;
};

SFakeEffect& FakeOf(AEffect* effect)
{
    return *reinterpret_cast<SFakeEffect*>(effect);
}

// Copies without a bound: the destination must have room for the text and its terminator.
void CopyText(void* destination, const char* text)
{
    std::strcpy(static_cast<char*>(destination), text);
}

// Both note and events live on this stack frame, so the host has to copy what it wants before its
// callback returns.
void SendNoteToHost(AEffect* effect, int key, int frame)
{
    VstMidiEvent note{};
    note.type = kVstMidiType;
    note.byteSize = sizeof(VstMidiEvent);
    note.deltaFrames = frame;
    // A note-on for the first MIDI channel; the third byte, 100, is the velocity.
    note.midiData[0] = static_cast<char>(0x90);
    note.midiData[1] = static_cast<char>(key);
    note.midiData[2] = 100;
    VstEvents events{};
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<VstEvent*>(&note);
    FakeOf(effect).host(effect, audioMasterProcessEvents, 0, 0, &events, 0.0f);
}

intptr Dispatch(AEffect* effect, int32 opcode, int32 index, intptr value, void* ptr, float option)
{
    SFakeEffect& fake = FakeOf(effect);
    SState& state = fake.state;
    // fetch_add gives each call its own slot even when threads overlap. Past kLogCapacity the
    // count goes on rising but opcodes are no longer stored, which is why CountOf checks both
    // limits.
    const int slot = state.opcodeCount.fetch_add(1);
    if (slot < kLogCapacity)
        state.opcodes[slot] = opcode;

    switch (opcode) {
    case effOpen:
        state.idAskedInOpen = static_cast<int>(fake.host(effect, audioMasterCurrentId, 0, 0, nullptr, 0.0f));
        state.blockSizeAskedInOpen = static_cast<int>(fake.host(effect, audioMasterGetBlockSize, 0, 0, nullptr, 0.0f));
        return 0;
    case effClose:
        // This frees the state and the AEffect itself, so a test must read StateOf before closing,
        // and nothing may touch effect afterwards.
        delete &fake;
        return 0;
    case effGetParamName:
        CopyText(ptr, index == 0 ? "Gain" : index == 1 ? "Tone" : "Mix");
        return 0;
    case effGetParamLabel:
        CopyText(ptr, index == 0 ? "dB" : "");
        return 0;
    case effGetParamDisplay:
        // The mix parameter shows no text of its own: the host prints the number.
        if (index == 0)
            CopyText(ptr, state.parameters[0] >= 0.5f ? "loud" : "quiet");
        // For any index but 0 the buffer stays as the host passed it.
        return 0;
    case effGetInputProperties:
    case effGetOutputProperties: {
        if (index < 0 || index > 1)
            return 0;
        auto* pin = static_cast<VstPinProperties*>(ptr);
        CopyText(pin->label, opcode == effGetInputProperties ? (index == 0 ? "In L" : "In R")
                                                             : (index == 0 ? "Out L" : "Out R"));
        pin->flags = kVstPinIsActive;
        return 1;
    }
    case effSetSpeakerArrangement:
        // The two arrangements arrive by different routes: the input's pointer travels in the
        // integer value, the output's in ptr.
        state.inputArrangementChannels = reinterpret_cast<VstSpeakerArrangement*>(value)->numChannels;
        state.outputArrangementChannels = static_cast<VstSpeakerArrangement*>(ptr)->numChannels;
        return 1;
    case effGetPlugCategory:
        // The shell test comes first because a shell has the identifier 0 and would otherwise pass
        // for an ordinary effect.
        return fake.isShell ? kPlugCategShell : effect->uniqueID == kSynthID ? kPlugCategSynth : kPlugCategEffect;
    case effShellGetNextPlugin: {
        // Zero ends the listing: successive calls on a shell give kGainID, kSynthID, then 0.
        if (!fake.isShell || fake.shellIndex >= 2)
            return 0;
        const int which = fake.shellIndex++;
        CopyText(ptr, which == 0 ? "Fake Gain" : "Fake Synth");
        return which == 0 ? kGainID : kSynthID;
    }
    case effGetEffectName:
        CopyText(ptr, fake.isShell ? "" : effect->uniqueID == kSynthID ? "Fake Synth" : "Fake Gain");
        return 1;
    case effGetVendorString:
        CopyText(ptr, "Corvel Tests");
        return 1;
    case effCanDo:
        // The synth bypasses by itself.
        return ptr && std::strcmp(static_cast<const char*>(ptr), "bypass") == 0 && effect->uniqueID == kSynthID ? 1 : 0;
    case effSetBypass:
        state.lastBypassValue = static_cast<int>(value);
        return 1;
    case effGetTailSize:
        // In VST2 a tail size of 1 means no tail, while 0 leaves the question open.
        return effect->uniqueID == kSynthID ? 1 : 0;
    case effSetProgram:
        state.program = static_cast<int>(value);
        return 0;
    case effGetProgram:
        return state.program;
    case effGetProgramNameIndexed:
        CopyText(ptr, index == 0 ? "Init" : "Loud");
        return 1;
    case effEditGetRect:
        *static_cast<ERect**>(ptr) = &fake.rect;
        return 1;
    case effEditOpen:
        // Well-behaved editors ask first, then resize themselves.
        if (fake.host(effect, audioMasterCanDo, 0, 0, const_cast<char*>("sizeWindow"), 0.0f) == 1) {
            // The rectangle changes before the host is told, so a host that asks effEditGetRect
            // from within audioMasterSizeWindow already gets 640 by 480. If the host does not
            // answer 1, it stays 300 by 200.
            fake.rect.right = kResizedWidth;
            fake.rect.bottom = kResizedHeight;
            fake.host(effect, audioMasterSizeWindow, kResizedWidth, kResizedHeight, nullptr, 0.0f);
        }
        return 1;
    case effProcessEvents: {
        const auto* events = static_cast<const VstEvents*>(ptr);
        // The full count is kept, but only the first eight events are stored: with ten events
        // lastEventCount is 10 and the arrays hold events 0 to 7.
        state.lastEventCount = events->numEvents;
        for (int i = 0; i < events->numEvents && i < 8; ++i) {
            const auto* midi = reinterpret_cast<const VstMidiEvent*>(events->events[i]);
            state.lastEventFrames[i] = midi->deltaFrames;
            std::memcpy(state.lastEventData[i], midi->midiData, 4);
        }
        return 1;
    }
    // These requests run on the thread that sends them, so a test chooses the thread from which
    // the host is called back.
    case effVendorSpecific:
        switch (index) {
        case kSendMidiNow:
            SendNoteToHost(effect, static_cast<int>(value), 7);
            return 1;
        case kAutomateNow:
            // The value is stored before the host hears of it, so a getParameter call from inside
            // the callback returns the new one. Here value is used directly as an index and must
            // lie from 0 to kParameterCount - 1.
            state.parameters[value] = option;
            fake.host(effect, audioMasterAutomate, static_cast<int32>(value), 0, nullptr, option);
            return 1;
        case kBeginEditNow:
            fake.host(effect, audioMasterBeginEdit, static_cast<int32>(value), 0, nullptr, 0.0f);
            return 1;
        case kEndEditNow:
            fake.host(effect, audioMasterEndEdit, static_cast<int32>(value), 0, nullptr, 0.0f);
            return 1;
        case kSetLatency:
            // Only the field changes and no callback follows; the host learns of it when it next
            // reads initialDelay.
            effect->initialDelay = static_cast<int32>(value);
            return 1;
        case kAutomateInProcess:
            state.automateInProcess = static_cast<int>(value);
            return 1;
        case kAskTimeInProcess:
            state.askTimeInProcess = true;
            return 1;
        default:
            return 0;
        }
    default:
        return 0;
    }
}

// An index outside the parameters is ignored here, and GetParameter answers 0 for it.
void SetParameter(AEffect* effect, int32 index, float value)
{
    if (index >= 0 && index < kParameterCount)
        FakeOf(effect).state.parameters[index] = value;
}

float GetParameter(AEffect* effect, int32 index)
{
    return index >= 0 && index < kParameterCount ? FakeOf(effect).state.parameters[index] : 0.0f;
}

// Output = input × 2 × gain parameter; the synth echoes each note it received back to the host.
void ProcessReplacing(AEffect* effect, float** inputs, float** outputs, int32 frames)
{
    SFakeEffect& fake = FakeOf(effect);
    SState& state = fake.state;
    const int slot = state.processCount.fetch_add(1);
    if (slot < kLogCapacity)
        state.processLengths[slot] = frames;
    if (state.askTimeInProcess) {
        const auto* time = reinterpret_cast<const VstTimeInfo*>(fake.host(effect, audioMasterGetTime, 0, 0, nullptr, 0.0f));
        // The host may answer null, which is recorded, and lastTime then keeps its earlier
        // contents. Otherwise the record is copied, since the pointer belongs to the host.
        state.timeAnswered = time != nullptr;
        if (time)
            state.lastTime = *time;
    }
    // Parameter 0 is a valid request, so -1 stands for none. Resetting it makes the report happen
    // in one block only; the 0.25 is reported to the host but not stored in parameters.
    if (state.automateInProcess >= 0) {
        fake.host(effect, audioMasterAutomate, state.automateInProcess, 0, nullptr, 0.25f);
        state.automateInProcess = -1;
    }
    if (effect->uniqueID == kSynthID && state.lastEventCount > 0) {
        SendNoteToHost(effect, static_cast<unsigned char>(state.lastEventData[0][1]), state.lastEventFrames[0]);
        // Cleared so that one effProcessEvents is answered in one block and not again in each
        // block after it.
        state.lastEventCount = 0;
    }
    // With the initial 0.5 the factor is 1 and the input passes unchanged; 0.25 halves it.
    const float gain = 2.0f * state.parameters[0];
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            outputs[c][i] = inputs[c][i] * gain;
}

// The caller gets a pointer into a heap record and releases it by dispatching effClose, not by
// deleting it.
AEffect* NewEffect(audioMasterCallback host, int id, bool shell)
{
    auto* fake = new SFakeEffect;
    fake->host = host;
    fake->isShell = shell;
    AEffect& effect = fake->effect;
    effect.magic = kEffectMagic;
    effect.dispatcher = Dispatch;
    effect.setParameter = SetParameter;
    effect.getParameter = GetParameter;
    effect.processReplacing = ProcessReplacing;
    effect.numPrograms = kProgramCount;
    effect.numParams = kParameterCount;
    effect.numInputs = 2;
    effect.numOutputs = 2;
    effect.flags = effFlagsCanReplacing | effFlagsHasEditor | (id == kSynthID ? effFlagsIsSynth : 0);
    // StateOf in the tests reads the state through this pointer.
    effect.object = &fake->state;
    effect.uniqueID = id;
    effect.version = 1;
    // The effect argument is null because the host does not know this instance until the entry
    // point returns.
    fake->state.idAskedByEntry = static_cast<int>(host(nullptr, audioMasterCurrentId, 0, 0, nullptr, 0.0f));
    return &effect;
}

// Neither an effect nor anything a host may call: the magic tells it apart.
struct SNotAnEffect {
    // All zero, so the magic cannot match, and as large as an AEffect, so a host reading that
    // field stays inside the object. It has static storage and must not be closed like an effect.
    char bytes[sizeof(AEffect)] = {};
} g_notAnEffect;

} // namespace

#ifdef CORVEL_FAKE_VST2_MAIN_ONLY

// The old entry point's name is that of a program's main; the symbol is set by name.
extern "C" __attribute__((visibility("default"))) AEffect* FakeVST2LegacyMain(audioMasterCallback host) __asm__("main");
extern "C" AEffect* FakeVST2LegacyMain(audioMasterCallback host)
{
    return NewEffect(host, kLegacyID, false);
}

#else

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host)
{
    // The host's answer selects what is built: 0 gives the shell, a sub-plug-in's identifier gives
    // that plug-in directly, and an unknown one gives null.
    const int id = static_cast<int>(host(nullptr, audioMasterCurrentId, 0, 0, nullptr, 0.0f));
    if (id == 0)
        return NewEffect(host, 0, true);
    if (id == kGainID || id == kSynthID)
        return NewEffect(host, id, false);
    if (id == kBadMagicID)
        return reinterpret_cast<AEffect*>(&g_notAnEffect);
    return nullptr;
}

#endif
