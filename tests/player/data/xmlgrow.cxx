// A gain of one half that, while its switch is on, parses a document of 200 attributes on every
// block, writes it out again and keeps every tree it parsed.
array<double> inputParameters(1);
array<string> inputParametersNames = {"Grow"};
array<double> inputParametersMin = {0};
array<double> inputParametersMax = {1};
array<int> inputParametersSteps = {2};

array<XmlNode@> kept;
string document;

void processBlock(BlockData& data)
{
    if (inputParameters[0] > 0.5) {
        if (document.isEmpty()) {
            document = "<root";
            for (int i = 0; i < 200; i++)
                document += " attribute" + i + "='a value of some length'";
            document += "><child>text</child></root>";
        }
        XmlNode@ tree = XmlParse(document);
        string written;
        if (tree !is null && XmlWrite(tree, written, true))
            kept.insertLast(tree);
    }
    for (uint ch = 0; ch < audioOutputsCount; ch++) {
        array<double>@ samples = data.samples[ch];
        for (uint i = 0; i < data.samplesToProcess; i++)
            samples[i] *= 0.5;
    }
}
