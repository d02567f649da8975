#pragma once

// The GUI actions that talk to the user or hand something to the desktop: the file and folder
// dialogs, which store the chosen path (relative to a root folder when one holds it) in skin
// strings, the message box with up to four buttons bound to actions, and the opening of an
// address, document or folder.

#include "appengine/ui/actions/GUIActionBase.h"

#include <memory>
#include <string>

namespace Corvel::GUI::Dialogs {
class CFileDialog;
}

namespace Corvel::AppEngine::GUIActions {

using DataModel::Objects::IConstAction;
using DataModel::Objects::IConstCaptureParam;
using DataModel::Objects::IConstCaptureString;
using DataModel::Objects::ICaptureParam;
using DataModel::Objects::ICaptureString;

class CLaunchFileDialogAction : public CBaseCustomAction {
public:
    explicit CLaunchFileDialogAction(const Containers::IConstNamedAttributes& attributes);

    bool Connect(IAppModelConnect& model) override;
    void Disconnect() override;

protected:
    // Opens the dialog prepared from the strings; what is chosen is stored when it closes.
    void RunDialog(GUI::Dialogs::CFileDialog& dialog, bool saving);
    const std::string& GetFileTypes() const { return m_fileTypes; }

private:
    // The path the dialog proposes; empty when the path string gives no usable one.
    std::string FindStartPath(const std::string& value, int preferredRoot) const;
    // The dialog's answer into the strings; empty: nothing chosen.
    void StoreChoice(const std::string& chosen);

    std::string m_title;
    bool m_hasTitle;
    System::CRootPaths m_roots;
    std::string m_defaultPath;
    std::string m_filePathId;
    std::string m_fileNameId;
    std::string m_resultId;
    std::string m_rootIndexId;
    std::string m_fileTypes;
    ICaptureString* m_filePath = nullptr;
    ICaptureString* m_fileName = nullptr;
    ICaptureParam* m_result = nullptr;
    ICaptureParam* m_rootIndex = nullptr;
    std::shared_ptr<const void> m_alive = std::make_shared<int>(0);
};

class CLaunchFileOpenDialogAction : public CLaunchFileDialogAction {
public:
    using CLaunchFileDialogAction::CLaunchFileDialogAction;
    void Execute() override;
};

class CLaunchFileSaveDialogAction : public CLaunchFileDialogAction {
public:
    using CLaunchFileDialogAction::CLaunchFileDialogAction;
    void Execute() override;
};

class CLaunchFolderSelectDialogAction : public CBaseCustomAction {
public:
    explicit CLaunchFolderSelectDialogAction(const Containers::IConstNamedAttributes& attributes);
    bool Connect(IAppModelConnect& model) override;
    void Disconnect() override { m_filePath = nullptr; }
    void Execute() override;

private:
    System::CRootPaths m_roots;
    std::string m_filePathId;
    ICaptureString* m_filePath = nullptr;
    std::shared_ptr<const void> m_alive = std::make_shared<int>(0);
};

// The box returns at once; its answer is written and its button's action runs when it closes
// (unless the action was disconnected or deleted meanwhile).
class CShowMessageBoxAction : public CBaseCustomAction {
public:
    explicit CShowMessageBoxAction(const Containers::IConstNamedAttributes& attributes);
    ~CShowMessageBoxAction() override;
    bool Connect(IAppModelConnect& model) override;
    void Disconnect() override;
    void Execute() override;

private:
    void OnAnswer(int index);

    std::shared_ptr<CShowMessageBoxAction*> m_self = std::make_shared<CShowMessageBoxAction*>(this);
    std::string m_labels[4];
    std::string m_actionIds[4];
    int m_labelCount = 0;
    int m_closeButton = -1;
    int m_style = 1;
    int m_timeout = -1;
    IConstAction* m_actions[4] = {nullptr, nullptr, nullptr, nullptr};
    ICaptureParam* m_result = nullptr;
    std::string m_resultId;
    std::string m_title;
    std::string m_message;
};

class COpenURLAction : public CBaseCustomAction {
public:
    explicit COpenURLAction(const Containers::IConstNamedAttributes& attributes);
    bool Connect(IAppModelConnect& model) override;
    void Disconnect() override;
    void Execute() override;

private:
    std::string m_url;
    std::string m_application;
    std::string m_urlId;
    std::string m_applicationId;
    std::string m_rootIndexId;
    System::CRootPaths m_roots;
    IConstCaptureString* m_urlString = nullptr;
    IConstCaptureString* m_applicationString = nullptr;
    IConstCaptureParam* m_rootIndex = nullptr;
};

class COpenDirectoryAction : public CBaseCustomAction {
public:
    explicit COpenDirectoryAction(const Containers::IConstNamedAttributes& attributes);
    bool Connect(IAppModelConnect& model) override;
    void Disconnect() override { m_urlString = nullptr; }
    void Execute() override;

private:
    std::string m_path;
    std::string m_urlId;
    System::CRootPaths m_roots;
    IConstCaptureString* m_urlString = nullptr;
};

using CLaunchFileOpenDialogActionFactory = TCustomActionFactory<CLaunchFileOpenDialogAction>;
using CLaunchFileSaveDialogActionFactory = TCustomActionFactory<CLaunchFileSaveDialogAction>;
using CLaunchFolderSelectDialogActionFactory = TCustomActionFactory<CLaunchFolderSelectDialogAction>;
using CShowMessageBoxActionFactory = TCustomActionFactory<CShowMessageBoxAction>;
using COpenURLActionFactory = TCustomActionFactory<COpenURLAction>;
using COpenDirectoryActionFactory = TCustomActionFactory<COpenDirectoryAction>;

} // namespace Corvel::AppEngine::GUIActions
