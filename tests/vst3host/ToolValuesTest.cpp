// Every tool reads a value's text alike: one spelling given to corvel-vst3host --set-plain, to
// corvel-skinrender --set (with --bundle) and to corvel-skinmodel --set is taken by each, as the
// same value, or refused by each as a wrong command line.

#include "ToolRun.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if defined(CORVEL_PLAYER_BUNDLE) && defined(CORVEL_SKINRENDER_EXE) && defined(CORVEL_SKINMODEL_EXE)

using namespace VST3HostTests;

namespace ToolValues {

// A list that ignores letter case, as the script's lists do, a number with units, and a list whose
// entries are numbers.
constexpr const char* kScript = R"(string name = "Values";
string description = "Lists and a level";
array<double> inputParameters(3);
array<string> inputParametersNames = {"Shape", "Gain", "OS"};
array<string> inputParametersUnits = {"", "dB", ""};
array<double> inputParametersMin = {0, -24, 0};
array<double> inputParametersMax = {2, 24, 3};
array<double> inputParametersDefault = {0, 0, 0};
array<int> inputParametersSteps = {3, 0, 4};
array<string> inputParametersEnums = {"Sine;Square;Saw", "", "1;2;4;8"};
array<string> inputParametersFormats = {"", ".1", ""};
void processSample(array<double>& ioSample) {}
)";
// The factory presets: a list whose controller reads no other case of its names, the host's list
// that matches case.
const char* const kPresets[] = {"Saw", "Sine", "Square"};
// The plug-in's parameters in a skin, and a PARAM that matches case.
constexpr const char* kBundleSkin = R"(<SKIN width="40" height="20">
  <PARAM id="exact" type="enumeration" enum_values="Saw;Sine;Square" case_sensitive="true"/>
  <PARAM_TEXT param_id="dsp.input1"/><PARAM_TEXT param_id="dsp.input2"/><PARAM_TEXT param_id="dsp.input3"/>
  <PARAM_TEXT param_id="exact"/>
</SKIN>
)";
// The same in a model: a list with the default case_sensitive, which is false.
constexpr const char* kModel = R"(<MODEL>
  <PARAM id="shape" type="enumeration" enum_values="Sine;Square;Saw"/>
  <PARAM id="exact" type="enumeration" enum_values="Saw;Sine;Square" case_sensitive="true"/>
  <PARAM id="gain" min="-24" max="24" unit="dB"/>
  <PARAM id="os" type="enumeration" enum_values="1;2;4;8"/>
</MODEL>
)";

enum ETarget { kList, kExactList, kGain, kNumberList };

struct STargetNames {
    const char* host; // its title in the host
    const char* render; // its id in the renderer's skin
    const char* model; // its id in the model
};
const STargetNames kNames[] = {
    {"Shape", "dsp.input1", "shape"},
    {"Factory Preset", "exact", "exact"},
    {"Gain", "dsp.input2", "gain"},
    {"OS", "dsp.input3", "os"},
};

struct SSpelling {
    ETarget target;
    const char* text;
    int code;
    double value = 0; // the plain value taken, with code 0
};

// A number is what std::from_chars reads, whole and finite: a point or an exponent as C writes
// them, no spaces, no '+', no hexadecimal. A list takes its entries by text or by number, in any
// letter case where it ignores case; a number may carry its units, after one space or none. A
// parameter's own lenient reading (" 1", "1x" and "+3" as numbers) never lets a text through. A
// list's entry by its text comes before a number: of "1;2;4;8", "4" is the entry "4" (the third),
// and a number that is no entry's text is an entry's number ("3", the fourth).
const SSpelling kSpellings[] = {
    {kList, "1", 0, 1},
    {kList, " 1", 2},
    {kList, "1 ", 2},
    {kList, "+1", 2},
    {kList, "0x1", 2},
    {kList, "1e0", 0, 1},
    {kList, "1E0", 0, 1},
    {kList, "1.", 0, 1},
    {kList, ".5", 2},
    {kList, "inf", 2},
    {kList, "nan", 2},
    {kList, "square", 0, 1},
    {kList, "SQUARE", 0, 1},
    {kList, "1x", 2},
    {kExactList, "Square", 0, 2},
    {kExactList, "square", 2},
    {kExactList, "SQUARE", 2},
    {kGain, "-1", 0, -1},
    {kGain, "-.5", 0, -0.5},
    {kGain, "+3", 2},
    {kGain, "-3 dB", 0, -3},
    {kGain, "-3dB", 0, -3},
    {kGain, "-3  dB", 2},
    {kGain, "-3 db", 2},
    {kNumberList, "2", 0, 1},
    {kNumberList, "4", 0, 2},
    {kNumberList, "8", 0, 3},
    {kNumberList, "1", 0, 0},
    {kNumberList, "3", 0, 3},
    {kNumberList, "16", 2},
};

double Number(const std::string& text)
{
    double number = std::nan("");
    std::from_chars(text.data(), text.data() + text.size(), number);
    return number;
}

// The text of attribute name in the saved state, "(none)" without it.
std::string Attribute(const std::string& state, const std::string& name)
{
    const std::string key = " " + name + "=\"";
    const std::size_t at = state.find(key);
    if (at == std::string::npos)
        return "(none)";
    const std::size_t start = at + key.size();
    return state.substr(start, state.find('"', start) - start);
}

