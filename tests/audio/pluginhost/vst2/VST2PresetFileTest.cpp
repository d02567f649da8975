// FXP and FXB preset files of hosted VST2 plug-ins, over a plug-in of the tests' own: the layout
// other hosts read (checked with Python's struct module), round trips of programs, banks and
// chunks, and hostile files refused with a log line before the plug-in hears of them.

#include "audio/pluginhost/vst2/FakePresetPlugin.h"
#include "audio/pluginhost/vst2/VST2PresetFile.h"
#include "platform/files/KnownFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace Corvel::Audio::VSTHost;
using VST2PresetTesting::CFakePresetPlugin;

namespace {

// The files as another reader sees them: argv 2 is "program" or "bank", the rest the expected
// first value of each program.
const char* const kFxLayoutCheck = R"(import struct, sys
data = open(sys.argv[1], 'rb').read()
magic, size, kind, version, plugin, plugin_version, count = struct.unpack_from('>4si4siiii', data, 0)
assert magic == b'CcnK', magic
assert size == len(data) - 8, (size, len(data))
assert version == 1 and plugin == 0x46616b65 and plugin_version == 1200, (version, plugin, plugin_version)
firsts = [float(v) for v in sys.argv[3:]]
if sys.argv[2] == 'program':
    assert kind == b'FxCk', kind
    assert len(data) == 56 + 4 * count, (len(data), count)
    assert struct.unpack_from('>f', data, 56)[0] == firsts[0]
else:
    assert kind == b'FxBk', kind
    assert count == len(firsts) and data[28:156] == bytes(128), count
    record = (len(data) - 156) // count
    for i in range(count):
        m, s, k = struct.unpack_from('>4si4s', data, 156 + i * record)
        assert m == b'CcnK' and k == b'FxCk' and s == record - 8, (i, m, s, k)
        assert struct.unpack_from('>f', data, 156 + i * record + 56)[0] == firsts[i], i
)";

// A file that cannot be opened reads as an empty string, so a missing file shows up in the
// caller's comparisons and not here.
std::string FxReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Replaces whatever the path held before. The stream is a temporary, so the bytes are flushed and
// the file closed before the function returns and a loader opens it.
void FxWriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The caller must make sure that four bytes exist at the offset; nothing is checked here. Reading
// through unsigned char keeps bytes above 0x7f from spreading their sign into the higher ones: 00
// 00 00 48 gives 72, ff ff ff fb gives -5.
std::int32_t FxWordAt(const std::string& bytes, std::size_t at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
    return static_cast<std::int32_t>((std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]);
}

// bytes with the big-endian word at the offset replaced.
std::string FxPatched(std::string bytes, std::size_t at, std::uint32_t word)
{
    const char big[4] = {char(word >> 24), char(word >> 16), char(word >> 8), char(word)};
    // Four bytes replace four, so the length and all later offsets stay as they were. The explicit
    // count matters because the word may contain zero bytes, at which a plain C string would end.
    bytes.replace(at, 4, big, 4);
    return bytes;
}

// The array reference admits only literals of exactly four characters plus the terminator. The
// first character lands in the highest byte, so "Othr" becomes 0x4f746872 and FxPatched writes it
// back in reading order.
std::uint32_t FxTag(const char (&text)[5])
{
    return (std::uint32_t(std::uint8_t(text[0])) << 24) | (std::uint8_t(text[1]) << 16) | (std::uint8_t(text[2]) << 8) |
           std::uint8_t(text[3]);
}

// GoogleTest builds a new fixture for each test, so the log and the error text start empty every
// time. The folder is shared by name within the process, which is why it is removed after each
// test.
class VST2PresetFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time out of each other's files.
        m_folder = std::filesystem::temp_directory_path() / ("corvel-fxp-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::string Path(const char* name) const { return (m_folder / name).string(); }

    // The file saved from the plug-in.
    std::string Saved(CFakePresetPlugin& plugin, const char* name)
    {
        // This local hides the fixture's error, so saving a file leaves the text of a test's last
        // load alone. The check is an EXPECT because an ASSERT cannot be used in a function that
        // returns a value; after a failed save the test goes on with whatever the path holds.
        std::string error;
        EXPECT_TRUE(CVST2PresetFile(&plugin, &log).Save(Path(name), error)) << error;
        return FxReadFile(Path(name));
    }

    // Python's view of the file; the test is marked skipped without Python.
    void ExpectLayout(const std::string& path, const std::string& arguments)
    {
        const std::string script = Path("check.py");
        std::ofstream(script) << kFxLayoutCheck;
        // The paths are quoted against spaces, while the arguments are left bare so that the shell
        // splits them into argv 2 and onwards.
        const std::string command = "python3 \"" + script + "\" \"" + path + "\" " + arguments;
        const int status = std::system(command.c_str());
        // 127 is the shell's exit status for a command it cannot find. The skip returns from this
        // helper only: the calling test still runs its remaining checks.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
            GTEST_SKIP() << "python3 is not installed: the layout check needs it";
        // A failed assert in the script ends Python with a non-zero status; its message goes to
        // the test's stderr.
        EXPECT_EQ(status, 0) << command;
    }

    std::filesystem::path m_folder;
    // Collects over all saves and loads of a test, so a check for one file's messages needs a
    // Clear first, and a count of zero at the end covers everything before it.
    Corvel::CoreUtilities::CMemMessageLog log;
    std::string error;
};

} // namespace

