/*
 * Tests the in-memory message log, the file message log and the two functions that turn a log into
 * a report on a skin load. The file tests run in a temporary folder and compare the file's whole
 * content, so they flush or destroy the log before reading. The box tests put a recording desktop
 * in place of the current one, fill a memory log, call the report function and inspect the
 * recorded box. The last tests send such a log to a file instead, where the limit on listed
 * messages does not apply.
 */
#include "core/desktop/Desktop.h"
#include "core/diagnostics/MessageLog.h"
#include "support/NullDesktop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Corvel;
using CoreUtilities::CFileMessageLog;
using CoreUtilities::CMemMessageLog;

constexpr int kError = Core::IMessageLog::kError;
constexpr int kWarning = Core::IMessageLog::kWarning;
constexpr int kInfo = Core::IMessageLog::kInfo;

// Returns the texts in stored order. A message logged with a null text shows up as an empty
// string.
std::vector<std::string> Texts(const CMemMessageLog& log)
{
    std::vector<std::string> texts;
    for (const auto& message : log.GetMessages())
        texts.push_back(message.text.GetString());
    return texts;
}

TEST(MemMessageLog, KeepsEveryMessageInOrderAndCountsByType)
{
    CMemMessageLog log;
    log.LogMessage(kError, "e1", 0);
    log.LogMessage(kInfo, "i1", 7);
    log.LogMessage(kWarning, "w1", -1); // the largest level still passes the default threshold
    log.LogMessage(kError, "e2", 0);
    // Type 5 is none of the three named types, yet it is stored: the total of 5 is 2 errors, 1
    // warning, 1 info and this one.
    log.LogMessage(5, nullptr, 0);

    EXPECT_EQ(Texts(log), (std::vector<std::string>{"e1", "i1", "w1", "e2", ""}));
    EXPECT_EQ(log.GetMessagesCount(kError), 2);
    EXPECT_EQ(log.GetMessagesCount(kWarning), 1);
    EXPECT_EQ(log.GetMessagesCount(kInfo), 1);
    EXPECT_EQ(log.GetMessagesCount(), 5);

    // Removing one type leaves the others in their order, including the message of unnamed type.
    log.RemoveMessages(kError);
    EXPECT_EQ(Texts(log), (std::vector<std::string>{"i1", "w1", ""}));
    log.Clear();
    EXPECT_EQ(log.GetMessagesCount(), 0);
}

