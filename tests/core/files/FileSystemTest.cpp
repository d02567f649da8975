/*
 * Runs the file helpers against the real disk, from existence checks and tree copies to atomic
 * saves, known folders and launching programs. The tests that write do so below a CScratchFolder,
 * and results handed back through a char*& belong to the caller, who collects them with TakeText
 * or delete[]. Tests that redirect TMPDIR or XDG_DOCUMENTS_DIR change the whole process, so
 * CEnvironmentOverride puts the old value back at the end of its scope. The folder tests read
 * XDG_DOCUMENTS_DIR and XDG_CONFIG_HOME without a null check, so both must be set before the
 * program starts, and the expected names need the binary to be called test_core.
 */
#include "core/files/FileSystem.h"
#include "core/files/Module.h"

#include "platform/files/Files.h"
#include "platform/files/FilesTestSupport.h"
#include "support/FileSizeLimit.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace Corvel::System;
using CorvelTest::CScratchFolder;
using CorvelTest::ReadWholeFile;
using CorvelTest::TakeText;

TEST(FileSystem, ExistenceAndFolders)
{
    CScratchFolder scratch;
    const std::string file = scratch.Write("f.txt");
    EXPECT_TRUE(FileExists(file.c_str()));
    EXPECT_TRUE(FileExists(scratch.Path().c_str()));
    EXPECT_FALSE(FileExists(scratch.Path("missing").c_str()));
    // Null and empty paths are answered with false, so callers may pass an unset path without
    // testing it first.
    EXPECT_FALSE(FileExists(nullptr));
    EXPECT_FALSE(FileExists(""));

    EXPECT_TRUE(IsFolder(scratch.Path().c_str()));
    EXPECT_FALSE(IsFolder(file.c_str()));
    EXPECT_FALSE(IsFolder(nullptr));

    EXPECT_TRUE(CreateFolder(scratch.Path("new").c_str()));
    EXPECT_TRUE(CreateFolder(scratch.Path("new").c_str())) << "an existing folder counts as created";
    EXPECT_FALSE(CreateFolder(file.c_str())) << "a file is in the way";
    EXPECT_FALSE(CreateFolder(scratch.Path("a/b").c_str())) << "one level only";
}

TEST(FileSystem, CreateFolderTree)
{
    CScratchFolder scratch;
    const std::string deep = scratch.Path("a/b/c/d");
    EXPECT_TRUE(CreateFolderTree(deep.c_str()));
    EXPECT_TRUE(IsFolder(deep.c_str()));
    // Asking again for a tree that is already there succeeds, as with CreateFolder.
    EXPECT_TRUE(CreateFolderTree(deep.c_str()));
    EXPECT_TRUE(CreateFolderTree((scratch.Path("x\\y")).c_str())) << "stored separators accepted";
    EXPECT_TRUE(IsFolder(scratch.Path("x/y").c_str()));

    const std::string file = scratch.Write("file");
    // A regular file stands where a parent folder would have to be, so no level below it can be
    // made.
    EXPECT_FALSE(CreateFolderTree((file + "/sub/dir").c_str()));
    EXPECT_FALSE(CreateFolderTree(""));
    EXPECT_FALSE(CreateFolderTree(nullptr));
}

TEST(FileSystem, CopyAndDeleteFiles)
{
    CScratchFolder scratch;
    // The explicit length keeps the zero byte: built from the literal alone the string would end
    // after "a", and a copy that stopped at a zero would pass unnoticed.
    const std::string source = scratch.Write("src.bin", std::string("a\0b", 3));
    // The 26 characters here are longer than the 3 copied over them, so a copy that did not cut
    // the target to its new length would leave a tail.
    const std::string target = scratch.Write("dst.bin", "old content that is longer");
    EXPECT_TRUE(CopyFile(source.c_str(), target.c_str()));
    EXPECT_EQ(ReadWholeFile(target), std::string("a\0b", 3));

    // Copying a file onto itself must not truncate it.
    EXPECT_FALSE(CopyFile(source.c_str(), source.c_str()));
    EXPECT_EQ(ReadWholeFile(source), std::string("a\0b", 3));
    EXPECT_FALSE(CopyFile(scratch.Path("missing").c_str(), target.c_str()));
    EXPECT_FALSE(CopyFile(scratch.Path().c_str(), target.c_str())) << "a folder is not a file";

    EXPECT_TRUE(DeleteFile(target.c_str()));
    EXPECT_FALSE(FileExists(target.c_str()));
    // The file went with the first call, and deleting what is not there counts as a failure.
    EXPECT_FALSE(DeleteFile(target.c_str()));
    EXPECT_FALSE(DeleteFile(scratch.MakeFolder("folder").c_str()));
    EXPECT_TRUE(IsFolder(scratch.Path("folder").c_str()));
}

