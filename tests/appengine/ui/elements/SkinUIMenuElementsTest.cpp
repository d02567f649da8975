// Menus of a skin: the directory menu builder over folders written here (order, filters, links
// back up the tree, selection both ways), FILE_SELECT_MENU driven through its model objects, and
// POPUP_MENU items shown and chosen through the window table's injected input.

#include "appengine/factory/ConnectCommands.h"
#include "appengine/ui/actions/DirectoryMenuBuilder.h"
#include "appengine/ui/widget/OffscreenSkinWidget.h"
#include "core/containers/NamedAttributes.h"
#include "datamodel/objects/Action.h"
#include "gui/menus/Menu.h"
#include "gui/menus/MenuItems.h"

#include "SkinTestSupport.h"
#include "gui/MenuTestSupport.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace Corvel;
using AppEngine::CDirectoryMenuBuilder;
using DataModel::Objects::CCaptureParam;
using DataModel::Objects::CCaptureString;

// The menu as text: "label" per item, "[x]" when checked, sub-menus in braces.
std::string MenuText(const GUI::Menus::CNativeMenu& menu)
{
    // A space goes before each item but the first, so the text has no trailing blank. The
    // recursion runs for any item that has a sub-menu, even one without entries, which is why a
    // folder with nothing to list reads "empty{}".
    std::string text;
    for (int i = 0; i < menu.GetItemCount(); ++i) {
        const GUI::Menus::CNativeMenuItem* item = menu.GetItem(i);
        text += (i ? " " : "") + item->label + (item->checked ? "[x]" : "");
        if (item->subMenu)
            text += "{" + MenuText(*item->subMenu) + "}";
    }
    return text;
}

// A menu filled from real folders. The builder keeps working on the menu it was constructed with,
// so the menu is declared before it: it is constructed first and destroyed last.
struct CBuiltMenu {
    CBuiltMenu(const std::string& directories, const std::string& fileTypes, const std::string& roots)
    {
        // The three attributes are the ones a skin element would carry. Configure has to come
        // before Refresh, because Refresh reads the folders that the configuration names.
        Containers::CNamedAttributes attributes;
        attributes.SetAttribute("directories", directories.c_str());
        attributes.SetAttribute("file_types", fileTypes.c_str());
        attributes.SetAttribute("root_path", roots.c_str());
        builder.Configure(attributes);
        builder.Refresh();
    }
    std::string Text() const { return MenuText(*menu.GetHandle()); }
    std::vector<std::string> Paths() const
    {
        // Each entry joins the path with the index of the root it is relative to, so
        // "p/x.preset@1" lies below the second root and "@-1" marks a path that belongs to no
        // root. The order is that of the builder's item indices, which the selection tests rely
        // on.
        std::vector<std::string> paths;
        for (const AppEngine::CDirectoryMenuItem& item : builder.GetItems())
            paths.push_back(item.path + "@" + std::to_string(item.rootIndex));
        return paths;
    }

    GUI::CMenu menu{"files"};
    CDirectoryMenuBuilder builder{menu};
};

// A skin loaded from text held in memory. The widget is constructed with the log, so the log is
// declared first and outlives it.
struct CMenuSkin {
    CMenuSkin(const std::string& content, const std::vector<const char*>& ids)
    {
        // Required ids must be known before the skin is loaded: the action of a popup menu, for
        // one, is made during loading and only when something has asked for it.
        for (const char* id : ids)
            widget.AddRequiredObject(id);
        loaded = widget.LoadString(("<SKIN width=\"10\" height=\"10\">" + content + "</SKIN>").c_str());
    }
    template <class I>
    I* Get(const char* id)
    {
        // The caller has to name the interface that the object really offers. Tests that use the
        // result without checking it depend on the id having been required or declared in the
        // skin.
        return AppEngine::GetTypedObject<I>(widget.GetModel().GetObjects(), id, false);
    }
    std::string Log() const { return SkinTest::LogLines(log, true); }

    CoreUtilities::CMemMessageLog log;
    AppEngine::COffscreenSkinWidget widget{log};
    bool loaded = false;
};

