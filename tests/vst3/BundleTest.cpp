// The built bundle as a host sees it: its layout, its exports, and the class the command-line
// host reads from it, for the example package and for a damaged one.

#include "audio/dsp/ProductInfo.h"
#include "platform/Process.h"
#include "vst3/VST3FactoryInfo.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

#if defined(CORVEL_BUNDLE_DIR) && defined(CORVEL_VST3HOST_EXE) && defined(CORVEL_PACKAGE_DESCRIPTION)

namespace {

const std::string kBundleName = "ZR TAV Player VST3";

fs::path ArchFolder(const fs::path& bundle)
{
    return bundle / "Contents" / "x86_64-linux";
}

std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

struct SRun {
    int status = -1;
    std::string output; // standard output and error together
};

SRun RunCommand(const std::string& command)
{
    SRun run;
    run.status = Corvel::Platform::RunShellCommand(command.c_str(), &run.output);
    return run;
}

// What the example package's description says the host must see.
struct SExpectedClass {
    std::string name, vendor, version, guid, subCategories;
};

SExpectedClass ReadDescription()
{
    SExpectedClass expected;
    tinyxml2::XMLDocument document;
    EXPECT_EQ(document.LoadFile(CORVEL_PACKAGE_DESCRIPTION), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* root = document.RootElement();
    const tinyxml2::XMLElement* plugin = root ? root->FirstChildElement("plugin") : nullptr;
    const tinyxml2::XMLElement* identifiers = root ? root->FirstChildElement("identifiers") : nullptr;
    if (!plugin || !identifiers) {
        ADD_FAILURE() << "the example description lacks <plugin> or <identifiers>";
        return expected;
    }
    auto text = [](const tinyxml2::XMLElement* element, const char* name) {
        const char* value = element->Attribute(name);
        return std::string(value ? value : "");
    };
    expected.name = text(plugin, "name");
    expected.vendor = text(plugin, "manufacturer");
    expected.version = text(plugin, "version");
    expected.guid = text(identifiers, "guid");
    const int category = Corvel::Audio::DSP::GetFilterCategoryFromText(text(plugin, "category").c_str());
    expected.subCategories = CorvelExt::VST3Plugin::GetVST3SubCategories(category);
    return expected;
}

class CTempFolder {
public:
    CTempFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp ? tmp : "/tmp") + "/bundle-test-XXXXXX";
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~CTempFolder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            fs::remove_all(m_path, ignored);
    }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

} // namespace

TEST(VST3Bundle, HoldsTheModuleAndThePackagedDataFolder)
{
    const fs::path arch = ArchFolder(CORVEL_BUNDLE_DIR);
    EXPECT_TRUE(fs::is_regular_file(arch / (kBundleName + ".so")));
    const fs::path data = arch / (kBundleName + " data");
    EXPECT_TRUE(fs::is_directory(data));
    EXPECT_GT(fs::file_size(data / "Resources" / "plugin.dat"), 0u);
    EXPECT_TRUE(fs::is_regular_file(data / "Resources" / "dsp-scripts" / "default.cxx"));
}

TEST(VST3Bundle, ExportsOnlyTheEntryPoints)
{
    const fs::path module = ArchFolder(CORVEL_BUNDLE_DIR) / (kBundleName + ".so");
    const SRun run = RunCommand("nm -D --defined-only " + Quote(module.string()));
    ASSERT_EQ(run.status, 0) << run.output;
    std::set<std::string> symbols;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t space = line.find_last_of(' ');
        if (!line.empty())
            symbols.insert(space == std::string::npos ? line : line.substr(space + 1));
    }
    EXPECT_EQ(symbols, (std::set<std::string>{"GetPluginFactory", "ModuleEntry", "ModuleExit"})) << run.output;
}

TEST(VST3Bundle, HostReadsThePackagedClass)
{
    const SExpectedClass expected = ReadDescription();
    const SRun run = RunCommand(Quote(CORVEL_VST3HOST_EXE) + " info " + Quote(CORVEL_BUNDLE_DIR) + " 2>&1");
    const std::string& out = run.output;
    EXPECT_NE(out.find("  vendor: \"" + expected.vendor + "\"\n  url: \"\"\n  email: \"\"\n  flags: unicode\n"),
              std::string::npos)
        << out;
    const std::string classInfo = "Classes: 1\n"
                                  "  [0] \"" + expected.name + "\"\n"
                                  "    category: \"Audio Module Class\"\n"
                                  "    class id: " + expected.guid + "\n"
                                  "    cardinality: many\n"
                                  "    sub-categories: \"" + expected.subCategories + "\"\n"
                                  "    vendor: \"" + expected.vendor + "\"\n"
                                  "    version: \"" + expected.version + "\"\n"
                                  "    SDK version: \"VST 3.7.1\"\n"
                                  "    class flags: none\n";
    EXPECT_NE(out.find(classInfo), std::string::npos) << out;
    EXPECT_EQ(out.find("corrupted"), std::string::npos) << out;
}

