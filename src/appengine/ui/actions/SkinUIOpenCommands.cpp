// Queuing the open commands of native windows and widgets in the current open list.

#include "appengine/ui/actions/SkinUIOpenCommands.h"
#include "appengine/ui/SkinUIElementsHandler.h"

namespace Corvel::AppEngine {

// Creation of native children is put off here: a child and its parent are wrapped in a command
// object, and the current open list gets that command to run later. Both methods follow the same
// path: fetch the list, return false when there is none or the build is partial, choose the
// parent, allocate, queue. The command keeps references to child and parent, so both must still
// exist when it runs. True means queued, not created.
bool CSkinUIElementsHandler::QueueOpenWindowCommand(GUI::IChildCreate& window)
{
    ISkinWidgetOpenList* list = GetCurrentOpenList();
    if (IsPartialBuild() || !list)
        return false;
    const CParentRecord& parent = GetCurrentParent();
    Core::TIReturnCommand<bool>* command = nullptr;
    // A light parent wins over a native one, and the record's widget over its window; with none of
    // the three, nothing is queued.
    if (parent.lightWidget)
        command = new TOpenWindowCommand<GUI::ILightWidget>(window, *parent.lightWidget);
    else if (GUI::IWidget* native = parent.widget ? parent.widget : parent.window)
        command = new TOpenWindowCommand<GUI::IWidget>(window, *native);
    if (!command)
        return false;
    list->AddOpenCommand(command);
    return true;
}

bool CSkinUIElementsHandler::QueueOpenWidgetCommand(GUI::ICreatableWidget& widget)
{
    ISkinWidgetOpenList* list = GetCurrentOpenList();
    if (IsPartialBuild() || !list)
        return false;
    const CParentRecord& parent = GetCurrentParent();
    // Read now, at queuing time, because the command needs the sibling that precedes this widget
    // in the markup; null sends the widget to the back.
    GUI::IWidget* previous = GetCurrentSibling().widget;
    Core::TIReturnCommand<bool>* command = nullptr;
    if (parent.lightWidget)
        command = new TOpenWidgetCommand<GUI::ILightWidget>(widget, *parent.lightWidget, previous);
    else if (GUI::IWidget* native = parent.widget ? parent.widget : parent.window)
        command = new TOpenWidgetCommand<GUI::IWidget>(widget, *native, previous);
    if (!command)
        return false;
    list->AddOpenCommand(command);
    return true;
}

} // namespace Corvel::AppEngine
