/*
 * Checks the file helpers against real entries in a scratch folder, and the known-folder lookups
 * against environment variables changed for the length of a scope. Each test that touches the disk
 * makes its own scratch folder, so none depends on what another left. Steps within a test do build
 * on each other: a folder or link made early is compared or removed further on.
 */
#include "platform/files/Files.h"
#include "platform/files/KnownFolders.h"

#include "platform/files/FilesTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace Corvel::Platform;
using CorvelTest::CScratchFolder;
using CorvelTest::ReadWholeFile;

namespace {

// Sets a variable, or unsets it for a null value, until the scope ends. Overrides of the same
// variable must end in reverse order, or an older value comes back too late. The environment
// belongs to the whole process, so no other thread may read it meanwhile.
class CEnvironmentOverride {
public:
    CEnvironmentOverride(const char* name, const char* value) : m_name(name)
    {
        // The old value is copied before the change, because setenv and unsetenv may invalidate
        // what getenv returned.
        if (const char* old = std::getenv(name)) {
            m_had = true;
            m_old = old;
        }
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~CEnvironmentOverride()
    {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    // Kept as a pointer and used again by the destructor, so the name must outlive the object;
    // string literals do.
    const char* m_name;
    // Tells a variable that was unset from one set to an empty text, which m_old alone could not.
    bool m_had = false;
    std::string m_old;
};

} // namespace

TEST(PlatformFiles, Separators)
{
    EXPECT_EQ(kPathSeparator, '/');
    EXPECT_TRUE(IsPathSeparator('/'));
    EXPECT_TRUE(IsPathSeparator('\\'));
    EXPECT_FALSE(IsPathSeparator(':'));
}

TEST(PlatformFiles, EntriesAndFolders)
{
    CScratchFolder scratch;
    const std::string file = scratch.Write("f");
    EXPECT_TRUE(PathExists(file.c_str()));
    EXPECT_FALSE(IsDirectory(file.c_str()));
    EXPECT_FALSE(PathExists(nullptr));
    EXPECT_FALSE(PathExists(""));

    EXPECT_TRUE(MakeDirectory(scratch.Path("d").c_str()));
    // Making a folder that already exists counts as success; a file of that name does not.
    EXPECT_TRUE(MakeDirectory(scratch.Path("d").c_str()));
    EXPECT_FALSE(MakeDirectory(file.c_str()));

    FolderIdentity a;
    FolderIdentity b;
    fs::create_directory_symlink(scratch.Path("d"), scratch.Path("link"));
    ASSERT_TRUE(GetFolderIdentity(scratch.Path("d").c_str(), a));
    ASSERT_TRUE(GetFolderIdentity(scratch.Path("link").c_str(), b));
    EXPECT_EQ(a, b) << "a link to a folder is that folder";
    EXPECT_FALSE(GetFolderIdentity(file.c_str(), b));

    EXPECT_TRUE(RemoveFile(file.c_str()));
    EXPECT_FALSE(RemoveFile(scratch.Path("d").c_str()));
    EXPECT_TRUE(RemoveFile(scratch.Path("link").c_str())) << "a link is removed, not its folder";
    EXPECT_TRUE(IsDirectory(scratch.Path("d").c_str()));
}

TEST(PlatformFiles, CopyRegularFile)
{
    CScratchFolder scratch;
    const std::string big(200000, 'q');
    const std::string source = scratch.Write("script.sh", big);
    ::chmod(source.c_str(), 0750);
    const std::string target = scratch.Path("copy.sh");
    ASSERT_TRUE(CopyRegularFile(source.c_str(), target.c_str()));
    EXPECT_EQ(ReadWholeFile(target), big);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);

