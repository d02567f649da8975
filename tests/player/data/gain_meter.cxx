// A gain in decibels with the peak of the last block as an output.
array<double> inputParameters(1);
array<string> inputParametersNames = {"Gain"};
array<double> inputParametersMin = {-24};
array<double> inputParametersMax = {24};
array<double> inputParametersDefault = {0};

array<double> outputParameters(1);
array<string> outputParametersNames = {"Peak"};
array<double> outputParametersMin = {0};
array<double> outputParametersMax = {2};

double gain = 1;
double peak = 0;

void updateInputParameters()
{
    gain = pow(10.0, inputParameters[0] / 20.0);
}

void processBlock(BlockData& data)
{
    // Restarts at zero on every block, so an earlier peak never carries over and a block without
    // samples reports 0.
    double blockPeak = 0;
    for (uint ch = 0; ch < audioOutputsCount; ch++) {
        array<double>@ samples = data.samples[ch];
        for (uint i = 0; i < data.samplesToProcess; i++) {
            samples[i] *= gain;
            // Measured after the gain and across all channels: a sample of -0.5 at 20 dB counts as
            // 5, above the declared maximum of 2.
            if (abs(samples[i]) > blockPeak)
                blockPeak = abs(samples[i]);
        }
    }
    // Stored once the loops are done, for computeOutputData() to publish.
    peak = blockPeak;
}

void computeOutputData()
{
    outputParameters[0] = peak;
}
