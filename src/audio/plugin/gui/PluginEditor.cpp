/*
 * Opens the GUI in the parent window and shows it only if that succeeded.
 */
#include "audio/plugin/gui/PluginEditor.h"

namespace Corvel::Audio::Plugin {

bool CPluginEditor::Open(IPluginGUI::WindowHandle parent)
{
    if (!m_gui.Open(parent))
        return false;
    m_gui.Show(true);
    return true;
}

} // namespace Corvel::Audio::Plugin
