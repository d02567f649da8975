#pragma once

// A settings dialog of the plug-in GUI while it is up, with the copies it edits: the preset's MIDI
// and skin settings, or the global defaults. The dialog never touches the live settings; the GUI
// applies the copies when the dialog closes with Ok.

#include "audio/plugin/dialogs/PluginSettingsDialog.h"
#include "audio/plugin/gui/AudioPluginSkinGUI.h"
#include "core/events/Capture.h"
#include "core/events/Values.h"

#include <memory>

namespace Corvel::Audio::Plugin {

// The plug-in's parameters as the dialog's panes read them; no parameters without the vector.
class CConstParamsView : public Containers::IConstVector<DataModel::Objects::IConstCaptureParam> {
public:
    explicit CConstParamsView(const Containers::IVector<DataModel::Objects::ICaptureParam>* params) : m_params(params) {}
    int GetCount() const override { return m_params ? m_params->GetCount() : 0; }
    const DataModel::Objects::IConstCaptureParam* GetItem(int index) const override { return m_params->GetItem(index); }

private:
    const Containers::IVector<DataModel::Objects::ICaptureParam>* m_params;
};

class CAudioPluginSkinGUI::CSettingsSession {
public:
    CSettingsSession(bool global, const CGUIConnections& connections)
        : global(global), inputParams(connections.GetInputParams()), outputParams(connections.GetOutputParams())
    {
    }

    const bool global;
    CConstParamsView inputParams;
    CConstParamsView outputParams;
    CMIDICCSettings inputs;
    CMIDICCSettings outputs;
    Core::TValue<bool> useInputDefaults{false};
    Core::TValue<bool> useOutputDefaults{false};
    Core::TValue<bool> useGlobalSkin{false};
    Core::TValue<double> refreshRate{0.0};
    DataModel::CCaptureText skinFile;
    // Last: it goes first, before the copies it refers to.
    std::unique_ptr<CPluginSettingsDialog> dialog;
};

} // namespace Corvel::Audio::Plugin
