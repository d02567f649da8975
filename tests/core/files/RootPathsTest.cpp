/*
 * Checks an ordered list of root folders that turns relative paths into full ones, full ones back
 * into relative ones, and finds moved files by name. The calls that take a path rewrite it in
 * place and return the index of the root used, or -1 if none fits.
 */
#include "core/files/RootPaths.h"

#include "core/files/FileSystem.h"
#include "platform/files/FilesTestSupport.h"

#include <gtest/gtest.h>

using namespace Corvel::System;
using Corvel::Core::CCharString;
using CorvelTest::CScratchFolder;

TEST(RootPaths, AddPathsNormalizesAndDropsEmptyPieces)
{
    CRootPaths roots;
    EXPECT_TRUE(roots.IsEmpty());
    EXPECT_EQ(roots.GetPath(0), nullptr);
    // Five pieces give three roots: "/plugins/" loses its last separator, "\vst\." becomes "/vst",
    // and the empty piece and the lone "." vanish.
    roots.AddPaths("/plugins/;;\\vst\\.;.;/plugins", ';');
    EXPECT_FALSE(roots.IsEmpty());
    EXPECT_STREQ(roots.GetPath(0), "/plugins");
    EXPECT_STREQ(roots.GetPath(1), "/vst");
    EXPECT_STREQ(roots.GetPath(2), "/plugins") << "duplicates stay";
    // An index out of range falls back to the first root; null comes back only when the list is
    // empty.
    EXPECT_STREQ(roots.GetPath(-1), "/plugins");
    EXPECT_STREQ(roots.GetPath(3), "/plugins");
    roots.AddPaths(nullptr, ';');
    roots.AddPaths("", ';');
    EXPECT_STREQ(roots.GetPath(3), "/plugins");

    CRootPaths copy(roots);
    EXPECT_STREQ(copy.GetPath(1), "/vst");
}

TEST(RootPaths, ResolvePathWithoutTheDisk)
{
    CRootPaths roots;
    roots.AddPaths("/first;/second/", ';');

    CCharString path("sub\\a.so");
    EXPECT_EQ(roots.ResolvePath(path, false, 1), 1);
    EXPECT_STREQ(path.GetString(), "/second/sub/a.so");

    CCharString other("./x/../a.so");
    // The path is reduced to "a.so" before it is joined, and -1, for no preference, picks the
    // first root.
    EXPECT_EQ(roots.ResolvePath(other, false, -1), 0);
    EXPECT_STREQ(other.GetString(), "/first/a.so");

    CCharString outOfRange("a.so");
    EXPECT_EQ(roots.ResolvePath(outOfRange, false, 7), 0);
    EXPECT_STREQ(outOfRange.GetString(), "/first/a.so");

    for (const char* absolute : {"/abs/a.so", "\\abs\\a.so"}) {
        CCharString path(absolute);
        EXPECT_EQ(roots.ResolvePath(path, false, 0), -1);
        EXPECT_STREQ(path.GetString(), absolute) << "an absolute path stays as it was";
    }

    CRootPaths none;
    CCharString lonely("a.so");
    EXPECT_EQ(none.ResolvePath(lonely, false, 0), -1);
    EXPECT_STREQ(lonely.GetString(), "a.so");
}

TEST(RootPaths, ResolvePathThatMustExist)
{
    CScratchFolder scratch;
    scratch.MakeFolder("r0");
    scratch.Write("r1/sub/a.so");
    scratch.Write("r2/sub/a.so");
    CRootPaths roots;
    roots.AddPaths((scratch.Path("r0") + ";" + scratch.Path("r1") + ";" + scratch.Path("r2")).c_str(), ';');

    CCharString path("sub/a.so");
    // The preferred root is tried first, then the others in order, so r1 wins over r2, which has
    // the file too.
    EXPECT_EQ(roots.ResolvePath(path, true, 0), 1) << "the preferred root lacks the file";
    EXPECT_STREQ(path.GetString(), scratch.Path("r1/sub/a.so").c_str());

    CCharString preferred("sub/a.so");
    EXPECT_EQ(roots.ResolvePath(preferred, true, 2), 2);
    EXPECT_STREQ(preferred.GetString(), scratch.Path("r2/sub/a.so").c_str());

    CCharString folder("sub");
    EXPECT_EQ(roots.ResolvePath(folder, true, -1), 1) << "a folder counts as existing";

    CCharString missing("sub/b.so");
    EXPECT_EQ(roots.ResolvePath(missing, true, 0), -1);
    // A failed search leaves the path as it was given.
    EXPECT_STREQ(missing.GetString(), "sub/b.so");
}

