#pragma once

// The menus of the window system: a list of items (text, separator, sub-menu) with their check
// and enabled states and a data pointer for the menu's owner. Menus are shown by the menu tracker
// (MenuTracker.h); a menu that changes while it is shown ends the tracking or repaints it.

#include <cstddef>
#include <string>
#include <vector>

namespace Corvel::GUI::Menus {

class CNativeMenu;

struct CNativeMenuItem {
    bool separator = false;
    // As stored: "&&" stands for "&", a single "&" marks nothing and is not shown, and a tab
    // starts the shortcut column.
    std::string label;
    bool checked = false;
    bool enabled = true;
    unsigned id = 0;
    void* data = nullptr;
    CNativeMenu* subMenu = nullptr; // not owned
};

class CNativeMenu {
public:
    // Far more than a screen shows: a bound on what a skin or a folder can fill in.
    static constexpr int kMaxItems = 4096;

    CNativeMenu() = default;
    ~CNativeMenu();
    CNativeMenu(const CNativeMenu&) = delete;
    CNativeMenu& operator=(const CNativeMenu&) = delete;

    int GetItemCount() const { return static_cast<int>(m_items.size()); }
    // Appends the item; its position, or -1 when the menu is full.
    int AppendItem(const CNativeMenuItem& item);
    bool RemoveItem(int position);
    // Null for a position out of range.
    const CNativeMenuItem* GetItem(int position) const;
    bool SetChecked(int position, bool checked);
    bool SetEnabled(int position, bool enabled);
    // Whether menu is this menu or reachable through its sub-menus.
    bool Reaches(const CNativeMenu* menu) const;

private:
    std::vector<CNativeMenuItem> m_items;
};

// What a stored label shows: the text and the shortcut column.
struct CMenuLabel {
    std::string text;
    std::string shortcut;
};
CMenuLabel SplitMenuLabel(const std::string& stored);

} // namespace Corvel::GUI::Menus
