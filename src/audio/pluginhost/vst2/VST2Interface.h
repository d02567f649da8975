/*
 * Declares the records and number codes through which a host and a separately built plug-in talk,
 * and checks the record layouts at compile time. Control starts at the module's entry point, which
 * takes the host's callback and returns an AEffect. From then on the host calls through the
 * function pointers in that record and the plug-in calls back through the callback, the dispatcher
 * and the callback both choosing the action by opcode. The opcode also decides what index, value
 * and ptr mean, so ptr may lead to events, a text buffer or a rectangle. The numbers and field
 * orders are a contract with existing binaries and cannot be rearranged.
 */
#pragma once

// The VST 2 binary interface as a Linux x86-64 host and plug-in exchange it: the effect record, the
// dispatcher and host-callback opcodes, events, time information, pins and speakers, editor
// rectangle. Declared here from the interface's public facts; the names follow the interface's
// own, so that code reads like its public documentation. The records use natural alignment (no
// packing pragma); every size and offset is pinned below, because one wrong field breaks every
// plug-in we host.

#include <cstddef>
#include <cstdint>

namespace CorvelExt::VST2Interface {

using int16 = std::int16_t;
using int32 = std::int32_t;
using int64 = std::int64_t;
using intptr = std::intptr_t;

// Four characters read as a big-endian 32-bit constant, as the interface writes its magics.
constexpr int32 FourCharCode(char a, char b, char c, char d)
{
    // The step through unsigned char keeps a character above 0x7F from spreading its sign over the
    // higher bytes, and shifting an unsigned value keeps the top byte out of a signed shift. 'V',
    // 's', 't', 'P' are 0x56, 0x73, 0x74, 0x50 and give 0x56737450.
    return static_cast<int32>((static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24)
                              | (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16)
                              | (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8)
                              | static_cast<std::uint32_t>(static_cast<unsigned char>(d)));
}

// CreateEffect compares this with the returned record before it looks at the dispatcher pointer.
inline constexpr int32 kEffectMagic = FourCharCode('V', 's', 't', 'P');

// Declared ahead of its definition because the function types below take a pointer to it, while
// the record itself holds pointers of those types.
struct AEffect;

// Both directions share one shape: (effect, opcode, index, value, pointer, option) -> result.
using AEffectDispatcherProc = intptr (*)(AEffect* effect, int32 opcode, int32 index, intptr value, void* ptr,
                                         float opt);
using audioMasterCallback = intptr (*)(AEffect* effect, int32 opcode, int32 index, intptr value, void* ptr,
                                       float opt);
using AEffectProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, int32 sampleFrames);
using AEffectProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs,
                                          int32 sampleFrames);
using AEffectSetParameterProc = void (*)(AEffect* effect, int32 index, float parameter);
using AEffectGetParameterProc = float (*)(AEffect* effect, int32 index);

// The module's entry points: "VSTPluginMain", and the older "main" that some modules export alone.
using VSTPluginMainProc = AEffect* (*)(audioMasterCallback host);
// The loader tries this name first and turns to the older one only when the module does not define
// it.
inline constexpr const char* kEntryPointName = "VSTPluginMain";
inline constexpr const char* kLegacyEntryPointName = "main";

// The plug-in creates this record and the host works on it in place. Four bytes of padding follow
// magic, to bring dispatcher to offset 8, and four more follow flags, to bring resvd1 to 64.
struct AEffect {
    int32 magic; // kEffectMagic
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process; // accumulating; unused by hosts of this age
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    int32 numPrograms;
    int32 numParams;
    int32 numInputs;
    int32 numOutputs;
    int32 flags; // VstAEffectFlags
    // Holds the address of the host's context between Attach and Detach, which is how the callback
    // gets from an effect to its objects. Offset 64 gives the 8-byte alignment that atomic access
    // to it needs.
    intptr resvd1;
    // Attach sets it to 0 after it has filled resvd1.
    intptr resvd2;
    int32 initialDelay; // latency in samples
    int32 realQualities;
    int32 offQualities;
    float ioRatio;
    void* object; // the plug-in's own
    void* user;   // the host's own
    int32 uniqueID;
    int32 version;
    // Overwrites the output buffers, where process adds to what they already hold.
    AEffectProcessProc processReplacing;
    // To be called only when effFlagsCanDoubleReplacing is set; otherwise the pointer may hold
    // nothing usable.
    AEffectProcessDoubleProc processDoubleReplacing;
    // Fills the record from offset 136 up to its full 192 bytes.
    char future[56];
};

