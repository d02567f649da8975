/*
 * Keeps the items of one menu in a vector and reports changes to the menu tracking, passing true
 * when items were added or removed and false when only a check mark or enabled state changed.
 * Positions are vector indexes, so a removal moves the later items down by one. Stored labels keep
 * their escapes until SplitMenuLabel resolves them.
 */
#include "gui/menus/MenuItems.h"

#include "gui/menus/MenuTracker.h"

namespace Corvel::GUI::Menus {

CNativeMenu::~CNativeMenu() { MenuTracking::OnMenuDestroyed(this); }

int CNativeMenu::AppendItem(const CNativeMenuItem& item)
{
    if (GetItemCount() >= kMaxItems)
        return -1;
    m_items.push_back(item);
    MenuTracking::OnMenuChanged(this, true);
    return GetItemCount() - 1;
}

bool CNativeMenu::RemoveItem(int position)
{
    if (GetItem(position) == nullptr)
        return false;
    m_items.erase(m_items.begin() + position);
    MenuTracking::OnMenuChanged(this, true);
    return true;
}

const CNativeMenuItem* CNativeMenu::GetItem(int position) const
{
    // The pointer leads into the vector and must not be kept across an append or removal.
    return position >= 0 && position < GetItemCount() ? &m_items[static_cast<std::size_t>(position)] : nullptr;
}

bool CNativeMenu::SetChecked(int position, bool checked)
{
    if (GetItem(position) == nullptr)
        return false;
    m_items[static_cast<std::size_t>(position)].checked = checked;
    MenuTracking::OnMenuChanged(this, false);
    return true;
}

bool CNativeMenu::SetEnabled(int position, bool enabled)
{
    if (GetItem(position) == nullptr)
        return false;
    m_items[static_cast<std::size_t>(position)].enabled = enabled;
    MenuTracking::OnMenuChanged(this, false);
    return true;
}

bool CNativeMenu::Reaches(const CNativeMenu* menu) const
{
    if (menu == this)
        return true;
    // Menus never form a circle (AppendItem's callers refuse one), so the walk ends.
    for (const CNativeMenuItem& item : m_items)
        if (item.subMenu != nullptr && item.subMenu->Reaches(menu))
            return true;
    return false;
}

CMenuLabel SplitMenuLabel(const std::string& stored)
{
    CMenuLabel label;
    std::string* out = &label.text;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const char c = stored[i];
        // Only the first tab switches to the shortcut; a later one is kept as text.
        if (c == '\t' && out == &label.text) {
            out = &label.shortcut;
        } else if (c == '&') {
            // A doubled "&" yields one and a single "&" is dropped: "A && B" becomes "A & B",
            // "&File" becomes "File".
            if (i + 1 < stored.size() && stored[i + 1] == '&') {
                *out += '&';
                ++i;
            }
        } else {
            *out += c;
        }
    }
    return label;
}

} // namespace Corvel::GUI::Menus