TEST_F(VST2PresetFiles, AProgramKeepsItsValuesBigEndianAfterTheHeaderAndAFreshPluginReadsThem)
{
    CFakePresetPlugin plugin(3, 4);
    plugin.Current().name = "Quarter";
    // The values here are sums of powers of two, which floats hold exactly, so the tests can
    // compare with == after a round trip. Only the first and last parameters change; the two
    // between show the plug-in's initial 0.5.
    plugin.SetParameter(0, 0.25f);
    plugin.SetParameter(3, 0.125f);
    CVST2PresetFile presets(&plugin, &log);
    EXPECT_STREQ(presets.GetFileTypes(), "*.fxp;*.fxb");
    const std::string path = Path("Quarter.fxp");
    ASSERT_TRUE(presets.SaveFile(path.c_str())) << presets.GetLastError();
    ExpectLayout(path, "program 0.25");

    CFakePresetPlugin fresh(3, 4);
    CVST2PresetFile freshPresets(&fresh, &log);
    ASSERT_TRUE(freshPresets.LoadFile(path.c_str())) << freshPresets.GetLastError();
    EXPECT_EQ(fresh.Current().values, (std::vector<float>{0.25f, 0.5f, 0.5f, 0.125f}));
    EXPECT_EQ(fresh.Current().name, "Quarter");
    EXPECT_EQ(log.GetMessagesCount(), 0);

    // What other writers put in such files loads the same: magics stored as little-endian words,
    // another plug-in's identifier (hosts move presets between versions of a plug-in), more
    // values than the plug-in has, and a name that fills all 28 bytes.
    const std::string bytes = FxReadFile(path);
    // Offsets 0 and 8 hold the two magics, so "CcnK" turns into "KncC" and "FxCk" into "kCxF". The
    // size, version and count stay big-endian.
    std::string reversed = bytes;
    for (std::size_t at : {0, 8})
        std::reverse(reversed.begin() + at, reversed.begin() + at + 4);
    // The count at offset 24 goes from 4 to 6, and eight zero bytes make room for the two extra
    // floats.
    std::string longer = FxPatched(bytes, 24, 6) + std::string(8, '\0');
    // The size word must follow the new length: the file grows from 72 to 80 bytes, the word from
    // 64 to 72. The fifth value sits at 56 + 16 = 72 and is not zero, so it would be noticed if it
    // ended up in one of the four parameters.
    longer = FxPatched(FxPatched(longer, 4, FxWordAt(longer, 4) + 8), 56 + 4 * 4, 0x3f400000); // 0.75 beyond the fourth
    std::string fullName = bytes;
    // The name field covers bytes 28 to 55. Filled like this it has no terminator, and a reader
    // that looked for one would run on into the first value at 56.
    fullName.replace(28, 28, std::string(28, 'N'));
    const struct {
        const char* what;
        std::string bytes;
        const char* name;
    } accepted[] = {
        {"reversed magics", reversed, "Quarter"},
        {"another plug-in", FxPatched(bytes, 16, FxTag("Othr")), "Quarter"},
        {"more values than parameters", longer, "Quarter"},
        {"a name of 28 characters", fullName, "NNNNNNNNNNNNNNNNNNNNNNNNNNNN"},
    };
    for (const auto& variant : accepted) {
        SCOPED_TRACE(variant.what);
        FxWriteFile(path, variant.bytes);
        // A new plug-in for each variant, so values loaded from the one before cannot make this
        // one pass.
        CFakePresetPlugin other(3, 4);
        EXPECT_TRUE(CVST2PresetFile(&other, &log).Load(path, error)) << error;
        EXPECT_EQ(other.Current().values, (std::vector<float>{0.25f, 0.5f, 0.5f, 0.125f}));
        EXPECT_EQ(other.Current().name, variant.name);
    }
}

