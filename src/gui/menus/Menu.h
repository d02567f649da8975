#pragma once

// Menus of the framework: items with a label, items bound to an action, separators and
// sub-menus, with check marks, enabled states and shortcut texts. CPopupMenu is the context menu
// shown at a screen point that returns the chosen item's position; CMenu has a title and serves
// as a sub-menu. Choosing an item runs its action, then notifies the item-chosen event of its
// menu, which every parent menu passes on to its own listeners. A popup menu runs no loop of its
// own: it answers when it closes.

#include "core/text/CharString.h"
#include "core/events/Events.h"
#include "core/objects/Ownership.h"
#include "core/threads/CriticalSection.h"
#include "datamodel/objects/Action.h"
#include "gui/menus/MenuTracker.h"
#include "gui/widgets/Widget.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Corvel::GUI {

class IMenu {
public:
    // Empty for a popup menu.
    virtual const char* GetTitle() const = 0;
    // Label and shortcut may be null. Each operation that adds returns the new item's position,
    // -1 when it was refused.
    virtual int AddItem(const char* label, const char* shortcut) = 0;
    // The item shows the action's name; the shortcut text shows nothing.
    virtual int AddActionItem(DataModel::Objects::IConstAction& action, bool owned, const char* shortcut) = 0;
    virtual int AddSeparator() = 0;
    virtual int AddSubMenu(IMenu& subMenu, bool owned) = 0;
    virtual void RemoveAllItems(bool recursive) = 0;
    virtual void DisconnectItems(bool recursive) = 0;
    virtual int GetItemCount() const = 0;
    virtual bool SetItemChecked(int position, bool checked) = 0;
    virtual bool SetItemEnabled(int position, bool enabled) = 0;
    // Notified when an item of this menu or of one of its sub-menus is chosen.
    virtual Core::IEventProvider& GetItemChosenEventProvider() = 0;
    virtual Menus::CNativeMenu* GetHandle() const = 0;
    virtual ~IMenu() = default;
};

class CMenuBase : public virtual IMenu {
public:
    // The record of every item but separators, kept as the native item's data.
    class CItemData {
    public:
        static constexpr std::uint32_t kTag = 0x49746D44;

        CItemData(CMenuBase& menu, int position) : m_menu(&menu), m_position(position) {}
        ~CItemData();
        CItemData(const CItemData&) = delete;
        CItemData& operator=(const CItemData&) = delete;

        void ListenToAction(DataModel::Objects::IConstAction& action, bool owned);
        void ListenToSubMenu(IMenu& subMenu, bool owned);
        void StopListening();

        std::uint32_t tag = kTag;
        Core::TOwnership<DataModel::Objects::IConstAction> action;
        Core::TOwnership<IMenu> subMenu;

    private:
        void OnActionEnabledChanged();

        Core::TCommand<CItemData> m_enabledFollower{this, &CItemData::OnActionEnabledChanged};
        CMenuBase* m_menu;
        int m_position;
        bool m_connected = false;

        friend class CMenuBase;
    };

    ~CMenuBase() override;
    CMenuBase(const CMenuBase&) = delete;
    CMenuBase& operator=(const CMenuBase&) = delete;

    const char* GetTitle() const override { return m_title.GetString(); }
    int AddItem(const char* label, const char* shortcut) override;
    int AddActionItem(DataModel::Objects::IConstAction& action, bool owned, const char* shortcut) override;
    int AddSeparator() override;
    int AddSubMenu(IMenu& subMenu, bool owned) override;
    void RemoveAllItems(bool recursive) override;
    void DisconnectItems(bool recursive) override;
    int GetItemCount() const override { return m_menu->GetItemCount(); }
    bool SetItemChecked(int position, bool checked) override { return m_menu->SetChecked(position, checked); }
    bool SetItemEnabled(int position, bool enabled) override { return m_menu->SetEnabled(position, enabled); }
    Core::IEventProvider& GetItemChosenEventProvider() override { return m_itemChosen; }
    Menus::CNativeMenu* GetHandle() const override { return m_menu.get(); }

    // What a label shows: every "&" doubled, so that it shows as itself.
    static std::string EscapeLabel(const char* text);

protected:
    explicit CMenuBase(const char* title);
    // Runs the chosen item's action and notifies its menu; the item's position, -1 for an item
    // that is not one of the framework's or no choice.
    static int HandleChoice(const Menus::CMenuChoice& choice);
    // Tells whether the menu still lives.
    std::weak_ptr<bool> GetAliveToken() const { return m_alive; }

private:
    int AppendRecord(Menus::CNativeMenuItem& item, CItemData* record);
    CItemData* RecordAt(int position) const;
    void NotifyItemChosen() { m_itemChosen.Notify(); }

    Core::CEventProvider m_itemChosen;
    std::unique_ptr<Menus::CNativeMenu> m_menu;
    Core::CCharString m_title;
    Core::TCommand<CMenuBase> m_notifyCommand{this, &CMenuBase::NotifyItemChosen};
    // Tells a choice in progress whether the menu outlived the item's action.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class CPopupMenu : public CMenuBase {
public:
    CPopupMenu() : CMenuBase(nullptr) {}
    // Shows the menu at a screen point, owned by the window, and returns at once. When it closes,
    // the chosen item's action runs, then onChosen with its position (-1: dismissed, or the menu
    // could not be shown), from the thread's queue in every case. The menu must live until then:
    // deleting it closes it, and onChosen is dropped.
    virtual void Open(WindowHandle owner, const C2DPoint& screen, std::function<void(int chosen)> onChosen);
    void Open(IObject& owner, const C2DPoint& screen, std::function<void(int chosen)> onChosen);
    // A lock (not owned; null: none) held while the chosen item's action and onChosen run.
    void SetChoiceLock(Core::ILock* lock) { m_choiceLock = lock; }
    // Runs a choice as the menu does when it closes (the item's action, then the item-chosen
    // events, under the choice lock), for a presenter that stands in for the shown menu; the
    // item's position, -1 for none.
    int RunChoice(const Menus::CMenuChoice& choice) const;

private:
    Core::ILock* m_choiceLock = nullptr;
};

class CMenu : public CMenuBase {
public:
    explicit CMenu(const char* title) : CMenuBase(title != nullptr ? title : "") {}
};

} // namespace Corvel::GUI
