// Menus: a popup menu with a sub-menu is driven through the window table's injected input while
// its modal loop runs; the chosen position comes back after the item's action ran, and the item-
// chosen events reach the sub-menu first, then its parent. Escape and presses elsewhere choose
// nothing; labels, shortcuts, check marks and enabled states show as the menu's users set them.

#include "datamodel/objects/Action.h"
#include "gui/controls/ControlTheme.h"
#include "gui/menus/Menu.h"
#include "gui/menus/MenuTracker.h"
#include "gui/ControlKitSupport.h"
#include "gui/MenuTestSupport.h"
#include "gui/WindowTestSupport.h"
#include "support/HangLimit.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace W = Corvel::GUI::Windows;
namespace M = Corvel::Platform::Messages;
namespace VK = Corvel::Platform::VirtualKeys;
namespace Menus = Corvel::GUI::Menus;
using Corvel::Core::C2DPoint;
using Corvel::Core::C2DRectangle;
using Corvel::DataModel::Objects::CAction;
using Corvel::GUI::CMenu;
using Corvel::GUI::CPopupMenu;
using Corvel::Platform::WindowHandle;

using CorvelTest::CMenuScript;
using CorvelTest::MenuClickAt;
using CorvelTest::MenuItemCentre;
using CorvelTest::MenuKeys;
using CorvelTest::MenuPointAt;

class CMenuLogCommand : public Corvel::Core::ICommand {
public:
    CMenuLogCommand(std::vector<std::string>& log, std::string entry) : m_log(log), m_entry(std::move(entry)) {}
    void Execute() override { m_log.push_back(m_entry); }

private:
    std::vector<std::string>& m_log;
    std::string m_entry;
};

class CMenuCountedMenu : public CMenu {
public:
    CMenuCountedMenu(const char* title, int& deleted) : CMenu(title), m_deleted(deleted) {}
    ~CMenuCountedMenu() override { ++m_deleted; }

private:
    int& m_deleted;
};

// "Open", then the sub-menu "More" (three action items), a separator and "Quit" with F5.
struct CMenuFixture : ::testing::Test {
    CMenuFixture()
    {
        owner = CorvelTest::NewTopLevelWindow(300, 200);
        popup.AddItem("Open", nullptr);
        auto* more = new CMenu("More");
        for (const char* name : {"First", "Second", "Third"}) {
            auto* action = new CAction(new CMenuLogCommand(log, std::string("run ") + name), true);
            action->GetActionInfo().SetName(name);
            actions.push_back(action);
            more->AddActionItem(*action, true, nullptr);
        }
        subMenu = more;
        // Listening before the parent does: the sub-menu's own listeners come first.
        more->GetItemChosenEventProvider().AddListener(subChosen);
        popup.AddSubMenu(*more, true);
        popup.AddSeparator();
        popup.AddItem("Quit", "F5");
        popup.GetItemChosenEventProvider().AddListener(popupChosen);
    }
    ~CMenuFixture() override
    {
        if (subMenu != nullptr)
            subMenu->GetItemChosenEventProvider().RemoveListener(&subChosen);
        popup.GetItemChosenEventProvider().RemoveListener(&popupChosen);
        W::DestroyWindow(owner);
    }
    int Popup(std::function<void()> script)
    {
        script_.Post(std::move(script));
        return CorvelTest::OpenMenuAndWait(popup, owner, C2DPoint(40, 30));
    }

    WindowHandle owner = nullptr;
    std::vector<std::string> log;
    std::vector<CAction*> actions;
    CPopupMenu popup;
    CMenu* subMenu = nullptr;
    CMenuLogCommand subChosen{log, "sub-menu chosen"};
    CMenuLogCommand popupChosen{log, "menu chosen"};
    CMenuScript script_;
};

