// The built bundle as a host sees it: its layout, its exports, and the class the command-line
// host reads from it, for the example package and for a damaged one.

#include "audio/dsp/ProductInfo.h"
#include "platform/processes/Process.h"
#include "player/Package.h"
#include "player/ExamplePackageTestSupport.h"
#include "player/PackageKey.h"
#include "vst3/VST3FactoryInfo.h"
#include "support/CommandOutput.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using CorvelTest::ShellQuoted;

namespace fs = std::filesystem;

#if defined(CORVEL_BUNDLE_DIR) && defined(CORVEL_VST3HOST_EXE) && defined(CORVEL_PACKAGE_DESCRIPTION)

namespace {

const std::string kBundleName = "ZR TAV Player VST3";

fs::path ArchFolder(const fs::path& bundle)
{
    return bundle / "Contents" / "x86_64-linux";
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
    const SRun run = RunCommand("nm -D --defined-only " + ShellQuoted(module.string()));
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

// A user's machine has only what every Linux desktop has: all else is inside the module.
TEST(VST3Bundle, ModuleNeedsOnlyWhatEveryDesktopHas)
{
    const fs::path module = ArchFolder(CORVEL_BUNDLE_DIR) / (kBundleName + ".so");
    const SRun run = RunCommand("readelf -d " + ShellQuoted(module.string()));
    ASSERT_EQ(run.status, 0) << run.output;
    const char* const allowed[] = {
        // C and C++ run-time
        "libc.so.", "libm.so.", "libstdc++.so.", "libgcc_s.so.", "ld-linux-x86-64.so.", "libpthread.so.", "libdl.so.",
        "librt.so.",
        // desktop libraries
        "libX11.so.", "libX11-xcb.so.", "libxcb.so.", "libXext.so.", "libcairo.so.", "libfontconfig.so.", "libfreetype.so.", "libpng16.so.", "libz.so.",
        "libcrypto.so.", "libGL.so.", "libXcursor.so.", "libXrandr.so.", "libXfixes.so.", "librsvg-2.so.", "libglib-2.0.so.",
        "libgobject-2.0.so.",
        // XCB's shared-memory extension, which cairo itself needs wherever it is installed
        "libxcb-shm.so.",
        // Debian ships tinyxml2 without a static archive, and its ANTLR 3 and xerces-c archives are
        // not position-independent
        "libtinyxml2.so.", "libantlr3c-3.4.so.", "libxerces-c-3.2.so",
        // the sanitizer builds' run-times
        "libasan.so.", "libubsan.so.", "libtsan.so."};
    std::istringstream lines(run.output);
    int needed = 0;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t open = line.find("(NEEDED)");
        if (open == std::string::npos)
            continue;
        ++needed;
        const std::size_t start = line.find('[');
        const std::size_t end = line.find(']', start);
        ASSERT_NE(end, std::string::npos) << line;
        const std::string library = line.substr(start + 1, end - start - 1);
        bool ok = false;
        for (const char* prefix : allowed)
            ok = ok || library.rfind(prefix, 0) == 0;
        EXPECT_TRUE(ok) << library << " may be missing on a user's machine: link it into the module";
    }
    EXPECT_GT(needed, 0) << run.output;
}

TEST(VST3Bundle, HostReadsThePackagedClass)
{
    const SExpectedClass expected = ReadDescription();
    const SRun run = RunCommand(ShellQuoted(CORVEL_VST3HOST_EXE) + " info " + ShellQuoted(CORVEL_BUNDLE_DIR) + " 2>&1");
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
    const SRun run = RunCommand(ShellQuoted(CORVEL_VST3HOST_EXE) + " info " + ShellQuoted(CORVEL_BUNDLE_DIR) + " 2>&1");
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
             "\"Cutoff\"\n    short title: \"Cutoff\"\n    units: \"%\"\n    step count: 0\n"
             "    default: 1 (\"100\")\n    range: \"0\" to \"100\"\n",
             "\"Filter\"\n    short title: \"Filter\"\n    units: \"\"\n    step count: 1\n"
             "    default: 1 (\"On\")\n    range: \"Off\" to \"On\"\n",
             "\"OUT:Level\"\n    short title: \"Level\"\n    units: \"dB\"\n",
             // A new instance starts as "Default Settings", with the script's defaults, which no
             // factory preset holds.
             "\"Factory Preset\"\n    short title: \"Preset\"\n    units: \"\"\n    step count: 2\n"
             "    default: none of its programs: a new instance starts with settings of its own\n"
             "    range: \"Clean\" to \"Warm\"\n",
             "\"MIDI Program Change\"\n    short title: \"MIDI PC\"\n",
         })
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out.substr(0, 4000);
    EXPECT_NE(out.find("    range: \"-60.0\" to \"0.0\"\n    unit id: 0\n    flags: read-only\n"), std::string::npos);

    // The thousands of MIDI controller parameters are one line, after the plug-in's own; the
    // option lists each.
    const std::string controllers = "  ids 22 to 2101: 2080 parameters \"MIDI Controller\" (short title \"MIDI Ctrl\", "
                                    "flags: none; --all-parameters lists them)\n";
    EXPECT_NE(out.find("Parameters: 2102\n  id 0: \"Bypass\""), std::string::npos) << out.substr(0, 2000);
    EXPECT_NE(out.find(controllers), std::string::npos) << out;
    EXPECT_EQ(out.find("\"MIDI Controller\"\n"), std::string::npos) << out;
    EXPECT_LT(std::count(out.begin(), out.end(), '\n'), 300);
    const SRun all = RunCommand(ShellQuoted(CORVEL_VST3HOST_EXE) + " info " + ShellQuoted(CORVEL_BUNDLE_DIR) +
                                " --all-parameters 2>&1");
    ASSERT_EQ(all.status, 0) << all.output;
    EXPECT_EQ(all.output.find(controllers), std::string::npos);
    std::size_t listed = 0;
    for (std::size_t at = all.output.find(": \"MIDI Controller\"\n"); at != std::string::npos;
         at = all.output.find(": \"MIDI Controller\"\n", at + 1))
        ++listed;
    EXPECT_EQ(listed, 2080u);
}

