// Does not compile.
void processBlock(BlockData& data)
{
    data.samplesToProcess = ;
}
