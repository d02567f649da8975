// Tone Shaper: a stereo gain with a one-pole low-pass filter. It shows the level it puts out and a
// line of text about its settings. The cutoff control is a position on a logarithmic scale: 20 Hz
// at 0 %, 1 kHz near the middle (57 %), 20 kHz at 100 %; the text shows the frequency.

string name = "Tone Shaper";
string description = "Stereo gain and low-pass filter";
string author = "Corvel Examples";

array<double> inputParameters(3);
array<string> inputParametersNames = {"Gain", "Cutoff", "Filter"};
array<string> inputParametersUnits = {"dB", "%", ""};
array<double> inputParametersMin = {-24, 0, 0};
array<double> inputParametersMax = {24, 100, 1};
array<double> inputParametersDefault = {0, 100, 1};
array<int> inputParametersSteps = {0, 0, 2};
array<string> inputParametersEnums = {"", "", "Off;On"};
array<string> inputParametersFormats = {".1", ".0", ""};

array<double> outputParameters(1);
array<string> outputParametersNames = {"Level"};
array<string> outputParametersUnits = {"dB"};
array<double> outputParametersMin = {-60};
array<double> outputParametersMax = {0};

array<string> outputStrings(1);
array<string> outputStringsNames = {"Setting"};
array<int> outputStringsMaxLengths = {64};

const double kPi = 3.141592653589793;
const double kE = 2.718281828459045;

double gain = 1;
double feedback = 0;   // the filter's pole; 0 lets the signal through
bool filterOn = true;
array<double> memory(2);
double peak = 0;

double cutoffHz = 20000;

// 20 Hz times 1000 to the power of the position: ten octaves spread evenly over the control.
double CutoffFromPosition(double position)
{
    return 20.0 * pow(1000.0, position / 100.0);
}

void reset()
{
    memory[0] = 0;
    memory[1] = 0;
    peak = 0;
}

void updateInputParameters()
{
    gain = pow(10.0, inputParameters[0] / 20.0);
    filterOn = inputParameters[2] >= 0.5;
    cutoffHz = CutoffFromPosition(inputParameters[1]);
    feedback = filterOn ? pow(kE, -2.0 * kPi * cutoffHz / sampleRate) : 0.0;
    outputStrings[0] = formatFloat(inputParameters[0], "", 0, 1) + " dB" +
                       (filterOn ? ", low-pass at " + formatFloat(cutoffHz, "", 0, 0) + " Hz" : "");
}

void processBlock(BlockData& data)
{
    uint channels = audioOutputsCount < 2 ? audioOutputsCount : uint(2);
    for (uint ch = 0; ch < channels; ch++) {
        array<double>@ samples = data.samples[ch];
        double y = memory[ch];
        for (uint i = 0; i < data.samplesToProcess; i++) {
            y = (1.0 - feedback) * samples[i] + feedback * y;
            double result = y * gain;
            samples[i] = result;
            double level = abs(result);
            if (level > peak)
                peak = level;
        }
        memory[ch] = y;
    }
}

void computeOutputData()
{
    outputParameters[0] = peak > 0.001 ? 20.0 * log10(peak) : -60.0;
    peak = 0;
}
