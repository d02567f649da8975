#include "appengine/ui/SkinUIContext.h"

namespace Corvel::AppEngine {

void CWidgetOpenList::AddOpenCommand(Core::TIReturnCommand<bool>* command)
{
    if (command)
        m_commands.push_back(CEntry{std::unique_ptr<Core::TIReturnCommand<bool>>(command), false});
}

void CWidgetOpenList::ResetOpened()
{
    for (CEntry& entry : m_commands)
        entry.opened = false;
}

bool CWidgetOpenList::Execute()
{
    if (!m_enabled)
        return true;
    bool result = true;
    for (CEntry& entry : m_commands) {
        if (!entry.opened)
            entry.opened = entry.command->Execute();
        result = entry.opened && result;
    }
    return result;
}

} // namespace Corvel::AppEngine
