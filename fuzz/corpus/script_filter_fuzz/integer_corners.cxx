// Integer and conversion corners in a block: shifts past the width, wrapping sums, conversions of
// huge and not-a-number doubles; the overflowing division stops the script in its fourth block.
array<double> inputParameters(2);
array<double> outputParameters(3);
int blocks = 0;
int mixed = 7;
int64 wide = 9223372036854775807;
uint bits = 0x80000000;

void processBlock(BlockData& data)
{
    blocks++;
    int shift = 29 + blocks;
    mixed = (mixed << shift) ^ (mixed >> (shift - 3)) ^ int(bits >>> uint(shift));
    wide += blocks;
    int m = -2147483647 - (blocks & 1);
    if (blocks > 2)
        mixed += m / (blocks == 4 ? -1 : 3);
    for (uint ch = 0; ch < audioOutputsCount; ch++)
        for (uint i = 0; i < data.samplesToProcess; i++) {
            double x = data.samples[ch][i] * 1e300 * inputParameters[1];
            data.samples[ch][i] = double(int(x) & 255) / 256.0 + double(uint(x) & 15) / 64.0;
        }
    outputParameters[0] = double(mixed);
    outputParameters[1] = double(wide);
    outputParameters[2] = double(blocks / (9 - blocks));
}
