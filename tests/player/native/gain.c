/* A gain in decibels applied to every channel, block by block: the native twin of gain.cxx. */
#include "player/NativeBackendInterface.h"

#include <math.h>

/* Multiplies the samples in place by a linear factor derived from one decibel parameter.
   updateInputParameters computes the factor and processBlock only reads it, so a changed parameter
   is not heard until the update has run. */
NATIVE_DSP_EXPORT const char* name = "Gain";
NATIVE_DSP_EXPORT const char* description = "Scales the audio by a gain in dB";
NATIVE_DSP_EXPORT const char* author = "Test Suite";
NATIVE_DSP_EXPORT uint32_t audioOutputsCount;

static double parameterValues[1];
static const char* parameterNames[1] = {"Gain"};
static const char* parameterUnits[1] = {"dB"};
static double parameterMin[1] = {-24};
static double parameterMax[1] = {24};
static double parameterDefault[1] = {0};
static const char* parameterFormats[1] = {".1"};

NATIVE_DSP_EXPORT NativeArray inputParameters = {parameterValues, 1, 0};
NATIVE_DSP_EXPORT NativeArray inputParametersNames = {parameterNames, 1, 0};
NATIVE_DSP_EXPORT NativeArray inputParametersUnits = {parameterUnits, 1, 0};
NATIVE_DSP_EXPORT NativeArray inputParametersMin = {parameterMin, 1, 0};
NATIVE_DSP_EXPORT NativeArray inputParametersMax = {parameterMax, 1, 0};
NATIVE_DSP_EXPORT NativeArray inputParametersDefault = {parameterDefault, 1, 0};
NATIVE_DSP_EXPORT NativeArray inputParametersFormats = {parameterFormats, 1, 0};

/* Unity matches the 0 dB default, so blocks processed before the first update pass unchanged. */
static double gain = 1;

NATIVE_DSP_EXPORT void updateInputParameters(void)
{
    /* Amplitude decibels: 0 gives 1, 20 would give 10, and the lower limit of -24 gives about
       0.063. */
    gain = pow(10.0, parameterValues[0] / 20.0);
}

NATIVE_DSP_EXPORT void processBlock(NativeBlockData* data)
{
    /* data->samples must hold at least audioOutputsCount channel pointers. */
    for (uint32_t ch = 0; ch < audioOutputsCount; ch++) {
        double* samples = data->samples[ch];
        for (uint32_t i = 0; i < data->samplesToProcess; i++)
            samples[i] *= gain;
    }
}
