// The skin file tree of the skins menu, the settings windows' collections and the GUI's copy of
// the connections record.

#include "GUITestSupport.h"

#include "audio/plugin/PluginGUIConnections.h"
#include "audio/plugin/gui/SkinFileTree.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Corvel;
namespace Plugin = Corvel::Audio::Plugin;
using Plugin::CSkinFolder;
using Plugin::SkinFile;

// Builds a tree of two levels and changes the copy at both, because a copy that shared its
// subfolders would pass a check of the top level alone.
TEST(SkinFileTree, CopiedTreeIsIndependentOfItsSource)
{
    CSkinFolder root("");
    EXPECT_EQ(root.GetItems().GetCount(), 0);
    EXPECT_EQ(root.GetSubFolders().GetCount(), 0);
    EXPECT_STREQ(root.GetName(), "");
    CSkinFolder& dark = root.AddSubFolder("Dark");
    dark.AddItem(SkinFile{"Big", "/skins/Dark/Big.xml"});
    root.AddItem(SkinFile{"Default", "/skins/Default.xml"});

    CSkinFolder copy(root);
    copy.Children()[0].Files()[0].path = "/elsewhere/Big.xml";
    copy.Files()[0].name = "Changed";
    EXPECT_STREQ(root.Children()[0].Files()[0].path.GetString(), "/skins/Dark/Big.xml");
    EXPECT_STREQ(root.Files()[0].name.GetString(), "Default");
    // Reads through the read-only interface, which has to show the same elements as the editable
    // Children and Files.
    const Plugin::ISkinFolder& seen = copy;
    EXPECT_STREQ(seen.GetSubFolders().GetItem(0)->GetName(), "Dark");
    EXPECT_STREQ(seen.GetSubFolders().GetItem(0)->GetItems().GetItem(0)->path.GetString(), "/elsewhere/Big.xml");
}

TEST(SkinFileTree, SettingsCollectionsKeepTheirElements)
{
    Plugin::CMIDICCSettingsCopy settings;
    settings.Resize(2);
    settings.GetItem(1)->SetControlNumber(11);
    // Growing from 2 to 3 must keep the elements already there, so the 11 set on item 1 has to
    // survive.
    settings.Resize(3);
    EXPECT_EQ(settings.GetCount(), 3);
    EXPECT_EQ(settings.GetItem(1)->GetControlNumber(), 11);

    DataModel::Objects::CCaptureParam first, second;
    Core::Array<DataModel::TICaptureObject<double, DataModel::Objects::IConstParamInfo>*> params;
    params.SetCapacity(2);
    params.Append(&first);
    params.Append(&second);
    Plugin::CSettingsParamList list(params);
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetItem(1), &second); // the caller's objects, not copies
}

TEST(GUIConnectionsRecord, FormatTextIsCutOnAWholeCharacterAndNullResetsEverything)
{
    Plugin::CGUIConnections source;
    // 300 characters exceed the limit of 255 bytes, so the copy keeps the first 255.
    const std::string ascii(300, 'a');
    source.SetPluginFormat(ascii.c_str());
    source.options.historySize = 7;
    // Any address that is not null will do: the pointer is only compared here and never followed.
    source.sampleRate = reinterpret_cast<const Core::TIConstValue<double>*>(&source);

    Plugin::CGUIConnections copy;
    copy.CopyFrom(&source);
    EXPECT_EQ(std::string(copy.GetPluginFormat()), ascii.substr(0, 255));
    EXPECT_EQ(copy.GetSampleRate(), source.GetSampleRate());
    EXPECT_EQ(copy.GetPluginOptions().historySize, 7);

    // "é" takes two bytes: the one that would straddle the limit is left out whole.
    std::string accented(254, 'b');
    // The 254 letters leave room for one more byte, but "é" needs two. Cutting at 255 would leave
    // half a character, so the text must end after the letters.
    accented += "\xC3\xA9tail";
    source.SetPluginFormat(accented.c_str());
    copy.CopyFrom(&source);
    EXPECT_EQ(std::string(copy.GetPluginFormat()), std::string(254, 'b'));

    // Null has to clear what the two earlier copies left, the 7 in historySize included, so the
    // record is compared with freshly built options.
    copy.CopyFrom(nullptr);
    const Plugin::CPluginOptions defaults;
    EXPECT_STREQ(copy.GetPluginFormat(), "");
    EXPECT_EQ(copy.GetSampleRate(), nullptr);
    EXPECT_EQ(copy.GetPluginOptions().historySize, defaults.historySize);
    EXPECT_EQ(copy.GetPluginOptions().defaultPresetMode, defaults.defaultPresetMode);
}

} // namespace
