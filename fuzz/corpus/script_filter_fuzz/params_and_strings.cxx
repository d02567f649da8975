// Folds both parameters into one gain, which scales the output channels while MIDI input is copied
// to the output; the gain and the input string plus "!" are then reported as outputs.
string name = "Fuzz";
array<double> inputParameters(2);
array<string> inputParametersNames = {"A", "B"};
array<double> inputParametersMin = {0, -1};
array<double> inputParametersMax = {1, 1};
array<string> inputStrings(1);
array<string> outputStrings(1);
array<int> outputStringsMaxLengths = {16};
array<double> outputParameters(1);
// Blocks come out silent until updateInputParameters has run.
double level = 0;
void updateInputParameters() { level = inputParameters[0] * inputParameters[1]; }
void processBlock(BlockData& data)
{
    for (uint ch = 0; ch < audioOutputsCount; ch++)
        for (uint i = 0; i < data.samplesToProcess; i++)
            data.samples[ch][i] *= level;
    for (uint e = 0; e < data.inputMidiEvents.length; e++)
        data.outputMidiEvents.push(data.inputMidiEvents[e]);
}
void computeOutputData() { outputParameters[0] = level; outputStrings[0] = inputStrings[0] + "!"; }