// Whether the check column (the first 24 pixels) of an open menu's item holds dark ink.
bool ShowsCheckMark(Platform::WindowHandle window, int item)
{
    // Cairo may still hold drawing operations back, so the surface is flushed before its bytes are
    // read directly; without this the pixels could be older than the last paint.
    cairo_surface_t* buffer = GUI::Windows::GetBackBuffer(window);
    cairo_surface_flush(buffer);
    const Core::C2DRectangle row = GUI::Menus::MenuTracking::GetItemRectangle(window, item);
    for (int y = row.origin.y; y < row.origin.y + row.size.height; ++y) {
        // Rows are addressed through the stride, which cairo may make larger than four bytes times
        // the width.
        const unsigned char* line = cairo_image_surface_get_data(buffer) + y * cairo_image_surface_get_stride(buffer);
        // Column 0 is left out, so ink at the very edge of the row does not count as a check mark.
        for (int x = 1; x < 24; ++x) {
            std::uint32_t pixel;
            std::memcpy(&pixel, line + x * 4, 4);
            // The shifts bind tighter than the masks, so this averages the three colour bytes.
            // Black gives 0 and counts as ink, white gives 255 and does not; a single dark pixel
            // is enough to end the search.
            if (((pixel >> 16 & 0xFF) + (pixel >> 8 & 0xFF) + (pixel & 0xFF)) / 3 < 128)
                return true;
        }
    }
    return false;
}

} // namespace

// The mark is read from the painted pixels while the menu is open, not from the item's state. Any
// value other than 0 counts as checked, so 3, 0 and 10 give true, false, true; the fourth reading
// is "Quiet", which names no parameter.
TEST(SkinUIPopupMenu, AnItemsCheckMarkFollowsItsParameter)
{
    CMenuSkin skin(R"(<PARAM id="loud" min="0" max="10" default="3"/><POPUP_MENU id="menu">
        <MENU_ITEM name="Loud" checked_param_id="loud"/><MENU_ITEM name="Quiet"/></POPUP_MENU>)",
                   {"menu.Popup", "loud"});
    ASSERT_TRUE(skin.loaded) << skin.Log();
    auto* loud = skin.Get<DataModel::Objects::ICaptureParam>("loud");
    std::vector<bool> shown;
    CorvelTest::CMenuScript script;
    // The steps are queued before the action opens the menu and run while it is open. They capture
    // locals by reference, which is sound because the test waits for the menu to close before
    // those locals go away.
    script.Post([&] {
        const Platform::WindowHandle menu = GUI::Menus::MenuTracking::GetMenuWindow(0);
        ASSERT_NE(menu, nullptr);
        for (const double value : {3.0, 0.0, 10.0}) {
            loud->SetValue(value);
            // Setting the parameter only leads to a repaint; the pending messages have to be
            // handled before the back buffer shows the new state.
            GUI::Windows::ProcessMessages();
            shown.push_back(ShowsCheckMark(menu, 0));
        }
        shown.push_back(ShowsCheckMark(menu, 1));
        // Escape closes the menu without choosing anything, which lets the wait after Execute end.
        CorvelTest::MenuKeys({Platform::VirtualKeys::kEscape});
    });
    skin.Get<DataModel::Objects::IConstAction>("menu.Popup")->Execute();
    ASSERT_TRUE(CorvelTest::WaitForMenuToClose());
    EXPECT_EQ(shown, (std::vector<bool>{true, false, true, false}));
}

