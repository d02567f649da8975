/* A module whose initialize refuses to run. */
#include "player/NativeBackendInterface.h"

NATIVE_DSP_EXPORT bool initialize(void) { return false; }

NATIVE_DSP_EXPORT void processBlock(NativeBlockData* data) { (void)data; }