TEST(FileSystem, CopyFolderCopiesTheTree)
{
    CScratchFolder scratch;
    scratch.Write("src/a.txt", "A");
    scratch.Write("src/sub/b.txt", "B");
    scratch.Write("src/sub/deeper/c.txt", "C");
    // No file inside would bring this folder across, so it arrives only if folders are copied in
    // their own right.
    scratch.MakeFolder("src/empty");
    EXPECT_TRUE(CopyFolder(scratch.Path("src").c_str(), scratch.Path("dst").c_str()));
    EXPECT_EQ(ReadWholeFile(scratch.Path("dst/a.txt")), "A");
    EXPECT_EQ(ReadWholeFile(scratch.Path("dst/sub/b.txt")), "B");
    EXPECT_EQ(ReadWholeFile(scratch.Path("dst/sub/deeper/c.txt")), "C");
    EXPECT_TRUE(IsFolder(scratch.Path("dst/empty").c_str()));
}

TEST(FileSystem, CopyFolderRefusals)
{
    CScratchFolder scratch;
    const std::string file = scratch.Write("file");
    scratch.Write("src/a.txt");
    // The source is refused before the destination is made: the next check finds no dst left over
    // from the failed call.
    EXPECT_FALSE(CopyFolder(file.c_str(), scratch.Path("dst").c_str()));
    EXPECT_FALSE(FileExists(scratch.Path("dst").c_str()));
    // A destination that cannot be created: nothing is copied.
    EXPECT_FALSE(CopyFolder(scratch.Path("src").c_str(), (file + "/dst").c_str()));
    EXPECT_FALSE(CopyFolder(scratch.Path("src").c_str(), scratch.Path("src").c_str()));
    EXPECT_FALSE(CopyFolder(nullptr, scratch.Path("dst").c_str()));
}

TEST(FileSystem, CopyFolderEndsOnLinkLoopsAndCopiesIntoItself)
{
    CScratchFolder scratch;
    scratch.Write("src/a.txt", "A");
    scratch.Write("src/sub/b.txt", "B");
    // The link leads back to the top of the source, so a copy that followed it blindly would go on
    // through sub/loop/sub/loop.
    fs::create_directory_symlink(scratch.Path("src"), scratch.Path("src/sub/loop"));
    EXPECT_TRUE(CopyFolder(scratch.Path("src").c_str(), scratch.Path("dst").c_str()));
    EXPECT_EQ(ReadWholeFile(scratch.Path("dst/sub/b.txt")), "B");
    EXPECT_FALSE(FileExists(scratch.Path("dst/sub/loop/a.txt").c_str()));

    // The copy lies inside its source: it is not copied into itself again.
    EXPECT_TRUE(CopyFolder(scratch.Path("src").c_str(), scratch.Path("src/copy").c_str()));
    EXPECT_EQ(ReadWholeFile(scratch.Path("src/copy/a.txt")), "A");
    EXPECT_FALSE(FileExists(scratch.Path("src/copy/copy").c_str()));
}

namespace {

// Accepts names that end in ".vst3" and notes what it was asked, so that a test can see which
// folder FindFile passed along with a name.
class CSuffixCheck : public IFindFileCheck {
public:
    bool Check(const char* folder, const char* fileName) override
    {
        ++calls;
        // Copied into a string, so the test can read it after the search whatever becomes of the
        // pointer.
        lastFolder = folder;
        const std::string name(fileName);
        // The length test comes first because size() - 5 would wrap round for a shorter name. It
        // also turns down a bare ".vst3": 5 > 5 is false, while "a.vst3" with 6 characters passes.
        return name.size() > 5 && name.compare(name.size() - 5, 5, ".vst3") == 0;
    }
    int calls = 0;
    std::string lastFolder;
};

} // namespace

