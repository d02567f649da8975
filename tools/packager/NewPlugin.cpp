#include "packager/NewPlugin.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

namespace PluginsFilters::Packager {

namespace {

namespace fs = std::filesystem;

std::string EscapeXml(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::string EscapeScriptString(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        if (c == '"' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Two plug-ins with one class identifier collide in a host: every project gets a random one.
std::string NewGuidText()
{
    std::random_device device;
    std::string text;
    for (int i = 0; i < 8; ++i) {
        char digits[5];
        std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(device() & 0xFFFFu));
        text += digits;
    }
    return text;
}

// Four letters or digits of the name, padded with 'x': the plug-in's short identifier.
std::string FourCharacterCode(const std::string& name)
{
    std::string code;
    for (char c : name)
        if (code.size() < 4 && std::isalnum(static_cast<unsigned char>(c)))
            code += c;
    code.resize(4, 'x');
    return code;
}

std::string DescriptionText(const std::string& name)
{
    const std::string xmlName = EscapeXml(name);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!-- The package description: corvel-packager writes it, encrypted, into Resources/plugin.dat.\n"
           "     The guid is the plug-in's class identifier, new for this project: keep it once the plug-in\n"
           "     is out, as hosts find saved projects' plug-ins by it. -->\n"
           "<Root default_output_data_rate=\"50\" use_custom_parameters=\"1\" hide_unused_parameters=\"1\" "
           "enable_meters=\"1\">\n"
           "  <package manufacturer=\"My Company\" name=\"" + xmlName + "\" component_name=\"Stereo\"/>\n"
           "  <plugin name=\"" + xmlName + "\" short_name=\"" + EscapeXml(FourCharacterCode(name)) +
           "\" manufacturer=\"My Company\" version=\"1.0.0\"\n"
           "          copyright=\"\" description=\"A new plug-in\" category=\"Effect\"/>\n"
           "  <identifiers identifier=\"" + EscapeXml(FourCharacterCode(name)) + "\" guid=\"" + NewGuidText() +
           "\" manufacturer_appleID=\"Mycp\"\n"
           "               manufacturer_avidID=\"Mycp\" manufacturer_reverse_id=\"com.mycompany\"/>\n"
           "  <audio_config name=\"Main\" inputs=\"2\" outputs=\"2\">\n"
           "    <input_busses count=\"1\"><bus0 name=\"Input\" channels=\"2\"/></input_busses>\n"
           "    <output_busses count=\"1\"><bus0 name=\"Output\" channels=\"2\"/></output_busses>\n"
           "  </audio_config>\n"
           "</Root>\n";
}

std::string ScriptText(const std::string& name)
{
    return "// " + name + ": a gain with a level meter, the starting point of a new plug-in.\n"
           "// docs/scripts.md lists the entry points, the arrays and the functions a script may use.\n"
           "\n"
           "string name = \"" + EscapeScriptString(name) + "\";\n"
           "string description = \"A new plug-in\";\n"
           "string author = \"\";\n"
           "\n"
           "// The parameters the host sees: one array entry per parameter, the same count in each array.\n"
           "array<double> inputParameters(1);\n"
           "array<string> inputParametersNames = {\"Gain\"};\n"
           "array<string> inputParametersUnits = {\"dB\"};\n"
           "array<double> inputParametersMin = {-24};\n"
           "array<double> inputParametersMax = {24};\n"
           "array<double> inputParametersDefault = {0};\n"
           "array<int> inputParametersSteps = {0};\n"
           "array<string> inputParametersFormats = {\".1\"};\n"
           "\n"
           "array<double> outputParameters(1);\n"
           "array<string> outputParametersNames = {\"Level\"};\n"
           "array<string> outputParametersUnits = {\"dB\"};\n"
           "array<double> outputParametersMin = {-60};\n"
           "array<double> outputParametersMax = {0};\n"
           "\n"
           "double gain = 1;\n"
           "double peak = 0;\n"
           "\n"
           "void reset()\n"
           "{\n"
           "    peak = 0;\n"
           "}\n"
           "\n"
           "void updateInputParameters()\n"
           "{\n"
           "    gain = pow(10.0, inputParameters[0] / 20.0);\n"
           "}\n"
           "\n"
           "void processBlock(BlockData& data)\n"
           "{\n"
           "    for (uint ch = 0; ch < audioOutputsCount; ch++) {\n"
           "        array<double>@ samples = data.samples[ch];\n"
           "        for (uint i = 0; i < data.samplesToProcess; i++) {\n"
           "            samples[i] *= gain;\n"
           "            double level = abs(samples[i]);\n"
           "            if (level > peak)\n"
           "                peak = level;\n"
           "        }\n"
           "    }\n"
           "}\n"
           "\n"
           "void computeOutputData()\n"
           "{\n"
           "    outputParameters[0] = peak > 0.001 ? 20.0 * log10(peak) : -60.0;\n"
           "    peak = 0;\n"
           "}\n";
}

std::string SkinText(const std::string& name)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!-- The editor: the gain (dsp.input1, as dsp.input0 is the host's bypass), the level\n"
           "     (dsp.output0) and the script's status (dsp.output_string0), which tells when the script\n"
           "     failed. docs/skin-language.md lists the elements; corvel-skinrender previews a skin. -->\n"
           "<SKIN width=\"320\" height=\"130\" background_color=\"#1E2530\" text_color=\"#C8CDD7\" font_size=\"12\">\n"
           "  <COLUMN width=\"320\" height=\"130\" v_margin=\"10\" spacing=\"8\">\n"
           "    <TEXT value=\"" + EscapeXml(name) + "\" width=\"300\" font_size=\"17\" font_weight=\"bold\" "
           "text_color=\"#FFAA28\"/>\n"
           "    <ROW spacing=\"20\">\n"
           "      <COLUMN spacing=\"4\">\n"
           "        <TEXT value=\"GAIN (drag)\" width=\"120\"/>\n"
           "        <PARAM_TEXT_CONTROL param_id=\"dsp.input1\" value_format=\".1\" content=\"{value} dB\" "
           "width=\"120\" pixel_range=\"150\"/>\n"
           "      </COLUMN>\n"
           "      <COLUMN spacing=\"4\">\n"
           "        <TEXT value=\"LEVEL\" width=\"120\"/>\n"
           "        <PARAM_TEXT param_id=\"dsp.output0\" value_format=\".1\" content=\"{value} dB\" width=\"120\"/>\n"
           "      </COLUMN>\n"
           "    </ROW>\n"
           "    <TEXT string_id=\"dsp.output_string0\" width=\"300\" text_h_align=\"left\"/>\n"
           "  </COLUMN>\n"
           "</SKIN>\n";
}

bool WriteText(const fs::path& path, const std::string& text, std::string& error)
{
    std::ofstream file(path, std::ios::binary);
    file << text;
    file.close();
    if (!file) {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

} // namespace

bool WriteNewPluginProject(const std::string& folder, std::string& error)
{
    const fs::path root = fs::path(folder).lexically_normal();
    std::string name = root.filename().string();
    if (name.empty())
        name = root.parent_path().filename().string();
    if (name.empty() || name == "." || name == "..") {
        error = "--new-plugin needs a folder whose name is the plug-in's name";
        return false;
    }
    const fs::path files[] = {root / "description.xml", root / "default.cxx", root / "skins" / "default.xml"};
    std::error_code code;
    for (const fs::path& file : files)
        if (fs::exists(file, code)) {
            error = file.string() + " exists already: a new plug-in needs a folder of its own";
            return false;
        }
    fs::create_directories(root / "skins", code);
    if (code) {
        error = "cannot create " + (root / "skins").string() + ": " + code.message();
        return false;
    }
    return WriteText(files[0], DescriptionText(name), error) && WriteText(files[1], ScriptText(name), error) &&
           WriteText(files[2], SkinText(name), error);
}

} // namespace PluginsFilters::Packager
