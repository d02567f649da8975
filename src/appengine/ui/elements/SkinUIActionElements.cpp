// GUI action elements: the action types that need the user interface (dialogs, message boxes,
// the desktop's opener, export files and the clipboard), known to every skin's ACTION element.

#include "appengine/ui/actions/DialogActions.h"
#include "appengine/ui/actions/ObjectClipboardActions.h"
#include "appengine/ui/actions/ObjectFileActions.h"
#include "appengine/ui/SkinUIElementsHandler.h"

namespace Corvel::AppEngine {

void CSkinUIElementsHandler::RegisterActionElements()
{
    using namespace GUIActions;
    const std::pair<const char*, ICustomActionFactory*> factories[] = {
        {"DisplayFileOpenDialog", new CLaunchFileOpenDialogActionFactory()},
        {"DisplayFileSaveDialog", new CLaunchFileSaveDialogActionFactory()},
        {"DisplayFolderSelectDialog", new CLaunchFolderSelectDialogActionFactory()},
        {"DisplayMessageBox", new CShowMessageBoxActionFactory()},
        {"OpenUrl", new COpenURLActionFactory()},
        {"OpenDirectory", new COpenDirectoryActionFactory()},
        {"DisplayObjectLoadDialog", new CLaunchObjectLoadDialogActionFactory()},
        {"DisplayObjectSaveDialog", new CLaunchObjectSaveDialogActionFactory()},
        {"CopyObject", new CCopyObjectActionFactory()},
        {"PasteObject", new CPasteObjectActionFactory()},
        {"LoadObject", new CLoadObjectActionFactory()},
        {"SaveObject", new CSaveObjectActionFactory()},
    };
    for (const auto& [name, factory] : factories)
        m_modelFactory.RegisterCustomActionFactory(name, factory, true);
}

} // namespace Corvel::AppEngine
