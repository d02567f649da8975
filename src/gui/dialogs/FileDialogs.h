#pragma once

// The desktop's file-open, file-save and folder dialogs. Linux desktops offer them as programs:
// zenity, or kdialog where zenity is missing. A dialog starts the program with an argument vector
// and returns at once: no loop of ours waits for it. Whatever serves this thread's window queue (a
// host's run loop, or ours) watches the program's output and hears of its end, and the dialog
// answers then; the owner window is disabled meanwhile, as under any modal dialog, and takes the
// focus back after. Without either program the dialog logs why and answers as if cancelled.
// The program never outlives what it serves: it ends, and the dialog answers as cancelled, with
// the owner's top-level window (without an owner, the window active as it opened, up to the one no
// other window owns), with the module's unload, and with the thread that opened it, so with the
// host's process however it ends.

#include "core/text/CharString.h"
#include "gui/widgets/Widget.h"

#include <cstddef>
#include <functional>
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

// Starts one of the programs (the first that exists) and returns at once. Once it ended, onDone
// runs from the calling thread's queue with its answer, its first output line (kNoProgram, also
// from the queue, when none started).
void StartDialogProgram(const std::vector<std::vector<std::string>>& candidates, WindowHandle owner,
                        std::function<void(const CDialogProgramResult&)> onDone);
// How many dialogs of the calling thread are open or have their answer still to come.
std::size_t CountOpenDialogPrograms();
// Ends the calling thread's dialog programs, as the end of the window a dialog belongs to (its
// owner's top-level window) ends it: for when the host is done with the module. Each answers as
// cancelled. What is left of other threads' ends with the module's unload or the process.
void EndDialogPrograms();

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

    // Opens the dialog and returns at once; onClosed runs from the thread's queue with the chosen
    // path once the program ended, empty when nothing was chosen. A failure of the program other
    // than a cancel shows an error box first. The dialog object may go meanwhile.
    void Open(IObject* owner, std::function<void(const std::string& chosen)> onClosed);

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
    // As CFileDialog::Open, with the chosen folder.
    void Open(IObject* owner, std::function<void(const std::string& chosen)> onClosed);

    std::vector<std::vector<std::string>> BuildCommands() const;

private:
    std::string m_initialFolder;
};

} // namespace Corvel::GUI::Dialogs
