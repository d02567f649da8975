/*
 * Builds menus out of native items with attached records, and turns a choice into a run action
 * followed by an event. The record of an item holds its action or sub-menu, listens to it, and is
 * deleted by the menu together with the item. A choice in a sub-menu climbs upwards because the
 * parent's notify command listens to the sub-menu's item-chosen event. Since an action may delete
 * the menu it was chosen from, an alive token is checked before the menu is used again.
 */
#include "gui/menus/Menu.h"

#include <cstdio>
#include <string>
#include <utility>

namespace Corvel::GUI {

namespace MenuDetail {

bool IsSingleCharacter(const std::string& text)
{
    if (text.empty())
        return false;
    std::size_t count = 0;
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), hence characters: the two
    // bytes C3 A9 count as one, "F5" as two.
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    return count == 1;
}

// A shortcut of one character is typed with Control and shows so; keys that are no character
// ("F5", "Del") and shortcuts that name their modifiers show as written.
std::string ShortcutText(const char* shortcut)
{
    const std::string text = shortcut != nullptr ? shortcut : "";
    return IsSingleCharacter(text) ? "Ctrl+" + text : text;
}

} // namespace MenuDetail

// Records.

CMenuBase::CItemData::~CItemData() { StopListening(); }

void CMenuBase::CItemData::ListenToAction(DataModel::Objects::IConstAction& newAction, bool owned)
{
    action.Set(&newAction, owned ? 1 : 0);
    newAction.GetEnabledChangedEventProvider().AddListener(&m_enabledFollower);
    m_connected = true;
}

void CMenuBase::CItemData::ListenToSubMenu(IMenu& newSubMenu, bool owned)
{
    subMenu.Set(&newSubMenu, owned ? 1 : 0);
    // All sub-menu records of a menu register the same command, so the parent's event fires
    // whichever sub-menu reports.
    newSubMenu.GetItemChosenEventProvider().AddListener(&m_menu->m_notifyCommand);
    m_connected = true;
}

void CMenuBase::CItemData::StopListening()
{
    // DisconnectItems and the destructor can both come here; the flag keeps the second call from
    // removing a listener again. In the destructor the action and sub-menu are still held, as
    // members go after its body.
    if (!m_connected)
        return;
    if (action.IsSet())
        action->GetEnabledChangedEventProvider().RemoveListener(&m_enabledFollower);
    if (subMenu.IsSet())
        subMenu->GetItemChosenEventProvider().RemoveListener(&m_menu->m_notifyCommand);
    m_connected = false;
}

void CMenuBase::CItemData::OnActionEnabledChanged()
{
    // The position is fixed when the record is made, which stays right as long as items are only
    // appended, or removed from the end.
    if (action.IsSet())
        m_menu->SetItemEnabled(m_position, action->IsEnabled());
}

// Menus.

CMenuBase::CMenuBase(const char* title) : m_menu(std::make_unique<Menus::CNativeMenu>()), m_title(title) {}

// The alive flag is cleared first because the token itself expires only after this body, when the
// members are destroyed. Going from the last item down keeps the remaining positions valid.
CMenuBase::~CMenuBase()
{
    *m_alive = false;
    for (int position = GetItemCount() - 1; position >= 0; --position) {
        delete RecordAt(position);
        m_menu->RemoveItem(position);
    }
}

std::string CMenuBase::EscapeLabel(const char* text)
{
    std::string label;
    for (const char* c = text != nullptr ? text : ""; *c != '\0'; ++c) {
        label += *c;
        if (*c == '&')
            label += '&';
    }
    return label;
}

CMenuBase::CItemData* CMenuBase::RecordAt(int position) const
{
    const Menus::CNativeMenuItem* item = m_menu->GetItem(position);
    auto* record = item != nullptr ? static_cast<CItemData*>(item->data) : nullptr;
    return record != nullptr && record->tag == CItemData::kTag ? record : nullptr;
}

// Takes over the record: it lives as the item's data until the item is removed, or is deleted at
// once if the menu is full.
int CMenuBase::AppendRecord(Menus::CNativeMenuItem& item, CItemData* record)
{
    item.id = static_cast<unsigned>(GetItemCount() + 1);
    item.data = record;
    const int position = m_menu->AppendItem(item);
    if (position < 0) {
        std::fprintf(stderr, "Corvel: a menu holds at most %d items; \"%s\" was left out\n", Menus::CNativeMenu::kMaxItems,
                     item.label.c_str());
        delete record; // an owned action or sub-menu goes with it, as the caller gave it away
    }
    return position;
}

int CMenuBase::AddItem(const char* label, const char* shortcut)
{
    Menus::CNativeMenuItem item;
    item.label = EscapeLabel(label);
    // A tab parts label from shortcut, as SplitMenuLabel expects: "Save" with "S" is stored as
    // "Save", a tab and "Ctrl+S".
    if (const std::string text = MenuDetail::ShortcutText(shortcut); !text.empty())
        item.label += "\t" + EscapeLabel(text.c_str());
    return AppendRecord(item, new CItemData(*this, GetItemCount()));
}