TEST(VST3Bundle, HostRendersASineIntoAFileSoxReads)
{
    if (RunCommand("command -v sox soxi >/dev/null 2>&1").status != 0)
        GTEST_SKIP() << "sox is not installed";
    CTempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::string in = (folder.Path() / "sine.wav").string();
    const std::string out = (folder.Path() / "out.wav").string();
    ASSERT_EQ(RunCommand("sox -n -r 44100 -c 2 -b 32 -e floating-point " + ShellQuoted(in) + " synth 0.5 sine 440 gain -6").status, 0);
    const SRun render = RunCommand(ShellQuoted(CORVEL_VST3HOST_EXE) + " render " + ShellQuoted(CORVEL_BUNDLE_DIR) + " --in " + ShellQuoted(in) +
                                   " --out " + ShellQuoted(out) + " 2>&1");
    ASSERT_EQ(render.status, 0) << render.output;
    EXPECT_NE(render.output.find("Rendered 22050 frames at 44100 Hz"), std::string::npos) << render.output;
    const SRun channels = RunCommand("soxi -c " + ShellQuoted(out) + " 2>/dev/null");
    ASSERT_EQ(channels.status, 0) << channels.output;
    EXPECT_EQ(channels.output, "2\n");
    EXPECT_EQ(RunCommand("soxi -s " + ShellQuoted(out) + " 2>/dev/null").output, "22050\n");
    EXPECT_EQ(RunCommand("soxi -r " + ShellQuoted(out) + " 2>/dev/null").output, "44100\n");
}