// Bits of AEffect::flags, combined by OR: a synth with an editor and replacing output has 1 + 16 +
// 256 = 273. Test single bits, not the whole value, since a plug-in may set others.
enum VstAEffectFlags : int32 {
    effFlagsHasEditor = 1 << 0,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12,
};

// Opcodes of the plug-in's dispatcher.
enum AEffectOpcodes : int32 {
    // The plug-in may call the host while it handles this, so the context has to be attached
    // beforehand.
    effOpen = 0,
    // The plug-in releases its record during this call, so Detach, which writes to the record, has
    // to come before it.
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    // The rate travels in the float argument, whereas effSetBlockSize takes its size in value.
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    // A value of 1 switches processing on and 0 switches it off.
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    // ptr receives the address of data that the plug-in owns, and the result is its size in bytes.
    // An index of 0 asks for the whole bank, 1 for the current program.
    effGetChunk = 23,
    effSetChunk = 24,
    // ptr leads to a VstEvents record, as it does for audioMasterProcessEvents in the other
    // direction.
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetProgramNameIndexed = 29,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    // Needs two records in one call: the input arrangement's address travels in value and the
    // output arrangement's in ptr.
    effSetSpeakerArrangement = 42,
    effSetBypass = 44,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetTailSize = 52,
    effIdle = 53,
    effGetParameterProperties = 56,
    effGetVstVersion = 58,
    effBeginSetProgram = 67,
    effEndSetProgram = 68,
    effGetSpeakerArrangement = 69,
    // Asked repeatedly of a shell: each result is the identifier of one contained plug-in, and 0
    // ends the list. Such an identifier is what CreateEffect takes as shellId.
    effShellGetNextPlugin = 70,
    effStartProcess = 71,
    effStopProcess = 72,
    effBeginLoadBank = 75,
    effBeginLoadProgram = 76,
    // value is one of VstProcessPrecision.
    effSetProcessPrecision = 77,
    effGetNumMidiInputChannels = 78,
    effGetNumMidiOutputChannels = 79,
};

