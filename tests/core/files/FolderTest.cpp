// Folder trees, as menus of skins and presets are built from them: every node lives exactly as long
// as the tree that holds it, and a copy owns nodes of its own.

#include "core/files/Folder.h"

#include <gtest/gtest.h>

#include <string>

using Corvel::Containers::Folder;

namespace {

// Counts the items alive, so that a node destroyed twice or never shows in the count (and a double
// destruction in the sanitizers).
int g_liveFolderItems = 0;

class CCountedItem {
public:
    CCountedItem() { ++g_liveFolderItems; }
    CCountedItem(const CCountedItem& other) : m_value(other.m_value) { ++g_liveFolderItems; }
    CCountedItem& operator=(const CCountedItem&) = default;
    ~CCountedItem() { --g_liveFolderItems; }

    int m_value = 0;
};

using CCountedFolder = Folder<CCountedItem>;

// root / a / a1 / (items) and root / b, with an item on every level.
void BuildThreeLevelTree(CCountedFolder& root)
{
    CCountedItem item;
    item.m_value = 1;
    root.AddItem(item);
    CCountedFolder& a = root.AddSubFolder("a");
    item.m_value = 2;
    a.AddItem(item);
    CCountedFolder& a1 = a.AddSubFolder("a1");
    item.m_value = 3;
    a1.AddItem(item);
    a1.AddItem(item);
    root.AddSubFolder("b");
}

TEST(Folder, AThreeLevelTreeDestroysEveryNodeOnce)
{
    {
        CCountedFolder root("root");
        BuildThreeLevelTree(root);
        EXPECT_GT(g_liveFolderItems, 0);
    }
    EXPECT_EQ(g_liveFolderItems, 0);
}

TEST(Folder, ACopyOfATreeOutlivesTheOriginalWithEveryLevel)
{
    {
        auto* original = new CCountedFolder("root");
        BuildThreeLevelTree(*original);
        CCountedFolder copy(*original);
        delete original;

        EXPECT_STREQ(copy.GetName(), "root");
        ASSERT_EQ(copy.Children().GetCount(), 2);
        const CCountedFolder& a = copy.Children()[0];
        EXPECT_STREQ(a.GetName(), "a");
        EXPECT_STREQ(copy.Children()[1].GetName(), "b");
        ASSERT_EQ(a.Children().GetCount(), 1);
        const CCountedFolder& a1 = a.Children()[0];
        EXPECT_STREQ(a1.GetName(), "a1");
        ASSERT_EQ(a1.Files().GetCount(), 2);
        EXPECT_EQ(a1.Files()[1].m_value, 3);
        EXPECT_EQ(copy.GetSubFolders().GetItem(0)->GetSubFolders().GetItem(0)->GetItems().GetCount(), 2);
    }
    EXPECT_EQ(g_liveFolderItems, 0);
}

} // namespace
