/*
 * The binary interface between the scripting filter and a native DSP module: a shared library
 * (".x64") that exports, as plain C symbols, the variables and functions of the script DSP
 * interface. Every export is optional. This header compiles as C and as C++; a module includes it
 * and defines the exports it wants, for example:
 *
 *     NATIVE_DSP_EXPORT uint32_t audioInputsCount;
 *     NATIVE_DSP_EXPORT NativeArray inputParameters = {values, 2, 0};
 *     NATIVE_DSP_EXPORT void processSample(double* samples) { ... }
 *
 * Link a module with -Wl,-Bsymbolic (or give its own references hidden aliases): its references
 * to its own variables must never bind to same-named symbols of the host process.
 */
#ifndef CORVEL_NATIVE_DSP_INTERFACE_H
#define CORVEL_NATIVE_DSP_INTERFACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#else
#include <stdbool.h>
#endif

#define NATIVE_DSP_EXPORT __attribute__((visibility("default")))

/* Every exported array: its storage belongs to the module. */
typedef struct NativeArray {
    void* data;
    uint32_t length;
    uint32_t reserved;
} NativeArray;

typedef struct NativeMidiEvent {
    uint8_t byte0;
    uint8_t byte1;
    uint8_t byte2;
    uint8_t byte3;
    uint32_t reserved;
    double timeStamp; /* samples from the start of the block */
} NativeMidiEvent;

typedef struct NativeMidiQueue NativeMidiQueue;
/* Appends a copy of the event and refreshes events and length. */
typedef void (*NativeMidiQueuePush)(NativeMidiQueue* queue, const NativeMidiEvent* event);

/* The module sees these 24 bytes; writing events or length changes nothing that is sent. */
struct NativeMidiQueue {
    NativeMidiEvent* events;
    uint32_t length;
    uint32_t reserved;
    NativeMidiQueuePush push;
};

typedef struct NativeTransportInfo {
    double bpm;
    uint32_t timeSigTop;
    uint32_t timeSigBottom;
    bool isPlaying;
    bool isLooping;
    bool isRecording;
    uint8_t reserved[5];
    int64_t positionInSamples;
    double positionInQuarterNotes;
    double positionInSeconds;
    double currentMeasureDownBeat;
    double loopStart;
    double loopEnd;
} NativeTransportInfo;

typedef struct NativeBlockData {
    double** samples; /* one pointer per channel, each to samplesToProcess doubles */
    uint32_t samplesToProcess;
    uint32_t reserved;
    const NativeMidiQueue* inputMidiEvents;
    NativeMidiQueue* outputMidiEvents;
    const double* beginParamValues;
    const double* endParamValues;
    const NativeTransportInfo* transport; /* null without host transport */
} NativeBlockData;

/* The type of the exported "hostPrint" variable: logs text as information. */
typedef void (*NativeHostPrint)(void* host, const char* text);

/* The exported functions. */
typedef bool (*NativeInitializeFunction)(void);
typedef void (*NativeProcessSampleFunction)(double* samples);
typedef void (*NativeProcessBlockFunction)(NativeBlockData* data);
typedef void (*NativeVoidFunction)(void);
typedef void (*NativeUpdateForBlockFunction)(const NativeTransportInfo* transport);
typedef int32_t (*NativeIntFunction)(void);
typedef bool (*NativeBoolFunction)(void);

#ifdef __cplusplus
static_assert(sizeof(NativeArray) == 16, "NativeArray layout");
static_assert(sizeof(NativeMidiEvent) == 16, "NativeMidiEvent layout");
static_assert(sizeof(NativeMidiQueue) == 24, "NativeMidiQueue layout");
static_assert(sizeof(NativeTransportInfo) == 72, "NativeTransportInfo layout");
static_assert(sizeof(NativeBlockData) == 56, "NativeBlockData layout");
static_assert(sizeof(bool) == 1, "one-byte booleans");
}
#else
_Static_assert(sizeof(NativeArray) == 16, "NativeArray layout");
_Static_assert(sizeof(NativeMidiEvent) == 16, "NativeMidiEvent layout");
_Static_assert(sizeof(NativeMidiQueue) == 24, "NativeMidiQueue layout");
_Static_assert(sizeof(NativeTransportInfo) == 72, "NativeTransportInfo layout");
_Static_assert(sizeof(NativeBlockData) == 56, "NativeBlockData layout");
#endif

#endif
