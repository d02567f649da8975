#pragma once

// A skin control that follows a hosted plug-in parameter while the user moves that parameter on
// the plug-in's side (its own editor): between the gesture's begin and end the control captures
// too and takes each new value. The two are coupled through their normalised positions, so their
// ranges and curves may differ. Changes outside a gesture (the plug-in's automation, the control
// moving the parameter itself) leave the control alone.

#include "audio/pluginhost/mapping/ParameterListener.h"

namespace Corvel::Audio::PluginHost {

// The value that puts control at the position that parameter's value has.
double ControlValueAtParameterPosition(const DataModel::Objects::IConstCaptureParam& parameter,
                                       const DataModel::Objects::IConstCaptureParam& control);

class CMappedParameter : public CParameterListener {
public:
    // Neither parameter is owned. A parameter already in a gesture is followed at once.
    CMappedParameter(System::IThreadInvoker* invoker, DataModel::Objects::ICaptureParam* parameter,
                     DataModel::Objects::ICaptureParam* control);
    ~CMappedParameter() override;

    // Also ends the control's gesture that following began, so that no control stays captured;
    // idempotent.
    void Disconnect() override;
    void OnBeginCapture() override;
    // Reads the parameter's value when it runs, not the one it had when it was notified.
    void OnValueChanged() override;
    void OnEndCapture() override;

    // Null after Disconnect.
    DataModel::Objects::ICaptureParam* GetControl() const { return m_control; }
    bool IsFollowing() const { return m_following; }

private:
    DataModel::Objects::ICaptureParam* m_control;
    bool m_following = false;
};

} // namespace Corvel::Audio::PluginHost
