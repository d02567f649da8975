// ".vstpreset" files of hosted plug-ins: written from ZamDelay in the layout other hosts read,
// loaded back, and refused by another plug-in without touching it.

#include "audio/pluginhost/vst3/VST3MemoryStream.h"
#include "audio/pluginhost/vst3/VST3PluginLoader.h"
#include "audio/pluginhost/vst3/VST3PresetFile.h"
#include "audio/pluginhost/vst3/VST3ProcessingCore.h"
#include "audio/pluginhost/vst3/ZamPlugins.h"
#include "platform/files/KnownFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace Corvel::Audio::VST3Host;
using namespace CorvelExt::VST3Interfaces;
namespace Zam = CorvelTest::ZamPlugins;

namespace {

// Reports a failed load with EXPECT, because gtest's ASSERT macros return without a value and so
// don't compile in a function that returns one. The null result still reaches the caller, which
// has to check it with ASSERT_TRUE before using the parts.
std::unique_ptr<CVST3PluginParts> LoadFirstClass(const std::string& bundle)
{
    std::string error;
    auto parts = LoadVST3PluginParts(bundle, Zam::FirstAudioClass(bundle), error);
    EXPECT_TRUE(parts) << error;
    return parts;
}

// The preset's layout as another reader sees it, checked with Python's struct module.
const char* const kLayoutCheck = R"(import struct, sys
data = open(sys.argv[1], 'rb').read()
magic, version, class_id, list_offset = struct.unpack_from('<4si32sq', data, 0)
assert magic == b'VST3', magic
assert version == 1, version
assert class_id.decode('ascii') == sys.argv[2], class_id
list_id, count = struct.unpack_from('<4si', data, list_offset)
assert list_id == b'List', list_id
chunks = {}
for i in range(count):
    chunk_id, offset, size = struct.unpack_from('<4sqq', data, list_offset + 8 + 20 * i)
    assert 0 <= offset and offset + size <= list_offset, (chunk_id, offset, size)
    chunks[chunk_id] = size
assert b'Comp' in chunks, chunks
)";

// Gives each test an empty working folder. The process id in its name keeps test processes running
// side by side from deleting each other's files, and gtest calls TearDown even after a failed
// ASSERT or a skip, so the folder goes in those cases too.
class VST3PresetFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = std::filesystem::temp_directory_path() / ("corvel-vstpreset-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::filesystem::path m_folder;
};

} // namespace

