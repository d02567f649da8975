// Declares parameters, strings and outputs of every kind.
string name = "Declared";
string description = "Declarations of every kind";
string author = "Test Suite";

array<double> inputParameters(5);
array<string> inputParametersNames = {"Switch", "Semitones", "Smooth", "Mix", "Mode"};
// Units, minima, maxima, steps and formats stop after three entries, so Mix and Mode have none of
// these; names, defaults and enums cover all five parameters.
array<string> inputParametersUnits = {"", "st", "s"};
array<double> inputParametersMin = {0, -12, 0.5};
array<double> inputParametersMax = {1, 12, 3.5};
array<double> inputParametersDefault = {0, 3, 1, 0.25, 0};
array<int> inputParametersSteps = {2, 25, 4};
array<string> inputParametersEnums = {"Off;On", "", "", "", "A;B;C"};
array<string> inputParametersFormats = {"", ".2", "abc"};

array<double> outputParameters(2);
array<string> outputParametersNames = {"Level"};
array<double> outputParametersMin = {-1};
array<double> outputParametersMax = {1};

array<string> inputStrings(2);
array<string> inputStringsNames = {"Text In", ""};

array<string> outputStrings(4);
array<string> outputStringsNames = {"Echo", "", "Long", "Fixed"};
array<int> outputStringsMaxLengths = {0, 10, -1, 300};

double level = 0;

void updateInputParameters()
{
    // Index 1 is Semitones: its range of -12 to 12 becomes -1 to 1, the declared range of Level,
    // and its default of 3 gives 0.25.
    level = inputParameters[1] / 12.0;
}

void computeOutputData()
{
    outputParameters[0] = level;
    // Index 1 has no entry in the output names, minima or maxima, which describe Level alone.
    outputParameters[1] = 2;
    outputStrings[0] = inputStrings[0];
    outputStrings[1] = "short";
    string text;
    // Builds 300 characters for the string whose maximum length entry is -1.
    for (int i = 0; i < 300; i++)
        text += "x";
    outputStrings[2] = text;
    outputStrings[3] = "fixed";
}