TEST_F(CMenuFixture, AClickOnASubMenuItemReturnsItsPositionAfterItsActionAndNotifiesTheSubMenuFirst)
{
    bool subMenuOpened = false;
    const int chosen = Popup([&] {
        MenuPointAt(0, 1); // the sub-menu opens when its item is pointed at
        subMenuOpened = Menus::MenuTracking::GetMenuWindow(1) != nullptr;
        MenuClickAt(1, 2);
    });
    EXPECT_TRUE(subMenuOpened);
    EXPECT_EQ(chosen, 2);
    EXPECT_EQ(log, (std::vector<std::string>{"run Third", "sub-menu chosen", "menu chosen"}));
    // The menu's windows are gone with the loop.
    EXPECT_EQ(Menus::MenuTracking::GetMenuWindow(0), nullptr);
}

TEST_F(CMenuFixture, EscapeAndPressesElsewhereChooseNothing)
{
    EXPECT_EQ(Popup([] { MenuKeys({VK::kEscape}); }), -1);
    // A press outside every menu dismisses it.
    EXPECT_EQ(Popup([this] { W::InjectMouse(owner, M::kLButtonDown, C2DPoint(290, 190), Corvel::Platform::MouseFlags::kLeftButton); }), -1);
    // The release of the press that opened the menu chooses nothing, nor do separators.
    EXPECT_EQ(Popup([] {
                  const WindowHandle menu = Menus::MenuTracking::GetMenuWindow(0);
                  W::InjectMouse(menu, M::kLButtonUp, MenuItemCentre(menu, 0));
                  MenuClickAt(0, 2);
                  MenuKeys({VK::kEscape});
              }),
              -1);
    EXPECT_TRUE(log.empty());
}

TEST_F(CMenuFixture, TheKeyboardWalksTheMenus)
{
    const struct {
        const char* name;
        std::vector<unsigned> keys;
        int expected;
        std::vector<std::string> log;
    } cases[] = {
        {"Return on the first item", {VK::kDown, VK::kReturn}, 0, {"menu chosen"}},
        {"the separator is skipped", {VK::kDown, VK::kDown, VK::kDown, VK::kReturn}, 3, {"menu chosen"}},
        {"Up from nothing wraps to the last", {VK::kUp, VK::kSpace}, 3, {"menu chosen"}},
        {"Right opens the sub-menu on its first item", {VK::kDown, VK::kDown, VK::kRight, VK::kDown, VK::kReturn}, 1,
         {"run Second", "sub-menu chosen", "menu chosen"}},
        {"Escape closes the sub-menu only", {VK::kDown, VK::kDown, VK::kReturn, VK::kEscape, VK::kEscape}, -1, {}},
        {"Left closes the sub-menu, Return opens it again", {VK::kEnd, VK::kUp, VK::kRight, VK::kLeft, VK::kReturn, VK::kEnd, VK::kReturn}, 2,
         {"run Third", "sub-menu chosen", "menu chosen"}},
    };
    for (const auto& c : cases) {
        log.clear();
        const int chosen = Popup([&] {
            for (unsigned key : c.keys)
                W::InjectKey(M::kKeyDown, key);
        });
        // A case that leaves the menu open would block here: every case ends it.
        EXPECT_EQ(chosen, c.expected) << c.name;
        EXPECT_EQ(log, c.log) << c.name;
    }
}

TEST_F(CMenuFixture, ADisabledActionGreysItsItemAtOnceAndCannotBeChosen)
{
    const int positionOfSecond = 1;
    EXPECT_TRUE(subMenu->GetHandle()->GetItem(positionOfSecond)->enabled);
    actions[1]->SetEnabled(false);
    EXPECT_FALSE(subMenu->GetHandle()->GetItem(positionOfSecond)->enabled);
    const int chosen = Popup([] {
        MenuPointAt(0, 1);
        MenuClickAt(1, 1);
        // The keyboard steps over it too.
        MenuKeys({VK::kDown, VK::kDown, VK::kReturn});
    });
    EXPECT_EQ(chosen, 2);
    EXPECT_EQ(log, (std::vector<std::string>{"run Third", "sub-menu chosen", "menu chosen"}));
    actions[1]->SetEnabled(true);
    EXPECT_TRUE(subMenu->GetHandle()->GetItem(positionOfSecond)->enabled);
}