TEST_F(VST2PresetFiles, ABankRoundTripsEveryProgramAndTheSaveKeepsTheCurrentProgramsEdits)
{
    CFakePresetPlugin plugin(3, 2);
    // Gives the programs {0.125, 1.0}, {0.25, 0.75} and {0.375, 0.5}: all first values differ, so
    // records written or read in the wrong order are caught.
    for (int p = 0; p < 3; ++p)
        plugin.Program(p) = {"Bank " + std::to_string(p), {0.125f * float(p + 1), 1.0f - 0.25f * float(p)}};
    plugin.SetProgram(1);
    plugin.SetParameter(0, 0.75f); // not stored in any program of the plug-in's own
    const std::string bytes = Saved(plugin, "All.fxb");
    // A bank save covers all the programs but must hand the plug-in back as it was: on program 1,
    // with the unstored 0.75 still in place and the other programs unchanged.
    EXPECT_EQ(plugin.GetProgram(), 1);
    EXPECT_EQ(plugin.Current().values[0], 0.75f);
    EXPECT_EQ(plugin.Program(2).values[0], 0.375f);
    // The second value is the edit, 0.75, and not the 0.25 that program 1 was given at first.
    ExpectLayout(Path("All.fxb"), "bank 0.125 0.75 0.375");

    const auto expectRestored = [&](CFakePresetPlugin& fresh) {
        const float firsts[] = {0.125f, 0.75f, 0.375f};
        for (int p = 0; p < 3; ++p) {
            EXPECT_EQ(fresh.Program(p).name, "Bank " + std::to_string(p));
            EXPECT_EQ(fresh.Program(p).values, (std::vector<float>{firsts[p], 1.0f - 0.25f * float(p)}));
        }
    };
    {
        // A bank of format version 1 leaves the plug-in on its own current program.
        CFakePresetPlugin fresh(3, 2);
        fresh.SetProgram(2);
        // Drops the call made by the test's own SetProgram, so the list holds only what the load
        // does.
        fresh.calls.clear();
        ASSERT_TRUE(CVST2PresetFile(&fresh, &log).Load(Path("All.fxb"), error)) << error;
        expectRestored(fresh);
        EXPECT_EQ(fresh.GetProgram(), 2);
        // Parameter 1 is the last of a program, so the load ends on a value and no program change
        // follows it.
        EXPECT_EQ(fresh.calls.back(), "setParameter 1");
    }
    // Version 2 says which program is current; one the plug-in lacks falls back to its own.
    const struct {
        // With three programs the valid indices are 0 to 2, so 3 and -1 lie just outside on either
        // side and leave the plug-in on 2. A stored 0 is a real choice here, unlike the zero bytes
        // at the same place in a version 1 bank.
        std::int32_t stored;
        int expected;
    } currents[] = {{1, 1}, {0, 0}, {3, 2}, {-1, 2}};
    for (const auto& current : currents) {
        SCOPED_TRACE(current.stored);
        // Offset 12 is the format version and 28 the current program, the first word of the area
        // that version 1 fills with zeros.
        FxWriteFile(Path("Current.fxb"), FxPatched(FxPatched(bytes, 12, 2), 28, current.stored));
        CFakePresetPlugin fresh(3, 2);
        fresh.SetProgram(2);
        ASSERT_TRUE(CVST2PresetFile(&fresh, &log).Load(Path("Current.fxb"), error)) << error;
        expectRestored(fresh);
        EXPECT_EQ(fresh.GetProgram(), current.expected);
    }

    // A larger bank, or one that claims more programs than it holds, never selects a program the
    // plug-in lacks.
    CFakePresetPlugin small(2, 2);
    // The file still holds three records while its count says 2147483647. Such a bank is loaded as
    // far as it goes, not refused.
    FxWriteFile(Path("Huge.fxb"), FxPatched(bytes, 24, INT_MAX));
    for (const char* name : {"All.fxb", "Huge.fxb"}) {
        SCOPED_TRACE(name);
        small.calls.clear();
        ASSERT_TRUE(CVST2PresetFile(&small, &log).Load(Path(name), error)) << error;
        EXPECT_EQ(small.Program(1).values[0], 0.75f);
        // Index 2 is the first one that a plug-in of two programs lacks, and the third record of
        // the bank would lead to it.
        for (const std::string& call : small.calls)
            EXPECT_NE(call, "setProgram 2");
    }
    EXPECT_EQ(log.GetMessagesCount(), 0);
}

