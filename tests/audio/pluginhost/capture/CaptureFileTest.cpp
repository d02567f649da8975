/*
 * Saves small captures into a real temporary folder and checks the number chosen, the result
 * reported and exactly which files remain. The fixture deletes the test's folder before and after
 * but does not create it, so each test sets up the starting state it needs. The tests fill mono
 * data, call SaveCaptureFile with a first number to try, and mostly compare the full list of
 * entries, where a forgotten temporary would show.
 */
#include "audio/pluginhost/capture/CaptureFile.h"
#include "platform/files/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Corvel::Audio::CAudioData;
using Corvel::Audio::PluginHost::CCaptureFileName;
using Corvel::Audio::PluginHost::ECaptureFileResult;
using Corvel::Audio::PluginHost::SaveCaptureFile;

class CaptureFile : public ::testing::Test {
protected:
    // The folder carries the test's name, so tests do not share files. Deleting it first clears
    // what an aborted run left.
    void SetUp() override
    {
        m_folder = fs::temp_directory_path() / ("capture-file-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Names of the folder's entries, sorted.
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        // Files whose names begin with a dot are listed too, which is how leftover temporaries are
        // seen. The folder must exist, or the iterator throws.
        for (const fs::directory_entry& entry : fs::directory_iterator(m_folder))
            names.push_back(entry.path().filename().string());
        // A directory is iterated in no specified order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path m_folder;
};

// Makes a single-channel stream at 48000 Hz with 1.0 in the first sample and zeros after it; a
// length of 0 gives a stream without samples.
void FillMono(CAudioData& data, int length)
{
    data.SetSampleRate(48000.0);
    data.SetLength(length);
    // At least one element is allocated, so the pointer is valid even for length 0, and the
    // parentheses set the samples to zero.
    float* samples = new float[static_cast<std::size_t>(length > 0 ? length : 1)]();
    if (length > 0)
        samples[0] = 1.0f;
    // The appended copy duplicates the buffer; the temporary frees this one.
    data.GetStreamArray().Append(Corvel::Audio::DSP::CAudioStream(samples, length, 0, 1, true));
}

} // namespace

TEST_F(CaptureFile, TakesTheFirstFreeNameAndLeavesOthersAlone)
{
    fs::create_directories(m_folder);
    std::ofstream(m_folder / "IRCapture2.wav") << "an earlier capture";
    fs::create_directory(m_folder / "IRCapture3.wav"); // even a folder holds its name
    CAudioData data;
    FillMono(data, 100);
    CCaptureFileName saved;
    std::string error;
    // The search starts at 2: a file holds 2 and a folder holds 3, so 4 is taken.
    ASSERT_EQ(SaveCaptureFile(m_folder.string(), data, 2, saved, error), ECaptureFileResult::kSaved) << error;
    EXPECT_EQ(saved.number, 4);
    EXPECT_EQ(saved.path, (m_folder / "IRCapture4.wav").string());
    EXPECT_EQ(Read(m_folder / "IRCapture2.wav"), "an earlier capture");
    // 44 bytes of header and 100 samples of 4 bytes; no temporary file stays behind.
    EXPECT_EQ(fs::file_size(saved.path), 44u + 400u);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"IRCapture2.wav", "IRCapture3.wav", "IRCapture4.wav"}));

    // Starting at 1 finds 1 free although higher numbers are in use: the search goes up from the
    // given number, not on from the highest one.
    ASSERT_EQ(SaveCaptureFile(m_folder.string(), data, 1, saved, error), ECaptureFileResult::kSaved) << error;
    EXPECT_EQ(saved.number, 1);
}

TEST_F(CaptureFile, MakesTheFolderAndSavesEmptyDataAsAnEmptyFile)
{
    CAudioData data;
    FillMono(data, 0);
    CCaptureFileName saved;
    std::string error;
    // Neither the folder nor its parent exists yet, so both levels have to be made.
    ASSERT_EQ(SaveCaptureFile((m_folder / "deeper").string(), data, 1, saved, error), ECaptureFileResult::kSavedEmpty)
        << error;
    EXPECT_EQ(fs::file_size(saved.path), 44u);
}

TEST_F(CaptureFile, FailureLeavesNothingBehind)
{
    fs::create_directories(m_folder);
    std::ofstream(m_folder / "plain") << "not a folder";
    CAudioData data;
    FillMono(data, 10);
    CCaptureFileName saved;
    std::string error;
    // A plain file stands where the folder should be, so nothing can be created below it.
    EXPECT_EQ(SaveCaptureFile((m_folder / "plain").string(), data, 1, saved, error), ECaptureFileResult::kFailed);
    EXPECT_FALSE(error.empty());

    // Data the writer refuses (no channel) makes no file either.
    CAudioData none;
    none.SetSampleRate(48000.0);
    // Cleared so that the check below proves the second failure wrote its own message.
    error.clear();
    EXPECT_EQ(SaveCaptureFile(m_folder.string(), none, 1, saved, error), ECaptureFileResult::kFailed);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(Entries(), (std::vector<std::string>{"plain"}));
}

// A capture killed while it wrote leaves its temporary: the next capture into the folder removes it,
// but not one a capture in progress holds, nor files of other names.
TEST_F(CaptureFile, RemovesTheTemporariesOfKilledCaptures)
{
    fs::create_directories(m_folder);
    // Only the first name is a leftover to remove. The others lack the part after the dash, have
    // "zz" there, or miss the leading dot, and must survive.
    for (const char* name : {".IRCapture-1a2b.tmp", ".IRCapture-.tmp", ".IRCapture-zz.tmp", "IRCapture-1a2b.tmp"})
        std::ofstream(m_folder / name) << "left";
    // The open descriptor stands for a running capture: its lock lasts until the close at the end,
    // so the save must leave this file alone.
    const int inProgress = Corvel::Platform::CreateLockedTemporary((m_folder / ".IRCapture-99.tmp").c_str());
    ASSERT_GE(inProgress, 0);
    CAudioData data;
    FillMono(data, 10);
    CCaptureFileName saved;
    std::string error;
    ASSERT_EQ(SaveCaptureFile(m_folder.string(), data, 1, saved, error), ECaptureFileResult::kSaved) << error;
    EXPECT_EQ(Entries(), (std::vector<std::string>{".IRCapture-.tmp", ".IRCapture-99.tmp", ".IRCapture-zz.tmp",
                                                   "IRCapture-1a2b.tmp", "IRCapture1.wav"}));
    ::close(inProgress);
}
