// The skins the "Preset Skin" menu offers: the files of a skins folder and of its sub-folders.

#include "audio/plugin/gui/AudioPluginSkinGUI.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Corvel::Audio::Plugin::CAudioPluginSkinGUI;
using Corvel::Audio::Plugin::CSkinFolder;

// "name=path" per skin, sub-folders as "[name: ...]", in the node's order.
std::string Describe(const CSkinFolder& node, const fs::path& base)
{
    std::string text;
    for (int i = 0; i < node.Children().GetCount(); ++i) {
        const CSkinFolder& child = node.Children()[i];
        text += std::string("[") + child.GetName() + ": " + Describe(child, base) + "] ";
    }
    for (int i = 0; i < node.Files().GetCount(); ++i)
        text += std::string(node.Files()[i].name.GetString()) + "=" +
                fs::relative(node.Files()[i].path.GetString(), base).string() + " ";
    return text;
}

TEST(SkinFolderScan, SubFoldersOfOneSkinBecomeItemsOfSeveralSubMenusAndOnlyXmlCounts)
{
    const fs::path root = fs::temp_directory_path() / ("skin scan " + std::to_string(::getpid()));
    fs::remove_all(root);
    for (const char* file : {"zeta.xml", "alpha.xml", "Upper.XML", "notes.txt", "Solo/main.xml", "Pair/b.xml", "Pair/a.xml",
                             "Empty/readme.txt", "Deep/Inner/x.xml"}) {
        fs::create_directories((root / file).parent_path());
        std::ofstream(root / file) << "<SKIN/>";
    }

    CSkinFolder user("user");
    EXPECT_EQ(CAudioPluginSkinGUI::ScanSkinFolder(root.string().c_str(), user, true), 5);
    // In the folder walk's order (byte order of the names without extension); Deep/Inner is too deep.
    EXPECT_EQ(Describe(user, root), "[Pair: A=Pair/a.xml B=Pair/b.xml ] Solo=Solo/main.xml Alpha=alpha.xml Zeta=zeta.xml ");

    // The factory folder is scanned at its top level only.
    CSkinFolder factory("factory");
    EXPECT_EQ(CAudioPluginSkinGUI::ScanSkinFolder(root.string().c_str(), factory, false), 2);
    EXPECT_EQ(Describe(factory, root), "Alpha=alpha.xml Zeta=zeta.xml ");

    CSkinFolder missing("none");
    EXPECT_EQ(CAudioPluginSkinGUI::ScanSkinFolder((root / "nothing").string().c_str(), missing, true), 0);
    fs::remove_all(root);
}

} // namespace
