#pragma once

// Learn mode of a skin that hosts a plug-in: one learner per plug-in parameter waits for the user
// to touch that parameter (a gesture or a change, on the plug-in's side) and then asks its owner
// to map it to a free slot. A learner stays armed until a mapping succeeds, so that a touch that
// found no free slot can be tried again.

#include "audio/pluginhost/mapping/ParameterListener.h"

namespace Corvel::Audio::PluginHost {

class CParamLearner : public CParameterListener {
public:
    // Maps the parameter of the given index; true when it is mapped.
    using LearnCommand = Core::TIArgReturnCommand<bool, int>;

    // parameter and learn are not owned; learn runs on the invoker's thread.
    CParamLearner(System::IThreadInvoker* invoker, DataModel::Objects::ICaptureParam* parameter, LearnCommand* learn,
                  int index, bool armed);

    // Also forgets the learn command and disarms: a notification still queued for a learner that
    // goes (it may outlive its owner) asks nothing.
    void Disconnect() override;
    // Each runs the learn step, so the first event of a touched parameter learns it.
    void OnBeginCapture() override { Learn(); }
    void OnValueChanged() override { Learn(); }
    void OnEndCapture() override { Learn(); }

    int GetIndex() const { return m_index; }
    bool IsArmed() const { return m_armed; }
    void SetArmed(bool armed) { m_armed = armed; }

private:
    // While armed: asks the owner to map the parameter and stays armed when that failed.
    void Learn();

    LearnCommand* m_learn;
    int m_index;
    bool m_armed;
};

} // namespace Corvel::Audio::PluginHost