TEST_F(VST2PresetFiles, PluginsWithChunksRoundTripThemWithTheirRealSizes)
{
    CFakePresetPlugin plugin(2, 3, true);
    plugin.Current().name = "Chunky";
    const struct {
        const char* name;
        const char* kind;
        // Where the chunk's bytes begin, just after their four-byte size: 56 + 4 in a program
        // file, 156 + 4 in a bank.
        std::size_t chunkAt;
        std::string chunk;
        // Everything the load may call, in order. The name follows the chunk, and a bank sets no
        // name of its own.
        std::vector<std::string> calls;
    } cases[] = {
        {"Chunky.fxp", "FPCh", 60, "program chunk of Chunky", {"setChunk program", "setProgramName Chunky"}},
        {"Chunky.fxb", "FBCh", 160, "bank chunk", {"setChunk bank"}},
        // Only ".fxb" exactly makes a bank.
        {"Chunky.FXB", "FPCh", 60, "program chunk of Chunky", {"setChunk program", "setProgramName Chunky"}},
    };
    for (const auto& file : cases) {
        SCOPED_TRACE(file.name);
        const std::string bytes = Saved(plugin, file.name);
        // Nothing may pad or follow the chunk: the 23 bytes of the program chunk make a file of
        // 83, whose size word is 75. This is an ASSERT because the reads below rely on the offsets
        // being inside the file.
        ASSERT_EQ(bytes.size(), file.chunkAt + file.chunk.size());
        EXPECT_EQ(FxWordAt(bytes, 4), std::int32_t(bytes.size() - 8));
        EXPECT_EQ(bytes.substr(8, 4), file.kind);
        EXPECT_EQ(FxWordAt(bytes, file.chunkAt - 4), std::int32_t(file.chunk.size()));
        CFakePresetPlugin fresh(2, 3, true);
        ASSERT_TRUE(CVST2PresetFile(&fresh, &log).Load(Path(file.name), error)) << error;
        EXPECT_EQ(fresh.receivedChunk, file.chunk);
        EXPECT_EQ(fresh.calls, file.calls);
    }
}

TEST_F(VST2PresetFiles, HostileFilesAreRefusedWithALogLineBeforeThePluginHearsOfThem)
{
    CFakePresetPlugin values(3, 4);
    const std::string program = Saved(values, "p.fxp");
    const std::string bank = Saved(values, "b.fxb");
    CFakePresetPlugin chunks(3, 4, true);
    const std::string programChunk = Saved(chunks, "pc.fxp");
    const std::string bankChunk = Saved(chunks, "bc.fxb");
    // One program record in the bank: 72 bytes. The records start at 156, 228 and 300, and the
    // whole bank has 372 bytes.
    const std::size_t record = 56 + 4 * 4;

    const struct {
        const char* what;
        // A sound file with one thing changed, so that the expected reason is the only one to
        // find. The cuts fall inside particular fields: 60 bytes leave one of four values, and 158
        // end halfway through the chunk size at 156.
        std::string bytes;
        // A part of the error text that has to appear. Records after the first are named by their
        // index from zero, so "program 2" is the last of three.
        const char* reason;
    } hostile[] = {
        {"an empty file", "", "too short"},
        {"27 bytes", program.substr(0, 27), "too short"},
        {"no chunk magic", FxPatched(program, 0, FxTag("XcnK")), "no VST2 preset"},
        {"a program of format version 2", FxPatched(program, 12, 2), "format version 2"},
        {"a bank of format version 3", FxPatched(bank, 12, 3), "format version 3"},
        {"an unknown kind", FxPatched(program, 8, FxTag("FxZz")), "unknown kind"},
        {"a cut program header", program.substr(0, 40), "cut off"},
        {"a negative parameter count", FxPatched(program, 24, 0xffffffffu), "negative parameter count"},
        {"a huge parameter count", FxPatched(program, 24, INT_MAX), "past the end"},
        {"cut values", program.substr(0, 60), "past the end"},
        {"a negative program chunk size", FxPatched(programChunk, 56, -5), "negative"},
        {"a program chunk past the end", FxPatched(programChunk, 56, 1000), "past the end"},
        {"a huge program chunk", FxPatched(programChunk, 56, INT_MAX), "past the end"},
        {"a negative bank chunk size", FxPatched(bankChunk, 156, 0x80000000u), "negative"},
        {"a bank chunk header cut before its size", bankChunk.substr(0, 158), "cut off"},
        {"a negative program count", FxPatched(bank, 24, -3), "negative program count"},
        {"a cut bank header", bank.substr(0, 100), "cut off"},
        {"a first record with a negative count", FxPatched(bank, 156 + 24, -1), "negative parameter count"},
        {"a later record of another kind", FxPatched(bank, 156 + record + 8, FxTag("FxBk")), "program 1"},
        {"a cut last record", bank.substr(0, bank.size() - 10), "program 2"},
        {"a huge count in the last record", FxPatched(bank, 156 + 2 * record + 24, INT_MAX), "program 2"},
    };
    const std::string path = Path("hostile.fxp");
    for (const auto& file : hostile) {
        SCOPED_TRACE(file.what);
        FxWriteFile(path, file.bytes);
        // It takes plain values even when the file holds a chunk; the refusal has to come from the
        // file's contents alone.
        CFakePresetPlugin plugin(3, 4);
        log.Clear();
        EXPECT_FALSE(CVST2PresetFile(&plugin, &log).Load(path, error));
        EXPECT_NE(error.find(file.reason), std::string::npos) << error;
        EXPECT_NE(error.find(path), std::string::npos) << error;
        // No call at all, even when only the last record is bad: a bank is checked to its end
        // before the first program is touched, so a refused file never leaves it half loaded.
        EXPECT_TRUE(plugin.calls.empty());
        // An ASSERT, since the next line reads the first message. That message must be the same
        // text the caller got in error.
        ASSERT_EQ(log.GetMessagesCount(Corvel::Core::IMessageLog::kError), 1);
        EXPECT_EQ(std::string(log.GetMessages()[0].text.GetString()), error);
    }

    CFakePresetPlugin plugin(3, 4);
    EXPECT_FALSE(CVST2PresetFile(&plugin, &log).Load(Path("missing.fxp"), error));
    EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
    EXPECT_TRUE(plugin.calls.empty());
}

