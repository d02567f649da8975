// A gain of one half that holds a large dictionary of numbers and strings and drops one pair of
// objects that hold each other on every block, each with 32 KB that only the collector frees.
const int kPairs = 50000;

dictionary@ Fill()
{
    dictionary filled;
    for (int i = 0; i < kPairs; i++) {
        filled.set("number " + i, i);
        filled.set("text " + i, "value");
    }
    return filled;
}
dictionary@ kept = Fill();

class Link
{
    Link@ other;
    array<double> payload;
    Link() { payload.resize(4096); }
}

void processBlock(BlockData& data)
{
    Link a;
    Link b;
    @a.other = b;
    @b.other = a;
    for (uint ch = 0; ch < audioOutputsCount; ch++) {
        array<double>@ samples = data.samples[ch];
        for (uint i = 0; i < data.samplesToProcess; i++)
            samples[i] *= 0.5;
    }
}
