#include "audio/pluginhost/SkinPluginEditor.h"

namespace Corvel::Audio::Plugin {

CSkinPluginEditor::CSkinPluginEditor(IAudioPlugin* plugin) : m_editor(m_gui)
{
    Init(plugin);
}

CSkinPluginEditor::CSkinPluginEditor(IPluginSkinWidget& skinWidget, IAudioPlugin* plugin)
    : m_gui(skinWidget), m_editor(m_gui)
{
    Init(plugin);
}

void CSkinPluginEditor::Init(IAudioPlugin* plugin)
{
    // The hosted plug-in's parameters change on its own threads too: the skin's objects poll them.
    m_gui.SetDSPExposure(true);
    SetConnections(plugin);
}

CSkinPluginEditor::~CSkinPluginEditor()
{
    // The skin lets go of the plug-in's objects before the GUI goes.
    m_gui.SetConnections(nullptr);
}

void CSkinPluginEditor::SetConnections(IAudioPlugin* plugin)
{
    if (plugin == m_plugin)
        return;
    m_plugin = plugin;
    if (!plugin) {
        m_gui.SetConnections(nullptr);
        return;
    }
    IAudioProcessor& processor = plugin->GetAudioProcessor();
    CGUIConnections connections;
    connections.productInfo = &plugin->GetProductInfo();
    // The record's one pointer type serves the plug-in internals as well; the skin only reads it.
    connections.processInfo = const_cast<DSP::IProcessInfo*>(&processor.GetProcessInfo());
    connections.inputParams = &processor.GetParams();
    m_gui.SetConnections(&connections);
}

} // namespace Corvel::Audio::Plugin