// The saved file is the evidence that an action ran: nothing else in the test writes "loud.xml",
// so its existence after the menu has closed means that the chosen entry executed "save".
TEST(SkinUIPopupMenu, ItemsRunTheirActionsAndAnItemWithChildrenOpensASubMenu)
{
    SkinTest::CTempSkinFolder folder;
    const std::string saved = (folder.Path() / "loud.xml").string();
    // The raw string is interrupted to splice in the path of the temporary folder, which is known
    // only at run time.
    CMenuSkin skin(R"(<PARAM id="loud" min="0" max="1" default="1"/>
      <ACTION type="SaveObject" id="save" object_id="loud" file_path=")" + saved + R"("/>
      <POPUP_MENU id="menu" name="Options">
        <MENU_ITEM name="More" action_id="save"><MENU_ITEM name="Inner"/><MENU_SEPARATOR/><MENU_ITEM action_id="save"/></MENU_ITEM>
        <MENU_SEPARATOR/>
        <MENU_ITEM action_id="save"/>
        <MENU_ITEM name="Loud" checked_param_id="loud"/>
      </POPUP_MENU>)",
                   {"menu.Popup", "menu.item_selected"});
    ASSERT_TRUE(skin.loaded) << skin.Log();
    auto* popup = skin.Get<DataModel::Objects::IConstAction>("menu.Popup");
    auto* chosen = skin.Get<Core::IEventProvider>("menu.item_selected");
    // Both pointers are used without further checks below, so the test stops here when either
    // object was not made.
    ASSERT_TRUE(popup && chosen);
    // The action takes its display name from the name attribute of the menu element, not from the
    // id.
    EXPECT_STREQ(popup->GetInfo().GetName(), "Options");
    int notified = 0;
    CorvelTest::CFunctionCommand count([&] { ++notified; });
    chosen->AddListener(count);

    CorvelTest::CMenuScript script;
    bool subMenuOpened = false;
    script.Post([&] {
        CorvelTest::MenuPointAt(0, 0); // "More": a sub-menu although it names an action
        subMenuOpened = GUI::Menus::MenuTracking::GetMenuWindow(1) != nullptr;
        // Arguments are the menu level and the item index. Separators count as items: in the
        // sub-menu "Inner" is 0, the separator 1 and the "save" entry 2.
        CorvelTest::MenuClickAt(1, 2); // its third entry runs "save"
    });
    popup->Execute();
    ASSERT_TRUE(CorvelTest::WaitForMenuToClose());
    // The command is declared after the skin and so is destroyed before it. It has to leave the
    // provider's list first, or the provider would keep a pointer to a dead listener.
    chosen->RemoveListener(&count);
    EXPECT_TRUE(subMenuOpened);
    EXPECT_TRUE(std::filesystem::exists(saved));
    // Pointing at "More" opens its sub-menu without counting as a choice, so the one notification
    // comes from the click one level down.
    EXPECT_EQ(notified, 1);
}

// The folder's own entries form the sub-menu: "sub" is item 0 and "a" item 1, while "b.txt" is
// filtered out. As the root is the listed folder itself, the path string receives "a.preset" and
// not the full path.
TEST(SkinUIPopupMenu, AFileSelectMenuInsideIsASubMenuWhoseItemsChooseFiles)
{
    SkinTest::CTempSkinFolder tree;
    for (const char* file : {"a.preset", "b.txt", "sub/c.preset"})
        tree.Write(file, "x");
    const std::string root = tree.Path().string();
    CMenuSkin skin(R"(<STRING id="path"/><POPUP_MENU id="menu"><MENU_ITEM name="First"/>
        <FILE_SELECT_MENU name="Presets" directories=")" + root + R"(" root_path=")" + root +
                       R"(" file_types="*.preset" file_path_string_id="path"/></POPUP_MENU>)",
                   {"menu.Popup", "path"});
    ASSERT_TRUE(skin.loaded) << skin.Log();
    CorvelTest::CMenuScript script;
    // At the top level "First" is item 0 and the file menu item 1. It has to be pointed at first,
    // since level 1 exists only once the sub-menu is open.
    script.Post([] {
        CorvelTest::MenuPointAt(0, 1); // "Presets"
        CorvelTest::MenuClickAt(1, 1); // after the folder "sub": "a"
    });
    skin.Get<DataModel::Objects::IConstAction>("menu.Popup")->Execute();
    ASSERT_TRUE(CorvelTest::WaitForMenuToClose());
    EXPECT_STREQ(skin.Get<DataModel::Objects::ICaptureString>("path")->GetValue(), "a.preset");
}