TEST_F(CMenuFixture, TheOwnersEndOrASecondMenuMeanwhileChooseNothing)
{
    int nested = 0;
    CPopupMenu other;
    other.AddItem("Other", nullptr);
    EXPECT_EQ(Popup([&] {
                  // Refused: one menu at a time; it answers nothing chosen, from the queue.
                  other.Open(owner, C2DPoint(0, 0), [&nested](int chosen) { nested = chosen; });
                  EXPECT_EQ(Menus::MenuTracking::GetMenuWindow(1), nullptr);
                  MenuKeys({VK::kEscape});
              }),
              -1);
    W::ProcessMessages();
    EXPECT_EQ(nested, -1);
    // The owner's window goes while its menu is open: the menu's windows go with it.
    EXPECT_EQ(Popup([this] {
                  MenuPointAt(0, 1);
                  W::DestroyWindow(owner);
              }),
              -1);
    EXPECT_EQ(Menus::MenuTracking::GetMenuWindow(0), nullptr);
    EXPECT_TRUE(log.empty());
}

TEST_F(CMenuFixture, DisconnectedItemsNoLongerFollowTheirActionsNorPassChoicesOn)
{
    popup.DisconnectItems(true);
    actions[0]->SetEnabled(false);
    EXPECT_TRUE(subMenu->GetHandle()->GetItem(0)->enabled);
    const int chosen = Popup([] {
        MenuPointAt(0, 1);
        MenuClickAt(1, 0);
    });
    // The item stayed enabled and is chosen; the disabled action refuses to run, the sub-menu
    // still tells its own listeners, and its parent hears nothing.
    EXPECT_EQ(chosen, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"sub-menu chosen"}));
}

TEST_F(CMenuFixture, AMenuEmptiedWhileShownEndsWithoutAChoice)
{
    const int chosen = Popup([this] {
        MenuPointAt(0, 1);
        subMenu->GetItemChosenEventProvider().RemoveListener(&subChosen);
        subMenu = nullptr; // owned by the menu: it goes now
        popup.RemoveAllItems(true);
        W::ProcessMessages(); // paints what is left: nothing may reach the removed items
    });
    EXPECT_EQ(chosen, -1);
    EXPECT_EQ(popup.GetItemCount(), 0);
    EXPECT_EQ(Menus::MenuTracking::GetMenuWindow(0), nullptr);
}

// Red, green, blue of a pixel of a top-level window's back buffer.
std::uint32_t MenuPixel(WindowHandle window, int x, int y)
{
    cairo_surface_t* buffer = W::GetBackBuffer(window);
    cairo_surface_flush(buffer);
    const unsigned char* row = cairo_image_surface_get_data(buffer) + y * cairo_image_surface_get_stride(buffer);
    std::uint32_t pixel;
    std::memcpy(&pixel, row + x * 4, 4);
    return pixel & 0xFFFFFFu;
}