int CMenuBase::AddActionItem(DataModel::Objects::IConstAction& action, bool owned, const char*)
{
    Menus::CNativeMenuItem item;
    item.label = EscapeLabel(action.GetInfo().GetName());
    auto* record = new CItemData(*this, GetItemCount());
    record->ListenToAction(action, owned);
    const int position = AppendRecord(item, record);
    // The listener reports later changes only, so the present state is copied once the item
    // exists.
    if (position >= 0)
        SetItemEnabled(position, action.IsEnabled());
    return position;
}

int CMenuBase::AddSeparator()
{
    Menus::CNativeMenuItem item;
    item.separator = true;
    item.id = static_cast<unsigned>(GetItemCount() + 1);
    return m_menu->AppendItem(item);
}

// Reaches also answers true for the very same menu, so adding a menu directly to itself is refused
// too.
int CMenuBase::AddSubMenu(IMenu& subMenu, bool owned)
{
    // A menu inside itself would be walked for ever by recursive removal and by the user.
    if (subMenu.GetHandle() == nullptr || subMenu.GetHandle()->Reaches(m_menu.get())) {
        std::fprintf(stderr, "Corvel: the sub-menu \"%s\" holds its parent menu and is not added\n", subMenu.GetTitle());
        return -1;
    }
    Menus::CNativeMenuItem item;
    item.label = EscapeLabel(subMenu.GetTitle());
    item.subMenu = subMenu.GetHandle();
    auto* record = new CItemData(*this, GetItemCount());
    record->ListenToSubMenu(subMenu, owned);
    return AppendRecord(item, record);
}

void CMenuBase::RemoveAllItems(bool recursive)
{
    for (int position = GetItemCount() - 1; position >= 0; --position) {
        CItemData* record = RecordAt(position);
        // The sub-menu is emptied while the record still holds it, since deleting the record may
        // delete an owned sub-menu. One that is not owned survives, empty.
        if (recursive && record != nullptr && record->subMenu.IsSet())
            record->subMenu->RemoveAllItems(true);
        delete record;
        m_menu->RemoveItem(position);
    }
}

void CMenuBase::DisconnectItems(bool recursive)
{
    for (int position = GetItemCount() - 1; position >= 0; --position) {
        CItemData* record = RecordAt(position);
        if (record == nullptr)
            continue;
        if (recursive && record->subMenu.IsSet())
            record->subMenu->DisconnectItems(true);
        // The item stays and still runs its action when chosen; what ends is following the
        // action's enabled state and passing on the sub-menu's choices.
        record->StopListening();
    }
}

int CMenuBase::HandleChoice(const Menus::CMenuChoice& choice)
{
    if (choice.menu == nullptr)
        return -1;
    const Menus::CNativeMenuItem* item = choice.menu->GetItem(choice.position);
    auto* record = item != nullptr ? static_cast<CItemData*>(item->data) : nullptr;
    if (record == nullptr || record->tag != CItemData::kTag)
        return -1;
    // Read before the action runs, because the action may delete the record. This is the menu that
    // holds the item, which for a sub-menu item is not the one that was opened.
    CMenuBase* menu = record->m_menu;
    // The action may refill or delete the menu: the menu is reached afterwards only if it lives.
    const std::weak_ptr<bool> alive = menu->m_alive;
    if (record->action.IsSet())
        record->action->Execute();
    if (const std::shared_ptr<bool> living = alive.lock(); living && *living)
        menu->m_itemChosen.Notify();
    return choice.position;
}

void CPopupMenu::Open(WindowHandle owner, const C2DPoint& screen, std::function<void(int chosen)> onChosen)
{
    // The tracker drops the answer when this menu goes first.
    const bool shown = Menus::TrackPopupMenu(*GetHandle(), screen, owner, [onChosen, lock = m_choiceLock](const Menus::CMenuChoice& choice) {
        // The lock pointer was copied when the menu opened, so a later SetChoiceLock does not
        // affect this choice. It stays held through both the action and onChosen.
        const System::CScopedLock locked(lock);
        const int position = HandleChoice(choice);
        if (onChosen)
            onChosen(position);
    });
    // The failure is posted rather than reported here, so that onChosen does not run inside Open.
    // The token drops it if the menu is gone by then.
    if (!shown && onChosen)
        Windows::PostTask([alive = GetAliveToken(), onChosen] {
            if (const std::shared_ptr<bool> living = alive.lock(); living && *living)
                onChosen(-1);
        });
}

int CPopupMenu::RunChoice(const Menus::CMenuChoice& choice) const
{
    // Uses the lock set at the time of the call, unlike Open.
    const System::CScopedLock locked(m_choiceLock);
    return HandleChoice(choice);
}

void CPopupMenu::Open(IObject& owner, const C2DPoint& screen, std::function<void(int chosen)> onChosen)
{
    Open(owner.GetParentWindowHandle(), screen, std::move(onChosen));
}

} // namespace Corvel::GUI
