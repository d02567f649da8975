#include "appengine/ui/actions/DirectoryMenuBuilder.h"

#include "appengine/parser/AttributeReaders.h"
#include "appengine/ui/actions/GUIActionBase.h"
#include "core/files/DirectoryWalker.h"
#include "core/files/FilePath.h"
#include "core/text/StringFunctions.h"
#include "datamodel/objects/Action.h"

#include <cstring>
#include <memory>

namespace Corvel::AppEngine {

namespace {

std::string NormalizedPath(const std::string& text)
{
    System::CFilePath path(text.c_str());
    path.Normalize();
    return path.GetString();
}

std::vector<std::string> Entries(const char* text)
{
    return Core::IsStringEmpty(text) ? std::vector<std::string>() : SplitListKeepingEmpty(text);
}

// "*.preset" becomes ".preset".
std::string FileTypeEntry(std::string entry)
{
    for (std::size_t at = entry.find("*."); at != std::string::npos; at = entry.find("*.", at + 1))
        entry.replace(at, 2, ".");
    return entry;
}

// The extensions of "file_types" in order; none when any entry is "*.*", which lists every file.
std::vector<std::string> FileTypeEntries(const char* text)
{
    std::vector<std::string> types;
    for (const std::string& entry : Entries(text)) {
        types.push_back(FileTypeEntry(entry));
        if (types.back() == ".*")
            return {};
    }
    return types;
}

} // namespace

class CDirectoryMenuBuilder::CSelectCommand : public Core::ICommand {
public:
    CSelectCommand(CDirectoryMenuBuilder& builder, int index) : m_builder(builder), m_index(index) {}
    void Execute() override { m_builder.SelectItem(m_index); }

private:
    CDirectoryMenuBuilder& m_builder;
    int m_index;
};

CDirectoryMenuBuilder::~CDirectoryMenuBuilder() { Disconnect(); }

void CDirectoryMenuBuilder::Configure(const Containers::IConstNamedAttributes& attributes)
{
    // An empty entry names no folder (read as one, it would list the working folder).
    for (const std::string& folder : Entries(attributes.GetAttribute("directories")))
        if (!folder.empty())
            m_folders.push_back(NormalizedPath(folder));
    for (const std::string& type : FileTypeEntries(attributes.GetAttribute("file_types")))
        m_extensions.insert(type);
    const char* roots = attributes.GetAttribute("root_path");
    if (!Core::IsStringEmpty(roots))
        m_roots.AddPaths(roots);
}

std::string CDirectoryMenuBuilder::BuildKey(const Containers::IConstNamedAttributes& attributes)
{
    std::string key = "directories=[";
    for (const std::string& folder : Entries(attributes.GetAttribute("directories")))
        key += NormalizedPath(folder);
    key += "]-filetypes=[";
    for (const std::string& type : FileTypeEntries(attributes.GetAttribute("file_types")))
        key += type;
    key += "]-root_path=[";
    for (const std::string& root : Entries(attributes.GetAttribute("root_path")))
        if (!root.empty())
            key += NormalizedPath(root);
    return key + "]";
}

void CDirectoryMenuBuilder::Refresh()
{
    std::string keep;
    if (m_current >= 0 && m_current < static_cast<int>(m_items.size()))
        keep = m_items[m_current].path;
    else
        m_current = -1;
    if (m_filePath)
        keep = NormalizedPath(Core::OrEmpty(m_filePath->GetValue()));

    m_menu.RemoveAllItems(true);
    m_items.clear();
    for (const std::string& folder : m_folders) {
        m_entered.clear();
        AddFolder(folder, m_menu);
    }
    if (m_selection)
        m_selection->GetWritableInfo().SetMax(static_cast<double>(m_items.size()) - 1);

    const int previous = m_current;
    // The old items are gone: their check marks went with them.
    m_current = -1;
    const int found = FindItem(keep, CurrentRoot());
    if (found != previous) {
        SelectItem(found);
    } else if (found >= 0) {
        if (m_markCurrent)
            m_items[found].menu->SetItemChecked(m_items[found].position, true);
        m_current = found;
    }
}

void CDirectoryMenuBuilder::AddFolder(const std::string& folder, GUI::IMenu& menu)
{
    // A link back to a folder being read would make the menu endless.
    Platform::FolderIdentity identity;
    const bool known = Platform::GetFolderIdentity(folder.c_str(), identity);
    if (known && !m_entered.insert(identity).second)
        return;
    System::CSortedDirectoryWalker walker(folder.c_str(), 1);
    std::vector<std::string> files;
    for (walker.First(); !walker.IsDone(); walker.Next()) {
        const std::string name = walker.GetValue();
        if (name == "." || name == "..")
            continue;
        if (!walker.IsFolder()) {
            files.push_back(name);
            continue;
        }
        const std::string path = folder + "/" + name;
        Platform::FolderIdentity child;
        if (Platform::GetFolderIdentity(path.c_str(), child) && m_entered.count(child) != 0)
            continue;
        auto* subMenu = new GUI::CMenu(name.c_str());
        menu.AddSubMenu(*subMenu, true);
        AddFolder(path, *subMenu);
    }
    for (const std::string& name : files) {
        if (!Accepts(name))
            continue;
        CDirectoryMenuItem item;
        Core::CCharString path((folder + "/" + name).c_str());
        item.rootIndex = m_roots.MakeRelativePath(path);
        item.path = path.GetString();
        item.name = name.substr(0, name.rfind('.'));
        auto* action = new DataModel::Objects::CAction(new CSelectCommand(*this, static_cast<int>(m_items.size())), true);
        action->GetActionInfo().SetName(item.name.c_str());
        item.position = menu.AddActionItem(*action, true, nullptr);
        item.menu = &menu;
        m_items.push_back(std::move(item));
    }
    if (known)
        m_entered.erase(identity);
}

bool CDirectoryMenuBuilder::Accepts(const std::string& name) const
{
    const std::size_t dot = name.rfind('.');
    if (dot == 0)
        return false; // nothing before its only dot: no name to show
    if (m_extensions.empty())
        return true;
    return dot != std::string::npos && m_extensions.count(name.substr(dot)) != 0;
}

int CDirectoryMenuBuilder::CurrentRoot() const { return GUIActions::IntValue(m_rootIndex, -1); }

int CDirectoryMenuBuilder::FindItem(const std::string& path, int root) const
{
    const int count = static_cast<int>(m_items.size());
    for (int i = 0; i < count; ++i)
        if (m_items[i].path == path && (root == -1 || m_items[i].rootIndex == root))
            return i;
    if (root != -1)
        for (int i = 0; i < count; ++i)
            if (m_items[i].path == path)
                return i;
    return -1;
}

void CDirectoryMenuBuilder::SelectItem(int index)
{
    const bool valid = index >= 0 && index < static_cast<int>(m_items.size());
    if (valid) {
        const CDirectoryMenuItem& item = m_items[index];
        m_selecting = true;
        const auto write = [](auto* object, auto value) {
            if (!object)
                return;
            object->BeginCapture();
            object->SetValue(value);
            object->EndCapture();
        };
        write(m_rootIndex, static_cast<double>(item.rootIndex));
        write(m_filePath, item.path.c_str());
        write(m_fileName, item.name.c_str());
        if (m_selection) {
            m_selection->GetValueChangedEventProvider().RemoveListener(&m_selectionListener);
            write(m_selection, static_cast<double>(index));
            m_selection->GetValueChangedEventProvider().AddListener(m_selectionListener);
        }
        m_selecting = false;
    }
    if (index == m_current)
        return;
    if (m_current >= 0 && m_current < static_cast<int>(m_items.size()))
        m_items[m_current].menu->SetItemChecked(m_items[m_current].position, false);
    if (valid && m_markCurrent)
        m_items[index].menu->SetItemChecked(m_items[index].position, true);
    m_current = index;
}

void CDirectoryMenuBuilder::OnFilePathChanged()
{
    if (!m_filePath || m_selecting)
        return;
    const std::string path = NormalizedPath(Core::OrEmpty(m_filePath->GetValue()));
    if (m_current < 0 || m_current >= static_cast<int>(m_items.size()) || m_items[m_current].path != path)
        SelectItem(FindItem(path, CurrentRoot()));
}

void CDirectoryMenuBuilder::OnSelectionChanged()
{
    if (!m_selection || m_selecting)
        return;
    const int index = GUIActions::IntValue(m_selection, -1);
    if (index >= 0 && index < static_cast<int>(m_items.size()))
        SelectItem(index);
}

void CDirectoryMenuBuilder::SetFilePathString(DataModel::Objects::ICaptureString* string)
{
    if (m_filePath)
        m_filePath->GetValueChangedEventProvider().RemoveListener(&m_filePathListener);
    m_filePath = string;
    if (!m_filePath)
        return;
    OnFilePathChanged();
    m_filePath->GetValueChangedEventProvider().AddListener(m_filePathListener);
}

void CDirectoryMenuBuilder::SetSelectionParam(DataModel::Objects::CCaptureParam* param)
{
    if (m_selection)
        m_selection->GetValueChangedEventProvider().RemoveListener(&m_selectionListener);
    m_selection = param;
    if (m_selection)
        m_selection->GetValueChangedEventProvider().AddListener(m_selectionListener);
}

void CDirectoryMenuBuilder::Disconnect()
{
    SetFilePathString(nullptr);
    m_fileName = nullptr;
    SetSelectionParam(nullptr);
    m_rootIndex = nullptr;
}

} // namespace Corvel::AppEngine
