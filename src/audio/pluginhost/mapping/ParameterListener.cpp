#include "audio/pluginhost/mapping/ParameterListener.h"

namespace Corvel::Audio::PluginHost {

namespace {

// Owns the listener from the post on: running it deletes the listener, and so does an invoker
// that refuses or discards it (it deletes what it was handed), so the listener never leaks.
class CDeleteParameterListener : public Core::ICommand {
public:
    explicit CDeleteParameterListener(CParameterListener* listener) : m_listener(listener) {}
    ~CDeleteParameterListener() override { delete m_listener; }
    CDeleteParameterListener(const CDeleteParameterListener&) = delete;
    CDeleteParameterListener& operator=(const CDeleteParameterListener&) = delete;

    void Execute() override
    {
        delete m_listener;
        m_listener = nullptr;
    }

private:
    CParameterListener* m_listener;
};

} // namespace

CParameterListener::CParameterListener(System::IThreadInvoker* invoker, DataModel::Objects::ICaptureParam* parameter)
    : m_parameter(parameter),
      m_begin(invoker, this, &CParameterListener::OnBeginCapture),
      m_value(invoker, this, &CParameterListener::OnValueChanged),
      m_end(invoker, this, &CParameterListener::OnEndCapture)
{
    if (!m_parameter)
        return;
    m_parameter->GetBeginCaptureEventProvider().AddListener(m_begin);
    m_parameter->GetValueChangedEventProvider().AddListener(m_value);
    m_parameter->GetEndCaptureEventProvider().AddListener(m_end);
}

CParameterListener::~CParameterListener() { CParameterListener::Disconnect(); }

void CParameterListener::Disconnect()
{
    if (!m_parameter)
        return;
    m_parameter->GetBeginCaptureEventProvider().RemoveListener(&m_begin);
    m_parameter->GetValueChangedEventProvider().RemoveListener(&m_value);
    m_parameter->GetEndCaptureEventProvider().RemoveListener(&m_end);
    m_parameter = nullptr;
}

void CParameterListener::DisconnectAndDelete(CParameterListener* listener)
{
    if (!listener)
        return;
    listener->Disconnect();
    System::IThreadInvoker* invoker = listener->GetInvoker();
    if (!invoker) {
        delete listener;
        return;
    }
    // A refusal deletes the command, and with it the listener: an invoker that takes nothing more
    // runs none of the posts still queued either.
    invoker->InvokeAsync(new CDeleteParameterListener(listener), true);
}

} // namespace Corvel::Audio::PluginHost