TEST(FileSystem, FindFileSearchesDepthFirst)
{
    CScratchFolder scratch;
    scratch.Write("root/one/two/wanted.dll");
    scratch.Write("root/other.dll");
    char* found = nullptr;
    EXPECT_TRUE(FindFile(scratch.Path("root").c_str(), "wanted.dll", found));
    EXPECT_EQ(TakeText(found), scratch.Path("root/one/two/wanted.dll"));

    // A pointer that is neither null nor valid shows that a failed search itself resets the
    // result; it is never read through or freed.
    found = reinterpret_cast<char*>(1);
    EXPECT_FALSE(FindFile(scratch.Path("root").c_str(), "Wanted.dll", found)) << "names match exactly";
    EXPECT_EQ(found, nullptr);
    EXPECT_FALSE(FindFile(scratch.Path("missing").c_str(), "wanted.dll", found));
    EXPECT_EQ(found, nullptr);

    EXPECT_TRUE(FindFile(scratch.Path("root").c_str(), "wanted.dll", found, false, nullptr))
        << "the flag does not stop the descent";
    EXPECT_EQ(TakeText(found), scratch.Path("root/one/two/wanted.dll"));
}

TEST(FileSystem, FindFileAsksTheCheck)
{
    CScratchFolder scratch;
    scratch.Write("root/a.txt");
    scratch.Write("root/plugins/Synth.vst3");
    CSuffixCheck check;
    char* found = nullptr;
    // No file is called "ignored", so a hit can only come from the check, which takes the place of
    // the name comparison.
    EXPECT_TRUE(FindFile(scratch.Path("root").c_str(), "ignored", found, &check));
    EXPECT_EQ(TakeText(found), scratch.Path("root/plugins/Synth.vst3"));
    // The search stops at the first name accepted, so the last folder seen is the one holding the
    // match, without the file name.
    EXPECT_EQ(check.lastFolder, scratch.Path("root/plugins"));
    // Only a lower bound holds: the order in which a folder lists its entries is not fixed, so
    // a.txt may or may not be asked about before the match.
    EXPECT_GE(check.calls, 1);
}

TEST(FileSystem, FindFileEndsOnLinkLoops)
{
    CScratchFolder scratch;
    scratch.Write("root/a/file.txt");
    // One link leads to the root and one to the folder it lies in, so the walk must notice both a
    // distant and an immediate return.
    fs::create_directory_symlink(scratch.Path("root"), scratch.Path("root/a/up"));
    fs::create_directory_symlink(scratch.Path("root/a"), scratch.Path("root/a/self"));
    char* found = nullptr;
    // A name that does not exist forces the walk through the whole tree; a hit could end it before
    // it met either link.
    EXPECT_FALSE(FindFile(scratch.Path("root").c_str(), "absent", found));
    EXPECT_EQ(found, nullptr);
    EXPECT_TRUE(FindFile(scratch.Path("root").c_str(), "file.txt", found));
    delete[] found;
}

