/*
 * Puts the skin GUI's errors and file questions on the desktop. Both are tied to the skin widget:
 * an error takes its window handle, a file dialog the widget itself. The chosen file comes back
 * through the callback, not as a return value.
 */
#include "audio/plugin/gui/SkinGUIDialogs.h"

#include "core/desktop/Desktop.h"
#include "gui/dialogs/FileDialogs.h"

#include <memory>
#include <utility>

namespace Corvel::Audio::Plugin {

void CSkinGUIDialogs::ShowError(const char* caption, const char* message)
{
    System::ShowErrorMessage(m_owner.GetWindowHandle(), message, caption);
}

void CSkinGUIDialogs::ChooseFile(const char* title, const char* filterName, const char* pattern, const char* proposal, bool save,
                                 std::function<void(const std::string& chosen)> onChosen)
{
    std::unique_ptr<GUI::Dialogs::CFileDialog> dialog;
    if (save)
        dialog = std::make_unique<GUI::Dialogs::CFileSaveDialog>();
    else
        dialog = std::make_unique<GUI::Dialogs::CFileOpenDialog>();
    dialog->SetTitle(title);
    dialog->AddFileType(Core::OrEmpty(filterName), Core::OrEmpty(pattern));
    // "*.preset" gives ".preset" to a name typed without one.
    const std::string extension = Core::OrEmpty(pattern);
    // A list such as "*.a;*.b" names no single extension, so none is set. The + 1 skips the star
    // and keeps the dot.
    if (extension.rfind("*.", 0) == 0 && extension.find(';') == std::string::npos)
        dialog->SetDefaultExtension(extension.c_str() + 1);
    if (proposal && *proposal)
        dialog->SetFilePath(proposal);
    dialog->Open(m_owner.GetWidget(), std::move(onChosen));
}

} // namespace Corvel::Audio::Plugin