bool MenuIsInk(std::uint32_t p, int threshold) { return static_cast<int>(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3 < threshold; }

bool MenuColumnHasInk(WindowHandle window, int item, int x, int threshold)
{
    const C2DRectangle row = Menus::MenuTracking::GetItemRectangle(window, item);
    for (int y = row.origin.y; y < row.origin.y + row.size.height; ++y)
        if (MenuIsInk(MenuPixel(window, x, y), threshold))
            return true;
    return false;
}

// The first column from x on, within the item's row, that holds ink (the text's, or with a
// higher threshold also the quieter shortcuts'); -1 when none.
int MenuFirstDarkColumn(WindowHandle window, int item, int fromX, int toX, int threshold = 128)
{
    for (int x = fromX; x < toX; ++x)
        if (MenuColumnHasInk(window, item, x, threshold))
            return x;
    return -1;
}

// Where the item's text ends: the column after its last ink before a gap of 16 columns.
int MenuTextEnd(WindowHandle window, int item, int fromX, int toX)
{
    int end = fromX;
    for (int x = fromX; x < toX && x < end + 16; ++x)
        if (MenuColumnHasInk(window, item, x, 128))
            end = x + 1;
    return end;
}

void MenuSnapshot(WindowHandle window, const char* name)
{
    const char* folder = std::getenv("CORVEL_TEST_SNAPSHOTS");
    if (folder != nullptr && *folder != '\0')
        W::WriteSnapshot(window, (std::string(folder) + "/" + name + ".png").c_str());
}

TEST(Menu, DrawsCheckMarksAnAlignedShortcutColumnAndSubMenuArrowsInTheTheme)
{
    namespace Theme = Corvel::GUI::ControlTheme;
    const WindowHandle owner = CorvelTest::NewTopLevelWindow(300, 200);
    CPopupMenu menu;
    menu.AddItem("Open", "O");
    menu.SetItemChecked(0, true);
    auto* recent = new CMenu("Recent files");
    recent->AddItem("first.tav", nullptr);
    recent->AddItem("second.tav", nullptr);
    recent->SetItemChecked(1, true);
    menu.AddSubMenu(*recent, true);
    menu.AddSeparator();
    menu.AddItem("Reload the whole package", "F5");
    menu.AddItem("Greyed", "Ctrl+G");
    menu.SetItemEnabled(4, false);
    menu.AddItem("Quit", "Ctrl+Q");
    CMenuScript script;
    script.Post([&] {
        MenuPointAt(0, 1);
        W::ProcessMessages();
        const WindowHandle top = Menus::MenuTracking::GetMenuWindow(0);
        const WindowHandle sub = Menus::MenuTracking::GetMenuWindow(1);
        ASSERT_NE(sub, nullptr);
        MenuSnapshot(top, "menu");
        MenuSnapshot(sub, "menu-sub-menu");
        const C2DRectangle open = Menus::MenuTracking::GetItemRectangle(top, 0);
        const C2DRectangle hot = Menus::MenuTracking::GetItemRectangle(top, 1);
        const int width = W::GetWindowRectangle(top).size.width;
        // The field colour inside, the border around, the accent under the item pointed at.
        EXPECT_EQ(MenuPixel(top, width / 2, 2), CorvelTest::Rgb(Theme::kFieldBackground));
        EXPECT_EQ(MenuPixel(top, 0, 10), CorvelTest::Rgb(Theme::kBorder));
        EXPECT_EQ(MenuPixel(top, width / 2, hot.origin.y + 2), CorvelTest::Rgb(Theme::kFocusBorder));
        // A check mark in the check column of the checked item, none beside the others.
        EXPECT_GE(MenuFirstDarkColumn(top, 0, 1, 24), 0);
        EXPECT_EQ(MenuFirstDarkColumn(top, 3, 1, 24), -1);
        // The arrow of the sub-menu item: light pixels on the accent at the right end of its row.
        bool arrow = false;
        for (int x = width - 24; x < width - 2; ++x)
            for (int y = hot.origin.y; y < hot.origin.y + hot.size.height; ++y)
                arrow = arrow || MenuPixel(top, x, y) == CorvelTest::Rgb(Theme::kSelectionText);
        EXPECT_TRUE(arrow);
        // The shortcuts start in one column, right of the longest text.
        const int textEnd = MenuTextEnd(top, 3, MenuFirstDarkColumn(top, 3, 24, width), width) + 8;
        const int first = MenuFirstDarkColumn(top, 0, textEnd, width, 200);
        const int second = MenuFirstDarkColumn(top, 3, textEnd, width, 200);
        const int third = MenuFirstDarkColumn(top, 5, textEnd, width, 200);
        EXPECT_GT(textEnd, 100);
        EXPECT_GT(first, 0);
        EXPECT_NEAR(first, second, 2);
        EXPECT_NEAR(first, third, 2);
        EXPECT_LT(open.size.height, 30);
        MenuKeys({VK::kEscape, VK::kEscape});
    });
    EXPECT_EQ(CorvelTest::OpenMenuAndWait(menu, owner, C2DPoint(20, 20)), -1);
    W::DestroyWindow(owner);
}

TEST(Menu, AMenuTallerThanTheScreenScrollsToItsItems)
{
    CPopupMenu menu;
    for (int i = 0; i < 200; ++i)
        menu.AddItem(("Item " + std::to_string(i)).c_str(), nullptr);
    CMenuScript script;
    int topOfFirst = 0;
    int topAfterWheel = 0;
    bool lastInView = false;
    script.Post([&] {
        const WindowHandle window = Menus::MenuTracking::GetMenuWindow(0);
        const int height = W::GetWindowRectangle(window).size.height;
        EXPECT_LE(height, W::GetScreenSize().height);
        topOfFirst = Menus::MenuTracking::GetItemRectangle(window, 0).origin.y;
        // One notch down moves the items up by three.
        W::InjectMouse(window, M::kMouseWheel, C2DPoint(10, 10), 0, -Corvel::Platform::kWheelDelta);
        topAfterWheel = Menus::MenuTracking::GetItemRectangle(window, 0).origin.y;
        MenuKeys({VK::kEnd});
        const C2DRectangle last = Menus::MenuTracking::GetItemRectangle(window, 199);
        lastInView = last.origin.y >= 0 && last.origin.y + last.size.height <= height;
        MenuClickAt(0, 199);
    });
    EXPECT_EQ(CorvelTest::OpenMenuAndWait(menu, nullptr, C2DPoint(0, 0)), 199);
    EXPECT_EQ(topAfterWheel, topOfFirst - 3 * 24);
    EXPECT_TRUE(lastInView);
}

bool MenuIsWholeUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

TEST(Menu, LabelsCutForDisplayKeepWholeCharactersAndLongOnesAreCutQuickly)
{
    namespace Theme = Corvel::GUI::ControlTheme;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* context = cairo_create(surface);
    Theme::SelectFont(context, nullptr);
    const std::string label = "Préréglage ☃ 𝄞 numéro 12";
    const double full = Theme::MeasureText(context, label);
    std::size_t previous = 0;
    for (double width = 0.0; width <= full + 1.0; width += 1.0) {
        const std::string cut = Theme::FitText(context, label, width);
        EXPECT_TRUE(MenuIsWholeUtf8(cut)) << width;
        EXPECT_LE(Theme::MeasureText(context, cut), std::max(width, 0.0) + 0.001) << width;
        const bool ellipsis = cut.size() >= 3 && cut.compare(cut.size() - 3, 3, "\xE2\x80\xA6") == 0;
        const std::size_t shown = ellipsis ? cut.size() - 3 : cut.size();
        EXPECT_EQ(cut.substr(0, shown), label.substr(0, shown));
        EXPECT_GE(shown, previous) << "a wider column never shows less, at " << width;
        previous = shown;
    }
    EXPECT_EQ(Theme::FitText(context, label, full), label);
    // A label of 100,000 two-byte characters is cut in a few measures, not one per character.
    std::string huge;
    for (int i = 0; i < 100000; ++i)
        huge += "é";
    const std::string cut = Theme::FitText(context, huge, 480.0);
    EXPECT_TRUE(MenuIsWholeUtf8(cut));
    EXPECT_LT(cut.size(), 1000u);
    EXPECT_EQ(cut.substr(cut.size() - 3), "\xE2\x80\xA6");
    cairo_destroy(context);
    cairo_surface_destroy(surface);
}

TEST(Menu, LabelsShowAmpersandsAndShortcutsAsWritten)
{
    CAction action; // outlives the menu that listens to it
    CPopupMenu menu;
    action.GetActionInfo().SetName("Load && Go");
    const struct {
        int position;
        const char* text;
        const char* shortcut;
    } cases[] = {
        {menu.AddItem("Save & Quit", nullptr), "Save & Quit", ""},
        {menu.AddItem("Reload", "F5"), "Reload", "F5"},
        {menu.AddItem("Save", "S"), "Save", "Ctrl+S"},
        {menu.AddItem("Wipe", "Shift+Del"), "Wipe", "Shift+Del"},
        {menu.AddItem("Édition", "É"), "Édition", "Ctrl+É"},
        {menu.AddItem(nullptr, ""), "", ""},
        {menu.AddActionItem(action, false, "F6"), "Load && Go", ""},
    };
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        EXPECT_EQ(cases[i].position, i);
        const Menus::CMenuLabel label = Menus::SplitMenuLabel(menu.GetHandle()->GetItem(i)->label);
        EXPECT_EQ(label.text, cases[i].text) << i;
        EXPECT_EQ(label.shortcut, cases[i].shortcut) << i;
    }
    EXPECT_EQ(menu.GetHandle()->GetItem(0)->label, "Save && Quit");
    EXPECT_STREQ(menu.GetTitle(), "");
}