namespace {

// Sets an environment variable for one scope.
class CEnvironmentOverride {
public:
    // Remembers the present value, then replaces it. Only the pointer to the name is kept, so the
    // name must outlive the object, as the literals used here do.
    CEnvironmentOverride(const char* name, const std::string& value) : m_name(name)
    {
        // A null result means the variable was not set, which differs from set but empty; m_had
        // keeps the two apart for the destructor.
        if (const char* old = std::getenv(name)) {
            m_had = true;
            // Copied before setenv runs, since the text getenv points to may change or vanish with
            // that call.
            m_old = old;
        }
        setenv(name, value.c_str(), 1);
    }
    // Restores the old value, or removes the variable if there was none. Overrides of one name may
    // nest, because scopes end in reverse order: in CreateTempFile the inner one puts back the
    // scratch folder, then the outer one the original TMPDIR.
    ~CEnvironmentOverride()
    {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had = false;
    std::string m_old;
};

} // namespace

TEST(FileSystem, CreateTempFile)
{
    CScratchFolder scratch;
    CEnvironmentOverride tmp("TMPDIR", scratch.Path());
    char* first = nullptr;
    char* second = nullptr;
    ASSERT_TRUE(CreateTempFile("Tavern", first));
    // The first file still exists at this point, so the second call has to settle on another name.
    ASSERT_TRUE(CreateTempFile("Tavern", second));
    const std::string a = TakeText(first);
    const std::string b = TakeText(second);
    EXPECT_NE(a, b);
    for (const std::string& path : {a, b}) {
        EXPECT_EQ(fs::path(path).parent_path(), fs::path(scratch.Path()));
        // Three letters of the prefix are enough: "Tavern" has to show up at least as "Tav" at the
        // very start of the name.
        EXPECT_EQ(fs::path(path).filename().string().rfind("Tav", 0), 0u) << path;
        EXPECT_TRUE(fs::is_regular_file(path));
        // The call creates the file and does not merely propose a name; it is there, with nothing
        // in it.
        EXPECT_EQ(fs::file_size(path), 0u);
    }

    char* odd = nullptr;
    ASSERT_TRUE(CreateTempFile("a/b", odd));
    EXPECT_EQ(fs::path(TakeText(odd)).parent_path(), fs::path(scratch.Path())) << "a prefix never makes a sub-folder";

    // Overrides TMPDIR a second time, now with a folder that does not exist, to make the creation
    // fail.
    CEnvironmentOverride missing("TMPDIR", scratch.Path("missing"));
    char* none = reinterpret_cast<char*>(1);
    EXPECT_FALSE(CreateTempFile("Tav", none));
    EXPECT_EQ(none, nullptr);
}

TEST(FileSystem, SavesReplaceTheFileWholeOrNotAtAll)
{
    CScratchFolder scratch;
    const std::string path = scratch.Write("user.preset", "old content");
    // A mode that a newly made file would hardly have by itself (0600 and 0644 are the usual
    // ones), so that finding it later shows it was carried over.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // 65536 bytes against the limit of 1024 below, so the failing save breaks off in its data
    // rather than at opening the file.
    const std::string big(64 * 1024, 'n');
    {
        // Held in a block of its own, because the same data must be saved successfully once the
        // limit is gone.
        CorvelTest::CFileSizeLimit fullDisk(1024);
        ASSERT_TRUE(fullDisk.IsValid());
        testing::internal::CaptureStderr();
        EXPECT_FALSE(SaveFileAtomically(path.c_str(), big.data(), big.size()));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("could not be written"), std::string::npos) << log;
        EXPECT_NE(log.find(path), std::string::npos) << log;
    }
    EXPECT_EQ(ReadWholeFile(path), "old content");
    // The one entry expected is user.preset itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.Path()), fs::directory_iterator()), 1)
        << "no temporary file is left behind";

    ASSERT_TRUE(SaveFileAtomically(path.c_str(), big.data(), big.size()));
    EXPECT_EQ(ReadWholeFile(path), big);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "the new file keeps the old one's permissions";

    const std::string fresh = scratch.Path("new.xml");
    // Zero bytes are a valid save and leave an empty file, not a failure.
    ASSERT_TRUE(SaveFileAtomically(fresh.c_str(), "", 0));
    EXPECT_TRUE(fs::is_regular_file(fresh));
    testing::internal::CaptureStderr();
    // A save does not create the folder it writes to; a missing one fails and is reported like a
    // failed write.
    EXPECT_FALSE(SaveFileAtomically(scratch.Path("missing/x.xml").c_str(), "x", 1));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("could not be written"), std::string::npos);
}

