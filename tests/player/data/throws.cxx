// Raises a script exception in its third block.
int blocks = 0;
void processBlock(BlockData& data)
{
    blocks++;
    if (blocks == 3) {
        array<double> empty;
        empty[5] = 1;
    }
    for (uint i = 0; i < data.samplesToProcess; i++)
        data.samples[0][i] *= 0.5;
}
