// Menu elements: POPUP_MENU, MENU_ITEM, MENU_SEPARATOR and FILE_SELECT_MENU. The handlers make
// the popup widget and queue one command per item; the commands put the items into the native
// menus once the whole skin is known, in document order, so that a parent item's sub-menu exists
// before its children are added.

#include "appengine/parser/AttributeReaders.h"
#include "appengine/ui/actions/DirectoryMenuBuilder.h"
#include "appengine/ui/actions/PopupMenuWidget.h"
#include "appengine/ui/SkinUIElementsHandler.h"
#include "core/text/StringFunctions.h"

#include <string>

namespace Corvel::AppEngine {

using DataModel::Objects::IConstCaptureParam;

namespace {

// Logged by FindMenuItemParent for a MENU_ITEM or MENU_SEPARATOR with neither an open popup nor an
// open item; a FILE_SELECT_MENU in that place becomes a popup of its own instead.
constexpr char kOutsideMenu[] = "Cannot instantiate a menu item outside of a menu";

// Keeps an item's check mark on while its parameter is not 0.
class CMenuItemCheckListener : public Core::ICommand, public Core::IDisconnect {
public:
    // Registers itself at once, so the parameter must outlive the listener or Disconnect must run
    // first. The position is stored as given and is not looked up again: an item later inserted
    // above this one would shift the mark to the wrong item.
    CMenuItemCheckListener(const IConstCaptureParam& param, GUI::IMenu& menu, int position)
        : m_param(&param), m_menu(menu), m_position(position)
    {
        m_param->GetValueChangedEventProvider().AddListener(*this);
    }
    void Execute() override
    {
        // The pointer is null after Disconnect, so a late call does nothing. Any nonzero value
        // checks the item: 3 and -1 show the mark, 0 clears it.
        if (m_param)
            m_menu.SetItemChecked(m_position, m_param->GetValue() != 0);
    }
    void Disconnect() override
    {
        // Clearing the pointer after the removal makes a second Disconnect harmless and turns
        // Execute into a no-op.
        if (m_param)
            m_param->GetValueChangedEventProvider().RemoveListener(this);
        m_param = nullptr;
    }

private:
    const IConstCaptureParam* m_param;
    // Held by reference, so the menu has to exist for as long as value changes can reach Execute.
    GUI::IMenu& m_menu;
    int m_position;
};

} // namespace

// One queued command per menu entry. Parsing only records what the entry is; Execute adds it to
// its target menu and reports whether everything it names was found. Child commands keep a pointer
// to their parent command and read its sub-menu, so a parent must run before its children and
// still exist when they run.
class CSkinUIElementsHandler::CMenuItemConnect : public Core::TIReturnCommand<bool> {
public:
    // With a parent the popup is dropped, because the entry then belongs in the parent's sub-menu,
    // which may not exist yet and is looked up in Execute. Separators pass null attributes and
    // keep all three strings empty.
    CMenuItemConnect(CSkinUIElementsHandler& handler, GUI::IMenu* popupMenu, CMenuItemConnect* parent,
                     const Attributes* attributes, bool separator)
        : m_popupMenu(parent ? nullptr : popupMenu), m_parent(parent), m_handler(handler), m_separator(separator)
    {
        if (attributes) {
            m_text = Core::OrEmpty(attributes->GetAttribute("name"));
            m_actionId = Core::OrEmpty(attributes->GetAttribute("action_id"));
            m_checkedId = Core::OrEmpty(attributes->GetAttribute("checked_param_id"));
        }
    }
    ~CMenuItemConnect() override
    {
        // Once the sub-menu has been added to its target, this command no longer deletes it.
        // Otherwise the command still holds it and must pass it on or free it here.
        if (m_subMenuAdded || !m_subMenu)
            return;
        // A file-select menu's builder fills this menu for the skin's whole life, even when the
        // link step never ran: the skin model keeps it then.
        if (m_builderMenu)
            AddOwnedObject(&m_handler.GetModelFactory().GetModel(), m_subMenu);
        else
            delete m_subMenu;
    }
    // A copy would hold the same m_subMenu and both destructors would dispose of it.
    CMenuItemConnect(const CMenuItemConnect&) = delete;
    CMenuItemConnect& operator=(const CMenuItemConnect&) = delete;