// Opcodes of the host callback.
enum AudioMasterOpcodes : int32 {
    // index names the parameter. The new value comes in the float argument, which our callback
    // leaves unread, passing on the index alone.
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    // A shell asks this inside its entry point to learn which plug-in to create. CreateEffect sets
    // the answer for the length of that call and puts it back to 0 afterwards.
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterWantMidi = 6,
    // The result is the address of a VstTimeInfo, carried as an integer.
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterIOChanged = 13,
    audioMasterNeedIdle = 14,
    // index carries the width and value the height.
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetInputLatency = 18,
    audioMasterGetOutputLatency = 19,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetAutomationState = 24,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterVendorSpecific = 35,
    audioMasterCanDo = 37,
    audioMasterGetLanguage = 38,
    audioMasterGetDirectory = 41,
    audioMasterUpdateDisplay = 42,
    // Opens an edit of the parameter in index, such as a knob being held; audioMasterEndEdit
    // closes it, with the automation calls in between.
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

// The interface version a host of this age reports to audioMasterVersion.
inline constexpr int32 kVstVersion = 2400;

// Buffer sizes the interface names; plug-ins overrun them often, so hosts pass larger buffers.
inline constexpr int32 kVstMaxProgNameLen = 24;
inline constexpr int32 kVstMaxParamStrLen = 8;
// CopyHostText keeps to this size through its own literal 63, so a change here would not reach it.
inline constexpr int32 kVstMaxVendorStrLen = 64;
inline constexpr int32 kVstMaxProductStrLen = 64;
inline constexpr int32 kVstMaxEffectNameLen = 32;

enum VstPlugCategory : int32 {
    kPlugCategUnknown = 0,
    kPlugCategEffect = 1,
    kPlugCategSynth = 2,
    kPlugCategAnalysis = 3,
    kPlugCategMastering = 4,
    kPlugCategSpacializer = 5,
    kPlugCategRoomFx = 6,
    kPlugSurroundFx = 7,
    kPlugCategRestoration = 8,
    kPlugCategOfflineProcess = 9,
    // A module that contains several plug-ins, listed with effShellGetNextPlugin.
    kPlugCategShell = 10,
    kPlugCategGenerator = 11,
};

// Answers to audioMasterGetCurrentProcessLevel. Our callback does not serve that opcode, so its
// default 0 reads as unknown.
enum VstProcessLevels : int32 {
    kVstProcessLevelUnknown = 0,
    kVstProcessLevelUser = 1,
    kVstProcessLevelRealtime = 2,
    kVstProcessLevelPrefetch = 3,
    kVstProcessLevelOffline = 4,
};

// Answers to audioMasterGetAutomationState; the callback's default 0 reads as unsupported.
enum VstAutomationStates : int32 {
    kVstAutomationUnsupported = 0,
    kVstAutomationOff = 1,
    kVstAutomationRead = 2,
    kVstAutomationWrite = 3,
    kVstAutomationReadWrite = 4,
};

enum VstHostLanguage : int32 {
    kVstLangEnglish = 1,
};

// The 64-bit setting goes with processDoubleReplacing, the 32-bit one with processReplacing.
enum VstProcessPrecision : int32 {
    kVstProcessPrecision32 = 0,
    kVstProcessPrecision64 = 1,
};

// ---- Events -----------------------------------------------------------------------------------

enum VstEventTypes : int32 {
    kVstMidiType = 1,
    kVstSysExType = 6,
};

// The common start of the event records. A receiver reads type through this shape and then casts
// to VstMidiEvent or VstMidiSysexEvent, which works because the first four fields lie at the same
// offsets in all three.
struct VstEvent {
    int32 type;
    int32 byteSize; // of the event after these first two fields
    // Position of the event in samples from the start of the block it belongs to.
    int32 deltaFrames;
    int32 flags;
    char data[16];
};

enum VstMidiEventFlags : int32 {
    kVstMidiEventIsRealtime = 1 << 0,
};

struct VstMidiEvent {
    int32 type; // kVstMidiType
    // For this 32-byte record the count without the first two fields is 32 - 8 = 24.
    int32 byteSize;
    int32 deltaFrames;
    int32 flags;
    int32 noteLength;
    int32 noteOffset;
    // A note-on for key 60 at velocity 100 on the first channel is 0x90, 60, 100, with the fourth
    // byte left 0.
    char midiData[4]; // status and up to two data bytes
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

// At 48 bytes it is larger than VstEvent, so copying one through a VstEvent value would cut off
// sysexDump.
struct VstMidiSysexEvent {
    int32 type; // kVstSysExType
    int32 byteSize;
    int32 deltaFrames;
    int32 flags;
    int32 dumpBytes;
    // Four bytes of padding after dumpBytes put this field at offset 24.
    intptr resvd1;
    // The message lies outside the record and is dumpBytes long. Copying the record copies only
    // this pointer, so keeping the event for later means copying the bytes as well.
    char* sysexDump;
    intptr resvd2;
};

// A header of 16 bytes followed by numEvents pointers; the two declared entries are only the
// start of a longer array the sender allocates.
struct VstEvents {
    int32 numEvents;
    intptr reserved;
    // Loops run to numEvents, not to the declared 2. Five events need 16 + 5 * 8 = 56 bytes, while
    // sizeof(VstEvents) is 32.
    VstEvent* events[2];
};

// ---- Time -------------------------------------------------------------------------------------

enum VstTimeInfoFlags : int32 {
    // Bits of VstTimeInfo::flags. The first six describe the transport and automation; those
    // ending in Valid say which fields of the record may be read. Playing with a known tempo is 2
    // + 1024 = 1026.
    kVstTransportChanged = 1 << 0,
    kVstTransportPlaying = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording = 1 << 3,
    kVstAutomationWriting = 1 << 6,
    kVstAutomationReading = 1 << 7,
    kVstNanosValid = 1 << 8,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    // Covers both cycleStartPos and cycleEndPos, as kVstTimeSigValid covers both halves of the
    // time signature.
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13,
    kVstSmpteValid = 1 << 14,
    kVstClockValid = 1 << 15,
};

// The plug-in reads this record after audioMasterGetTime has returned, so its storage has to
// outlive the callback. samplePos and sampleRate have no Valid bit and need to be filled in
// regardless.
struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    // Counted in quarter notes, like the bar and cycle positions: at a steady 120 beats per
    // minute, one second after the start is 2.0.
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    int32 smpteOffset;
    int32 smpteFrameRate;
    int32 samplesToNextClock;
    int32 flags; // VstTimeInfoFlags
};

// ---- Pins and speakers ------------------------------------------------------------------------

enum VstPinPropertiesFlags : int32 {
    kVstPinIsActive = 1 << 0,
    kVstPinIsStereo = 1 << 1,
    kVstPinUseSpeaker = 1 << 2,
};

// Filled in by the plug-in for effGetInputProperties and effGetOutputProperties, one pin for each
// call.
struct VstPinProperties {
    char label[64];
    int32 flags; // VstPinPropertiesFlags
    int32 arrangementType;
    char shortLabel[8];
    char future[48];
};

enum VstSpeakerArrangementType : int32 {
    kSpeakerArrUserDefined = -2,
    kSpeakerArrEmpty = -1,
    // Since 0 means mono, a zeroed record does not stand for an empty arrangement; that is -1.
    kSpeakerArrMono = 0,
    kSpeakerArrStereo = 1,
};

enum VstSpeakerType : int32 {
    // The largest int32, because 0 is already the mono speaker.
    kSpeakerUndefined = 0x7fffffff,
    kSpeakerM = 0,
    kSpeakerL = 1,
    kSpeakerR = 2,
};

struct VstSpeakerProperties {
    float azimuth;
    float elevation;
    float radius;
    float reserved;
    char name[64];
    int32 type; // VstSpeakerType
    char future[28];
};

// The declared eight speakers are the most a host passes in one record.
struct VstSpeakerArrangement {
    int32 type; // VstSpeakerArrangementType
    // Tells how many entries of speakers count; the array keeps its eight places regardless, which
    // makes the record 8 + 8 * 112 = 904 bytes.
    int32 numChannels;
    VstSpeakerProperties speakers[8];
};

// ---- Parameters -------------------------------------------------------------------------------

enum VstParameterFlags : int32 {
    // These bits say which fields of VstParameterProperties hold something: the integer range, the
    // three float steps, the two integer steps, the display index, or the category fields. A field
    // whose bit is clear should not be relied on.
    kVstParameterIsSwitch = 1 << 0,
    kVstParameterUsesIntegerMinMax = 1 << 1,
    kVstParameterUsesFloatStep = 1 << 2,
    kVstParameterUsesIntStep = 1 << 3,
    kVstParameterSupportsDisplayIndex = 1 << 4,
    kVstParameterSupportsDisplayCategory = 1 << 5,
    kVstParameterCanRamp = 1 << 6,
};

struct VstParameterProperties {
    float stepFloat;
    float smallStepFloat;
    float largeStepFloat;
    char label[64];
    int32 flags; // VstParameterFlags
    int32 minInteger;
    int32 maxInteger;
    int32 stepInteger;
    int32 largeStepInteger;
    char shortLabel[8];
    // Four 16-bit fields from here fill offsets 104 to 111, so categoryLabel follows at 112
    // without padding.
    int16 displayIndex;
    int16 category;
    int16 numParametersInCategory;
    int16 reserved;
    char categoryLabel[24];
    char future[16];
};

// ---- Editor -----------------------------------------------------------------------------------

// The editor's rectangle; effEditGetRect hands out a pointer to the plug-in's own. On Linux
// effEditOpen receives the X11 window id of the parent as its pointer argument.
struct ERect {
    // Top comes before left, so the record does not read as x, y, width, height. The size is a
    // difference: 0, 0, 300, 400 in field order is 400 wide and 300 high.
    int16 top;
    int16 left;
    int16 bottom;
    int16 right;
};

// ---- Preset files ----------------------------------------------------------------------------

// Magics of FXP and FXB files, stored big-endian.
inline constexpr int32 cMagic = FourCharCode('C', 'c', 'n', 'K');
// On x86-64 the bytes from a file have to be swapped before comparing: this constant is
// 0x4678436B, but the same four bytes loaded directly read as 0x6B437846.
inline constexpr int32 fMagic = FourCharCode('F', 'x', 'C', 'k');  // program of parameters
inline constexpr int32 bankMagic = FourCharCode('F', 'x', 'B', 'k'); // bank of parameter programs
// Marks a program stored as the plug-in's own opaque data, the kind effGetChunk gives, instead of
// a list of parameter values; chunkBankMagic marks the same for a bank.
inline constexpr int32 chunkPresetMagic = FourCharCode('F', 'P', 'C', 'h');
inline constexpr int32 chunkBankMagic = FourCharCode('F', 'B', 'C', 'h');

// ---- Layout -----------------------------------------------------------------------------------

static_assert(sizeof(void*) == 8, "the layouts below are those of 64-bit Linux");
// Proves that FourCharCode puts its first character in the highest byte.
static_assert(kEffectMagic == 0x56737450);

// The total catches a change in the trailing bytes that the offsets alone would miss: 136 + 56 =
// 192. The offsets that follow catch two fields swapped without changing the size.
static_assert(sizeof(AEffect) == 192 && alignof(AEffect) == 8);
static_assert(offsetof(AEffect, magic) == 0 && offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, process) == 16 && offsetof(AEffect, setParameter) == 24);
static_assert(offsetof(AEffect, getParameter) == 32 && offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, numParams) == 44 && offsetof(AEffect, numInputs) == 48);
static_assert(offsetof(AEffect, numOutputs) == 52 && offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, resvd1) == 64 && offsetof(AEffect, resvd2) == 72);
static_assert(offsetof(AEffect, initialDelay) == 80 && offsetof(AEffect, realQualities) == 84);
static_assert(offsetof(AEffect, offQualities) == 88 && offsetof(AEffect, ioRatio) == 92);
static_assert(offsetof(AEffect, object) == 96 && offsetof(AEffect, user) == 104);
static_assert(offsetof(AEffect, uniqueID) == 112 && offsetof(AEffect, version) == 116);
static_assert(offsetof(AEffect, processReplacing) == 120 && offsetof(AEffect, processDoubleReplacing) == 128);
static_assert(offsetof(AEffect, future) == 136);

