// A gain in decibels applied to every channel, block by block.
string name = "Gain";
string description = "Scales the audio by a gain in dB";
string author = "Test Suite";

array<double> inputParameters(1);
array<string> inputParametersNames = {"Gain"};
array<string> inputParametersUnits = {"dB"};
array<double> inputParametersMin = {-24};
array<double> inputParametersMax = {24};
array<double> inputParametersDefault = {0};
array<string> inputParametersFormats = {".1"};

// Unity matches the default of 0 dB.
double gain = 1;

void updateInputParameters()
{
    // Converts decibels to an amplitude factor: 0 dB gives 1, -20 dB gives 0.1 and the upper limit
    // of 24 dB about 15.85.
    gain = pow(10.0, inputParameters[0] / 20.0);
}

void processBlock(BlockData& data)
{
    for (uint ch = 0; ch < audioOutputsCount; ch++) {
        // A handle, not a copy, so the scaling lands in the block's own samples.
        array<double>@ samples = data.samples[ch];
        for (uint i = 0; i < data.samplesToProcess; i++)
            samples[i] *= gain;
    }
}
