// The same gain, frame by frame.
array<double> inputParameters(1);
array<double> inputParametersMin = {-24};
array<double> inputParametersMax = {24};

double gain = 1;

void updateInputParameters()
{
    gain = pow(10.0, inputParameters[0] / 20.0);
}

void processSample(array<double>& ioSample)
{
    // Each call scales one frame, one entry per channel; pow() runs only in
    // updateInputParameters(), not per frame.
    for (uint ch = 0; ch < audioOutputsCount; ch++)
        ioSample[ch] *= gain;
}
