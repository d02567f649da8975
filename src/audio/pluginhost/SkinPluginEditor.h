#pragma once

// The editor of a hosted plug-in that has none of its own: the application's skin GUI showing a
// skin file over the plug-in's product, channels and parameters, presented as an IPluginEditor.
// GUI thread. The plug-in is not owned; it outlives the editor or is let go with
// SetConnections(nullptr) before it goes.

#include "audio/plugin/gui/AudioPluginSkinGUI.h"
#include "audio/plugin/gui/PluginEditor.h"
#include "audio/pluginhost/AudioPlugin.h"

namespace Corvel::Audio::Plugin {

class CSkinPluginEditor {
public:
    explicit CSkinPluginEditor(IAudioPlugin* plugin = nullptr);
    // Over a skin widget of the caller's, which outlives the editor.
    CSkinPluginEditor(IPluginSkinWidget& skinWidget, IAudioPlugin* plugin);
    ~CSkinPluginEditor();
    CSkinPluginEditor(const CSkinPluginEditor&) = delete;
    CSkinPluginEditor& operator=(const CSkinPluginEditor&) = delete;

    // The plug-in the skin sees; the current one again changes nothing, null disconnects.
    void SetConnections(IAudioPlugin* plugin);
    IAudioPlugin* GetPlugin() const { return m_plugin; }
    // Shown at once when the editor is open.
    void SetSkinFile(const char* path) { m_gui.SetSkinFile(path); }

    IPluginEditor& GetEditor() { return m_editor; }
    CAudioPluginSkinGUI& GetGUI() { return m_gui; }

private:
    void Init(IAudioPlugin* plugin);

    CAudioPluginSkinGUI m_gui;
    CPluginEditor m_editor;
    IAudioPlugin* m_plugin = nullptr;
};

} // namespace Corvel::Audio::Plugin
