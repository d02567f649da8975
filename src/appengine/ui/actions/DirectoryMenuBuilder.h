#pragma once

// Fills a menu with the content of folders: sub-folders become sub-menus, files of the accepted
// types items. Choosing an item writes its path (relative to a root folder when one holds it),
// name and root index into the connected model objects, moves the check mark to it and updates
// the selection parameter; writing the path string from elsewhere moves the check mark back.

#include "core/events/Command.h"
#include "core/events/Connect.h"
#include "core/containers/NamedAttributes.h"
#include "core/files/RootPaths.h"
#include "datamodel/values/CaptureObjects.h"
#include "gui/menus/Menu.h"
#include "platform/files/Files.h"

#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace Corvel::AppEngine {

struct CDirectoryMenuItem {
    std::string path; // relative to its root when one holds it, else absolute
    std::string name; // the file name without folder and extension
    int position = -1;
    GUI::IMenu* menu = nullptr;
    int rootIndex = -1;
};

class CDirectoryMenuBuilder : public Core::IDisconnect {
public:
    // The menu is not owned and must outlive the builder's use of it.
    explicit CDirectoryMenuBuilder(GUI::IMenu& menu) : m_menu(menu) {}
    ~CDirectoryMenuBuilder() override;
    CDirectoryMenuBuilder(const CDirectoryMenuBuilder&) = delete;
    CDirectoryMenuBuilder& operator=(const CDirectoryMenuBuilder&) = delete;

    // "directories", "file_types" and "root_path".
    void Configure(const Containers::IConstNamedAttributes& attributes);
    // A text that is the same for two configurations exactly when they list the same menu.
    static std::string BuildKey(const Containers::IConstNamedAttributes& attributes);

    // Rebuilds the whole menu from the folders, keeping the selected file selected.
    void Refresh();
    // Selects a valid index (writes its path, name, root and index); others only remove the check.
    void SelectItem(int index);
    // The item of that path, preferring the root (-1: any); -1 when none.
    int FindItem(const std::string& path, int root) const;

    // Whether the selected file's item carries a check mark (on by default). A menu shared between
    // several owners, each with a file of its own, marks none.
    void SetCheckMarking(bool mark) { m_markCurrent = mark; }

    void SetFilePathString(DataModel::Objects::ICaptureString* string);
    void SetFileNameString(DataModel::Objects::ICaptureString* string) { m_fileName = string; }
    void SetRootIndexParam(DataModel::Objects::ICaptureParam* param) { m_rootIndex = param; }
    void SetSelectionParam(DataModel::Objects::CCaptureParam* param);
    void Disconnect() override;

    int GetCurrentIndex() const { return m_current; }
    const std::vector<CDirectoryMenuItem>& GetItems() const { return m_items; }

private:
    class CSelectCommand;
    void AddFolder(const std::string& folder, GUI::IMenu& menu);
    bool Accepts(const std::string& name) const;
    int CurrentRoot() const;
    void OnFilePathChanged();
    void OnSelectionChanged();

    std::vector<std::string> m_folders;
    std::set<std::string> m_extensions; // empty: every file
    System::CRootPaths m_roots;
    GUI::IMenu& m_menu;
    Core::TCommand<CDirectoryMenuBuilder> m_selectionListener{this, &CDirectoryMenuBuilder::OnSelectionChanged};
    Core::TCommand<CDirectoryMenuBuilder> m_filePathListener{this, &CDirectoryMenuBuilder::OnFilePathChanged};
    std::vector<CDirectoryMenuItem> m_items;
    DataModel::Objects::ICaptureString* m_filePath = nullptr;
    DataModel::Objects::ICaptureString* m_fileName = nullptr;
    DataModel::Objects::CCaptureParam* m_selection = nullptr;
    DataModel::Objects::ICaptureParam* m_rootIndex = nullptr;
    int m_current = -1;
    bool m_selecting = false; // our own writes do not select again
    bool m_markCurrent = true;
    // The folders being read, so that a link back to one of them is not followed.
    std::unordered_set<Platform::FolderIdentity, Platform::FolderIdentityHash> m_entered;
};

} // namespace Corvel::AppEngine