    // The item opens a sub-menu: its own, made at link time, or the one a builder fills.
    void SetHasChildren(GUI::CMenu* builderMenu = nullptr)
    {
        // Called with null for each child that is parsed, so it can run many times on one item; a
        // null argument leaves a builder menu set earlier in place.
        m_hasChildren = true;
        if (builderMenu) {
            m_subMenu = builderMenu;
            m_builderMenu = true;
        }
    }

    bool Execute() override
    {
        // Document order matters here: the parent's Execute has already filled its m_subMenu when
        // its children arrive.
        GUI::IMenu* target = m_parent ? m_parent->m_subMenu : m_popupMenu;
        // With no menu to add to, the entry is skipped without being reported as a failure.
        if (!target)
            return true;
        const IConstAppObjectsDictionary& objects = m_handler.GetModelFactory().GetObjectsDictionary();
        bool result = true;
        int position = -1;
        // The order of the tests sets the precedence. An item with children becomes a sub-menu
        // even if it has an action_id, and that action is then not looked up; plain text is what
        // remains when nothing else applies.
        if (m_hasChildren) {
            // A builder's menu is already set and is used as it is; only an ordinary parent item
            // gets its menu made here, titled with its name.
            if (!m_subMenu)
                m_subMenu = new GUI::CMenu(m_text.c_str());
            position = target->AddSubMenu(*m_subMenu, true);
            // A negative position means the menu did not take the sub-menu, so the destructor
            // keeps responsibility for it.
            m_subMenuAdded = position >= 0;
        } else if (!m_actionId.empty()) {
            if (auto* action = GetTypedObject<DataModel::Objects::IConstAction>(objects, m_actionId.c_str(), true)) {
                position = target->AddActionItem(*action, false, nullptr);
            } else {
                // The placeholder keeps the entry visible at its place in the menu, while the
                // false result still reports the missing action.
                position = target->AddItem("Action Not Found", nullptr);
                result = false;
            }
        } else if (m_separator) {
            position = target->AddSeparator();
        } else {
            position = target->AddItem(m_text.c_str(), nullptr);
        }
        if (m_checkedId.empty())
            return result;
        auto* param = GetTypedObject<IConstCaptureParam>(objects, m_checkedId.c_str(), true);
        // A checked_param_id that cannot be resolved fails the command even though the entry
        // itself may already be in the menu. A negative position would give the listener no item
        // to mark.
        if (!param || position < 0)
            return false;
        auto* listener = new CMenuItemCheckListener(*param, *target, position);
        // The listener is handed to the model, not kept here, because it has to go on working
        // after this command is gone.
        m_handler.GetModelFactory().GetModel().AddDisconnectable(listener, 1);
        // Run once by hand so that the mark matches the parameter's present value without waiting
        // for its first change.
        listener->Execute();
        return result;
    }

private:
    std::string m_text;
    std::string m_actionId;
    std::string m_checkedId;
    // Null whenever m_parent is set, so exactly one of the two can supply the target.
    GUI::IMenu* m_popupMenu;
    CMenuItemConnect* m_parent;
    CSkinUIElementsHandler& m_handler;
    // Null until Execute makes it, unless a builder's menu was given during parsing.
    GUI::CMenu* m_subMenu = nullptr;
    bool m_subMenuAdded = false;
    bool m_hasChildren = false;
    bool m_builderMenu = false;
    bool m_separator;
};

// Shared by POPUP_MENU and the standalone FILE_SELECT_MENU. The widget is registered with the
// model and its window opening is queued before the id is looked at, so a menu without an id still
// works but offers no named action.
CPopupMenuWidget* CSkinUIElementsHandler::CreatePopupMenuWidget(const char* id, const char* name)
{
    auto* popup = new CPopupMenuWidget();
    ISkinModel& model = m_modelFactory.GetModel();
    model.AddDisconnectable(popup, 1);
    QueueOpenWindowCommand(*popup);
    if (Core::IsStringEmpty(id))
        return popup;
    const std::string action = std::string(id) + ".Popup";
    // The action is made only if something in the skin asked for it: with id "presets" the name
    // tested is "presets.Popup".
    if (m_modelFactory.IsRequired(action.c_str())) {
        auto* popupAction =
            new DataModel::Objects::CAction(new Core::TCommand<CPopupMenuWidget>(popup, &CPopupMenuWidget::Popup), true);
        popupAction->GetActionInfo().SetName(Core::OrEmpty(name));
        model.AddObject(action.c_str(), static_cast<DataModel::Objects::IConstActionWrapper*>(popupAction),
                        &m_modelFactory.GetRequiredObjects(), 1);
    }
    return popup;
}

bool CSkinUIElementsHandler::StartPopupMenu(const Attributes& attributes)
{
    // The outer menu stays current when a nested one is refused.
    if (m_currentPopupMenu) {
        Log(Core::IMessageLog::kError, "Cannot instantiate a popup menu within another");
        return false;
    }
    const char* id = attributes.GetAttribute("id");
    m_currentPopupMenu = CreatePopupMenuWidget(id, attributes.GetAttribute("name"));
    // OrEmpty is needed because id may be null, and a std::string must not be built from a null
    // pointer. The id is tested again below, so the bare ".item_selected" is never looked up.
    const std::string selected = std::string(Core::OrEmpty(id)) + ".item_selected";
    if (!Core::IsStringEmpty(id) && m_modelFactory.IsRequired(selected.c_str()))
        return m_modelFactory.GetModel().AddEventObject(selected.c_str(),
                                                        &m_currentPopupMenu->GetMenu().GetItemChosenEventProvider(),
                                                        &m_modelFactory.GetRequiredObjects(), 0);
    return true;
}

bool CSkinUIElementsHandler::EndPopupMenu()
{
    // Only the parser's notion of the current menu ends here; the widget itself was registered
    // with the model when it was made.
    m_currentPopupMenu = nullptr;
    return true;
}

bool CSkinUIElementsHandler::FindMenuItemParent(CMenuItemConnect*& parentItem)
{
    // The innermost open item wins over the popup, which is how nesting in the skin becomes
    // nesting of sub-menus.
    parentItem = m_openMenuItems.empty() ? nullptr : m_openMenuItems.back();
    if (!m_currentPopupMenu && !parentItem) {
        Log(Core::IMessageLog::kError, kOutsideMenu);
        return false;
    }
    // Finding a parent also marks it as a sub-menu. This happens while parsing, so the flag is set
    // before the parent's Execute chooses what to add.
    if (parentItem)
        parentItem->SetHasChildren();
    return true;
}

bool CSkinUIElementsHandler::StartMenuItem(const Attributes& attributes)
{
    CMenuItemConnect* parent = nullptr;
    if (!FindMenuItemParent(parent))
        return false;
    GUI::IMenu* popup = m_currentPopupMenu ? &m_currentPopupMenu->GetMenu() : nullptr;
    auto* item = new CMenuItemConnect(*this, popup, parent, &attributes, false);
    // Queued at the start tag, not at the end tag, so that the parent's command comes before those
    // of its children. The pointer pushed next serves only to find the parent of what follows.
    m_modelFactory.AddConnectCommand(item);
    m_openMenuItems.push_back(item);
    return true;
}

bool CSkinUIElementsHandler::EndMenuItem()
{
    // An item refused by StartMenuItem was never pushed, so its end tag can arrive with the list
    // empty.
    if (!m_openMenuItems.empty())
        m_openMenuItems.pop_back();
    return true;
}

bool CSkinUIElementsHandler::StartMenuSeparator(const Attributes&)
{
    CMenuItemConnect* parent = nullptr;
    if (!FindMenuItemParent(parent))
        return false;
    GUI::IMenu* popup = m_currentPopupMenu ? &m_currentPopupMenu->GetMenu() : nullptr;
    // The separator is not pushed as an open item, so nothing can nest in it. It still marks its
    // parent as having children.
    m_modelFactory.AddConnectCommand(new CMenuItemConnect(*this, popup, parent, nullptr, true));
    return true;
}

bool CSkinUIElementsHandler::StartFileSelectMenu(const Attributes& attributes)
{
    const char* id = attributes.GetAttribute("id");
    // Inside a popup or an item the file menu becomes a sub-menu entry there; anywhere else it
    // gets its own popup widget, and only then can "id.Popup" be offered.
    const bool standalone = !m_currentPopupMenu && m_openMenuItems.empty();
    GUI::IMenu* menu = nullptr;
    if (standalone) {
        menu = &CreatePopupMenuWidget(id, attributes.GetAttribute("name"))->GetMenu();
    } else {
        CMenuItemConnect* parent = nullptr;
        // The result needs no test: not being standalone means a popup or an open item exists, the
        // only thing this call checks.
        FindMenuItemParent(parent);
        // Made now instead of at link time, because the builder and the item_selected event below
        // need a menu to refer to straight away.
        auto* subMenu = new GUI::CMenu(Core::OrEmpty(attributes.GetAttribute("name")));
        auto* entry = new CMenuItemConnect(*this, m_currentPopupMenu ? &m_currentPopupMenu->GetMenu() : nullptr, parent,
                                           &attributes, false);
        entry->SetHasChildren(subMenu);
        m_modelFactory.AddConnectCommand(entry);
        menu = subMenu;
    }

    auto* builder = new CDirectoryMenuBuilder(*menu);
    builder->Configure(attributes);
    ISkinModel& model = m_modelFactory.GetModel();
    model.AddDisconnectable(builder, 1);
    using D = CDirectoryMenuBuilder;
    using DataModel::Objects::ICaptureParam;
    using DataModel::Objects::ICaptureString;
    // Each binding is optional, and only those named in the skin are queued.
    if (attributes.GetAttribute("file_path_string_id"))
        QueueConnection<D, ICaptureString>(attributes, "file_path_string_id", builder, &D::SetFilePathString);
    if (attributes.GetAttribute("file_name_string_id"))
        QueueConnection<D, ICaptureString>(attributes, "file_name_string_id", builder, &D::SetFileNameString);
    if (attributes.GetAttribute("root_path_index_param_id"))
        QueueConnection<D, ICaptureParam>(attributes, "root_path_index_param_id", builder, &D::SetRootIndexParam);

    bool result = true;
    if (!Core::IsStringEmpty(id)) {
        ISkinModelExposure* used = &m_modelFactory.GetRequiredObjects();
        const std::string prefix = std::string(id) + ".";
        if (const std::string refresh = prefix + "Refresh"; m_modelFactory.IsRequired(refresh.c_str())) {
            auto* action = new DataModel::Objects::CAction(new Core::TCommand<D>(builder, &D::Refresh), true);
            action->GetActionInfo().SetName("Refresh");
            result = model.AddObject(refresh.c_str(), static_cast<DataModel::Objects::IConstActionWrapper*>(action), used, 1);
        }
        if (const std::string index = prefix + "selected_file_index"; m_modelFactory.IsRequired(index.c_str())) {
            auto* selection = new DataModel::Objects::CCaptureParam();
            DataModel::Objects::CParamInfo& info = selection->GetWritableInfo();
            info.SetName("Selection");
            info.SetType(DataModel::kParamTypeInteger);
            // Minimum, maximum, default and value all start at -1, so the parameter begins with no
            // room for an index of 0 or more.
            info.SetMin(-1);
            info.SetMax(-1);
            info.SetDefaultValue(-1);
            selection->SetValue(-1);
            builder->SetSelectionParam(selection);
            // The call stands before "&& result" so that an earlier failure does not stop this
            // object from being added.
            result = model.AddObject(index.c_str(), selection, used, 1) && result;
        }
        if (const std::string selected = prefix + "item_selected"; m_modelFactory.IsRequired(selected.c_str()))
            result = model.AddEventObject(selected.c_str(), &menu->GetItemChosenEventProvider(), used, 0) && result;
    }
    // Scanning is the default and only an explicit false stops it. It comes after
    // SetSelectionParam, so the builder already has its selection parameter during the first scan.
    if (!IsAttributeFalse(attributes, "scan_on_load"))
        builder->Refresh();
    return result;
}

void CSkinUIElementsHandler::RegisterMenuElements()
{
    using H = CSkinUIElementsHandler;
    m_parser.RegisterElementStartHandler("POPUP_MENU", this, &H::StartPopupMenu);
    m_parser.RegisterElementEndHandler("POPUP_MENU", this, &H::EndPopupMenu);
    m_parser.RegisterElementStartHandler("MENU_ITEM", this, &H::StartMenuItem);
    m_parser.RegisterElementEndHandler("MENU_ITEM", this, &H::EndMenuItem);
    // Separators and file menus leave no open state behind, so unlike the two elements above they
    // need no end handler.
    m_parser.RegisterElementStartHandler("MENU_SEPARATOR", this, &H::StartMenuSeparator);
    m_parser.RegisterElementStartHandler("FILE_SELECT_MENU", this, &H::StartFileSelectMenu);
}

} // namespace Corvel::AppEngine