// Gives each test a folder named after it, so tests with different names do not write to each
// other's files.
class FileMessageLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() /
                 ("filelog-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(folder);
        path = (folder / "dsplog-1.txt").string();
    }
    // Runs after the test body has ended, when the logs local to it are already destroyed.
    void TearDown() override { std::filesystem::remove_all(folder); }

    // A file that cannot be opened also gives an empty string, so a test that cares about absence
    // has to ask the file system.
    static std::string Read(const std::string& file)
    {
        // Binary mode keeps line endings as they are on disk, so the comparisons see the exact
        // bytes.
        std::ifstream in(file, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

    std::filesystem::path folder;
    std::string path;
};

TEST_F(FileMessageLog, WritesOneLinePerMessageAndRemembersWhatWasSeen)
{
    // The temporary stream closes at the end of this statement, so the old content is on disk
    // before the log opens the file.
    std::ofstream(path) << "old content\n";
    CFileMessageLog log(path.c_str());
    EXPECT_EQ(Read(path), ""); // opening truncates
    log.LogMessage(kWarning, "first", 0);
    log.LogMessage(kError, "second", 3);
    log.Flush();
    EXPECT_EQ(Read(path), "first\nsecond\n");
    EXPECT_STREQ(log.GetLastMessage().GetString(), "second");
    EXPECT_TRUE(log.HasMessages(kError));
    EXPECT_TRUE(log.HasMessages(kWarning));
    EXPECT_FALSE(log.HasMessages(kInfo));
    // 3 and -1 lie on either side of the known types and must simply answer false.
    EXPECT_FALSE(log.HasMessages(3));
    EXPECT_FALSE(log.HasMessages(-1));
}

TEST_F(FileMessageLog, ResetStartsTheFileOverWhenSomethingWasWritten)
{
    CFileMessageLog log(path.c_str());
    log.LogMessage(kInfo, "one", 0);
    log.Flush();
    EXPECT_EQ(Read(path), "one\n");
    // After a flushed line, Reset empties the file and also forgets the last message and the types
    // seen.
    log.Reset();
    EXPECT_EQ(Read(path), "");
    EXPECT_STREQ(log.GetLastMessage().GetString(), "");
    EXPECT_FALSE(log.HasMessages(kInfo));

    log.LogMessage(kError, "two", 0);
    // There is no Flush before this Reset, so "two" may still be buffered. It must not turn up
    // later in front of "three".
    log.Reset();
    log.LogMessage(kWarning, "three", 0);
    log.Flush();
    EXPECT_EQ(Read(path), "three\n");
    EXPECT_FALSE(log.HasMessages(kError));
}

TEST_F(FileMessageLog, ResetOfALogThatWroteNothingKeepsTheFile)
{
    CFileMessageLog log(path.c_str());
    log.LogMessage(kWarning, "w", 0);
    log.Open(path.c_str()); // truncated, and nothing written since
    // This line, written through a second stream, is the marker: it would vanish if Reset
    // truncated the file again.
    std::ofstream(path, std::ios::app) << "external\n";
    log.Reset();
    EXPECT_EQ(Read(path), "external\n");
    // The warning logged before Open is forgotten by now, although Reset left the file alone.
    EXPECT_FALSE(log.HasMessages(kWarning));
}

TEST_F(FileMessageLog, ClosingWritesWhatWasLogged)
{
    {
        // No Flush here: the end of the scope destroys the log, and that alone has to bring the
        // line to the file.
        CFileMessageLog log(path.c_str());
        log.LogMessage(kInfo, "line", 0);
    }
    EXPECT_EQ(Read(path), "line\n");
}

TEST_F(FileMessageLog, AFileThatCannotBeOpenedStillRemembersMessages)
{
    // The parent folder does not exist, so the file cannot be created.
    const std::string missing = (folder / "no-such-folder" / "log.txt").string();
    CFileMessageLog log(missing.c_str());
    // With no file open, logging, Flush and Reset must all be harmless, and the state kept in
    // memory goes on working after them.
    log.LogMessage(kError, "lost", 0);
    log.Flush();
    log.Reset();
    EXPECT_FALSE(std::filesystem::exists(missing));
    log.LogMessage(kWarning, "still remembered", 0);
    EXPECT_STREQ(log.GetLastMessage().GetString(), "still remembered");
    EXPECT_TRUE(log.HasMessages(kWarning));
}

TEST_F(FileMessageLog, OpenMovesToAnotherFile)
{
    const std::string other = (folder / "other.txt").string();
    CFileMessageLog log(path.c_str());
    log.LogMessage(kInfo, "a", 0);
    // Nothing was flushed before the switch, so Open itself must see to it that "a" ends up in the
    // first file.
    log.Open(other.c_str());
    log.LogMessage(kInfo, "b", 0);
    log.Flush();
    EXPECT_EQ(Read(path), "a\n");
    EXPECT_EQ(Read(other), "b\n");
}

TEST_F(FileMessageLog, PathsMayHoldAnyCharacters)
{
    // The name mixes spaces, accented letters, Japanese characters and a number sign. The same
    // narrow string goes to the log and to the reading stream, so both must resolve it to one
    // file.
    const std::string odd = (folder / "journal été 日本 #1.txt").string();
    CFileMessageLog log(odd.c_str());
    log.LogMessage(kInfo, "é", 0);
    log.Flush();
    EXPECT_EQ(Read(odd), "é\n");
}

// Adds nothing to the fixture; the separate suite name lets a test filter select or skip the
// threaded test on its own.
class FileMessageLogThreads : public FileMessageLog {
};

TEST_F(FileMessageLogThreads, LinesWrittenFromSeveralThreadsStayWhole)
{
    CFileMessageLog log(path.c_str());
    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, t] {
            const std::string line = "thread " + std::to_string(t) + " writes a line of some length";
            for (int i = 0; i < kLines; ++i) {
                // The four threads log types 0, 1, 2 and 0, which is why all three named types are
                // expected at the end.
                log.LogMessage(t % 3, line.c_str(), 0);
                // Flushes at i = 0, 50, 100 and so on up to 250, so flushing overlaps with writes
                // from other threads. The two queries after it are there to read the shared state
                // at the same time; their results do not matter.
                if (i % 50 == 0)
                    log.Flush();
                (void)log.GetLastMessage();
                (void)log.HasMessages(kInfo);
            }
        });
    }
    // All writers must be done before the final Flush, or the count below could miss lines.
    for (auto& thread : threads)
        thread.join();
    log.Flush();

    std::ifstream in(path);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        ++count;
        EXPECT_EQ(line.rfind("thread ", 0), 0u) << line;
        // Thread numbers 0 to 3 have one digit, so whole lines all have the same length. A torn or
        // merged line would differ in its length or its start.
        EXPECT_EQ(line.size(), std::string("thread 0 writes a line of some length").size()) << line;
    }
    // 4 threads times 300 lines makes 1200; a lost or split line would change the count.
    EXPECT_EQ(count, kThreads * kLines);
    EXPECT_TRUE(log.HasMessages(kError));
    EXPECT_TRUE(log.HasMessages(kWarning));
    EXPECT_TRUE(log.HasMessages(kInfo));
}