// A save killed with SIGKILL leaves its temporary, which nothing but us would ever remove: the next
// save into the folder removes it. A save in progress in another process (its temporary locked)
// keeps its own, and files of other names stay.
TEST(FileSystem, SavesRemoveTheTemporariesOfKilledSaves)
{
    CScratchFolder scratch;
    // Six letters follow the prefix, as in a real temporary's name, so only the lock can spare
    // this file from the clean-up.
    const std::string killed = scratch.Path(".corvel-save-Killed");
    // Carries one byte from the child to the parent, telling whether the locked temporary could be
    // made.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t saver = ::fork();
    ASSERT_GE(saver, 0);
    if (saver == 0) {
        // As a save holds its temporary while it writes, until it is killed.
        const char answer = Corvel::Platform::CreateLockedTemporary(killed.c_str()) >= 0 ? 'y' : 'n';
        (void)!::write(ready[1], &answer, 1);
        // The child must stay alive to keep its lock, and must not return into the test framework,
        // where it would run on as a second copy of the test program.
        for (;;)
            ::pause();
    }
    char answer = 0;
    // Blocks until the child has answered, so the first save cannot look at the folder before the
    // lock is in place.
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_EQ(answer, 'y');
    // Near misses of the pattern, which is the prefix and exactly six letters or digits: "Other"
    // has five, "toolong" seven, "notes" stands before the prefix, and "Ab-2cd" has six characters
    // but one is a hyphen.
    const std::string others[] = {scratch.Write(".corvel-save-Other"), scratch.Write(".corvel-save-toolong"),
                                  scratch.Write("notes.corvel-save-Ab12cd"), scratch.Write(".corvel-save-Ab-2cd")};
    // A name that fits the pattern and that no process has locked: the leftover the next save has
    // to clear.
    const std::string left = scratch.Write(".corvel-save-Left12", "what a killed save wrote");

    const std::string path = scratch.Path("user.preset");
    ASSERT_TRUE(SaveFileAtomically(path.c_str(), "one", 3));
    EXPECT_FALSE(fs::exists(left)) << "the temporary nobody holds is gone";
    EXPECT_TRUE(fs::exists(killed)) << "the save in progress keeps its temporary";

    ::kill(saver, SIGKILL);
    int status = 0;
    // kill only sends the signal. Once the child has been waited for, its descriptors are closed
    // and its lock is released, so the save below finds the temporary free.
    ASSERT_EQ(::waitpid(saver, &status, 0), saver);
    ASSERT_TRUE(SaveFileAtomically(path.c_str(), "two", 3));
    EXPECT_FALSE(fs::exists(killed)) << "the killed save's temporary is gone";
    EXPECT_EQ(ReadWholeFile(path), "two");
    for (const std::string& other : others)
        EXPECT_TRUE(fs::exists(other)) << other;
    // The saves have already cleared the folder, and the four files of other names do not count as
    // leftovers.
    EXPECT_EQ(RemoveStaleSaveTemporaries(scratch.Path().c_str()), 0);
}

TEST(FileSystem, DataFolders)
{
    const std::string documents = std::getenv("XDG_DOCUMENTS_DIR");
    const std::string config = std::getenv("XDG_CONFIG_HOME");

    char* path = nullptr;
    GetDocumentsSubfolder("Ostrel Audio", "Ostrel's Quenvo", path);
    const std::string subfolder = TakeText(path);
    EXPECT_EQ(subfolder, documents + "/Ostrel Audio/Ostrel's Quenvo");
    EXPECT_TRUE(IsFolder(subfolder.c_str()));

    // Names from a package are single levels: they never climb out of the documents folder.
    GetDocumentsSubfolder("..", "a/../../b", path);
    // A name that is just ".." becomes "__". In the other name each separator turns into an
    // underscore while the dots stay, so "a/../../b" gives the single level "a_.._.._b".
    EXPECT_EQ(TakeText(path), documents + "/__/a_.._.._b");

    GetDocumentsSubfolder("", "Only", path);
    // An empty maker's name drops its level instead of leaving a doubled separator.
    EXPECT_EQ(TakeText(path), documents + "/Only");

    // Without a base folder the result is empty; joining the rest anyway would point to /x/y at
    // the root of the disk.
    CreateDataFolder("", "x", "y", path);
    EXPECT_EQ(TakeText(path), "");

    // This program's own name: the module holding this code is the test program.
    GetModuleAppDataFolder("Maker", path);
    const std::string appData = TakeText(path);
    EXPECT_EQ(appData, config + "/Maker/test_core");
    EXPECT_TRUE(IsFolder(appData.c_str()));

    GetModuleDocumentsFolder("Maker", path);
    EXPECT_EQ(TakeText(path), documents + "/Maker/test_core");

    GetModuleDataFolder(path);
    const std::string dataFolder = TakeText(path);
    // This folder lies beside the module's own file, unlike the two above, which lie below the
    // user's folders.
    EXPECT_EQ(dataFolder, fs::path(CModule(nullptr).GetPath()).parent_path().string() + "/test_core data");
    EXPECT_FALSE(FileExists(dataFolder.c_str())) << "the data folder is not created";
}

