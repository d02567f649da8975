/*
 * Checks that a path counts as inside a folder only if it still lies below it once separators,
 * ".." and links are resolved. One tree on disk serves a table of cases, each a path, a folder and
 * the expected answer.
 */
#include "core/files/PathContainment.h"

#include "platform/files/FilesTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using Corvel::System::IsInsideFolder;
using CorvelTest::CScratchFolder;

// A skins folder with a file, a link out of it, a link within it, a sibling whose name starts like
// it, and a file outside: the forms a stored path takes to reach a file it should not.
TEST(PathContainment, OnlyPathsThatStayInsideTheFolderAfterLinksAreResolved)
{
    CScratchFolder scratch;
    const std::string skins = scratch.MakeFolder("Skins");
    scratch.Write("Skins/Dark/dark.xml");
    // "Skins2" begins with "Skins", so comparing the texts without minding the separator would let
    // it in.
    scratch.Write("Skins2/evil.xml");
    scratch.Write("elsewhere/evil.xml");
    fs::create_directory_symlink(scratch.Path("elsewhere"), scratch.Path("Skins/out"));
    fs::create_symlink(scratch.Path("elsewhere/evil.xml"), scratch.Path("Skins/evil.xml"));
    // This link stays within the folder and must be accepted, so refusing every link would fail
    // too.
    fs::create_directory_symlink(scratch.Path("Skins/Dark"), scratch.Path("Skins/alias"));
    // A link to itself can never be resolved, and what cannot be resolved counts as outside.
    fs::create_symlink(scratch.Path("Skins/loop"), scratch.Path("Skins/loop"));
    struct Case {
        const char* name;
        std::string path;
        std::string folder;
        bool inside;
    } cases[] = {
        {"a file below", skins + "/Dark/dark.xml", skins, true},
        {"the folder given with its separator", skins + "/Dark/dark.xml", skins + "/", true},
        {"a missing file below", skins + "/Gone/gone.xml", skins, true},
        {"backslashes", skins + "\\Dark\\dark.xml", skins, true},
        {"a link to a folder inside", skins + "/alias/dark.xml", skins, true},
        {"the folder itself", skins, skins, false},
        {"the folder with its separator", skins + "/", skins, false},
        {"climbing out", skins + "/Dark/../../elsewhere/evil.xml", skins, false},
        {"climbing out through a missing folder", skins + "/Gone/../../elsewhere/evil.xml", skins, false},
        {"a sibling that starts like the folder", scratch.Path("Skins2/evil.xml"), skins, false},
        {"a link to a folder outside", skins + "/out/evil.xml", skins, false},
        {"a link to a file outside", skins + "/evil.xml", skins, false},
        {"a link loop", skins + "/loop", skins, false},
        {"somewhere else", "/etc/passwd", skins, false},
        {"a relative path", "Skins/Dark/dark.xml", skins, false},
        {"an empty path", "", skins, false},
        {"an empty folder", skins + "/Dark/dark.xml", "", false},
    };
    // The missing files show that a path need not exist to be inside, while the folder itself is
    // not inside itself.
    for (const Case& c : cases)
        EXPECT_EQ(IsInsideFolder(c.path.c_str(), c.folder.c_str()), c.inside) << c.name << ": " << c.path;
    // A null on either side gives false.
    EXPECT_FALSE(IsInsideFolder(nullptr, skins.c_str()));
    EXPECT_FALSE(IsInsideFolder(skins.c_str(), nullptr));
}