// Records the boxes instead of showing them.
class CRecordingDesktop : public CorvelTest::CNullDesktop {
public:
    // Texts are copied into strings because the pointers passed to ShowMessage need not outlive
    // the call.
    struct CBox {
        void* parent;
        std::string text;
        std::string caption;
        int icon;
    };

    int ShowMessage(void* parent, const char* text, const char* caption, int icon) override
    {
        boxes.push_back({parent, text, caption, icon});
        // Answers as if the user had pressed OK, so the caller goes on without waiting.
        return System::kMessageBoxOK;
    }

    std::vector<CBox> boxes;
};

// The report functions are not handed a desktop, so the fixture installs its own as the current
// one and remembers the one it replaced.
class SkinLoadingReport : public ::testing::Test {
protected:
    void SetUp() override { previous = System::SetDesktopServices(&desktop); }
    // Must run before the fixture is destroyed, or the global setting would point at a dead
    // desktop.
    void TearDown() override { System::SetDesktopServices(previous); }

    void Log(int type, int count, const char* text)
    {
        for (int i = 0; i < count; ++i)
            log.LogMessage(type, text, 0);
    }
    // Counts occurrences that do not overlap by resuming the search after each hit. The part must
    // not be empty, as the search would then stay in place for ever.
    static int CountOf(const std::string& text, const std::string& part)
    {
        int count = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
            ++count;
        return count;
    }

    CRecordingDesktop desktop;
    System::IDesktopServices* previous = nullptr;
    CMemMessageLog log;
    // Only its address matters: it serves as a recognisable parent handle.
    int parent = 0;
};

// Starts with a newline because list entries are also joined by a newline in front of each.
constexpr char kTooMany[] = "\nToo many messages emitted, stopping now.";

TEST_F(SkinLoadingReport, ErrorsAreListedWithTheOthersThatAreShown)
{
    log.LogMessage(kInfo, "i", 0);
    log.LogMessage(kError, "e", 0);
    log.LogMessage(kWarning, "w", 0);
    // The two flags are for warnings and infos, in that order. Infos are off, so "i" is missing
    // from the box, while the error and the warning keep their logged order. Of the path, only the
    // last part is shown.
    AppEngine::ReportSkinLoadingMessages(log, &parent, true, false, "/skins/Main Skin/default.xml");
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].parent, &parent);
    EXPECT_EQ(desktop.boxes[0].caption, "Veldra Loading Error");
    EXPECT_EQ(desktop.boxes[0].icon, System::kMessageBoxError);
    EXPECT_EQ(desktop.boxes[0].text, "There were errors while loading default.xml:\n- error: e\n- warning: w");
}

TEST_F(SkinLoadingReport, AtMostAHundredMessagesAreListed)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> logged; // (type, count) in order
        int listedErrors;
        bool tooMany;
    };
    // Hidden messages take up none of the hundred places, so three warnings before 100 errors
    // change nothing. Once the hundredth is listed, though, a further message brings the closing
    // notice even if it would have been hidden, as in the third case.
    const Case cases[] = {
        {"150 errors", {{kError, 150}}, 100, true},
        {"100 errors", {{kError, 100}}, 100, false},
        {"100 errors then hidden warnings", {{kError, 100}, {kWarning, 3}}, 100, true},
        {"hidden warnings then 100 errors", {{kWarning, 3}, {kError, 100}}, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        desktop.boxes.clear();
        for (const auto& [type, count] : c.logged)
            Log(type, count, "x");
        AppEngine::ReportSkinLoadingMessages(log, nullptr, false, false, "a.xml");
        ASSERT_EQ(desktop.boxes.size(), 1u);
        const std::string& text = desktop.boxes[0].text;
        EXPECT_EQ(CountOf(text, "\n- error: x"), c.listedErrors);
        EXPECT_EQ(CountOf(text, kTooMany), c.tooMany ? 1 : 0);
        if (c.tooMany) {
            // The notice has to be the very end of the text, not just somewhere in it.
            EXPECT_EQ(text.substr(text.size() - std::string(kTooMany).size()), kTooMany);
        }
    }
}