    // The alias leads back to the source, so opening it for writing with truncation would empty
    // the file being read. The content is therefore compared again after the refusal.
    fs::create_symlink(source, scratch.Path("alias"));
    EXPECT_FALSE(CopyRegularFile(source.c_str(), scratch.Path("alias").c_str())) << "the same file under another name";
    EXPECT_EQ(ReadWholeFile(source), big);
    EXPECT_FALSE(CopyRegularFile(source.c_str(), scratch.Path("no/such/folder/x").c_str()));
    EXPECT_FALSE(CopyRegularFile(nullptr, target.c_str()));
}

TEST(PlatformFiles, FolderListing)
{
    CScratchFolder scratch;
    scratch.Write("file");
    scratch.MakeFolder("sub");
    fs::create_directory_symlink(scratch.Path("sub"), scratch.Path("to-sub"));
    fs::create_symlink(scratch.Path("missing"), scratch.Path("broken"));

    CFolderListing listing;
    EXPECT_FALSE(listing.IsOpen());
    std::map<std::string, bool> entries;
    // Open already stands on the first entry, so Read comes only after the body has used it. The
    // map makes the order of the entries irrelevant.
    for (bool more = listing.Open(scratch.Path().c_str()); more; more = listing.Read())
        entries[listing.GetName()] = listing.IsFolder();
    EXPECT_FALSE(listing.IsOpen());
    EXPECT_STREQ(listing.GetName(), "");
    // Links are judged by what they lead to: to-sub counts as a folder, while broken, whose target
    // is missing, is still listed, but not as one.
    EXPECT_EQ(entries, (std::map<std::string, bool>{
                           {".", true}, {"..", true}, {"file", false}, {"sub", true}, {"to-sub", true}, {"broken", false}}));

    EXPECT_TRUE(listing.Open(scratch.Path().c_str()));
    listing.Close();
    EXPECT_FALSE(listing.IsOpen());
    EXPECT_FALSE(listing.Open(scratch.Path("file").c_str()));
    EXPECT_FALSE(listing.Open(nullptr));
}

TEST(PlatformFiles, UniqueTempFiles)
{
    CScratchFolder scratch;
    CEnvironmentOverride tmp("TMPDIR", (scratch.Path() + "/").c_str());
    std::string path;
    ASSERT_TRUE(CreateUniqueTempFile("\xC3\xA9t\xC3\xA9-long", path));
    const std::string name = fs::path(path).filename().string();
    EXPECT_EQ(name.rfind("\xC3\xA9t\xC3\xA9", 0), 0u) << "three characters, not three bytes";
    // The kept prefix is 2 + 1 + 2 = 5 bytes in UTF-8, and six more characters make the name
    // unique: 11 in all.
    EXPECT_EQ(name.size(), 5u + 6u);
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(scratch.Path()));
    ASSERT_TRUE(CreateUniqueTempFile(nullptr, path));
    EXPECT_EQ(fs::path(path).filename().string().size(), 6u);
}

TEST(PlatformFiles, KnownFoldersFollowXdg)
{
    // Holds for both blocks below, so the fallbacks under the home folder come out the same on any
    // machine.
    CEnvironmentOverride home("HOME", "/home/tester");
    {
        CEnvironmentOverride documents("XDG_DOCUMENTS_DIR", "/data/docs");
        CEnvironmentOverride config("XDG_CONFIG_HOME", "/data/config");
        CEnvironmentOverride tmp("TMPDIR", "/data/tmp");
        EXPECT_EQ(GetDocumentsFolder(), "/data/docs");
        EXPECT_EQ(GetApplicationDataFolder(), "/data/config");
        EXPECT_EQ(GetTemporaryFolder(), "/data/tmp");
    }
    {
        // Relative or empty values do not count.
        CEnvironmentOverride documents("XDG_DOCUMENTS_DIR", "docs");
        CEnvironmentOverride config("XDG_CONFIG_HOME", "");
        CEnvironmentOverride tmp("TMPDIR", nullptr);
        EXPECT_EQ(GetHomeFolder(), "/home/tester");
        EXPECT_EQ(GetDocumentsFolder(), "/home/tester/Documents");
        EXPECT_EQ(GetApplicationDataFolder(), "/home/tester/.config");
        EXPECT_EQ(GetTemporaryFolder(), "/tmp");
    }
    EXPECT_FALSE(GetProgramsFolder().empty());
}