TEST(SkinUIPopupMenu, MisplacedElementsAndMissingObjectsAreReported)
{
    // Skins loaded from text are reported under the name "<skin text>", and the line is 1 because
    // the content contains no line break.
    struct Case {
        const char* content;
        const char* message;
    } cases[] = {
        {"<POPUP_MENU><POPUP_MENU/></POPUP_MENU>", "error: Cannot instantiate a popup menu within another"},
        {"<MENU_ITEM name=\"x\"/>", "error: Cannot instantiate a menu item outside of a menu"},
        {"<MENU_SEPARATOR/>", "error: Cannot instantiate a menu item outside of a menu"},
        {"<POPUP_MENU><MENU_ITEM action_id=\"nothing\"/></POPUP_MENU>", "error: <skin text>:1: nothing: Unknown identifier (object does not exist)."},
        {"<POPUP_MENU><MENU_ITEM name=\"x\" checked_param_id=\"nothing\"/></POPUP_MENU>",
         "error: <skin text>:1: nothing: Unknown identifier (object does not exist)."},
    };
    // Each case gets a skin and a log of its own, so a message cannot leak into the next one. The
    // text is searched for rather than compared whole, because other messages may surround it.
    for (const Case& c : cases) {
        CMenuSkin skin(c.content, {});
        EXPECT_FALSE(skin.loaded) << c.content;
        EXPECT_NE(skin.Log().find(c.message), std::string::npos) << c.content << "\n" << skin.Log();
    }
    // Nothing asks for the popup action: it is not made.
    CMenuSkin quiet("<POPUP_MENU id=\"menu\"><MENU_ITEM name=\"x\"/></POPUP_MENU>", {});
    // The skin itself is valid, so the load succeeds. Leaving out an object that nobody required
    // is normal and must not be logged as something skipped.
    ASSERT_TRUE(quiet.loaded) << quiet.Log();
    EXPECT_EQ(quiet.widget.GetModel().GetObjects().GetObject("menu.Popup"), nullptr);
    EXPECT_EQ(quiet.Log().find("Skipping"), std::string::npos) << quiet.Log();
}

// Folders are listed by name and not in the order of their creation, and one without matching
// files still appears. Labels drop the extension. ".preset" and ".keep" have nothing before the
// dot and are in none of the menus, whereas "noext" shows up as soon as all types are accepted.
TEST(DirectoryMenuBuilder, SubFoldersComeFirstThenTheFilesOfTheAcceptedTypes)
{
    SkinTest::CTempSkinFolder tree;
    for (const char* file : {"a.preset", "b.txt", "sub/c.preset", "sub/deeper/d.preset", ".preset", "noext", "empty/.keep"})
        tree.Write(file, "x");
    const std::string root = tree.Path().string();
    struct Case {
        const char* fileTypes;
        const char* menu;
    } cases[] = {
        {"*.preset", "empty{} sub{deeper{d} c} a"},
        {"*.txt;*.preset", "empty{} sub{deeper{d} c} a b"},
        {"*.txt;*.*;*.preset", "empty{} sub{deeper{d} c} a b noext"}, // "*.*" takes every named file
        {"", "empty{} sub{deeper{d} c} a b noext"},
    };
    for (const Case& c : cases) {
        CBuiltMenu built(root, c.fileTypes, root);
        EXPECT_EQ(built.Text(), c.menu) << c.fileTypes;
    }
    CBuiltMenu presets(root, "*.preset", root);
    // Items are numbered depth first, in the order in which the menu shows them: the file in
    // "deeper" comes before the one in "sub", and the top folder's own file is last. Index 0 is
    // the only root given.
    EXPECT_EQ(presets.Paths(), (std::vector<std::string>{"sub/deeper/d.preset@0", "sub/c.preset@0", "a.preset@0"}));
    // Without roots the paths stay whole; an empty entry lists nothing.
    CBuiltMenu whole(";" + root + "/sub;", "*.preset", "");
    // The listed folder is not an item itself; its content starts at the top level. The semicolons
    // at both ends produce empty entries, which must not be taken for the current directory.
    EXPECT_EQ(whole.Text(), "deeper{d} c");
    EXPECT_EQ(whole.Paths(), (std::vector<std::string>{root + "/sub/deeper/d.preset@-1", root + "/sub/c.preset@-1"}));
}

// The rule concerns folders that are being read at that moment, not folders seen before. "again"
// and "sub" are the same directory and both list "c"; remembering each directory once would lose
// one of them, and following "up" would not end.
TEST(DirectoryMenuBuilder, ALinkBackUpTheTreeIsNotFollowed)
{
    SkinTest::CTempSkinFolder tree;
    tree.Write("sub/c.preset", "x");
    std::filesystem::create_directory_symlink(tree.Path(), tree.Path() / "sub" / "up");
    std::filesystem::create_directory_symlink(tree.Path() / "sub", tree.Path() / "again");
    CBuiltMenu built(tree.Path().string(), "*.preset", tree.Path().string());
    // "again" leads to a folder not being read: it is listed; "up" leads back to the top: it is not.
    EXPECT_EQ(built.Text(), "again{c} sub{c}");
}

