// The records' layouts as hosts and plug-ins on Linux x86-64 expect them: natural alignment,
// no packing pragma. A change to any record breaks every binary partner, so it fails here.

#include "vst3/interfaces/VST3Interfaces.h"

#include <cstddef>

namespace CorvelExt::VST3Interfaces {

// Pointer size comes first because most offsets below depend on it: with 4-byte pointers the
// pointer fields and everything behind them would move.
static_assert(sizeof(void*) == 8, "the layouts below are those of 64-bit Linux");
// String128 is 128 code units of 2 bytes, hence 256; the offsets of all records with embedded
// names build on this.
static_assert(sizeof(TUID) == 16 && sizeof(String128) == 256 && sizeof(TChar) == 2, "basic types");
static_assert(sizeof(TBool) == 1 && sizeof(tresult) == 4 && sizeof(SpeakerArrangement) == 8, "basic types");

// Factory records.
static_assert(sizeof(PFactoryInfo) == 452 && alignof(PFactoryInfo) == 4);
// Each offset is the sum of the fields before it: vendor 64, plus url 256 gives 320, plus email
// 128 gives 448 for flags, and 4 more bytes give the size of 452.
static_assert(offsetof(PFactoryInfo, url) == 64 && offsetof(PFactoryInfo, email) == 320);
static_assert(offsetof(PFactoryInfo, flags) == 448);
static_assert(sizeof(PClassInfo) == 116 && alignof(PClassInfo) == 4);
// A 16-byte id and a 4-byte cardinality put category at 20; its 32 bytes put name at 52, and 64
// more end the record at 116.
static_assert(offsetof(PClassInfo, cardinality) == 16 && offsetof(PClassInfo, category) == 20);
static_assert(offsetof(PClassInfo, name) == 52);
static_assert(sizeof(PClassInfo2) == 440 && alignof(PClassInfo2) == 4);
static_assert(offsetof(PClassInfo2, classFlags) == 116 && offsetof(PClassInfo2, subCategories) == 120);
static_assert(offsetof(PClassInfo2, vendor) == 248 && offsetof(PClassInfo2, version) == 312);
static_assert(offsetof(PClassInfo2, sdkVersion) == 376);
static_assert(sizeof(PClassInfoW) == 696 && alignof(PClassInfoW) == 4);
// The char16 name takes 128 bytes, so classFlags lies at 52 + 128 = 180 instead of the 116 of
// PClassInfo2.
static_assert(offsetof(PClassInfoW, name) == 52 && offsetof(PClassInfoW, classFlags) == 180);
static_assert(offsetof(PClassInfoW, subCategories) == 184 && offsetof(PClassInfoW, vendor) == 312);
static_assert(offsetof(PClassInfoW, version) == 440 && offsetof(PClassInfoW, sdkVersion) == 568);

// Processing.
static_assert(sizeof(ProcessSetup) == 24 && alignof(ProcessSetup) == 8);
// The double sampleRate needs an 8-byte boundary, so it starts at 16 and not directly after the
// 4-byte field at 8.
static_assert(offsetof(ProcessSetup, maxSamplesPerBlock) == 8 && offsetof(ProcessSetup, sampleRate) == 16);
static_assert(sizeof(AudioBusBuffers) == 24 && alignof(AudioBusBuffers) == 8);
static_assert(offsetof(AudioBusBuffers, silenceFlags) == 8 && offsetof(AudioBusBuffers, channelBuffers32) == 16);
static_assert(sizeof(ProcessData) == 80 && alignof(ProcessData) == 8);
// numOutputs ends at 20, and the pointer after it is aligned to 24, leaving 4 bytes of padding.
static_assert(offsetof(ProcessData, numOutputs) == 16 && offsetof(ProcessData, inputs) == 24);
static_assert(offsetof(ProcessData, inputParameterChanges) == 40 && offsetof(ProcessData, inputEvents) == 56);
static_assert(offsetof(ProcessData, processContext) == 72);
static_assert(sizeof(FrameRate) == 8 && sizeof(Chord) == 4 && alignof(Chord) == 2);
static_assert(sizeof(ProcessContext) == 112 && alignof(ProcessContext) == 8);
static_assert(offsetof(ProcessContext, sampleRate) == 8 && offsetof(ProcessContext, projectTimeSamples) == 16);
static_assert(offsetof(ProcessContext, projectTimeMusic) == 40 && offsetof(ProcessContext, tempo) == 72);
static_assert(offsetof(ProcessContext, timeSigNumerator) == 80 && offsetof(ProcessContext, chord) == 88);
// samplesToNextClock ends at 108; the 8-byte alignment rounds the record up to 112.
static_assert(offsetof(ProcessContext, frameRate) == 96 && offsetof(ProcessContext, samplesToNextClock) == 104);

// Buses and parameters.
static_assert(sizeof(BusInfo) == 276 && alignof(BusInfo) == 4);
// Three 4-byte fields precede the name, and its 256 bytes put busType at 12 + 256 = 268.
static_assert(offsetof(BusInfo, name) == 12 && offsetof(BusInfo, busType) == 268 && offsetof(BusInfo, flags) == 272);
static_assert(sizeof(RoutingInfo) == 12);
static_assert(sizeof(ParameterInfo) == 792 && alignof(ParameterInfo) == 8);
static_assert(offsetof(ParameterInfo, title) == 4 && offsetof(ParameterInfo, shortTitle) == 260);
// Three String128 fields follow the 4-byte id: 4, 260 and 516, so stepCount is at 772. The double
// after it falls on 776, a multiple of 8, without padding.
static_assert(offsetof(ParameterInfo, units) == 516 && offsetof(ParameterInfo, stepCount) == 772);
static_assert(offsetof(ParameterInfo, defaultNormalizedValue) == 776 && offsetof(ParameterInfo, unitId) == 784);
static_assert(offsetof(ParameterInfo, flags) == 788);
static_assert(sizeof(UnitInfo) == 268 && alignof(UnitInfo) == 4 && offsetof(UnitInfo, programListId) == 264);
static_assert(sizeof(ProgramListInfo) == 264 && offsetof(ProgramListInfo, programCount) == 260);

// Events.
static_assert(sizeof(NoteOnEvent) == 20 && sizeof(NoteOffEvent) == 16 && sizeof(PolyPressureEvent) == 12);
static_assert(sizeof(DataEvent) == 16 && alignof(DataEvent) == 8);
// ScaleEvent has one int16 fewer than ChordEvent, yet both are 16 bytes: its 6 bytes are padded to
// 8 before the pointer.
static_assert(sizeof(ChordEvent) == 16 && sizeof(ScaleEvent) == 16);
// The text event is the largest payload: three 4-byte fields, 4 bytes of padding and a pointer
// make 24, which sets the size of Event's union.
static_assert(sizeof(NoteExpressionValueEvent) == 16 && sizeof(NoteExpressionTextEvent) == 24);
static_assert(sizeof(LegacyMIDICCOutEvent) == 4 && alignof(LegacyMIDICCOutEvent) == 1);
static_assert(sizeof(Event) == 48 && alignof(Event) == 8);
static_assert(offsetof(Event, sampleOffset) == 4 && offsetof(Event, ppqPosition) == 8);
// type ends at 20, but the union holds pointers and a double and so starts at 24; with its 24
// bytes Event comes to 48.
static_assert(offsetof(Event, flags) == 16 && offsetof(Event, type) == 18 && offsetof(Event, noteOn) == 24);
static_assert(offsetof(NoteOnEvent, velocity) == 8 && offsetof(NoteOnEvent, noteId) == 16);
static_assert(offsetof(NoteOffEvent, noteId) == 8 && offsetof(NoteOffEvent, tuning) == 12);

// Views.
static_assert(sizeof(ViewRect) == 16);

// Interfaces: one virtual table pointer, no data.
static_assert(sizeof(FUnknown) == sizeof(void*) && sizeof(IComponent) == sizeof(void*));
// A data member would raise the size above 8. Adding or reordering virtual methods would not, so
// the order of the slots is not covered by this check.
static_assert(sizeof(IEditController) == sizeof(void*) && sizeof(IPluginFactory3) == sizeof(void*));

// The header is 4 + 4 + 32 + 8 = 48 bytes, and the list offset fills its last 8, from 40.
static_assert(PresetFile::kHeaderSize == 48 && PresetFile::kListOffsetPos == 40);

} // namespace CorvelExt::VST3Interfaces