TEST_F(SkinLoadingReport, WarningsAreShownOnlyWhenAsked)
{
    log.LogMessage(kWarning, "w", 0);
    log.LogMessage(kInfo, "i", 0);
    AppEngine::ReportSkinLoadingMessages(log, nullptr, true, true, "a.xml");
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].caption, "Veldra Warning");
    EXPECT_EQ(desktop.boxes[0].icon, System::kMessageBoxWarning);
    EXPECT_EQ(desktop.boxes[0].text, "There were warnings while loading a.xml:\n- warning: w\n- info: i");

    // Hidden warnings: the load counts as a success.
    desktop.boxes.clear();
    // The same log is reported again with warnings off. The box now takes the info form: entries
    // carry no type prefix, the warning is left out, and the success line comes last.
    AppEngine::ReportSkinLoadingMessages(log, nullptr, false, true, "a.xml");
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].caption, "Veldra Info");
    EXPECT_EQ(desktop.boxes[0].icon, System::kMessageBoxInfo);
    EXPECT_EQ(desktop.boxes[0].text, "Information logged while loading a.xml:\n- i\n- Skin loading successful");
}

TEST_F(SkinLoadingReport, ASuccessIsLoggedEachTimeEvenWithoutABox)
{
    log.LogMessage(kInfo, "i", 0);
    // Infos are off and nothing went wrong, so no box appears, but each call still appends its
    // success line: two calls, two lines.
    AppEngine::ReportSkinLoadingMessages(log, nullptr, true, false, "a.xml");
    AppEngine::ReportSkinLoadingMessages(log, nullptr, true, false, "a.xml");
    EXPECT_TRUE(desktop.boxes.empty());
    EXPECT_EQ(Texts(log), (std::vector<std::string>{"i", "Skin loading successful", "Skin loading successful"}));
    EXPECT_EQ(log.GetMessages().back().type, kInfo);
}

TEST_F(SkinLoadingReport, AnEmptySkinNameIsCalledTheSkin)
{
    // The second path ends in a separator, so its last part is empty too. The cast is needed
    // because a bare nullptr would leave the list without a single element type.
    for (const char* path : {"", "/skins/", static_cast<const char*>(nullptr)}) {
        desktop.boxes.clear();
        log.Clear();
        log.LogMessage(kError, "e", 0);
        AppEngine::ReportSkinLoadingMessages(log, nullptr, false, false, path);
        ASSERT_EQ(desktop.boxes.size(), 1u);
        EXPECT_EQ(desktop.boxes[0].text, "There were errors while loading the skin:\n- error: e");
    }
}

// Reuses the temporary folder and path of the file tests and adds the memory log that serves as
// the source.
class SkinLoadingFile : public FileMessageLog {
protected:
    CMemMessageLog log;
};

TEST_F(SkinLoadingFile, TheOutcomeIsWrittenWithoutCap)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, const char*>> logged;
        bool showWarnings;
        bool showInfos;
        const char* skinPath;
        std::string expected;
    };
    // With an error present, messages of all types are copied whatever the flags say; with
    // warnings shown, warnings and infos are. A success writes infos only if asked, and then skips
    // the warning. An empty path gives a different wording for errors than for warnings.
    const Case cases[] = {
        {"errors copy everything", {{kInfo, "i"}, {kError, "e"}, {kWarning, "w"}}, false, false, "",
         "There were errors while loading the Veldra file:\ni\ne\nw\n"},
        {"warnings copy warnings and infos", {{kInfo, "i"}, {kWarning, "w"}}, true, false, "/s/b.xml",
         "There were warnings while loading b.xml:\ni\nw\n"},
        {"warnings without a name", {{kWarning, "w"}}, true, false, "", "There were warnings while loading the skin:\nw\n"},
        {"success with infos", {{kInfo, "i"}, {kWarning, "w"}}, false, true, "b.xml", "i\nSkin loading successful\n"},
        {"success without infos", {{kInfo, "i"}}, false, false, "b.xml", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        for (const auto& [type, text] : c.logged)
            log.LogMessage(type, text, 0);
        AppEngine::WriteSkinLoadingMessages(log, path.c_str(), c.showWarnings, c.showInfos, c.skinPath);
        // The cases share one file, so each call must replace the content. The last case expects
        // an empty file although the case before it wrote two lines.
        EXPECT_EQ(Read(path), c.expected);
    }

    log.Clear();
    for (int i = 0; i < 150; ++i)
        log.LogMessage(kError, "e", 0);
    AppEngine::WriteSkinLoadingMessages(log, path.c_str(), false, false, "b.xml");
    std::ifstream in(path);
    int lines = 0;
    for (std::string line; std::getline(in, line);)
        ++lines;
    // One heading and 150 errors make 151 lines, well past the hundred that a box would list.
    EXPECT_EQ(lines, 151);
}

} // namespace
