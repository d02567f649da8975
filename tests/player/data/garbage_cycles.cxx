// A gain of one half that, while kDrops is set, drops one pair of objects that hold each other on
// every block, each with kPayload doubles that only the collector frees, beside what it keeps: a
// dictionary of kPairs numbers and kPairs strings, and kHeld objects the collector looks at.
const int kPairs = 50000;
const int kHeld = 0;
const uint kPayload = 4096;
const bool kDrops = true;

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

class Node
{
    Node@ next;
}

array<Node@> nodes;

void initialize()
{
    for (int i = 0; i < kHeld; i++)
        nodes.insertLast(Node());
}

class Link
{
    Link@ other;
    array<double> payload(kPayload);
}

void processBlock(BlockData& data)
{
    if (kDrops) {
        Link a;
        Link b;
        @a.other = b;
        @b.other = a;
    }
    for (uint ch = 0; ch < audioOutputsCount; ch++) {
        array<double>@ samples = data.samples[ch];
        for (uint i = 0; i < data.samplesToProcess; i++)
            samples[i] *= 0.5;
    }
}