// Both trees hold "p/x.preset", so the relative path alone does not tell items 0 and 2 apart. The
// steps build on each other: each one starts from the values that the previous one left in the
// four objects.
TEST(DirectoryMenuBuilder, SelectionFollowsTheIndexThePathStringAndTheRoot)
{
    SkinTest::CTempSkinFolder first, second;
    for (const auto* tree : {&first, &second})
        tree->Write("p/x.preset", "x");
    first.Write("p/y.preset", "x");
    const std::string roots = first.Path().string() + ";" + second.Path().string();
    CBuiltMenu built(roots, "*.preset", roots);
    ASSERT_EQ(built.Paths(), (std::vector<std::string>{"p/x.preset@0", "p/y.preset@0", "p/x.preset@1"}));

    CCaptureString path, name;
    CCaptureParam selection, root;
    // The range has to admit -1, which stands for no item or no root, and the index 2 that is set
    // below; a value outside it could not be stored as written.
    selection.GetWritableInfo().SetMin(-1);
    selection.GetWritableInfo().SetMax(10);
    root.GetWritableInfo().SetMin(-1);
    root.GetWritableInfo().SetMax(10);
    root.SetValue(-1);
    built.builder.SetFileNameString(&name);
    built.builder.SetRootIndexParam(&root);
    built.builder.SetSelectionParam(&selection);
    built.builder.SetFilePathString(&path);

    selection.SetValue(2); // the third item: its path, name and root are written
    EXPECT_STREQ(path.GetValue(), "p/x.preset");
    EXPECT_STREQ(name.GetValue(), "x");
    EXPECT_EQ(root.GetValue(), 1);
    EXPECT_EQ(built.Text(), "p{x y} p{x[x]}");

    // The same relative path: the root parameter decides, without it the first item.
    path.SetValue("p/y.preset");
    EXPECT_EQ(built.Text(), "p{x y[x]} p{x}");
    // "p/x.preset" exists under both roots. With the root parameter at 1 the match is item 2,
    // although item 0 has the same relative path and comes first.
    root.SetValue(1);
    path.SetValue("p/x.preset");
    EXPECT_EQ(built.Text(), "p{x y} p{x[x]}");
    root.SetValue(-1);
    // The string already holds "p/x.preset", so it is emptied in between to make the next
    // assignment a real change.
    path.SetValue("");
    path.SetValue("p/x.preset");
    EXPECT_EQ(built.Text(), "p{x[x] y} p{x}");
    EXPECT_EQ(selection.GetValue(), 0);

    // A path of no item removes the check and leaves the selection.
    path.SetValue("p/none.preset");
    // The builder's own index and the selection parameter part here: the index goes to -1 as no
    // item matches, while the parameter keeps its last value 0.
    EXPECT_EQ(built.Text(), "p{x y} p{x}");
    EXPECT_EQ(selection.GetValue(), 0);
    EXPECT_EQ(built.builder.GetCurrentIndex(), -1);

    // A refresh keeps the file of the path string selected, and the selection's range follows.
    second.Write("p/z.preset", "x");
    // The new file is not in the list yet, so the path matches nothing until the refresh.
    // Afterwards the items are x and y of the first root, then x and z of the second: four items,
    // hence a maximum of 3.
    path.SetValue("p/z.preset");
    built.builder.Refresh();
    EXPECT_EQ(built.Text(), "p{x y} p{x z[x]}");
    EXPECT_EQ(selection.GetInfo().GetMax(), 3);
    // The strings and parameters are declared after the builder's holder and are destroyed first,
    // so the builder has to let go of them here.
    built.builder.Disconnect();
}

// With marking off the builder still tracks its current item; only the check in the menu is left
// out. The index must also survive a refresh, which rebuilds the items, and the refresh must not
// bring the mark back.
TEST(DirectoryMenuBuilder, AMenuSharedByOwnersOfDifferentFilesMarksNone)
{
    SkinTest::CTempSkinFolder folder;
    folder.Write("a.preset", "x");
    folder.Write("b.preset", "x");
    CBuiltMenu built(folder.Path().string(), "*.preset", "");
    built.builder.SetCheckMarking(false);
    CCaptureString path;
    built.builder.SetFilePathString(&path);
    built.builder.SelectItem(1);
    EXPECT_EQ(built.builder.GetCurrentIndex(), 1);
    EXPECT_EQ(built.Text(), "a b");
    built.builder.Refresh();
    EXPECT_EQ(built.builder.GetCurrentIndex(), 1);
    EXPECT_EQ(built.Text(), "a b");
    built.builder.Disconnect();
}

