// A gain of one half that, while its switch is on, opens ten files on every block and keeps them
// open.
array<double> inputParameters(1);
array<string> inputParametersNames = {"Grow"};
array<double> inputParametersMin = {0};
array<double> inputParametersMax = {1};
array<int> inputParametersSteps = {2};

array<file@> kept;

void processBlock(BlockData& data)
{
    if (inputParameters[0] > 0.5) {
        for (int i = 0; i < 10; i++) {
            file f;
            if (f.open("/dev/null", "r") >= 0) {
                f.readLine();
                kept.insertLast(f);
            }
        }
    }
    for (uint ch = 0; ch < audioOutputsCount; ch++) {
        array<double>@ samples = data.samples[ch];
        for (uint i = 0; i < data.samplesToProcess; i++)
            samples[i] *= 0.5;
    }
}
