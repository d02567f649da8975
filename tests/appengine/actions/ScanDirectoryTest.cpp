/*
 * Runs the ScanDirectory action over a temporary folder tree on disk and checks the collection it
 * fills. A case builds the tree, loads a small model whose collection gives an item name,
 * relative_path and path strings, executes the action and joins one of those strings into text.
 * The recursive case takes its expected list from the shell's find command, while the others
 * compare with literals.
 */
#include "appengine/SkinFactoryLoad.h"

#include "datamodel/objects/Collection.h"
#include "platform/processes/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using namespace Corvel;
using SkinTest::CLoad;

// A tree with hidden entries, a file type in capitals and a link back to the top folder.
std::filesystem::path MakeScanTree(const SkinTest::CTempSkinFolder& folder)
{
    for (const char* file : {"tree/x.txt", "tree/b.dat", "tree/.hidden.txt", "tree/sub/y.txt", "tree/sub/Z.TXT",
                             "tree/sub2/deep/w.txt", "tree/.git/h.txt", "tree/a b;c.txt"})
        folder.Write(file, "x");
    const std::filesystem::path root = folder.Path() / "tree";
    // The target is relative to the folder that holds the link, so tree/sub/loop leads back to
    // tree. A scan that followed it would meet sub again without end.
    std::filesystem::create_directory_symlink("..", root / "sub" / "loop");
    return root;
}

// The text members of a collection's items, one a line.
std::string Members(DataModel::IConstCollection& collection, const char* member)
{
    std::string text;
    for (int i = 0; i < collection.GetCount(); ++i) {
        // A missing item or member gives a "?" line, so a gap shows up as a text mismatch and not
        // as a crash.
        Runtime::IDynamicObject* object = collection.GetItem(i) ? collection.GetItem(i)->GetObject(member) : nullptr;
        auto* string = object ? static_cast<DataModel::Objects::IConstCaptureString*>(object->GetInterface(
                                    Runtime::TGuidOf<DataModel::Objects::IConstCaptureString>::Get()))
                              : nullptr;
        text += std::string(string ? string->GetValue() : "?") + "\n";
    }
    return text;
}

std::string ScanMarkup(const std::filesystem::path& root, const char* extra)
{
    return R"(<MODEL>
  <COLLECTION id="files"><STRING id="$item_id$.name"/><STRING id="$item_id$.relative_path"/><STRING id="$item_id$.path"/></COLLECTION>
  <ACTION type="ScanDirectory" id="scan" files_collection_id="files" root_path=")" + root.string() + "\" " + extra + R"(/>
</MODEL>)";
}

TEST(SkinScanDirectory, RecursiveScanListsWhatFindListsAndNeverFollowsALoop)
{
    SkinTest::CTempSkinFolder folder;
    const std::filesystem::path root = MakeScanTree(folder);
    CLoad load(ScanMarkup(root, R"(recursive="true" wildcards="*.txt")"));
    ASSERT_TRUE(load.Parse(false)) << load.Messages(0);
    load.Get<DataModel::Objects::IConstAction>("scan")->Execute();
    auto* files = load.Get<DataModel::IConstCollection>("files");
    ASSERT_NE(files, nullptr);

    std::string expected;
    // find does not follow links by default. -iname also takes Z.TXT, the -path test drops hidden
    // files and what lies under .git, and sort in the C locale gives the byte order std::sort uses
    // below.
    const std::string command = "cd '" + root.string() + "' && find . -iname '*.txt' -not -path '*/.*' | sed 's|^\\./||' | LC_ALL=C sort";
    ASSERT_EQ(Platform::RunShellCommand(command.c_str(), &expected), 0);
    std::string listed = Members(*files, "relative_path");
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = listed.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(listed.substr(start, end - start));
    std::sort(lines.begin(), lines.end());
    std::string sorted;
    for (const std::string& line : lines)
        sorted += line + "\n";
    EXPECT_EQ(sorted, expected);
    EXPECT_NE(expected.find("sub/Z.TXT"), std::string::npos);
    EXPECT_EQ(Members(*files, "path"), Members(*files, "relative_path"));
}

TEST(SkinScanDirectory, TopFolderOnlyWithFileTypesAndNamesWithoutExtension)
{
    SkinTest::CTempSkinFolder folder;
    const std::filesystem::path root = MakeScanTree(folder);
    struct Case {
        const char* attributes;
        const char* names;
    };
    // Names are compared unsorted, so the order of the items counts too. In the last case neither
    // file name begins with sub, only the relative paths do, and Z.TXT stays out under
    // file_types="*.txt".
    const Case cases[] = {
        {R"(wildcards="*.*")", "a b;c\nb\nx\n"},
        {R"(wildcards="*.TXT;*.dat" file_extensions="true")", "a b;c.txt\nb.dat\nx.txt\n"},
        {R"(file_types="*.dat")", "b\n"},
        {R"(recursive="true" file_types="*.txt" wildcards="sub*")", "y\nw\n"},
    };
    for (const Case& c : cases) {
        CLoad load(ScanMarkup(root, c.attributes));
        ASSERT_TRUE(load.Parse(false)) << load.Messages(0);
        load.Get<DataModel::Objects::IConstAction>("scan")->Execute();
        EXPECT_EQ(Members(*load.Get<DataModel::IConstCollection>("files"), "name"), c.names) << c.attributes;
    }
}

} // namespace