// Equal configurations written differently have to give one key. "a/./b" is reduced to "a/b" and
// "c/" to "c", and the entries follow each other without a separator. A "*.*" anywhere in the list
// empties the type part, since it accepts what no filter at all would accept.
TEST(DirectoryMenuBuilder, TheKeyNamesTheConfiguration)
{
    Containers::CNamedAttributes attributes;
    attributes.SetAttribute("directories", "a/./b;c/");
    attributes.SetAttribute("file_types", "*.wav;*.*;*.aif");
    attributes.SetAttribute("root_path", "r");
    EXPECT_EQ(CDirectoryMenuBuilder::BuildKey(attributes), "directories=[a/bc]-filetypes=[]-root_path=[r]");
    attributes.SetAttribute("file_types", "*.wav;*.aif");
    EXPECT_EQ(CDirectoryMenuBuilder::BuildKey(attributes), "directories=[a/bc]-filetypes=[.wav.aif]-root_path=[r]");
}

TEST(SkinUIFileSelectMenu, TheMenusModelObjectsSelectFilesAndRefreshIt)
{
    SkinTest::CTempSkinFolder tree;
    for (const char* file : {"a.preset", "b.txt", "sub/c.preset"})
        tree.Write(file, "x");
    const std::string root = tree.Path().string();
    CoreUtilities::CMemMessageLog log;
    AppEngine::COffscreenSkinWidget widget(log);
    // The index and refresh objects carry the menu's id as a prefix. They are required before
    // loading, as are the two strings.
    for (const char* id : {"presets.selected_file_index", "presets.Refresh", "path", "name"})
        widget.AddRequiredObject(id);
    ASSERT_TRUE(widget.LoadString(("<SKIN width=\"10\" height=\"10\"><STRING id=\"path\"/><STRING id=\"name\"/>"
                                   "<FILE_SELECT_MENU id=\"presets\" directories=\"" + root + "\" root_path=\"" + root +
                                   "\" file_types=\"*.preset\" file_path_string_id=\"path\" file_name_string_id=\"name\"/>"
                                   "</SKIN>")
                                      .c_str()))
        << SkinTest::LogLines(log, true);
    auto& objects = widget.GetModel().GetObjects();
    auto* selection = AppEngine::GetTypedObject<DataModel::Objects::ICaptureParam>(objects, "presets.selected_file_index", true);
    auto* path = AppEngine::GetTypedObject<DataModel::Objects::ICaptureString>(objects, "path", true);
    auto* name = AppEngine::GetTypedObject<DataModel::Objects::ICaptureString>(objects, "name", true);
    ASSERT_TRUE(selection && path && name) << SkinTest::LogLines(log, true);
    // Two files match, so the valid indices are 0 and 1; the maximum is the last index and not the
    // count.
    EXPECT_EQ(selection->GetInfo().GetMax(), 1);
    selection->SetValue(0); // the sub-folder's file comes first
    EXPECT_STREQ(path->GetValue(), "sub/c.preset");
    EXPECT_STREQ(name->GetValue(), "c");
    // The other direction: writing the path moves the index, here to the file listed after the
    // sub-folder.
    path->SetValue("a.preset");
    EXPECT_EQ(selection->GetValue(), 1);

    tree.Write("0.preset", "x");
    auto* refresh = AppEngine::GetTypedObject<DataModel::Objects::IConstAction>(objects, "presets.Refresh", true);
    ASSERT_NE(refresh, nullptr);
    // A file written to disk changes nothing until this action runs. The list then holds
    // "sub/c.preset", "0.preset" and "a.preset", so the maximum grows from 1 to 2.
    refresh->Execute();
    EXPECT_EQ(selection->GetInfo().GetMax(), 2);
    EXPECT_EQ(selection->GetValue(), 2); // "a.preset" moved behind "0.preset" and stays selected
}