TEST_F(VST2PresetFiles, AFailedWriteIsAFailureAndLeavesNoFile)
{
    CFakePresetPlugin plugin(2, 2);
    // The parent folder does not exist, so the file cannot be opened for writing.
    EXPECT_FALSE(CVST2PresetFile(&plugin, &log).Save(Path("no such folder/p.fxp"), error));
    EXPECT_EQ(log.GetMessagesCount(Corvel::Core::IMessageLog::kError), 1);

    // A chunk the plug-in does not give, or one no file can hold.
    for (std::int64_t size : {std::int64_t(-1), std::int64_t(12), std::int64_t(1) << 40}) {
        SCOPED_TRACE(size);
        CFakePresetPlugin chunks(2, 2, true);
        // Makes the plug-in report this size for its chunk. 1 << 40 does not fit the file's 32-bit
        // size word, and its low 32 bits are all zero, so a plain narrowing would pass it off as
        // an empty chunk.
        chunks.chunkSizeOverride = size;
        for (const char* name : {"c.fxp", "c.fxb"}) {
            EXPECT_FALSE(CVST2PresetFile(&chunks, &log).Save(Path(name), error));
            EXPECT_NE(error.find("chunk"), std::string::npos) << error;
            // The refusal must leave nothing at the path, not even an empty or partly written
            // file.
            EXPECT_FALSE(std::filesystem::exists(Path(name)));
        }
    }

    CVST2PresetFile detached(&plugin, &log);
    // After Detach the object outlives its link to the plug-in: saving has to fail without
    // creating a file.
    detached.Detach();
    EXPECT_FALSE(detached.SaveFile(Path("d.fxp").c_str()));
    EXPECT_FALSE(detached.LoadFile(Path("d.fxp").c_str()));
    EXPECT_FALSE(std::filesystem::exists(Path("d.fxp")));
}

TEST_F(VST2PresetFiles, DialogsOpenInTheDocumentsFolderMadeWhenMissing)
{
    const std::string documents = Corvel::Platform::GetDocumentsFolder();
    std::filesystem::remove_all(documents);
    CFakePresetPlugin plugin(1, 1);
    // The log is left out here, as it is optional. Asking for the folder is also what creates it,
    // which the next check relies on.
    EXPECT_EQ(std::string(CVST2PresetFile(&plugin).GetDefaultFolder().GetString()), documents);
    EXPECT_TRUE(std::filesystem::is_directory(documents));
}
