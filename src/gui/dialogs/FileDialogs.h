#pragma once

// The desktop's file-open, file-save and folder dialogs. Linux desktops offer them as programs:
// zenity, or kdialog where zenity is missing. A dialog runs the program with an argument vector
// and serves this thread's window queue until it ends, so our windows keep painting and timers
// keep running; the owner window is disabled meanwhile, as under any modal dialog. Without either
// program the dialog logs why and answers as if cancelled.

#include "core/text/CharString.h"
#include "gui/widgets/Widget.h"

#include <string>
#include <utility>
#include <vector>

namespace Corvel::GUI::Dialogs {

// What a dialog program did: a chosen path, a cancel, or a failure with its exit status.
struct CDialogProgramResult {
    enum EOutcome { kChosen, kCancelled, kFailed, kNoProgram };
    EOutcome outcome = kNoProgram;
    int status = -1;
    std::string path;
};

// Runs one of the programs (the first that exists) and serves the calling thread's window queue
// until it ends. The program's answer is its first output line.
CDialogProgramResult RunDialogProgram(const std::vector<std::vector<std::string>>& candidates, WindowHandle owner);

// The owner's window: a window itself, a widget's top-level window; null for none.
WindowHandle GetDialogOwnerWindow(IObject* owner);

class CFileDialog {
public:
    CFileDialog();
    virtual ~CFileDialog();
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    // A filter: its description and its patterns, several separated by ';' ("*.wav;*.aif").
    void AddFileType(const char* description, const char* pattern);
    void SetDefaultExtension(const char* extension);
    void SetFileMustExist(bool mustExist) { m_fileMustExist = mustExist; }
    // Null empties it; otherwise normalised and stored without trailing separator.
    void SetInitialDirectory(const char* path);
    // Null empties it; otherwise normalised. A path ending with a separator names a folder to
    // open in, with no file name proposed.
    void SetFilePath(const char* path);
    // Null: the program's own title.
    void SetTitle(const char* title);
    // An open dialog whose answer is a folder (a plug-in bundle is one); files show for orientation
    // where the program can show them, and cannot be picked.
    void SetPicksFolders(bool picksFolders) { m_picksFolders = picksFolders; }

    // path is set to null first; true with a new string the caller deletes when a file was
    // chosen. A failure of the program other than a cancel shows an error box.
    bool Show(IObject* owner, Core::CCharString*& path);

    // The argument vectors tried in order (zenity, then kdialog).
    std::vector<std::vector<std::string>> BuildCommands() const;

protected:
    virtual bool IsSaveDialog() const = 0;

private:
    // Where the program starts: the proposed file, the folder (ending with '/') or nothing.
    std::string GetStartPath() const;
    std::string m_initialFolder;
    std::string m_filePath;
    std::string m_title;
    std::string m_defaultExtension;
    bool m_hasTitle = false;
    bool m_fileMustExist = true;
    bool m_picksFolders = false;
    std::vector<std::pair<std::string, std::string>> m_filters;
};

class CFileOpenDialog : public CFileDialog {
protected:
    bool IsSaveDialog() const override { return false; }
};

// Asks before it overwrites a file; a name typed without extension gets the default one.
class CFileSaveDialog : public CFileDialog {
protected:
    bool IsSaveDialog() const override { return true; }
};

class CFolderSelectDialog {
public:
    CFolderSelectDialog() = default;
    virtual ~CFolderSelectDialog() = default;

    // Null empties it; otherwise normalised. The dialog opens with it selected.
    void SetInitialFolder(const char* path);
    // path is set to null first; true with a new string the caller deletes when a folder was chosen.
    bool Show(IObject* owner, Core::CCharString*& path);

    std::vector<std::vector<std::string>> BuildCommands() const;

private:
    std::string m_initialFolder;
};

} // namespace Corvel::GUI::Dialogs