// Whether err tells a wrong command line as every tool does: a line "<tool>: <problem>", then
// "(see <tool> --help)".
bool ToldInTheToolsForm(const std::string& err, const std::string& tool)
{
    const std::string lines = "\n" + err;
    const std::size_t see = lines.find("\n(see " + tool + " --help)\n");
    if (see == std::string::npos || see == 0)
        return false;
    const std::size_t line = lines.rfind('\n', see - 1) + 1;
    return lines.compare(line, tool.size() + 2, tool + ": ") == 0;
}

struct SSkinValueTool {
    const char* name;
    const char* program;
    std::vector<std::string> arguments; // the skin or model, and what it needs
    const char* print; // the option that prints a value
    const char* STargetNames::*id;
};

} // namespace ToolValues

using namespace ToolValues;

TEST(ToolValues, EveryToolTakesOrRefusesAValuesTextAlike)
{
    namespace fs = std::filesystem;
    CTempFolder folder;
    const fs::path bundle = CopyPlayerWithDefaultPreset(folder);
    const fs::path data = bundle / "Contents" / "x86_64-linux" / (bundle.stem().string() + " data");
    std::ofstream(data / "Resources" / "dsp-scripts" / "default.cxx", std::ios::trunc) << kScript;
    fs::remove_all(data / "Presets");
    fs::create_directories(data / "Presets");
    for (const char* preset : kPresets)
        std::ofstream(data / "Presets" / (std::string(preset) + ".preset"))
            << "<Preset version=\"4\"><inputParams count=\"3\" p1=\"0\" p2=\"0\" p3=\"0\"/></Preset>\n";
    const std::string skin = folder / "skin.xml";
    std::ofstream(skin) << kBundleSkin;
    const std::string model = folder / "model.xml";
    std::ofstream(model) << kModel;

    // The host, a run for each spelling: the state it saves holds the value taken.
    const std::string state = folder / "state";
    for (const SSpelling& spelling : kSpellings) {
        const std::string setting = std::string(kNames[spelling.target].host) + "=" + spelling.text;
        SCOPED_TRACE("corvel-vst3host --set-plain '" + setting + "'");
        fs::remove(state);
        const SRun run = RunTool(CORVEL_VST3HOST_EXE, {"render", bundle, "--duration", "0.001", "--set-plain", setting, "--save-state", state});
        ASSERT_TRUE(run.exited) << run.err;
        EXPECT_EQ(run.code, spelling.code) << run.err;
        if (spelling.code != 0) {
            EXPECT_TRUE(ToldInTheToolsForm(run.err, "corvel-vst3host")) << run.err;
        } else if (spelling.target == kExactList) {
            EXPECT_EQ(Attribute(ReadText(state), "progName"), kPresets[static_cast<int>(spelling.value)]);
        } else {
            const char* const attributes[] = {"p1", "", "p2", "p3"};
            const std::string value = Attribute(ReadText(state), attributes[spelling.target]);
            EXPECT_EQ(Number(value), spelling.value) << value;
        }
    }

    // The skin tools: a refused spelling ends a run, so it has one of its own; those taken are set
    // and printed in one run.
    const SSkinValueTool tools[] = {
        {"corvel-skinrender", CORVEL_SKINRENDER_EXE, {"--bundle", bundle, skin}, "--get", &STargetNames::render},
        {"corvel-skinmodel", CORVEL_SKINMODEL_EXE, {model}, "--print", &STargetNames::model},
    };
    for (const SSkinValueTool& tool : tools) {
        std::vector<std::string> taken = tool.arguments;
        std::vector<std::pair<std::string, double>> expected;
        for (const SSpelling& spelling : kSpellings) {
            const std::string id = kNames[spelling.target].*tool.id;
            if (spelling.code == 0) {
                taken.insert(taken.end(), {"--set", id + "=" + spelling.text, tool.print, id});
                expected.emplace_back(id, spelling.value);
                continue;
            }
            SCOPED_TRACE(std::string(tool.name) + " --set '" + id + "=" + spelling.text + "'");
            std::vector<std::string> arguments = tool.arguments;
            arguments.insert(arguments.end(), {"--set", id + "=" + spelling.text});
            const SRun run = RunTool(tool.program, arguments);
            ASSERT_TRUE(run.exited) << run.err;
            EXPECT_EQ(run.code, spelling.code) << run.err;
            EXPECT_TRUE(ToldInTheToolsForm(run.err, tool.name)) << run.err;
        }
        SCOPED_TRACE(std::string(tool.name) + ", the spellings taken");
        const SRun run = RunTool(tool.program, taken);
        ASSERT_TRUE(run.exited) << run.err;
        EXPECT_EQ(run.code, 0) << run.err;
        std::vector<std::pair<std::string, double>> printed;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t equals = line.find('=');
            if (equals != std::string::npos && line.rfind("info: ", 0) != 0)
                printed.emplace_back(line.substr(0, equals), Number(line.substr(equals + 1)));
        }
        EXPECT_EQ(printed, expected) << run.out;
    }
}

#endif
