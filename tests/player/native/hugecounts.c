/* A pass-through whose exported arrays declare a billion elements each (storage for a few). */
#include "player/NativeBackendInterface.h"

static double parameterValues[64];
static double outputValues[64];

NATIVE_DSP_EXPORT NativeArray inputParameters = {parameterValues, 1000000000u, 0};
NATIVE_DSP_EXPORT NativeArray outputParameters = {outputValues, 1000000000u, 0};

NATIVE_DSP_EXPORT void processBlock(NativeBlockData* data)
{
    (void)data;
}
