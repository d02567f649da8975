#pragma once

// Records the menus the plug-in GUI pops up instead of showing them: the tree as text (one line
// per item, indented per sub-menu level: "---" a separator, "[x]" a check mark, "(off)" a disabled
// item, ">" a sub-menu) and, when asked, chooses an item by its path of labels and runs it as the
// menu would.

#include "audio/plugin/gui/menus/PluginMenus.h"
#include "gui/menus/MenuItems.h"

#include <functional>
#include <string>
#include <vector>

namespace MenuTesting {

using namespace Corvel;

class CMenuRecorder : public Audio::Plugin::IPluginMenuPresenter {
public:
    // Answers at once, as if the user chose at once.
    void Popup(GUI::CPopupMenu& menu, Platform::WindowHandle, const Core::C2DPoint&, std::function<void(int)> onChosen) override
    {
        ++popups;
        tree = Dump(*menu.GetHandle(), 0);
        const std::vector<std::string> path = choice;
        choice.clear();
        const int chosen = path.empty() ? -1 : Choose(menu, *menu.GetHandle(), path, 0);
        if (onChosen)
            onChosen(chosen);
    }

    // The sub-tree below a top-level item, or the whole tree for an empty label.
    std::string SubTree(const std::string& label) const
    {
        const std::string marker = "> " + label + "\n";
        const auto start = tree.find(marker);
        if (start == std::string::npos)
            return {};
        std::string lines;
        std::size_t at = start + marker.size();
        while (at < tree.size() && tree.compare(at, 2, "  ") == 0) {
            const auto end = tree.find('\n', at);
            lines += tree.substr(at + 2, end - at - 1);
            at = end + 1;
        }
        return lines;
    }

    std::string tree;
    // The labels leading to the item to choose at the next popup (then cleared).
    std::vector<std::string> choice;
    int popups = 0;

private:
    static std::string Dump(const GUI::Menus::CNativeMenu& menu, int depth)
    {
        std::string text;
        for (int i = 0; i < menu.GetItemCount(); ++i) {
            const GUI::Menus::CNativeMenuItem& item = *menu.GetItem(i);
            text += std::string(2 * depth, ' ');
            if (item.separator) {
                text += "---\n";
                continue;
            }
            if (item.subMenu)
                text += "> ";
            if (item.checked)
                text += "[x] ";
            if (!item.enabled)
                text += "(off) ";
            text += GUI::Menus::SplitMenuLabel(item.label).text + "\n";
            if (item.subMenu)
                text += Dump(*item.subMenu, depth + 1);
        }
        return text;
    }

    static int Choose(const GUI::CPopupMenu& popup, const GUI::Menus::CNativeMenu& menu, const std::vector<std::string>& path,
                      std::size_t level)
    {
        for (int i = 0; i < menu.GetItemCount(); ++i) {
            const GUI::Menus::CNativeMenuItem& item = *menu.GetItem(i);
            if (item.separator || GUI::Menus::SplitMenuLabel(item.label).text != path[level])
                continue;
            if (level + 1 < path.size())
                return item.subMenu ? Choose(popup, *item.subMenu, path, level + 1) : -1;
            if (!item.enabled)
                return -1;
            // The framework's own items run as a shown menu runs them (the action, then the
            // item-chosen events of its menu and the menus above); others only tell their position.
            auto* record = static_cast<GUI::CMenuBase::CItemData*>(item.data);
            if (record && record->tag == GUI::CMenuBase::CItemData::kTag)
                popup.RunChoice(GUI::Menus::CMenuChoice{&menu, i});
            return i;
        }
        return -1;
    }
};

} // namespace MenuTesting
