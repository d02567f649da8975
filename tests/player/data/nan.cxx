// Writes NaN, infinities and a subnormal value.
void processBlock(BlockData& data)
{
    // The product exceeds the largest double, about 1.8e308, and overflows to infinity.
    double infinity = 1e308 * 10;
    double notANumber = sqrt(-1.0);
    for (uint ch = 0; ch < audioOutputsCount; ch++) {
        for (uint i = 0; i < data.samplesToProcess; i++) {
            // Frames 0 to 3 take one value each, then the cycle repeats; 1e-40 is subnormal as a
            // 32-bit float but normal as a double.
            uint k = i % 4;
            if (k == 0)
                data.samples[ch][i] = notANumber;
            else if (k == 1)
                data.samples[ch][i] = infinity;
            else if (k == 2)
                data.samples[ch][i] = -infinity;
            else
                data.samples[ch][i] = 1e-40;
        }
    }
}
