// A gain of one half that, while its switch is on, builds a text on every block until memory runs
// out, keeping each in an array.
array<double> inputParameters(1);
array<string> inputParametersNames = {"Greedy"};
array<double> inputParametersMin = {0};
array<double> inputParametersMax = {1};
array<int> inputParametersSteps = {2};

array<string> kept;

void processBlock(BlockData& data)
{
    if (inputParameters[0] > 0.5) {
        string text = "0123456789abcdef";
        for (int i = 0; i < 24; i++) {
            text += text;
            kept.insertLast(text);
        }
    }
    for (uint ch = 0; ch < audioOutputsCount; ch++) {
        array<double>@ samples = data.samples[ch];
        for (uint i = 0; i < data.samplesToProcess; i++)
            samples[i] *= 0.5;
    }
}