TEST(Menu, AnActionThatDeletesItsMenuEndsTheChoiceCleanly)
{
    const WindowHandle owner = CorvelTest::NewTopLevelWindow(100, 100);
    auto* menu = new CPopupMenu;
    int heard = 0;
    CorvelTest::CFunctionCommand listener([&heard] { ++heard; });
    menu->GetItemChosenEventProvider().AddListener(listener);
    CorvelTest::CFunctionCommand deleteMenu([&menu] {
        delete menu;
        menu = nullptr;
    });
    CAction action(&deleteMenu, false);
    action.GetActionInfo().SetName("Close the menu");
    menu->AddActionItem(action, false, nullptr);
    CMenuScript script;
    script.Post([] { MenuClickAt(0, 0); });
    EXPECT_EQ(CorvelTest::OpenMenuAndWait(*menu, owner, C2DPoint(10, 10)), 0);
    EXPECT_EQ(menu, nullptr);
    EXPECT_EQ(heard, 0) << "a menu that is gone tells no one";
    W::DestroyWindow(owner);
}

TEST(Menu, OwnedSubMenusAndActionsGoWithTheirItems)
{
    int deleted = 0;
    CPopupMenu menu;
    menu.AddSubMenu(*new CMenuCountedMenu("Owned", deleted), true);
    CMenuCountedMenu borrowed("Borrowed", deleted);
    menu.AddSubMenu(borrowed, false);
    EXPECT_EQ(menu.GetItemCount(), 2);
    menu.RemoveAllItems(false);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(menu.GetItemCount(), 0);
    // Checks and enables answer for items only.
    EXPECT_FALSE(menu.SetItemChecked(0, true));
    EXPECT_FALSE(menu.SetItemEnabled(-1, false));
}