// A package cut short (as by an interrupted copy) and a data folder that is missing: the class is
// listed and refused, and a missing folder is named.
TEST(VST3Bundle, DamagedPackageIsListedButRefused)
{
    for (const bool folderMissing : {false, true}) {
        SCOPED_TRACE(folderMissing ? "no data folder" : "package cut short");
        // A bundle of its own name beside a damaged copy of the package; the module is a link to
        // the built one, so its data folder is looked for here.
        CTempFolder folder;
        ASSERT_FALSE(folder.Path().empty());
        const fs::path bundle = folder.Path() / "Damaged.vst3";
        const fs::path arch = ArchFolder(bundle);
        const fs::path data = arch / "Damaged data";
        fs::create_directories(data);
        fs::copy(ArchFolder(CORVEL_BUNDLE_DIR) / (kBundleName + " data"), data, fs::copy_options::recursive);
        fs::create_symlink(ArchFolder(CORVEL_BUNDLE_DIR) / (kBundleName + ".so"), arch / "Damaged.so");
        const fs::path package = data / "Resources" / "plugin.dat";
        if (folderMissing)
            fs::remove_all(data);
        else
            fs::resize_file(package, fs::file_size(package) - 5);

        const SRun run = RunCommand(ShellQuoted(CORVEL_VST3HOST_EXE) + " info " + ShellQuoted(bundle.string()) + " 2>&1");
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
        const std::string missingLine = "the plug-in's data folder \"" + data.string() + "\" does not exist";
        EXPECT_EQ(run.output.find(missingLine) != std::string::npos, folderMissing) << run.output;
    }
}