TEST(RootPaths, MakeRelativePath)
{
    CRootPaths roots;
    roots.AddPaths("/Factory/Presets;/home/u/Presets", ';');

    CCharString path("/factory/presets/Sub/a.preset");
    // Roots are matched without regard to case, but what remains keeps its own spelling, here
    // "Sub".
    EXPECT_EQ(roots.MakeRelativePath(path), 0);
    EXPECT_STREQ(path.GetString(), "Sub/a.preset");

    CCharString user("\\home\\u\\Presets\\./b.preset");
    EXPECT_EQ(roots.MakeRelativePath(user), 1);
    EXPECT_STREQ(user.GetString(), "b.preset");

    CCharString root("/Factory/Presets");
    EXPECT_EQ(roots.MakeRelativePath(root), -1) << "a root's own path does not fit it";

    CCharString outside("/elsewhere/./c.preset");
    EXPECT_EQ(roots.MakeRelativePath(outside), -1);
    EXPECT_STREQ(outside.GetString(), "/elsewhere/c.preset") << "left normalized";

    CCharString similar("/Factory/PresetsOld/d.preset");
    // A root has to end at a separator: "/Factory/Presets" followed by "Old" is another folder.
    EXPECT_EQ(roots.MakeRelativePath(similar), -1);
}

namespace {

// Accepts names that start with "Synth"; rfind from position 0 can match only at the very start.
class CPrefixCheck : public IFindFileCheck {
public:
    bool Check(const char*, const char* fileName) override { return std::string(fileName).rfind("Synth", 0) == 0; }
};

} // namespace

TEST(RootPaths, FindFile)
{
    CScratchFolder scratch;
    scratch.Write("r0/a/plugin.so");
    scratch.Write("r1/b/c/plugin.so");
    scratch.Write("r1/Synth 2.so");
    CRootPaths roots;
    roots.AddPaths((scratch.Path("r0") + ";" + scratch.Path("r1")).c_str(), ';');

    CCharString moved("C:\\Old Place\\plugin.so");
    // Only the last part, "plugin.so", is searched for. Both roots hold one, and the preferred
    // index 1 decides.
    EXPECT_EQ(roots.FindFile(moved, 1, nullptr), 1);
    EXPECT_STREQ(moved.GetString(), scratch.Path("r1/b/c/plugin.so").c_str());

    CCharString first("/gone/plugin.so");
    EXPECT_EQ(roots.FindFile(first, -1, nullptr), 0);
    EXPECT_STREQ(first.GetString(), scratch.Path("r0/a/plugin.so").c_str());

    CPrefixCheck check;
    CCharString matched("whatever.so");
    // The check replaces the name, and since nothing in r0 passes it, the search moves on from the
    // preferred root to r1.
    EXPECT_EQ(roots.FindFile(matched, 0, &check), 1);
    EXPECT_STREQ(matched.GetString(), scratch.Path("r1/Synth 2.so").c_str());

    CCharString absent("/x/none.so");
    EXPECT_EQ(roots.FindFile(absent, 0, nullptr), -1);
    EXPECT_STREQ(absent.GetString(), "/x/none.so");

    CCharString empty("");
    // An empty path has no file name to look for, so nothing matches.
    EXPECT_EQ(roots.FindFile(empty, 0, nullptr), -1);
}
