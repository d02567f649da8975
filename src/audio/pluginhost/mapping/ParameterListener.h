#pragma once

// Watches one parameter of a hosted plug-in from the model thread. The plug-in reports gestures
// and value changes on threads of its own (its editor, its controller); each is posted to the
// model thread, where the listener's handlers run. A posted notification holds no reference to
// the listener, so a listener that goes is deleted by a command posted after them
// (DisconnectAndDelete), never directly while notifications may still be queued.

#include "core/events/AsyncCommand.h"
#include "datamodel/values/CaptureObjects.h"

namespace Corvel::Audio::PluginHost {

class CParameterListener {
public:
    // Subscribes at once to the parameter's begin-capture, value-changed and end-capture events;
    // each notification posts the matching handler to invoker (runs it at once without one).
    // The parameter is not owned; null watches nothing.
    CParameterListener(System::IThreadInvoker* invoker, DataModel::Objects::ICaptureParam* parameter);
    CParameterListener(const CParameterListener&) = delete;
    CParameterListener& operator=(const CParameterListener&) = delete;

    // Unsubscribes and forgets the parameter; idempotent. Once it has returned no notification
    // of a thread-safe parameter is still being posted.
    virtual void Disconnect();
    // Unsubscribes what is still subscribed.
    virtual ~CParameterListener();
    virtual void OnBeginCapture() {}
    virtual void OnValueChanged() {}
    virtual void OnEndCapture() {}

    // Null after Disconnect.
    DataModel::Objects::ICaptureParam* GetParameter() const { return m_parameter; }
    System::IThreadInvoker* GetInvoker() const { return m_begin.GetInvoker(); }

    // Disconnects the listener, then deletes it on its invoker's thread after every notification
    // already posted for it: through a posted command, or at once when it has no invoker or the
    // invoker takes nothing more. Null does nothing.
    static void DisconnectAndDelete(CParameterListener* listener);

private:
    DataModel::Objects::ICaptureParam* m_parameter;
    Core::TAsyncCommand<CParameterListener> m_begin;
    Core::TAsyncCommand<CParameterListener> m_value;
    Core::TAsyncCommand<CParameterListener> m_end;
};

} // namespace Corvel::Audio::PluginHost
