/*
 * Pins how CFilePath edits and splits path text: normalizing, joining, making paths absolute or
 * relative, going to the parent and cutting out the parts. Both slashes are read as separators.
 * Calls that rebuild the path leave forward slashes, while appending and splitting keep the ones
 * already stored. The part getters return new[] text that the caller must free, which Take does
 * here; GetPath returns text that stays with the path object.
 */
#include "core/files/FilePath.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using Corvel::System::CFilePath;

namespace {

// Owns a new[] text result.
std::string Take(char* text)
{
    std::unique_ptr<char[]> owned(text);
    // A null result becomes a visible marker, so it cannot pass for an empty part.
    return owned ? std::string(owned.get()) : std::string("<null>");
}

std::string Normalized(const char* path)
{
    CFilePath p(path);
    p.Normalize();
    // The text is copied into the returned string before p, which holds it, is destroyed.
    return p.GetPath();
}

} // namespace

TEST(FilePath, NormalizeCases)
{
    // A ".." cancels the name before it and stays when there is none left: in "a/../../b" the
    // first one removes "a" and the second remains, giving "../b". Directly under the root it
    // stays too. Only a part that is exactly "." is dropped, so a name like ".config" survives.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a/./b/../c", "a/c"},
        {"a/../../b", "../b"},
        {"/dir//file.txt", "/dir/file.txt"},
        {".", ""},
        {"", ""},
        {"a/b//c/", "a/b/c"},
        // Absolute paths stay absolute.
        {"/a/./b", "/a/b"},
        {"/a/b", "/a/b"},
        {"/", "/"},
        {"///", "/"},
        {"/..", "/.."},
        {"/a/..", "/"},
        // Stored paths may use backslashes.
        {"C:\\a\\.\\b\\..\\c", "C:/a/c"},
        {"\\home\\u\\x.preset", "/home/u/x.preset"},
        {"a\\b/c\\", "a/b/c"},
        {"a/../..", ".."},
        {"../../a", "../../a"},
        {"a/b/../../..", ".."},
        {"./a/.", "a"},
        {"/home/u/.config/x", "/home/u/.config/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Normalized(c.in), c.out) << "normalizing '" << c.in << "'";
}

TEST(FilePath, NormalizeKeepsLongPathsWhole)
{
    // Grows to 1895 characters, so a short fixed buffer would cut it. The tail "/./x/.." cancels
    // itself out, which leaves the long path as it was.
    std::string longPath = "/root";
    for (int i = 0; i < 200; ++i)
        longPath += "/folder" + std::to_string(i);
    EXPECT_EQ(Normalized((longPath + "/./x/..").c_str()), longPath);
}

TEST(FilePath, IsAbsolute)
{
    EXPECT_TRUE(CFilePath("/").IsAbsolute());
    EXPECT_TRUE(CFilePath("/x").IsAbsolute());
    // A leading backslash counts as a root, just like a slash.
    EXPECT_TRUE(CFilePath("\\\\server").IsAbsolute());
    EXPECT_FALSE(CFilePath("").IsAbsolute());
    EXPECT_FALSE(CFilePath("x/y").IsAbsolute());
    EXPECT_FALSE(CFilePath("../x").IsAbsolute());
    // A null path is accepted and counts as relative. The cast makes the argument a const char*
    // rather than a bare nullptr.
    EXPECT_FALSE(CFilePath(static_cast<const char*>(nullptr)).IsAbsolute());
}

TEST(FilePath, AppendAndSeparators)
{
    CFilePath p;
    // Nothing is put in front when the path is empty. Otherwise one '/' is added, unless the path
    // already ends in a separator of either kind.
    p.Append("a");
    EXPECT_STREQ(p.GetPath(), "a");
    p.Append("b.txt");
    EXPECT_STREQ(p.GetPath(), "a/b.txt");

    CFilePath q("dir/");
    q.Append("x");
    EXPECT_STREQ(q.GetPath(), "dir/x");
    CFilePath stored("dir\\");
    stored.Append("x");
    EXPECT_STREQ(stored.GetPath(), "dir\\x");

    CFilePath t("a");
    t.AddTrailingSeparator();
    // The second call adds nothing, as a separator is already there.
    t.AddTrailingSeparator();
    EXPECT_STREQ(t.GetPath(), "a/");
    CFilePath empty;
    // An empty path stays empty; a lone "/" would turn it into the root.
    empty.AddTrailingSeparator();
    EXPECT_STREQ(empty.GetPath(), "");

    CFilePath r("a/b//\\");
    r.RemoveTrailingSeparators();
    EXPECT_STREQ(r.GetPath(), "a/b");
    CFilePath root("//");
    // One separator is kept here, because removing both would turn the root into an empty path.
    root.RemoveTrailingSeparators();
    EXPECT_STREQ(root.GetPath(), "/");

    CFilePath s("a\\b\\c/d");
    // Returns how many characters were replaced: two backslashes, not counting the slash that was
    // already right.
    EXPECT_EQ(s.ToForwardSlashes(), 2);
    EXPECT_STREQ(s.GetPath(), "a/b/c/d");
}

TEST(FilePath, MakeAbsolute)
{
    CFilePath p("sub/./a.xml");
    EXPECT_TRUE(p.MakeAbsolute("/data/skins/"));
    EXPECT_STREQ(p.GetPath(), "/data/skins/sub/a.xml");

    CFilePath q("x");
    EXPECT_TRUE(q.MakeAbsolute("base\\dir"));
    EXPECT_STREQ(q.GetPath(), "base/dir/x");

    CFilePath r("x");
    // An empty base still returns true, though the path remains relative. The result says that the
    // path was not absolute before, not that it is now.
    EXPECT_TRUE(r.MakeAbsolute(""));
    EXPECT_STREQ(r.GetPath(), "x");

    CFilePath absolute("/etc/./x");
    // An absolute path ignores the base and returns false, yet it is still normalized.
    EXPECT_FALSE(absolute.MakeAbsolute("/data"));
    EXPECT_STREQ(absolute.GetPath(), "/etc/x");
}

TEST(FilePath, MakeRelative)
{
    CFilePath p("/Data/Skins/a.xml");
    // The base is matched without regard to case and with or without a trailing separator. What
    // remains keeps its own case.
    EXPECT_TRUE(p.MakeRelative("/data/"));
    EXPECT_STREQ(p.GetPath(), "Skins/a.xml");

    CFilePath stored("\\Data\\Skins\\a.xml");
    EXPECT_TRUE(stored.MakeRelative("/DATA"));
    EXPECT_STREQ(stored.GetPath(), "Skins/a.xml");

    CFilePath other("/Data/Skins/a.xml");
    // On failure the path keeps its text.
    EXPECT_FALSE(other.MakeRelative("/Other"));
    EXPECT_STREQ(other.GetPath(), "/Data/Skins/a.xml");

    // A folder whose name only begins like the base is not inside it.
    CFilePath sibling("/data2/a.xml");
    EXPECT_FALSE(sibling.MakeRelative("/data"));

    CFilePath same("/data");
    // A folder is not inside itself, so there is no relative path to give.
    EXPECT_FALSE(same.MakeRelative("/data"));
    CFilePath none("/data/x");
    EXPECT_FALSE(none.MakeRelative(""));
    EXPECT_FALSE(none.MakeRelative(nullptr));
    // Normalizing "." gives empty text, so it fails like an empty base.
    EXPECT_FALSE(none.MakeRelative("."));

    CFilePath underRoot("/a/b");
    // The root already ends in the separator that other bases need after them, so "/a/b" gives
    // "a/b".
    EXPECT_TRUE(underRoot.MakeRelative("/"));
    EXPECT_STREQ(underRoot.GetPath(), "a/b");
}

TEST(FilePath, MoveToParent)
{
    // Absolute paths lose their last name, and the root is its own parent. A relative path with no
    // name to drop gains another "..", while the single name "foo" becomes "foo/.." rather than
    // empty text. Rows like "a/.." show that the path is normalized first: it becomes empty, and
    // then "..".
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ".."},
        {"a/..", ".."},
        {"..", "../.."},
        {"foo", "foo/.."},
        {"/a/b", "/a"},
        {"/a", "/"},
        {"/", "/"},
        {"C:\\a\\b", "C:/a"},
        {"a/b/", "a"},
    };
    for (const auto& c : cases) {
        CFilePath p(c.in);
        p.MoveToParent();
        EXPECT_STREQ(p.GetPath(), c.out) << "parent of '" << c.in << "'";
    }
}

