// Writes channel 0 at index samplesToProcess, one past the block's last sample.
void processBlock(BlockData& data) { data.samples[0][data.samplesToProcess] = 1; }
