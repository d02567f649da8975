// A gain of one half that, while its switch is on, adds 250 long keys to a dictionary on
// every block and never lets one go.
array<double> inputParameters(1);
array<string> inputParametersNames = {"Grow"};
array<double> inputParametersMin = {0};
array<double> inputParametersMax = {1};
array<int> inputParametersSteps = {2};

dictionary kept;
int added = 0;
const string padding = "................................................................................"
                       "................................................................................";

void processBlock(BlockData& data)
{
    if (inputParameters[0] > 0.5) {
        for (int i = 0; i < 250; i++) {
            kept.set(padding + added, added);
            added++;
        }
    }
    for (uint ch = 0; ch < audioOutputsCount; ch++) {
        array<double>@ samples = data.samples[ch];
        for (uint i = 0; i < data.samplesToProcess; i++)
            samples[i] *= 0.5;
    }
}
