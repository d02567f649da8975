#include "audio/pluginhost/mapping/ParamLearner.h"

namespace Corvel::Audio::PluginHost {

CParamLearner::CParamLearner(System::IThreadInvoker* invoker, DataModel::Objects::ICaptureParam* parameter,
                             LearnCommand* learn, int index, bool armed)
    : CParameterListener(invoker, parameter), m_learn(learn), m_index(index), m_armed(armed)
{
}

void CParamLearner::Disconnect()
{
    CParameterListener::Disconnect();
    m_learn = nullptr;
    m_armed = false;
}

void CParamLearner::Learn()
{
    if (!m_armed || !m_learn)
        return;
    // The owner's mapping may re-arm or disarm every learner (this one included) before it
    // returns; its answer decides for this one.
    const bool mapped = m_learn->Execute(m_index);
    m_armed = !mapped;
}

} // namespace Corvel::Audio::PluginHost