TEST(FilePath, ComponentsOfAPath)
{
    // The folder keeps its final separator, and the extension starts at the last dot of the file
    // name and includes it, so "file.tar.gz" gives ".gz". With a trailing separator, "/a/b/" is
    // all folder, yet the file name is still "b". In ".hidden" the whole name is the extension,
    // which leaves an empty base name.
    const struct {
        const char* path;
        const char* folder;
        const char* fileName;
        const char* baseName;
        const char* extension;
        const char* withoutExtension;
    } cases[] = {
        {"/a/b/file.tar.gz", "/a/b/", "file.tar.gz", "file.tar", ".gz", "/a/b/file.tar"},
        {"file", "", "file", "file", "", "file"},
        {"/a/b/", "/a/b/", "b", "b", "", "/a/b/"},
        // A dot in a folder name is not an extension.
        {"/home/u/.config/Corvel/settings", "/home/u/.config/Corvel/", "settings", "settings", "",
         "/home/u/.config/Corvel/settings"},
        {"/my.folder/file", "/my.folder/", "file", "file", "", "/my.folder/file"},
        {"dir\\sub\\x.preset", "dir\\sub\\", "x.preset", "x", ".preset", "dir\\sub\\x"},
        {".hidden", "", ".hidden", "", ".hidden", ""},
        {"", "", "", "", "", ""},
    };
    for (const auto& c : cases) {
        const CFilePath p(c.path);
        // Names the row in a failure message, since the five checks below look the same for each
        // path.
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Take(p.GetFolder()), c.folder);
        EXPECT_EQ(Take(p.GetFileName()), c.fileName);
        EXPECT_EQ(Take(p.GetBaseName()), c.baseName);
        EXPECT_EQ(Take(p.GetExtension()), c.extension);
        EXPECT_EQ(Take(p.GetPathWithoutExtension()), c.withoutExtension);
    }
}

TEST(FilePath, InsertBeforeExtension)
{
    CFilePath p("/u/.config/preset.xml");
    p.InsertBeforeExtension("-copy");
    EXPECT_STREQ(p.GetPath(), "/u/.config/preset-copy.xml");

    CFilePath q("/u/.config/preset");
    // With no extension there is no place to insert, so the path is left as it was. The dot in
    // ".config" belongs to a folder and does not count.
    q.InsertBeforeExtension("-copy");
    EXPECT_STREQ(q.GetPath(), "/u/.config/preset");
}

TEST(FilePath, AttachAndDetach)
{
    CFilePath p;
    char* text = new char[4]{'a', '/', 'b', '\0'};
    // The path takes over the new[] buffer itself, without copying it.
    p.Attach(text);
    EXPECT_EQ(Take(p.GetFileName()), "b");
    // Hands the same buffer back and leaves the path empty, so freeing it is the test's job again.
    char* out = p.Detach();
    EXPECT_EQ(out, text);
    EXPECT_STREQ(p.GetPath(), "");
    delete[] out;
}
