#include "audio/plugin/gui/SkinGUIDialogs.h"

#include "core/desktop/Desktop.h"
#include "gui/dialogs/FileDialogs.h"

#include <memory>

namespace Corvel::Audio::Plugin {

void CSkinGUIDialogs::ShowError(const char* caption, const char* message)
{
    System::ShowErrorMessage(m_owner.GetWindowHandle(), message, caption);
}

bool CSkinGUIDialogs::ChooseFile(const char* title, const char* filterName, const char* pattern, const char* proposal, bool save,
                                 std::string& chosen)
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
    if (extension.rfind("*.", 0) == 0 && extension.find(';') == std::string::npos)
        dialog->SetDefaultExtension(extension.c_str() + 1);
    if (proposal && *proposal)
        dialog->SetFilePath(proposal);
    Core::CCharString* path = nullptr;
    const bool shown = dialog->Show(m_owner.GetWidget(), path);
    const std::unique_ptr<Core::CCharString> owned(path);
    if (!shown || !path)
        return false;
    chosen = path->GetString();
    return !chosen.empty();
}

} // namespace Corvel::Audio::Plugin