namespace {

// A 16-bit stereo WAV of a quiet tone: the script runs only on blocks that are not silent.
void WriteToneWav(const fs::path& path, int frames)
{
    auto put = [](std::ofstream& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    std::ofstream out(path, std::ios::binary);
    const std::uint32_t dataSize = static_cast<std::uint32_t>(frames) * 4;
    out << "RIFF";
    put(out, 36 + dataSize, 4);
    out << "WAVEfmt ";
    put(out, 16, 4);
    put(out, 1, 2);       // PCM
    put(out, 2, 2);       // channels
    put(out, 44100, 4);   // rate
    put(out, 44100 * 4, 4);
    put(out, 4, 2);
    put(out, 16, 2);
    out << "data";
    put(out, dataSize, 4);
    for (int i = 0; i < frames; ++i) {
        const auto sample = static_cast<std::uint16_t>(static_cast<std::int16_t>(8000.0 * std::sin(0.06 * i)));
        put(out, sample, 2);
        put(out, sample, 2);
    }
}

// A copy of the built bundle named name in folder, whose package runs script (null: the packaged
// one); the module is a link to the built one.
fs::path MakeScriptedBundle(const fs::path& folder, const std::string& name, const char* script)
{
    const fs::path bundle = folder / (name + ".vst3");
    const fs::path arch = ArchFolder(bundle);
    const fs::path data = arch / (name + " data");
    fs::create_directories(data);
    fs::copy(ArchFolder(CORVEL_BUNDLE_DIR) / (kBundleName + " data"), data, fs::copy_options::recursive);
    fs::create_symlink(ArchFolder(CORVEL_BUNDLE_DIR) / (kBundleName + ".so"), arch / (name + ".so"));
    if (script)
        std::ofstream(data / "Resources" / "dsp-scripts" / "default.cxx", std::ios::trunc) << script;
    return bundle;
}

} // namespace

// A script that fails at load or while it runs, or raises an exception, makes render fail; --log
// shows the log lines, and the line that says why a running script stopped (an exception, a
// budget) is shown without it too. A failed load is told once by the plug-in itself, though the
// set-up loads the script again.
TEST(VST3Bundle, RenderReportsAScriptThatFailsWithItsLogLines)
{
    const struct {
        const char* script; // null: the packaged one
        int status;
        const char* line;
        const char* quietLine; // the only log line shown without --log (null: none)
    } cases[] = {
        {nullptr, 0, "log: Script successfully loaded\n", nullptr},
        {"void processSample(array<double>& ioSample)\n{\n    ioSample[0] = ;\n}\n", 1,
         "log: Error: failed to initialize script\n", nullptr},
        {"bool initialize()\n{\n    return false;\n}\nvoid processSample(array<double>& ioSample) {}\n", 1,
         "log: Error: failed to initialize script\n", nullptr},
        {"void processSample(array<double>& ioSample)\n{\n    array<double> none;\n    none[3] = 1;\n}\n", 1,
         "log: Error: processing script failed\n",
         "default.cxx:4:5: Exception: Index out of bounds in function 'void processSample(double[]&inout)'\n"},
        // The blocks go on after a failed reset(), but on state it left half made.
        {"array<double> history(4);\nvoid reset()\n{\n    history[7] = 0;\n}\n"
         "void processSample(array<double>& ioSample) {}\n",
         1, "Exception: Index out of bounds in function 'void reset()'\n",
         "default.cxx:4:5: Exception: Index out of bounds in function 'void reset()'\n"},
        {"void processBlock(BlockData& data)\n{\n    while (true) {}\n}\n", 1, "log: Error: processing script failed\n",
         "log: Error: script timed out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script ? c.script : "packaged");
        CTempFolder folder;
        ASSERT_FALSE(folder.Path().empty());
        const fs::path bundle = MakeScriptedBundle(folder.Path(), "Scripted", c.script);

        const fs::path in = folder.Path() / "in.wav";
        WriteToneWav(in, 11025);
        const std::string render = ShellQuoted(CORVEL_VST3HOST_EXE) + " render " + ShellQuoted(bundle.string()) + " --in " + ShellQuoted(in.string());
        const SRun logged = RunCommand(render + " --log 2>&1");
        EXPECT_EQ(logged.status == 0 ? 0 : 1, c.status) << logged.output;
        EXPECT_NE(logged.output.find(c.line), std::string::npos) << logged.output;
        const SRun quiet = RunCommand(render + " 2>&1");
        EXPECT_EQ(quiet.status == 0 ? 0 : 1, c.status) << quiet.output;
        const std::size_t logLine = quiet.output.find("log: ");
        if (c.quietLine) {
            EXPECT_NE(quiet.output.find(c.quietLine), std::string::npos) << quiet.output;
            EXPECT_EQ(quiet.output.find("log: ", quiet.output.find('\n', logLine)), std::string::npos) << quiet.output;
        } else {
            EXPECT_EQ(logLine, std::string::npos) << quiet.output;
        }
        if (c.status) {
            EXPECT_NE(quiet.output.find("its script failed"), std::string::npos) << quiet.output;
        }
        std::size_t loadReports = 0;
        for (std::size_t at = quiet.output.find("Corvel: Error: the script "); at != std::string::npos;
             at = quiet.output.find("Corvel: Error: the script ", at + 1))
            ++loadReports;
        EXPECT_EQ(loadReports, std::string(c.line).find("failed to initialize") != std::string::npos ? 1u : 0u)
            << quiet.output;
    }
}

// An instance loads its script as often as its set-ups and properties ask, and no more: once as it
// is made (at 44100 Hz, blocks of 64), once more for the first properties, which name the file by a
// text of their own (a different text loads again, also when it names the same file), and once more
// for the host's set-up when that gives another rate or block size; the plug-in's own set-up before
// the host's, which gives no block size yet, loads nothing. The script's initialiser tells each load
// it runs in.
TEST(VST3Bundle, AnInstanceLoadsItsScriptOnlyForTheSetUpsAndPropertiesThatAskForIt)
{
    const struct {
        const char* rate;
        const char* block;
        const char* loads;
    } cases[] = {
        {"48000", "256", "44100 64\n44100 64\n48000 256\n"},
        {"44100", "64", "44100 64\n44100 64\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rate) + "/" + c.block);
        CTempFolder folder;
        ASSERT_FALSE(folder.Path().empty());
        const fs::path told = folder.Path() / "loads.txt";
        const std::string script = "void initialize() { system(\"echo \" + sampleRate + \" \" + maxBlockSize + \" >> '" +
                                   told.string() + "'\"); }\nvoid processSample(array<double>& ioSample) {}\n";
        const fs::path bundle = MakeScriptedBundle(folder.Path(), "Loads", script.c_str());
        const SRun run = RunCommand(ShellQuoted(CORVEL_VST3HOST_EXE) + " render " + ShellQuoted(bundle.string()) +
                                    " --rate " + c.rate + " --block " + c.block + " --duration 0.05 2>&1");
        EXPECT_EQ(run.status, 0) << run.output;
        std::ifstream file(told);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()), c.loads)
            << run.output;
    }
}

// Both packages log into the same folder (they carry the same identity): each render follows the
// log of its own instance only, so neither sees the other's lines nor fails for the other.
TEST(VST3Bundle, ParallelRendersEachReadOnlyTheirOwnLog)
{
    CTempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const fs::path good = MakeScriptedBundle(folder.Path(), "Good", nullptr);
    const fs::path bad = MakeScriptedBundle(folder.Path(), "Bad", "void processSample(array<double>& ioSample)\n{\n    ioSample[0] = ;\n}\n");
    const fs::path in = folder.Path() / "in.wav";
    WriteToneWav(in, 44100);

    auto render = [&](const fs::path& bundle, const std::string& name) {
        const std::string out = (folder.Path() / (name + ".txt")).string();
        const std::string status = (folder.Path() / (name + ".status")).string();
        return "(" + ShellQuoted(CORVEL_VST3HOST_EXE) + " render " + ShellQuoted(bundle.string()) + " --in " + ShellQuoted(in.string()) +
               " --log >" + ShellQuoted(out) + " 2>&1; echo $? >" + ShellQuoted(status) + ") & ";
    };
    ASSERT_EQ(RunCommand(render(good, "good") + render(bad, "bad") + "wait").status, 0);
    auto read = [&](const std::string& name) {
        std::ifstream file(folder.Path() / name);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    };
    const std::string goodOutput = read("good.txt");
    const std::string badOutput = read("bad.txt");
    EXPECT_EQ(read("good.status"), "0\n") << goodOutput;
    EXPECT_EQ(read("bad.status"), "1\n") << badOutput;
    EXPECT_NE(goodOutput.find("log: Script successfully loaded\n"), std::string::npos) << goodOutput;
    EXPECT_EQ(goodOutput.find("failed to initialize script"), std::string::npos) << goodOutput;
    EXPECT_NE(badOutput.find("log: Error: failed to initialize script\n"), std::string::npos) << badOutput;
    EXPECT_EQ(badOutput.find("Script successfully loaded"), std::string::npos) << badOutput;
}

#if defined(CORVEL_PACKAGER_EXE)

namespace {

// The names in a folder, hidden ones included: what a command left behind.
std::set<std::string> ListFolder(const fs::path& folder)
{
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::string ReadTextFile(const fs::path& path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The identity the player reads from a bundle's package.
PluginsFilters::CTavPlayerProject ReadBundlePackage(const fs::path& bundle, const std::string& name)
{
    PluginsFilters::CTavPlayerProject project;
    char key[PluginsFilters::kPackageKeyTextLength + 1];
    EXPECT_TRUE(PluginsFilters::GetPackageKeyText(key));
    const fs::path package = ArchFolder(bundle) / (name + " data") / "Resources" / "plugin.dat";
    EXPECT_TRUE(project.LoadPackageFile(package.string().c_str(), key)) << package;
    return project;
}

} // namespace

// The built bundle copied under a new name is a plug-in of its own: its files are named after it,
// its package carries the name and a class identifier no other copy has, and a host loads and runs it.
TEST(VST3Bundle, ANewPluginCopiedFromTheBuiltBundleLoadsUnderItsOwnIdentity)
{
    CTempFolder folder;
    CTempFolder sources;
    ASSERT_FALSE(folder.Path().empty());
    ASSERT_FALSE(sources.Path().empty());
    const std::string packager = ShellQuoted(CORVEL_PACKAGER_EXE) + " --output " + ShellQuoted(folder.Path().string());
    SRun run = RunCommand(packager + " --from " + ShellQuoted(CORVEL_BUNDLE_DIR) + " --new-plugin Crusher 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string report = run.output;
    // The second copy's module is a small stand-in: the packager copies a module without loading it.
    const fs::path small = MakeScriptedBundle(sources.Path(), "Small", nullptr);
    fs::remove(ArchFolder(small) / "Small.so");
    std::ofstream(ArchFolder(small) / "Small.so") << "a module";
    run = RunCommand(packager + " --from " + ShellQuoted(small.string()) +
                     " --new-plugin 'Other One' --with-presets --with-skins 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(ListFolder(folder.Path()), (std::set<std::string>{"Crusher.vst3", "Other One.vst3"}));

    const fs::path bundle = folder.Path() / "Crusher.vst3";
    const fs::path data = ArchFolder(bundle) / "Crusher data";
    const fs::path sourceData = ArchFolder(CORVEL_BUNDLE_DIR) / (kBundleName + " data");
    EXPECT_EQ(ListFolder(ArchFolder(bundle)), (std::set<std::string>{"Crusher.so", "Crusher data"}));
    EXPECT_EQ(fs::file_size(ArchFolder(bundle) / "Crusher.so"),
              fs::file_size(ArchFolder(CORVEL_BUNDLE_DIR) / (kBundleName + ".so")));
    EXPECT_EQ(ReadTextFile(data / "Resources" / "dsp-scripts" / "default.cxx"),
              ReadTextFile(sourceData / "Resources" / "dsp-scripts" / "default.cxx"));
    // The example's presets and skins stay behind unless asked for; a starter skin opens the editor,
    // and the About window is the new plug-in's, with no maker of its own.
    EXPECT_FALSE(fs::exists(data / "Presets"));
    EXPECT_EQ(ListFolder(data / "Skins"), std::set<std::string>{"default.xml"});
    EXPECT_EQ(ListFolder(data / "About"), std::set<std::string>{"about.xml"});
    tinyxml2::XMLDocument about;
    ASSERT_EQ(about.LoadFile((data / "About" / "about.xml").string().c_str()), tinyxml2::XML_SUCCESS);
    EXPECT_STREQ(about.RootElement()->Attribute("name"), "Crusher About");
    EXPECT_EQ(about.RootElement()->Attribute("author"), nullptr);
    const fs::path otherData = ArchFolder(folder.Path() / "Other One.vst3") / "Other One data";
    EXPECT_EQ(ListFolder(otherData / "Presets"), ListFolder(sourceData / "Presets"));
    EXPECT_EQ(ListFolder(otherData / "Skins"), ListFolder(sourceData / "Skins"));
    EXPECT_EQ(ListFolder(otherData / "About"), ListFolder(sourceData / "About"));

    const PluginsFilters::CTavPlayerProject source = ReadBundlePackage(CORVEL_BUNDLE_DIR, kBundleName);
    const PluginsFilters::CTavPlayerProject crusher = ReadBundlePackage(bundle, "Crusher");
    const PluginsFilters::CTavPlayerProject other = ReadBundlePackage(folder.Path() / "Other One.vst3", "Other One");
    EXPECT_STREQ(crusher.metadata.productInfo.GetName(), "Crusher");
    EXPECT_STREQ(crusher.metadata.packageInfo.GetName(), "Crusher");
    EXPECT_STREQ(other.metadata.packageInfo.GetName(), "Other One");
    EXPECT_STREQ(crusher.metadata.productInfo.GetManufacturer(), source.metadata.productInfo.GetManufacturer());
    EXPECT_NE(crusher.metadata.identifiers.identifier, source.metadata.identifiers.identifier);
    EXPECT_FALSE(crusher.metadata.identifiers.classId == source.metadata.identifiers.classId);
    EXPECT_FALSE(crusher.metadata.identifiers.classId == other.metadata.identifiers.classId);
    EXPECT_NE(report.find(PluginsFilters::GuidToText(crusher.metadata.identifiers.classId)), std::string::npos)
        << report;
    // Its description is left in its data folder, where the report says, with its own identity.
    const fs::path description = data / "description.xml";
    EXPECT_NE(report.find("'" + description.string() + "'"), std::string::npos) << report;
    tinyxml2::XMLDocument written;
    ASSERT_EQ(written.LoadFile(description.string().c_str()), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* identifiers = written.RootElement()->FirstChildElement("identifiers");
    ASSERT_NE(identifiers, nullptr);
    EXPECT_STREQ(identifiers->Attribute("guid"), PluginsFilters::GuidToText(crusher.metadata.identifiers.classId).c_str());
    EXPECT_STREQ(written.RootElement()->FirstChildElement("plugin")->Attribute("name"), "Crusher");
    // What the example does is not the new plug-in's to say: its description is the author's to write.
    EXPECT_STREQ(written.RootElement()->FirstChildElement("plugin")->Attribute("description"), "");
    EXPECT_STREQ(crusher.metadata.productInfo.GetComment(), "");

    run = RunCommand(ShellQuoted(CORVEL_VST3HOST_EXE) + " info " + ShellQuoted(bundle.string()) + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("  [0] \"Crusher\"\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("class id: " + PluginsFilters::GuidToText(crusher.metadata.identifiers.classId)), std::string::npos)
        << run.output;
    const fs::path in = folder.Path() / "in.wav";
    WriteToneWav(in, 11025);
    run = RunCommand(ShellQuoted(CORVEL_VST3HOST_EXE) + " render " + ShellQuoted(bundle.string()) + " --in " + ShellQuoted(in.string()) +
                     " --log 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("log: Script successfully loaded\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Crusher data/Resources/dsp-scripts/default.cxx"), std::string::npos) << run.output;
    run = RunCommand("env -u DISPLAY " + ShellQuoted(CORVEL_VST3HOST_EXE) + " editor " + ShellQuoted(bundle.string()) +
                     " --snapshot " + ShellQuoted((folder.Path() / "editor.png").string()) + " 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("skin:"), std::string::npos) << run.output;
}

// Hosts know a plug-in by its class identifier: packaging a description that gives another one than
// the plug-in's own package (the example's description copied), or the example's own to a plug-in
// of another name, is told as a warning; the new plug-in's own description packages silently.
TEST(VST3Bundle, ThePackagerWarnsOfADescriptionWhoseClassIdentifierIsNotThePlugInsOwn)
{
    CTempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    SRun run = RunCommand(ShellQuoted(CORVEL_PACKAGER_EXE) + " --from " + ShellQuoted(CORVEL_BUNDLE_DIR) +
                          " --new-plugin Crusher --output " + ShellQuoted(folder.Path().string()) + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    const fs::path data = ArchFolder(folder.Path() / "Crusher.vst3") / "Crusher data";
    const std::string own = PluginsFilters::GuidToText(ReadBundlePackage(folder.Path() / "Crusher.vst3", "Crusher").metadata.identifiers.classId);
    const std::string example = ReadDescription().guid;
    std::string copied = ReadTextFile(CORVEL_PACKAGE_DESCRIPTION);
    const std::string exampleName = "name=\"" + ReadDescription().name + "\"";
    for (std::size_t at; (at = copied.find(exampleName)) != std::string::npos;)
        copied.replace(at, exampleName.size(), "name=\"Crusher\"");
    std::ofstream(folder.Path() / "copied.xml") << copied;
    fs::create_directories(folder.Path() / "fresh");

    const struct {
        fs::path description, output;
        std::vector<std::string> warnings;
    } cases[] = {
        {data / "description.xml", data, {}},
        {CORVEL_PACKAGE_DESCRIPTION, data, {"class identifier " + example + " is not the one of the plug-in \"Crusher\"",
                                            "guid=\"" + own + "\""}},
        {folder.Path() / "copied.xml", folder.Path() / "fresh", {"the class identifier of the example plug-in"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description.string() + " into " + c.output.string());
        run = RunCommand(ShellQuoted(CORVEL_PACKAGER_EXE) + " --description " + ShellQuoted(c.description.string()) +
                         " --output " + ShellQuoted(c.output.string()) + " 2>&1");
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output.find("warning:") != std::string::npos, !c.warnings.empty()) << run.output;
        for (const std::string& warning : c.warnings)
            EXPECT_NE(run.output.find(warning), std::string::npos) << run.output;
    }
}

// A source that is no bundle of ours, or a name already taken, is refused with the reason and
// leaves the output folder as it was.
TEST(VST3Bundle, ANewPluginFromAWrongSourceOrOntoATakenNameWritesNothing)
{
    CTempFolder sources;
    CTempFolder output;
    ASSERT_FALSE(sources.Path().empty());
    ASSERT_FALSE(output.Path().empty());
    fs::create_directories(sources.Path() / "Plain.vst3" / "Contents");
    const fs::path damaged = MakeScriptedBundle(sources.Path(), "Damaged", nullptr);
    const fs::path damagedPackage = ArchFolder(damaged) / "Damaged data" / "Resources" / "plugin.dat";
    fs::resize_file(damagedPackage, fs::file_size(damagedPackage) - 5);
    const fs::path taken = output.Path() / "Taken.vst3";
    fs::create_directories(taken);
    std::ofstream(taken / "mine.txt") << "the user's";
    const std::set<std::string> before = ListFolder(output.Path());

    // A name that cannot be a bundle's is the command line's mistake (2); the rest fail (1).
    const struct {
        std::string from, name, error;
        int status;
    } cases[] = {
        {(sources.Path() / "Missing.vst3").string(), "New", "no such bundle", 1},
        {(sources.Path() / "Plain.vst3").string(), "New", "is not a VST3 bundle", 1},
        {damaged.string(), "New", "cannot be read: it is missing or damaged", 1},
        {CORVEL_BUNDLE_DIR, "Taken", "Taken.vst3 exists already", 1},
        {CORVEL_BUNDLE_DIR, "../Escape", "--new-plugin needs a name", 2},
        {CORVEL_BUNDLE_DIR, "Sub/Escape", "a name holds no '/'", 2},
    };
    for (const auto& wrong : cases) {
        SCOPED_TRACE(wrong.from + " as " + wrong.name);
        const SRun run = RunCommand(ShellQuoted(CORVEL_PACKAGER_EXE) + " --new-plugin " + ShellQuoted(wrong.name) + " --from " +
                                    ShellQuoted(wrong.from) + " --output " + ShellQuoted(output.Path().string()) + " 2>&1");
        EXPECT_EQ(run.status, wrong.status) << run.output;
        EXPECT_NE(run.output.find(wrong.error), std::string::npos) << run.output;
        EXPECT_EQ(ListFolder(output.Path()), before);
    }
    EXPECT_EQ(ListFolder(taken), std::set<std::string>{"mine.txt"});
    EXPECT_FALSE(fs::exists(output.Path().parent_path() / "Escape.vst3"));
}

// The author's "Crusher.cxx", packaged: render's log names it, not the installed copy, while the copy
// is what was packaged; a compile error the host is told of names it too.
TEST(VST3Bundle, ScriptMessagesNameTheAuthorsFileUntilTheInstalledCopyIsEdited)
{
    CTempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const fs::path bundle = MakeScriptedBundle(folder.Path(), "Crusher", nullptr);
    const fs::path data = ArchFolder(bundle) / "Crusher data";
    const fs::path installed = data / "Resources" / "dsp-scripts" / "default.cxx";
    const fs::path authors = folder.Path() / "my dsp";
    fs::create_directories(authors);
    std::ofstream(authors / "Crusher.cxx") << "array<double> history(4);\n"
                                             "void reset()\n"
                                             "{\n"
                                             "    int i = 7;\n"
                                             "    history[i] = 0;\n"
                                             "}\n"
                                             "void processSample(array<double>& ioSample) {}\n";
    SRun run = RunCommand(ShellQuoted(CORVEL_PACKAGER_EXE) + " --description " + ShellQuoted(CORVEL_PACKAGE_DESCRIPTION) +
                          " --script " + ShellQuoted((authors / "Crusher.cxx").string()) + " --output " +
                          ShellQuoted(data.string()) + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    const fs::path in = folder.Path() / "in.wav";
    WriteToneWav(in, 2048);
    const std::string render = ShellQuoted(CORVEL_VST3HOST_EXE) + " render " + ShellQuoted(bundle.string()) + " --in " +
                               ShellQuoted(in.string()) + " --log 2>&1";
    const std::string exception = ":5:5: Exception: Index out of bounds in function 'void reset()'\n";

    run = RunCommand(render);
    EXPECT_NE(run.output.find("log: Crusher.cxx" + exception), std::string::npos) << run.output;

    std::ofstream(installed, std::ios::app) << "// tried a fix here\n";
    run = RunCommand(render);
    EXPECT_NE(run.output.find("log: " + installed.string() + exception), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Crusher.cxx"), std::string::npos) << run.output;

    ASSERT_NO_FATAL_FAILURE(ExamplePackageTesting::WritePackageOfSource(
        data, "Crusher.cxx", "void processSample(array<double>& ioSample)\n{\n    ioSample[0] = ;\n}\n"));
    run = RunCommand(render);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("failed to load: Crusher.cxx:3:19: Error: Expected expression value;"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("log: Crusher.cxx:3:19: Error: Expected expression value\n"), std::string::npos)
        << run.output;
}

#endif

#else

TEST(VST3Bundle, NeedsTheBundleTarget)
{
    GTEST_SKIP() << "cmake/Bundle.cmake is not included: no bundle to test";
}

#endif
