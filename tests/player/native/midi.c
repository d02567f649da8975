/* Sends each incoming MIDI event on, one semitone up, and a note at the block's end while the
   host transport plays; reads nothing else. */
#include "player/NativeBackendInterface.h"

NATIVE_DSP_EXPORT void processBlock(NativeBlockData* data)
{
    for (uint32_t i = 0; i < data->inputMidiEvents->length; i++) {
        NativeMidiEvent event = data->inputMidiEvents->events[i];
        event.byte1 = (uint8_t)(event.byte1 + 1);
        data->outputMidiEvents->push(data->outputMidiEvents, &event);
    }
    if (data->transport && data->transport->isPlaying) {
        NativeMidiEvent note = {0x90, 60, (uint8_t)data->transport->bpm, 0, 0, data->samplesToProcess - 1.0};
        data->outputMidiEvents->push(data->outputMidiEvents, &note);
    }
}
