/*
 * Carries out skin actions that put a question to the user or pass a target to the desktop. Each
 * action copies its attribute texts when built, and Connect turns the identifiers among them into
 * pointers to model objects, which Disconnect clears again. Execute reads the current values
 * through those pointers, so a change in the model counts at the next run without reconnecting.
 * Answers arrive in callbacks that can outlast the action or its connection, so each callback
 * first checks that the action still exists. Chosen paths are made relative to the root folders
 * when stored, and are matched against the same roots when read back.
 */
#include "appengine/ui/actions/DialogActions.h"

#include "appengine/parser/AttributeReaders.h"
#include "core/desktop/Desktop.h"
#include "core/files/FilePath.h"
#include "core/files/FileSystem.h"
#include "core/text/StringFunctions.h"
#include "gui/dialogs/FileDialogs.h"

#include <memory>

namespace Corvel::AppEngine::GUIActions {

namespace {

std::string Normalized(const std::string& text)
{
    System::CFilePath path(text.c_str());
    path.Normalize();
    return path.GetString();
}

// Only the containing folder is tested, not the file, so a save target that does not exist yet
// still counts. A path without a folder part gives false.
bool FolderOfPathExists(const std::string& path)
{
    const std::unique_ptr<char[]> folder(System::CFilePath(path.c_str()).GetFolder());
    return folder && folder[0] != '\0' && System::IsFolder(folder.get());
}

std::string BaseName(const std::string& path)
{
    // The returned array belongs to the caller; the unique_ptr frees it, and a null answer becomes
    // an empty string.
    const std::unique_ptr<char[]> name(System::CFilePath(path.c_str()).GetBaseName());
    return name ? name.get() : "";
}

std::string FileName(const std::string& path)
{
    const std::unique_ptr<char[]> name(System::CFilePath(path.c_str()).GetFileName());
    return name ? name.get() : "";
}

// The chosen path relative to the first root that holds it, and that root's index (-1: none).
int MakeRelative(const System::CRootPaths& roots, std::string& path)
{
    Core::CCharString text(path.c_str());
    const int index = roots.MakeRelativePath(text);
    path = text.GetString();
    return index;
}

int RootCount(const System::CRootPaths& roots)
{
    // Index 0 is exempt from the comparison, which would otherwise end the count at once. With two
    // roots, indexes 0 and 1 are counted, index 2 answers the first root again, and the result is
    // 2.
    int count = 0;
    // Past the last root, GetPath answers the first one again.
    while (roots.GetPath(count) && (count == 0 || roots.GetPath(count) != roots.GetPath(0)))
        ++count;
    return count;
}

} // namespace

// ---- file dialogs ----

CLaunchFileDialogAction::CLaunchFileDialogAction(const Containers::IConstNamedAttributes& attributes)
    : m_title(AttributeText(attributes, "title")), m_hasTitle(attributes.GetAttribute("title") != nullptr),
      m_defaultPath(PathAttribute(attributes, "default_path")),
      m_filePathId(AttributeText(attributes, "file_path_string_id")),
      m_fileNameId(AttributeText(attributes, "file_name_string_id")),
      m_resultId(AttributeText(attributes, "result_param_id")),
      m_rootIndexId(AttributeText(attributes, "root_path_index_param_id")), m_fileTypes(FileTypesAttribute(attributes))
{
    ReadRootPaths(attributes, m_roots);
}

// An empty identifier is optional and leaves its pointer null; the connection fails only when an
// identifier was given and its object was not found. All four lookups run before the test, so one
// miss does not stop the others.
bool CLaunchFileDialogAction::Connect(IAppModelConnect& model)
{
    m_filePath = Lookup<ICaptureString>(model, m_filePathId, "writable string");
    m_fileName = Lookup<ICaptureString>(model, m_fileNameId, "writable string");
    m_result = Lookup<ICaptureParam>(model, m_resultId, "writable parameter");
    m_rootIndex = Lookup<ICaptureParam>(model, m_rootIndexId, "writable parameter");
    return (m_filePathId.empty() || m_filePath) && (m_fileNameId.empty() || m_fileName) &&
           (m_resultId.empty() || m_result) && (m_rootIndexId.empty() || m_rootIndex);
}

void CLaunchFileDialogAction::Disconnect()
{
    m_filePath = nullptr;
    m_fileName = nullptr;
    m_result = nullptr;
    m_rootIndex = nullptr;
}

std::string CLaunchFileDialogAction::FindStartPath(const std::string& value, int preferredRoot) const
{
    System::CFilePath path(value.c_str());
    // An absolute value bypasses the roots: it is returned unchanged when its folder exists, and
    // otherwise the search ends with an empty answer.
    if (path.IsAbsolute())
        return FolderOfPathExists(value) ? value : std::string();
    const auto against = [&](int index) -> std::string {
        const char* root = m_roots.GetPath(index);
        if (!root)
            return {};
        System::CFilePath candidate(value.c_str());
        candidate.MakeAbsolute(root);
        return FolderOfPathExists(candidate.GetString()) ? std::string(candidate.GetString()) : std::string();
    };
    // The root stored with the path is tried first, because the same relative path may exist under
    // several roots. After that the first root in order whose folder exists wins.
    if (preferredRoot >= 0) {
        if (std::string found = against(preferredRoot); !found.empty())
            return found;
    }
    const int count = RootCount(m_roots);
    for (int i = 0; i < count; ++i) {
        if (std::string found = against(i); !found.empty())
            return found;
    }
    return {};
}

void CLaunchFileDialogAction::RunDialog(GUI::Dialogs::CFileDialog& dialog, bool saving)
{
    // An index past the last root must become -1 here, since GetPath would answer the first root
    // for it. With two roots, a stored 2 means no preference.
    int preferredRoot = IntValue(m_rootIndex, -1);
    if (preferredRoot >= RootCount(m_roots))
        preferredRoot = -1;
    const std::string name = StringValue(m_fileName);
    if (m_filePath) {
        const std::string value = Normalized(StringValue(m_filePath));
        std::string start = value.empty() ? std::string() : FindStartPath(value, preferredRoot);
        if (!start.empty()) {
            dialog.SetFilePath(start.c_str());
        } else {
            // No usable stored path: the default path comes first, then the preferred root, then
            // the first root. A missing folder is created before the dialog is pointed at it.
            std::string folder = m_defaultPath;
            if (folder.empty() && !m_roots.IsEmpty())
                folder = Core::OrEmpty(m_roots.GetPath(preferredRoot >= 0 ? preferredRoot : 0));
            if (!folder.empty()) {
                if (!System::IsFolder(folder.c_str()))
                    System::CreateFolderTree(folder.c_str());
                dialog.SetInitialDirectory(folder.c_str());
            }
            // The file name within the stored path takes precedence over the separate name string.
            // Only a save dialog proposes it, so an open dialog starts with just the folder.
            const std::string proposed = value.empty() ? name : FileName(value);
            if (saving && !proposed.empty()) {
                System::CFilePath path(folder.c_str());
                path.Append(proposed.c_str());
                path.Normalize();
                dialog.SetFilePath(path.GetString());
            }
        }
    }
    dialog.AddFileType(m_fileTypes.c_str(), m_fileTypes.c_str());
    dialog.SetTitle(m_hasTitle && !m_title.empty() ? m_title.c_str() : nullptr);

    // The answer is stored when the dialog closes, unless this action went meanwhile.
    dialog.Open(nullptr, [this, alive = std::weak_ptr<const void>(m_alive)](const std::string& chosen) {
        if (!alive.expired())
            StoreChoice(chosen);
    });
}

// An empty choice leaves the strings and the root index untouched and writes 0 as the result. The
// result is written last, so whoever reacts to it finds the new path and name in place.
void CLaunchFileDialogAction::StoreChoice(const std::string& chosen)
{
    if (!chosen.empty()) {
        std::string path = chosen;
        const std::string baseName = BaseName(path);
        if (m_filePath || m_rootIndex) {
            // The index is needed even when only the root parameter is connected. It is -1 when no
            // root holds the path, which RunDialog later reads as no preferred root.
            const int index = MakeRelative(m_roots, path);
            CapturedWrite(m_rootIndex, index);
            if (m_filePath)
                m_filePath->SetValue(path.c_str());
        }
        if (m_fileName)
            m_fileName->SetValue(baseName.c_str());
    }
    CapturedWrite(m_result, chosen.empty() ? 0 : 1);
}

void CLaunchFileOpenDialogAction::Execute()
{
    GUI::Dialogs::CFileOpenDialog dialog;
    dialog.SetFileMustExist(true);
    RunDialog(dialog, false);
}

// New file names are allowed here. The options must be set before RunDialog, because that call
// opens the dialog.
void CLaunchFileSaveDialogAction::Execute()
{
    GUI::Dialogs::CFileSaveDialog dialog;
    dialog.SetFileMustExist(false);
    if (const std::string extension = DefaultExtension(GetFileTypes()); !extension.empty())
        dialog.SetDefaultExtension(extension.c_str());
    RunDialog(dialog, true);
}

// ---- folder dialog ----

CLaunchFolderSelectDialogAction::CLaunchFolderSelectDialogAction(const Containers::IConstNamedAttributes& attributes)
    : m_filePathId(AttributeText(attributes, "file_path_string_id"))
{
    ReadRootPaths(attributes, m_roots);
}

bool CLaunchFolderSelectDialogAction::Connect(IAppModelConnect& model)
{
    m_filePath = Lookup<ICaptureString>(model, m_filePathId, "writable string");
    return m_filePathId.empty() || m_filePath;
}

void CLaunchFolderSelectDialogAction::Execute()
{
    GUI::Dialogs::CFolderSelectDialog dialog;
    if (m_filePath) {
        Core::CCharString folder(Normalized(StringValue(m_filePath)).c_str());
        m_roots.ResolvePath(folder, true, -1);
        dialog.SetInitialFolder(folder.GetString());
    }
    dialog.Open(nullptr, [this, alive = std::weak_ptr<const void>(m_alive)](const std::string& chosen) {
        // The lifetime test must come first, as m_filePath is a member of the action. The pointer
        // is tested again because Disconnect may have cleared it while the dialog was open.
        if (alive.expired() || chosen.empty() || !m_filePath)
            return;
        std::string path = chosen;
        MakeRelative(m_roots, path);
        m_filePath->SetValue(path.c_str());
    });
}

// ---- message box ----

CShowMessageBoxAction::CShowMessageBoxAction(const Containers::IConstNamedAttributes& attributes)
    : m_timeout(GetIntAttribute(attributes, "timeout", -1)), m_resultId(AttributeText(attributes, "result_param_id")),
      m_title(AttributeText(attributes, "title")), m_message(AttributeText(attributes, "message"))
{
    // A missing or unknown style keeps the member's default of 1, the same as "info".
    const std::string style = AttributeText(attributes, "style");
    if (style == "info")
        m_style = 1;
    else if (style == "error")
        m_style = 2;
    else if (style == "warning")
        m_style = 3;
    else if (style == "none")
        m_style = 0;
    const std::string close = AttributeText(attributes, "close_button");
    for (int i = 0; i < 4; ++i) {
        const std::string button = "button" + std::to_string(i);
        if (close == button)
            m_closeButton = i;
        m_actionIds[i] = AttributeText(attributes, (button + "_action_id").c_str());
        // Labels must follow each other from button0, and the first gap ends the list: with
        // button0, button1 and button3 the count stays 2 and button3 is not shown.
        if (m_labelCount == i && attributes.GetAttribute(button.c_str())) {
            m_labels[i] = AttributeText(attributes, button.c_str());
            ++m_labelCount;
        }
    }
}

bool CShowMessageBoxAction::Connect(IAppModelConnect& model)
{
    // Clearing first leaves no action from an earlier connection in a slot that has no identifier.
    Disconnect();
    bool result = true;
    for (int i = 0; i < m_labelCount; ++i) {
        if (m_actionIds[i].empty())
            continue;
        m_actions[i] = Lookup<IConstAction>(model, m_actionIds[i], "action");
        result = m_actions[i] && result;
    }
    m_result = Lookup<ICaptureParam>(model, m_resultId, "writable parameter");
    return result && (m_resultId.empty() || m_result);
}

// A callback that has already locked the holder keeps it alive beyond the action; the null tells
// it that the action is gone.
CShowMessageBoxAction::~CShowMessageBoxAction() { *m_self = nullptr; }

void CShowMessageBoxAction::Disconnect()
{
    for (IConstAction*& action : m_actions)
        action = nullptr;
    m_result = nullptr;
}

void CShowMessageBoxAction::Execute()
{
    System::MessageBoxInfo info;
    info.message = m_message.c_str();
    info.title = m_title.c_str();
    for (int i = 0; i < m_labelCount; ++i)
        info.buttonLabels[i] = m_labels[i].c_str();
    info.buttonCount = m_labelCount;
    info.timeout = m_timeout;
    info.style = m_style;
    const std::weak_ptr<CShowMessageBoxAction*> self = m_self;
    System::ShowMessageBox(info, [self](int index) {
        if (const auto action = self.lock(); action && *action)
            (*action)->OnAnswer(index);
    });
}

void CShowMessageBoxAction::OnAnswer(int index)
{
    // A negative index means no button was chosen and is replaced by the close button's. With
    // close_button "button1", -1 becomes 1, so 1 is written and action 1 runs; without a close
    // button -1 is written and nothing runs.
    if (index < 0)
        index = m_closeButton;
    CapturedWrite(m_result, index);
    // The action runs after the result is written, so it can read the answer, and no member is
    // used after it.
    if (index >= 0 && index < 4 && m_actions[index])
        m_actions[index]->Execute();
}

// ---- URL and folder ----

COpenURLAction::COpenURLAction(const Containers::IConstNamedAttributes& attributes)
    : m_url(AttributeText(attributes, "url")), m_application(AttributeText(attributes, "application")),
      m_urlId(AttributeText(attributes, "url_string_id")), m_applicationId(AttributeText(attributes, "application_string_id")),
      m_rootIndexId(AttributeText(attributes, "root_path_index_param_id"))
{
    ReadRootPaths(attributes, m_roots);
}

// A failed lookup does not fail the connection: the pointer stays null and Execute falls back to
// the attribute text.
bool COpenURLAction::Connect(IAppModelConnect& model)
{
    m_urlString = Lookup<IConstCaptureString>(model, m_urlId, "string");
    m_applicationString = Lookup<IConstCaptureString>(model, m_applicationId, "string");
    m_rootIndex = Lookup<IConstCaptureParam>(model, m_rootIndexId, "parameter");
    return true;
}

void COpenURLAction::Disconnect()
{
    m_urlString = nullptr;
    m_applicationString = nullptr;
    m_rootIndex = nullptr;
}

void COpenURLAction::Execute()
{
    // A connected string replaces the attribute even when it is empty.
    std::string url = m_urlString ? StringValue(m_urlString) : m_url;
    std::string application = m_applicationString ? StringValue(m_applicationString) : m_application;
    if (url.empty() && application.empty())
        return;
    if (!application.empty())
        application = Normalized(application);
    // Without roots the address is passed on exactly as given; path normalization applies only
    // when there are roots to resolve against.
    if (!m_roots.IsEmpty()) {
        Core::CCharString path(Normalized(url).c_str());
        m_roots.ResolvePath(path, true, IntValue(m_rootIndex, -1));
        url = path.GetString();
    }
    System::ShellOpen(url.c_str(), application.empty() ? nullptr : application.c_str());
}

COpenDirectoryAction::COpenDirectoryAction(const Containers::IConstNamedAttributes& attributes)
    : m_path(AttributeText(attributes, "url")), m_urlId(AttributeText(attributes, "url_string_id"))
{
    ReadRootPaths(attributes, m_roots);
}

bool COpenDirectoryAction::Connect(IAppModelConnect& model)
{
    m_urlString = Lookup<IConstCaptureString>(model, m_urlId, "string");
    return true;
}

void COpenDirectoryAction::Execute()
{
    Core::CCharString text(Normalized(m_urlString ? StringValue(m_urlString) : m_path).c_str());
    if (!m_roots.IsEmpty())
        m_roots.ResolvePath(text, true, -1);
    // Tested after the roots were applied, so the resolved text decides whether there is anything
    // to open.
    if (text.GetLength() == 0)
        return;
    System::CFilePath path(text.GetString());
    // Anything that is not an existing folder is replaced by its parent: for a file
    // /data/song.wav, /data is opened.
    if (!System::IsFolder(path.GetString()))
        path.MoveToParent();
    System::ShellOpen(path.GetString(), nullptr);
}

} // namespace Corvel::AppEngine::GUIActions
