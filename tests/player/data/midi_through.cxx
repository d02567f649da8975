// Passes every MIDI event on, an octave higher, and leaves the audio alone.
void processBlock(BlockData& data)
{
    for (uint i = 0; i < data.inputMidiEvents.length; i++) {
        MidiEvent event = data.inputMidiEvents[i];
        event.byte1 = event.byte1 + 12;
        data.outputMidiEvents.push(event);
    }
}
