/* Exercises the declarations and the per-sample form: both processing forms, partial metadata,
   output values and strings, host printing, and the life cycle told through the host's log. */
#include "player/NativeBackendInterface.h"

#include <float.h>
#include <math.h>
#include <string.h>

/* Logs its life cycle calls through hostPrint and turns known inputs into easily recognised
   outputs. The host pointer, hostPrint and sampleRate must be filled in before initialize runs,
   since it uses them unchecked. Parameter and string slots carry values in; outputValues and
   outputText carry results back through the exported arrays. */
NATIVE_DSP_EXPORT void* host;
NATIVE_DSP_EXPORT NativeHostPrint hostPrint;
NATIVE_DSP_EXPORT uint32_t audioInputsCount;
NATIVE_DSP_EXPORT uint32_t audioOutputsCount;
NATIVE_DSP_EXPORT int32_t maxBlockSize;
NATIVE_DSP_EXPORT double sampleRate;
NATIVE_DSP_EXPORT const char* scriptFilePath;

/* Four values, but names, defaults and formats cover two and the range covers one, so parameters 2
   and 3 have no metadata. */
static double parameterValues[4];
static const char* parameterNames[2] = {"First", "Second"};
static double parameterMin[1] = {10};
static double parameterMax[1] = {10};
static double parameterDefault[2] = {0.5, 0.25};
static const char* parameterFormats[2] = {"abc", ".3"};
NATIVE_DSP_EXPORT NativeArray inputParameters = {parameterValues, 4, 0};
NATIVE_DSP_EXPORT NativeArray inputParametersNames = {parameterNames, 2, 0};
NATIVE_DSP_EXPORT NativeArray inputParametersMin = {parameterMin, 1, 0};
NATIVE_DSP_EXPORT NativeArray inputParametersMax = {parameterMax, 1, 0};
NATIVE_DSP_EXPORT NativeArray inputParametersDefault = {parameterDefault, 2, 0};
NATIVE_DSP_EXPORT NativeArray inputParametersFormats = {parameterFormats, 2, 0};

static const char* stringSlots[2];
NATIVE_DSP_EXPORT NativeArray inputStrings = {stringSlots, 2, 0};

static double outputValues[2];
NATIVE_DSP_EXPORT NativeArray outputParameters = {outputValues, 2, 0};
static char outputText[64];
static const char* outputTexts[1] = {outputText};
NATIVE_DSP_EXPORT NativeArray outputStrings = {outputTexts, 1, 0};
static int32_t outputLengths[1] = {-5};
NATIVE_DSP_EXPORT NativeArray outputStringsMaxLengths = {outputLengths, 1, 0};


NATIVE_DSP_EXPORT bool initialize(void)
{
    char text[128];
    strcpy(text, "initialized at ");
    strcat(text, sampleRate > 44099.0 ? "44100 or more" : "less");
    hostPrint(host, text);
    return true;
}

NATIVE_DSP_EXPORT void reset(void) { hostPrint(host, "reset"); }

NATIVE_DSP_EXPORT void updateInputParameters(void)
{
    /* Copies at most 63 characters, so the zero in the last byte of the static buffer survives and
       ends the text. */
    strncpy(outputText, stringSlots[0] ? stringSlots[0] : "(null)", sizeof outputText - 1);
}

NATIVE_DSP_EXPORT void computeOutputData(void)
{
    outputValues[0] = parameterValues[1];
    outputValues[1] = (double)audioInputsCount;
}

NATIVE_DSP_EXPORT int32_t getLatency(void) { return 32; }
NATIVE_DSP_EXPORT int32_t getTailSize(void) { return -1; }

NATIVE_DSP_EXPORT void processSample(double* samples)
{
    /* Needs two channels. Exactly 0.5 passes unchanged here; anything above becomes NaN. */
    samples[0] = samples[0] > 0.5 ? NAN : samples[0];
    /* Above 0.5 gives a subnormal, a quarter of the smallest normal double; otherwise the sample
       doubles, 0.25 to 0.5. */
    samples[1] = samples[1] > 0.5 ? DBL_MIN / 4 : samples[1] * 2;
}

NATIVE_DSP_EXPORT void processBlock(NativeBlockData* data)
{
    (void)data;
    /* Leaves the audio untouched; the log line alone shows that this form ran. */
    hostPrint(host, "processBlock");
}

NATIVE_DSP_EXPORT void shutdown(void) { hostPrint(host, "shutdown"); }