TEST(FileSystem, KnownFolders)
{
    char* path = nullptr;
    // Zero is the success code of these getters, not a false.
    EXPECT_EQ(GetDocumentsFolder(path), 0);
    EXPECT_EQ(TakeText(path), std::getenv("XDG_DOCUMENTS_DIR"));
    EXPECT_EQ(GetAppDataFolder(path), 0);
    EXPECT_EQ(TakeText(path), std::getenv("XDG_CONFIG_HOME"));
    EXPECT_EQ(GetProgramFilesFolder(path), 0);
    const std::string programs = TakeText(path);
    EXPECT_FALSE(programs.empty());
    GetProgramFilesX64Folder(path);
    // There is one programs folder here, so the 64-bit and 32-bit variants give the same answer as
    // the plain call.
    EXPECT_EQ(TakeText(path), programs);
    GetProgramFilesX86Folder(path);
    EXPECT_EQ(TakeText(path), programs);

    // A new documents folder is created on demand; a long path is not cut to a fixed size.
    CScratchFolder scratch;
    // More than 400 characters in all, past a 260-character buffer, while each single name stays
    // below the 255 bytes that common file systems allow.
    const std::string deep = scratch.Path(std::string(200, 'd') + "/" + std::string(200, 'e') + "/Documents");
    CEnvironmentOverride documents("XDG_DOCUMENTS_DIR", deep);
    EXPECT_EQ(GetDocumentsFolder(path), 0);
    EXPECT_EQ(TakeText(path), deep);
    EXPECT_TRUE(IsFolder(deep.c_str()));
}

TEST(FileSystem, ModuleRecords)
{
    // Null asks for the module that contains this code; the default constructor below asks for the
    // running program. Here both are the test program.
    const CModule self(nullptr);
    EXPECT_EQ(fs::path(self.GetPath()).filename(), "test_core");
    EXPECT_STREQ(self.GetFileName(), "test_core");
    EXPECT_NE(self.GetHandle(), nullptr);
    EXPECT_TRUE(fs::path(self.GetPath()).is_absolute());

    const CModule host;
    EXPECT_EQ(std::string(host.GetPath()), fs::read_symlink("/proc/self/exe").string());

    // A handle taken from one record leads back to the same file.
    const CModule byHandle(self.GetHandle());
    EXPECT_STREQ(byHandle.GetPath(), self.GetPath());

    const CModule copy(self);
    EXPECT_STREQ(copy.GetPath(), self.GetPath());
}

TEST(FileSystem, ShellOpenCommands)
{
    CScratchFolder scratch;
    const std::string file = scratch.Write("my docs/read me.txt");
    const std::string folder = scratch.Path("my docs");
    using Command = std::vector<std::string>;
    // Each expected command is an argument list, program first, so a path with spaces stays one
    // element. Quotes around a stored path are removed, and an empty list means there is nothing
    // to start.
    const struct {
        std::string path;
        const char* application;
        Command command;
    } cases[] = {
        {"https://example.org/Skins/?plugin", nullptr, {"xdg-open", "https://example.org/Skins/?plugin"}},
        {file, "", {"xdg-open", file}},
        {"", nullptr, {}},
        {file, "gedit", {"gedit", file}},
        {"\"" + file + "\"", "gedit", {"gedit", file}},
        {"", "gedit", {"gedit"}},
        // Revealing a file opens its folder; a folder opens itself.
        {file, "explorer.exe", {"xdg-open", folder}},
        {folder, "explorer.exe", {"xdg-open", folder}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeShellOpenCommand(c.path.c_str(), c.application), c.command) << c.path;
    EXPECT_EQ(MakeShellOpenCommand(nullptr, nullptr), Command{});
}

TEST(FileSystem, ShellOpenRunsTheApplicationWithoutAShell)
{
    CScratchFolder scratch;
    // Characters a shell would act on reach the program as one plain argument.
    const std::string target = scratch.Path("a b;touch c$(x)");
    ASSERT_TRUE(ShellOpen(target.c_str(), "touch"));
    // ShellOpen may return before the program has done its work, so the file is polled for, with a
    // limit that turns a hang into a failure.
    const auto deadline = std::chrono::steady_clock::now() + TestSupport::kHangLimit;
    while (!FileExists(target.c_str()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(FileExists(target.c_str()));
    EXPECT_FALSE(FileExists(scratch.Path("c").c_str()));

    // A program that cannot be found is reported to the caller, not lost in the started process.
    EXPECT_FALSE(ShellOpen(target.c_str(), "corvel-no-such-program"));
    EXPECT_FALSE(ShellOpen("", nullptr));
}