static_assert(sizeof(VstEvent) == 32);
static_assert(offsetof(VstEvent, deltaFrames) == 8 && offsetof(VstEvent, data) == 16);
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(offsetof(VstMidiEvent, byteSize) == 4 && offsetof(VstMidiEvent, deltaFrames) == 8);
static_assert(offsetof(VstMidiEvent, flags) == 12 && offsetof(VstMidiEvent, noteLength) == 16);
static_assert(offsetof(VstMidiEvent, noteOffset) == 20 && offsetof(VstMidiEvent, midiData) == 24);
static_assert(offsetof(VstMidiEvent, detune) == 28 && offsetof(VstMidiEvent, noteOffVelocity) == 29);
// The last field sits at byte 31 of 32, so the record has no padding at its end.
static_assert(offsetof(VstMidiEvent, reserved2) == 31);
static_assert(sizeof(VstMidiSysexEvent) == 48);
static_assert(offsetof(VstMidiSysexEvent, dumpBytes) == 16 && offsetof(VstMidiSysexEvent, resvd1) == 24);
static_assert(offsetof(VstMidiSysexEvent, sysexDump) == 32 && offsetof(VstMidiSysexEvent, resvd2) == 40);
static_assert(offsetof(VstEvents, numEvents) == 0 && offsetof(VstEvents, reserved) == 8);
// Written as header plus two pointers to show the formula a sender uses for a longer list.
static_assert(offsetof(VstEvents, events) == 16 && sizeof(VstEvents) == 16 + 2 * sizeof(VstEvent*));