TEST_F(VST3PresetFiles, ZamDelayPresetHasTheLayoutOfTheFormatAndRestoresAChangedParameter)
{
    const std::string delay = Zam::Bundle("ZamDelay");
    if (delay.empty())
        GTEST_SKIP() << Zam::kMissingMessage;
    auto parts = LoadFirstClass(delay);
    ASSERT_TRUE(parts);
    CVST3PresetFile presets(parts->classId, parts->component.Get(), parts->controller.Get());
    EXPECT_STREQ(presets.GetFileTypes(), "*.vstpreset");

    // The delay time the preset keeps, set as a host sets it: on the controller, and on the
    // processor with the next block, which puts it into the component's state.
    const ParamID time = 4;
    CVST3ProcessingCore core(parts->component.Get(), parts->processor.Get(), parts->controller.Get());
    core.SetUp(48000.0, 64);
    // The controller takes the parameter's id, while the core takes an index that has to be looked
    // up from that id. The block of silence is there only to carry the change to the processor;
    // its output is ignored. Its 64 frames match the block size given to SetUp.
    const auto setTime = [&](double value) {
        parts->controller->setParamNormalized(time, value);
        core.SetParameterNormalized(core.FindParameterIndex(time), value);
        float silence[64] = {};
        const float* in[] = {silence};
        float output[64];
        float* out[] = {output};
        core.Process(in, 1, out, 1, 64);
    };
    setTime(0.25);
    const std::string path = (m_folder / "Delay.vstpreset").string();
    std::string error;
    ASSERT_TRUE(presets.Save(path, error)) << error;

    // 32 characters of class id and the terminating zero. The script compares this text with the
    // 32 bytes it reads after the magic and the version.
    char classText[33];
    parts->classId.ToString(classText);
    const std::string script = (m_folder / "check.py").string();
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // script before python3 opens it.
    std::ofstream(script) << kLayoutCheck;
    const std::string command = "python3 \"" + script + "\" \"" + path + "\" " + classText;
    // Tried with an empty program first, so that a missing interpreter skips the test instead of
    // looking like a wrong layout.
    if (std::system("python3 -c '' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3 is not installed: the layout check needs it";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;

    // Moves the value away from the saved 0.25; otherwise the check after Load would pass even if
    // nothing was restored.
    setTime(0.75);
    ASSERT_TRUE(presets.Load(path, error)) << error;
    EXPECT_NEAR(parts->controller->getParamNormalized(time), 0.25, 1e-6);

    // Saving over the file replaces it.
    setTime(0.5);
    ASSERT_TRUE(presets.Save(path, error)) << error;
    // 0.1 differs from both saved values, so the check below tells the failures apart: 0.25 would
    // mean the old file survived, 0.1 that Load changed nothing.
    setTime(0.1);
    ASSERT_TRUE(presets.Load(path, error)) << error;
    EXPECT_NEAR(parts->controller->getParamNormalized(time), 0.5, 1e-6);

    // The file at this path loaded a moment ago, so the refusals below come from the detached
    // object and not from the file. These interface calls take no error string; the reason is read
    // from GetLastError.
    core.Detach();
    presets.Detach();
    Corvel::Audio::Plugin::IPresetFileLoader& loader = presets;
    Corvel::Audio::Plugin::IPresetFileSaver& saver = presets;
    EXPECT_FALSE(loader.LoadFile(path.c_str()));
    EXPECT_FALSE(saver.SaveFile(path.c_str()));
    EXPECT_FALSE(presets.GetLastError().empty());
}

TEST_F(VST3PresetFiles, APresetOfAnotherPluginOrABrokenOneChangesNothing)
{
    const std::string delay = Zam::Bundle("ZamDelay");
    const std::string autoSat = Zam::Bundle("ZamAutoSat");
    if (delay.empty() || autoSat.empty())
        GTEST_SKIP() << Zam::kMissingMessage;
    const std::string path = (m_folder / "Delay.vstpreset").string();
    std::string error;
    {
        auto parts = LoadFirstClass(delay);
        ASSERT_TRUE(parts);
        ASSERT_TRUE(CVST3PresetFile(parts->classId, parts->component.Get(), parts->controller.Get()).Save(path, error));
    }
    std::string bytes;
    {
        std::ifstream file(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    auto parts = LoadFirstClass(autoSat);
    ASSERT_TRUE(parts);
    CVST3PresetFile presets(parts->classId, parts->component.Get(), parts->controller.Get());
    // Compared again after the last refused load, so a change made by any of them shows up.
    const auto before = Zam::ComponentState(parts->component.Get());
    EXPECT_FALSE(presets.Load(path, error));
    EXPECT_NE(error.find("another plug-in"), std::string::npos) << error;

    // The same file with the saturator's class: broken lists and chunks are refused as well.
    char classText[33];
    parts->classId.ToString(classText);
    // With the class id replaced, a refusal can no longer come from the class check and must come
    // from the damage itself. The id starts at 8, after the magic and the version, and 32
    // characters replace 32, so no later offset moves.
    std::string own = bytes;
    own.replace(8, 32, classText);
    // The list offset follows the class id: 4 + 4 + 32 = 40.
    const std::int64_t listOffset = *reinterpret_cast<const std::int64_t*>(&own[40]);
    struct SCase {
        const char* what;
        std::size_t at;
        std::string replacement;
    };
    // Positive and far beyond the file's end. Its low 32 bits are all zero, so a reader that cut
    // it to 32 bits would see 0 instead of a huge value.
    const std::int64_t huge = std::int64_t(1) << 40;
    // An empty replacement at 0 stands for cutting the file; the other cases overwrite bytes in
    // place. In the chunk case, 8 skips the list's id and count, and 12 skips the first entry's id
    // (4) and offset (8), which lands on its size.
    const SCase cases[] = {
        {"a cut header", 0, std::string()},
        {"a list beyond the file", 40, std::string(reinterpret_cast<const char*>(&huge), 8)},
        {"a chunk beyond the file", static_cast<std::size_t>(listOffset) + 8 + 12, std::string(reinterpret_cast<const char*>(&huge), 8)},
        {"an unknown magic", 0, "XST3"},
    };
    for (const SCase& broken : cases) {
        SCOPED_TRACE(broken.what);
        // The header is 48 bytes long, so 20 bytes end inside the class id, before the list
        // offset.
        std::string content = broken.at == 0 && broken.replacement.empty() ? own.substr(0, 20) : own;
        if (!broken.replacement.empty())
            content.replace(broken.at, broken.replacement.size(), broken.replacement);
        const std::string brokenPath = (m_folder / "broken.vstpreset").string();
        std::ofstream(brokenPath, std::ios::binary) << content;
        EXPECT_FALSE(presets.Load(brokenPath, error));
    }
    EXPECT_EQ(Zam::ComponentState(parts->component.Get()), before);
}

TEST_F(VST3PresetFiles, DialogsOpenInTheVST3PresetsFolderOnlyWhenItExists)
{
    const std::string documents = Corvel::Platform::GetDocumentsFolder();
    ASSERT_FALSE(documents.empty());
    const std::string presetsFolder = documents + "/VST3 Presets";
    std::filesystem::remove_all(presetsFolder);
    EXPECT_EQ(std::string(CVST3PresetFile({}, nullptr, nullptr).GetDefaultFolder().GetString()), documents);
    std::filesystem::create_directories(presetsFolder);
    EXPECT_EQ(std::string(CVST3PresetFile({}, nullptr, nullptr).GetDefaultFolder().GetString()), presetsFolder);
    std::filesystem::remove_all(presetsFolder);

    std::string error;
    // With no component to read a state from, Save has to fail before it creates the file, which
    // the next check confirms.
    EXPECT_FALSE(CVST3PresetFile({}, nullptr, nullptr).Save((m_folder / "none.vstpreset").string(), error));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "none.vstpreset")) << "nothing is written without a plug-in";
}