TEST(VST3Bundle, HostSeesTheExampleBusesAndScriptParameters)
{
    const SRun run = RunCommand(Quote(CORVEL_VST3HOST_EXE) + " info " + Quote(CORVEL_BUNDLE_DIR) + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string& out = run.output;
    for (const char* expected : {
             "Controller: the component itself\nAudio processor: yes\n",
             "audio input 0: \"Input\", 2 channels, main, flags: default active\n",
             "audio output 0: \"Output\", 2 channels, main, flags: default active\n",
             "event input 0: \"MIDI In\", 0 channels, main, flags: default active\n",
             "  id 0: \"Bypass\"\n    short title: \"Bypass\"\n    units: \"\"\n    step count: 1\n"
             "    default: 0 (\"Off\")\n    range: \"Off\" to \"On\"\n    unit id: 0\n    flags: automatable, bypass\n",
             "\"Gain\"\n    short title: \"Gain\"\n    units: \"dB\"\n    step count: 0\n"
             "    default: 0.5 (\"0.0\")\n    range: \"-24.0\" to \"24.0\"\n",
             "\"Cutoff\"\n    short title: \"Cutoff\"\n    units: \"Hz\"\n    step count: 0\n"
             "    default: 1 (\"20000\")\n    range: \"20\" to \"20000\"\n",
             "\"Filter\"\n    short title: \"Filter\"\n    units: \"\"\n    step count: 1\n"
             "    default: 1 (\"On\")\n    range: \"Off\" to \"On\"\n",
             "\"OUT:Level\"\n    short title: \"Level\"\n    units: \"dB\"\n",
             "\"Factory Preset\"\n    short title: \"Preset\"\n",
             "\"MIDI Program Change\"\n    short title: \"MIDI PC\"\n",
         })
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out.substr(0, 4000);
    EXPECT_NE(out.find("    range: \"-60.0\" to \"0.0\"\n    unit id: 0\n    flags: read-only\n"), std::string::npos);
}

TEST(VST3Bundle, HostRendersASineIntoAFileSoxReads)
{
    if (RunCommand("command -v sox soxi >/dev/null 2>&1").status != 0)
        GTEST_SKIP() << "sox is not installed";
    CTempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::string in = (folder.Path() / "sine.wav").string();
    const std::string out = (folder.Path() / "out.wav").string();
    ASSERT_EQ(RunCommand("sox -n -r 44100 -c 2 -b 32 -e floating-point " + Quote(in) + " synth 0.5 sine 440 gain -6").status, 0);
    const SRun render = RunCommand(Quote(CORVEL_VST3HOST_EXE) + " render " + Quote(CORVEL_BUNDLE_DIR) + " --in " + Quote(in) +
                                   " --out " + Quote(out) + " 2>&1");
    ASSERT_EQ(render.status, 0) << render.output;
    EXPECT_NE(render.output.find("Rendered 22050 frames at 44100 Hz"), std::string::npos) << render.output;
    const SRun channels = RunCommand("soxi -c " + Quote(out) + " 2>/dev/null");
    ASSERT_EQ(channels.status, 0) << channels.output;
    EXPECT_EQ(channels.output, "2\n");
    EXPECT_EQ(RunCommand("soxi -s " + Quote(out) + " 2>/dev/null").output, "22050\n");
    EXPECT_EQ(RunCommand("soxi -r " + Quote(out) + " 2>/dev/null").output, "44100\n");
}

TEST(VST3Bundle, DamagedPackageIsListedButRefused)
{
    // A bundle of its own name beside a damaged copy of the package; the module is a link to the
    // built one, so its data folder is looked for here.
    CTempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const fs::path bundle = folder.Path() / "Damaged.vst3";
    const fs::path arch = ArchFolder(bundle);
    const fs::path data = arch / "Damaged data";
    fs::create_directories(data);
    fs::copy(ArchFolder(CORVEL_BUNDLE_DIR) / (kBundleName + " data"), data, fs::copy_options::recursive);
    fs::create_symlink(ArchFolder(CORVEL_BUNDLE_DIR) / (kBundleName + ".so"), arch / "Damaged.so");
    // Cut short, as by an interrupted copy.
    const fs::path package = data / "Resources" / "plugin.dat";
    fs::resize_file(package, fs::file_size(package) - 5);

    const SRun run = RunCommand(Quote(CORVEL_VST3HOST_EXE) + " info " + Quote(bundle.string()) + " 2>&1");
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Classes: 1\n"), std::string::npos) << run.output;
    // Under the module's own name and an identity derived from it: two damaged installs differ.
    EXPECT_NE(run.output.find("  [0] \"Damaged (damaged package)\"\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("00000000000000000000000000000000"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("    category: \"Audio Module Class\"\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Load Plugin Error: Failed to load plug-in: detected corrupted plug-in data."),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("could not create the component"), std::string::npos) << run.output;
}

#else

TEST(VST3Bundle, NeedsTheBundleTarget)
{
    GTEST_SKIP() << "cmake/Bundle.cmake is not included: no bundle to test";
}

#endif
