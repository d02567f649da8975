// Multiplies each input channel by a sine whose phase grows by the parameter per sample.
array<double> inputParameters(1);
double phase = 0;
void processSample(array<double>& ioSample)
{
    phase += inputParameters[0];
    for (uint ch = 0; ch < audioInputsCount; ch++)
        ioSample[ch] = ioSample[ch] * sin(phase);
}
int getTailSize() { return 10; }
int getLatency() { return 2; }
void reset() { phase = 0; }