TEST(Menu, AMenuCannotHoldItself)
{
    CPopupMenu menu;
    CMenu sub("Sub");
    CMenu subSub("Deeper");
    EXPECT_EQ(menu.AddSubMenu(sub, false), 0);
    EXPECT_EQ(sub.AddSubMenu(subSub, false), 0);
    EXPECT_EQ(subSub.AddSubMenu(menu, false), -1);
    EXPECT_EQ(sub.AddSubMenu(sub, false), -1);
    menu.RemoveAllItems(true); // ends, as no circle was made
    EXPECT_EQ(sub.GetItemCount(), 0);
}

} // namespace

namespace {

TEST(Menu, OpenReturnsAtOnceAndAMenuDeletedWhileOpenClosesWithoutAnAnswer)
{
    const WindowHandle owner = CorvelTest::NewTopLevelWindow(100, 100);
    auto menu = std::make_unique<CPopupMenu>();
    menu->AddItem("Only", nullptr);
    bool answered = false;
    menu->Open(owner, C2DPoint(10, 10), [&answered](int) { answered = true; });
    // No loop ran: the menu is up and waits for whatever serves the queue.
    EXPECT_NE(Menus::MenuTracking::GetMenuWindow(0), nullptr);
    EXPECT_TRUE(Menus::MenuTracking::IsTracking());
    menu.reset(); // its owner lets it go
    W::RunMessagesUntil([] { return !Menus::MenuTracking::IsTracking(); }, TestSupport::kHangLimitMs);
    EXPECT_FALSE(Menus::MenuTracking::IsTracking());
    EXPECT_EQ(Menus::MenuTracking::GetMenuWindow(0), nullptr);
    EXPECT_FALSE(answered) << "nobody waits for the answer of a menu that is gone";
    W::DestroyWindow(owner);
}

} // namespace