// Eight doubles and six 32-bit integers, 64 + 24 = 88, leave no gap.
static_assert(sizeof(VstTimeInfo) == 88 && alignof(VstTimeInfo) == 8);
static_assert(offsetof(VstTimeInfo, sampleRate) == 8 && offsetof(VstTimeInfo, nanoSeconds) == 16);
static_assert(offsetof(VstTimeInfo, ppqPos) == 24 && offsetof(VstTimeInfo, tempo) == 32);
static_assert(offsetof(VstTimeInfo, barStartPos) == 40 && offsetof(VstTimeInfo, cycleStartPos) == 48);
static_assert(offsetof(VstTimeInfo, cycleEndPos) == 56 && offsetof(VstTimeInfo, timeSigNumerator) == 64);
static_assert(offsetof(VstTimeInfo, timeSigDenominator) == 68 && offsetof(VstTimeInfo, smpteOffset) == 72);
static_assert(offsetof(VstTimeInfo, smpteFrameRate) == 76 && offsetof(VstTimeInfo, samplesToNextClock) == 80);
static_assert(offsetof(VstTimeInfo, flags) == 84);

static_assert(sizeof(VstPinProperties) == 128);
static_assert(offsetof(VstPinProperties, flags) == 64 && offsetof(VstPinProperties, arrangementType) == 68);
static_assert(offsetof(VstPinProperties, shortLabel) == 72 && offsetof(VstPinProperties, future) == 80);

