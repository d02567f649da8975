// A gain of one half that, while its switch is on, drops about 200 KB of objects on every block
// that only the garbage collector can free: pairs of objects that hold each other, and
// dictionaries that hold themselves.
array<double> inputParameters(1);
array<string> inputParametersNames = {"Drop"};
array<double> inputParametersMin = {0};
array<double> inputParametersMax = {1};
array<int> inputParametersSteps = {2};

class Link
{
    Link@ other;
    array<double> payload;
    Link() { payload.resize(512); }
}

void processBlock(BlockData& data)
{
    if (inputParameters[0] > 0.5) {
        for (int i = 0; i < 20; i++) {
            Link a;
            Link b;
            @a.other = b;
            @b.other = a;
            dictionary d;
            d.set("self", @d);
            d.set("a key long enough to take a block of its own on the heap", i);
        }
    }
    for (uint ch = 0; ch < audioOutputsCount; ch++) {
        array<double>@ samples = data.samples[ch];
        for (uint i = 0; i < data.samplesToProcess; i++)
            samples[i] *= 0.5;
    }
}
