/*
 * Checks how CDirectoryWalker and CSortedDirectoryWalker list a folder, mostly against scratch
 * folders filled on disk. A walk starts with First, reads entries with GetValue and IsFolder and
 * steps with Next until IsDone; before First a walker reports that it is done. The plain walker
 * gives the entries in listed order, while the sorted one orders the names it took in at First.
 * The names "." and ".." are part of every listing of an existing folder, so the expected counts
 * include them.
 */
#include "core/files/DirectoryWalker.h"

#include "platform/files/FilesTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace Corvel::System;
using CorvelTest::CScratchFolder;

namespace {

// Runs one full walk with either walker type and leaves the walker done. Names are copied into
// strings, so the result does not depend on the walker's own text. If a map is given, each name's
// folder flag is added to it.
template <class Walker>
std::vector<std::string> List(Walker& walker, std::map<std::string, bool>* folders = nullptr)
{
    std::vector<std::string> names;
    for (walker.First(); !walker.IsDone(); walker.Next()) {
        names.push_back(walker.GetValue());
        if (folders != nullptr)
            (*folders)[walker.GetValue()] = walker.IsFolder();
    }
    return names;
}

} // namespace

TEST(DirectoryWalker, ListsEveryEntryWithFolderFlags)
{
    CScratchFolder scratch;
    scratch.Write("b.txt");
    scratch.MakeFolder("sub");
    // A link to a folder has to report as a folder, so the flag describes the target and not the
    // link.
    std::filesystem::create_directory_symlink(scratch.Path("sub"), scratch.Path("link"));

    CDirectoryWalker walker(scratch.Path().c_str());
    EXPECT_TRUE(walker.IsDone()) << "done until First";
    std::map<std::string, bool> folders;
    std::vector<std::string> names = List(walker, &folders);
    // The plain walker promises no order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "b.txt", "link", "sub"}));
    EXPECT_TRUE(folders["sub"]);
    EXPECT_TRUE(folders["link"]);
    EXPECT_TRUE(folders["."]);
    EXPECT_FALSE(folders["b.txt"]);

    EXPECT_TRUE(walker.IsDone());
    // Past the end the name is empty text rather than null, and the folder flag is false.
    EXPECT_STREQ(walker.GetValue(), "");
    EXPECT_FALSE(walker.IsFolder());

    // First restarts the listing.
    EXPECT_EQ(List(walker).size(), 5u);
    walker.First();
    // Ends a walk that still has entries left, in the same state as one that ran to its end.
    walker.MoveToEnd();
    EXPECT_TRUE(walker.IsDone());
    EXPECT_STREQ(walker.GetValue(), "");
}

TEST(DirectoryWalker, MissingFolderListsNothing)
{
    CScratchFolder scratch;
    // Three paths that cannot be listed: one that does not exist, one that is a plain file, and an
    // empty one. Each gives an empty walk, without even "." and "..".
    for (const std::string& folder : {scratch.Path("missing"), scratch.Write("file"), std::string()}) {
        CDirectoryWalker walker(folder.c_str());
        walker.First();
        EXPECT_TRUE(walker.IsDone()) << folder;
        CSortedDirectoryWalker sorted(folder.c_str(), 1);
        sorted.First();
        EXPECT_TRUE(sorted.IsDone()) << folder;
    }
    CDirectoryWalker nullWalker(nullptr);
    nullWalker.First();
    EXPECT_TRUE(nullWalker.IsDone());
}

TEST(DirectoryWalker, SortedWithoutExtension)
{
    CScratchFolder scratch;
    for (const char* name : {"b.txt", "a.txt", "A.txt", "ab.txt", "a-b.txt", "readme.txt", "readme", "0.x"})
        scratch.Write(name);
    scratch.MakeFolder("Presets");
    CSortedDirectoryWalker walker(scratch.Path().c_str(), 1);
    EXPECT_TRUE(walker.IsDone());
    std::map<std::string, bool> folders;
    // Comparing whole names would put a-b.txt before a.txt, since '-' sorts before '.'. Without
    // extensions "a" is the beginning of "a-b" and comes first. Capitals sort before small
    // letters, which puts Presets between A.txt and a.txt.
    EXPECT_EQ(List(walker, &folders), (std::vector<std::string>{".", "..", "0.x", "A.txt", "Presets", "a.txt",
                                                                 "a-b.txt", "ab.txt", "b.txt", "readme", "readme.txt"}));
    // The flag has to move with its name when the entries are sorted.
    EXPECT_TRUE(folders["Presets"]);
    EXPECT_FALSE(folders["a.txt"]);
    EXPECT_TRUE(walker.IsDone());
    EXPECT_FALSE(walker.IsFolder());
}

TEST(DirectoryWalker, SortedIsASnapshotUntilFirst)
{
    CScratchFolder scratch;
    scratch.Write("one");
    CSortedDirectoryWalker walker(scratch.Path().c_str(), 0);
    EXPECT_EQ(List(walker).size(), 3u);
    walker.First();
    // Created after First has taken the names in, so the running walk still counts 3: ".", ".."
    // and "one".
    scratch.Write("two");
    int count = 0;
    for (; !walker.IsDone(); walker.Next())
        ++count;
    EXPECT_EQ(count, 3);
    // List calls First again, which reads the folder anew and finds the fourth name.
    EXPECT_EQ(List(walker), (std::vector<std::string>{".", "..", "one", "two"}));
    walker.First();
    walker.MoveToEnd();
    EXPECT_TRUE(walker.IsDone());
}

TEST(DirectoryWalker, CompareWithoutExtension)
{
    // The column before is the answer of a strict less-than, so equal names give false both ways
    // round. A name without extension goes before the same name with one. In the last row the
    // first byte is 0xC3, 195 unsigned and above 'z' at 122; as a signed char it would be negative
    // and sort first.
    const struct {
        const char* a;
        const char* b;
        bool before;
    } cases[] = {
        {"a.txt", "ab.txt", true},
        {"ab.txt", "a.txt", false},
        {"a.txt", "a-b.txt", true},
        {"a.txt", "a.png", false}, // equal: the listed order stays
        {"a.png", "a.txt", false},
        {"readme", "readme.txt", true},
        {"readme.txt", "readme", false},
        {".", "a", true},
        {"..", "a.txt", true},
        {".", "..", true},
        {"A.txt", "a.txt", true},
        {"\xC3\xA9.txt", "z.txt", false}, // bytes compare unsigned
    };
    for (const auto& c : cases)
        EXPECT_EQ(CSortedDirectoryWalker::CompareWithoutExtension(c.a, c.b), c.before) << c.a << " vs " << c.b;
}

TEST(DirectoryWalker, SortKeepsTheListedOrderOfEqualNames)
{
    CScratchFolder scratch;
    // Without their extensions these names are all "x", so only the listed order can decide
    // between them.
    for (const char* name : {"x.png", "x.txt", "x.bmp", "x.a"})
        scratch.Write(name);
    // The plain walker supplies the expected order, which depends on the file system and cannot be
    // written down here.
    CDirectoryWalker plain(scratch.Path().c_str());
    std::vector<std::string> listed;
    for (const std::string& name : List(plain))
        if (name[0] == 'x')
            listed.push_back(name);
    CSortedDirectoryWalker sorted(scratch.Path().c_str(), 1);
    std::vector<std::string> result = List(sorted);
    // Drops "." and "..", which sort ahead of the other names.
    result.erase(result.begin(), result.begin() + 2);
    EXPECT_EQ(result, listed);
}