static_assert(sizeof(VstSpeakerProperties) == 112);
static_assert(offsetof(VstSpeakerProperties, elevation) == 4 && offsetof(VstSpeakerProperties, radius) == 8);
static_assert(offsetof(VstSpeakerProperties, name) == 16 && offsetof(VstSpeakerProperties, type) == 80);
static_assert(offsetof(VstSpeakerProperties, future) == 84);
static_assert(sizeof(VstSpeakerArrangement) == 904);
static_assert(offsetof(VstSpeakerArrangement, numChannels) == 4 && offsetof(VstSpeakerArrangement, speakers) == 8);

// The last 16 bytes start at 136, which gives 152.
static_assert(sizeof(VstParameterProperties) == 152);
static_assert(offsetof(VstParameterProperties, label) == 12 && offsetof(VstParameterProperties, flags) == 76);
static_assert(offsetof(VstParameterProperties, minInteger) == 80);
static_assert(offsetof(VstParameterProperties, largeStepInteger) == 92);
static_assert(offsetof(VstParameterProperties, shortLabel) == 96);
static_assert(offsetof(VstParameterProperties, displayIndex) == 104);
static_assert(offsetof(VstParameterProperties, categoryLabel) == 112);
static_assert(offsetof(VstParameterProperties, future) == 136);

// An alignment of 2 means the plug-in's rectangle may lie at an address that is not a multiple of
// 4 or 8.
static_assert(sizeof(ERect) == 8 && alignof(ERect) == 2);
static_assert(offsetof(ERect, left) == 2 && offsetof(ERect, bottom) == 4 && offsetof(ERect, right) == 6);

} // namespace CorvelExt::VST2Interface
